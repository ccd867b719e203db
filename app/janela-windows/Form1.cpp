#include "Form1.h"

#include <windowsx.h>

#include <exception>
#include <stdexcept>

#include "ClienteFirebird.h"
#include "Dialogos.h"
#include "ExecucaoMigracao.h"
#include "MDados.h"
#include "Programa.h"
#include "ProgramaJanela.h"
#include "Registro.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

TForm1* Form1 = nullptr;

namespace {

// The window's own messages: lines are waiting in the queue; a call to run
// on the window's thread (sent, so the run waits for it); the run is over.
constexpr UINT WM_LINHAS = WM_APP + 1;
constexpr UINT WM_NA_JANELA = WM_APP + 2;
constexpr UINT WM_FIM_EXECUCAO = WM_APP + 3;

constexpr UINT_PTR IdTimerAtiva = 1;
constexpr UINT IntervaloTimerAtiva = 100;  // milliseconds
constexpr int IdMemo1 = 10;
constexpr UINT ComandoCopiar = 1, ComandoSelecionarTudo = 2;
constexpr wchar_t ClasseJanela[] = L"insere9.TForm1";
// The client area at 96 dots per inch, scaled to the screen's.
constexpr int LarguraCliente = 642, AlturaCliente = 455;
constexpr int AlturaFonte = 13;  // pixels at 96 dots per inch: 10 points

struct PedidoNaJanela {
  const std::function<void()>* acao;
  std::exception_ptr erro;
};

HWND janelaVisivel() {
  return Form1 != nullptr && Form1->Handle != nullptr && IsWindowVisible(Form1->Handle) ? Form1->Handle : nullptr;
}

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

// AdjustWindowRectExForDpi where Windows has it (10, 1607 on), the system's
// metrics otherwise.
void ajustaJanela(RECT& r, DWORD estilo, DWORD estiloEx, UINT dpi) {
  using Funcao = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto porDpi = reinterpret_cast<Funcao>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (porDpi == nullptr || !porDpi(&r, estilo, FALSE, estiloEx, dpi)) AdjustWindowRectEx(&r, estilo, FALSE, estiloEx);
}

}  // namespace

void MostraFalha(const std::string& mensagem) {
  MostraCaixaFalha(mensagem);
  if (Form1 != nullptr) Form1->Adiciona(LinhaFalha(mensagem), Gravidade::Falha);
}

void MostraCaixaFalha(const std::string& mensagem) {
  const std::function<void()> caixa = [&mensagem] {
    CaixaMensagem(janelaVisivel(), TituloAplicacao, TextoCaixaFalha(mensagem), IconeMensagem::Erro,
                  BotoesMensagem::Ok);
  };
  if (Form1 != nullptr)
    Form1->NaJanela(caixa);
  else
    caixa();
}

TForm1::TForm1() {
  const HINSTANCE instancia = GetModuleHandleW(nullptr);
  WNDCLASSEXW classe{};
  classe.cbSize = sizeof classe;
  classe.lpfnWndProc = Procedimento;
  classe.hInstance = instancia;
  classe.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  classe.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  classe.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  classe.lpszClassName = ClasseJanela;
  RegisterClassExW(&classe);  // already there for a second window of a test: fine

  Form1 = this;
  // A dialog frame: fixed size, close button and system menu, nothing to
  // minimise or maximise.
  CreateWindowExW(WS_EX_DLGMODALFRAME, ClasseJanela, TextoParaTela(TituloJanela).c_str(),
                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                  LarguraCliente, AlturaCliente, nullptr, nullptr, instancia, this);
  if (Handle == nullptr) throw std::runtime_error("Falha ao criar a janela (erro " + std::to_string(GetLastError()) + ")");

  // Read-only; wraps at its width (no horizontal scroll); the selection
  // stays shown when the focus is elsewhere, so it can be copied.
  Memo1 = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT",
                          (TextoParaTela(LinhaInicial1) + L"\r\n" + TextoParaTela(LinhaInicial2)).c_str(),
                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_NOHIDESEL,
                          0, 0, 0, 0, Handle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdMemo1)), instancia, nullptr);
  if (Memo1 == nullptr) throw std::runtime_error("Falha ao criar o registro da janela");
  SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);  // as long as the run's log gets
  SetWindowLongPtrW(Memo1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  procedimentoMemo_ =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(Memo1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProcedimentoMemo)));
  fundo_ = GetSysColorBrush(COLOR_WINDOW);
  AplicaDpi(DpiDaJanela(Handle), nullptr);

  protegido([this] { FormCreate(); });
}

