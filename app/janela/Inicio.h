// Start-up of the windowed program and the last line of defence against
// failures inside the event loop.
#pragma once

#include <QApplication>
#include <memory>
#include <string>
#include <span>

#include "Argumentos.h"

class TForm1;
class TMDados;
class TRegistro;

// The application object: no failure crosses its event loop; one that
// escapes an event handler is shown in the failure box and the loop goes on.
class TAplicacao : public QApplication {
 public:
  TAplicacao(int& argc, char** argv);
  bool notify(QObject* receptor, QEvent* evento) override;
};

// Lives while QApplication is constructed. A platform the toolkit cannot
// start there (a DISPLAY that no server answers, or one that refuses this
// user after su; a Wayland socket that is gone) ends in qFatal: an abort,
// status 134, after English text. Under this guard that end is the
// program's own line for a missing display and SaidaSemTela instead; the
// toolkit's messages meanwhile are held and handed on when it has started.
class GuardaInicioToolkit {
 public:
  GuardaInicioToolkit();
  ~GuardaInicioToolkit();
  GuardaInicioToolkit(const GuardaInicioToolkit&) = delete;
  GuardaInicioToolkit& operator=(const GuardaInicioToolkit&) = delete;
};

// Whether the X server of `display` lets this process in: it answers, and
// accepts this user's credentials (XAUTHORITY). Asked quietly, before the
// toolkit starts.
bool TelaX11Responde(const std::string& display);

// What the window program says, on standard error, when there is no display
// to open it on.
inline constexpr const char* LinhaSemTela =
    "insere9: nenhuma tela disponível (DISPLAY/WAYLAND_DISPLAY); use insere9-console";

// The options QApplication takes out of the command line itself (one and two
// leading dashes alike), so that the program's own reading of the line can
// tell them from unknown ones before the toolkit is started.
std::span<const OpcaoAlheia> OpcoesDoToolkit();

// The window and the data module, created in that order, alive as long as
// the program.
class TPrograma {
 public:
  // Creates Form1 (FormCreate runs), then MDados (DataModuleCreate runs,
  // so its message boxes come before the window).
  // `simular`: the run is a preview (`--simular`).
  // `pastaCopia`: the folder of `--copia-de-seguranca` ("" for none).
  explicit TPrograma(bool simular = false, const std::string& pastaCopia = "");
  ~TPrograma();
  TPrograma(const TPrograma&) = delete;
  TPrograma& operator=(const TPrograma&) = delete;

  // Shows the window, which arms the run. False, and nothing shown, when the
  // program's end was asked for during start-up: quit() is of no use before
  // the event loop runs.
  bool Mostra();

  TForm1& Janela() { return *janela_; }
  TMDados& Dados() { return *dados_; }

 private:
  std::unique_ptr<TForm1> janela_;
  std::unique_ptr<TRegistro> registro_;
  std::unique_ptr<TMDados> dados_;
};
