// What the window and the console runner share about the program itself:
// its fixed texts, where it lives, and how a failure is worded for the user.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// The command a technician types, in a new shell on this machine, to reach
// the databases this process reaches. A new shell knows none of the
// variables a starter or a script set for this run, and may not find the
// program on its PATH: what the hint needs of them is written into it.
//
// The variables that choose the databases, or let the embedded engine open
// them: the configuration's folder and the engine's own.
inline constexpr const char* VariaveisDaInstalacao[] = {"WINDIR", "FIREBIRD", "FIREBIRD_LOCK"};
// Set by the demo's starters to the starter of the console runner
// (DIR/insere9-console), whose WINDIR is DIR.
inline constexpr const char* VariavelIniciador = "INSERE9_INICIADOR";

struct AmbienteComando {
  // Those of VariaveisDaInstalacao set and not empty, in that order, with
  // their values. Never on Windows, whose WINDIR a new console has as well.
  std::vector<std::pair<std::string, std::string>> variaveis;
  // The demo's starter of the console runner, when this run is one of its
  // configuration's ("" otherwise): it sets every variable itself.
  std::string iniciador;
  // How a new shell reaches the console runner: "insere9-console" when its
  // PATH finds the one beside this program (or none is there), else that
  // one's path.
  std::string programa = "insere9-console";
};

// This process's: its environment, PATH and DiretorioPrograma.
AmbienteComando AmbienteDestaExecucao();

// `insere9-console` with `argumentos`, preceded by what `ambiente` asks,
// every word quoted for the shell where it needs it:
// "WINDIR=/srv/demo FIREBIRD_LOCK=/srv/demo/.lock insere9-console --desfazer 3",
// "'/home/ana/demo 2/insere9-console' --desfazer 3".
std::string ComandoConsole(const std::string& argumentos, const AmbienteComando& ambiente);
std::string ComandoConsole(const std::string& argumentos);

// The undo of run `execucao`, as the closing hint of a run gives it.
std::string ComandoDesfazer(std::int64_t execucao);

// `texto` as one word of the shell (single quotes on Linux, double quotes
// on Windows), unchanged when it holds nothing the shell would read.
std::string PalavraShell(const std::string& texto);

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
