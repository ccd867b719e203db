// A statement of a connection in a transaction: run once (Execute), or
// opened and read row by row (First, Next).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IBColuna.h"
#include "IBTransacao.h"
#include "ListaTexto.h"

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
  friend class TIB_Connection;   // frees the statement on detach
  friend class TIB_Transaction;  // closes the cursor when it ends
  void TextoMudou() noexcept;
  void Prepara();
  void Dispara();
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
