// The rollout schedule DIGITO9 of one database, and the one place that reads
// or writes it: whether the table is there, its creation and seed, the area
// codes each phase finds due, the status changes, the closing report's rows.
// A preview that finds the table missing cannot create it inside its one
// transaction, so it keeps the seed rows in memory instead; both stand
// behind the same interface, and the run never asks which one it has.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "InterfaceUsuario.h"
#include "MDados.h"

// DIG_STATUS values.
inline constexpr int SituacaoARealizar = 0;
inline constexpr int SituacaoDigito9Ok = 1;
inline constexpr int SituacaoFinalizado = 2;

// "Finalizado", "Dígito 9 ok", or "A realizar" for any other value.
std::string DescricaoSituacao(int situacao);

// "Vortalinex: " or "Tarifação: ", the start of every log line about a database.
std::string PrefixoLog(AlvoBanco alvo);

// The engine embeds an area code in its LIKE patterns and as a bare number,
// so anything but two digits would reach other area codes' rows (an empty
// code turns '216%' into '6%').
bool DddValido(const std::string& ddd);

// Schedule reads of the phases and the closing report.
inline constexpr const char* ConsultaInsercaoDigito9 =
    "SELECT * FROM DIGITO9 WHERE DIG_DATA <= 'NOW' AND DIG_STATUS=0";
inline constexpr const char* ConsultaRemocaoDigito9 =
    "SELECT * FROM DIGITO9 WHERE DIG_DATAFIM <= 'NOW' AND DIG_STATUS=1";
inline constexpr const char* ConsultaRelatorioDigito9 = "SELECT * FROM DIGITO9 ORDER BY DIG_DATA,DIG_DDD";
// Every schedule row with what the work on an area code weighs: its key,
// its code as stored, its status, and whether its dates have passed, by the
// server's clock as the phases' reads take it.
inline constexpr const char* ConsultaLinhasDigito9 =
    "SELECT RDB$DB_KEY AS DIG_CHAVE, DIG_DDD, DIG_STATUS, CASE WHEN DIG_DATA <= 'NOW' THEN 1 ELSE 0 END AS "
    "DIG_INICIADA, CASE WHEN DIG_DATAFIM <= 'NOW' THEN 1 ELSE 0 END AS DIG_ENCERRADA FROM DIGITO9";
// Whether the schedule holds any row at all.
inline constexpr const char* ConsultaLinhaDigito9 = "SELECT FIRST 1 DIG_DDD FROM DIGITO9";

// Creation of DIGITO9, in order.
extern const std::array<std::string, 5> ComandosCriacaoDigito9;

// One seed row of DIGITO9: its area code, the days (at midnight) from which
// its insertion and its removal are due, and its status. The area code 11
// row has none: the markers of the main database decide it at run time.
struct SementeDigito9 {
  const char* ddd;
  std::chrono::year_month_day inicio;
  std::chrono::year_month_day fim;
  std::optional<int> situacao;
};
// The seed rows of DIGITO9, in the order they are inserted.
extern const std::array<SementeDigito9, 14> SementesDigito9;
// The seed's INSERT statements, one per row of SementesDigito9, the area
// code 11 row with `situacao11`.
std::vector<std::string> CargaDigito9(int situacao11);

// One schedule row as a preview keeps it when the table is not there to
// hold it, and as the report shows it. Dates are date-time values (days
// since 30/12/1899).
struct LinhaAgenda {
  std::string ddd;
  double inicio = 0;
  double fim = 0;
  int situacao = SituacaoARealizar;
};

// One schedule row as the work on an area code weighs it. The table has no
// key of its own and may hold a code twice, or stored with a blank or a
// control character around it; such rows still belong to the code they read
// as once trimmed.
struct LinhaSituacao {
  std::string chave;  // RDB$DB_KEY's bytes; empty for a preview's schedule kept in memory
  std::string bruto;  // DIG_DDD as stored, blanks and control characters included
  std::string ddd;    // DIG_DDD without the characters below 33 at either end
  int situacao = -1;  // -1 for NULL
  bool iniciada = false;   // DIG_DATA has passed
  bool encerrada = false;  // DIG_DATAFIM has passed
};

// Whether the row names its code the way the seed and the status statements
// do: what "WHERE DIG_DDD='21'" finds, as CHAR values compare (trailing
// blanks apart).
bool FormaPropria(const LinhaSituacao& linha);

// The rows of `ddd` that the phase would take: start passed and status 0
// (insertion), or end passed and status 1 (removal).
std::vector<const LinhaSituacao*> LinhasDevidas(const std::vector<LinhaSituacao>& agenda, const std::string& ddd,
                                               bool insercao);
// Whether a row of `ddd` already shows the phase's work done: status 1 or 2
// for the insertion, 2 for the removal. The phase then never runs again for
// that code, whatever other rows of it say.
bool FaseFeita(const std::vector<LinhaSituacao>& agenda, const std::string& ddd, bool insercao);

// The rows that CargaDigito9 inserts, the area code 11 row with `situacao11`.
std::vector<LinhaAgenda> AgendaSemeada(int situacao11);

// The server's 'NOW' as a date-time value, from the local clock.
double AgoraDataHora();

// Whether the database has a user table (not a view) of exactly that name:
// in a transaction of its own, or in the cursor's as it stands.
bool TabelaExiste(TMDados& dados, AlvoBanco alvo, const std::string& nome);
bool TabelaExiste(TIB_Cursor& cursor, const std::string& nome);

