#include "Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "ClienteFirebird.h"
#include "ExecucaoMigracao.h"
#include "Idioma.h"
#include "MDados.h"
#include "Programa.h"
#include "Registro.h"
#include "TextoTela.h"

TForm1* Form1 = nullptr;

namespace {

// A box's text with the system's lone carriage returns as line breaks.
QString textoCaixa(const std::string& texto) {
  QString resultado;
  for (const std::string& linha : DivideLinhas(texto)) {
    if (!resultado.isEmpty()) resultado += QLatin1Char('\n');
    resultado += TextoParaTela(linha);
  }
  return resultado;
}

QWidget* janelaVisivel() { return Form1 != nullptr && Form1->isVisible() ? Form1 : nullptr; }

template <class Passo>
void protegido(Passo&& passo) {
  try {
    passo();
  } catch (const std::exception& e) {
    MostraFalha(e.what());
  } catch (...) {
    MostraFalha("");
  }
}

}  // namespace

void MostraFalha(const std::string& mensagem) {
  MostraCaixaFalha(mensagem);
  if (Form1 != nullptr) Form1->Adiciona(LinhaFalha(mensagem), Gravidade::Falha);
}

void MostraCaixaFalha(const std::string& mensagem) {
  QMessageBox caixa(QMessageBox::Critical, TextoParaTela(TituloAplicacao),
                    textoCaixa(TextoCaixaFalha(mensagem)), QMessageBox::Ok, janelaVisivel());
  caixa.setTextFormat(Qt::PlainText);
  caixa.setWindowModality(Qt::ApplicationModal);
  TextosDosBotoes(caixa);
  caixa.exec();
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName("Form1");
  // A dialog frame: fixed size, close button and system menu, nothing to
  // minimise or maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(TextoParaTela(TituloJanela));
  setWindowIconText(TextoParaTela(TituloAplicacao));
  setFixedSize(642, 455);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Courier where it is installed, else a metric-compatible face; the
  // typewriter hint keeps any other fallback fixed-pitch, so the report's
  // columns line up. The faces are named: with the hint alone fontconfig
  // answers its default monospace, not Courier's metric twin.
  QFont fonte;
  fonte.setFamilies({QStringLiteral("Courier"), QStringLiteral("Courier New"),
                     QStringLiteral("Liberation Mono")});
  fonte.setStyleHint(QFont::TypeWriter);
  fonte.setFixedPitch(true);
  fonte.setPixelSize(13);
  Memo1->setFont(fonte);
  Memo1->setPlainText(TextoParaTela(LinhaInicial1) + QLatin1Char('\n') + TextoParaTela(LinhaInicial2));
  auto* disposicao = new QVBoxLayout(this);
  disposicao->setContentsMargins(0, 0, 0, 0);
  disposicao->addWidget(Memo1);
  Memo1->setFocus();

  TimerAtiva = new QTimer(this);
  TimerAtiva->setObjectName("TimerAtiva");
  TimerAtiva->setInterval(100);
  connect(TimerAtiva, &QTimer::timeout, this, &TForm1::TimerAtivaTimer);

  Form1 = this;
  protegido([this] { FormCreate(); });
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() { DiretorioPrograma = DiretorioDoPrograma(CaminhoProgramaEmExecucao()); }

void TForm1::FormShow() { TimerAtiva->start(); }

void TForm1::showEvent(QShowEvent* evento) {
  QWidget::showEvent(evento);
  if (mostrada_ || evento->spontaneous()) return;
  mostrada_ = true;
  if (QScreen* tela = screen()) move(tela->availableGeometry().center() - rect().center());
  protegido([this] { FormShow(); });
}

void TForm1::TimerAtivaTimer() {
  TimerAtiva->stop();
  if (executou_) return;
  executou_ = true;
  executando_ = true;
  codigoSaida_ = 2;  // unless the run comes back
  // A client library that could not be loaded was told of at start-up; the
  // run would only fail on it, and tell it, again.
  if (!ClienteFirebird::FalhaAoCarregar()) protegido([this] {
    if (MDados == nullptr) throw std::runtime_error("Módulo de dados não criado");
    TExecucaoMigracao execucao(*MDados, *this, *this, simular_);
    execucao.DefineCopiaDeSeguranca(pastaCopia_);
    switch (execucao.TimerAtivaTimer()) {
      case FimExecucao::Relatorio:
        codigoSaida_ = 0;
        break;
      case FimExecucao::RelatorioPendente:
        codigoSaida_ = 3;
        break;
      case FimExecucao::BaseNaoLocalizada:
        codigoSaida_ = 1;
        break;
    }
  });
  executando_ = false;
  if (registro_ != nullptr) {
    // About the file, not a line of the run: shown, not kept.
    MostraNoLog(registro_->LinhaFinal());
  }
  // A preview's log ends with its summary, longer than the view: what is
  // worth reading first is where it begins, not its last lines.
  MostraInicioDoResumo();
  // Requests to end that came in during the run take effect now.
  if (terminoSolicitado_)
    QCoreApplication::quit();
  else if (fechamentoPendente_)
    close();
}

void TForm1::closeEvent(QCloseEvent* evento) {
  if (executando_) {
    fechamentoPendente_ = true;
    evento->ignore();
    return;
  }
  QWidget::closeEvent(evento);
}

void TForm1::Adiciona(const std::string& texto, Gravidade gravidade) {
  (void)gravidade;  // the window shows every line alike
  MostraNoLog(texto);
  if (registro_ != nullptr)
    for (const std::string& linha : DivideLinhas(texto)) registro_->Adiciona(linha);
}

void TForm1::MostraNoLog(const std::string& texto) {
  for (const std::string& linha : DivideLinhas(texto)) Memo1->appendPlainText(TextoParaTela(linha));
  QScrollBar* barra = Memo1->verticalScrollBar();
  barra->setValue(barra->maximum());
}

void TForm1::DefineRegistro(TRegistro* registro) {
  registro_ = registro;
  if (registro_ == nullptr) return;
  registro_->Adiciona(LinhaInicial1);
  registro_->Adiciona(LinhaInicial2);
}

QWidget* TForm1::DonoCaixas() { return isVisible() ? this : nullptr; }

RespostaMensagem TForm1::MostraMensagem(const std::string& titulo, const std::string& texto,
                                        IconeMensagem icone, BotoesMensagem botoes) {
  QMessageBox::Icon simbolo = QMessageBox::Warning;
  if (icone == IconeMensagem::Informacao) simbolo = QMessageBox::Information;
  if (icone == IconeMensagem::Erro) simbolo = QMessageBox::Critical;
  const QMessageBox::StandardButtons botoesQt =
      botoes == BotoesMensagem::SimNao ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;

  QMessageBox caixa(simbolo, TextoParaTela(titulo), textoCaixa(texto), botoesQt, DonoCaixas());
  caixa.setTextFormat(Qt::PlainText);
  caixa.setWindowModality(Qt::ApplicationModal);
  if (botoes == BotoesMensagem::SimNao) {
    caixa.setDefaultButton(QMessageBox::Yes);
    caixa.setEscapeButton(QMessageBox::No);
  }
  TextosDosBotoes(caixa);
  caixa.exec();
  switch (caixa.standardButton(caixa.clickedButton())) {
    case QMessageBox::Yes: return RespostaMensagem::Sim;
    case QMessageBox::Ok: return RespostaMensagem::Ok;
    default: return botoes == BotoesMensagem::SimNao ? RespostaMensagem::Nao : RespostaMensagem::Ok;
  }
}

std::optional<CredenciaisAdministrador> TForm1::PedeCredenciaisAdministrador(
    const std::string& usuarioSugerido) {
  QDialog dialogo(DonoCaixas());
  dialogo.setObjectName("DialogoAdministrador");
  dialogo.setWindowTitle(QStringLiteral("Administrador do banco de dados"));
  dialogo.setWindowModality(Qt::ApplicationModal);
  auto* usuario = new QLineEdit(TextoParaTela(usuarioSugerido), &dialogo);
  usuario->setObjectName("Usuario");
  auto* senha = new QLineEdit(&dialogo);
  senha->setObjectName("Senha");
  senha->setEchoMode(QLineEdit::Password);
  auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialogo);
  botoes->setObjectName("Botoes");
  TextosDosBotoes(*botoes);
  connect(botoes, &QDialogButtonBox::accepted, &dialogo, &QDialog::accept);
  connect(botoes, &QDialogButtonBox::rejected, &dialogo, &QDialog::reject);
  auto* formulario = new QFormLayout(&dialogo);
  formulario->addRow(QStringLiteral("Usuário:"), usuario);
  formulario->addRow(QStringLiteral("Senha:"), senha);
  formulario->addRow(botoes);
  senha->setFocus();
  if (dialogo.exec() != QDialog::Accepted) return std::nullopt;
  return CredenciaisAdministrador{usuario->text().toStdString(), senha->text().toStdString()};
}

void TForm1::SolicitaTermino() {
  terminoSolicitado_ = true;
  // Outside the run the loop may end at once; before the loop has started
  // this does nothing, and the start-up looks at the flag itself.
  if (!executando_) QCoreApplication::quit();
}

void TForm1::ProcessaMensagens() { QCoreApplication::processEvents(); }

void TForm1::AnunciaResumo() { inicioResumo_ = Memo1->blockCount(); }

void TForm1::MostraInicioDoResumo() {
  if (!inicioResumo_) return;
  const QTextBlock bloco = Memo1->document()->findBlockByNumber(*inicioResumo_);
  if (!bloco.isValid()) return;
  // From the log's end the view moves up just as far as the line needs, so
  // that it becomes the top line; the cursor left there is where keyboard
  // selection starts.
  Memo1->moveCursor(QTextCursor::End);
  Memo1->ensureCursorVisible();
  Memo1->setTextCursor(QTextCursor(bloco));
  Memo1->ensureCursorVisible();
}

void TForm1::AnunciaSimulacao() { setWindowTitle(TextoParaTela(TituloJanela) + TextoParaTela(SufixoTituloSimulacao)); }
