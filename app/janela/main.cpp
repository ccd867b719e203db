// insere9: the window that runs the nine-digit migration once per start.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "Argumentos.h"
#include "Form1.h"
#include "Inicio.h"

int main(int argc, char** argv) {
  // Before the toolkit: `--help` and `--version` must answer on a machine
  // without a display, and a bad line must not open one.
  OpcoesPrograma antes =
      AnalisaArgumentos(ArgumentosDoPrograma(argc, argv), SimulacaoDisponivel, OpcoesDoToolkit());
  // The journal's commands list and undo in a terminal; the window has no
  // place for them, and taking them for a run would change the databases.
  if (antes.acao == AcaoPrograma::Executa && (antes.historico || antes.desfazer)) {
    antes.acao = AcaoPrograma::Erro;
    antes.erro = std::string(antes.historico ? "--historico" : "--desfazer") + " existe só no insere9-console";
  }
  if (const auto saida = AtendeSemExecutar(antes, "insere9", true, std::cout, std::cerr)) return *saida;
  // Without a display the toolkit would abort with a core dump's status and a
  // message in English; the technician is pointed to the console runner.
  if (SemTelaParaJanela(ArgumentosDoPrograma(argc, argv), std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                        std::getenv("WAYLAND_DISPLAY"))) {
    std::cerr << LinhaSemTela << '\n';
    return SaidaSemTela;
  }

  // A display named but not answering, or refusing this user: X alone would
  // be tried, and its library would print the server's refusal in English.
  const auto displayX11 =
      DisplayX11ParaJanela(ArgumentosDoPrograma(argc, argv), std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                           std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
  if (displayX11 && !TelaX11Responde(*displayX11)) {
    std::cerr << LinhaSemTela << '\n';
    return SaidaSemTela;
  }
  // Any other platform that cannot start is found out by the toolkit itself.
  auto guarda = std::make_unique<GuardaInicioToolkit>();
  TAplicacao aplicacao(argc, argv);
  guarda.reset();
  // What the toolkit did not take for itself must be ours, still before the
  // data module connects anything.
  const OpcoesPrograma opcoes = AnalisaArgumentos(ArgumentosDoPrograma(argc, argv), SimulacaoDisponivel);
  if (const auto saida = AtendeSemExecutar(opcoes, "insere9", true, std::cout, std::cerr)) return *saida;

  TPrograma programa(opcoes.simular, opcoes.pastaCopia);
  // Declining to look for the database ends the program as the console's
  // "not found" does.
  if (!programa.Mostra()) return 1;
  const int saida = aplicacao.exec();
  return saida != 0 ? saida : programa.Janela().CodigoSaida();
}
