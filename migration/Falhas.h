// Which failures of a guarded statement the engine may swallow.
//
// The decision is taken from the Firebird error code alone (or, for a value
// the client cannot send at all, from that kind of failure), never from the
// message text, and is the same whether the statements run one by one or
// grouped in blocks: what one row may lose is decided here, in one place.
// Anything not recognised counts as a failure of the whole area code, whose
// work on that database is then undone and left for the next run.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "IBErros.h"

enum class ClasseFalha {
  JaExiste,     // the key is taken: by a committed row, or by one still being inserted elsewhere
  DadoDaLinha,  // this row's own data cannot be stored (constraint, size, trigger, conversion, charset)
  Outra,        // locks, conflicts, I/O, connection, anything else
};

ClasseFalha ClassificaFalha(long errcode);

// A guarded statement that did not go through.
struct FalhaComando {
  ClasseFalha classe = ClasseFalha::Outra;
  long codigo = 0;  // 0 when the failure is not the database's
  std::string mensagem;
};

// Runs one guarded step. A failure of the database or of the access layer
// comes back classified instead of raised; anything else passes.
template <class Passo>
std::optional<FalhaComando> Tenta(Passo&& passo) {
  try {
    passo();
    return std::nullopt;
  } catch (const EIB_ISCError& erro) {
    return FalhaComando{ClassificaFalha(erro.ERRCODE), erro.ERRCODE, erro.what()};
  } catch (const EIB_ValorError& erro) {
    // A value that neither a block nor a statement alone can send (longer
    // than any text column holds) is this row's own data, as a value too
    // long for its column is.
    return FalhaComando{ClasseFalha::DadoDaLinha, 0, erro.what()};
  } catch (const std::exception& erro) {
    return FalhaComando{ClasseFalha::Outra, 0, erro.what()};
  }
}

// What becomes of one guarded insert.
enum class Desfecho {
  Inserida,     // the row went in
  JaEstava,     // refused because the very row is already there, committed
  Recusada,     // refused for its own data: it goes without, and is logged
  OutroCodigo,  // a copy whose chosen code is taken: try the next free one
  FalhaDoDDD,   // anything else: the area code is not converted this time
};

// An insert whose key is what it stands for (a nine-digit twin, the fixed
// rows of area code 11). A refused key alone does not prove the row exists:
// another connection may be inserting it and roll back; `visivel` tells
// whether the row is seen by the area code's own transaction.
Desfecho DesfechoInsercao(const std::optional<FalhaComando>& falha, bool visivel);

// The copy of a phonebook entry under a code the engine chose: a taken code
// (committed or not) is replaced by the next free one, `tentativa` times at most.
inline constexpr int LimiteTentativasCodigo = 10;
Desfecho DesfechoCopia(const std::optional<FalhaComando>& falha, int tentativa);

// The area code cannot be converted on this database; the message is the log
// line after the database's prefix.
class EFalhaDDD : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
