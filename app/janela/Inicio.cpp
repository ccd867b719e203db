#include "Inicio.h"

#include <clocale>
#include <exception>

#include "Form1.h"
#include "MDados.h"
#include "Programa.h"
#include "TextoTela.h"

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) {
  // QApplication has just set the environment's locale (setlocale(LC_ALL,
  // "") on Unix); as in the console runner, numbers keep the point.
  setlocale(LC_NUMERIC, "C");
  // Only the name: a display name would be appended to every window title.
  setApplicationName(TextoParaTela(TituloAplicacao));
}

bool TAplicacao::notify(QObject* receptor, QEvent* evento) {
  try {
    return QApplication::notify(receptor, evento);
  } catch (const std::exception& e) {
    MostraCaixaFalha(e.what());
  } catch (...) {
    MostraCaixaFalha("");
  }
  return false;
}

TPrograma::TPrograma() {
  janela_ = std::make_unique<TForm1>();
  dados_ = std::make_unique<TMDados>(*janela_);
  MDados = dados_.get();
  try {
    dados_->DataModuleCreate();
  } catch (const std::exception& e) {
    MostraCaixaFalha(e.what());
  } catch (...) {
    MostraCaixaFalha("");
  }
}

TPrograma::~TPrograma() {
  janela_.reset();
  MDados = nullptr;
  dados_.reset();  // DataModuleDestroy closes both connections
}

bool TPrograma::Mostra() {
  if (janela_->TerminoSolicitado()) return false;
  janela_->show();
  return true;
}
