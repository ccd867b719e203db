/*
 * Tests the migration's prefix check and clean-up, which VerificaPrefixos runs on each target
 * database. The step writes one log line and runs a probe for a mobile prefix whose city code is
 * 0. Only when the probe finds one does it run the city update, and then it sends every delete of
 * ListaLimpeza in order. Each test inserts prefixes into a temporary database, runs the step, and
 * compares the commands the client saw, the log and the rows left. Failures injected at the client
 * edge through BordaCliente show which refusals are logged and passed over, which ones stop the
 * run, and that no transaction is left open.
 */
#include <gtest/gtest.h>

#include <array>

#include "AmbienteMigracao.h"
#include "BordaCliente.h"
#include "Cenarios.h"

namespace {

using Alvo = AlvoBanco;

// Matches only CID_CODIGO=0, so a mobile prefix with a NULL city, such as 6412 in the second test,
// does not set off the update.
const std::string Sonda = "SELECT FIRST (1) PRE_PREFIX FROM PREFIXO WHERE PRE_TIPO LIKE 'C%' AND CID_CODIGO=0";
// Recomputes the city of every prefix whose kind starts with C from its first two characters: 2188
// gives 10000+21 = 10021, and 6412 gives 10064, even though its city was NULL.
const std::string Reparo =
    "update prefixo set cid_codigo=10000+cast(substring (pre_prefix from 1 for 2) as integer) where pre_tipo like 'C%'";

// The clean-up list, written out from its two forms.
std::vector<std::string> ListaLimpeza() {
  // Both pattern deletes touch only kinds starting with C and compare each prefix with its own
  // first two characters followed by fixed digits. So 219600 matches 21 || '9600', while 2196001
  // matches neither.
  std::vector<std::string> textos = {
      "DELETE FROM prefixo WHERE pre_prefix=substring (pre_prefix from 1 for 2) || '9600' and pre_tipo like 'C%'",
      "DELETE FROM prefixo WHERE pre_prefix>=substring (pre_prefix from 1 for 2) || '991010' AND pre_prefix<=substring "
      "(pre_prefix from 1 for 2) || '991019' and pre_tipo like 'C%'",
  };
  // A pair with a null second member deletes one exact prefix; otherwise both bounds are included
  // in a string comparison. The two pattern deletes plus these 25 give 27 statements, which with
  // the probe are the 28 commands the tests count.
  const std::pair<const char*, const char*> fixos[] = {
      {"18775", nullptr},       {"21886", nullptr},       {"18997803", nullptr},    {"18997804", nullptr},
      {"19997801", nullptr},    {"19997808", nullptr},    {"12997803", "12997809"}, {"16999658", "16999725"},
      {"16999961", "16999989"}, {"24999630", "24999689"}, {"27999170", "27999189"}, {"28999155", "28999159"},
      {"28999855", "28999859"}, {"31996611", nullptr},    {"31996613", nullptr},    {"34996633", "34996656"},
      {"62996090", "62996099"}, {"62996975", "62996979"}, {"62999068", "62999096"}, {"64996430", "64996439"},
      {"64996586", nullptr},    {"64996587", nullptr},    {"64999020", "64999062"}, {"93999082", nullptr},
      {"93999083", nullptr},
  };
  for (const auto& [de, ate] : fixos) {
    // These deletes carry no kind filter, so a listed fixed-line prefix such as 18775 F goes too.
    textos.push_back(ate ? std::string("delete from prefixo where pre_prefix>='") + de + "' and pre_prefix <= '" +
                               ate + "'"
                         : std::string("delete from prefixo where pre_prefix='") + de + "'");
  }
  return textos;
}

// The third value goes into the text unquoted, so "NULL" stores a null city and digits store a
// number.
void InserePrefixos(const BancoTemporario& banco, const std::vector<std::array<const char*, 3>>& linhas) {
  for (const auto& p : linhas) {
    banco.Executa(std::string("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('") + p[0] + "', '" +
                  p[1] + "', " + p[2] + ")");
  }
}

Tabela Cidades(const BancoTemporario& banco) {
  // COALESCE shows a null city as -1, so it stays apart from a stored 0 when tables are compared.
  return banco.Consulta("SELECT PRE_PREFIX, PRE_TIPO, COALESCE(CID_CODIGO, -1) FROM PREFIXO ORDER BY PRE_PREFIX");
}

class MigracaoLimpeza : public testing::TestWithParam<Alvo> {};

TEST_P(MigracaoLimpeza, ReparaCidadesQuandoUmCelularNaoTem) {
  const Alvo alvo = GetParam();
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.Banco(alvo);
  InserePrefixos(banco, {{"2188", "C", "0"},
                         {"3199", "CX", "555"},
                         {"11988", "C", "77"},
                         {"6412", "CP", "NULL"},
                         {"2130", "F", "0"}});

  amb.migracao.VerificaPrefixos(alvo);

  // Exactly one line is expected, its label depending on the target; a run where every statement
  // succeeds logs nothing else.
  EXPECT_EQ(amb.log.entradas,
            std::vector<std::string>{alvo == Alvo::Principal ? "Vortalinex: Verificando prefixos"
                                                             : "Tarifa\xC3\xA7\xC3\xA3o: Verificando prefixos"});
  std::vector<std::string> esperado = {Sonda, Reparo};
  for (const auto& texto : ListaLimpeza()) esperado.push_back(texto);
  EXPECT_EQ(amb.Comandos(alvo), esperado);
  // Every mobile kind is recomputed, not only the one without a city; the
  // fixed line with city 0 is left alone.
  EXPECT_EQ(Cidades(banco), (Tabela{{"11988", "C", "10011"},
                                    {"2130", "F", "0"},
                                    {"2188", "C", "10021"},
                                    {"3199", "CX", "10031"},
                                    {"6412", "CP", "10064"}}));
  // The step must leave no transaction open on the target's connection.
  EXPECT_FALSE(amb.dados.Transacao(alvo).InTransaction());
}

INSTANTIATE_TEST_SUITE_P(Bases, MigracaoLimpeza, testing::Values(Alvo::Principal, Alvo::Tarifacao),
                         [](const auto& info) { return std::string(NomeAlvo(info.param)); });

TEST(MigracaoLimpezaReparo, SemCelularSemCidadeNaoRepara) {
  AmbienteMigracao amb;
  // 2188 has a city and 6412's city is NULL, so the probe finds nothing and the update is skipped.
  InserePrefixos(amb.principal, {{"2188", "C", "77"}, {"2130", "F", "0"}, {"6412", "CP", "NULL"}});
  const Tabela antes = Cidades(amb.principal);

  amb.migracao.VerificaPrefixos(Alvo::Principal);

  // Guards the indexing below: the second command is the first pattern delete, with no update
  // before it.
  ASSERT_GE(amb.Comandos(Alvo::Principal).size(), 2u);
  EXPECT_EQ(amb.Comandos(Alvo::Principal)[0], Sonda);
  EXPECT_EQ(amb.Comandos(Alvo::Principal)[1], ListaLimpeza()[0]);
  EXPECT_EQ(amb.Comandos(Alvo::Principal).size(), 28u);
  // None of these rows matches a delete: 2188 is not 21 || '9600', 2130 is fixed, and 6412 matches
  // no pattern.
  EXPECT_EQ(Cidades(amb.principal), antes);
}

TEST(MigracaoLimpezaLista, OrdensUmEDoisSoApagamCelulares) {
  AmbienteMigracao amb;
  InserePrefixos(amb.principal, {
                                    {"219600", "C", "1"},      // gone
                                    {"319600", "F", "1"},      // fixed line: stays
                                    {"2196001", "C", "1"},     // not equal: stays
                                    {"21991009", "C", "1"},    // below the range
                                    {"21991010", "C", "1"},    // gone
                                    {"21991015", "CP", "1"},   // gone
                                    {"21991019", "CX", "1"},   // gone
                                    {"21991020", "C", "1"},    // above the range
                                    {"31991012", "F", "1"},    // fixed line: stays
                                    {"18775", "F", "1"},       // listed: gone whatever its kind
                                    {"1877", "C", "1"},
                                    {"12997803", "C", "1"},    // range bounds included
                                    {"12997805", "F", "1"},
                                    {"12997809", "C", "1"},
                                    {"12997810", "C", "1"},
                                    {"93999083", "F", "1"},
                                });

  amb.migracao.VerificaPrefixos(Alvo::Principal);

  // Only these seven survive; the comments beside the inserts give each row's reason.
  EXPECT_EQ(amb.principal.Consulta("SELECT PRE_PREFIX FROM PREFIXO ORDER BY PRE_PREFIX"),
            Ordenada({{"319600"}, {"2196001"}, {"21991009"}, {"21991020"}, {"31991012"}, {"1877"}, {"12997810"}}));
  EXPECT_EQ(amb.log.entradas.size(), 1u);
}

// A refused delete is undone and named, and the deletes after it still run.
TEST(MigracaoLimpezaFalhas, ExclusaoRecusadaEDesfeitaENomeada) {
  AmbienteMigracao amb;
  BordaCliente& borda = amb.borda;
  InserePrefixos(amb.principal, {{"18775", "C", "1"}, {"21886", "C", "1"}, {"93999083", "C", "1"}});
  // Only the exact equality delete for 18775 is refused; every other statement goes through.
  borda.AntesDe(RecusaNaBordaEm(amb.dados.Database, "delete from prefixo where pre_prefix='18775'"));

  EXPECT_NO_THROW(amb.migracao.VerificaPrefixos(Alvo::Principal));

  // The probe, orders 1 to 27.
  EXPECT_EQ(amb.Comandos(Alvo::Principal).size(), 28u);
  // 21886 and 93999083 are gone, so the deletes after the refused one still ran.
  EXPECT_EQ(amb.principal.Consulta("SELECT PRE_PREFIX FROM PREFIXO"), Tabela{{"18775"}});
  ASSERT_EQ(amb.log.entradas.size(), 2u);
  // The entry quotes the refused statement and ends with the simulated error code.
  EXPECT_EQ(amb.log.entradas[1], "Vortalinex: limpeza de prefixos: \"delete from prefixo where pre_prefix='18775'\" "
                                 "não executado: falha simulada (código " + std::to_string(CodigoFalhaSimulada) + ")");
  EXPECT_FALSE(amb.dados.TR1.InTransaction());
  // A logged failure leaves the migration reporting itself as pending.
  EXPECT_TRUE(amb.migracao.Pendente());
}

// The repair refused because another connection holds a mobile prefix: that
// step alone fails, visibly, and the deletes follow.
TEST(MigracaoLimpezaFalhas, CorrecaoEmConflitoFalhaSoElaEVisivel) {
  AmbienteMigracao amb;
  BordaCliente& borda = amb.borda;
  InserePrefixos(amb.principal, {{"2188", "C", "0"}, {"21886", "C", "1"}});
  // The refusal matches any statement starting with the update text, and its error code picks the
  // path. This one is logged and passed over; the one in the next test makes VerificaPrefixos
  // throw.
  borda.AntesDe(RecusaNaBordaEm(amb.dados.Database, "update prefixo set cid_codigo", 335544345));

  EXPECT_NO_THROW(amb.migracao.VerificaPrefixos(Alvo::Principal));

  // 2188 kept city 0 because the update was refused, while the listed 21886 was still deleted.
  EXPECT_EQ(amb.principal.Consulta("SELECT PRE_PREFIX, CID_CODIGO FROM PREFIXO"), (Tabela{{"2188", "0"}}));
  ASSERT_EQ(amb.log.entradas.size(), 2u);
  // rfind at position 0 checks only that the entry starts with this text.
  EXPECT_EQ(amb.log.entradas[1].rfind("Vortalinex: códigos de cidade dos prefixos celulares não corrigidos: prefixos em "
                                      "uso por outra conexão: falha simulada",
                                      0),
            0u);
  EXPECT_FALSE(amb.dados.TR1.InTransaction());
  EXPECT_TRUE(amb.migracao.Pendente());
}

// Refused for any other reason, the repair is undone and ends the run.
TEST(MigracaoLimpezaFalhas, CorrecaoRecusadaDeOutroModoParaAExecucao) {
  AmbienteMigracao amb;
  BordaCliente& borda = amb.borda;
  InserePrefixos(amb.principal, {{"2188", "C", "0"}, {"21886", "C", "1"}});
  borda.AntesDe(RecusaNaBordaEm(amb.dados.Database, "update prefixo set cid_codigo", 335544352));

  EXPECT_THROW(amb.migracao.VerificaPrefixos(Alvo::Principal), EIB_ISCError);
  // Both rows remain, so no delete ran after the throw.
  EXPECT_EQ(amb.principal.Valor("SELECT COUNT(*) FROM PREFIXO"), "2");
  EXPECT_FALSE(amb.dados.TR1.InTransaction());
}

TEST(MigracaoLimpezaFalhas, SondaQueFalhaSaiDepoisDaLinhaDoLog) {
  AmbienteMigracao amb;
  BordaCliente& borda = amb.borda;
  // Only the tariffing connection's probe is refused.
  borda.AntesDe(RecusaNaBordaEm(amb.dados.DatabaseTAR, "SELECT FIRST (1)"));

  EXPECT_THROW(amb.migracao.VerificaPrefixos(Alvo::Tarifacao), EIB_ISCError);

  // The log line is written before the probe, so it is there even though the probe throws.
  EXPECT_EQ(amb.log.entradas, std::vector<std::string>{"Tarifa\xC3\xA7\xC3\xA3o: Verificando prefixos"});
  EXPECT_EQ(amb.Comandos(Alvo::Tarifacao), std::vector<std::string>{Sonda});
}

}  // namespace
