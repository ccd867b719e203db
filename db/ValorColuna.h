// Reading a column's value out of the client's output buffers: one reader
// for the cursor's rows and the blocks' result rows. Access layer only.
#pragma once

#include <ibase.h>

#include <string>

#include "IBColuna.h"

struct LeitorColuna {
  // The value of `v` (its buffer and null indicator) into `coluna`.
  static void Le(const XSQLVAR& v, TIB_Column& coluna);
  static void Nomeia(TIB_Column& coluna, std::string nome) { coluna.nome_ = std::move(nome); }
  static void Anula(TIB_Column& coluna) { coluna.nulo_ = true; }
};
