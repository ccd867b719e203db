/*
 * Checks the removal of eight-digit prefixes for one area code against temporary databases. Each
 * case seeds both databases the same way, runs the removal on one target, and compares three
 * things with what the removal must produce: the statements sent, the rows left and the DIGITO9
 * status. The first suite covers each target with area codes 11 and 12. The second makes the main
 * database refuse every prefix deletion, then checks that the refusal is rolled back, recorded for
 * the area code, and does not keep a later code from being removed.
 */
#include <gtest/gtest.h>

#include "AmbienteMigracao.h"
#include "Cenarios.h"

namespace {

using Alvo = AlvoBanco;

// Seeds 'CX' and 'C' prefixes under codes 11, 12 and 13, contacts with and without PI_CODIGO 1,
// and a DIGITO9 row with status 1 for each of the three codes, so every removal has rows both to
// delete and to keep.
void PreparaRemocao(const BancoTemporario& banco) {
  for (const char* linha : {"'1288', 'CX'", "'12777', 'CX'", "'12988', 'C'", "'1289', 'C'", "'1388', 'CX'",
                            "'1188', 'CX'", "'11988', 'C'"}) {
    banco.Executa(std::string("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES (") + linha + ")");
  }
  // Contacts 1 (DDD 12) and 4 (DDD 11) carry PI_CODIGO 1, so they are the ones a removal on the
  // main database may delete. Contacts 2 and 5 share those codes with PI_CODIGO 0 and must stay; 3
  // sits under 13.
  for (const char* linha : {"1, '12', 1", "2, '12', 0", "3, '13', 1", "4, '11', 1", "5, '11', 0"}) {
    banco.Executa(std::string("INSERT INTO CONTATO (CNT_CODIGO, CNT_DDD, PI_CODIGO) VALUES (") + linha + ")");
  }
  AmbienteMigracao::CriaDigito9(banco, {{"11", 1}, {"12", 1}, {"13", 1}});
}

struct CasoRemocao {
  Alvo alvo;
  bool ddd11;
};

void PrintTo(const CasoRemocao& caso, std::ostream* saida) {
  *saida << NomeAlvo(caso.alvo) << (caso.ddd11 ? " 11" : " 12");
}

class MigracaoRemocao : public testing::TestWithParam<CasoRemocao> {};

TEST_P(MigracaoRemocao, ApagaMarcadosEFinaliza) {
  const auto [alvo, ddd11] = GetParam();
  const std::string ddd = ddd11 ? "11" : "12";
  AmbienteMigracao amb;
  PreparaRemocao(amb.principal);
  PreparaRemocao(amb.tarifacao);
  // The database that is not targeted is snapshotted before the call, so any statement reaching it
  // shows up as changed content at the end.
  const Alvo outro = alvo == Alvo::Principal ? Alvo::Tarifacao : Alvo::Principal;
  const Tabela outroAntes = AmbienteMigracao::Conteudo(amb.Banco(outro));

  if (ddd11) {
    amb.migracao.RemovePrefixos8DDD11(alvo);
  } else {
    amb.migracao.RemovePrefixos8DDD(alvo, "12");
  }

  // Expected order: schedule read, prefix deletion by LIKE on the code, contact deletion on the
  // main database only, then status 2. For '12%' the LIKE also reaches the five-digit 12777, a
  // 'CX' that goes too; 12988 and 1289 stay as 'C'.
  std::vector<std::string> esperado = {ConsultaLinhasDigito9,
                                       "DELETE FROM PREFIXO WHERE pre_prefix like '" + ddd + "%' and pre_tipo = 'CX'"};
  if (alvo == Alvo::Principal) esperado.push_back("DELETE FROM CONTATO WHERE CNT_DDD='" + ddd + "' AND PI_CODIGO=1");
  esperado.push_back("UPDATE DIGITO9 SET DIG_STATUS=2 WHERE DIG_DDD='" + ddd + "'");
  EXPECT_EQ(amb.Comandos(alvo), esperado);

  const BancoTemporario& banco = amb.Banco(alvo);
  // Only the 'CX' prefixes of the area code go.
  Tabela esperadoPrefixos = ddd11 ? Tabela{{"11988", "C"}, {"12777", "CX"}, {"1288", "CX"}, {"12988", "C"},
                                           {"1289", "C"}, {"1388", "CX"}}
                                  : Tabela{{"1188", "CX"}, {"11988", "C"}, {"12988", "C"}, {"1289", "C"},
                                           {"1388", "CX"}};
  EXPECT_EQ(banco.Consulta("SELECT PRE_PREFIX, PRE_TIPO FROM PREFIXO ORDER BY PRE_PREFIX"), Ordenada(esperadoPrefixos));

  Tabela contatos = {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}};
  // Contacts are listed by code, so index 3 is contact 4 (DDD 11, PI 1) and index 0 is contact 1
  // (DDD 12, PI 1); on the tariffing database every contact stays.
  if (alvo == Alvo::Principal) contatos.erase(contatos.begin() + (ddd11 ? 3 : 0));
  EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO FROM CONTATO ORDER BY CNT_CODIGO"), contatos);

