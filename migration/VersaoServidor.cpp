/*
 * Checks each database's Firebird engine against the 2.1 minimum before anything is changed.
 * LeVersaoServidor asks in a transaction of its own and turns a server error into an empty result
 * plus its message; VersaoSuportada compares the first two numbers; VerificaVersoesServidores
 * checks the main database, then the tariffing one, throwing EVersaoServidor at the first failure
 * and logging one line for each that passes.
 */
#include "VersaoServidor.h"

#include <cctype>

#include "AgendaDigito9.h"
#include "Execucao.h"

using namespace execucao;

namespace {

// The leading decimal number of `texto` from `i`, moving `i` past it.
std::optional<int> Numero(const std::string& texto, std::size_t& i) {
  const std::size_t inicio = i;
  int valor = 0;
  // At most six digits are read, so valor stays under 1,000,000 and cannot overflow an int; in
  // "1234567.1" the seventh digit is left in place and then fails the '.' check.
  while (i < texto.size() && std::isdigit(static_cast<unsigned char>(texto[i])) && i - inicio < 6) {
    valor = valor * 10 + (texto[i] - '0');
    ++i;
  }
  if (i == inicio) return std::nullopt;
  return valor;
}

}  // namespace

bool VersaoSuportada(const std::string& versao) {
  std::size_t i = 0;
  const auto maior = Numero(versao, i);
  if (!maior || i >= versao.size() || versao[i] != '.') return false;
  ++i;
  const auto menor = Numero(versao, i);
  if (!menor) return false;
  // For "3.0.11", 3 > 2 passes; for "2.0", 2 equals 2 but 0 < 1 fails.
  return *maior > VersaoMinimaMaior || (*maior == VersaoMinimaMaior && *menor >= VersaoMinimaMenor);
}

std::optional<std::string> LeVersaoServidor(TMDados& dados, AlvoBanco alvo, std::string& recusa) {
  try {
    return EmTransacao(dados.Transacao(alvo), [&] {
      TIB_Cursor& cursor = dados.Cursor(alvo);
      Define(cursor, ConsultaVersaoServidor);
      cursor.First();
      // No row or a NULL gives "", which VersaoSuportada refuses and the error line shows as "?".
      std::string versao = cursor.Eof() || cursor.Fields(0)->IsNull() ? "" : cursor.Fields(0)->AsString();
      cursor.Close();
      return versao;
    });
  } catch (const EIB_ISCError& erro) {
    recusa = erro.what();
    return std::nullopt;
  }
}

void VerificaVersoesServidores(TMDados& dados, ILog& log) {
  for (const AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    std::string recusa;
    const std::optional<std::string> versao = LeVersaoServidor(dados, alvo, recusa);
    const std::string exigencia = std::string("; esta ferramenta exige Firebird ") + VersaoMinimaTexto +
                                  " ou mais novo; nada foi alterado";
    if (!versao) {
      throw EVersaoServidor(PrefixoLog(alvo) + "o servidor não informou sua versão (" + LinhaUnica(recusa) + ")" +
                            exigencia);
    }
    if (!VersaoSuportada(*versao)) {
      throw EVersaoServidor(PrefixoLog(alvo) + "servidor Firebird " + (versao->empty() ? "?" : *versao) +
                            exigencia);
    }
    log.Adiciona(PrefixoLog(alvo) + "servidor Firebird " + *versao);
  }
}
