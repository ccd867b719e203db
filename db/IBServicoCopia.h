// Backup and restore of a database through its server's service manager.
// The backup is the engine's own format (gbak's), written by the server into
// a file on the server's machine: the program never reads the database's
// pages itself, and a database on another machine is backed up where it lives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IBErros.h"
#include "IBTipos.h"

// A connection string cut where the client cuts it: "host:banco" and
// "host/porta:banco" name a server, a plain path (or "C:\..." with a drive
// letter) the embedded engine of this process.
struct LocalBanco {
  std::string servidor;  // "" for the embedded engine
  std::string banco;     // alias or path, as the server (or the engine) knows it
};
LocalBanco SeparaServidor(const std::string& conexao);

// The service manager's name for `servidor`: "host:service_mgr", or
// "service_mgr" for the embedded engine.
std::string NomeServico(const std::string& servidor);

// What a finished backup told about itself.
struct ResultadoCopia {
  // The bytes the server says it wrote, from its closing line; nullopt when
  // its output did not say.
  std::optional<std::uint64_t> bytes;
};

// The closing line's figure ("... finishing. 1605632 bytes written"), if
// one of `linhas` carries it.
std::optional<std::uint64_t> BytesGravados(const std::vector<std::string>& linhas);

class TIBServicoCopia {
 public:
  // Attaches to the service manager of `servidor` ("" for the embedded
  // engine) as `usuario`; a refusal is raised as EIB_ISCError.
  TIBServicoCopia(const std::string& servidor, const std::string& usuario, const std::string& senha);
  ~TIBServicoCopia();  // detaches; never throws
  TIBServicoCopia(const TIBServicoCopia&) = delete;
  TIBServicoCopia& operator=(const TIBServicoCopia&) = delete;

  // Backs `banco` up into `arquivo` (a path on the server's machine) and
  // waits for the server to finish. The server overwrites a file that is
  // there: the caller picks a new name. A failure (a folder the server
  // cannot write, a database it cannot open, an account that is neither
  // the owner nor the administrator) is raised as EIB_ISCError with the
  // server's message.
  ResultadoCopia CopiaDeSeguranca(const std::string& banco, const std::string& arquivo);

  // Creates the database `banco` (which must not exist) from the backup
  // `arquivo` and waits for the server to finish; a failure is raised.
  void Restaura(const std::string& arquivo, const std::string& banco);

 private:
  // Sends an action, then reads the service's output until it ends: the
  // service reports its failure only through that reading.
  std::vector<std::string> Executa(const std::vector<char>& pedido);

  HandleFb handle_ = 0;
};
