// The window's boxes on Windows. MessageBox names its buttons in the
// language of Windows ("Yes", "No" on an English system), and the people
// who answer these boxes read Portuguese wherever the program runs: each box
// is a dialog of the program's own, built in memory from a template, whose
// buttons carry our words.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "InterfaceUsuario.h"

// The boxes' texts as the screen shows them: UTF-8 when the bytes are valid
// UTF-8, Latin-1 otherwise (a server's message may be either); a lone CR,
// LF or CR LF between lines becomes the CR LF the controls break lines at.
std::wstring TextoParaTela(const std::string& bytes);

// The screen's dots per inch where `janela` is (96 when Windows is too old
// to say per monitor).
UINT DpiDaJanela(HWND janela);

// A message box: `titulo` as caption, `texto`, the icon, and the buttons
// "OK" or "Sim" / "Não" (Sim the default; Escape and the close button answer
// Não). Application-modal over `dono` when given.
RespostaMensagem CaixaMensagem(HWND dono, const std::string& titulo, const std::string& texto,
                               IconeMensagem icone, BotoesMensagem botoes);

// The administrator's login: "Usuário:" filled with `usuarioSugerido`,
// "Senha:" hidden and focused, "OK" / "Cancelar". nullopt on Cancelar,
// Escape or the close button.
std::optional<CredenciaisAdministrador> DialogoAdministrador(HWND dono, const std::string& usuarioSugerido);
