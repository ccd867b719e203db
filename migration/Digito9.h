// The nine-digit migration engine: the check of each database's rollout
// schedule DIGITO9 (AgendaDigito9.h owns the table), the insertion of
// nine-digit prefixes and phonebook copies per area code, the
// removal of the superseded eight-digit entries, and the prefix clean-up.
// Every procedure works through the data module's triple of the database it
// is given; log lines go to the sink handed in, never to a widget.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgendaDigito9.h"
#include "Diario.h"
#include "InterfaceUsuario.h"
#include "Lotes.h"
#include "MDados.h"

// Prefix entries known to be wrong, deleted on both databases, in order.
extern const std::array<std::string, 27> ComandosLimpezaPrefixos;
// The clean-up's city-code repair: when some prefix matches the condition,
// the statement gives every mobile prefix the code of its area code.
inline constexpr const char* CondicaoPrefixoSemCidade = "PRE_TIPO LIKE 'C%' AND CID_CODIGO=0";
inline constexpr const char* CorrecaoCidadePrefixos =
    "update prefixo set cid_codigo=10000+cast(substring (pre_prefix from 1 for 2) as integer) where pre_tipo "
    "like 'C%'";

// Whether a refusal comes from another connection holding or changing the
// rows (a lock conflict, an update conflict, a wait that ran out): the
// clean-up's repair fails alone then, and the run goes on.
bool ConflitoDeBloqueio(const EIB_ISCError& erro);
// The log's lines of a clean-up step that was refused and undone.
std::string LinhaCorrecaoNaoFeita(AlvoBanco alvo, const std::string& motivo);
std::string LinhaExclusaoNaoFeita(AlvoBanco alvo, const std::string& comando, const std::string& motivo);

// The beginnings of every PREFIXO key that one area code's insertion and
// removal may change on a database: its own two digits, and on the
// tariffing database the 09 prefixes every insertion deletes. A preview
// that looks at these rows only sees everything the area code's work does
// to the table.
std::vector<std::string> PrefixosAlcancados(AlvoBanco alvo, const std::string& ddd);

// Mobile-number tests on a phonebook number; both ignore blanks and control
// characters at either end and look only at the first characters.
using TesteFoneCelular = bool (*)(const std::string& numero);
bool FoneCelular(const std::string& numero);
bool FoneCelularDDD11(const std::string& numero);

class TMigracao {
 public:
  TMigracao(TMDados& dados, ILog& log);

  // Makes sure both databases carry a seeded DIGITO9; the area code 11 row
  // takes its status from the marker prefixes of the main database. A table
  // that is missing or holds no row is (re)created and seeded; one with rows
  // is left as it is.
  void VerificaTabelaDigito9();
  // Whether either database has an area code due for insertion or removal,
  // as its schedule stands before the run writes anything; a schedule that
  // is missing or empty counts with the rows its seed would give it. Only
  // reads: it decides whether a run has work that deserves a backup first.
  bool HaDddDevido();
  // Whether the database has a user table (not a view) of exactly that name.
  bool TabelaExiste(AlvoBanco alvo, const std::string& nome) { return ::TabelaExiste(dados_, alvo, nome); }
  // That database's schedule: its table, or the preview's rows in memory
  // when the preview found the table missing.
  TAgendaDigito9& Agenda(AlvoBanco alvo) {
    auto& memoria = agendaSimulada_[Indice(alvo)];
    return memoria ? static_cast<TAgendaDigito9&>(*memoria) : agendaBanco_[Indice(alvo)];
  }
  // Whether that database's schedule could not be seeded in this run.
  bool AgendaIndisponivel(AlvoBanco alvo) const { return agendaIndisponivel_[Indice(alvo)]; }

  // Insertion for one area code other than 11: all of its changes on that
  // database commit together with its status update to 1, or none do.
  void InsereDigito9DDD(AlvoBanco alvo, const std::string& ddd);
  // Insertion for area code 11, with its own exclusions and fixed rows.
  void InsereDigito9DDD11(AlvoBanco alvo);
  // Phonebook copies for one area code on the main database. Starts the
  // explicit transaction of TR1 and returns with it still open; the caller
  // commits. A copy that cannot be made for a reason other than its own data
  // raises EFalhaDDD (Falhas.h), and the caller undoes the transaction.
  void ConverteContatosDDD(const std::string& ddd, TesteFoneCelular teste);

  // The schedule's rows, read in the database's current transaction, or the
  // preview's schedule when it keeps one.
  std::vector<LinhaSituacao> LeLinhasDigito9(AlvoBanco alvo) { return Agenda(alvo).Linhas(); }
  // One log line for each schedule row beside the one that stands for its
  // area code: a second row of the code, or a code stored with a blank or a
  // control character around it.
  void RegistraLinhasIrregulares(AlvoBanco alvo);

  // Sets to `situacao` exactly the rows of `agenda` that the phase took as
  // due for `ddd` (insertion when `situacao` is 1, removal when 2), in the
  // database's current transaction or in the preview's schedule. Returns
  // how many rows it changed.
  std::int64_t AtualizaSituacao(AlvoBanco alvo, const std::string& ddd, int situacao,
                                const std::vector<LinhaSituacao>& agenda) {
    return Agenda(alvo).AtualizaSituacao(ddd, situacao, agenda);
  }
  // The statuses of the rows of `ddd` (trimmed), in the order read.
  std::vector<int> SituacoesDDD(AlvoBanco alvo, const std::string& ddd);
  // Sets the rows of `ddd` (trimmed), in the order read, to `situacoes`: the
  // preview puts back the statuses an area code's work left once that work
  // is rolled back.
  void RepoeSituacao(AlvoBanco alvo, const std::string& ddd, const std::vector<int>& situacoes) {
    Agenda(alvo).RepoeSituacao(ddd, situacoes);
  }

