// Preparing a statement on the server: shared by the cursor and the blocks,
// so that the handle is freed on every failure in one place.
#pragma once

#include <ibase.h>

#include <string>
#include <vector>

#include "IBAcesso.h"

// The description of a prepared statement's result columns, each with a
// buffer of its own and a null indicator, so the descriptor's pointers
// never move while the statement lives (moving the vectors keeps them).
struct SaidaComando {
  std::vector<unsigned char> descritor;  // an XSQLDA
  std::vector<std::vector<char>> buffers;
  std::vector<short> indicadores;

  XSQLDA* Descritor() { return reinterpret_cast<XSQLDA*>(descritor.data()); }
};

// Allocates and prepares `texto` in the transaction and describes its result
// columns into `saida`. Gives back the new statement handle; on a failure the
// handle is freed and EIB_ISCError raised.
HandleFb PreparaComando(HandleFb& conexao, HandleFb& transacao, const std::string& texto, unsigned short dialeto,
                        SaidaComando& saida);

// Frees a statement handle, ignoring what the server says: used on the way
// out of a failure, whose error is the one that counts.
void DescartaHandle(HandleFb& comando) noexcept;
