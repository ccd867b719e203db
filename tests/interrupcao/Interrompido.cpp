// insere9-interrompido: a test-only program (never installed) that does what
// insere9-console does, with a trace on both connections of the data module
// that counts the statements about to reach a server and, at the chosen one,
// ends the process at once with SIGKILL: no destructor, no rollback, no
// detach, as when the machine or the user kills a run.
//
//   insere9-interrompido                    run; the configuration file is found through WINDIR
//     INSERE9_INTERROMPE_EM=N               kill just before the N-th statement (1 = the first)
//     INSERE9_COMANDOS=<file>               write every statement of the run there, one per line
//   insere9-interrompido despeja <banco>... print the canonical dump of each database
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Console.h"
#include "Despejo.h"
#include "ExecucaoMigracao.h"
#include "MDados.h"
#include "Programa.h"

namespace {

long limite = 0;
long contados = 0;
std::ofstream* registro = nullptr;

void Rastreia(const std::string& comando) {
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

int Executa() {
  if (const char* n = std::getenv("INSERE9_INTERROMPE_EM")) limite = std::atol(n);
  std::ofstream arquivo;
  if (const char* caminho = std::getenv("INSERE9_COMANDOS")) {
    arquivo.open(caminho, std::ios::trunc);
    registro = &arquivo;
  }

  // What insere9-console does, with the trace set before the first connection.
  AdotaLocalidadeDoAmbiente();
  TConsole console(std::cin, std::cout, std::cerr, false);
  console.Adiciona(LinhaInicial1);
  console.Adiciona(LinhaInicial2);
  DiretorioPrograma = DiretorioDoPrograma(CaminhoProgramaEmExecucao());
  TMDados dados(console, &console);
  MDados = &dados;
  dados.Database.DefineRastreio(Rastreia);
  dados.DatabaseTAR.DefineRastreio(Rastreia);
  struct Esquece {
    ~Esquece() { MDados = nullptr; }
  } esquece;
  try {
    dados.DataModuleCreate();
  } catch (const std::exception& e) {
    console.MostraFalha(e.what());
  }
  if (console.TerminoSolicitado()) return 1;
  try {
    TExecucaoMigracao execucao(dados, console, console);
    switch (execucao.TimerAtivaTimer()) {
      case FimExecucao::Relatorio:
        return 0;
      case FimExecucao::RelatorioPendente:
        return 3;
      case FimExecucao::BaseNaoLocalizada:
        return 1;
    }
  } catch (const std::exception& e) {
    console.MostraFalha(e.what());
  }
  return 2;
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
  const int status = Executa();
  std::cerr << "comandos=" << contados << '\n';
  return status;
}
