// Error kinds of the database access layer and of the security service.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

// Base of every access-layer failure; raised itself when no client library loads.
class EIB_Error : public std::runtime_error {
 public:
  explicit EIB_Error(const std::string& mensagem) : std::runtime_error(mensagem) {}
};

// A failure reported by the client library or the server.
class EIB_ISCError : public EIB_Error {
 public:
  EIB_ISCError(const std::string& mensagem, long errcode, long sqlcode, std::vector<long> codigos = {})
      : EIB_Error(mensagem), ERRCODE(errcode), SQLCODE(sqlcode), Codigos(std::move(codigos)) {}
  long ERRCODE;
  long SQLCODE;
  // Every error code of the status vector, the primary one first. The
  // primary code of a refused metadata change is the same whatever the
  // reason; the reason is one of the codes after it.
  std::vector<long> Codigos;
  // The texts the status vector names (an operation, a file, a folder), in
  // order, and the operating system's error number when it gives one: what
  // tells a folder the engine itself could not use from a missing database.
  std::vector<std::string> Textos;
  long ErroSistema = 0;
  bool TemCodigo(long codigo) const {
    return codigo == ERRCODE || std::find(Codigos.begin(), Codigos.end(), codigo) != Codigos.end();
  }
};

class EIB_ConnectionError : public EIB_Error {
 public:
  using EIB_Error::EIB_Error;
};

class EIB_TransactionError : public EIB_Error {
 public:
  using EIB_Error::EIB_Error;
};

class EIB_StatementError : public EIB_Error {
 public:
  using EIB_Error::EIB_Error;
};

class EIB_DatasetError : public EIB_Error {
 public:
  using EIB_Error::EIB_Error;
};

// A value the client cannot hand to the server as a parameter: a text longer
// than any VARCHAR holds. Raised before the statement is sent.
class EIB_ValorError : public EIB_Error {
 public:
  using EIB_Error::EIB_Error;
};

// Security service: a failure the client library reports.
class EIBInterBaseError : public std::runtime_error {
 public:
  EIBInterBaseError(const std::string& mensagem, long codigo)
      : std::runtime_error(mensagem), ErrorCode(codigo) {}
  long ErrorCode;
};

// Security service: a request refused before the client library is called.
class EIBClientError : public std::runtime_error {
 public:
  explicit EIBClientError(const std::string& mensagem) : std::runtime_error(mensagem) {}
};

// Well-known primary status codes the system acts on.
namespace CodigosISC {
inline constexpr long LoginRecusado = 335544472;
inline constexpr long ErroEntradaSaida = 335544344;
inline constexpr long ErroRede = 335544721;
// "operating system directive ... failed": the engine's own call to the
// system (its lock folder, say) was refused.
inline constexpr long DiretivaSistema = 335544373;
// Reasons of a refused CREATE TABLE / CREATE INDEX: the object is already there.
inline constexpr long TabelaJaExiste = 336068740;
inline constexpr long IndiceJaExiste = 336068859;
// Another transaction holds what a no-wait transaction asked for, or a wait
// for it ran out of time.
inline constexpr long ConflitoBloqueio = 335544345;
inline constexpr long ConflitoAtualizacao = 335544336;
inline constexpr long TempoBloqueioEsgotado = 335544510;
// "update conflicts with concurrent update": the row changed under a
// statement since its transaction read it.
inline constexpr long ConflitoConcorrente = 335544451;
}  // namespace CodigosISC
