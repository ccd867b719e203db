// A transaction of one connection: explicit, automatic (each data-changing
// statement committed on its own), or a preview's that is never committed.
#pragma once

#include <string>
#include <vector>

#include "IBConexao.h"

// Tables a transaction takes for itself from its start: others may read them
// but not write them until it ends, and it cannot start while another
// transaction has written them and not ended. `espera` seconds are given to
// such a transaction to end; 0 gives none.
struct ReservaTabelas {
  std::vector<std::string> tabelas;
  int espera = 0;
};

class TIB_Transaction {
 public:
  explicit TIB_Transaction(TIB_Connection& conexao);
  ~TIB_Transaction();  // an active physical transaction is rolled back, never committed
  TIB_Transaction(const TIB_Transaction&) = delete;
  TIB_Transaction& operator=(const TIB_Transaction&) = delete;

  bool AutoCommit = true;
  TIsolation Isolation = tiCommitted;

  void StartTransaction();
  // An explicit transaction that starts at once, on the server, with the
  // tables reserved (PROTECTED WRITE). A physical transaction that automatic
  // mode left (reads only) is committed first. In preview mode the tables
  // are not reserved: the preview's one transaction is long under way, and
  // the step is a savepoint as always.
  void StartTransaction(const ReservaTabelas& reserva);
  void Commit();
  void Rollback();

  // The explicit flag: set by StartTransaction, cleared by Commit and Rollback.
  bool InTransaction() const { return explicita_; }
  // Whether a physical transaction is active on the server.
  bool TransactionIsActive() const { return handle_ != 0; }

  // A preview run: from here on everything happens in one physical
  // transaction that is never committed. StartTransaction sets a savepoint,
  // Commit releases it and Rollback goes back to it; automatic commits are
  // skipped. Code written for real transactions then runs unchanged, and
  // every change it makes stays undoable to the end. Raises when an explicit
  // transaction is open; a physical one left by automatic mode is rolled
  // back first (it holds reads only). A row another client has locked is
  // waited for up to `espera` seconds (0: refused at once), as a run's
  // reservation waits for the tables.
  void IniciaSimulacao(int espera = 0);
  // Rolls back everything done since IniciaSimulacao, whatever state the
  // steps left, and ends preview mode. Never throws: a rollback the server
  // refuses leaves nothing committed either.
  void DesfazSimulacao() noexcept;
  bool EmSimulacao() const { return simulacao_; }
  // Preview mode: a savepoint of the preview's own, around several steps
  // (one area code's work). A step's savepoint keeps the rows it changed
  // locked once it is released, to the end of the preview; rolling back to
  // the mark backs out every change made since, and so releases those rows.
  // Raises outside preview mode or with a step open.
  void MarcaSimulacao(const std::string& nome);
  // Preview mode, no step open: rolls back the physical transaction and
  // starts another, as IniciaSimulacao did. Firebird keeps a writer that
  // waits for a row this transaction changed waiting on the transaction
  // itself, to its end, even once a savepoint rollback has backed the row
  // out; ending the transaction is what lets such a writer go on.
  void RecomecaSimulacao();
  // Rolls back to the mark and drops it. A step left open since (a failure
  // that kept it from committing) is undone and closed with it; tells
  // whether there was one.
  bool DesfazAteMarca(const std::string& nome);

  TIB_Connection& Connection() const { return conexao_; }

  // Whether it runs, for now, as a part of a transaction over several
  // databases (TIB_TransacaoDistribuida), which alone may end it.
  bool Distribuida() const { return distribuida_; }

  // For the statements of the access layer (cursor, block): the physical
  // transaction's handle, started when needed.
  HandleFb& HandleAtivo() { return Garante(); }
  // After a statement that changed data: its commit in automatic mode.
  void ConfirmaAutomatico();

 private:
  friend class TIB_Connection;
  friend class TIB_Cursor;
  friend class TIB_TransacaoDistribuida;
  HandleFb& Garante(const ReservaTabelas* reserva = nullptr);  // starts the physical transaction when needed
  void Encerra(bool confirma);  // commit or rollback of what is active; clears the explicit flag
  void FechaCursores() noexcept;
  void Abandona() noexcept;     // rollback without raising, used on teardown
  void ExecutaDireto(const char* texto);  // a statement of the transaction's own (savepoints)
  // The transaction parameter block: read-write, read committed, no wait
  // unless the reservation gives one, and its tables reserved.
  static std::string Parametros(const ReservaTabelas* reserva);

  TIB_Connection& conexao_;
  HandleFb handle_ = 0;
  bool explicita_ = false;
  bool simulacao_ = false;
  int esperaSimulacao_ = 0;
  bool distribuida_ = false;
};