  // Only the removed code moves to status 2; the other two keep the seeded 1.
  EXPECT_EQ(banco.Consulta("SELECT DIG_DDD, DIG_STATUS FROM DIGITO9 ORDER BY DIG_DDD"),
            (Tabela{{"11", ddd11 ? "2" : "1"}, {"12", ddd11 ? "1" : "2"}, {"13", "1"}}));
  EXPECT_EQ(AmbienteMigracao::Conteudo(amb.Banco(outro)), outroAntes);
  EXPECT_TRUE(amb.log.entradas.empty());
  EXPECT_FALSE(amb.dados.Transacao(alvo).InTransaction());
}

INSTANTIATE_TEST_SUITE_P(Casos, MigracaoRemocao,
                         testing::Values(CasoRemocao{Alvo::Principal, false}, CasoRemocao{Alvo::Tarifacao, false},
                                         CasoRemocao{Alvo::Principal, true}, CasoRemocao{Alvo::Tarifacao, true}),
                         [](const auto& info) {
                           // Names join the target with _11 or _12 so each of the four cases can
                           // be told apart.
                           return std::string(NomeAlvo(info.param.alvo)) + (info.param.ddd11 ? "_11" : "_12");
                         });

class MigracaoRemocaoFalha : public testing::TestWithParam<bool> {};

TEST_P(MigracaoRemocaoFalha, ExclusaoRecusadaDeixaSituacaoEmUm) {
  const bool ddd11 = GetParam();
  AmbienteMigracao amb;
  PreparaRemocao(amb.principal);
  // The server refuses every prefix deletion.
  amb.principal.Executa("CREATE EXCEPTION EX_PREFIXO_BLOQUEADO 'prefixo bloqueado'");
  amb.principal.Executa(
      "CREATE TRIGGER PREFIXO_BLOQUEIA FOR PREFIXO BEFORE DELETE AS BEGIN EXCEPTION EX_PREFIXO_BLOQUEADO; END");
  // Snapshot taken after the trigger exists, so the comparison covers the trigger and the
  // exception as well as the rows.
  const Tabela antes = AmbienteMigracao::Conteudo(amb.principal);

  if (ddd11) {
    amb.migracao.RemovePrefixos8DDD11(AlvoBanco::Principal);
  } else {
    amb.migracao.RemovePrefixos8DDD(AlvoBanco::Principal, "12");
  }

  // The refused unit is rolled back and ends the code's removal: nothing is
  // deleted or finalised, and no transaction is left for the next code.
  EXPECT_EQ(amb.Comandos(Alvo::Principal).size(), 2u);  // the schedule read, the failed delete
  EXPECT_EQ(AmbienteMigracao::Conteudo(amb.principal), antes);
  EXPECT_FALSE(amb.dados.TR1.InTransaction());
  // The failed code is recorded for the main target exactly once, for 11 and 12 alike.
  EXPECT_EQ(amb.migracao.DddsComFalha(AlvoBanco::Principal).count(ddd11 ? "11" : "12"), 1u);
  // The two removal methods report the refusal differently: for 11 nothing is logged, for 12 the
  // server's message is logged once as a failure.
  if (ddd11) {
    EXPECT_TRUE(amb.log.entradas.empty());
  } else {
    ASSERT_EQ(amb.log.entradas.size(), 1u);
    EXPECT_EQ(amb.log.entradas[0], "prefixo bloqueado");
    EXPECT_EQ(amb.log.gravidades[0], Gravidade::Falha);  // the area code waits for the next run
  }

  // The next area code's removal goes on as if nothing had happened.
  amb.principal.Executa("DROP TRIGGER PREFIXO_BLOQUEIA");
  // With the trigger dropped, 13 reaches status 2 while the failed code stays at 1, so the earlier
  // refusal neither blocks nor finishes anything afterwards.
  amb.migracao.RemovePrefixos8DDD(AlvoBanco::Principal, "13");
  EXPECT_EQ(amb.principal.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '13'"), "2");
  EXPECT_EQ(amb.principal.Valor(std::string("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '") +
                                (ddd11 ? "11" : "12") + "'"),
            "1");
}

INSTANTIATE_TEST_SUITE_P(Codigos, MigracaoRemocaoFalha, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "ddd11" : "ddd12"); });

}  // namespace
