// The access layer and the security service against the private test server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BancoTeste.h"
#include "IBAcesso.h"
#include "IBSecurityService.h"

namespace {

// Runs every test against the private server. SetUp copies the server's description into servidor,
// or fails the test when ServidorPrivado returns nothing.
class Servidor : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = ServidorPrivado();
    // A fatal failure in SetUp keeps gtest from running the test body.
    if (!s) GTEST_FAIL() << "no private test server (INSERE9_FB_ESTADO); run through ctest";
    servidor = *s;
  }

  // Attaches with these credentials. It returns 0 after disconnecting on success, or the ERRCODE
  // of the EIB_ISCError that Connect throws; other exceptions pass through. A failed Connect must
  // leave the connection unconnected.
  long CodigoDoConnect(const std::string& banco, const std::string& usuario, const std::string& senha) {
    TIB_Connection c;
    c.SetDatabaseName(banco);
    c.SetUsername(usuario);
    c.SetPassword(senha);
    try {
      c.Connect();
    } catch (const EIB_ISCError& e) {
      EXPECT_FALSE(c.Connected());
      return e.ERRCODE;
    }
    c.Disconnect();
    return 0;
  }

  // Attached as SYSDBA, ready for AddUser.
  void Anexa(TIBSecurityService& s, const std::string& senha) {
    // Params are cleared first, so a second Anexa on the same service does not keep the previous
    // user and password lines.
    s.ServerName = servidor.host;
    s.Params.Clear();
    s.Params.Add("user_name=SYSDBA");
    s.Params.Add("password=" + senha);
    s.SetActive(true);
  }

  // Removes an account left by an earlier test run.
  void RemoveConta(const std::string& nome) {
    // Drops the account with isql-fb against VORTALINEX. Output is discarded and the exit status
    // ignored, so a missing account is no error. The doubled backslash reaches printf as \n,
    // splitting the two statements.
    const std::string comando = "printf 'drop user " + nome + ";\\ncommit;\\n' | isql-fb -q -u SYSDBA -p " +
                                servidor.senhaSysdba + " " + servidor.Banco("VORTALINEX") +
                                " >/dev/null 2>&1";
    (void)std::system(comando.c_str());
  }

  ServidorTeste servidor;
};

TEST_F(Servidor, CodigosDeErroDaConexao) {
  struct Caso {
    const char* descricao;
    std::string banco, usuario, senha;
    long codigo;
  };
  // An unknown account and a wrong password expect the same code, as do a missing alias and a
  // missing file; the closed port expects another, and 0 means connected.
  const std::vector<Caso> casos = {
      {"account unknown to the server", servidor.Banco("VORTALINEX"), "NINGUEMAQUI", "x", 335544472},
      {"wrong password", servidor.Banco("VORTALINEX"), "SYSDBA", "errada", 335544472},
      {"alias that does not exist", servidor.Banco("NAOEXISTE"), "SYSDBA", servidor.senhaSysdba, 335544344},
      {"file that does not exist", servidor.Banco(servidor.raiz + "/data/nada.fdb"), "SYSDBA",
       servidor.senhaSysdba, 335544344},
      {"closed port", "127.0.0.1/" + std::to_string(PortaFechada()) + ":VORTALINEX", "SYSDBA", "x", 335544721},
      {"good login", servidor.Banco("TARIFACAO"), "SYSDBA", servidor.senhaSysdba, 0},
  };
  for (const Caso& c : casos) EXPECT_EQ(CodigoDoConnect(c.banco, c.usuario, c.senha), c.codigo) << c.descricao;
}

TEST_F(Servidor, AddUserCriaContaQueEntraEQueNaoPodeSerCriadaDeNovo) {
  // Clears leftovers, then proves the account cannot log in yet, so the successful login after
  // AddUser shows that AddUser created it.
  RemoveConta("INSERE9TESTE");
  ASSERT_EQ(CodigoDoConnect(servidor.Banco("VORTALINEX"), "INSERE9TESTE", "s3nha"), 335544472);

  TIBSecurityService s;
  Anexa(s, servidor.senhaSysdba);
  ASSERT_TRUE(s.Active());
  s.UserName = "INSERE9TESTE";
  s.Password = "s3nha";
  s.FirstName = "TESTE";
  s.UserID = 7;
  s.AddUser();
  // The fields are single-use, the name is kept.
  EXPECT_EQ(s.UserName, "INSERE9TESTE");
  EXPECT_EQ(s.Password, "");
  EXPECT_EQ(s.FirstName, "");
  EXPECT_EQ(s.UserID, 0);
  EXPECT_EQ(CodigoDoConnect(servidor.Banco("VORTALINEX"), "INSERE9TESTE", "s3nha"), 0);

  // Adding the same name again throws EIBInterBaseError, even with another password.
  s.Password = "outra";
  EXPECT_THROW(s.AddUser(), EIBInterBaseError);
  s.SetActive(false);
  EXPECT_FALSE(s.Active());
  // A second deactivation of an inactive service must not throw.
  s.SetActive(false);
  RemoveConta("INSERE9TESTE");
}

TEST_F(Servidor, ServicoRecusaSenhaErradaDoAdministrador) {
  TIBSecurityService s;
  try {
    // A wrong administrator password makes Anexa's SetActive throw, and the service stays
    // inactive.
    Anexa(s, "naoeessa");
    FAIL();
  } catch (const EIBInterBaseError& e) {
    EXPECT_EQ(e.ErrorCode, 335544472);
  }
  EXPECT_FALSE(s.Active());
}

