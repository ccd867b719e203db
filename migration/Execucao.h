// How the engine runs its statements; private to the engine's sources.
#pragma once

#include <string>

#include "IBAcesso.h"

namespace execucao {

// Makes the text the cursor's only statement line.
inline void Define(TIB_Cursor& cursor, const std::string& texto) {
  cursor.SQL.Clear();
  cursor.SQL.Add(texto);
}

// Runs a statement that returns no rows.
inline void Roda(TIB_Cursor& cursor, const std::string& texto) {
  Define(cursor, texto);
  cursor.Execute();
}

// A guarded step: its failure, whatever it is, is swallowed and the caller
// goes on. Tells whether the step went through.
template <class Passo>
bool Protegido(Passo&& passo) {
  try {
    passo();
    return true;
  } catch (...) {
    return false;
  }
}

// Undoes an explicit transaction on the way out of a failure. A rollback
// that fails itself must not hide the failure that caused it.
inline void Desfaz(TIB_Transaction& transacao) noexcept {
  try {
    transacao.Rollback();
  } catch (...) {
  }
}

}  // namespace execucao
