// The preview run: a whole run whose changes are all rolled back, on both
// databases, and what it would have changed.
//
// Each database gets a transaction in preview mode (steps as savepoints, see
// TIB_Transaction::IniciaSimulacao), renewed after each area code's work,
// and the engine runs unchanged inside it; nothing in it is ever committed. What the run would change is not counted
// statement by statement but read from the rows: the counts are each row's
// net effect, from how it is now to how the run would leave it.
//
// A released savepoint keeps the rows it changed locked to the end of the
// transaction, so a preview that kept every change until its end would hold
// every row it touched meanwhile, and the product, which never waits on a
// lock, would be refused them. The preview therefore holds one area code's
// work at a time: on each database, every due area code takes its whole road
// inside a savepoint of its own (its insertion and, when due afterwards, its
// removal, run right after it instead of after every insertion), the rows
// that road may touch are read before and after, and the savepoint is rolled
// back, which backs out the record versions and releases them. A writer
// that met one of those rows while the road held it and waits for it is
// waiting for the transaction, not for the row: the road's end therefore
// also ends the database's transaction and starts a fresh one
// (TIB_Transaction::RecomecaSimulacao), which holds nothing of the preview
// before it, the schedule's seed being kept in memory. What is kept is the
// road's net effect, per row.
//
// That the model stays the state a real run would reach rests on these facts:
// - A road changes only rows that begin with its area code
//   (PrefixosAlcancados), phonebook rows of that CNT_DDD, PREFGEN rows of
//   that code and the schedule rows of that code. The exception, the 09
//   prefixes that every insertion on the tariffing database deletes, is a
//   deletion a second road repeats to the same end: the model keeps, for
//   every row, the state the last road that changed it left.
// - A road reads nothing that another road changed, except MAX(CNT_CODIGO)
//   for the phonebook copies: the engine is told the code past the copies of
//   the roads before (TMigracao::DefineCodigoMinimoContato), and the rolled
//   back removals left the old entries that a real run removes only later.
// - The removal, which a real run does after every insertion, depends on its
//   own area code's insertion alone. Its log lines are held back and written
//   where a real run writes them, in the order of the removal's own read of
//   the schedule; the statuses that the roads left are written again into
//   the schedule (RepoeSituacoes), outside any road, before each read that
//   needs them (the tool's own DIGITO9 rows are the only ones the preview
//   then holds to its end). A removal step that fails leaves its
//   transaction open in a real run, and every later removal on that
//   database then fails: the preview reopens such a step at its place, and
//   runs the later removals there, where they fail as they would.
// - The clean-up (Limpeza.cpp) runs after every road, and its probe and its
//   statements are global. Each of its statements acts on a row by the row
//   alone, given the probe's answer; so each road works out, inside its
//   savepoint and on its own rows only, what the clean-up would do to them
//   with the city-code repair and without it, and which statement deletes
//   which row. At the end the clean-up runs on the rows no road reached, in
//   a savepoint again; the probe's answer is that of every road's rows and
//   of the rest together, a repair that fails anywhere fails everywhere
//   (the run, unless another connection's lock refused it), and a delete
//   refused anywhere is refused everywhere while the others go on, as in
//   the real clean-up.
//
// Each road's clean-up is tried only while its rows are held anyway, and a
// delete is tried only when one of them finds a row there, so that a road
// holds its rows not much longer than a real run's step does. The summary is
// the comparison of the tables as read before with the tables as read at the
// end, the rows the roads decide put in their place (TSimulacao::Resume).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Digito9.h"
#include "MDados.h"

// What the run changes in one table of one database, per area code and
// category. The categories, each a row's net change from before to after:
enum class Mudanca {
  PrefixoIncluido,         // PREFIXO row that was not there (twins, fixed rows)
  PrefixoTornadoCelular,   // PRE_TIPO became 'C' (from anything but 'C')
  PrefixoMarcado,          // PRE_TIPO became 'CX'
  PrefixoCidadeAlterada,   // same PRE_TIPO, another CID_CODIGO (city-code repair)
  PrefixoOutraAlteracao,   // any other change of a PREFIXO row
  PrefixoOitoRemovido,     // deleted, and it was 'CX' or its nine-digit twin is there
                           // after (removal of the eight-digit entries)
  PrefixoOutroRemovido,    // any other PREFIXO row deleted (clean-up and the like)
  ContatoIncluido,         // CONTATO row that was not there (nine-digit copies)
  ContatoMarcado,          // PI_CODIGO became 1
  ContatoOutraAlteracao,   // any other change of a CONTATO row
  ContatoRemovido,         // CONTATO row deleted
  PrefgenIncluido,         // PREFGEN row that was not there
  PrefgenAlterado,         // PREFGEN row changed
  PrefgenRemovido,         // PREFGEN row deleted
};

// The line text of a category, e.g. "prefixos incluídos".
std::string DescricaoMudanca(Mudanca mudanca);
// The table a category counts rows of ("PREFIXO", "CONTATO", "PREFGEN") and
// its column's heading under that table in the summary, e.g. "incl".
const char* TabelaDaMudanca(Mudanca mudanca);
const char* ColunaDaMudanca(Mudanca mudanca);
// Every category, in the summary's column order.
const std::vector<Mudanca>& TodasAsMudancas();

// The summary's row for the tariffing database's 09 prefixes, which every
// insertion there deletes whatever its area code: they belong to no area
// code of the change-over.
inline constexpr const char* RotuloRegraFixa09 = "09 (regra fixa)";

