// The cursor and its columns: counts, values by type, states, names.
#include <gtest/gtest.h>

#include "ApoioAcesso.h"

namespace {

// The engine decides by these counts whether a status update found its row,
// so a count of the wrong statement, or one that survives a failure, would
// turn a missed row into a success.
TEST_F(Acesso, LinhasAfetadasPeloUltimoExecute) {
  banco.Executa("CREATE TABLE AGENDA (DDD CHAR(3), SITUACAO SMALLINT)");
  banco.Executa("INSERT INTO AGENDA VALUES ('21 ', 0)");
  banco.Executa("INSERT INTO AGENDA VALUES ('21' || ASCII_CHAR(9), 0)");
  banco.Executa("INSERT INTO AGENDA VALUES (' 22', 0)");
  Cliente a(banco.Caminho());
  struct Caso {
    const char* comando;
    std::int64_t linhas;
  };
  const Caso casos[] = {
      {"INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2188', 'C')", 1},
      {"INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) SELECT '21' || DDD, 'C' FROM AGENDA", 3},
      {"UPDATE PREFIXO SET PRE_TIPO = 'CX' WHERE PRE_PREFIX LIKE '21%'", 4},
      // Blanks pad CHAR values; a TAB does not.
      {"UPDATE AGENDA SET SITUACAO = 1 WHERE DDD = '21'", 1},
      {"UPDATE AGENDA SET SITUACAO = 1 WHERE DDD = '22'", 0},
      {"DELETE FROM PREFIXO WHERE PRE_TIPO = 'CX' AND PRE_PREFIX <> '2188'", 3},
      {"SELECT COUNT(*) FROM PREFIXO", 0},
      {"EXECUTE BLOCK AS BEGIN INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('1'); "
       "UPDATE PREFIXO SET PRE_TIPO = 'F'; END",
       3},
      {"CREATE TABLE OUTRA (X INTEGER)", 0},
  };
  for (const Caso& caso : casos) {
    a.Executa(caso.comando);
    EXPECT_EQ(a.cursor.RowsAffected(), caso.linhas) << caso.comando;
  }

  // Inside an explicit transaction, and after a statement that failed.
  a.transacao.StartTransaction();
  a.Executa("UPDATE PREFIXO SET PRE_TIPO = 'C'");
  EXPECT_EQ(a.cursor.RowsAffected(), 2);
  EXPECT_THROW(a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('2188')"), EIB_ISCError);
  EXPECT_EQ(a.cursor.RowsAffected(), 0);
  a.transacao.Rollback();

  // In an explicit transaction the count is asked of the server when it is
  // read: still known after the transaction ends, no longer once the text
  // changed without it being read, rather than a count of nothing.
  a.transacao.StartTransaction();
  a.Executa("UPDATE PREFIXO SET PRE_TIPO = 'F'");
  a.transacao.Commit();
  EXPECT_EQ(a.cursor.RowsAffected(), 2);
  a.transacao.StartTransaction();
  a.Executa("DELETE FROM PREFIXO WHERE PRE_PREFIX = '2188'");
  a.cursor.SQL.Clear();
  EXPECT_THROW(a.cursor.RowsAffected(), EIB_StatementError);
  a.transacao.Rollback();
}

TEST_F(Acesso, ValoresDasColunasPorTipo) {
  banco.Executa(
      "CREATE TABLE TIPOS (C3 CHAR(3), V VARCHAR(10), I INTEGER, S SMALLINT, T TIMESTAMP, "
      "N NUMERIC(9,2), D DATE)");
  banco.Executa(
      "INSERT INTO TIPOS VALUES ('11', '  7 ', -42, 5, '2013-11-25 18:00:00', -12.50, '1899-12-30')");
  banco.Executa("INSERT INTO TIPOS (C3) VALUES (NULL)");
  Cliente a(banco.Caminho());
  a.Consulta("SELECT * FROM TIPOS ORDER BY I NULLS LAST");
  auto& c = a.cursor;
  EXPECT_EQ(c.FieldByName("C3").AsString(), "11");
  EXPECT_EQ(c.FieldByName("V").AsString(), "  7");  // leading blanks stay
  EXPECT_EQ(c.FieldByName("V").AsInteger(), 7);
  EXPECT_EQ(c.FieldByName("I").AsString(), "-42");
  EXPECT_EQ(c.FieldByName("I").AsInteger(), -42);
  EXPECT_EQ(c.FieldByName("S").AsInteger(), 5);
  EXPECT_EQ(c.FieldByName("N").AsInteger(), -12);
  // 25/11/2013 is day 41603 after 30/12/1899; 18:00 is three quarters of a day.
  EXPECT_DOUBLE_EQ(c.FieldByName("T").AsDateTime(), 41603.75);
  EXPECT_DOUBLE_EQ(c.FieldByName("D").AsDateTime(), 0.0);
  c.Next();
  ASSERT_FALSE(c.Eof());
  for (const char* nome : {"C3", "V", "I", "S", "T", "N"}) {
    EXPECT_EQ(c.FieldByName(nome).AsString(), "") << nome;
    EXPECT_EQ(c.FieldByName(nome).AsInteger(), 0) << nome;
    EXPECT_EQ(c.FieldByName(nome).AsDateTime(), 0.0) << nome;
  }
  c.Next();
  EXPECT_TRUE(c.Eof());
}

TEST_F(Acesso, InteiroDeTexto) {
  banco.Executa("CREATE TABLE TXT (ORDEM INTEGER, V VARCHAR(20))");
  const std::vector<std::pair<std::string, long long>> validos = {
      {"", 0}, {"  ", 0}, {" 15 ", 15}, {"-3", -3}, {"12.9", 12}, {"-12.9", -12}};
  for (std::size_t i = 0; i < validos.size(); ++i)
    banco.Executa("INSERT INTO TXT VALUES (" + std::to_string(i) + ", '" + validos[i].first + "')");
  banco.Executa("INSERT INTO TXT VALUES (99, '12a')");
  Cliente a(banco.Caminho());
  a.Consulta("SELECT V FROM TXT ORDER BY ORDEM");
  for (const auto& [texto, esperado] : validos) {
    ASSERT_FALSE(a.cursor.Eof());
    EXPECT_EQ(a.cursor.Fields(0)->AsInteger(), esperado) << "'" << texto << "'";
    a.cursor.Next();
  }
  EXPECT_THROW(a.cursor.Fields(0)->AsInteger(), EIB_Error);
}

TEST_F(Acesso, MaximoDeTabelaVaziaLeZero) {
  Cliente a(banco.Caminho());
  a.Consulta("SELECT MAX(CNT_CODIGO) FROM CONTATO");
  ASSERT_FALSE(a.cursor.Eof());
  EXPECT_EQ(a.cursor.Fields(0)->AsInteger(), 0);
  EXPECT_EQ(a.cursor.Fields(1), nullptr);
  EXPECT_EQ(a.cursor.Fields(-1), nullptr);
}

TEST_F(Acesso, EstadosDoCursor) {
  banco.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('1', 'C')");
  banco.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2', 'C')");
  Cliente a(banco.Caminho());
  auto& c = a.cursor;

  a.Consulta("SELECT PRE_PREFIX FROM PREFIXO WHERE PRE_PREFIX = 'nada'");
  EXPECT_TRUE(c.Active());
  EXPECT_TRUE(c.Eof());
  c.Close();
  c.Close();

  a.Consulta("SELECT PRE_PREFIX FROM PREFIXO ORDER BY 1");
  c.Next();
  EXPECT_EQ(c.FieldByName("PRE_PREFIX").AsString(), "2");
  c.First();  // already open: stays on its row
  EXPECT_EQ(c.FieldByName("PRE_PREFIX").AsString(), "2");
  try {
    c.Execute();
    FAIL();
  } catch (const EIB_StatementError& e) {
    EXPECT_STREQ(e.what(), "Statement has already been opened");
  }
  c.Next();
  EXPECT_TRUE(c.Eof());
  try {
    c.Next();
    FAIL();
  } catch (const EIB_DatasetError& e) {
    EXPECT_STREQ(e.what(), "At end of Dataset");
  }
  // A change of the text closes the cursor.
  c.SQL.Clear();
  EXPECT_FALSE(c.Active());
  c.SQL.Add("SELECT PRE_PREFIX FROM PREFIXO ORDER BY 1");
  c.First();
  EXPECT_EQ(c.FieldByName("PRE_PREFIX").AsString(), "1");
}

TEST_F(Acesso, FieldByNameNormalizaOuExigeONomeExato) {
  banco.Executa("CREATE TABLE NOMES (\"Misto\" INTEGER, SIMPLES INTEGER)");
  banco.Executa("INSERT INTO NOMES VALUES (1, 2)");
  Cliente a(banco.Caminho());
  a.Consulta("SELECT * FROM NOMES");
  EXPECT_EQ(a.cursor.FieldByName("  simples ").AsInteger(), 2);
  EXPECT_EQ(a.cursor.FieldByName("\"Misto\"").AsInteger(), 1);
  try {
    a.cursor.FieldByName("misto");
    FAIL();
  } catch (const EIB_StatementError& e) {
    EXPECT_STREQ(e.what(), "FieldName: misto not found");
  }
}

}  // namespace
