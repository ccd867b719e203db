// Thin object layer over the Firebird client library: connection, transaction,
// cursor and column. Every client handle is owned here; nothing above sees one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IBErros.h"
#include "ListaTexto.h"

class TIB_Transaction;
class TIB_Cursor;

// Client-library handles are plain integers on the published API.
using HandleFb = unsigned int;

// Called with the text of every statement just before it reaches the server
// (Execute and First). Tests record the texts with it, or throw from it to
// make a chosen statement fail.
using RastreioComandos = std::function<void(const std::string&)>;

// Called with n when the last n statements given to the trace did not run
// after all: statements announced together in a block (IBBloco.h) that the
// block stopped before. What a trace records can drop them again.
using DescarteComandos = std::function<void(std::size_t)>;

enum TIsolation { tiCommitted };

// Tables a transaction takes for itself from its start: others may read them
// but not write them until it ends, and it cannot start while another
// transaction has written them and not ended. `espera` seconds are given to
// such a transaction to end; 0 gives none.
struct ReservaTabelas {
  std::vector<std::string> tabelas;
  int espera = 0;
};

class TIB_Connection {
 public:
  TIB_Connection();
  ~TIB_Connection();  // rolls back what is open and detaches; never throws
  TIB_Connection(const TIB_Connection&) = delete;
  TIB_Connection& operator=(const TIB_Connection&) = delete;

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& nome);
  std::string Username() const { return Params.Values("USER NAME"); }
  void SetUsername(const std::string& usuario);
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& senha);
  int SQLDialect() const;
  void SetSQLDialect(int dialeto);

  // Lines "NAME=value". Known entries: USER NAME, SQL DIALECT.
  TListaTexto Params;
  bool LoginPrompt = false;

  void Connect();
  void Disconnect();
  bool Connected() const { return handle_ != 0; }
  void SetConnected(bool valor) { valor ? Connect() : Disconnect(); }

  void DefineRastreio(RastreioComandos rastreio) { rastreio_ = std::move(rastreio); }
  void DefineDescarte(DescarteComandos descarte) { descarte_ = std::move(descarte); }

 private:
  friend class TIB_Transaction;
  friend class TIB_Cursor;
  friend class TIB_Bloco;
  void ExigeDesconectado() const;
  void Rastreia(const std::string& texto) const {
    if (rastreio_) rastreio_(texto);
  }

  std::string databaseName_;
  std::string password_;
  HandleFb handle_ = 0;
  std::vector<TIB_Transaction*> transacoes_;
  std::vector<TIB_Cursor*> cursores_;
  RastreioComandos rastreio_;
  DescarteComandos descarte_;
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
  // Rolls back to the mark and drops it. A step left open since (a failure
  // that kept it from committing) is undone and closed with it; tells
  // whether there was one.
  bool DesfazAteMarca(const std::string& nome);

  TIB_Connection& Connection() const { return conexao_; }

 private:
  friend class TIB_Connection;
  friend class TIB_Cursor;
  friend class TIB_Bloco;
  HandleFb& Garante(const ReservaTabelas* reserva = nullptr);  // starts the physical transaction when needed
  void Encerra(bool confirma);  // commit or rollback of what is active; clears the explicit flag
  void ConfirmaAutomatico();    // commit after a data-changing statement in automatic mode
  void FechaCursores() noexcept;
  void Abandona() noexcept;     // rollback without raising, used on teardown
  void ExecutaDireto(const char* texto);  // a statement of the transaction's own (savepoints)

  TIB_Connection& conexao_;
  HandleFb handle_ = 0;
  bool explicita_ = false;
  bool simulacao_ = false;
};

class TIB_Column {
 public:
  enum class Tipo { Texto, Inteiro, Real, DataHora, Data, Hora, Booleano, Outro };

  const std::string& FieldName() const { return nome_; }
  bool IsNull() const { return nulo_; }
  Tipo TipoColuna() const { return tipo_; }

  std::string AsString() const;
  // A text column's bytes as the server sent them, nothing trimmed: CHAR
  // padding and control characters included, and binary keys (RDB$DB_KEY).
  const std::string& AsBytes() const { return texto_; }
  std::int64_t AsInteger() const;
  double AsDateTime() const;  // days since 30/12/1899, time of day as fraction

 private:
  friend class TIB_Cursor;
  std::string nome_;
  Tipo tipo_ = Tipo::Outro;
  bool nulo_ = true;
  std::string texto_;       // Texto
  std::int64_t inteiro_ = 0;  // Inteiro (unscaled), Booleano
  int escala_ = 0;          // Inteiro: decimal scale (negative = digits after the point)
  double real_ = 0;         // Real, and DataHora/Data/Hora as a date-time value
};

class TIB_Cursor;

// The statement text of a cursor; any change closes the cursor and drops the
// prepared statement.
class TIB_SQL {
 public:
  explicit TIB_SQL(TIB_Cursor& cursor) : cursor_(cursor) {}
  void Clear();
  void Add(const std::string& linha);
  std::string Text() const { return linhas_.Text(); }
  std::size_t Count() const { return linhas_.Count(); }

 private:
  TIB_Cursor& cursor_;
  TListaTexto linhas_;
};

class TIB_Cursor {
 public:
  TIB_Cursor(TIB_Connection& conexao, TIB_Transaction& transacao);
  ~TIB_Cursor();  // never throws
  TIB_Cursor(const TIB_Cursor&) = delete;
  TIB_Cursor& operator=(const TIB_Cursor&) = delete;

  TIB_SQL SQL;

  void Execute();
  void First();
  void Next();
  void Close();
  bool Eof() const { return eof_; }
  bool Active() const { return aberto_; }
  // Rows inserted, updated or deleted by the last Execute, as the server
  // counts them; 0 after a statement that changes no data. Inside an explicit
  // transaction the count is asked of the server only here, so it must be
  // read before the cursor's text changes; afterwards it is no longer known
  // and asking raises EIB_StatementError.
  std::int64_t RowsAffected();

  TIB_Column& FieldByName(const std::string& nome);
  TIB_Column* Fields(int indice);  // nullptr when out of range
  int FieldCount() const { return static_cast<int>(colunas_.size()); }

 private:
  friend class TIB_SQL;
  friend class TIB_Connection;
  friend class TIB_Transaction;
  void TextoMudou() noexcept;
  void Prepara();
  void Abre();
  void LeLinha();
  void LiberaComando() noexcept;
  void FechaSemErro() noexcept;
  std::int64_t ContaLinhasAfetadas();
  void GuardaContagemPendente() noexcept;  // before the transaction ends

  TIB_Connection& conexao_;
  TIB_Transaction& transacao_;
  HandleFb comando_ = 0;
  int tipoComando_ = 0;
  bool aberto_ = false;
  bool eof_ = true;  // no current row while closed
  std::int64_t linhasAfetadas_ = 0;
  // The last Execute changed data and its count has not been asked yet.
  bool contagemPendente_ = false;
  // The count of the last Execute went with its statement, unasked.
  bool contagemPerdida_ = false;
  std::vector<unsigned char> sqlda_;  // output descriptor and its buffers
  std::vector<std::vector<char>> buffers_;
  std::vector<short> indicadores_;
  std::vector<TIB_Column> colunas_;
};