// A status that would change: DIGITO9 rows of one area code, before and after.
struct MudancaSituacao {
  std::string ddd;
  int antes = 0;
  int depois = 0;
};

struct ResumoBanco {
  // DDD -> category -> rows. Area codes by their digits: the first two of
  // PRE_PREFIX, CNT_DDD, the second and third of PFG_PREF.
  std::map<std::string, std::map<Mudanca, long long>> contagens;
  std::vector<MudancaSituacao> situacoes;
  // Set when the run would have created (or only seeded) DIGITO9.
  bool digito9Criada = false;
  bool digito9Preenchida = false;
  std::size_t linhasSemeadas = 0;
};

struct ResumoSimulacao {
  ResumoBanco principal;
  ResumoBanco tarifacao;
  ResumoBanco& Banco(AlvoBanco alvo) { return alvo == AlvoBanco::Principal ? principal : tarifacao; }
};

// The summary's lines for the log, meant for a fixed-width font: per
// database, a table with a row per area code and a column per category that
// changes there, totals at the bottom, then the status changes; after both
// databases, what each column heading stands for. Empty when nothing changes.
std::vector<std::string> LinhasResumo(const ResumoSimulacao& resumo);

// One table's rows as read. A row is kept as one text (CodificaLinha): the
// phonebook and the prefixes of an installation run to hundreds of thousands
// of rows, read twice for each database.
struct TabelaEstado {
  std::vector<std::string> colunas;
  // (key, coded row), sorted; a key has more than one row only where the
  // product's table has no key.
  std::vector<std::pair<std::string, std::string>> linhas;

  // Adds a row in its place.
  void Inclui(std::string chave, std::string linha);
  // Whether some row has that key.
  bool TemChave(const std::string& chave) const;
};

// A row's values, in the order of its table's columns; NULL is nullopt and
// differs from every text.
std::string CodificaLinha(const std::vector<std::optional<std::string>>& valores);

// One database's rows of the tables the run changes, read in a transaction.
struct EstadoBanco {
  std::map<std::string, TabelaEstado> tabelas;
  std::optional<std::vector<LinhaAgenda>> digito9;  // nullopt: no table
};

EstadoBanco LeEstadoBanco(TIB_Cursor& cursor);

// Classifies every difference between two states of one database.
ResumoBanco ComparaEstados(const EstadoBanco& antes, const EstadoBanco& depois);

// One statement's text with `restricao` added to its WHERE condition (or
// made its condition): "... WHERE (condition) AND (restricao)".
std::string RestringeComando(const std::string& comando, const std::string& restricao);
// The condition of a statement's WHERE ("1=1" when it has none).
std::string CondicaoDoComando(const std::string& comando);

// One area code's road on one database, as the preview keeps it.
struct EtapaDDD;

// A preview in progress on both databases of the data module. Construct it
// once both are connected and before anything changes; from then on until
// it ends, nothing the run does on either database can commit. Its end
// (Encerra, or the destructor on any way out) rolls everything back.
//
// The run driver calls, for every area code it takes on a database,
// IniciaDDD, the insertion, FimInsercaoDDD, the removal when due, EncerraDDD;
// after every road, RepoeSituacoes(false) before the removal's reads,
// RepoeSituacoes(true) after them, then VerificaPrefixos for each database
// in place of the engine's clean-up, and the report.
class TSimulacao {
 public:
  TSimulacao(TMDados& dados, TMigracao& migracao);
  ~TSimulacao();
  TSimulacao(const TSimulacao&) = delete;
  TSimulacao& operator=(const TSimulacao&) = delete;

  // Opens the area code's road on that database: a savepoint of the
  // preview's own, and the rows the road may change as they are.
  void IniciaDDD(AlvoBanco alvo, const std::string& ddd);
  // The road's insertion is over: notes the status it left.
  void FimInsercaoDDD();
  // Closes the road: reads its rows again, works out what the clean-up
  // would do to them, and rolls the savepoint back.
  void EncerraDDD();
  // Writes again, in the preview's transaction, the statuses that the
  // roads' insertions (or removals) left, so that the reads after them find
  // what a real run's find.
  void RepoeSituacoes(bool remocao);
  // The clean-up of that database, in a real run's place and with its log
  // line and its failures; the rows it leaves are kept for the summary.
  void VerificaPrefixos(AlvoBanco alvo, ILog& log);

  // The tables as the run would leave them, compared with the state
  // before. Call after VerificaPrefixos and before Encerra.
  ResumoSimulacao Resume();
  // After a failure, before Encerra: what the roads finished before it
  // would have changed (each with its removal, which the preview runs right
  // after its insertion), the road it cut short left out, and the clean-up
  // as far as it went. Raises when the databases cannot tell any more.
  ResumoSimulacao ResumeAteAFalha();
  // Rolls back both databases and ends preview mode.
  void Encerra() noexcept;

 private:
  std::vector<const EtapaDDD*> Etapas(AlvoBanco alvo) const;
  void AplicaEtapas(AlvoBanco alvo, EstadoBanco& estado) const;

  TMDados& dados_;
  TMigracao& migracao_;
  EstadoBanco antes_[2];
  std::vector<EtapaDDD> etapas_;
  bool etapaAberta_ = false;
  // What VerificaPrefixos found: the tables with the rest's clean-up done,
  // whether the city codes are repaired, which of the deletes were refused.
  std::optional<EstadoBanco> estadoFinal_[2];
  bool corrigeCidades_[2] = {false, false};
  // nullopt until that database's clean-up ran: none of its deletes then.
  std::optional<std::set<std::size_t>> exclusoesRecusadas_[2];
  bool ativa_ = false;
};
