#include "Lotes.h"

#include <algorithm>
#include <cstdio>

namespace {

// A declared size below this is not worth a block.
constexpr std::size_t MenorBloco = 1024;
// How fast blocks grow while rows go through.
constexpr std::size_t Crescimento = 8;

}  // namespace

void EmpacotaCampo(std::string& valores, const std::string& campo) {
  char tamanho[8];
  std::snprintf(tamanho, sizeof tamanho, "%05zu", campo.size());
  valores += tamanho;
  valores += campo;
}

std::string TipoValores(std::size_t bytes) { return "VARCHAR(" + std::to_string(bytes) + ") CHARACTER SET NONE"; }

std::string LeCampo(const std::string& variavel) {
  return "L = CAST(SUBSTRING(V FROM P FOR 5) AS INTEGER); " + variavel + " = SUBSTRING(V FROM P + 5 FOR L); "
         "P = P + 5 + L; ";
}

std::optional<std::optional<FalhaComando>> RetomadaLinha::Consome(const std::string& texto) {
  if (proximo_ >= comandos_.size() || comandos_[proximo_] != texto) return std::nullopt;
  const Estado estado = estados_[proximo_++];
  switch (estado) {
    case Estado::Rodou:
      return std::optional<FalhaComando>{};
    case Estado::Reexecuta:
      return ::Tenta([&] { bloco_->ExecutaAnunciado(texto); });
    case Estado::Recusada:
      return recusa_;
    case Estado::Nova:
      break;
  }
  return std::nullopt;
}

ExecutorLotes::ExecutorLotes(TIB_Connection& conexao, TIB_Transaction& transacao, LimitesLote limites,
                             std::function<std::string(std::size_t)> textoBloco, std::vector<ValorBloco> extras)
    : bloco_(conexao, transacao), limites_(limites), textoBloco_(std::move(textoBloco)), extras_(std::move(extras)) {
  if (limites_.linhas == 0) semBlocos_ = true;
}

// A text the server refuses to compile is tried again with a smaller values
// parameter; below the smallest size the list goes one statement at a time.
bool ExecutorLotes::Prepara() {
  if (preparado_ || semBlocos_) return preparado_;
  while (limites_.bytes >= MenorBloco) {
    try {
      bloco_.Prepara(textoBloco_(limites_.bytes));
      preparado_ = true;
      return true;
    } catch (const EIB_Error&) {
      limites_.bytes /= 2;
    }
  }
  semBlocos_ = true;
  return false;
}

void ExecutorLotes::Executa(std::size_t n, const std::function<LinhaLote(std::size_t, std::size_t)>& linha,
                            const std::function<void(std::size_t)>& concluida,
                            const std::function<void(std::size_t, RetomadaLinha&)>& avulsa) {
  using Estado = RetomadaLinha::Estado;
  std::size_t i = 0;
  std::size_t porBloco = 1;
  while (i < n) {
    LinhaLote primeira = linha(i, 0);
    if (!primeira.emBloco || !Prepara() || primeira.valores.size() > limites_.bytes) {
      RetomadaLinha nada;
      avulsa(i, nada);
      ++i;
      continue;
    }

    std::vector<LinhaLote> linhas;
    std::size_t bytes = primeira.valores.size();
    linhas.push_back(std::move(primeira));
    while (linhas.size() < porBloco && i + linhas.size() < n) {
      LinhaLote seguinte = linha(i + linhas.size(), linhas.size());
      if (!seguinte.emBloco || bytes + seguinte.valores.size() > limites_.bytes) break;
      bytes += seguinte.valores.size();
      linhas.push_back(std::move(seguinte));
    }

    // Announced in order; a statement the trace refuses cuts the block there.
    std::size_t anunciados = 0;
    std::size_t linhaRecusada = linhas.size();
    std::size_t comandoRecusado = 0;
    std::optional<FalhaComando> recusa;
    for (std::size_t r = 0; r < linhas.size() && !recusa; ++r) {
      for (std::size_t c = 0; c < linhas[r].comandos.size(); ++c) {
        recusa = ::Tenta([&] { bloco_.Anuncia(linhas[r].comandos[c]); });
        // A refused statement was handed to the trace all the same.
        ++anunciados;
        if (recusa) {
          linhaRecusada = r;
          comandoRecusado = c;
          break;
        }
      }
    }

    std::size_t enviadas = linhaRecusada;
    if (enviadas > 0) {
      std::string valores;
      valores.reserve(bytes);
      std::size_t comandos = 0;
      for (std::size_t r = 0; r < enviadas; ++r) {
        valores += linhas[r].valores;
        comandos += linhas[r].comandos.size();
      }
      std::vector<ValorBloco> parametros{valores};
      parametros.insert(parametros.end(), extras_.begin(), extras_.end());
      std::vector<std::int64_t> resposta;
      try {
        ++blocos_;
        resposta = bloco_.Executa(parametros);
      } catch (const EIB_Error&) {
        // Refused as a whole: the server undid all of it. Smaller blocks
        // take over, and a single row goes one statement at a time.
        bloco_.Descarta(anunciados);
        if (enviadas > 1) {
          porBloco = std::max<std::size_t>(1, enviadas / 2);
        } else {
          RetomadaLinha nada;
          avulsa(i, nada);
          ++i;
          porBloco = 1;
        }
        continue;
      }
      const std::size_t feitos = resposta.size() > 0 ? static_cast<std::size_t>(resposta[0]) : 0;
      const bool parou = resposta.size() > 1 && resposta[1] != 0;
      if (parou || feitos < comandos) {
        // Stopped on statement `feitos`: those after it were not reached.
        bloco_.Descarta(anunciados - std::min(anunciados, feitos + 1));
        std::size_t antes = 0;
        std::size_t r = 0;
        while (antes + linhas[r].comandos.size() <= feitos) {
          antes += linhas[r].comandos.size();
          concluida(i + r);
          ++r;
        }
        std::vector<Estado> estados(linhas[r].comandos.size(), Estado::Nova);
        for (std::size_t c = 0; c < feitos - antes; ++c) estados[c] = Estado::Rodou;
        estados[feitos - antes] = Estado::Reexecuta;
        RetomadaLinha retomada(&bloco_, linhas[r].comandos, std::move(estados), std::nullopt);
        avulsa(i + r, retomada);
        i += r + 1;
        porBloco = 1;
        continue;
      }
      for (std::size_t r = 0; r < enviadas; ++r) concluida(i + r);
      i += enviadas;
    }

    if (recusa) {
      std::vector<Estado> estados(linhas[linhaRecusada].comandos.size(), Estado::Nova);
      for (std::size_t c = 0; c < comandoRecusado; ++c) estados[c] = Estado::Reexecuta;
      estados[comandoRecusado] = Estado::Recusada;
      RetomadaLinha retomada(&bloco_, linhas[linhaRecusada].comandos, std::move(estados), recusa);
      avulsa(i, retomada);
      ++i;
      porBloco = 1;
      continue;
    }
    porBloco = std::min(std::max<std::size_t>(1, limites_.linhas), porBloco * Crescimento);
  }
}
