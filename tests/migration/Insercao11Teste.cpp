/*
 * Tests the area-code-11 ninth-digit migration against each target database after PreparaDDD11 has
 * filled both. The parameterized test snapshots the other database, the target's contacts and its
 * PREFGEN, runs InsereDigito9DDD11 on one target, then checks PREFIXO, DIGITO9, the contacts or
 * PREFGEN for that target. It also checks that the other database is unchanged, the transaction
 * has ended and the log is empty. A second test records the exact statement texts on a minimal
 * database, with batches of one statement.
 */
#include <gtest/gtest.h>

#include "AmbienteMigracao.h"
#include "Cenarios.h"

namespace {

using Alvo = AlvoBanco;

// Each expected row has five columns. "<nulo>" marks NULL, while "" is the empty text that the
// fixed inserts write for the degree and operator. Ordenada sorts the rows so the listing order
// here does not matter.
Tabela PrefixosEsperados11(Alvo alvo) {
  const bool principal = alvo == Alvo::Principal;
  Tabela t = {
      // Excluded by their first four characters: no twin, kind kept.
      {"1170", "F", "555", "<nulo>", "<nulo>"},
      {"11701", "C", "1", "<nulo>", "<nulo>"},
      {"1177", "C", "2", "<nulo>", "<nulo>"},
      {"117899", "CX", "3", "<nulo>", "<nulo>"},
      // The fixed inserts that were not duplicates.
      {"1178", "C", "10011", "", ""},
      {"1179", "C", "10011", "", ""},
      {"1171", "CX", "4", "<nulo>", "<nulo>"},
      {"11971", "C", "10011", "", ""},
      {"117", "CX", "5", "<nulo>", "<nulo>"},
      {"1197", "C", "10011", "", ""},
      {"1161", "CX", "10011", "<nulo>", "<nulo>"},
      {"11961", "C", "10011", "", ""},
      {"119812", "CX", "7", "<nulo>", "<nulo>"},
      {"1199812", "C", "10011", "", ""},
      {"1288", "C", "12", "<nulo>", "<nulo>"},
  };
  // 0912 survives only on the main database, because the tarifação run deletes every '09%' prefix.
  // Likewise 11812 is missing there because it is deleted as a 'CP' row.
  if (principal) {
    // Its twin is a duplicate: marked all the same; no 'CP' deletion here.
    t.push_back({"11812", "CX", "6", "<nulo>", "<nulo>"});
    t.push_back({"0912", "C", "0", "<nulo>", "<nulo>"});
  }
  // On the tariffing database 11812 keeps 'CP' and is then deleted as such.
  return Ordenada(t);
}

class MigracaoInsercao11 : public testing::TestWithParam<Alvo> {};

TEST_P(MigracaoInsercao11, Area11) {
  const Alvo alvo = GetParam();
  AmbienteMigracao amb;
  PreparaDDD11(amb.principal);
  PreparaDDD11(amb.tarifacao);
  // The database not being migrated; its full contents must come out identical to the snapshot
  // taken below.
  const Alvo outro = alvo == Alvo::Principal ? Alvo::Tarifacao : Alvo::Principal;
  const Tabela outroAntes = AmbienteMigracao::Conteudo(amb.Banco(outro));
  const Tabela contatosAntes = Contatos(amb.Banco(alvo));
  const Tabela prefgenAntes = amb.Banco(alvo).Consulta("SELECT * FROM PREFGEN ORDER BY PFG_PREF");

  amb.migracao.InsereDigito9DDD11(alvo);

  const BancoTemporario& banco = amb.Banco(alvo);
  EXPECT_EQ(Prefixos(banco), PrefixosEsperados11(alvo));
  EXPECT_EQ(banco.Consulta("SELECT DIG_DDD, DIG_STATUS FROM DIGITO9 ORDER BY DIG_DDD"),
            (Tabela{{"11", "1"}, {"12", "0"}}));
  // On the main database contacts 1..7 only gain the mobile flag PI_CODIGO. Three new contacts get
  // the codes after 7 and nine-digit numbers in area code 11, and PREFGEN stays untouched.
  if (alvo == Alvo::Principal) {
    // Only 71…, 521… and 91… are mobile in area code 11; 70…, 53… and 77… are not.
    EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO, PI_CODIGO FROM CONTATO WHERE CNT_CODIGO <= 7 ORDER BY CNT_CODIGO"),
              (Tabela{{"1", "1"}, {"2", "0"}, {"3", "1"}, {"4", "0"}, {"5", "0"}, {"6", "1"}, {"7", "0"}}));
    EXPECT_EQ(banco.Consulta("SELECT CNT_FONE, CNT_DDD, PI_CODIGO FROM CONTATO WHERE CNT_CODIGO > 7 ORDER BY CNT_FONE"),
              (Tabela{{"952112345", "11", "0"}, {"971234567", "11", "0"}, {"991234567", "11", "0"}}));
    EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO FROM CONTATO WHERE CNT_CODIGO > 7 ORDER BY CNT_CODIGO"),
              (Tabela{{"8"}, {"9"}, {"10"}}));
    EXPECT_EQ(banco.Consulta("SELECT * FROM PREFGEN ORDER BY PFG_PREF"), prefgenAntes);
  } else {
    EXPECT_EQ(Contatos(banco), contatosAntes);
    EXPECT_EQ(banco.Consulta("SELECT PFG_PREF, PFG_CODIGO, PFG_TIPO, PFG_AREA, PFG_DDD, UF_CODIGO, OPE_CODIGO, SETOR "
                             "FROM PREFGEN ORDER BY PFG_PREF"),
              (Tabela{
                  {"0116", "", "F", "", "", "", "", ""},
                  {"0117", "", "F", "", "", "", "", ""},
                  // Already present: the insert is refused, the next ones still run.
                  {"01170", "9", "F", "", "", "", "", ""},
                  {"01177", "2201", "C", "011", "011", "", "", "31"},
                  {"01178", "2201", "C", "011", "011", "", "", "31"},
                  {"01179", "2201", "C", "011", "011", "", "", "31"},
                  {"0118", "", "F", "", "", "", "", ""},
                  {"0119", "", "C", "", "", "", "X", ""},
              }));
  }
  // Every refusal during the run was absorbed, so nothing leaks into the other database, the
  // transaction is closed and no log line is written.
  EXPECT_EQ(AmbienteMigracao::Conteudo(amb.Banco(outro)), outroAntes);
  EXPECT_FALSE(amb.dados.Transacao(alvo).InTransaction());
  EXPECT_TRUE(amb.log.entradas.empty());
}

