#include "Inicio.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "Form1.h"
#include "Idioma.h"
#include "MDados.h"
#include "Programa.h"
#include "Registro.h"
#include "TextoTela.h"

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) {
  // QApplication has just set the environment's locale (setlocale(LC_ALL,
  // "") on Unix); as in the console runner, numbers keep the point.
  setlocale(LC_NUMERIC, "C");
  // Only the name: a display name would be appended to every window title.
  setApplicationName(TextoParaTela(TituloAplicacao));
  InstalaTraducaoToolkit();
}

namespace {

struct MensagemRetida {
  QtMsgType tipo;
  // The toolkit's contexts point at static texts: file, function, category.
  const char* arquivo;
  int linha;
  const char* funcao;
  const char* categoria;
  QString texto;
};

std::vector<MensagemRetida>* retidas = nullptr;
QtMessageHandler tratadorAnterior = nullptr;

void RetemNoInicio(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto) {
  if (tipo == QtFatalMsg) {
    // Nothing of the program has started yet: no database, no kept log.
    std::fputs((std::string(LinhaSemTela) + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(SaidaSemTela);
  }
  if (retidas != nullptr)
    retidas->push_back({tipo, contexto.file, contexto.line, contexto.function, contexto.category, texto});
}

}  // namespace

bool TelaX11Responde(const std::string& display) {
  // libxcb writes a refusing server's reason, in English, to standard
  // error itself: it goes nowhere while the server is asked.
  std::fflush(stderr);
  const int erros = dup(STDERR_FILENO);
  const int nada = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (erros >= 0 && nada >= 0) dup2(nada, STDERR_FILENO);
  xcb_connection_t* conexao = xcb_connect(display.c_str(), nullptr);
  const bool responde = xcb_connection_has_error(conexao) == 0;
  xcb_disconnect(conexao);
  if (erros >= 0 && nada >= 0) dup2(erros, STDERR_FILENO);
  if (nada >= 0) close(nada);
  if (erros >= 0) close(erros);
  return responde;
}

GuardaInicioToolkit::GuardaInicioToolkit() {
  retidas = new std::vector<MensagemRetida>;
  tratadorAnterior = qInstallMessageHandler(RetemNoInicio);
}

GuardaInicioToolkit::~GuardaInicioToolkit() {
  qInstallMessageHandler(tratadorAnterior);
  std::unique_ptr<std::vector<MensagemRetida>> mensagens(retidas);
  retidas = nullptr;
  for (const MensagemRetida& m : *mensagens) {
    const QMessageLogContext contexto(m.arquivo, m.linha, m.funcao, m.categoria);
    qt_message_output(m.tipo, contexto, m.texto);
  }
}

std::span<const OpcaoAlheia> OpcoesDoToolkit() {
  // Those of QGuiApplication, QApplication and the X11 platform plugin.
  static const std::vector<std::string> nomes = [] {
    std::vector<std::string> n;
    for (const char* nome : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "style",
                             "stylesheet", "display", "reverse", "testability", "widgetcount", "nograb",
                             "dograb", "style=", "stylesheet=", "qmljsdebugger="}) {
      n.push_back(std::string("-") + nome);
      n.push_back(std::string("--") + nome);
    }
    return n;
  }();
  static const std::vector<OpcaoAlheia> opcoes = [] {
    const std::vector<std::string> semValor = {"reverse", "testability", "widgetcount", "nograb", "dograb"};
    std::vector<OpcaoAlheia> o;
    for (const std::string& nome : nomes) {
      const std::string base = nome.substr(nome.find_first_not_of('-'));
      const bool comValor = std::find(semValor.begin(), semValor.end(), base) == semValor.end();
      o.push_back({nome, comValor});
    }
    return o;
  }();
  return opcoes;
}

bool TAplicacao::notify(QObject* receptor, QEvent* evento) {
  try {
    return QApplication::notify(receptor, evento);
  } catch (const std::exception& e) {
    MostraFalha(e.what());
  } catch (...) {
    MostraFalha("");
  }
  return false;
}

TPrograma::TPrograma(bool simular, const std::string& pastaCopia) {
  janela_ = std::make_unique<TForm1>();
  janela_->DefineSimulacao(simular);
  janela_->DefineCopiaDeSeguranca(pastaCopia);
  // Before the first connection: a start that ends at the not-found box is
  // a run worth keeping too.
  OpcoesPrograma opcoes;
  opcoes.simular = simular;
  opcoes.pastaCopia = pastaCopia;
  registro_ = std::make_unique<TRegistro>("insere9", opcoes);
  janela_->DefineRegistro(registro_.get());
  dados_ = std::make_unique<TMDados>(*janela_, janela_.get());
  MDados = dados_.get();
  try {
    dados_->DataModuleCreate();
  } catch (const std::exception& e) {
    MostraFalha(e.what());
  } catch (...) {
    MostraFalha("");
  }
}

TPrograma::~TPrograma() {
  janela_->DefineRegistro(nullptr);
  janela_.reset();
  MDados = nullptr;
  dados_.reset();  // DataModuleDestroy closes both connections
}

bool TPrograma::Mostra() {
  if (janela_->TerminoSolicitado()) return false;
  janela_->show();
  return true;
}