TForm1::~TForm1() {
  if (execucao_.joinable()) execucao_.join();
  if (Handle != nullptr) DestroyWindow(Handle);
  if (fonte_ != nullptr) DeleteObject(fonte_);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() { DiretorioPrograma = DiretorioDoPrograma(CaminhoProgramaEmExecucao()); }

void TForm1::FormShow() { SetTimer(Handle, IdTimerAtiva, IntervaloTimerAtiva, nullptr); }

bool TForm1::Mostra() {
  if (terminoSolicitado_) return false;
  RECT janela{};
  GetWindowRect(Handle, &janela);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(Handle, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  SetWindowPos(Handle, nullptr, area.left + (area.right - area.left - (janela.right - janela.left)) / 2,
               area.top + (area.bottom - area.top - (janela.bottom - janela.top)) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(Handle, SW_SHOW);
  UpdateWindow(Handle);
  SetFocus(Memo1);
  if (!mostrada_) {
    mostrada_ = true;
    protegido([this] { FormShow(); });
  }
  return true;
}

void TForm1::TimerAtivaTimer() {
  KillTimer(Handle, IdTimerAtiva);
  if (executou_) return;
  executou_ = true;
  executando_ = true;
  codigoSaida_ = 2;  // unless the run comes back
  // A client library that could not be loaded was told of at start-up; the
  // run would only fail on it, and tell it, again.
  if (ClienteFirebird::FalhaAoCarregar()) {
    FimDaExecucao();
    return;
  }
  try {
    execucao_ = std::thread([this] {
      protegido([this] {
        if (MDados == nullptr) throw std::runtime_error("Módulo de dados não criado");
        TExecucaoMigracao execucao(*MDados, *this, *this, simular_);
        execucao.DefineCopiaDeSeguranca(pastaCopia_);
        codigoSaida_ = CodigoSaidaDaExecucao(execucao.TimerAtivaTimer());
      });
      PostMessageW(Handle, WM_FIM_EXECUCAO, 0, 0);
    });
  } catch (...) {
    executando_ = false;
    throw;
  }
}

void TForm1::FimDaExecucao() {
  if (execucao_.joinable()) execucao_.join();
  Descarrega();
  executando_ = false;
  // About the file, not a line of the run: shown, not kept.
  if (registro_ != nullptr) Acrescenta(TextoParaTela(registro_->LinhaFinal()));
  // A preview's log ends with its summary, longer than the view: what is
  // worth reading first is where it begins, not its last lines.
  MostraInicioDoResumo();
  // Requests to end that came in during the run take effect now.
  if (terminoSolicitado_ || fechamentoPendente_) DestroyWindow(Handle);
}

void TForm1::DefineRegistro(TRegistro* registro) {
  registro_ = registro;
  if (registro_ == nullptr) return;
  registro_->Adiciona(LinhaInicial1);
  registro_->Adiciona(LinhaInicial2);
}

void TForm1::Adiciona(const std::string& texto, Gravidade gravidade) {
  (void)gravidade;  // the window shows every line alike
  const bool daJanela = NaLinhaDaJanela();
  if (daJanela) Descarrega();
  for (const std::string& linha : DivideLinhas(texto)) {
    if (registro_ != nullptr) registro_->Adiciona(linha);
    if (daJanela)
      Acrescenta(TextoParaTela(linha));
    else
      Enfileira({TextoParaTela(linha), false});
  }
}

// Each line wakes the window, unless an earlier one is still waiting for it:
// the window then takes this one too, in its order. So the window's queue
// never holds more than one such message, however fast the run writes.
void TForm1::Enfileira(Item item) {
  bool avisa;
  {
    std::lock_guard<std::mutex> g(trava_);
    avisa = fila_.empty();
    fila_.push_back(std::move(item));
  }
  if (avisa) PostMessageW(Handle, WM_LINHAS, 0, 0);
}

void TForm1::Descarrega() {
  std::deque<Item> itens;
  {
    std::lock_guard<std::mutex> g(trava_);
    itens.swap(fila_);
  }
  std::wstring lote;
  for (Item& item : itens) {
    if (!item.resumo) {
      lote += L"\r\n" + item.linha;
      continue;
    }
    if (!lote.empty()) Acrescenta(lote.substr(2));
    lote.clear();
    // The next line starts after the line break that will come before it.
    inicioResumo_ = GetWindowTextLengthW(Memo1) + 2;
  }
  if (!lote.empty()) Acrescenta(lote.substr(2));
}

void TForm1::Acrescenta(const std::wstring& texto) {
  DWORD inicio = 0, fim = 0;
  SendMessageW(Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&inicio), reinterpret_cast<LPARAM>(&fim));
  const int tamanho = GetWindowTextLengthW(Memo1);
  SendMessageW(Memo1, EM_SETSEL, tamanho, tamanho);
  SendMessageW(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>((L"\r\n" + texto).c_str()));
  // What the user had selected stays selected; the view follows the newest
  // line.
  SendMessageW(Memo1, EM_SETSEL, inicio, fim);
  SendMessageW(Memo1, WM_VSCROLL, SB_BOTTOM, 0);
}

void TForm1::AnunciaResumo() {
  if (NaLinhaDaJanela()) {
    Descarrega();
    inicioResumo_ = GetWindowTextLengthW(Memo1) + 2;
  } else {
    Enfileira({L"", true});
  }
}

void TForm1::MostraInicioDoResumo() {
  if (!inicioResumo_ || *inicioResumo_ > GetWindowTextLengthW(Memo1)) return;
  // The cursor goes there, which is where keyboard selection starts; the
  // view moves up just as far as makes it the top line.
  SendMessageW(Memo1, EM_SETSEL, *inicioResumo_, *inicioResumo_);
  const auto linha = SendMessageW(Memo1, EM_LINEFROMCHAR, *inicioResumo_, 0);
  const auto primeira = SendMessageW(Memo1, EM_GETFIRSTVISIBLELINE, 0, 0);
  SendMessageW(Memo1, EM_LINESCROLL, 0, linha - primeira);
}

void TForm1::AnunciaSimulacao() {
  SetWindowTextW(Handle, (TextoParaTela(TituloJanela) + TextoParaTela(SufixoTituloSimulacao)).c_str());
}

void TForm1::NaJanela(const std::function<void()>& acao) {
  if (NaLinhaDaJanela()) {
    acao();
    return;
  }
  PedidoNaJanela pedido{&acao, nullptr};
  SendMessageW(Handle, WM_NA_JANELA, 0, reinterpret_cast<LPARAM>(&pedido));
  if (pedido.erro) std::rethrow_exception(pedido.erro);
}

RespostaMensagem TForm1::MostraMensagem(const std::string& titulo, const std::string& texto, IconeMensagem icone,
                                        BotoesMensagem botoes) {
  RespostaMensagem resposta = RespostaMensagem::Ok;
  NaJanela([&] { resposta = CaixaMensagem(janelaVisivel(), titulo, texto, icone, botoes); });
  return resposta;
}

std::optional<CredenciaisAdministrador> TForm1::PedeCredenciaisAdministrador(const std::string& usuarioSugerido) {
  std::optional<CredenciaisAdministrador> credenciais;
  NaJanela([&] { credenciais = DialogoAdministrador(janelaVisivel(), usuarioSugerido); });
  return credenciais;
}

void TForm1::SolicitaTermino() {
  terminoSolicitado_ = true;
  // Outside the run the window may close at once; during it, when it ends;
  // before the window is shown, Mostra looks at the flag itself.
  if (NaLinhaDaJanela() && mostrada_ && !executando_) PostMessageW(Handle, WM_CLOSE, 0, 0);
}

void TForm1::AplicaDpi(UINT dpi, const RECT* sugerido) {
  const HFONT nova = CreateFontW(-MulDiv(AlturaFonte, static_cast<int>(dpi), 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                 FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 FIXED_PITCH | FF_MODERN, L"Courier New");
  if (nova != nullptr) {
    SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(nova), TRUE);
    if (fonte_ != nullptr) DeleteObject(fonte_);
    fonte_ = nova;
  }
  if (sugerido != nullptr) {
    SetWindowPos(Handle, nullptr, sugerido->left, sugerido->top, sugerido->right - sugerido->left,
                 sugerido->bottom - sugerido->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  RECT r{0, 0, MulDiv(LarguraCliente, static_cast<int>(dpi), 96), MulDiv(AlturaCliente, static_cast<int>(dpi), 96)};
  ajustaJanela(r, static_cast<DWORD>(GetWindowLongPtrW(Handle, GWL_STYLE)),
               static_cast<DWORD>(GetWindowLongPtrW(Handle, GWL_EXSTYLE)), dpi);
  SetWindowPos(Handle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The edit control's own menu speaks the language of Windows and offers
// editing: this one speaks Portuguese and offers what a read-only log needs.
void TForm1::MenuDeContexto(LPARAM l) {
  POINT ponto{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  if (l == -1) {  // from the keyboard: at the top left of the log
    ponto = {0, 0};
    ClientToScreen(Memo1, &ponto);
  }
  DWORD inicio = 0, fim = 0;
  SendMessageW(Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&inicio), reinterpret_cast<LPARAM>(&fim));
  const HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (inicio == fim ? MF_GRAYED : 0), ComandoCopiar, L"&Copiar\tCtrl+C");
  AppendMenuW(menu, MF_STRING, ComandoSelecionarTudo, L"Selecionar &tudo\tCtrl+A");
  SetFocus(Memo1);
  const UINT comando = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, ponto.x, ponto.y, 0, Handle, nullptr));
  DestroyMenu(menu);
  if (comando == ComandoCopiar) SendMessageW(Memo1, WM_COPY, 0, 0);
  if (comando == ComandoSelecionarTudo) SendMessageW(Memo1, EM_SETSEL, 0, -1);
}

LRESULT CALLBACK TForm1::ProcedimentoMemo(HWND memo, UINT mensagem, WPARAM w, LPARAM l) {
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(memo, GWLP_USERDATA));
  switch (mensagem) {
    case WM_CONTEXTMENU:
      form->MenuDeContexto(l);
      return 0;
    case WM_KEYDOWN:
      // Ctrl+A selects the whole log, as in the Qt window.
      if (w == 'A' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
        SendMessageW(memo, EM_SETSEL, 0, -1);
        return 0;
      }
      break;
    case WM_CHAR:
      if (w == 1) return 0;  // the Ctrl+A character: no beep
      break;
  }
  return CallWindowProcW(form->procedimentoMemo_, memo, mensagem, w, l);
}

LRESULT CALLBACK TForm1::Procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
  if (mensagem == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    form->Handle = janela;
    SetWindowLongPtrW(janela, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(janela, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(janela, mensagem, w, l);
  if (mensagem == WM_NCDESTROY) {
    form->Handle = nullptr;
    SetWindowLongPtrW(janela, GWLP_USERDATA, 0);
    return DefWindowProcW(janela, mensagem, w, l);
  }
  // No failure crosses into Windows: one that escapes a handler is shown in
  // the failure box and the loop goes on.
  try {
    return form->Trata(mensagem, w, l);
  } catch (const std::exception& e) {
    MostraFalha(e.what());
  } catch (...) {
    MostraFalha("");
  }
  return 0;
}

LRESULT TForm1::Trata(UINT mensagem, WPARAM w, LPARAM l) {
  switch (mensagem) {
    case WM_SIZE:
      if (Memo1 != nullptr) MoveWindow(Memo1, 0, 0, LOWORD(l), HIWORD(l), TRUE);
      return 0;
    case WM_SETFOCUS:
      if (Memo1 != nullptr) SetFocus(Memo1);
      return 0;
    case WM_CTLCOLORSTATIC:  // what a read-only edit control asks for
      if (reinterpret_cast<HWND>(l) == Memo1) {
        const HDC dc = reinterpret_cast<HDC>(w);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(fundo_);
      }
      break;
    case WM_TIMER:
      if (w == IdTimerAtiva) {
        TimerAtivaTimer();
        return 0;
      }
      break;
    case WM_LINHAS:
      Descarrega();
      return 0;
    case WM_NA_JANELA: {
      // The lines written before a question are on screen when it is asked.
      Descarrega();
      auto* pedido = reinterpret_cast<PedidoNaJanela*>(l);
      try {
        (*pedido->acao)();
      } catch (...) {
        pedido->erro = std::current_exception();
      }
      return 0;
    }
    case WM_FIM_EXECUCAO:
      FimDaExecucao();
      return 0;
    case WM_DPICHANGED:
      AplicaDpi(HIWORD(w), reinterpret_cast<const RECT*>(l));
      return 0;
    case WM_CLOSE:
      // Closing does not interrupt the run: the window closes once it is over.
      if (executando_) {
        fechamentoPendente_ = true;
        return 0;
      }
      DestroyWindow(Handle);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(Handle, mensagem, w, l);
}
