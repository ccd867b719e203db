// insere9-interrompido: a test-only program (never installed) that runs
// insere9-console's own entry point with the client library's edge watched
// (BordaCliente.h): it counts the statements about to reach a server and, at
// the chosen one, ends the process at once with SIGKILL: no destructor, no
// rollback, no detach, as when the machine or the user kills a run. A block
// of row statements is one statement here, as it is one request.
//
//   insere9-interrompido                    run; the configuration file is found through WINDIR
//     INSERE9_INTERROMPE_EM=N               kill just before the N-th statement (1 = the first)
//     INSERE9_RECUSA_EM=N                   refuse the N-th statement instead, as the server would
//     INSERE9_RECUSA_CODIGO=C               with that error code (default: a trigger's exception)
//     INSERE9_INTERROMPE_FASE=prepara|confirma  kill just before the first phase of a distributed
//                                           commit, or just before the second
//     INSERE9_RECUSA_FASE=prepara|confirma  refuse it instead, with INSERE9_RECUSA_CODIGO
//     INSERE9_COMANDOS=<file>               write every statement of the run there, one per line
//     INSERE9_DESPEJO_SAIDA=<file>          at the end, write there the dump of INSERE9_DESPEJO_PRINCIPAL
//                                           and INSERE9_DESPEJO_TARIFACAO, journal rows included
//     INSERE9_RECUSA_DE=A INSERE9_RECUSA_ATE=B  run the program B-A+1 times in this one process, the
//                                           K-th time refusing statement K (from A to B) with the
//                                           error codes of INSERE9_RECUSA_CODIGOS ("c1,c2,...", in
//                                           turn by K); each time's exit status goes to
//                                           <INSERE9_DESPEJO_SAIDA>.status ("K status" lines) and
//                                           its dump to <INSERE9_DESPEJO_SAIDA>.K
//   insere9-interrompido despeja <banco>... print the canonical dump of each database (the journal's
//                                           rows too with INSERE9_DESPEJO_DIARIO=1)
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>
#include <string>

#include "BordaCliente.h"
#include "Console.h"
#include "Despejo.h"

namespace {

long limite = 0;
long recusa = 0;
long codigoRecusa = 335544517;  // isc_except: an exception raised by a trigger
std::string faseMorte;
std::string faseRecusa;
long contados = 0;
std::ofstream* registro = nullptr;

void Vigia(HandleFb, const std::string& comando) {
  ++contados;
  if (contados == limite) raise(SIGKILL);
  const bool recusado = contados == recusa;
  if (registro != nullptr) {
    // One line per statement, whatever the statement holds.
    std::string linha = comando;
    for (char& c : linha) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    *registro << linha << '\n';
    registro->flush();
  }
  if (recusado) throw RecusaNaBorda{codigoRecusa};
}

void VigiaFase(BordaCliente::Fase fase) {
  const std::string nome = fase == BordaCliente::Fase::Prepara ? "prepara" : "confirma";
  if (nome == faseMorte) raise(SIGKILL);
  if (nome == faseRecusa) throw RecusaNaBorda{codigoRecusa};
}

// The same dump as "despeja", in the same process, journal rows included:
// what the run left.
void Despeja(const std::string& arquivo) {
  std::ofstream despejo(arquivo, std::ios::trunc | std::ios::binary);
  try {
    despejo << "=== principal.fdb\n" << DespejaBanco(std::getenv("INSERE9_DESPEJO_PRINCIPAL"), true)
            << "=== tarifacao.fdb\n" << DespejaBanco(std::getenv("INSERE9_DESPEJO_TARIFACAO"), true);
  } catch (const std::exception& e) {
    despejo << "falha no despejo: " << e.what() << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "despeja") {
    try {
      const bool diario = std::getenv("INSERE9_DESPEJO_DIARIO") != nullptr;
      for (int i = 2; i < argc; ++i) std::cout << "=== " << argv[i] << '\n' << DespejaBanco(argv[i], diario);
      return 0;
    } catch (const std::exception& e) {
      std::cerr << e.what() << '\n';
      return 2;
    }
  }
  if (const char* n = std::getenv("INSERE9_INTERROMPE_EM")) limite = std::atol(n);
  if (const char* n = std::getenv("INSERE9_RECUSA_EM")) recusa = std::atol(n);
  if (const char* n = std::getenv("INSERE9_RECUSA_CODIGO")) codigoRecusa = std::atol(n);
  if (const char* n = std::getenv("INSERE9_INTERROMPE_FASE")) faseMorte = n;
  if (const char* n = std::getenv("INSERE9_RECUSA_FASE")) faseRecusa = n;
  std::ofstream arquivo;
  if (const char* caminho = std::getenv("INSERE9_COMANDOS")) {
    arquivo.open(caminho, std::ios::trunc);
    registro = &arquivo;
  }
  const char* de = std::getenv("INSERE9_RECUSA_DE");
  const char* ate = std::getenv("INSERE9_RECUSA_ATE");
  if (de != nullptr && ate != nullptr) {
    // One process for many refusals: what each leaves is read the same way
    // as after a process of its own, and the client library starts once.
    std::vector<long> codigos;
    std::stringstream lista(std::getenv("INSERE9_RECUSA_CODIGOS") != nullptr ? std::getenv("INSERE9_RECUSA_CODIGOS")
                                                                            : "335544517");
    for (std::string c; std::getline(lista, c, ',');) codigos.push_back(std::atol(c.c_str()));
    const std::string saida = std::getenv("INSERE9_DESPEJO_SAIDA");
    std::ofstream situacoes(saida + ".status", std::ios::trunc);
    for (long k = std::atol(de); k <= std::atol(ate); ++k) {
      recusa = k;
      contados = 0;
      codigoRecusa = codigos[static_cast<std::size_t>(k - 1) % codigos.size()];
      int status = 2;
      {
        BordaCliente borda;
        borda.AntesDe(Vigia);
        borda.AntesDeFase(VigiaFase);
        status = PrincipalConsole(argc, argv);
      }
      situacoes << k << ' ' << status << std::endl;
      Despeja(saida + "." + std::to_string(k));
    }
    return 0;
  }
  int status = 2;
  {
    BordaCliente borda;
    borda.AntesDe(Vigia);
    borda.AntesDeFase(VigiaFase);
    status = PrincipalConsole(argc, argv);
  }
  std::cerr << "comandos=" << contados << '\n';
  if (const char* saida = std::getenv("INSERE9_DESPEJO_SAIDA")) Despeja(saida);
  return status;
}
