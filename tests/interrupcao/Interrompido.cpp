// insere9-interrompido: a test-only program (never installed) that runs
// insere9-console's own entry point with the client library's edge watched
// (BordaCliente.h): it counts the statements about to reach a server and, at
// the chosen one, ends the process at once with SIGKILL: no destructor, no
// rollback, no detach, as when the machine or the user kills a run. A block
// of row statements is one statement here, as it is one request.
//
//   insere9-interrompido                    run; the configuration file is found through WINDIR
//     INSERE9_INTERROMPE_EM=N               kill just before the N-th statement (1 = the first)
//     INSERE9_COMANDOS=<file>               write every statement of the run there, one per line
//   insere9-interrompido despeja <banco>... print the canonical dump of each database
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>

#include "BordaCliente.h"
#include "Console.h"
#include "Despejo.h"

namespace {

long limite = 0;
long contados = 0;
std::ofstream* registro = nullptr;

void Vigia(HandleFb, const std::string& comando) {
  ++contados;
  if (contados == limite) raise(SIGKILL);
  if (registro != nullptr) {
    // One line per statement, whatever the statement holds.
    std::string linha = comando;
    for (char& c : linha) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    *registro << linha << '\n';
    registro->flush();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "despeja") {
    try {
      for (int i = 2; i < argc; ++i) std::cout << "=== " << argv[i] << '\n' << DespejaBanco(argv[i]);
      return 0;
    } catch (const std::exception& e) {
      std::cerr << e.what() << '\n';
      return 2;
    }
  }
  if (const char* n = std::getenv("INSERE9_INTERROMPE_EM")) limite = std::atol(n);
  std::ofstream arquivo;
  if (const char* caminho = std::getenv("INSERE9_COMANDOS")) {
    arquivo.open(caminho, std::ios::trunc);
    registro = &arquivo;
  }
  int status = 2;
  {
    BordaCliente borda;
    borda.AntesDe(Vigia);
    status = PrincipalConsole(argc, argv);
  }
  std::cerr << "comandos=" << contados << '\n';
  return status;
}