INSTANTIATE_TEST_SUITE_P(Bases, MigracaoInsercao11, testing::Values(Alvo::Principal, Alvo::Tarifacao),
                         [](const auto& info) { return std::string(NomeAlvo(info.param)); });

TEST(MigracaoInsercao11Textos, TextosExatosDasDuasBases) {
  AmbienteMigracao amb;
  // Row statements one by one, so that each is seen with its own text.
  amb.migracao.DefineLimitesLote(UmAUm);
  // Each database holds only prefix 1171 and a DIGITO9 row for area 11 with status 0. That keeps
  // the list of statements short and fixed.
  for (Alvo alvo : {Alvo::Principal, Alvo::Tarifacao}) {
    amb.Banco(alvo).Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('1171', 'C', 0)");
    AmbienteMigracao::CriaDigito9(amb.Banco(alvo), {{"11", 0}});
  }

  amb.migracao.InsereDigito9DDD11(Alvo::Principal);
  amb.migracao.InsereDigito9DDD11(Alvo::Tarifacao);

  const std::string inicioInsercao =
      "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU, OPE_CODIGO) VALUES (";
  // Both targets send this same prefix sequence in this order: read DIGITO9, make 116% mobile
  // under city 10011, select, insert the twin 11971 of 1171, mark 1171 as 'CX', then the four
  // fixed inserts.
  const std::vector<std::string> prefixos = {
      ConsultaLinhasDigito9,
      "UPDATE PREFIXO SET pre_tipo = 'C',CID_CODIGO=10011 WHERE pre_prefix like '116%'",
      "SELECT * FROM PREFIXO WHERE pre_prefix like '11%' and pre_tipo <> 'F'",
      inicioInsercao + "'11971', 'C', 10011, '', '')",
      "UPDATE PREFIXO SET pre_tipo='CX' where pre_prefix='1171'",
      inicioInsercao + "'1170', 'C', 10011, '', '')",
      inicioInsercao + "'1177', 'C', 10011, '', '')",
      inicioInsercao + "'1178', 'C', 10011, '', '')",
      inicioInsercao + "'1179', 'C', 10011, '', '')",
  };
  const std::string situacao = "UPDATE DIGITO9 SET DIG_STATUS=1 WHERE DIG_DDD='11'";

  // The main database then reads the area's contacts and the highest contact code. No contact is
  // inserted because none exist in area 11, and the status update comes last.
  std::vector<std::string> principal = prefixos;
  principal.insert(principal.end(), {"SELECT * FROM CONTATO WHERE CNT_DDD='11'",
                                     "SELECT MAX(CNT_CODIGO) FROM CONTATO", situacao});
  EXPECT_EQ(amb.Comandos(AlvoBanco::Principal), principal);

  const std::string inicioPrefgen =
      "INSERT INTO PREFGEN (PFG_CODIGO, PFG_PREF, PFG_TIPO, PFG_AREA, PFG_DDD, UF_CODIGO, OPE_CODIGO, SETOR) VALUES "
      "(2201, ";
  // The tarifação database instead adjusts and inserts PREFGEN rows and deletes the '09%' prefixes
  // and the 'CP' rows under 1181% before the same closing status update.
  std::vector<std::string> tarifacao = prefixos;
  tarifacao.insert(tarifacao.end(),
                   {"UPDATE PREFGEN SET PFG_TIPO='F',OPE_CODIGO='' WHERE PFG_PREF='0116'",
                    "UPDATE PREFGEN SET PFG_TIPO='F',OPE_CODIGO='' WHERE PFG_PREF='0117'",
                    "UPDATE PREFGEN SET PFG_TIPO='F',OPE_CODIGO='' WHERE PFG_PREF='0118'",
                    inicioPrefgen + "'01170', 'C', '011', '011', '', '', 31)",
                    inicioPrefgen + "'01177', 'C', '011', '011', '', '', 31)",
                    inicioPrefgen + "'01178', 'C', '011', '011', '', '', 31)",
                    inicioPrefgen + "'01179', 'C', '011', '011', '', '', 31)",
                    "DELETE FROM PREFIXO WHERE pre_prefix like '09%'",
                    "DELETE FROM PREFIXO WHERE pre_prefix like '1181%' and pre_tipo='CP'", situacao});
  EXPECT_EQ(amb.Comandos(AlvoBanco::Tarifacao), tarifacao);
}

}  // namespace
