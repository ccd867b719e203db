/*
 * Builds the program's message box and administrator login as dialog templates in memory and runs
 * them modally with DialogBoxIndirectParamW. ModeloDialogo lays out the template's words. Each
 * caller passes a state struct as the init parameter, which the dialog procedure stores in
 * DWLP_USER on WM_INITDIALOG and reads on later messages. The message box is created with
 * zero-size items and laid out at init by disposCaixa from its measured text and the DPI, while
 * the login dialog uses fixed dialog-unit positions. TextoParaTela turns UTF-8 or Latin-1 bytes
 * into wide text with the CR LF breaks the controls need.
 */
#include "Dialogos.h"

#include <algorithm>
#include <vector>

#include "Plataforma.h"

namespace {

// A dialog template in memory (DLGTEMPLATE and its DLGITEMTEMPLATEs): words
// laid out as the dialog manager reads them, each item on a double word.
class ModeloDialogo {
 public:
  // Header order: style, extended style, item count, x, y, width, height, menu, class, title, then
  // the font size and face that DS_SETFONT requires. contagem_ remembers where the count word
  // sits, so Item can raise it.
  ModeloDialogo(DWORD estilo, const std::wstring& titulo, short largura, short altura) {
    dword(estilo | DS_SETFONT);
    dword(0);
    contagem_ = dados_.size();
    palavra(0);  // items, counted as they are added
    palavra(0), palavra(0), palavra(static_cast<WORD>(largura)), palavra(static_cast<WORD>(altura));
    palavra(0);  // no menu
    palavra(0);  // the dialog class
    texto(titulo);
    palavra(8);  // points
    texto(L"MS Shell Dlg");
  }

  // `classe`: 0x0080 button, 0x0081 edit, 0x0082 static.
  void Item(DWORD estilo, short x, short y, short largura, short altura, WORD id, WORD classe,
            const std::wstring& titulo = L"") {
    // Each item must start on a double-word boundary, and one pad word restores that when the
    // words so far are odd. The class is written as 0xFFFF followed by the predefined atom.
    if (dados_.size() % 2 != 0) palavra(0);
    dword(estilo | WS_CHILD | WS_VISIBLE);
    dword(0);
    palavra(static_cast<WORD>(x)), palavra(static_cast<WORD>(y));
    palavra(static_cast<WORD>(largura)), palavra(static_cast<WORD>(altura));
    palavra(id);
    palavra(0xFFFF), palavra(classe);
    texto(titulo);
    palavra(0);  // no creation data
    // Counts the item in the header word whose place the constructor saved.
    ++dados_[contagem_];
  }

  // The pointer stays valid only while this object lives and no more items are added, since adding
  // may reallocate the vector.
  const DLGTEMPLATE* Modelo() const { return reinterpret_cast<const DLGTEMPLATE*>(dados_.data()); }

 private:
  void palavra(WORD w) { dados_.push_back(w); }
  void dword(DWORD d) { palavra(LOWORD(d)), palavra(HIWORD(d)); }
  void texto(const std::wstring& t) {
    for (wchar_t c : t) palavra(static_cast<WORD>(c));
    palavra(0);
  }