  // The area codes whose insertion or removal failed on that database in
  // this run. The clean-up leaves their rows alone until a run converts them.
  const std::set<std::string>& DddsComFalha(AlvoBanco alvo) const { return dddsComFalha_[Indice(alvo)]; }
  // Whether this run left work for the next: an area code that failed, or a
  // row refused for its own data (logged, left without its twin or copy).
  bool Pendente() const {
    return !dddsComFalha_[0].empty() || !dddsComFalha_[1].empty() || linhasRecusadas_ > 0 ||
           agendaIndisponivel_[0] || agendaIndisponivel_[1] || etapasComFalha_ > 0;
  }
  // A step of the run that belongs to no single area code (a phase's read
  // of the schedule, a clean-up statement) was refused and undone: one line
  // of the log, and the run leaves work for the next.
  void RegistraEtapaComFalha(const std::string& linha);
  // Seconds an area code's transaction waits for the product's transactions
  // that have written its tables to end; 0 waits for none.
  void DefineEsperaReserva(int segundos) { esperaReserva_ = segundos; }
  int EsperaReserva() const { return esperaReserva_; }

  // A run that keeps a journal (Diario.h): who runs it. VerificaTabelaDigito9
  // then makes sure both databases have the journal's tables, numbers the
  // run after every run either database knows, and every change after it is
  // journaled. Not in a preview, which changes nothing.
  void DefineCorrida(IdentidadeCorrida corrida) { corrida_ = std::move(corrida); }
  // The run's number when it journaled a change on either database.
  std::optional<std::int64_t> CorridaRegistrada();
  // The run's journal on that database; nullptr when none is kept.
  const TDiarioBanco* Diario(AlvoBanco alvo) const {
    const auto& diario = diario_[Indice(alvo)];
    return diario ? &*diario : nullptr;
  }

  // Preview mode: VerificaTabelaDigito9 logs that DIGITO9 would be created
  // or seeded. Neither is done: the seed rows are kept in memory
  // (TAgendaMemoria, which Agenda then gives) and the run works from them,
  // since Firebird would not let a transaction use a table it created
  // itself, and the preview ends its transaction after each area code.
  void DefineSimulacao(bool simular) { simulacao_ = simular; }
  bool Simulacao() const { return simulacao_; }
  // The rows as the seed would have left them, when the preview found the
  // table missing or empty; nullptr otherwise.
  const std::vector<LinhaAgenda>* AgendaSemeadaSimulada(AlvoBanco alvo) const {
    const auto& semente = sementeSimulada_[Indice(alvo)];
    return semente ? &*semente : nullptr;
  }
  // Whether the preview found the table missing (else empty).
  bool TabelaFaltavaNaSimulacao(AlvoBanco alvo) const { return tabelaFaltava_[Indice(alvo)]; }

  // Removal of the superseded eight-digit entries of an area code. The
  // general one logs the message of every failed step, the one for 11 is silent.
  void RemovePrefixos8DDD(AlvoBanco alvo, const std::string& ddd);
  void RemovePrefixos8DDD11(AlvoBanco alvo);

  // City-code repair of mobile prefixes and deletion of the wrong prefixes.
  void VerificaPrefixos(AlvoBanco alvo);

  // How the insertion's row statements are grouped into blocks (Lotes.h).
  void DefineLimitesLote(const LimitesLote& limites) { limites_ = limites; }

  // Preview mode: the phonebook copies start at this code at least. A
  // preview that undoes an area code's copies before going on to the next
  // one sets it past them, so that the next area code's copies get the codes
  // they would get after them in a real run.
  void DefineCodigoMinimoContato(std::int64_t codigo) { codigoMinimoContato_ = codigo; }

 private:
  void InsereDigito9(AlvoBanco alvo, const std::string& ddd, bool ddd11);
  void ConverteContatos(const std::string& ddd, TesteFoneCelular teste);
  void RemovePrefixos8(AlvoBanco alvo, const std::string& ddd, bool registraFalhas);

  // The area code 11 row's status as the main database's marker prefixes
  // tell it.
  int SituacaoMarcadoresDDD11();

  static std::size_t Indice(AlvoBanco alvo) { return alvo == AlvoBanco::Principal ? 0 : 1; }
  // The tables an area code's insertion writes on that database.
  ReservaTabelas Reserva(AlvoBanco alvo) const;
  // Logs a failed area code and keeps it out of the clean-up.
  void RegistraFalha(AlvoBanco alvo, const std::string& ddd, const std::string& linha);

  std::set<std::string> dddsComFalha_[2];
  int esperaReserva_ = 5;
  std::size_t linhasRecusadas_ = 0;
  std::size_t etapasComFalha_ = 0;
  bool agendaIndisponivel_[2] = {false, false};

  // The preview's state (DefineSimulacao), per database.
  bool simulacao_ = false;
  std::optional<TAgendaMemoria> agendaSimulada_[2];
  std::optional<std::vector<LinhaAgenda>> sementeSimulada_[2];
  bool tabelaFaltava_[2] = {false, false};

  // The journal's tables on that database, made when missing; the journal
  // itself once the run has its number.
  void GaranteDiario(AlvoBanco alvo);
  std::optional<IdentidadeCorrida> corrida_;
  std::optional<TDiarioBanco> diario_[2];

  TMDados& dados_;
  ILog& log_;
  TAgendaBanco agendaBanco_[2];
  LimitesLote limites_;
  std::int64_t codigoMinimoContato_ = 0;
};
