// What the window and the console runner share about the program itself:
// its fixed texts, where it lives, and how a failure is worded for the user.
#pragma once

#include <string>

// The application's title: task-bar text and caption of the failure box.
inline constexpr const char* TituloAplicacao = "Insere 9 em prefixos celulares";
// The main window's title bar; note the extra word.
inline constexpr const char* TituloJanela = "Insere dígito 9 em prefixos celulares";
// Appended to the window's title during a preview.
inline constexpr const char* SufixoTituloSimulacao = " — simulação";
// The log's content before the run writes anything. The first line ends in a
// blank on purpose: the two lines read as one sentence.
inline constexpr const char* LinhaInicial1 =
    "Este programa insere o dígito 9 nos números de celulares da agenda e ";
inline constexpr const char* LinhaInicial2 = "nos prefixos celulares do cadastro de prefixos";

class TMDados;
// The program's one data module, while it exists.
extern TMDados* MDados;

// The directory of the running program file with its trailing delimiter;
// empty until the window (or the console runner) records it at creation.
extern std::string DiretorioPrograma;

// The directory part of a program path, cut after its last "/"; "" when the
// path has none. Backslashes and colons are ordinary characters of a file
// name on Linux, so they never cut it there; on Windows a backslash cuts as
// "/" does.
std::string DiretorioDoPrograma(const std::string& caminhoPrograma);

// The full path of the running program file ("" when the platform refuses).
std::string CaminhoProgramaEmExecucao();

// The failure box text: the message with a full stop appended when it is not
// empty and its last byte codes above ".", so "...started" gets one while
// "...started.", "...(x)" and "... " stay as they are.
std::string TextoCaixaFalha(const std::string& mensagem);

// The log's line for a failure that ended the run, written after its box:
// the box is gone once answered, and the kept log must say why the run
// stopped. "Falha: " and the message as one line.
std::string LinhaFalha(const std::string& mensagem);

// The locale of the environment (LC_ALL, LC_*, LANG) for the whole program,
// numbers excepted: LC_NUMERIC stays "C", since the access layer reads and
// writes numbers in texts with a point. The console runner calls it first
// thing; the window's QApplication sets the environment's locale itself (Qt
// does setlocale(LC_ALL, "") on Unix), and TAplicacao then only keeps the
// numbers in "C". Database file names do not depend on it (see
// ClienteFirebird::NomesEmUtf8).
void AdotaLocalidadeDoAmbiente();
