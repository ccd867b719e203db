// The backup a run makes of both databases before its first change
// (`--copia-de-seguranca PASTA`). The servers write the files, in the
// engine's own format, into a folder on their own machine; the run goes on
// only when both are written, so a conversion that turns out wrong can
// always be undone by restoring them.
#pragma once

#include <ctime>
#include <stdexcept>
#include <string>

#include "InterfaceUsuario.h"
#include "MDados.h"

// A backup that was not made. Its text is the one line the user reads:
// which database, where, and the server's reason.
class ECopiaSeguranca : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The backup file's name for the database `banco` (an alias or a path, as
// the server knows it): its name without folder and extension, then the
// local date and time, "VORTALINEX-20261213-141502.fbk"; with `ordem` above
// 1, "-2", "-3"... before the extension. Bytes other than letters, digits,
// "_" and "-" become "_".
std::string NomeArquivoCopia(const std::string& banco, const std::tm& quando, int ordem = 1);

// Whether a file the server `servidor` writes can be seen from this
// machine under the same path: the embedded engine (""), or a server on
// this machine (localhost, a loopback address, this computer's name).
bool ServidorNestaMaquina(const std::string& servidor);

// Backs up both connected databases into `pasta`, the main one first, and
// logs each file with its size. Raises ECopiaSeguranca when either fails; a
// file already written for the other stays.
void FazCopiasDeSeguranca(TMDados& dados, const std::string& pasta, ILog& log);
