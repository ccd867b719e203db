// insere9-console: the migration run without a window, for scheduled and
// unattended runs.
#include <unistd.h>

#include <iostream>

#include "Console.h"
#include "Programa.h"

int main() {
  AdotaLocalidadeDoAmbiente();
  TConsole console(std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) != 0);
  return ExecutaConsole(console);
}