// The table's rows as the cursor's transaction sees them, each with its
// code trimmed and its status (NULL read as 0), for a preview's picture of
// before and after; nullopt when there is no table.
std::optional<std::vector<LinhaAgenda>> SituacoesDigito9(TIB_Cursor& cursor);

class TDiarioBanco;

// The schedule of one database, whichever holds it.
class TAgendaDigito9 {
 public:
  virtual ~TAgendaDigito9() = default;

  // Every row, read in the database's current transaction.
  virtual std::vector<LinhaSituacao> Linhas() = 0;
  // Every row, read in a transaction of its own when a database holds them.
  virtual std::vector<LinhaSituacao> LinhasAParte() = 0;
  // Appends the phase's due area codes (insertion, else removal) to `ddds`.
  // The table has no unique key, so a code may come back more than once, or
  // stored with a blank or a control character around it; it is kept once,
  // and not at all when another row of it shows the phase done: a second
  // pass of the insertion would give the nine-digit twins twins of their
  // own. A code that is not two digits is logged when `avisaInvalidos`.
  virtual void DddsDevidos(bool insercao, std::vector<std::string>& ddds, bool avisaInvalidos) = 0;
  // Sets to `situacao` exactly the rows of `agenda` (as Linhas read them)
  // that the phase took as due for `ddd` (insertion when `situacao` is 1,
  // removal when 2), in the database's current transaction. Returns how
  // many rows it changed.
  virtual std::int64_t AtualizaSituacao(const std::string& ddd, int situacao,
                                        const std::vector<LinhaSituacao>& agenda) = 0;
  // Sets the rows of `ddd` (trimmed), in the order read, to `situacoes`.
  virtual void RepoeSituacao(const std::string& ddd, const std::vector<int>& situacoes) = 0;
  // The report's rows by start date, then code: code as stored and status,
  // with `datas` the start and, for a row whose status is 1, the end too
  // (the comparison of the two schedules needs no date). Read in the
  // transaction's automatic mode: no explicit transaction.
  virtual std::vector<LinhaAgenda> LinhasRelatorio(bool datas) = 0;
  // The rows kept in memory, which a savepoint of the database's
  // transaction does not roll back: a preview that undoes an area code's
  // work copies them first and puts them back itself. None for a table.
  virtual std::optional<std::vector<LinhaAgenda>> LinhasEmMemoria() const = 0;
  virtual void RepoeLinhasEmMemoria(const std::vector<LinhaAgenda>& linhas) = 0;
};

// The schedule in its table, through the data module's triple of that
// database.
class TAgendaBanco : public TAgendaDigito9 {
 public:
  TAgendaBanco(TMDados& dados, AlvoBanco alvo, ILog& log) : dados_(dados), alvo_(alvo), log_(log) {}

  bool Existe();
  // Whether the table (which must exist) holds no row.
  bool Vazia();
  // The creation statements, each committed on its own; a table or index
  // that is already there is passed over, any other failure is raised.
  void Cria();
  // The 14 seed rows in one transaction, all or none; a failure is raised.
  // `criada`: the table was made by this run, which the journal records.
  void Preenche(int situacao11, bool criada = false);
  // An empty table that is there: what of its definition is missing and
  // allowed, then the seed rows. Whether the seed went in; a refused seed is
  // logged.
  bool Completa(int situacao11);

  std::vector<LinhaSituacao> Linhas() override;
  std::vector<LinhaSituacao> LinhasAParte() override;
  void DddsDevidos(bool insercao, std::vector<std::string>& ddds, bool avisaInvalidos) override;
  std::int64_t AtualizaSituacao(const std::string& ddd, int situacao,
                                const std::vector<LinhaSituacao>& agenda) override;
  void RepoeSituacao(const std::string& ddd, const std::vector<int>& situacoes) override;
  std::vector<LinhaAgenda> LinhasRelatorio(bool datas) override;
  std::optional<std::vector<LinhaAgenda>> LinhasEmMemoria() const override { return std::nullopt; }
  void RepoeLinhasEmMemoria(const std::vector<LinhaAgenda>& /*linhas*/) override {}

  // The run's journal on this database: the seed and the status changes go
  // into it. nullptr: none.
  void DefineDiario(const TDiarioBanco* diario) { diario_ = diario; }

 private:
  TMDados& dados_;
  AlvoBanco alvo_;
  ILog& log_;
  const TDiarioBanco* diario_ = nullptr;
};

// A preview's schedule kept in memory, for a database whose table is
// missing; the rows start as the seed's.
class TAgendaMemoria : public TAgendaDigito9 {
 public:
  explicit TAgendaMemoria(std::vector<LinhaAgenda> linhas) : linhas_(std::move(linhas)) {}

  std::vector<LinhaSituacao> Linhas() override;
  std::vector<LinhaSituacao> LinhasAParte() override { return Linhas(); }
  void DddsDevidos(bool insercao, std::vector<std::string>& ddds, bool avisaInvalidos) override;
  std::int64_t AtualizaSituacao(const std::string& ddd, int situacao,
                                const std::vector<LinhaSituacao>& agenda) override;
  void RepoeSituacao(const std::string& ddd, const std::vector<int>& situacoes) override;
  std::vector<LinhaAgenda> LinhasRelatorio(bool datas) override;
  std::optional<std::vector<LinhaAgenda>> LinhasEmMemoria() const override { return linhas_; }
  void RepoeLinhasEmMemoria(const std::vector<LinhaAgenda>& linhas) override { linhas_ = linhas; }

 private:
  std::vector<LinhaAgenda> linhas_;  // in the order Linhas reads them
};