  std::vector<WORD> dados_;  // new[]'s alignment covers the double words
  std::size_t contagem_ = 0;
};

constexpr WORD ClasseBotao = 0x0080, ClasseEdicao = 0x0081, ClasseEstatico = 0x0082;
constexpr WORD IdIcone = 100, IdTexto = 101, IdUsuario = 102, IdSenha = 103;
constexpr DWORD EstiloCaixa = DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Dialog units in pixels, by the dialog's own font.
POINT unidades(HWND dialogo, int x, int y) {
  RECT r{0, 0, x, y};
  // MapDialogRect converts both corners, so x and y come back as sizes in pixels.
  MapDialogRect(dialogo, &r);
  return {r.right, r.bottom};
}

// Over the owner when it is on screen, else in the middle of the work area
// of the monitor the dialog is on.
void centraliza(HWND dialogo) {
  RECT caixa{};
  GetWindowRect(dialogo, &caixa);
  RECT area{};
  const HWND dono = GetWindow(dialogo, GW_OWNER);
  // A hidden owner gives no useful place to centre on, so the monitor's work area is used instead.
  if (dono != nullptr && IsWindowVisible(dono)) {
    GetWindowRect(dono, &area);
  } else {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(dialogo, MONITOR_DEFAULTTOPRIMARY), &monitor);
    area = monitor.rcWork;
  }
  const int largura = caixa.right - caixa.left, altura = caixa.bottom - caixa.top;
  // For example, an area from 0 to 1920 wide and a box 400 wide give x = 0 + (1920 - 400) / 2 =
  // 760.
  SetWindowPos(dialogo, nullptr, area.left + (area.right - area.left - largura) / 2,
               area.top + (area.bottom - area.top - altura) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// State handed to procedimentoCaixa through the init parameter; disposCaixa fills in imagem.
struct EstadoCaixa {
  std::wstring texto;
  IconeMensagem icone;
  BotoesMensagem botoes;
  HICON imagem = nullptr;
};

const wchar_t* nomeIcone(IconeMensagem icone) {
  switch (icone) {
    case IconeMensagem::Erro: return IDI_ERROR;
    case IconeMensagem::Informacao: return IDI_INFORMATION;
    case IconeMensagem::Aviso: break;
  }
  return IDI_WARNING;
}

// Lays the box out by its text: icon, text up to a width, the buttons in a
// row at the bottom right, as the system's boxes have them.
void disposCaixa(HWND dialogo, EstadoCaixa& e) {
  const UINT dpi = DpiDaJanela(dialogo);
  // Icon side in pixels: 32 at 96 dpi, or 48 at 144 dpi.
  const int lado = MulDiv(32, static_cast<int>(dpi), 96);
  const POINT margem = unidades(dialogo, 7, 7);
  const POINT botao = unidades(dialogo, 50, 14);
  const POINT vao = unidades(dialogo, 4, 4);
  const int larguraMaxima = unidades(dialogo, 260, 0).x;

  // DT_CALCRECT with a zero bottom measures the text wrapped to 260 dialog units and fills in
  // right and bottom. The dialog's font is selected first so the measurement matches what the
  // static control draws.
  RECT texto{0, 0, larguraMaxima, 0};
  const HDC dc = GetDC(dialogo);
  const HGDIOBJ antes = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialogo, WM_GETFONT, 0, 0)));
  DrawTextW(dc, e.texto.c_str(), -1, &texto, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_EDITCONTROL);
  SelectObject(dc, antes);
  ReleaseDC(dialogo, dc);

  const int x = margem.x + lado + margem.x;
  // The body is as tall as the icon or the text, whichever is taller, and the text is centred
  // vertically beside the icon.
  const int alturaCorpo = std::max<int>(lado, texto.bottom);
  const int nBotoes = e.botoes == BotoesMensagem::SimNao ? 2 : 1;
  const int larguraBotoes = nBotoes * botao.x + (nBotoes - 1) * vao.x;
  // The box is as wide as the icon, text and margins, or as the button row and margins, whichever
  // is wider. For example, two 75-pixel buttons with a 6-pixel gap make a 156-pixel row.
  const int largura = std::max<int>(x + texto.right + margem.x, larguraBotoes + 2 * margem.x);
  const int yBotoes = margem.y + alturaCorpo + margem.y;
  const int altura = yBotoes + botao.y + margem.y;

  // LR_SHARED leaves the system icon owned by the system. LoadIconW is the fallback, at the
  // default size, when the sized load fails.
  e.imagem = static_cast<HICON>(LoadImageW(nullptr, nomeIcone(e.icone), IMAGE_ICON, lado, lado, LR_SHARED));
  if (e.imagem == nullptr) e.imagem = LoadIconW(nullptr, nomeIcone(e.icone));
  SendDlgItemMessageW(dialogo, IdIcone, STM_SETICON, reinterpret_cast<WPARAM>(e.imagem), 0);
  SetWindowPos(GetDlgItem(dialogo, IdIcone), nullptr, margem.x, margem.y, lado, lado, SWP_NOZORDER);
  SetDlgItemTextW(dialogo, IdTexto, e.texto.c_str());
  SetWindowPos(GetDlgItem(dialogo, IdTexto), nullptr, x, margem.y + (alturaCorpo - texto.bottom) / 2, texto.right,
               texto.bottom, SWP_NOZORDER);
  int xBotao = largura - margem.x - larguraBotoes;
  // Buttons are placed left to right from a right-aligned start: Sim then Não, or OK alone.
  for (const int id : e.botoes == BotoesMensagem::SimNao ? std::vector<int>{IDYES, IDNO} : std::vector<int>{IDOK}) {
    SetWindowPos(GetDlgItem(dialogo, id), nullptr, xBotao, yBotoes, botao.x, botao.y, SWP_NOZORDER);
    xBotao += botao.x + vao.x;
  }

  // The computed size is the client area; AdjustWindowRectEx adds the caption and frame for the
  // dialog's own styles, so centring then uses the final outer size.
  RECT janela{0, 0, largura, altura};
  AdjustWindowRectEx(&janela, static_cast<DWORD>(GetWindowLongPtrW(dialogo, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialogo, GWL_EXSTYLE)));
  SetWindowPos(dialogo, nullptr, 0, 0, janela.right - janela.left, janela.bottom - janela.top,
               SWP_NOMOVE | SWP_NOZORDER);
  centraliza(dialogo);
}

