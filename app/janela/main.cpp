// insere9: the window that runs the nine-digit migration once per start.
#include "Form1.h"
#include "Inicio.h"

int main(int argc, char** argv) {
  TAplicacao aplicacao(argc, argv);
  TPrograma programa;
  if (!programa.Mostra()) return 0;
  return aplicacao.exec();
}
