// The journal's commands of the console: the list of runs (--historico) and
// the undo of one (--desfazer [ID]), each after the same connection as a run.
#pragma once

#include <cstdint>
#include <optional>

#include "InterfaceUsuario.h"
#include "MDados.h"

enum class ComandoDiario { Historico, Desfazer };

// Connects both databases as a run does, then lists or undoes. Gives the exit
// status: 0 done (or nothing to undo), 1 databases not found, 3 nothing
// undone (a row changed since, an undo pending between the two phases of its
// commit, an unknown run) or a table the run made left for the next undo; the
// history: 3 when such a pending undo keeps it from listing. A failure is
// raised.
int ExecutaDiario(TMDados& dados, ILog& log, ComandoDiario comando, std::optional<std::int64_t> execucao,
                  bool simular);
