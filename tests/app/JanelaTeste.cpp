// The window on Qt's offscreen platform: its look before the run, the failure
// box, the event loop's last guard, the dialogues, and whole start-ups on
// embedded databases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "ApoioApp.h"
#include "Form1.h"
#include "Idioma.h"
#include "Inicio.h"
#include "MDados.h"
#include "Programa.h"
#include "TextoTela.h"

namespace {

void garanteAplicacao() {
  if (QApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The machine's locale must not matter to the window's language.
  qputenv("LANG", "C");
  qputenv("LC_ALL", "C");
  static int argc = 1;
  static char nome[] = "insere9-teste";
  static char* argv[] = {nome, nullptr};
  new TAplicacao(argc, argv);  // lives as long as the test program
}

QString qs(const char* utf8) { return QString::fromUtf8(utf8); }

// Acts on the next modal widget of the given kind as soon as it is up.
template <class Widget>
void quandoAparecer(std::function<void(Widget*)> acao) {
  auto* espera = new QTimer;
  auto tentativas = std::make_shared<int>(0);
  QObject::connect(espera, &QTimer::timeout, [espera, acao, tentativas] {
    auto* widget = qobject_cast<Widget*>(QApplication::activeModalWidget());
    if (widget == nullptr && ++*tentativas < 1000) return;
    espera->stop();
    espera->deleteLater();
    if (widget != nullptr) acao(widget);
  });
  espera->start(10);
}

struct CaixaVista {
  bool vista = false;
  QString titulo, texto;
  QMessageBox::Icon icone = QMessageBox::NoIcon;
  QMessageBox::StandardButtons botoes;
};

void respondeCaixa(CaixaVista& vista, QMessageBox::StandardButton resposta) {
  quandoAparecer<QMessageBox>([&vista, resposta](QMessageBox* caixa) {
    vista = {true, caixa->windowTitle(), caixa->text(), caixa->icon(), caixa->standardButtons()};
    caixa->button(resposta)->click();
  });
}

class JanelaTeste : public ::testing::Test {
 protected:
  void SetUp() override { garanteAplicacao(); }
};

TEST_F(JanelaTeste, AntesDaCorridaMostraTituloTamanhoEAsDuasLinhas) {
  TForm1 janela;
  EXPECT_EQ(janela.windowTitle(), qs("Insere dígito 9 em prefixos celulares"));
  EXPECT_EQ(janela.windowIconText(), qs("Insere 9 em prefixos celulares"));
  EXPECT_EQ(janela.minimumSize(), QSize(642, 455));
  EXPECT_EQ(janela.maximumSize(), QSize(642, 455));
  EXPECT_FALSE(janela.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(janela.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(QFontInfo(janela.Memo1->font()).fixedPitch());
  if (!QFontDatabase::hasFamily("Courier") && !QFontDatabase::hasFamily("Courier New") &&
      QFontDatabase::hasFamily("Liberation Mono")) {
    EXPECT_EQ(QFontInfo(janela.Memo1->font()).family(), "Liberation Mono");
  }
  EXPECT_EQ(janela.Memo1->font().pixelSize(), 13);
  EXPECT_EQ(janela.TimerAtiva->interval(), 100);
  EXPECT_FALSE(janela.TimerAtiva->isActive());
  EXPECT_EQ(Form1, &janela);

  // FormCreate recorded the program's directory with its delimiter.
  EXPECT_EQ(DiretorioPrograma, DiretorioDoPrograma(CaminhoProgramaEmExecucao()));
  EXPECT_EQ(DiretorioPrograma.back(), '/');

  janela.show();
  EXPECT_TRUE(janela.TimerAtiva->isActive());  // FormShow armed the run
  janela.TimerAtiva->stop();
  EXPECT_EQ(janela.Memo1->geometry(), janela.rect());
  EXPECT_EQ(janela.size(), QSize(642, 455));
  EXPECT_EQ(janela.Memo1->toPlainText(),
            qs("Este programa insere o dígito 9 nos números de celulares da agenda e \n"
               "nos prefixos celulares do cadastro de prefixos"));
  janela.close();
}

TEST_F(JanelaTeste, LogSoDeLeituraSegueALinhaMaisNova) {
  TForm1 janela;
  janela.resize(642, 455);
  janela.show();
  janela.TimerAtiva->stop();
  const QString antes = janela.Memo1->toPlainText();
  janela.Memo1->setFocus();
  QTest::keyClicks(janela.Memo1, "xyz");
  QTest::keyClick(janela.Memo1, Qt::Key_Backspace);
  EXPECT_TRUE(janela.Memo1->isReadOnly());
  EXPECT_EQ(janela.Memo1->toPlainText(), antes);

  for (int i = 0; i < 80; ++i) janela.Adiciona("linha " + std::to_string(i));
  janela.Adiciona("");
  janela.Adiciona("várias\r\nlinhas");
  QScrollBar* barra = janela.Memo1->verticalScrollBar();
  EXPECT_GT(barra->maximum(), 0);
  EXPECT_EQ(barra->value(), barra->maximum());
  EXPECT_TRUE(janela.Memo1->toPlainText().endsWith(qs("linha 79\n\nvárias\nlinhas")));
  janela.close();
}

// Once a preview's run is over, the view goes back up to the first line of
// its summary, which becomes the top line; the keyboard's selection starts
// there. Nothing moves when no summary was announced.
TEST_F(JanelaTeste, ResumoAnunciadoFicaNoTopoDaVista) {
  TForm1 janela;
  janela.show();
  janela.TimerAtiva->stop();
  for (int i = 0; i < 100; ++i) janela.Adiciona("linha " + std::to_string(i));
  QScrollBar* barra = janela.Memo1->verticalScrollBar();
  janela.MostraInicioDoResumo();
  EXPECT_EQ(barra->value(), barra->maximum()) << "no summary: the view stays at the end";

  janela.Adiciona("");
  janela.AnunciaResumo();
  janela.Adiciona("Resumo:");
  for (int i = 0; i < 60; ++i) janela.Adiciona("resumo " + std::to_string(i));
  ASSERT_EQ(barra->value(), barra->maximum());
  janela.MostraInicioDoResumo();

  const QTextBlock topo = janela.Memo1->cursorForPosition(QPoint(0, 0)).block();
  EXPECT_EQ(topo.text(), "Resumo:");
  EXPECT_EQ(topo.blockNumber(), 2 + 100 + 1);  // the two first lines, then ours
  EXPECT_LT(barra->value(), barra->maximum());
  EXPECT_EQ(janela.Memo1->textCursor().block().text(), "Resumo:");
  janela.close();
}

TEST_F(JanelaTeste, CaixaDeFalhaAcrescentaPontoFinalSegundoAUltimaLetra) {
  const std::pair<const char*, const char*> casos[] = {
      {"Transaction has already been started", "Transaction has already been started."},
      {"Já terminado.", "Já terminado."},
      {"Unable to complete network request (connect)", "Unable to complete network request (connect)"},
      {"termina em branco ", "termina em branco "},
      {"", ""},
      {"Código inválido: é", "Código inválido: é."},
  };
  for (const auto& [mensagem, esperado] : casos) {
    CaixaVista vista;
    respondeCaixa(vista, QMessageBox::Ok);
    MostraCaixaFalha(mensagem);
    ASSERT_TRUE(vista.vista) << mensagem;
    EXPECT_EQ(vista.texto, qs(esperado));
    EXPECT_EQ(vista.titulo, qs("Insere 9 em prefixos celulares"));
    EXPECT_EQ(vista.icone, QMessageBox::Critical);
    EXPECT_EQ(vista.botoes, QMessageBox::StandardButtons(QMessageBox::Ok));
  }
}

class Lancador : public QObject {
 public:
  int recebidos = 0;
  bool event(QEvent* evento) override {
    if (evento->type() == QEvent::User) throw std::runtime_error("falha no tratador");
    if (evento->type() == QEvent::Type(QEvent::User + 1)) ++recebidos;
    return QObject::event(evento);
  }
};

TEST_F(JanelaTeste, FalhaQueEscapaDeUmTratadorVaiParaACaixaEOLacoContinua) {
  Lancador alvo;
  CaixaVista vista;
  respondeCaixa(vista, QMessageBox::Ok);
  QCoreApplication::postEvent(&alvo, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&alvo, new QEvent(QEvent::Type(QEvent::User + 1)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return alvo.recebidos == 1; }, 10000));
  EXPECT_TRUE(vista.vista);
  EXPECT_EQ(vista.texto, qs("falha no tratador."));
}

TEST_F(JanelaTeste, DialogoDoAdministradorDevolveOQueFoiDigitado) {
  TForm1 janela;
  quandoAparecer<QDialog>([](QDialog* dialogo) {
    dialogo->findChild<QLineEdit*>("Senha")->setText("segredo");
    dialogo->accept();
  });
  const auto credenciais = janela.PedeCredenciaisAdministrador("SYSDBA");
  ASSERT_TRUE(credenciais.has_value());
  EXPECT_EQ(credenciais->usuario, "SYSDBA");
  EXPECT_EQ(credenciais->senha, "segredo");

  quandoAparecer<QDialog>([](QDialog* dialogo) { dialogo->reject(); });
  EXPECT_FALSE(janela.PedeCredenciaisAdministrador("SYSDBA").has_value());
}

// Texts of a widget's buttons as the user reads them: accelerators dropped.
QStringList textosLidos(const QList<QAbstractButton*>& botoes) {
  QStringList textos;
  for (const QAbstractButton* b : botoes) textos << b->text().remove(QLatin1Char('&'));
  textos.sort();
  return textos;
}

// Under the C locale, with Qt's pt_BR translation and, when its file is
// missing, without it: every button reads in Portuguese.
TEST_F(JanelaTeste, BotoesEmPortuguesComOuSemOArquivoDeTraducao) {
  const QString semTraducao = QString::fromStdString(DiretorioTemporario().Caminho());  // gone
  for (const bool comArquivo : {true, false}) {
    SCOPED_TRACE(comArquivo ? "com qtbase_pt_BR" : "sem qtbase_pt_BR");
    EXPECT_EQ(comArquivo ? InstalaTraducaoToolkit() : InstalaTraducaoToolkit(semTraducao), comArquivo);
    EXPECT_EQ(TraducaoToolkitInstalada(), comArquivo);

    TForm1 janela;
    QStringList simNao, ok, falha, administrador;
    quandoAparecer<QMessageBox>([&](QMessageBox* caixa) {
      simNao = textosLidos(caixa->buttons());
      caixa->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(janela.MostraMensagem("Aviso", "Pergunta?", IconeMensagem::Aviso, BotoesMensagem::SimNao),
              RespostaMensagem::Nao);
    quandoAparecer<QMessageBox>([&](QMessageBox* caixa) {
      ok = textosLidos(caixa->buttons());
      caixa->button(QMessageBox::Ok)->click();
    });
    janela.MostraMensagem("Aviso", "Texto", IconeMensagem::Aviso, BotoesMensagem::Ok);
    quandoAparecer<QMessageBox>([&](QMessageBox* caixa) {
      falha = textosLidos(caixa->buttons());
      caixa->button(QMessageBox::Ok)->click();
    });
    MostraCaixaFalha("falha");
    quandoAparecer<QDialog>([&](QDialog* dialogo) {
      administrador = textosLidos(dialogo->findChild<QDialogButtonBox*>("Botoes")->buttons());
      dialogo->reject();
    });
    janela.PedeCredenciaisAdministrador("SYSDBA");

    EXPECT_EQ(simNao, QStringList({qs("Não"), qs("Sim")}));
    EXPECT_EQ(ok, QStringList({"OK"}));
    EXPECT_EQ(falha, QStringList({"OK"}));
    EXPECT_EQ(administrador, QStringList({"Cancelar", "OK"}));
  }
  EXPECT_TRUE(InstalaTraducaoToolkit());
}

// The toolkit's own texts come from the translation too: the log's context
// menu, which the user opens to copy the report.
TEST_F(JanelaTeste, MenuDoLogEmPortugues) {
  ASSERT_TRUE(TraducaoToolkitInstalada());  // the application installed it at start
  TForm1 janela;
  std::unique_ptr<QMenu> menu(janela.Memo1->createStandardContextMenu());
  QStringList textos;
  for (const QAction* acao : menu->actions())
    if (!acao->isSeparator()) textos << acao->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
  EXPECT_TRUE(textos.contains("Copiar")) << textos.join(", ").toStdString();
  EXPECT_TRUE(textos.contains("Selecionar tudo")) << textos.join(", ").toStdString();
  EXPECT_FALSE(textos.contains("Copy")) << textos.join(", ").toStdString();
}

TEST(TextoTela, Utf8OuLatin1) {
  EXPECT_EQ(TextoParaTela("Situação"), qs("Situação"));
  EXPECT_EQ(TextoParaTela("Situa\xe7\xe3o"), qs("Situação"));  // Latin-1 bytes
  EXPECT_EQ(TextoParaTela(""), QString());
}

// Two embedded databases with one area code due, the INI pointing at them;
// the runs kept in a folder of the test's own.
class JanelaComBancos : public JanelaTeste {
 protected:
  JanelaComBancos() : localidade_("LC_ALL", "C"), pastaRegistro_("INSERE9_PASTA_REGISTRO", registro.Caminho()) {
    for (const BancoTemporario* b : {&principal, &tarifacao})
      CriaDigito9(*b, {{"21", "2013-08-01", "2099-01-27", 0}});
  }

  static bool esperaCorrida(TForm1& janela) {
    return QTest::qWaitFor([&] { return janela.Executou() && !janela.Executando(); }, 60000);
  }

  std::string ArquivoRegistro() const { return registro.Caminho() + "/insere9.log"; }
  // The window's last line after a run.
  QString LinhaRegistro() const { return qs("\nRegistro gravado em ") + QString::fromStdString(ArquivoRegistro()); }

  // The kept log: a heading of three lines, then every line the window
  // showed except its last, which names the file.
  void ConfereRegistro(const QString& memo) {
    std::ifstream f(ArquivoRegistro(), std::ios::binary);
    std::ostringstream conteudo;
    conteudo << f.rdbuf();
    const QString texto = QString::fromStdString(conteudo.str());
    QStringList linhas = texto.split(QLatin1Char('\n'));
    ASSERT_GE(linhas.size(), 4) << conteudo.str();
    EXPECT_TRUE(linhas[0].startsWith(qs("=== ")) && linhas[0].contains(qs(" insere9 ")) &&
                linhas[0].contains(qs(", usuário ")))
        << conteudo.str();
    EXPECT_EQ(linhas[1], qs("Banco de dados principal: ") + QString::fromStdString(principal.Caminho()));
    EXPECT_EQ(linhas[2], qs("Banco de dados de tarifação: ") + QString::fromStdString(tarifacao.Caminho()));
    const QString corpo = linhas.mid(3).join(QLatin1Char('\n'));
    ASSERT_TRUE(memo.endsWith(LinhaRegistro()));
    EXPECT_EQ(corpo, memo.left(memo.size() - LinhaRegistro().size()) + QLatin1Char('\n'));
  }

  VariavelAmbiente localidade_;
  BancoTemporario principal;
  BancoTemporario tarifacao;
  DiretorioTemporario registro;
  VariavelAmbiente pastaRegistro_;
};

const char* const LogEsperado =
    "Este programa insere o dígito 9 nos números de celulares da agenda e \n"
    "nos prefixos celulares do cadastro de prefixos\n"
    "\n"
    "Conectando banco de dados\n"
    "Banco de dados conectado\n"
    "Vortalinex: Verificando inserção dígito 9 em DDD 21\n"
    "Tarifação: Verificando inserção dígito 9 em DDD 21\n"
    "Vortalinex: Verificando prefixos\n"
    "Tarifação: Verificando prefixos\n"
    "\n"
    "\n"
    "Data        DDD  Situação\n"
    "----------------------------------\n"
    "01/08/2013  21   Dígito 9 ok\n"
    "\n"
    "Para remover prefixos celulares de 8 dígitos, execute este programa novamente após: 27/01/2099";

// The engines' lines come between the connection's two.
QString LogEsperadoComVersoes() {
  QString texto = qs(LogEsperado);
  const QString conectando = qs("Conectando banco de dados\n");
  texto.replace(conectando, conectando + QString::fromStdString(LinhasVersaoMotor()[0] + "\n" +
                                                                LinhasVersaoMotor()[1] + "\n"));
  return texto;
}
// How a real run that changed something ends.
const char* const FimDiario =
    "\n\nAlterações desta execução registradas no diário como execução 1; para desfazê-las: "
    "insere9-console --desfazer 1";

TEST_F(JanelaComBancos, PartidaMostraAJanelaEACorridaPreencheOLog) {
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  TPrograma programa;
  EXPECT_TRUE(programa.Dados().Database.Connected());  // DataModuleCreate, before the window
  EXPECT_EQ(MDados, &programa.Dados());
  ASSERT_TRUE(programa.Mostra());
  EXPECT_TRUE(programa.Janela().isVisible());
  ASSERT_TRUE(esperaCorrida(programa.Janela()));
  EXPECT_EQ(programa.Janela().Memo1->toPlainText(), LogEsperadoComVersoes() + qs(FimDiario) + LinhaRegistro());
  ConfereRegistro(programa.Janela().Memo1->toPlainText());
  EXPECT_FALSE(programa.Janela().TimerAtiva->isActive());
  EXPECT_TRUE(programa.Janela().isVisible());  // stays open after the run
  EXPECT_EQ(programa.Janela().CodigoSaida(), 0);
  programa.Janela().close();
}

// A run that leaves an area code for the next one tells so by the program's
// exit status, as the console runner does.
TEST_F(JanelaComBancos, CorridaComPendenciaDaCodigoTres) {
  tarifacao.Executa("CREATE EXCEPTION E_RECUSA 'recusado'");
  tarifacao.Executa("GRANT USAGE ON EXCEPTION E_RECUSA TO BILVORTIX");
  tarifacao.Executa("CREATE TRIGGER T_DIGITO9 FOR DIGITO9 BEFORE UPDATE AS BEGIN EXCEPTION E_RECUSA; END");
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  TPrograma programa;
  ASSERT_TRUE(programa.Mostra());
  ASSERT_TRUE(esperaCorrida(programa.Janela()));
  EXPECT_TRUE(programa.Janela().Memo1->toPlainText().contains(qs("Tarifação: DDD 21 não convertido: ")));
  EXPECT_EQ(programa.Janela().CodigoSaida(), 3);
  programa.Janela().close();
}

// A preview says so in the title from the start, runs the same steps in the
// log, then tells what it would have changed; the schedule stays as it was.
TEST_F(JanelaComBancos, SimulacaoDizNoTituloEMostraOResumoNoLog) {
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  TPrograma programa(true);
  EXPECT_EQ(programa.Janela().windowTitle(), qs("Insere dígito 9 em prefixos celulares — simulação"));
  ASSERT_TRUE(programa.Mostra());
  ASSERT_TRUE(esperaCorrida(programa.Janela()));
  EXPECT_EQ(programa.Janela().windowTitle(), qs("Insere dígito 9 em prefixos celulares — simulação"));

  QString esperado = LogEsperadoComVersoes();
  esperado.replace(qs("\n\nConectando"), qs("\n\nSimulação: nenhuma alteração será gravada nos bancos de dados\n\nConectando"));
  const QString resumo = qs("Simulação: nada foi alterado nos bancos de dados. A execução alteraria:");
  esperado += qs("\n\n") + resumo +
              qs("\n"
                 "\n"
                 "Vortalinex\n"
                 "Situação em DIGITO9:\n"
                 "  \"A realizar\" para \"Dígito 9 ok\": DDD 21\n"
                 "\n"
                 "Tarifação\n"
                 "Situação em DIGITO9:\n"
                 "  \"A realizar\" para \"Dígito 9 ok\": DDD 21\n"
                 "Simulação: a execução registraria essas alterações no diário de cada banco (DIGITO9_DIARIO), "
                 "de onde insere9-console --desfazer as desfaria");
  QPlainTextEdit* memo = programa.Janela().Memo1;
  EXPECT_EQ(memo->toPlainText(), esperado + LinhaRegistro());
  // The view is where the summary begins, as far up as the lines below it
  // let it go; the cursor, which only the end of the run puts there, too.
  QScrollBar* barra = memo->verticalScrollBar();
  const int linhaResumo = static_cast<int>(memo->toPlainText().left(memo->toPlainText().indexOf(resumo)).count('\n'));
  EXPECT_EQ(memo->textCursor().blockNumber(), linhaResumo);
  const QTextBlock topo = memo->cursorForPosition(QPoint(0, 0)).block();
  EXPECT_EQ(topo.blockNumber(), std::min(linhaResumo, barra->maximum()));
  EXPECT_EQ(barra->value(), std::min(linhaResumo, barra->maximum()));
  programa.Janela().close();
  for (const BancoTemporario* b : {&principal, &tarifacao})
    EXPECT_EQ(SituacoesDigito9(*b), (std::vector<std::pair<std::string, std::string>>{{"21", "0"}}));
}

// Closing while the run is going does not cut it short; the window closes
// once the run has returned.
TEST_F(JanelaComBancos, FecharDuranteACorridaEsperaOFim) {
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  TPrograma programa;
  TForm1& janela = programa.Janela();

  // The tick itself posts the close request, which the run's first yield
  // point then delivers.
  struct PedeFechamento : QObject {
    TForm1* janela;
    bool eventFilter(QObject*, QEvent* evento) override {
      if (evento->type() == QEvent::Timer)
        QMetaObject::invokeMethod(janela, "close", Qt::QueuedConnection);
      return false;
    }
  } filtro;
  filtro.janela = &janela;
  janela.TimerAtiva->installEventFilter(&filtro);

  ASSERT_TRUE(programa.Mostra());
  ASSERT_TRUE(esperaCorrida(janela));
  janela.TimerAtiva->removeEventFilter(&filtro);
  EXPECT_EQ(janela.Memo1->toPlainText(), LogEsperadoComVersoes() + qs(FimDiario) + LinhaRegistro());
  EXPECT_FALSE(janela.isVisible());
}

// No in the not-found box at start-up ends the program before the window
// is shown and before the run.
TEST_F(JanelaComBancos, NaoNaPartidaEncerraAntesDaCorrida) {
  DiretorioTemporario vazio;
  const std::string ausente = vazio.Caminho() + "/NAOEXISTE.FDB";
  InstalacaoTeste instalacao(ausente, tarifacao.Caminho());
  CaixaVista vista;
  respondeCaixa(vista, QMessageBox::No);

  TPrograma programa;

  ASSERT_TRUE(vista.vista);
  EXPECT_EQ(vista.titulo, qs("Aviso"));
  EXPECT_EQ(vista.icone, QMessageBox::Warning);
  EXPECT_EQ(vista.botoes, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
  EXPECT_EQ(vista.texto, qs("O arquivo do banco de dados não foi encontrado no caminho : \"") +
                             QString::fromStdString(ausente) +
                             qs("\".\nDeseja redefinir o caminho do banco de dados ? "));
  EXPECT_TRUE(programa.Janela().TerminoSolicitado());
  EXPECT_FALSE(programa.Mostra());
  EXPECT_FALSE(programa.Janela().isVisible());
  QTest::qWait(300);  // longer than the timer's interval
  EXPECT_FALSE(programa.Janela().Executou());
  // The start is kept all the same, with where the configuration was found.
  std::ifstream f(ArquivoRegistro());
  std::vector<std::string> linhas;
  for (std::string linha; std::getline(f, linha);) linhas.push_back(linha);
  ASSERT_EQ(linhas.size(), 6u);
  EXPECT_EQ(linhas[1], "Banco de dados principal: " + ausente);
  EXPECT_EQ(linhas.back(), "Procurado VORTALINEX.INI em " + instalacao.Diretorio() + ": encontrado");
}

// A failure that ends the run: its box, then its text as a line of the log
// and of the kept file, before the line that names the file. In a preview,
// whose start already fails here (the tables it reads first are missing),
// the log says first that nothing was changed.
TEST_F(JanelaComBancos, FalhaVaiParaOLogDepoisDaCaixa) {
  const QString falha = qs("Falha: Dynamic SQL Error / SQL error code = -204 / Table unknown / PREFIXO / ");
  for (bool simular : {false, true}) {
    SCOPED_TRACE(simular);
    std::filesystem::remove(ArquivoRegistro());
    BancoTemporario semTabelas(false);
    InstalacaoTeste instalacao(semTabelas.Caminho(), tarifacao.Caminho());
    TPrograma programa(simular);
    CaixaVista vista;
    respondeCaixa(vista, QMessageBox::Ok);
    ASSERT_TRUE(programa.Mostra());
    ASSERT_TRUE(esperaCorrida(programa.Janela()));
    ASSERT_TRUE(vista.vista);
    EXPECT_EQ(vista.icone, QMessageBox::Critical);
    EXPECT_EQ(programa.Janela().CodigoSaida(), 2);

    const QStringList linhas = programa.Janela().Memo1->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(linhas.size(), 4);
    EXPECT_TRUE(linhas[linhas.size() - 2].startsWith(falha)) << linhas[linhas.size() - 2].toStdString();
    // The box's text, which ends with the code and so gets no full stop.
    EXPECT_EQ((qs("Falha: ") + vista.texto).toStdString(), linhas[linhas.size() - 2].toStdString());
    EXPECT_EQ(linhas[linhas.size() - 3],
              simular ? qs("Simulação interrompida por uma falha; nada foi alterado nos bancos de dados")
                      : qs("Banco de dados conectado"));
    std::ifstream f(ArquivoRegistro());
    std::string ultima;
    for (std::string linha; std::getline(f, linha);) ultima = linha;
    EXPECT_EQ(QString::fromStdString(ultima), linhas[linhas.size() - 2]);
    programa.Janela().close();
  }
}

}  // namespace

namespace {

// The window takes the backup's folder as the console does: with a folder
// it may write in, both files and their lines before the run's first step;
// with one that does not exist, the failure box and line, exit status 2 and
// nothing converted.
TEST_F(JanelaComBancos, CopiaDeSegurancaAntesDaCorrida) {
  for (bool gravavel : {true, false}) {
    SCOPED_TRACE(gravavel);
    DiretorioTemporario copias;
    const std::string pasta = gravavel ? copias.Caminho() : copias.Caminho() + "/falta";
    BancoTemporario principal2, tarifacao2;
    for (const BancoTemporario* b : {&principal2, &tarifacao2}) {
      CriaDigito9(*b, {{"21", "2013-08-01", "2099-01-27", 0}});
      b->Executa("INSERT INTO PREFIXO VALUES ('218812', 'C', 10021, '', '')");
    }
    InstalacaoTeste instalacao(principal2.Caminho(), tarifacao2.Caminho());
    TPrograma programa(false, pasta);
    CaixaVista vista;
    if (!gravavel) respondeCaixa(vista, QMessageBox::Ok);  // only the failure shows one
    ASSERT_TRUE(programa.Mostra());
    ASSERT_TRUE(esperaCorrida(programa.Janela()));

    const QStringList linhas = programa.Janela().Memo1->toPlainText().split(QLatin1Char('\n'));
    const auto conectado = linhas.indexOf(qs("Banco de dados conectado"));
    ASSERT_GE(conectado, 0);
    ASSERT_GT(linhas.size(), conectado + 2);
    std::size_t arquivos = 0;
    for (const auto& e : std::filesystem::directory_iterator(copias.Caminho())) arquivos += e.is_regular_file();
    if (gravavel) {
      EXPECT_EQ(programa.Janela().CodigoSaida(), 0);
      EXPECT_TRUE(linhas[conectado + 1].startsWith(qs("Vortalinex: cópia de segurança gravada em ") +
                                                   QString::fromStdString(pasta)))
          << linhas[conectado + 1].toStdString();
      EXPECT_TRUE(linhas[conectado + 2].startsWith(qs("Tarifação: cópia de segurança gravada em ")))
          << linhas[conectado + 2].toStdString();
      EXPECT_EQ(arquivos, 2u);
      EXPECT_EQ(principal2.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '2198812'"), "1");
    } else {
      EXPECT_EQ(programa.Janela().CodigoSaida(), 2);
      EXPECT_TRUE(vista.vista);
      EXPECT_TRUE(linhas[conectado + 1].startsWith(
          qs("Falha: Cópia de segurança do banco Vortalinex não feita em ") + QString::fromStdString(pasta)))
          << linhas[conectado + 1].toStdString();
      EXPECT_EQ(arquivos, 0u);
      EXPECT_EQ(principal2.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '2198812'"), "0");
      EXPECT_EQ(tarifacao2.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '2198812'"), "0");
    }
    programa.Janela().close();
  }
}

}  // namespace
