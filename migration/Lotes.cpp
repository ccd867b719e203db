#include "Lotes.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// A declared size below this is not worth a block.
constexpr std::size_t MenorBloco = 1024;
// How fast blocks grow again after a refusal split them.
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
  texto += forma.declaracoes;
  texto += "BEGIN FEITOS = 0; PAROU = 0; " + forma.abertura + "WHILE (PAROU = 0 AND Q <= " + std::to_string(parametros) +
           ") DO BEGIN V = CASE Q";
  for (std::size_t k = 1; k <= parametros; ++k) {
    texto += " WHEN " + std::to_string(k) + " THEN V" + std::to_string(k);
  }
  texto += " END; P = 1; WHILE (PAROU = 0 AND P <= OCTET_LENGTH(V)) DO BEGIN ";
  for (const std::string& campo : forma.campos) {
    texto += "L = CAST(SUBSTRING(V FROM P FOR 5) AS INTEGER); " + campo + " = SUBSTRING(V FROM P + 5 FOR L); "
             "P = P + 5 + L; ";
  }
  texto += "BEGIN " + forma.corpo + " WHEN ANY DO PAROU = 1; END END Q = Q + 1; END " + forma.fecho + "SUSPEND; END";
  return texto;
}

RetomadaLinha::Passo RetomadaLinha::Consome(const ComandoSql& comando) {
  if (!ativa_ || proximo_ > rodaram_) return Passo::Livre;
  // Anything else would be the one-by-one path leaving the block's order,
  // and a statement taken for another.
  if (proximo_ >= comandos_.size() || comandos_[proximo_].Texto() != comando.Texto()) {
    throw std::logic_error("linha retomada fora da ordem do bloco: " + comando.Texto());
  }
  return proximo_++ == rodaram_ ? Passo::Repete : Passo::Rodou;
}

ExecutorLotes::ExecutorLotes(TIB_Connection& conexao, TIB_Transaction& transacao, LimitesLote limites,
                             FormaBloco forma, std::vector<ValorBloco> extras)
    : bloco_(conexao, transacao), limites_(limites), forma_(std::move(forma)), extras_(std::move(extras)) {
  if (limites_.linhas == 0 || limites_.parametros == 0) semBlocos_ = true;
}

// A text the server refuses to compile is tried again with a smaller values
// parameter; below the smallest size the list goes one statement at a time.
LinhaLote ExecutorLotes::Completa(LinhaLote linha) const {
  if (forma_.acrescenta && linha.emBloco) forma_.acrescenta(linha.comandos, linha.valores);
  return linha;
}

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
  std::size_t i = 0;
  const std::size_t maximo = std::max<std::size_t>(1, limites_.linhas);
  std::size_t porBloco = maximo;
  while (i < n) {
    LinhaLote primeira = Completa(linha(i, 0));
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
      LinhaLote seguinte = Completa(linha(i + linhas.size(), linhas.size()));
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

    const std::size_t enviadas = linhas.size();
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
      // Refused as a whole: the server undid all of it. Smaller blocks take
      // over, and a single row goes one statement at a time.
      if (enviadas > 1) {
        porBloco = std::max<std::size_t>(1, enviadas / 2);
      } else {
        RetomadaLinha nada;
        avulsa(i, nada);
        ++i;
        porBloco = maximo;
      }
      continue;
    }
    const std::size_t feitos = resposta.size() > 0 ? static_cast<std::size_t>(resposta[0]) : 0;
    if (feitos < comandos) {
      // Stopped on statement `feitos`: those after it were not reached.
      std::size_t antes = 0;
      std::size_t r = 0;
      while (antes + linhas[r].comandos.size() <= feitos) {
        antes += linhas[r].comandos.size();
        concluida(i + r);
        ++r;
      }
      RetomadaLinha retomada(linhas[r].comandos, feitos - antes);
      avulsa(i + r, retomada);
      i += r + 1;
      continue;
    }
    for (std::size_t r = 0; r < enviadas; ++r) concluida(i + r);
    i += enviadas;
    // Back to full blocks once past a refusal that split them.
    porBloco = std::min(maximo, porBloco * Crescimento);
  }
}
