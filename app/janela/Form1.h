// The program's one window: the read-only log Memo1 and the one-shot timer
// that starts the run. It is also what the data module talks to: its log
// lines land in Memo1, its questions come up as message boxes.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "InterfaceUsuario.h"

class QPlainTextEdit;
class QTimer;
class TRegistro;

class TForm1 : public QWidget, public ILog, public IInterfaceUsuario {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPlainTextEdit* Memo1;
  QTimer* TimerAtiva;

  void FormCreate();
  void FormShow();
  // The timer's handler: the migration run, once.
  void TimerAtivaTimer();
  // Makes the run a preview (`--simular`); set before the window is shown.
  void DefineSimulacao(bool simular) {
    simular_ = simular;
    if (simular) AnunciaSimulacao();
  }

  // The folder of `--copia-de-seguranca` ("" for none); set before the
  // window is shown.
  void DefineCopiaDeSeguranca(const std::string& pasta) { pastaCopia_ = pasta; }

  // ILog: each line of the text at the end of Memo1, the view following it,
  // and in the kept log when there is one.
  using ILog::Adiciona;
  void Adiciona(const std::string& texto, Gravidade gravidade) override;

  // Every line of the log from now on is also kept there, the two lines
  // the log starts with first; nullptr stops. After the run, the log's last
  // line says where it was kept.
  void DefineRegistro(TRegistro* registro);

  // IInterfaceUsuario
  RespostaMensagem MostraMensagem(const std::string& titulo, const std::string& texto,
                                  IconeMensagem icone, BotoesMensagem botoes) override;
  std::optional<CredenciaisAdministrador> PedeCredenciaisAdministrador(
      const std::string& usuarioSugerido) override;
  void SolicitaTermino() override;
  void ProcessaMensagens() override;
  void AnunciaSimulacao() override;
  void AnunciaResumo() override;

  // Scrolls the log up to the first line of the preview's summary, when one
  // was announced: the top line once the log below it fills the view. The
  // run calls it when it ends.
  void MostraInicioDoResumo();

  bool TerminoSolicitado() const { return terminoSolicitado_; }
  bool Executando() const { return executando_; }
  // What the program tells whoever started it once the window closes, as
  // the console runner does: 0 everything due done (or no run), 1 the
  // databases not found, 2 the run stopped on a failure, 3 the run left work
  // for the next.
  int CodigoSaida() const { return codigoSaida_; }
  bool Executou() const { return executou_; }

 protected:
  void showEvent(QShowEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;

 private:
  QWidget* DonoCaixas();
  void MostraNoLog(const std::string& texto);

  TRegistro* registro_ = nullptr;
  bool mostrada_ = false;
  bool executando_ = false;
  int codigoSaida_ = 0;
  bool executou_ = false;
  bool terminoSolicitado_ = false;
  bool fechamentoPendente_ = false;
  bool simular_ = false;
  std::string pastaCopia_;
  std::optional<int> inicioResumo_;  // Memo1's block where the summary begins
};

extern TForm1* Form1;

// The shell's failure box: the failure's message (full-stop rule applied),
// captioned with the application title, error icon, OK only.
void MostraCaixaFalha(const std::string& mensagem);

// A failure no step handled: its box, then its line in the window's log
// (and so in the kept log) once the box is answered.
void MostraFalha(const std::string& mensagem);
