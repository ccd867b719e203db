// The console runner's presentation: log lines on standard output as they are
// appended, message boxes on standard error, questions at the terminal when
// there is one and the safe answer when there is not. Under systemd each line
// that reaches the journal carries its severity, so that `journalctl -p err`
// shows what went wrong.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "Argumentos.h"
#include "InterfaceUsuario.h"

class TRegistro;

// Which of the console's two streams the journal reads.
struct SaidasDiario {
  bool saida = false;  // standard output
  bool erros = false;  // standard error
};

// Whether the descriptor is the stream systemd connected to its journal: the
// variable JOURNAL_STREAM holds that stream's device and inode
// ("<device>:<inode>", decimal), as sd-daemon(3) describes, and a stream
// redirected elsewhere by a child's shell no longer matches them.
bool LigadoAoDiario(int descritor);

// The syslog priority prefix the journal reads at the start of a line:
// "<3>" failures, "<4>" notices, "<6>" the rest.
const char* PrefixoDiario(Gravidade gravidade);

class TConsole : public ILog, public IInterfaceUsuario {
 public:
  using ILog::Adiciona;
  // `interativo`: whether `entrada` is a person at a terminal. `diario`:
  // which streams go to the journal; their lines get a priority prefix.
  TConsole(std::istream& entrada, std::ostream& saida, std::ostream& erros, bool interativo,
           SaidasDiario diario = {});

  void Adiciona(const std::string& texto, Gravidade gravidade) override;

  RespostaMensagem MostraMensagem(const std::string& titulo, const std::string& texto,
                                  IconeMensagem icone, BotoesMensagem botoes) override;
  std::optional<CredenciaisAdministrador> PedeCredenciaisAdministrador(
      const std::string& usuarioSugerido) override;
  void SolicitaTermino() override { terminoSolicitado_ = true; }

  bool TerminoSolicitado() const { return terminoSolicitado_; }

  // A failure that no step handled, worded as the window's failure box,
  // then named in the log.
  void MostraFalha(const std::string& mensagem);

  // Every line of the log from now on is also kept there; nullptr stops.
  void DefineRegistro(TRegistro* registro) { registro_ = registro; }

 private:
  void Caixa(const std::string& titulo, const std::string& texto, Gravidade gravidade);
  std::optional<std::string> Pergunta(const std::string& pergunta, bool semEco);

  std::istream& entrada_;
  std::ostream& saida_;
  std::ostream& erros_;
  bool interativo_;
  SaidasDiario diario_;
  TRegistro* registro_ = nullptr;
  bool terminoSolicitado_ = false;
};

// The whole program without a window. Returns the exit status: 0 when the
// run reached the report with everything due done, 3 when it reached the
// report but left work for the next run, 1 when the databases were not found
// (the run ended with "Base de dados não localizada", or never started
// because the user declined to look for the database again), 2 after a
// failure. The run's log is kept in the file of TRegistro as well.
// `simular`: a preview run (`--simular`); `pastaCopia`: the folder of
// `--copia-de-seguranca` ("" for none).
int ExecutaConsole(TConsole& console, bool simular = false, const std::string& pastaCopia = "");
// The same with every option of the command line: also the journal's
// commands (--historico, --desfazer), with 3 for an undo that left a
// database as it was.
int ExecutaConsole(TConsole& console, const OpcoesPrograma& opcoes);

// The whole of insere9-console: its arguments, then the run on the standard
// streams. Its exit status.
int PrincipalConsole(int argc, char** argv);
