// The program's one window on Windows: the read-only log Memo1 and the
// one-shot timer TimerAtiva that starts the run, in plain Win32, which needs
// no library beside the program. It is what the data module talks to, as the
// Qt window is on Linux: the same run (TExecucaoMigracao) on the same core.
//
// The run works on a thread of its own, so that the window keeps painting,
// scrolling and taking a close request while a database call blocks. Its log
// lines reach Memo1 through the window's message queue, in their order; its
// questions are asked by the window's thread, which it waits for. A close
// request during the run is held until the run has returned.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "InterfaceUsuario.h"

class TRegistro;

class TForm1 : public ILog, public IInterfaceUsuario {
 public:
  TForm1();
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle = nullptr;
  HWND Memo1 = nullptr;

  void FormCreate();
  void FormShow();
  // The timer's handler: starts the run, once.
  void TimerAtivaTimer();

  // Makes the run a preview (`--simular`); set before the window is shown.
  void DefineSimulacao(bool simular) {
    simular_ = simular;
    if (simular) AnunciaSimulacao();
  }
  // The folder of `--copia-de-seguranca` ("" for none); set before the
  // window is shown.
  void DefineCopiaDeSeguranca(const std::string& pasta) { pastaCopia_ = pasta; }
  // Every line of the log from now on is also kept there, the two lines the
  // log starts with first; nullptr stops.
  void DefineRegistro(TRegistro* registro);

  // Shows the window centred on its screen, which arms the run. False, and
  // nothing shown, when the program's end was asked for during start-up.
  bool Mostra();

  // ILog: from the window's thread straight into Memo1, from the run's
  // through the queue; into the kept log at once, in either case.
  using ILog::Adiciona;
  void Adiciona(const std::string& texto, Gravidade gravidade) override;

  // IInterfaceUsuario: the boxes are always shown by the window's thread.
  RespostaMensagem MostraMensagem(const std::string& titulo, const std::string& texto, IconeMensagem icone,
                                  BotoesMensagem botoes) override;
  std::optional<CredenciaisAdministrador> PedeCredenciaisAdministrador(const std::string& usuarioSugerido) override;
  void SolicitaTermino() override;
  void AnunciaSimulacao() override;
  void AnunciaResumo() override;

  bool TerminoSolicitado() const { return terminoSolicitado_; }
  bool Executando() const { return executando_; }
  // As the Qt window's: 0, 1, 2 or 3, the console runner's statuses.
  int CodigoSaida() const { return codigoSaida_; }

  // Runs `acao` on the window's thread and waits for it (boxes asked from
  // the run's thread).
  void NaJanela(const std::function<void()>& acao);

 private:
  struct Item {
    std::wstring linha;     // a line for Memo1
    bool resumo = false;    // or: the preview's summary begins here
  };

  static LRESULT CALLBACK Procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l);
  static LRESULT CALLBACK ProcedimentoMemo(HWND memo, UINT mensagem, WPARAM w, LPARAM l);
  LRESULT Trata(UINT mensagem, WPARAM w, LPARAM l);
  bool NaLinhaDaJanela() const { return GetCurrentThreadId() == linhaJanela_; }
  void Enfileira(Item item);
  void Descarrega();
  void Acrescenta(const std::wstring& texto);
  void FimDaExecucao();
  void MostraInicioDoResumo();
  void AplicaDpi(UINT dpi, const RECT* sugerido);
  void MenuDeContexto(LPARAM l);

  DWORD linhaJanela_ = GetCurrentThreadId();
  WNDPROC procedimentoMemo_ = nullptr;
  HFONT fonte_ = nullptr;
  HBRUSH fundo_ = nullptr;
  TRegistro* registro_ = nullptr;
  std::mutex trava_;
  std::deque<Item> fila_;  // what the run has written and Memo1 not yet shown
  std::thread execucao_;
  bool mostrada_ = false;
  bool executou_ = false;
  bool executando_ = false;
  bool terminoSolicitado_ = false;
  bool fechamentoPendente_ = false;
  bool simular_ = false;
  int codigoSaida_ = 0;
  std::string pastaCopia_;
  std::optional<int> inicioResumo_;  // Memo1's character where the summary begins
};

extern TForm1* Form1;

// The shell's failure box: the failure's message (full-stop rule applied),
// captioned with the application title, error icon, OK only.
void MostraCaixaFalha(const std::string& mensagem);

// A failure no step handled: its box, then its line in the window's log
// (and so in the kept log) once the box is answered.
void MostraFalha(const std::string& mensagem);
