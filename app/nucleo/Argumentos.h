// The command line of both programs. A technician types `--help` or
// `--version` to find out what is installed before letting it loose on a
// customer's databases, so nothing here may connect, create the data module
// or even need a display: the mains decide from this alone whether a run
// starts at all. An argument nobody knows starts nothing either: a mistyped
// option must not turn into a real run.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Exit status of a command line that starts nothing (sysexits' EX_USAGE).
inline constexpr int SaidaUsoIncorreto = 64;

// Exit status of the window program when there is no display to open it on:
// a run that could not take place, as one a failure stops.
inline constexpr int SaidaSemTela = 2;

// Whether the window's toolkit would find no display to open on: the
// platform it would load (the line's `-platform`, else the environment's
// QT_QPA_PLATFORM, a list tried in order, else its default, X11) needs one,
// and the environment names none (DISPLAY, WAYLAND_DISPLAY, or the line's
// `-display`). A platform that needs none (offscreen, minimal, vnc, eglfs…)
// is the toolkit's business. The toolkit itself would abort the program
// with a message in English; this is asked before it starts.
bool SemTelaParaJanela(const std::vector<std::string>& argumentos, const char* plataformaAmbiente,
                       const char* display, const char* waylandDisplay);

// The X display the window's toolkit would open, when X is the only
// platform it would try: the platform named (the line's `-platform`, else
// QT_QPA_PLATFORM) is xcb, or none is named and the session is not a Wayland
// one with a compositor named (XDG_SESSION_TYPE, WAYLAND_DISPLAY). The line's
// `-display`, else DISPLAY; nullopt when none is named or another platform
// may be tried. Its server can then be asked before the toolkit starts: a
// display that does not answer, or refuses this user, must not reach the
// toolkit, whose X library prints the server's refusal in English.
std::optional<std::string> DisplayX11ParaJanela(const std::vector<std::string>& argumentos,
                                                const char* plataformaAmbiente, const char* display,
                                                const char* waylandDisplay, const char* tipoSessao);

// Whether the preview run (`--simular`) exists in this build. Where it does
// not, the option is refused like any unknown one: a preview flag that were
// accepted and then ignored would change the databases of someone who asked
// for nothing to be changed.
inline constexpr bool SimulacaoDisponivel = true;

enum class AcaoPrograma {
  Executa,  // the run, as without arguments
  Ajuda,    // usage on standard output, exit 0
  Versao,   // name and version on standard output, exit 0
  Erro,     // `erro` on standard error with the usage, exit SaidaUsoIncorreto
};

struct OpcoesPrograma {
  AcaoPrograma acao = AcaoPrograma::Executa;
  bool simular = false;  // a run that changes nothing on either database
  std::string pastaCopia;  // `--copia-de-seguranca PASTA`: where the servers write the backups; "" none
  bool historico = false;  // `--historico`: the journal's runs, instead of a run
  bool desfazer = false;   // `--desfazer [ID]`: undo a run, instead of a run
  std::optional<std::int64_t> execucao;  // the run to undo; none: the latest
  std::string erro;      // one line, without the program's name
};

// An option that belongs to someone else (the window's toolkit) and is left
// for it; `comValor` when the next argument is its value. A name ending in
// "=" stands for every argument that begins with it ("-style=fusion").
struct OpcaoAlheia {
  std::string_view nome;
  bool comValor;
};

// The arguments after the program's name.
std::vector<std::string> ArgumentosDoPrograma(int argc, const char* const* argv);

// The arguments after the program's name. Any argument that is neither ours
// nor in `alheias` makes the whole line an error, whatever else it holds;
// otherwise `--help` wins over `--version`, which wins over a run.
// `aceitaSimular`: whether `--simular` is an option here (see
// SimulacaoDisponivel); when not, it is unknown.
OpcoesPrograma AnalisaArgumentos(const std::vector<std::string>& argumentos, bool aceitaSimular,
                                 std::span<const OpcaoAlheia> alheias = {});

// "insere9-console 1.2.0"
std::string TextoVersao(const std::string& programa);

// The usage text of `programa` ("insere9" or "insere9-console"), ending in a
// line break. `janela`: whether the toolkit's options are mentioned.
std::string TextoUso(const std::string& programa, bool janela);

// Acts on the options that start nothing: writes the usage, the version or
// the error and returns the exit status. nullopt when a run is to start.
std::optional<int> AtendeSemExecutar(const OpcoesPrograma& opcoes, const std::string& programa,
                                     bool janela, std::ostream& saida, std::ostream& erros);
