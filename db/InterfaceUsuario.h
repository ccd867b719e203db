// What the data module and the engine need from whoever presents them: a log
// to append lines to, and a user to ask. The window implements both with real
// widgets, the console runner with the terminal, tests with scripted answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

// How much a log line matters to whoever reads the log afterwards, a journal
// above all: a line the run could not do its work by, a notice worth a look,
// or the ordinary account of the run. Said where the line is made, never
// guessed later from its words.
enum class Gravidade {
  Informacao,
  Aviso,  // odd schedule rows, skipped entries, schedules that disagree
  Falha,  // an area code not converted or removed, a refused row, a failure that ended the run
};

class ILog {
 public:
  virtual ~ILog() = default;
  // One appended entry. A text holding line breaks (CR LF, LF or CR) stands
  // for several lines, all of that severity; an empty text is an empty line.
  virtual void Adiciona(const std::string& texto, Gravidade gravidade) = 0;
  void Adiciona(const std::string& texto) { Adiciona(texto, Gravidade::Informacao); }
};

// Splits an appended text into the lines it shows as. A final line break
// does not add an empty line.
std::vector<std::string> DivideLinhas(const std::string& texto);

// A text that may hold line breaks (a server's message, a failure's text)
// made one log line: its non-blank lines, trimmed, joined by " / ".
std::string LinhaUnica(const std::string& texto);

enum class IconeMensagem { Aviso, Informacao, Erro };
enum class BotoesMensagem { Ok, SimNao };
enum class RespostaMensagem { Ok, Sim, Nao, Cancelar };

struct CredenciaisAdministrador {
  std::string usuario;
  std::string senha;
};

class IInterfaceUsuario {
 public:
  virtual ~IInterfaceUsuario() = default;
  // Application-modal message box. Texts are the system's own bytes (UTF-8),
  // and may hold a carriage return between sentences.
  virtual RespostaMensagem MostraMensagem(const std::string& titulo, const std::string& texto,
                                          IconeMensagem icone, BotoesMensagem botoes) = 0;
  // Asks for the database administrator's name and password, the name field
  // filled with `usuarioSugerido`. nullopt when the user cancels or nobody
  // can be asked.
  virtual std::optional<CredenciaisAdministrador> PedeCredenciaisAdministrador(
      const std::string& usuarioSugerido) = 0;
  // Asks the application to end once control is back in its main loop.
  virtual void SolicitaTermino() = 0;
  // Lets pending window messages through.
  virtual void ProcessaMensagens() {}
  // The run about to start is a preview (`--simular`): whoever shows the log
  // says so where the user looks first (the window in its title).
  virtual void AnunciaSimulacao() {}
  // The preview's summary begins with the next line of the log: whoever
  // shows the log brings that line into view once the run is over, rather
  // than leaving the view at the log's end.
  virtual void AnunciaResumo() {}
};
