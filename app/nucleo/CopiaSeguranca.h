// The backup a run makes of both databases before its first change
// (`--copia-de-seguranca PASTA`). The servers write the files, in the
// engine's own format, into a folder on their own machine; the run goes on
// only when both are written, so a conversion that turns out wrong can
// always be undone by restoring them.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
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

// Who writes a backup file into a folder of this machine.
struct EscritorCopia {
  // The embedded engine, in this process: the file is this process's own.
  bool esteProcesso = false;
  // The account of a server on this machine (its user id), when it can be
  // told: the owner of the socket that listens on the server's port.
  std::optional<unsigned> conta;
};

// The account that owns the socket listening on TCP port `porta` of this
// machine (/proc/net/tcp and tcp6); nullopt when none is found or the
// system does not tell.
std::optional<unsigned> ContaNaPorta(int porta);

// Why `pasta`, a folder of this machine, cannot take a backup that
// `escritor` writes, in a few Portuguese words ("a pasta não existe", "a
// pasta está cheia (0 bytes livres)", ...); "" when nothing stands in the way
// as far as this machine shows. A server's account that cannot be told is
// not judged on its right to write: the server is the one to find out.
std::string MotivoPastaRecusada(const std::string& pasta, const EscritorCopia& escritor);

// Below this many free bytes a folder counts as full: no backup fits.
inline constexpr std::uintmax_t MinimoLivreCopia = 64 * 1024;

// Backs up both connected databases into `pasta`, the main one first, and
// logs each file with its size. Raises ECopiaSeguranca when either fails; a
// file already written for the other stays.
//
// A backup holds the whole phonebook: a file on this machine is left
// readable by its owner alone (mode 0600). The embedded engine's file, and
// a local server's when this process is root or runs as the server's
// account, is made so before the server writes a byte; any other local
// server's file is set so afterwards when this process may, and its line
// says when it could not be. Where the folder is on this machine, a missing,
// unwritable or full one is refused with its cause before the server is
// asked; on another machine, only the server can tell.
void FazCopiasDeSeguranca(TMDados& dados, const std::string& pasta, ILog& log);