INT_PTR CALLBACK procedimentoCaixa(HWND dialogo, UINT mensagem, WPARAM w, LPARAM l) {
  // Stays null until WM_INITDIALOG stores the state, so messages that come before it see nullptr.
  auto* e = reinterpret_cast<EstadoCaixa*>(GetWindowLongPtrW(dialogo, DWLP_USER));
  switch (mensagem) {
    case WM_INITDIALOG: {
      e = reinterpret_cast<EstadoCaixa*>(l);
      SetWindowLongPtrW(dialogo, DWLP_USER, l);
      disposCaixa(dialogo, *e);
      const HWND padrao = GetDlgItem(dialogo, e->botoes == BotoesMensagem::SimNao ? IDYES : IDOK);
      // DM_SETDEFID makes Enter press Sim or OK.
      SendMessageW(dialogo, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(padrao)), 0);
      SetFocus(padrao);
      // The beep matches the icon, as the system's boxes sound.
      MessageBeep(e->icone == IconeMensagem::Erro ? MB_ICONHAND
                  : e->icone == IconeMensagem::Aviso ? MB_ICONEXCLAMATION
                                                     : MB_ICONASTERISK);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      switch (LOWORD(w)) {
        case IDYES:
        case IDNO:
        case IDOK:
          EndDialog(dialogo, LOWORD(w));
          return TRUE;
        case IDCANCEL:  // Escape, the close button, Alt+F4
          // Closing a yes/no box answers Não, and closing any other box answers OK.
          EndDialog(dialogo, e != nullptr && e->botoes == BotoesMensagem::SimNao ? IDNO : IDOK);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

struct EstadoLogin {
  std::wstring usuario;
  std::wstring senha;
};

std::wstring textoDoItem(HWND dialogo, int id) {
  const HWND item = GetDlgItem(dialogo, id);
  // Leaves room for the text plus its terminator, then cuts the string to the count GetWindowTextW
  // reports. For example, a 5-character name gets a 6-wide buffer and ends at size 5.
  std::wstring t(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
  t.resize(static_cast<std::size_t>(GetWindowTextW(item, t.data(), static_cast<int>(t.size()))));
  return t;
}

INT_PTR CALLBACK procedimentoLogin(HWND dialogo, UINT mensagem, WPARAM w, LPARAM l) {
  auto* e = reinterpret_cast<EstadoLogin*>(GetWindowLongPtrW(dialogo, DWLP_USER));
  switch (mensagem) {
    case WM_INITDIALOG:
      e = reinterpret_cast<EstadoLogin*>(l);
      SetWindowLongPtrW(dialogo, DWLP_USER, l);
      SetDlgItemTextW(dialogo, IdUsuario, e->usuario.c_str());
      centraliza(dialogo);
      // Focus goes to the password because the user field arrives filled in; returning FALSE keeps
      // the dialog manager from moving it.
      SetFocus(GetDlgItem(dialogo, IdSenha));
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(w) == IDOK) {
        // The fields are read only on OK, so Cancel leaves the state as it was.
        e->usuario = textoDoItem(dialogo, IdUsuario);
        e->senha = textoDoItem(dialogo, IdSenha);
        EndDialog(dialogo, IDOK);
        return TRUE;
      }
      if (LOWORD(w) == IDCANCEL) {
        EndDialog(dialogo, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// Each byte becomes the code point of the same value, which is how Latin-1 maps onto UTF-16.
std::wstring latin1(const std::string& bytes) {
  std::wstring largo;
  largo.reserve(bytes.size());
  for (const char c : bytes) largo.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return largo;
}

}  // namespace

std::wstring TextoParaTela(const std::string& bytes) {
  std::wstring largo;
  if (!bytes.empty()) {
    // With MB_ERR_INVALID_CHARS, any invalid sequence makes the size query return 0, which sends
    // the whole text down the Latin-1 path.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, 0);
    if (n > 0) {
      largo.resize(static_cast<std::size_t>(n));
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), largo.data(), n);
    } else {
      largo = latin1(bytes);
    }
  }
  std::wstring tela;
  tela.reserve(largo.size());
  // A CR followed by LF is taken as one break; for example, "a\rb\r\nc\n" becomes
  // "a\r\nb\r\nc\r\n".
  for (std::size_t i = 0; i < largo.size(); ++i) {
    if (largo[i] == L'\r') {
      tela += L"\r\n";
      if (i + 1 < largo.size() && largo[i + 1] == L'\n') ++i;
    } else if (largo[i] == L'\n') {
      tela += L"\r\n";
    } else {
      tela += largo[i];
    }
  }
  return tela;
}

UINT DpiDaJanela(HWND janela) {
  using Funcao = UINT(WINAPI*)(HWND);
  // Looked up once at run time because older user32 lacks GetDpiForWindow; when it is absent, the
  // screen DC's vertical DPI is used.
  static const auto porJanela =
      reinterpret_cast<Funcao>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (porJanela != nullptr && janela != nullptr)
    if (const UINT dpi = porJanela(janela); dpi != 0) return dpi;
  const HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  // 96 is used when the device reports nothing usable.
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

RespostaMensagem CaixaMensagem(HWND dono, const std::string& titulo, const std::string& texto, IconeMensagem icone,
                               BotoesMensagem botoes) {
  // disposCaixa replaces the 200 by 60 size at init, which is why the items here are created at
  // zero size.
  ModeloDialogo modelo(EstiloCaixa, TextoParaTela(titulo), 200, 60);
  modelo.Item(SS_ICON, 0, 0, 0, 0, IdIcone, ClasseEstatico);
  modelo.Item(SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0, 0, 0, 0, IdTexto, ClasseEstatico);
  if (botoes == BotoesMensagem::SimNao) {
    modelo.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0, IDYES, ClasseBotao, L"&Sim");
    modelo.Item(BS_PUSHBUTTON | WS_TABSTOP, 0, 0, 0, 0, IDNO, ClasseBotao, L"&Não");
  } else {
    modelo.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0, IDOK, ClasseBotao, L"OK");
  }
  // estado must outlive the modal call, because its address is the init parameter the procedure
  // keeps.
  EstadoCaixa estado{TextoParaTela(texto), icone, botoes};
  const INT_PTR resposta = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), modelo.Modelo(), dono, procedimentoCaixa,
                                                   reinterpret_cast<LPARAM>(&estado));
  // An OK box reports Ok however it was closed.
  if (botoes == BotoesMensagem::Ok) return RespostaMensagem::Ok;
  return resposta == IDYES ? RespostaMensagem::Sim : RespostaMensagem::Nao;
}

std::optional<CredenciaisAdministrador> DialogoAdministrador(HWND dono, const std::string& usuarioSugerido) {
  // DS_CENTER lets the dialog manager centre the dialog, and procedimentoLogin centres it again at
  // init, over a visible owner.
  ModeloDialogo modelo(EstiloCaixa | DS_CENTER, L"Administrador do banco de dados", 190, 68);
  // The labels take id 0xFFFF because nothing refers to them.
  modelo.Item(SS_LEFT, 7, 9, 40, 8, 0xFFFF, ClasseEstatico, L"Usuário:");
  modelo.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 50, 7, 133, 12, IdUsuario, ClasseEdicao);
  modelo.Item(SS_LEFT, 7, 26, 40, 8, 0xFFFF, ClasseEstatico, L"Senha:");
  modelo.Item(ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP | WS_GROUP, 50, 24, 133, 12, IdSenha, ClasseEdicao);
  modelo.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 79, 47, 50, 14, IDOK, ClasseBotao, L"OK");
  modelo.Item(BS_PUSHBUTTON | WS_TABSTOP, 133, 47, 50, 14, IDCANCEL, ClasseBotao, L"Cancelar");
  EstadoLogin estado{TextoParaTela(usuarioSugerido), L""};
  const INT_PTR resposta = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), modelo.Modelo(), dono, procedimentoLogin,
                                                   reinterpret_cast<LPARAM>(&estado));
  // Any result but IDOK, including a dialog that could not be created, gives nullopt. An empty
  // password is returned as typed.
  if (resposta != IDOK) return std::nullopt;
  // Both fields go back to UTF-8 for the rest of the program.
  return CredenciaisAdministrador{Plataforma::Utf8(estado.usuario), Plataforma::Utf8(estado.senha)};
}
