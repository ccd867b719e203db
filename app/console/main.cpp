// insere9-console: the migration run without a window, for scheduled and
// unattended runs.
#include <unistd.h>

#include <iostream>

#include "Argumentos.h"
#include "Console.h"
#include "Programa.h"

int main(int argc, char** argv) {
  const OpcoesPrograma opcoes = AnalisaArgumentos(ArgumentosDoPrograma(argc, argv), SimulacaoDisponivel);
  if (const auto saida = AtendeSemExecutar(opcoes, "insere9-console", false, std::cout, std::cerr))
    return *saida;
  AdotaLocalidadeDoAmbiente();
  TConsole console(std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) != 0,
                   {LigadoAoDiario(STDOUT_FILENO), LigadoAoDiario(STDERR_FILENO)});
  return ExecutaConsole(console, opcoes.simular);
}
