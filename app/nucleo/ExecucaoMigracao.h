// The migration run: connect both databases, make sure both carry the
// schedule, hand every due area code to the engine in four phases, clean the
// prefixes and print the schedule. The window runs it from its one-shot timer,
// the console runner straight away; both present the same lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Digito9.h"
#include "InterfaceUsuario.h"
#include "MDados.h"

// How a run that raised nothing ended.
enum class FimExecucao {
  Relatorio,           // it went through to the closing report, everything due done
  RelatorioPendente,   // it reached the report, but left something for the next run: an
                       // area code not converted or removed, a row refused, schedules that disagree
  BaseNaoLocalizada,   // a database could not be connected
};

// The sibling program file of the product, deleted at the start of each run.
inline constexpr const char* ArquivoIrmao = "MURVASK7T.EXE";

class TSimulacao;
struct ResumoSimulacao;

// A log line held back, with its severity.
struct LinhaRetida {
  std::string texto;
  Gravidade gravidade;
};

// The run's log, which a preview turns aside into a list for a while: it
// runs an area code's removal right after its insertion, while a real run
// writes the removal's lines after every insertion.
class LogDesviavel : public ILog {
 public:
  using ILog::Adiciona;
  explicit LogDesviavel(ILog& destino) : destino_(destino) {}
  void Adiciona(const std::string& texto, Gravidade gravidade) override {
    if (desvio_ != nullptr)
      desvio_->push_back({texto, gravidade});
    else
      destino_.Adiciona(texto, gravidade);
  }
  // nullptr: to the log again.
  void Desvia(std::vector<LinhaRetida>* desvio) { desvio_ = desvio; }

 private:
  ILog& destino_;
  std::vector<LinhaRetida>* desvio_ = nullptr;
};

class TExecucaoMigracao {
 public:
  // `ui` is only asked to let pending window messages through at the run's
  // two yield points; message boxes come from the data module's own ui.
  // `simular`: a preview run (`--simular`). Every change on both databases
  // is rolled back at the end, whatever happens, the sibling file is left
  // where it is, and after the report the log tells what the run would have
  // changed.
  TExecucaoMigracao(TMDados& dados, ILog& log, IInterfaceUsuario& ui, bool simular = false);

  // `--copia-de-seguranca PASTA`: before its first change, a run with an
  // area code due backs both databases up into `pasta` on their servers
  // (CopiaSeguranca.h) and changes nothing unless both backups are written;
  // a preview only says it would. Empty: no backup.
  void DefineCopiaDeSeguranca(const std::string& pasta) { pastaCopia_ = pasta; }

  // The run, from the deletion of the sibling file to the report. The caller
  // disables its timer first. Failures that escape a step leave here
  // unchanged; the lines logged so far stay.
  FimExecucao TimerAtivaTimer();

  // The main database's schedule with each area code's status, and, while
  // some area code waits for its eight-digit entries to be removed, the date
  // after which to run the program again. When the tariffing database is
  // connected, one notice line for each area code of the report whose
  // status there differs or which it lacks.
  // Whether it logged a notice of schedules that disagree.
  bool RelatorioSituacao();

 private:
  struct Fase;
  static const Fase* Fases();
  FimExecucao Executa();
  void ExecutaFase(const Fase& fase, std::vector<std::string>& ddds);
  void LeDddsDevidos(const Fase& fase, std::vector<std::string>& ddds, bool avisaInvalidos = true);
  FimExecucao ExecutaSimulacao(TSimulacao& simulacao);
  // The preview's summary under its heading (`nada` alone when it is empty).
  void EscreveResumo(const ResumoSimulacao& resumo, const char* cabecalho, const char* nada);
  void ExecutaDDD(const Fase& fase, const std::string& ddd);
  // The journal's number of this run and the command that undoes it, when
  // the run committed something; `interrompida`: after a failure.
  void NomeiaCorrida(bool interrompida);
  // Whether it logged a notice.
  bool AvisaDivergenciasTarifacao(const std::vector<std::pair<std::string, std::string>>& principal);

  static std::size_t Indice(AlvoBanco alvo) { return alvo == AlvoBanco::Principal ? 0 : 1; }
  // A database whose schedule a phase could not read: the run leaves it
  // alone from there on.
  bool suspenso_[2] = {false, false};

  TMDados& dados_;
  LogDesviavel log_;
  IInterfaceUsuario& ui_;
  TMigracao migracao_;
  bool simular_;
  std::string pastaCopia_;
};

// Dates of the report: day, month and four-digit year joined by `separador`.
// The date-time value counts days since 30/12/1899; its time of day is
// dropped.
std::string FormataData(double dataHora, char separador);

// The separator between day, month and year in a strftime date format such
// as "%d/%m/%Y" or "%d.%m.%y"; "/" when the format names none.
char SeparadorDataDoFormato(const std::string& formato);

// The date separator of the user's locale (LC_ALL, LC_TIME, LANG); "/" when
// the locale is unknown to the system.
char SeparadorDataLocal();
