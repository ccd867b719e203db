// Every run's log kept in a file. The window's log is gone once the window
// closes, and the console's goes wherever its output was sent; whoever looks
// after the machine later (a failed nightly run, a technician's run last week)
// finds each run here, headed by when, which program, who and on which
// databases it ran.
//
// The file is appended to line by line as the log is written, so a run that
// is killed leaves its lines up to that point. Old runs are bounded by size:
// a file that has reached LimiteArquivoRegistro when a run starts becomes
// "insere9.log.1" (replacing the one before) and the run starts a new file.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* NomeArquivoRegistro = "insere9.log";
inline constexpr std::uintmax_t LimiteArquivoRegistro = 1024 * 1024;
// Names the folder of the kept log instead of the usual ones (tests, or a
// machine that keeps its logs elsewhere).
inline constexpr const char* VariavelPastaRegistro = "INSERE9_PASTA_REGISTRO";

// The folder of the kept log: $INSERE9_PASTA_REGISTRO when set and not
// empty; /var/log/insere9 when it can be written (made when it can be);
// otherwise the user's state folder, $XDG_STATE_HOME/insere9 or
// ~/.local/state/insere9. The last two are made when missing.
// `pastaSistema` stands for /var/log/insere9 in tests.
// On Windows the machine's folder is %ProgramData%\insere9, and the user's
// %LOCALAPPDATA%\insere9.
#ifdef _WIN32
std::string PastaRegistroWindows();
std::string PastaRegistro(const std::string& pastaSistema = PastaRegistroWindows());
#else
std::string PastaRegistro(const std::string& pastaSistema = "/var/log/insere9");
#endif

struct OpcoesPrograma;

// What the command line asked for, as the kept log's heading names it:
// "execução", "simulação", "histórico", "desfazer a execução 3",
// "desfazer a última execução", "simulação de desfazer …"; a backup is
// added ("execução com cópia de segurança em /var/backups/insere9").
std::string DescricaoComando(const OpcoesPrograma& opcoes);

class TRegistro {
 public:
  // Opens the kept log for a run of `programa` ("insere9" or
  // "insere9-console") doing what `opcoes` ask, and writes the run's
  // heading: date and time, program and version, what was run, user, and
  // the two databases as the configuration names them now. Never raises: a
  // log that cannot be kept says why in Motivo(), and the run goes on
  // without it.
  TRegistro(const std::string& programa, const OpcoesPrograma& opcoes);
  // A run, or with `simular` a preview.
  TRegistro(const std::string& programa, bool simular);
  ~TRegistro();
  TRegistro(const TRegistro&) = delete;
  TRegistro& operator=(const TRegistro&) = delete;

  // One line of the run's log, as shown (no line break inside).
  void Adiciona(const std::string& linha);

  // The file the run is kept in; "" when it is not kept.
  const std::string& Caminho() const { return caminho_; }
  // Why the run is not kept (the folder and the system's reason); "" when it is.
  const std::string& Motivo() const { return motivo_; }

  // The line a front end shows last: where the run was kept, or why not.
  std::string LinhaFinal() const;

 private:
  void Escreve(const std::string& texto);

  int arquivo_ = -1;
  std::string caminho_;
  std::string motivo_;
};
