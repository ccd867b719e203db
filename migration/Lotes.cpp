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

std::string TextoBloco(const FormaBloco& forma, std::size_t bytes, std::size_t parametros) {
  // Character set NONE: bytes reach the columns as they would from a literal.
  const std::string tipo = "VARCHAR(" + std::to_string(bytes) + ") CHARACTER SET NONE";
  std::string texto = "EXECUTE BLOCK (";
  for (std::size_t k = 1; k <= parametros; ++k) {
    texto += (k > 1 ? ", V" : "V") + std::to_string(k) + " " + tipo + " = ?";
  }
  texto += forma.parametros + ") RETURNS (FEITOS INTEGER, PAROU INTEGER) AS DECLARE V " + tipo +
           "; DECLARE Q INTEGER = 1; DECLARE P INTEGER; DECLARE L INTEGER; ";
  for (const std::string& campo : forma.campos) texto += "DECLARE " + campo + " " + tipo + "; ";
  texto += "BEGIN FEITOS = 0; PAROU = 0; WHILE (PAROU = 0 AND Q <= " + std::to_string(parametros) +
           ") DO BEGIN V = CASE Q";
  for (std::size_t k = 1; k <= parametros; ++k) {
    texto += " WHEN " + std::to_string(k) + " THEN V" + std::to_string(k);
  }
  texto += " END; P = 1; WHILE (PAROU = 0 AND P <= OCTET_LENGTH(V)) DO BEGIN ";
  for (const std::string& campo : forma.campos) {
    texto += "L = CAST(SUBSTRING(V FROM P FOR 5) AS INTEGER); " + campo + " = SUBSTRING(V FROM P + 5 FOR L); "
             "P = P + 5 + L; ";
  }
  texto += "BEGIN " + forma.corpo + " WHEN ANY DO PAROU = 1; END END Q = Q + 1; END SUSPEND; END";
  return texto;
}

std::optional<std::optional<FalhaComando>> RetomadaLinha::Consome(const std::string& texto) {
  if (proximo_ >= comandos_.size() || comandos_[proximo_].Texto() != texto) return std::nullopt;
  const ComandoSql& comando = comandos_[proximo_];
  const Estado estado = estados_[proximo_++];
  switch (estado) {
    case Estado::Rodou:
      return std::optional<FalhaComando>{};
    case Estado::Reexecuta:
      return ::Tenta([&] { bloco_->ExecutaAnunciado(comando.Parametrizado(), comando.Valores()); });
    case Estado::Recusada:
      return recusa_;
    case Estado::Nova:
      break;
  }
  return std::nullopt;
}

ExecutorLotes::ExecutorLotes(TIB_Connection& conexao, TIB_Transaction& transacao, LimitesLote limites,
                             FormaBloco forma, std::vector<ValorBloco> extras)
    : bloco_(conexao, transacao), limites_(limites), forma_(std::move(forma)), extras_(std::move(extras)) {
  if (limites_.linhas == 0 || limites_.parametros == 0) semBlocos_ = true;
}

// A text the server refuses to compile is tried again with a smaller values
// parameter; below the smallest size the list goes one statement at a time.
bool ExecutorLotes::Prepara() {
  if (preparado_ || semBlocos_) return preparado_;
  while (limites_.bytes >= MenorBloco) {
    try {
      bloco_.Prepara(TextoBloco(forma_, limites_.bytes, limites_.parametros));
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

    // Rows fill the values parameters in order; a row never straddles two.
    std::vector<LinhaLote> linhas;
    std::vector<std::size_t> parametroDa;  // the values parameter of each row
    std::size_t parametro = 0;
    std::size_t ocupados = primeira.valores.size();
    linhas.push_back(std::move(primeira));
    parametroDa.push_back(0);
    while (linhas.size() < porBloco && i + linhas.size() < n) {
      LinhaLote seguinte = linha(i + linhas.size(), linhas.size());
      if (!seguinte.emBloco || seguinte.valores.size() > limites_.bytes) break;
      if (ocupados + seguinte.valores.size() > limites_.bytes) {
        if (parametro + 1 == limites_.parametros) break;
        ++parametro;
        ocupados = 0;
      }
      ocupados += seguinte.valores.size();
      linhas.push_back(std::move(seguinte));
      parametroDa.push_back(parametro);
    }

    // Announced in order; a statement the trace refuses cuts the block there.
    std::size_t anunciados = 0;
    std::size_t linhaRecusada = linhas.size();
    std::size_t comandoRecusado = 0;
    std::optional<FalhaComando> recusa;
    for (std::size_t r = 0; r < linhas.size() && !recusa; ++r) {
      for (std::size_t c = 0; c < linhas[r].comandos.size(); ++c) {
        recusa = ::Tenta([&] { bloco_.Anuncia(linhas[r].comandos[c].Texto()); });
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
      std::vector<ValorBloco> parametros(limites_.parametros, std::string());
      std::size_t comandos = 0;
      for (std::size_t r = 0; r < enviadas; ++r) {
        std::get<std::string>(parametros[parametroDa[r]]) += linhas[r].valores;
        comandos += linhas[r].comandos.size();
      }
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
      if (feitos < comandos) {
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
