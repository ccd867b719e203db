// The journal's commands of the console: the list of runs (--historico) and
// the undo of one (--desfazer [ID]), each after the same connection as a run.
#pragma once

#include <cstdint>
#include <optional>

#include "InterfaceUsuario.h"
#include "MDados.h"

enum class ComandoDiario { Historico, Desfazer };

// Connects both databases as a run does, then lists or undoes. Gives the exit
// status: 0 done (or nothing to undo), 1 databases not found, 3 an undo
// left some database as it was. A failure is raised.
int ExecutaDiario(TMDados& dados, ILog& log, ComandoDiario comando, std::optional<std::int64_t> execucao,
                  bool simular);
