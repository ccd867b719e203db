// One transaction over two databases, committed in two phases, and what is
// left of one whose program stopped between them.
#include <gtest/gtest.h>

#include "ApoioAcesso.h"

namespace {

// Gives each test two separate temporary databases, so that one distributed transaction spans two
// attachments.
struct DoisBancos : public ::testing::Test {
  BancoTemporario bancoA, bancoB;
};

// Counts the rows with this prefix in a transaction that it starts and commits itself, so it sees
// only what other transactions committed. The cursor is closed before Commit. The client must not
// already be in an explicit transaction, or StartTransaction throws.
std::int64_t Conta(Cliente& c, const std::string& prefixo) {
  c.transacao.StartTransaction();
  c.Consulta("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '" + prefixo + "'");
  const std::int64_t n = c.cursor.Fields(0)->AsInteger();
  c.cursor.Close();
  c.transacao.Commit();
  return n;
}

TEST_F(DoisBancos, ConfirmaNosDoisOuDesfazNosDois) {
  Cliente a(bancoA.Caminho()), b(bancoB.Caminho());
  {
    // Each part pairs a client's transaction with a table list and 0. The block at the end of this
    // test shows that the listed tables are reserved against other writers while t lives.
    TIB_TransacaoDistribuida t({{&a.transacao, {{"PREFIXO"}, 0}}, {&b.transacao, {{"PREFIXO"}, 0}}});
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('1')");
    b.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('1')");
    // A part does not end on its own.
    EXPECT_THROW(a.transacao.Commit(), EIB_TransactionError);
    // Prepara runs on both parts before Confirma commits either; that is the order the two phases
    // require.
    t.Prepara();
    t.Confirma();
    // Once confirmed, the part is back in automatic mode.
    EXPECT_FALSE(a.transacao.InTransaction());
  }
  // Fresh attachments read each database, so the counts show only committed rows.
  Cliente outroA(bancoA.Caminho()), outroB(bancoB.Caminho());
  EXPECT_EQ(Conta(outroA, "1"), 1);
  EXPECT_EQ(Conta(outroB, "1"), 1);
  {
    TIB_TransacaoDistribuida t({{&a.transacao, {{"PREFIXO"}, 0}}, {&b.transacao, {{"PREFIXO"}, 0}}});
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('2')");
    b.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('2')");
    // Desfaz rolls back both parts, so '2' is counted 0 in each database below.
    t.Desfaz();
  }
  {
    // Gone out of scope unprepared: rolled back as well.
    TIB_TransacaoDistribuida t({{&a.transacao, {{"PREFIXO"}, 0}}, {&b.transacao, {{"PREFIXO"}, 0}}});
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('3')");
  }
  // A total of 0 covers '2', undone explicitly, and '3', undone when t left scope unprepared.
  EXPECT_EQ(Conta(outroA, "2") + Conta(outroB, "2") + Conta(outroA, "3"), 0);
  // Its tables were reserved: another writer is refused while it lasts.
  TIB_TransacaoDistribuida t({{&a.transacao, {{"PREFIXO"}, 0}}, {&b.transacao, {{"PREFIXO"}, 0}}});
  // outroB is a separate attachment to bancoB. Its insert into the reserved PREFIXO throws, and
  // the Rollback ends the failed explicit step.
  outroB.transacao.StartTransaction();
  EXPECT_THROW(outroB.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('4')"), EIB_ISCError);
  outroB.transacao.Rollback();
}

// Prepared and never committed: each database keeps its part in limbo, with
// a description naming both; committing both by reconnection finishes it.
TEST_F(DoisBancos, PreparadaFicaEmLimboAteQueAlguemAEncerre) {
  {
    Cliente a(bancoA.Caminho()), b(bancoB.Caminho());
    // Empty table lists: nothing is reserved here.
    TIB_TransacaoDistribuida t({{&a.transacao, {{}, 0}}, {&b.transacao, {{}, 0}}});
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('5')");
    b.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('5')");
    t.Prepara();
    // Once prepared, Desfaz throws, and leaving scope without Confirma leaves both parts in limbo.
    EXPECT_THROW(t.Desfaz(), EIB_TransactionError);
  }
  Cliente a(bancoA.Caminho()), b(bancoB.Caminho());
  a.transacao.StartTransaction();
  b.transacao.StartTransaction();
  // Limbo lists and server paths are read inside a started transaction, which is then committed.
  const std::vector<TransacaoEmLimbo> limboA = TransacoesEmLimbo(a.transacao);
  const std::vector<TransacaoEmLimbo> limboB = TransacoesEmLimbo(b.transacao);
  const std::string caminhoA = CaminhoNoServidor(a.transacao), caminhoB = CaminhoNoServidor(b.transacao);
  a.transacao.Commit();
  b.transacao.Commit();
  ASSERT_EQ(limboA.size(), 1u);
  ASSERT_EQ(limboB.size(), 1u);
  // A's description lists two participants in order, A's own id and then B's id, so each part
  // names the other.
  ASSERT_EQ(limboA[0].participantes.size(), 2u);
  EXPECT_EQ(limboA[0].participantes[0].banco, caminhoA);
  EXPECT_EQ(limboA[0].participantes[0].transacao, limboA[0].id);
  EXPECT_EQ(limboA[0].participantes[1].banco, caminhoB);
  EXPECT_EQ(limboA[0].participantes[1].transacao, limboB[0].id);
  b.transacao.StartTransaction();
  EXPECT_EQ(EstadoTransacao(b.transacao, limboB[0].id), EstadoDuasFases::EmLimbo);
  b.transacao.Commit();

  // A is committed and B rolled back; deciding them differently shows that each database settles
  // its part on its own, as the counts 1 and 0 confirm.
  EncerraTransacaoEmLimbo(a.conexao, limboA[0].id, true);
  EncerraTransacaoEmLimbo(b.conexao, limboB[0].id, false);
  EXPECT_EQ(Conta(a, "5"), 1);
  EXPECT_EQ(Conta(b, "5"), 0);
  a.transacao.StartTransaction();
  EXPECT_TRUE(TransacoesEmLimbo(a.transacao).empty());
  EXPECT_EQ(EstadoTransacao(a.transacao, limboA[0].id), EstadoDuasFases::Confirmada);
  a.transacao.Commit();
  b.transacao.StartTransaction();
  EXPECT_EQ(EstadoTransacao(b.transacao, limboB[0].id), EstadoDuasFases::Desfeita);
  b.transacao.Commit();
  // Finished: no longer to be taken up.
  EXPECT_THROW(EncerraTransacaoEmLimbo(a.conexao, limboA[0].id, true), EIB_ISCError);
}

// Parses a hand-built record; no server is involved.
TEST(DescricaoDuasFases, ParticipantesDoRegistro) {
  static const char registro[] = "\x01\x01\x04host\x02\x03/a1\x03\x02\x10\x27\x02\x03/b2\x03\x01\x07";
  // The length comes from sizeof minus the terminating NUL, so every byte of the array is kept.
  const std::string tdr(registro, sizeof registro - 1);
  const auto p = LeDescricaoDuasFases(tdr);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].banco, "/a1");
  EXPECT_EQ(p[0].transacao, 10000);
  EXPECT_EQ(p[1].banco, "/b2");
  EXPECT_EQ(p[1].transacao, 7);
  // Plain text and a short five-byte record both give no participants at all, not a partial list.
  EXPECT_TRUE(LeDescricaoDuasFases("insere9").empty());
  EXPECT_TRUE(LeDescricaoDuasFases(std::string("\x01\x02\x09/a", 5)).empty());
}

}  // namespace
