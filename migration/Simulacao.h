// The preview run: a whole run whose changes are all rolled back at the end,
// on both databases, and what it would have changed.
//
// The run itself is not told much: each database's transaction is put in
// preview mode (one physical transaction, steps as savepoints, see
// TIB_Transaction::IniciaSimulacao), and the engine only keeps a schedule it
// would have created in memory. What the run would have changed is not
// counted statement by statement but read from the rows themselves: the
// tables the run changes are read before it starts and again, through its
// own transaction, just before the rollback, and every row that differs is
// put in one category by its states before and after. The counts are
// therefore the net effect on each row, however the engine sends its
// statements: a twin that the clean-up deletes again in the same run counts
// nowhere, as it would leave no trace of a real run either.
#pragma once

#include <map>
#include <optional>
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

// The summary's lines for the log: one line per database, area code and
// category that changes, then the statuses.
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

// A preview in progress on both databases of the data module. Construct it
// once both are connected and before anything changes; from then on until
// it ends, nothing the run does on either database can commit. Its end
// (Encerra, or the destructor on any way out) rolls everything back.
class TSimulacao {
 public:
  TSimulacao(TMDados& dados, TMigracao& migracao);
  ~TSimulacao();
  TSimulacao(const TSimulacao&) = delete;
  TSimulacao& operator=(const TSimulacao&) = delete;

  // Reads the state the run has reached, in its own transactions, and
  // compares it with the state before. Call before Encerra.
  ResumoSimulacao Resume();
  // Rolls back both databases and ends preview mode.
  void Encerra() noexcept;

 private:
  TMDados& dados_;
  TMigracao& migracao_;
  EstadoBanco antes_[2];
  bool ativa_ = false;
};
