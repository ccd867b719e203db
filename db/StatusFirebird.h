// The one place where a client-library status vector becomes an error.
#pragma once

#include <ibase.h>

#include <string>
#include <vector>

struct ErroStatus {
  // One line, never a break inside: the server's messages joined by " / ",
  // then "(código 335544344)" with the primary code; an exception raised by
  // the database's own code gives its text alone. At most 255 bytes, a longer
  // text cut with "(...)" before the code.
  std::string mensagem;
  long errcode = 0;
  long sqlcode = 0;
  std::vector<long> codigos;  // every error code of the vector, in order
  std::vector<std::string> textos;  // its text arguments, in order
  long erroSistema = 0;             // its first operating-system error number
};

// Reads the status vector of a failed client call.
ErroStatus InterpretaStatus(const ISC_STATUS* status);

// Raises the access layer's EIB_ISCError for a failed call.
[[noreturn]] void LancaErroISC(const ISC_STATUS* status);

// Raises the security service's EIBInterBaseError for a failed call.
[[noreturn]] void LancaErroServico(const ISC_STATUS* status);

// Whether a client call failed, by its status vector.
inline bool Falhou(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }
