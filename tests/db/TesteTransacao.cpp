// The transaction: automatic and explicit modes, the preview's savepoints, locks.
#include <gtest/gtest.h>

#include <chrono>

#include "ApoioAcesso.h"

namespace {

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

}  // namespace
