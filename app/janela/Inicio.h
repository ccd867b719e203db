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
