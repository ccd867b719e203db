// Error kinds of the database access layer and of the security service.
#pragma once

#include <stdexcept>
#include <string>

// Base of every access-layer failure; raised itself when no client library loads.
class EIB_Error : public std::runtime_error {
 public:
  explicit EIB_Error(const std::string& mensagem) : std::runtime_error(mensagem) {}
};

// A failure reported by the client library or the server.
class EIB_ISCError : public EIB_Error {
 public:
  EIB_ISCError(const std::string& mensagem, long errcode, long sqlcode)
      : EIB_Error(mensagem), ERRCODE(errcode), SQLCODE(sqlcode) {}
  long ERRCODE;
  long SQLCODE;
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
}  // namespace CodigosISC