TEST_F(Servidor, ServicoSemNomeDeServidorFalhaAntesDoCliente) {
  TIBSecurityService s;
  // With no ServerName, SetActive fails with EIBClientError, not a server error.
  s.Params.Add("user_name=SYSDBA");
  try {
    s.SetActive(true);
    FAIL();
  } catch (const EIBClientError& e) {
    EXPECT_STREQ(e.what(), "Server Name Missing");
  }
  EXPECT_FALSE(s.Active());
}

TEST_F(Servidor, SegundoServidorTemOutraSenhaDeAdministrador) {
  // Each administrator password works only on its own server.
  auto outro = ServidorOutraSenha();
  ASSERT_TRUE(outro.has_value());
  EXPECT_NE(outro->senhaSysdba, servidor.senhaSysdba);
  EXPECT_EQ(CodigoDoConnect(outro->Banco("VORTALINEX"), "SYSDBA", servidor.senhaSysdba), 335544472);
  EXPECT_EQ(CodigoDoConnect(outro->Banco("VORTALINEX"), "SYSDBA", outro->senhaSysdba), 0);
}

// What the engine decides by: through the remote protocol, as embedded, a
// key another session holds uncommitted is refused like a committed one but
// not seen by a read, a row it changed is a conflict at once, and the rows a
// statement changed are counted.
TEST_F(Servidor, OutraSessaoSemConfirmarRecusaChaveEBloqueiaLinha) {
  // Member order matters: transacao and cursor are built from conexao, so conexao must be declared
  // first.
  struct Cliente {
    TIB_Connection conexao;
    TIB_Transaction transacao{conexao};
    TIB_Cursor cursor{conexao, transacao};
    Cliente(const std::string& banco, const std::string& senha) {
      conexao.SetDatabaseName(banco);
      conexao.SetUsername("SYSDBA");
      conexao.SetPassword(senha);
      conexao.Connect();
    }
    void Executa(const std::string& sql) {
      cursor.SQL.Clear();
      cursor.SQL.Add(sql);
      cursor.Execute();
    }
    // Opens the query with First, reports whether a row came, and closes the cursor so the next
    // Executa can reuse it.
    bool Acha(const std::string& sql) {
      cursor.SQL.Clear();
      cursor.SQL.Add(sql);
      cursor.First();
      const bool achou = !cursor.Eof();
      cursor.Close();
      return achou;
    }
  };
  const std::string banco = servidor.Banco("TARIFACAO");
  Cliente a(banco, servidor.senhaSysdba), b(banco, servidor.senhaSysdba);
  // Drops a table left by an earlier run; the error when it is absent is ignored.
  try {
    a.Executa("DROP TABLE INSERE9_CONCORRENCIA");
  } catch (const EIB_ISCError&) {
  }
  a.Executa("CREATE TABLE INSERE9_CONCORRENCIA (ID INTEGER NOT NULL PRIMARY KEY, X INTEGER)");
  a.Executa("INSERT INTO INSERE9_CONCORRENCIA VALUES (2, 0)");
  EXPECT_EQ(a.cursor.RowsAffected(), 1);

  // b holds an uncommitted key 1 and an uncommitted change to row 2.
  b.transacao.StartTransaction();
  b.Executa("INSERT INTO INSERE9_CONCORRENCIA VALUES (1, 0)");
  b.Executa("UPDATE INSERE9_CONCORRENCIA SET X = 1 WHERE ID = 2");

  a.transacao.StartTransaction();
  try {
    // a's duplicate key is refused although b has not committed.
    a.Executa("INSERT INTO INSERE9_CONCORRENCIA VALUES (1, 5)");
    ADD_FAILURE() << "the uncommitted key was accepted";
  } catch (const EIB_ISCError& e) {
    EXPECT_EQ(e.ERRCODE, 335544665) << e.what();
  }
  // Yet a's read does not see b's uncommitted row.
  EXPECT_FALSE(a.Acha("SELECT 1 FROM INSERE9_CONCORRENCIA WHERE ID = 1"));
  try {
    a.Executa("UPDATE INSERE9_CONCORRENCIA SET X = 2 WHERE ID = 2");
    ADD_FAILURE() << "the locked row was changed";
  } catch (const EIB_ISCError& e) {
    // Either of two codes is accepted for the conflict on the changed row.
    EXPECT_TRUE(e.ERRCODE == 335544336 || e.ERRCODE == 335544345) << e.what();
  }
  // An update that matches no row succeeds with a count of 0.
  a.Executa("UPDATE INSERE9_CONCORRENCIA SET X = 3 WHERE ID = 3");
  EXPECT_EQ(a.cursor.RowsAffected(), 0);
  a.transacao.Rollback();

  // a's transaction, started before b's commit, now finds row 1, so its reads see other sessions'
  // commits.
  b.transacao.Commit();
  EXPECT_TRUE(a.Acha("SELECT 1 FROM INSERE9_CONCORRENCIA WHERE ID = 1"));
  a.transacao.Commit();
  // A table that an attachment has used cannot be dropped while it lives.
  a.conexao.Disconnect();
  b.conexao.Disconnect();
  // The temporary Cliente is a fresh attachment, destroyed at the end of the statement.
  Cliente(banco, servidor.senhaSysdba).Executa("DROP TABLE INSERE9_CONCORRENCIA");
}

}  // namespace
