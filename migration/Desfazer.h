// The way back from a run, read from the journal each database keeps
// (Diario.h): the runs that changed something, and the undo of one of them.
//
// An undo applies the inverse of each journaled change in reverse order, in
// one transaction over both databases with their journaled tables reserved,
// and only where the row still holds what the run left: a row edited,
// deleted or whose key was taken since, on either database, stops the whole
// undo, which is rolled back on both, each such row named on a line of its
// own. It commits in two phases (IBTransacaoDistribuida.h), so that both
// databases are undone or neither; an undo killed between the phases is
// finished by the next one. An undone run is marked so on its database; the
// schedule's statuses go back with the rest, so a later run does the work
// again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "InterfaceUsuario.h"
#include "MDados.h"

enum class FimDesfazer {
  Feito,      // undone (or, in a preview, would be) on every database it changed
  Nada,       // the journal has no run to undo
  Conflitos,  // nothing was undone (a row changed since, a pending undo, an unknown run), or a table
              // the run made was left for the next undo to drop
};

// Seconds an undo waits for the tables it reserves.
inline constexpr int EsperaReservaDesfazer = 5;

class TDesfazer {
 public:
  TDesfazer(TMDados& dados, ILog& log) : dados_(dados), log_(log) {}

  // Lists the runs that changed something, oldest first, with what each did
  // per database, area code, table and kind of change. Changes nothing: an
  // undo left between the two phases of its commit is only named, and
  // nothing is listed (its rows cannot be read); false then.
  bool Historico();

  // Undoes run `id`, or the latest run not yet undone. `simular`: says what
  // it would do and rolls everything back.
  FimDesfazer Desfaz(std::optional<std::int64_t> id, bool simular);

  // Finishes an undo whose program ended between the two phases of its
  // commit: its parts in limbo are committed when both databases had
  // prepared theirs (or the main one was committed), and rolled back when
  // only the main one had. Every command that reads the journaled tables
  // does this first: a row in limbo cannot be read. `simular`: only says
  // so (as a preview's line; `historico`: as the history's). False when such
  // an undo is left pending (a log line says why).
  bool ConcluiInterrompido(bool simular, bool historico = false);

 private:
  TMDados& dados_;
  ILog& log_;
};
