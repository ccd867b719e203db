// A connection (attachment) to one database through the client library.
#pragma once

#include <string>
#include <vector>

#include "IBErros.h"
#include "IBTipos.h"
#include "ListaTexto.h"

class TIB_Transaction;
class TIB_Cursor;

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

  // For the statements of the access layer (cursor, block): the
  // attachment's handle, raising when not connected.
  HandleFb& HandleBanco();

 private:
  // A transaction and a cursor live and die with their connection, which
  // ends them when it detaches.
  friend class TIB_Transaction;
  friend class TIB_Cursor;
  void ExigeDesconectado() const;

  std::string databaseName_;
  std::string password_;
  HandleFb handle_ = 0;
  std::vector<TIB_Transaction*> transacoes_;
  std::vector<TIB_Cursor*> cursores_;
};
