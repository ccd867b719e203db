// The access layer against real embedded databases.
#include <gtest/gtest.h>

#include <locale.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>

#include "BancoTeste.h"
#include "ClienteFirebird.h"
#include "IBAcesso.h"
#include "IBBloco.h"

namespace {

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

TEST_F(Acesso, ModoAutomaticoConfirmaAlteracaoAoFimDoExecute) {
  Cliente a(banco.Caminho()), b(banco.Caminho());
  a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('2188', 'C', 10021)");
  EXPECT_FALSE(a.transacao.TransactionIsActive());
  b.Consulta("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '2188'");
  ASSERT_FALSE(b.cursor.Eof());
  EXPECT_EQ(b.cursor.FieldByName("pre_tipo").AsString(), "C");
  b.cursor.Close();

  a.Executa("UPDATE PREFIXO SET PRE_TIPO = 'CX' WHERE PRE_PREFIX = '2188'");
  // b's query left its transaction open (read committed): it sees the commit.
  EXPECT_TRUE(b.transacao.TransactionIsActive());
  b.Consulta("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '2188'");
  EXPECT_EQ(b.cursor.FieldByName("PRE_TIPO").AsString(), "CX");
}

TEST_F(Acesso, ConsultaDeixaTransacaoAbertaQueATransacaoExplicitaContinua) {
  Cliente a(banco.Caminho()), b(banco.Caminho());
  a.Consulta("SELECT COUNT(*) FROM PREFIXO");
  a.cursor.Close();
  EXPECT_TRUE(a.transacao.TransactionIsActive());
  EXPECT_FALSE(a.transacao.InTransaction());
  a.transacao.StartTransaction();
  a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('1188', 'C')");
  // Inside the explicit transaction nothing is committed before Commit.
  b.Consulta("SELECT COUNT(*) FROM PREFIXO");
  EXPECT_EQ(b.cursor.Fields(0)->AsInteger(), 0);
  b.cursor.Close();
  a.transacao.Commit();
  EXPECT_FALSE(a.transacao.InTransaction());
  EXPECT_FALSE(a.transacao.TransactionIsActive());
  b.Consulta("SELECT COUNT(*) FROM PREFIXO");
  EXPECT_EQ(b.cursor.Fields(0)->AsInteger(), 1);
}

TEST_F(Acesso, FalhaDentroDaTransacaoExplicitaMantemNaIniciadaEConfirmaOResto) {
  Cliente a(banco.Caminho());
  a.transacao.StartTransaction();
  a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2188', 'C')");
  EXPECT_THROW(a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2188', 'C')"),
               EIB_ISCError);
  a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2189', 'C')");
  EXPECT_TRUE(a.transacao.InTransaction());
  try {
    a.transacao.StartTransaction();
    FAIL() << "a second StartTransaction must fail";
  } catch (const EIB_TransactionError& e) {
    EXPECT_STREQ(e.what(), "Transaction has already been started");
  }
  EXPECT_TRUE(a.transacao.InTransaction());
  a.transacao.Commit();
  EXPECT_EQ(banco.Consulta("SELECT PRE_PREFIX FROM PREFIXO ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"2188"}, {"2189"}}));
}

TEST_F(Acesso, RollbackDesfazEDevolveAoModoAutomatico) {
  Cliente a(banco.Caminho());
  a.transacao.StartTransaction();
  a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2188', 'C')");
  a.transacao.Rollback();
  EXPECT_FALSE(a.transacao.InTransaction());
  EXPECT_EQ(banco.Valor("SELECT COUNT(*) FROM PREFIXO"), "0");
  a.transacao.StartTransaction();  // usable again
  a.transacao.Commit();
  a.transacao.Commit();  // nothing active: nothing happens
}

// Preview mode: explicit steps become savepoints of one physical transaction
// that nobody else sees and that ends rolled back, whatever the steps did.
TEST_F(Acesso, SimulacaoFazPassosComoSavepointsEDesfazTudoNoFim) {
  Cliente a(banco.Caminho()), b(banco.Caminho());
  a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('1188', 'C', 10011)");
  auto conta = [](Cliente& c) {
    c.Consulta("SELECT COUNT(*) FROM PREFIXO");
    const auto n = c.cursor.Fields(0)->AsInteger();
    c.cursor.Close();
    return n;
  };

  a.transacao.IniciaSimulacao();
  EXPECT_TRUE(a.transacao.EmSimulacao());
  // automatic mode: not committed
  a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('2188', 'C', 10021)");
  // a step that commits
  a.transacao.StartTransaction();
  a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('3188', 'C', 10031)");
  a.transacao.Commit();
  // a step undone: only its own change goes
  a.transacao.StartTransaction();
  a.Executa("DELETE FROM PREFIXO");
  EXPECT_EQ(conta(a), 0);
  a.transacao.Rollback();
  EXPECT_EQ(conta(a), 3);
  // a step left open by a failure blocks the next one, as in a real run
  a.transacao.StartTransaction();
  EXPECT_THROW(a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('3188')"), EIB_ISCError);
  EXPECT_THROW(a.transacao.StartTransaction(), EIB_TransactionError);
  EXPECT_EQ(conta(b), 1);

  a.transacao.DesfazSimulacao();
  EXPECT_FALSE(a.transacao.EmSimulacao());
  EXPECT_FALSE(a.transacao.InTransaction());
  EXPECT_EQ(conta(a), 1);
  b.transacao.Commit();
  EXPECT_EQ(conta(b), 1);
  // back to normal: automatic mode commits again
  a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('2188', 'C', 10021)");
  b.transacao.Commit();
  EXPECT_EQ(conta(b), 2);
}

// A preview cut short by a disconnection commits nothing either.
TEST_F(Acesso, SimulacaoDesconectadaNaoConfirmaNada) {
  {
    Cliente a(banco.Caminho());
    a.transacao.IniciaSimulacao();
    a.transacao.StartTransaction();
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('2188', 'C', 10021)");
    a.transacao.Commit();
    a.conexao.Disconnect();
  }
  EXPECT_EQ(banco.Valor("SELECT COUNT(*) FROM PREFIXO"), "0");
}

// A released step still holds its rows to the end of the preview; rolling
// back to a mark set before it gives them back to other clients at once, and
// closes a step that a failure left open. What came before the mark stays.
TEST_F(Acesso, SimulacaoDesfazAteMarcaLiberaAsLinhasDosPassos) {
  for (const char* p : {"1188", "2188"})
    banco.Executa(std::string("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('") + p + "', 'C')");
  Cliente a(banco.Caminho()), b(banco.Caminho());
  // Whether b, a client of its own that never waits, may change the row.
  auto bAltera = [&b](const std::string& prefixo) {
    b.transacao.StartTransaction();
    try {
      b.Executa("UPDATE PREFIXO SET PRE_DEGRAU = 'b' WHERE PRE_PREFIX = '" + prefixo + "'");
      b.transacao.Rollback();
      return true;
    } catch (const EIB_ISCError&) {
      b.transacao.Rollback();
      return false;
    }
  };
  auto tipo = [&a](const std::string& prefixo) {
    a.Consulta("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '" + prefixo + "'");
    const std::string t = a.cursor.FieldByName("PRE_TIPO").AsString();
    a.cursor.Close();
    return t;
  };

  EXPECT_THROW(a.transacao.MarcaSimulacao("M"), EIB_TransactionError);  // not in preview mode
  a.transacao.IniciaSimulacao();
  a.Executa("UPDATE PREFIXO SET PRE_TIPO = 'CX' WHERE PRE_PREFIX = '1188'");
  a.transacao.MarcaSimulacao("M");
  a.transacao.StartTransaction();
  EXPECT_THROW(a.transacao.MarcaSimulacao("N"), EIB_TransactionError);  // a step is open
  a.Executa("UPDATE PREFIXO SET PRE_TIPO = 'CX' WHERE PRE_PREFIX = '2188'");
  a.transacao.Commit();
  EXPECT_FALSE(bAltera("2188"));
  a.transacao.StartTransaction();
  EXPECT_THROW(a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('2188')"), EIB_ISCError);

  EXPECT_TRUE(a.transacao.DesfazAteMarca("M"));
  EXPECT_FALSE(a.transacao.InTransaction());
  EXPECT_TRUE(bAltera("2188"));
  EXPECT_EQ(tipo("2188"), "C");
  EXPECT_FALSE(bAltera("1188"));
  EXPECT_EQ(tipo("1188"), "CX");
  // The mark is gone with it; steps go on as before.
  EXPECT_THROW(a.transacao.DesfazAteMarca("M"), EIB_ISCError);
  a.transacao.StartTransaction();
  a.transacao.Commit();
  a.transacao.MarcaSimulacao("M");
  EXPECT_FALSE(a.transacao.DesfazAteMarca("M"));

  a.transacao.DesfazSimulacao();
  EXPECT_TRUE(bAltera("1188"));
  EXPECT_EQ(banco.Valor("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '1188'"), "C");
}

TEST_F(Acesso, ConflitoDeBloqueioFalhaNaHoraSemEsperar) {
  banco.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2188', 'C')");
  Cliente a(banco.Caminho()), b(banco.Caminho());
  a.transacao.StartTransaction();
  a.Executa("UPDATE PREFIXO SET PRE_TIPO = 'CX' WHERE PRE_PREFIX = '2188'");
  const auto inicio = std::chrono::steady_clock::now();
  try {
    b.Executa("UPDATE PREFIXO SET PRE_TIPO = 'F' WHERE PRE_PREFIX = '2188'");
    FAIL() << "the second writer must meet the lock";
  } catch (const EIB_ISCError& e) {
    EXPECT_TRUE(e.ERRCODE == 335544336 || e.ERRCODE == 335544345) << e.ERRCODE;
    EXPECT_EQ(CodigoNoFim(e.what()), e.ERRCODE) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(3));
  a.transacao.Commit();
}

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

// A statement run alone with its values as parameters: every byte value
// arrives as it is, a NUL included; a query's one row comes back; nothing is
// handed to the trace; a text longer than a parameter holds is refused before
// anything reaches the server.
TEST_F(Acesso, ComandoAvulsoComParametros) {
  banco.Executa("CREATE TABLE BYTES (N INTEGER, S VARCHAR(300))");
  Cliente a(banco.Caminho());
  std::vector<std::string> rastreados;
  a.conexao.DefineRastreio([&](const std::string& texto) { rastreados.push_back(texto); });
  a.transacao.StartTransaction();
  TIB_Bloco avulso(a.conexao, a.transacao);
  std::string todos;
  for (int c = 0; c < 256; ++c) todos += static_cast<char>(c);
  todos += "fim";  // the reading trims control bytes at the end

  EXPECT_TRUE(avulso.ExecutaAnunciado("INSERT INTO BYTES (N, S) VALUES (?, ?)", {std::int64_t{7}, todos}).empty());
  EXPECT_EQ(avulso.ExecutaAnunciado("SELECT COUNT(*), MAX(N), MAX(OCTET_LENGTH(S)) FROM BYTES WHERE S = ?", {todos}),
            (std::vector<std::int64_t>{1, 7, 259}));
  const unsigned long pedidos = ClienteFirebird::PedidosDeComando();
  EXPECT_THROW(avulso.ExecutaAnunciado("INSERT INTO BYTES (N, S) VALUES (8, ?)", {std::string(32766, 'x')}),
               EIB_ValorError);
  EXPECT_EQ(ClienteFirebird::PedidosDeComando(), pedidos);
  EXPECT_TRUE(rastreados.empty());
  a.transacao.Commit();

  a.Consulta("SELECT N, S FROM BYTES");
  ASSERT_FALSE(a.cursor.Eof());
  EXPECT_EQ(a.cursor.FieldByName("N").AsInteger(), 7);
  EXPECT_EQ(a.cursor.FieldByName("S").AsString(), todos);
  a.cursor.Next();
  EXPECT_TRUE(a.cursor.Eof());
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

TEST_F(Acesso, ParametrosDaConexao) {
  TIB_Connection c;
  EXPECT_EQ(c.SQLDialect(), 3);
  c.Params.Add("SQL DIALECT=3");
  c.Params.Add("USER NAME=SYSDBA");
  c.Params.Add("PROTOCOL=TCP/IP");
  c.Params.Add("PASSWORD=velha");
  c.SetUsername("PRIVORTIX");
  c.SetPassword("mzq58hkt");
  EXPECT_EQ(c.Username(), "PRIVORTIX");
  EXPECT_EQ(c.Params.Values("user name"), "PRIVORTIX");
  EXPECT_EQ(c.Params.IndexOfName("password"), -1);
  EXPECT_EQ(c.Params.Values("PROTOCOL"), "TCP/IP");
  c.SetDatabaseName(banco.Caminho());
  EXPECT_EQ(c.DatabaseName(), banco.Caminho());
  c.Connect();
  EXPECT_TRUE(c.Connected());
  c.Connect();  // already connected: nothing
  for (auto muda : std::vector<std::function<void()>>{[&] { c.SetUsername("X"); },
                                                      [&] { c.SetPassword("X"); },
                                                      [&] { c.SetDatabaseName("X"); }}) {
    try {
      muda();
      FAIL();
    } catch (const EIB_ConnectionError& e) {
      EXPECT_STREQ(e.what(), "Cannot change while connected");
    }
  }
  EXPECT_EQ(c.Username(), "PRIVORTIX");
  c.SetConnected(false);
  EXPECT_FALSE(c.Connected());
  c.Disconnect();
}

TEST_F(Acesso, DesconectarOuDestruirNuncaConfirmaOQueFicouAberto) {
  {
    Cliente a(banco.Caminho());
    a.transacao.StartTransaction();
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2188', 'C')");
    a.conexao.Disconnect();
    EXPECT_FALSE(a.conexao.Connected());
    EXPECT_FALSE(a.transacao.TransactionIsActive());
    a.conexao.Connect();
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2189', 'C')");
    a.transacao.StartTransaction();
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('2190', 'C')");
  }  // destroyed with the explicit transaction open
  EXPECT_EQ(banco.Consulta("SELECT PRE_PREFIX FROM PREFIXO"),
            (std::vector<std::vector<std::string>>{{"2189"}}));
}

// The client's own SIGINT/SIGTERM handlers would keep a program running after
// it was told to end.
TEST_F(Acesso, SinaisDeFimFicamComOComportamentoPadrao) {
  Cliente a(banco.Caminho());
  for (int sinal : {SIGINT, SIGTERM}) {
    struct sigaction atual {};
    ASSERT_EQ(sigaction(sinal, nullptr, &atual), 0);
    EXPECT_EQ(atual.sa_handler, SIG_DFL) << "signal " << sinal;
  }
}

// The server's several message lines make one line, the primary code said
// once at its end: every failure is one line of the log. A message too long
// is cut before the code, which survives.
TEST_F(Acesso, ArquivoInexistenteDaErroDeEntradaSaidaNumaLinha) {
  const std::string longo = banco.Caminho() + "." + std::string(300, 'n');
  for (const std::string& arquivo : {banco.Caminho() + ".nao-existe", longo}) {
    TIB_Connection c;
    c.SetDatabaseName(arquivo);
    c.SetUsername("SYSDBA");
    try {
      c.Connect();
      ADD_FAILURE() << arquivo;
    } catch (const EIB_ISCError& e) {
      EXPECT_EQ(e.ERRCODE, 335544344);
      const std::string texto = e.what();
      if (arquivo != longo) {
        EXPECT_EQ(texto, "I/O error during \"open\" operation for file \"" + arquivo +
                             "\" / Error while trying to open file / No such file or directory (código 335544344)");
      } else {
        EXPECT_EQ(texto.size(), 255u) << texto;
        EXPECT_NE(texto.find("(...) (código 335544344)"), std::string::npos) << texto;
        EXPECT_EQ(CodigoNoFim(texto), 335544344) << texto;
      }
    }
    EXPECT_FALSE(c.Connected());
  }
}

TEST_F(Acesso, ExcecaoDoBancoMostraSoOProprioTextoEMensagemLongaECortada) {
  banco.Executa("CREATE EXCEPTION E_PROPRIA 'Prefixo bloqueado pelo cadastro'");
  banco.Executa(
      "CREATE TRIGGER T_PREFIXO FOR PREFIXO BEFORE INSERT AS BEGIN "
      "IF (NEW.PRE_PREFIX = 'X') THEN EXCEPTION E_PROPRIA; END");
  Cliente a(banco.Caminho());
  try {
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('X')");
    FAIL();
  } catch (const EIB_ISCError& e) {
    EXPECT_EQ(e.SQLCODE, -836);
    EXPECT_STREQ(e.what(), "Prefixo bloqueado pelo cadastro");
  }

  const std::string longo(300, 'Z');
  banco.Executa("CREATE EXCEPTION E_LONGA '" + longo + "'");
  banco.Executa(
      "CREATE TRIGGER T_PREFIXO_LONGA FOR PREFIXO BEFORE INSERT AS BEGIN "
      "IF (NEW.PRE_PREFIX = 'Y') THEN EXCEPTION E_LONGA; END");
  try {
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('Y')");
    FAIL();
  } catch (const EIB_ISCError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(250, 'Z') + "(...)");
  }

  // A trigger's text with line breaks of its own is still one line.
  banco.Executa(
      "CREATE TRIGGER T_PREFIXO_LINHAS FOR PREFIXO BEFORE INSERT AS BEGIN "
      "IF (NEW.PRE_PREFIX = 'W') THEN EXCEPTION E_PROPRIA 'Prefixo bloqueado' || ASCII_CHAR(13) || ASCII_CHAR(10) "
      "|| ASCII_CHAR(10) || '  pelo cadastro' || ASCII_CHAR(10); END");
  try {
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('W')");
    FAIL();
  } catch (const EIB_ISCError& e) {
    EXPECT_STREQ(e.what(), "Prefixo bloqueado / pelo cadastro");
  }
}

// The client builds its file-name converter once, from the locale of the
// thread that first hands it a name: here the fixture's database, created
// under this process's C locale (it never sets one), as a scheduled run
// would. A path with accents must still open, in the C locale and in a
// UTF-8 one.
TEST_F(Acesso, CaminhoComAcentosAbreEmQualquerLocalidade) {
  BancoTemporario acentuado(true, PastaComAcentos);
  acentuado.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('2188')");
  ASSERT_NE(acentuado.Caminho().find("Instalação"), std::string::npos);

  for (const char* localidade : {"C", "C.UTF-8"}) {
    if (setlocale(LC_ALL, localidade) == nullptr) {
      std::cout << "locale " << localidade << " not installed: case left out\n";
      continue;
    }
    Cliente a(acentuado.Caminho());
    a.Consulta("SELECT PRE_PREFIX FROM PREFIXO");
    ASSERT_FALSE(a.cursor.Eof()) << localidade;
    EXPECT_EQ(a.cursor.Fields(0)->AsString(), "2188") << localidade;
    a.cursor.Close();
  }
  setlocale(LC_ALL, "C");
  // The old database still opens after the other: one converter for all.
  Cliente b(banco.Caminho());
}

// A name that is not UTF-8 goes to the client as before, in the system's
// character set, and is refused as a connection string that cannot be
// converted; nothing is opened in its place.
TEST_F(Acesso, CaminhoQueNaoEhUtf8ContinuaRecusado) {
  TIB_Connection c;
  c.SetDatabaseName(banco.Caminho() + "\xE7\xE3o");  // "ção" in Latin-1
  c.SetUsername("SYSDBA");
  try {
    c.Connect();
    FAIL() << "connected to a name that is not UTF-8";
  } catch (const EIB_ISCError& e) {
    EXPECT_EQ(e.ERRCODE, 335544972) << e.what();  // bad connection string
  }
  EXPECT_FALSE(c.Connected());
}

TEST(Utf8Valido, SoTextoUtf8BemFormado) {
  const std::pair<std::string, bool> casos[] = {
      {"", true},
      {"/dados/VORTALINEX.FDB", true},
      {"/srv/Instalação/Tarifação.fdb", true},
      {"\xF0\x9F\x93\x9E", true},          // four bytes: U+1F4DE
      {"\xE7\xE3o", false},               // Latin-1
      {"a\xC3", false},                   // cut in the middle of a character
      {"\xC3\x28", false},                // continuation byte missing
      {"\xC0\xAF", false},                // overlong "/"
      {"\xE0\x80\xAF", false},            // overlong "/" in three bytes
      {"\xED\xA0\x80", false},            // surrogate half
      {"\xF4\x90\x80\x80", false},        // past U+10FFFF
      {"\x80", false},                    // lone continuation byte
  };
  for (const auto& [texto, valido] : casos) EXPECT_EQ(ClienteFirebird::Utf8Valido(texto), valido) << texto;
}

}  // namespace

namespace {

// A refused metadata change always has the same primary code; what was wrong
// is only in the codes after it, and the engine's guards choose by those.
TEST_F(Acesso, RecusaDeMetadadosTrazOMotivoNosCodigos) {
  banco.Executa("CREATE INDEX PREFIXO_TIPO ON PREFIXO (PRE_TIPO)");
  struct Caso {
    const char* comando;
    long motivo;  // 0: neither "already there" code
  };
  const Caso casos[] = {
      {"CREATE TABLE PREFIXO (X INTEGER)", CodigosISC::TabelaJaExiste},
      {"CREATE INDEX PREFIXO_TIPO ON PREFIXO (PRE_TIPO)", CodigosISC::IndiceJaExiste},
      {"CREATE INDEX OUTRO_INDICE ON NAO_EXISTE (X)", 0},
  };
  Cliente a(banco.Caminho());
  for (const Caso& caso : casos) {
    try {
      a.transacao.StartTransaction();
      a.Executa(caso.comando);
      ADD_FAILURE() << caso.comando;
    } catch (const EIB_ISCError& e) {
      a.transacao.Rollback();
      EXPECT_EQ(e.ERRCODE, 335544351) << caso.comando;  // unsuccessful metadata update
      ASSERT_FALSE(e.Codigos.empty()) << caso.comando;
      EXPECT_EQ(e.Codigos.front(), e.ERRCODE) << caso.comando;
      for (long codigo : {CodigosISC::TabelaJaExiste, CodigosISC::IndiceJaExiste})
        EXPECT_EQ(e.TemCodigo(codigo), codigo == caso.motivo) << caso.comando << " " << codigo;
    }
  }
}

}  // namespace
