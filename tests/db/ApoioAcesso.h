// What the access layer's tests share: a client of a database, and a fresh
// embedded database per test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "BancoTeste.h"
#include "IBAcesso.h"

// One client of a database: its connection, transaction and cursor.
struct Cliente {
  TIB_Connection conexao;
  TIB_Transaction transacao{conexao};
  TIB_Cursor cursor{conexao, transacao};

  explicit Cliente(const std::string& banco, const std::string& usuario = "SYSDBA") {
    conexao.SetDatabaseName(banco);
    conexao.SetUsername(usuario);
    conexao.SetPassword("masterkey");
    conexao.Connect();
  }
  void Executa(const std::string& sql) {
    cursor.SQL.Clear();
    cursor.SQL.Add(sql);
    cursor.Execute();
  }
  void Consulta(const std::string& sql) {
    cursor.SQL.Clear();
    cursor.SQL.Add(sql);
    cursor.First();
  }
};

class Acesso : public ::testing::Test {
 protected:
  BancoTemporario banco;
};
