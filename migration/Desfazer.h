// The way back from a run, read from the journal each database keeps
// (Diario.h): the runs that changed something, and the undo of one of them.
//
// An undo applies the inverse of each journaled change in reverse order, in
// one transaction per database, and only where the row still holds what the
// run left: a row edited, deleted or whose key was taken since stops that
// database's undo, which is rolled back whole, each such row named on a line
// of its own. An undone run is marked so on its database; the schedule's
// statuses go back with the rest, so a later run does the work again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "InterfaceUsuario.h"
#include "MDados.h"

enum class FimDesfazer {
  Feito,      // undone (or, in a preview, would be) on every database it changed
  Nada,       // the journal has no run to undo
  Conflitos,  // some database was left as it was: a row changed since, or the run is unknown there
};

class TDesfazer {
 public:
  TDesfazer(TMDados& dados, ILog& log) : dados_(dados), log_(log) {}

  // Lists the runs that changed something, oldest first, with what each did
  // per database, area code, table and kind of change. Changes nothing.
  void Historico();

  // Undoes run `id`, or the latest run not yet undone. `simular`: says what
  // it would do and rolls everything back.
  FimDesfazer Desfaz(std::optional<std::int64_t> id, bool simular);

 private:
  TMDados& dados_;
  ILog& log_;
};
