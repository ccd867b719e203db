/*
 * Checks how the migration creates and seeds the DIGITO9 schedule table in the main and tariffing
 * databases, and that the in-memory schedule used by a preview reads the same as the table.
 * Helpers rebuild, from the fourteen seed rows, the exact statements and rows each database should
 * receive. A missing table gets the full creation and seed; an empty one gets the index probes,
 * the missing parts of the creation and the whole seed. Marker prefixes found only in the main
 * database decide the status of the area code 11 row in both. Failing cases refuse one statement
 * at the client edge, then check that the error reaches the caller, that no transaction stays
 * open, and that the next run finishes the table.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "AmbienteMigracao.h"

namespace {

using Alvo = AlvoBanco;

// One seed row: area code plus start and end days, written as they appear in the insert text.
struct Semente {
  const char* ddd;
  const char* inicio;
  const char* fim;
};

// Listed in insertion order, which is also ascending DIG_DDD text order, so lists built from it
// compare directly with queries ordered by DIG_DDD.
const Semente Sementes[] = {
    {"11", "2012-07-29", "2012-10-29"}, {"12", "2013-08-01", "2013-11-25"}, {"13", "2013-08-01", "2013-11-25"},
    {"14", "2013-08-01", "2013-11-25"}, {"15", "2013-08-01", "2013-11-25"}, {"16", "2013-08-01", "2013-11-25"},
    {"17", "2013-08-01", "2013-11-25"}, {"18", "2013-08-01", "2013-11-25"}, {"19", "2013-08-01", "2013-11-25"},
    {"21", "2013-08-01", "2013-11-25"}, {"22", "2013-08-01", "2014-01-27"}, {"24", "2013-08-01", "2014-01-27"},
    {"27", "2013-08-01", "2014-01-27"}, {"28", "2013-08-01", "2014-01-27"},
};

// The statements expected to reach a database that lacks the table.
std::vector<std::string> CriacaoECarga(int situacao11) {
  // The first five entries are the table, its two indexes and the two grants. Tests pick parts of
  // the creation by these positions: 0 is the table, 1 and 2 the indexes, 3 and 4 the grants.
  std::vector<std::string> textos = {
      "CREATE TABLE DIGITO9 (DIG_DDD CHAR(3),DIG_DATA TIMESTAMP, DIG_DATAFIM TIMESTAMP, DIG_STATUS SMALLINT)",
      "CREATE INDEX DIGITO9_IDX1 ON DIGITO9 (DIG_DDD)",
      "CREATE INDEX DIGITO9_IDX2 ON DIGITO9 (DIG_DATA)",
      "GRANT ALL ON DIGITO9 TO BILVORTIX WITH GRANT OPTION",
      "GRANT ALL ON DIGITO9 TO PRIVORTIX WITH GRANT OPTION",
  };
  for (const Semente& s : Sementes) {
    std::string texto = std::string("INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('") +
                        s.ddd + "', '" + s.inicio + " 00:00:00','" + s.fim + " 00:00:00',";
    // Code 11 takes the given status with no blank after the comma; every other code ends in "
    // 0)", exactly as CargaDigito9 must produce.
    texto += std::string(s.ddd) == "11" ? std::to_string(situacao11) + ")" : " 0)";
    textos.push_back(texto);
  }
  return textos;
}

// The statements expected to reach an empty table that is already there: it
// is not created again; each index is looked for and made only when missing,
// the grants are given again, and the seed rows follow.
std::vector<std::string> CompletaECarga(int situacao11, const std::vector<std::string>& feitos) {
  const std::vector<std::string> criacao = CriacaoECarga(situacao11);
  std::vector<std::string> textos;
  // Starts at one to drop the CREATE TABLE, since the table exists. With feitos holding the table
  // and DIGITO9_IDX1, the result is: the probe for IDX1, the probe for IDX2 followed by its CREATE
  // INDEX, both grants, and the fourteen inserts.
  for (std::size_t i = 1; i < criacao.size(); ++i) {
    const std::string& texto = criacao[i];
    if (texto.rfind("CREATE INDEX ", 0) == 0) {
      // "CREATE INDEX " is thirteen characters, so the name runs from there to the next blank:
      // "DIGITO9_IDX1" from the first index statement.
      const std::string indice = texto.substr(13, texto.find(' ', 13) - 13);
      textos.push_back("SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = '" + indice + "'");
      // Only an index already committed skips its creation; its probe is expected either way.
      if (std::find(feitos.begin(), feitos.end(), texto) != feitos.end()) continue;
    }
    textos.push_back(texto);
  }
  return textos;
}

// Existence check as the run sends it: views and system relations are excluded, and the name is
// compared as written.
const std::string Existencia =
    "select r.rdb$relation_name from rdb$relations r where rdb$view_blr is null and (rdb$system_flag is null or "
    "rdb$system_flag = 0) and rdb$relation_name = 'DIGITO9'";
// Marker probes that only the main database receives, 111119 before 111118.
const std::string Sonda119 = "SELECT * FROM PREFIXO WHERE pre_prefix = '111119'";
const std::string Sonda118 = "SELECT * FROM PREFIXO WHERE pre_prefix = '111118'";

// Timestamps cast to VARCHAR come back with four fractional digits, hence ".0000" after midnight;
// the status is compared as text.
Tabela LinhasEsperadas(int situacao11) {
  Tabela linhas;
  for (const Semente& s : Sementes) {
    linhas.push_back({s.ddd, std::string(s.inicio) + " 00:00:00.0000", std::string(s.fim) + " 00:00:00.0000",
                      std::string(s.ddd) == "11" ? std::to_string(situacao11) : "0"});
  }
  return linhas;
}

// Casting the timestamps to text lets rows compare as plain strings with LinhasEsperadas.
Tabela LinhasDigito9(const BancoTemporario& banco) {
  return banco.Consulta(
      "SELECT DIG_DDD, CAST(DIG_DATA AS VARCHAR(30)), CAST(DIG_DATAFIM AS VARCHAR(30)), DIG_STATUS "
      "FROM DIGITO9 ORDER BY DIG_DDD");
}

// The seed statements exactly as they have always reached the databases;
// the area code 11 row is the only one without a blank before its status.
TEST(MigracaoTabela, CargaGeradaDaSementeIgualAosTextosDeSempre) {
  const std::string inicio = "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ";
  const std::vector<std::string> outras = {
      inicio + "('12', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
      inicio + "('13', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
      inicio + "('14', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
      inicio + "('15', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
      inicio + "('16', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
      inicio + "('17', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
      inicio + "('18', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
      inicio + "('19', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
      inicio + "('21', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
      inicio + "('22', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
      inicio + "('24', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
      inicio + "('27', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
      inicio + "('28', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
  };
  // For each status of 11, the generated seed must be the 11 row carrying that status followed by
  // the same thirteen other rows.
  for (const auto& [situacao11, onze] : std::vector<std::pair<int, std::string>>{
           {0, "('11', '2012-07-29 00:00:00','2012-10-29 00:00:00',0)"},
           {1, "('11', '2012-07-29 00:00:00','2012-10-29 00:00:00',1)"},
           {2, "('11', '2012-07-29 00:00:00','2012-10-29 00:00:00',2)"}}) {
    std::vector<std::string> esperado = {inicio + onze};
    esperado.insert(esperado.end(), outras.begin(), outras.end());
    EXPECT_EQ(CargaDigito9(situacao11), esperado) << "situação do DDD 11: " << situacao11;
  }
}

// The preview's stand-in schedule holds the rows the seed inserts: the
// same codes, days at midnight, and statuses.
TEST(MigracaoTabela, AgendaSemeadaTemAsLinhasDaCarga) {
  // Turns a schedule date-time into YYYY-MM-DD text so it compares directly with the seed days.
  auto dia = [](double dataHora) {
    const std::chrono::year_month_day data = DiaDaDataHora(dataHora);
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02u", static_cast<int>(data.year()),
                  static_cast<unsigned>(data.month()), static_cast<unsigned>(data.day()));
    return std::string(texto);
  };
  for (int situacao11 : {0, 2}) {
    const std::vector<LinhaAgenda> agenda = AgendaSemeada(situacao11);
    // One schedule row per seed row, in the same order, so index i matches Sementes[i].
    ASSERT_EQ(agenda.size(), std::size(Sementes));
    for (std::size_t i = 0; i < agenda.size(); ++i) {
      SCOPED_TRACE(Sementes[i].ddd);
      EXPECT_EQ(agenda[i].ddd, Sementes[i].ddd);
      EXPECT_EQ(dia(agenda[i].inicio), Sementes[i].inicio);
      EXPECT_EQ(dia(agenda[i].fim), Sementes[i].fim);
      // Equal to its floor means no fraction of a day, the midnight the seed writes.
      EXPECT_EQ(agenda[i].inicio, std::floor(agenda[i].inicio));
      EXPECT_EQ(agenda[i].fim, std::floor(agenda[i].fim));
      // Only the first row, area code 11, takes the given status; the others are
      // SituacaoARealizar.
      EXPECT_EQ(agenda[i].situacao, i == 0 ? situacao11 : SituacaoARealizar);
    }
  }
}

struct CasoMarcadores {
  const char* nome;
  std::vector<std::string> principal;  // marker prefixes present in the main database
  std::vector<std::string> tarifacao;  // and in the tariffing one, which must not count
  int situacao11;
};

void PrintTo(const CasoMarcadores& caso, std::ostream* saida) { *saida << caso.nome; }

class MigracaoTabelaMarcadores : public testing::TestWithParam<CasoMarcadores> {};

TEST_P(MigracaoTabelaMarcadores, CriaESemeiaAsDuasBases) {
  const CasoMarcadores& caso = GetParam();
  AmbienteMigracao amb;
  // Markers are plain 'C' prefixes; only their presence is looked for.
  for (const auto& m : caso.principal) amb.principal.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('" + m + "', 'C')");
  for (const auto& m : caso.tarifacao) amb.tarifacao.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('" + m + "', 'C')");

  amb.migracao.VerificaTabelaDigito9();

  // The main database gets both probes before the existence query whatever the markers are, and
  // the tariffing one gets only the existence query. Both then receive the same creation and seed,
  // with the status the main markers gave.
  std::vector<std::string> esperadoPrincipal = {Sonda119, Sonda118, Existencia};
  std::vector<std::string> esperadoTarifacao = {Existencia};
  for (const auto& texto : CriacaoECarga(caso.situacao11)) {
    esperadoPrincipal.push_back(texto);
    esperadoTarifacao.push_back(texto);
  }
  EXPECT_EQ(amb.Comandos(Alvo::Principal), esperadoPrincipal);
  EXPECT_EQ(amb.Comandos(Alvo::Tarifacao), esperadoTarifacao);

  for (Alvo alvo : {Alvo::Principal, Alvo::Tarifacao}) {
    SCOPED_TRACE(alvo == Alvo::Principal ? "principal" : "tarifacao");
    const BancoTemporario& banco = amb.Banco(alvo);
    EXPECT_EQ(LinhasDigito9(banco), LinhasEsperadas(caso.situacao11));
    EXPECT_EQ(banco.Consulta("SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'DIGITO9' "
                             "ORDER BY RDB$INDEX_NAME"),
              (Tabela{{"DIGITO9_IDX1"}, {"DIGITO9_IDX2"}}));
    for (const char* conta : {"BILVORTIX", "PRIVORTIX"}) {
      EXPECT_EQ(banco.Valor(std::string("SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME = "
                                        "'DIGITO9' AND RDB$USER = '") +
                            conta + "' AND RDB$PRIVILEGE IN ('S','I','U','D') AND RDB$GRANT_OPTION = 1"),
                "4")
          << conta;
    }
    // Neither database may be left with an open transaction after creation and seed.
    EXPECT_FALSE(amb.dados.Transacao(alvo).InTransaction());
  }
  EXPECT_TRUE(amb.log.entradas.empty());
}

// The cases fix the mapping: no marker gives 0; 111119 alone gives 1; 111118 alone or with 111119
// gives 2; markers only in the tariffing database count as none and give 0.
INSTANTIATE_TEST_SUITE_P(
    Marcadores, MigracaoTabelaMarcadores,
    testing::Values(CasoMarcadores{"Nenhum", {}, {}, 0}, CasoMarcadores{"So111119", {"111119"}, {}, 1},
                    CasoMarcadores{"So111118", {"111118"}, {}, 2},
                    CasoMarcadores{"Ambos", {"111119", "111118"}, {}, 2},
                    CasoMarcadores{"SoNaTarifacao", {}, {"111119", "111118"}, 0}),
    [](const auto& info) { return std::string(info.param.nome); });

// Sent once the existence query finds the table, to tell an empty table from one with rows.
const std::string Vazia = "SELECT FIRST 1 DIG_DDD FROM DIGITO9";

// The indexes and the product accounts' rights that the creation gives.
void EsperaIndicesEDireitos(const BancoTemporario& banco) {
  EXPECT_EQ(banco.Consulta("SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'DIGITO9' "
                           "ORDER BY RDB$INDEX_NAME"),
            (Tabela{{"DIGITO9_IDX1"}, {"DIGITO9_IDX2"}}));
  // Counts only select, insert, update and delete rights with grant option, so four means each was
  // given to the account.
  for (const char* conta : {"BILVORTIX", "PRIVORTIX"}) {
    EXPECT_EQ(banco.Valor(std::string("SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME = "
                                      "'DIGITO9' AND RDB$USER = '") +
                          conta + "' AND RDB$PRIVILEGE IN ('S','I','U','D') AND RDB$GRANT_OPTION = 1"),
              "4")
        << conta;
  }
}

// An empty table is what a run ended between the creation and the end of the
// seed leaves; whatever part of the creation it had reached, the next run
// makes what is missing and seeds the table whole.
struct CasoVazia {
  const char* nome;
  // Replayed straight on the tariffing database, without the migration, before the run.
  std::vector<std::string> criacaoFeita;  // statements of the creation already committed
};

void PrintTo(const CasoVazia& caso, std::ostream* saida) { *saida << caso.nome; }

class MigracaoTabelaVazia : public testing::TestWithParam<CasoVazia> {};

TEST_P(MigracaoTabelaVazia, RefazACriacaoESemeiaInteira) {
  AmbienteMigracao amb;
  // Marker 111119 in the main database sets status 1 for code 11 in both seeds.
  amb.principal.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('111119', 'C')");
  // The partial creation goes to the tariffing database only, so the main one still lacks the
  // table.
  for (const auto& comando : GetParam().criacaoFeita) amb.tarifacao.Executa(comando);

  amb.migracao.VerificaTabelaDigito9();

  // The empty table is found, and emptiness is checked before anything of the creation is redone.
  std::vector<std::string> esperado = {Existencia, Vazia};
  for (const auto& texto : CompletaECarga(1, GetParam().criacaoFeita)) esperado.push_back(texto);
  EXPECT_EQ(amb.Comandos(Alvo::Tarifacao), esperado);
  EXPECT_EQ(LinhasDigito9(amb.tarifacao), LinhasEsperadas(1));
  EsperaIndicesEDireitos(amb.tarifacao);
  // The transaction must be neither started nor active once the table is completed.
  EXPECT_FALSE(amb.dados.TRTar1.InTransaction());
  EXPECT_FALSE(amb.dados.TRTar1.TransactionIsActive());
  EXPECT_TRUE(amb.log.entradas.empty());
  // The main database had no table: created and seeded as always.
  EXPECT_EQ(LinhasDigito9(amb.principal), LinhasEsperadas(1));
}

// Each case adds the next creation statement, from the bare table up to the full creation with
// both grants.
INSTANTIATE_TEST_SUITE_P(
    Criacao, MigracaoTabelaVazia,
    testing::Values(CasoVazia{"SoATabela", {CriacaoECarga(0)[0]}},
                    CasoVazia{"UmIndice", {CriacaoECarga(0)[0], CriacaoECarga(0)[1]}},
                    CasoVazia{"SemOsDireitos", {CriacaoECarga(0)[0], CriacaoECarga(0)[1], CriacaoECarga(0)[2]}},
                    CasoVazia{"UmDireito",
                              {CriacaoECarga(0)[0], CriacaoECarga(0)[1], CriacaoECarga(0)[2], CriacaoECarga(0)[3]}},
                    CasoVazia{"CriacaoCompleta",
                              {CriacaoECarga(0)[0], CriacaoECarga(0)[1], CriacaoECarga(0)[2], CriacaoECarga(0)[3],
                               CriacaoECarga(0)[4]}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(MigracaoTabela, TabelaComLinhasFicaComoEsta) {
  AmbienteMigracao amb;
  amb.principal.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('111119', 'C')");
  // Rows of its own, far from the seed, and neither indexes nor grants.
  AmbienteMigracao::CriaDigito9(amb.principal, {{"21", 2}, {"99", 7}});
  // Even a single row in the tariffing table counts as not empty.
  AmbienteMigracao::CriaDigito9(amb.tarifacao, {{"11", 0}});
  const Tabela antesPrincipal = LinhasDigito9(amb.principal);
  const Tabela antesTarifacao = LinhasDigito9(amb.tarifacao);

  amb.migracao.VerificaTabelaDigito9();
  // Run twice: a table with rows is left alone each time. The main database only sees the two
  // probes, the existence query and the emptiness check per run.
  amb.migracao.VerificaTabelaDigito9();

  EXPECT_EQ(amb.Comandos(Alvo::Principal),
            (std::vector<std::string>{Sonda119, Sonda118, Existencia, Vazia, Sonda119, Sonda118, Existencia, Vazia}));
  EXPECT_EQ(amb.Comandos(Alvo::Tarifacao), (std::vector<std::string>{Existencia, Vazia, Existencia, Vazia}));
  EXPECT_EQ(LinhasDigito9(amb.principal), antesPrincipal);
  EXPECT_EQ(LinhasDigito9(amb.tarifacao), antesTarifacao);
  for (const BancoTemporario* banco : {&amb.principal, &amb.tarifacao}) {
    // No index appears, so a table with rows gets no part of the creation.
    EXPECT_EQ(banco->Valor("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'DIGITO9'"), "0");
  }
  EXPECT_FALSE(amb.dados.TR1.InTransaction());
  EXPECT_FALSE(amb.dados.TRTar1.InTransaction());
}

TEST(MigracaoTabela, ExistenciaIgnoraVisoesETabelasDoSistema) {
  AmbienteMigracao amb;
  amb.principal.Executa("CREATE VIEW DIGITO9 AS SELECT PRE_PREFIX FROM PREFIXO");
  // A view named DIGITO9 does not count as the table, nor do system relations.
  EXPECT_FALSE(amb.migracao.TabelaExiste(Alvo::Principal, "DIGITO9"));
  EXPECT_FALSE(amb.migracao.TabelaExiste(Alvo::Principal, "RDB$RELATIONS"));
  EXPECT_FALSE(amb.migracao.TabelaExiste(Alvo::Principal, "MON$ATTACHMENTS"));
  EXPECT_TRUE(amb.migracao.TabelaExiste(Alvo::Principal, "PREFIXO"));
  // The name is matched exactly as written, so the lower-case form does not find PREFIXO.
  EXPECT_FALSE(amb.migracao.TabelaExiste(Alvo::Principal, "prefixo"));
  EXPECT_TRUE(amb.migracao.TabelaExiste(Alvo::Tarifacao, "PREFGEN"));
  EXPECT_FALSE(amb.migracao.TabelaExiste(Alvo::Tarifacao, "DIGITO9"));
  EXPECT_FALSE(amb.dados.TR1.InTransaction());
  EXPECT_FALSE(amb.dados.TRTar1.InTransaction());
}

// A refusal that is not "already there" ends the run with its own message,
// its transaction undone; the empty table it leaves is finished next time.
TEST(MigracaoTabela, CriacaoQueFalhaSobeEAProximaExecucaoTermina) {
  AmbienteMigracao amb;
  BordaCliente& borda = amb.borda;
  // The main database refuses the creation of the first index with a simulated client error.
  borda.AntesDe(RecusaNaBordaEm(amb.dados.Database, "CREATE INDEX DIGITO9_IDX1"));

  try {
    amb.migracao.VerificaTabelaDigito9();
    // Reached only if the run swallowed the error instead of passing it up.
    ADD_FAILURE() << "the failure did not reach the caller";
  } catch (const EIB_ISCError& erro) {
    EXPECT_EQ(std::string(erro.what()), MensagemFalhaSimulada);
  }

  const std::vector<std::string> esperado = {Sonda119, Sonda118, Existencia, CriacaoECarga(0)[0],
                                             CriacaoECarga(0)[1]};
  // The refused CREATE INDEX still counts as sent, right after the CREATE TABLE.
  EXPECT_EQ(amb.Comandos(Alvo::Principal), esperado);
  EXPECT_FALSE(amb.dados.TR1.InTransaction());
  EXPECT_FALSE(amb.dados.TR1.TransactionIsActive());
  EXPECT_TRUE(amb.log.entradas.empty());
  // The table itself was committed before the failure; it stays empty.
  EXPECT_EQ(amb.principal.Valor("SELECT COUNT(*) FROM DIGITO9"), "0");
  // The run ended before the tariffing database was looked at.
  EXPECT_TRUE(amb.Comandos(Alvo::Tarifacao).empty());

  borda.AntesDe(nullptr);
  // With the refusal gone, the next run completes the main table and creates the tariffing one.
  // With no markers, both are seeded with status 0.
  amb.migracao.VerificaTabelaDigito9();
  for (Alvo alvo : {Alvo::Principal, Alvo::Tarifacao}) {
    SCOPED_TRACE(alvo == Alvo::Principal ? "principal" : "tarifacao");
    EXPECT_EQ(LinhasDigito9(amb.Banco(alvo)), LinhasEsperadas(0));
    EsperaIndicesEDireitos(amb.Banco(alvo));
  }
}

// A seed row refused half-way takes the rows before it along: the table is
// left empty, never with some area codes missing, and seeded whole next time.
TEST(MigracaoTabela, CargaQueFalhaNoMeioDeixaATabelaVaziaEAProximaSemeiaInteira) {
  AmbienteMigracao amb;
  BordaCliente& borda = amb.borda;
  // The refusal hits the insert for 21 on the tariffing database, after the main database has been
  // fully seeded.
  borda.AntesDe(RecusaNaBordaEm(amb.dados.DatabaseTAR,
                                "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('21'"));

  EXPECT_THROW(amb.migracao.VerificaTabelaDigito9(), EIB_ISCError);

  // Existence, creation, seed up to 21.
  EXPECT_EQ(amb.Comandos(Alvo::Tarifacao).size(), 1 + 5 + 10u);
  // The inserts before 21 are undone together with it, leaving zero rows.
  EXPECT_EQ(amb.tarifacao.Valor("SELECT COUNT(*) FROM DIGITO9"), "0");
  EXPECT_FALSE(amb.dados.TRTar1.InTransaction());
  EXPECT_FALSE(amb.dados.TRTar1.TransactionIsActive());
  EXPECT_EQ(LinhasDigito9(amb.principal), LinhasEsperadas(0));

  borda.AntesDe(nullptr);
  // Commands are cleared so only the second run's statements are compared.
  borda.LimpaComandos();
  amb.migracao.VerificaTabelaDigito9();

  std::vector<std::string> esperado = {Existencia, Vazia};
  // Both indexes were committed with the table, so the second run only probes them. The grants are
  // given again and the seed is inserted whole.
  for (const auto& texto : CompletaECarga(0, {CriacaoECarga(0)[1], CriacaoECarga(0)[2]})) esperado.push_back(texto);
  EXPECT_EQ(amb.Comandos(Alvo::Tarifacao), esperado);
  EXPECT_EQ(LinhasDigito9(amb.tarifacao), LinhasEsperadas(0));
  EsperaIndicesEDireitos(amb.tarifacao);
  // The main database's seeded table is left as it is.
  EXPECT_EQ(amb.Comandos(Alvo::Principal),
            (std::vector<std::string>{Sonda119, Sonda118, Existencia, Vazia}));
}

}  // namespace

namespace {

// What the run learns from a schedule, whichever holds it.
struct Leitura {
  // Area codes the schedule reports as due for insertion and for removal.
  std::vector<std::string> inserir, remover;
  std::vector<std::string> relatorio;  // "date code status end" per row
  std::vector<std::string> linhas;     // "code status started ended" per row

  // Defaulted equality compares all four lists element by element, so order matters.
  bool operator==(const Leitura&) const = default;
};

void PrintTo(const Leitura& l, std::ostream* saida) {
  auto junta = [&](const char* nome, const std::vector<std::string>& v) {
    *saida << nome << ":";
    for (const auto& x : v) *saida << " [" << x << "]";
    *saida << "\n";
  };
  junta("inserir", l.inserir);
  junta("remover", l.remover);
  junta("relatorio", l.relatorio);
  junta("linhas", l.linhas);
}

// Gathers every reading under comparison into one value, so one equality check covers them all.
Leitura Le(TAgendaDigito9& agenda) {
  Leitura l;
  agenda.DddsDevidos(true, l.inserir, true);
  agenda.DddsDevidos(false, l.remover, true);
  for (const LinhaAgenda& linha : agenda.LinhasRelatorio(true)) {
    // The end time enters the report only for rows in SituacaoDigito9Ok; other rows show "-".
    const auto fim = linha.situacao == SituacaoDigito9Ok ? std::to_string(linha.fim) : "-";
    l.relatorio.push_back(std::to_string(linha.inicio) + " " + linha.ddd + " " + std::to_string(linha.situacao) +
                          " " + fim);
  }
  for (const LinhaSituacao& linha : agenda.LinhasAParte())
    l.linhas.push_back(linha.ddd + " " + std::to_string(linha.situacao) + " " + std::to_string(linha.iniciada) +
                       " " + std::to_string(linha.encerrada));
  return l;
}

class AgendasConcordam : public testing::TestWithParam<int> {};

// The preview stands in for a missing table with rows kept in memory; a
// run must take the same area codes, change the same rows and report the
// same lines from either, or the preview would tell of another run than
// the real one.
TEST_P(AgendasConcordam, MemoriaETabelaDaoAMesmaLeitura) {
  const int situacao11 = GetParam();
  AmbienteMigracao amb;
  // The table schedule on the main database is created and seeded with the same status the memory
  // schedule is built from.
  TAgendaBanco tabela(amb.dados, Alvo::Principal, amb.log);
  tabela.Cria();
  tabela.Preenche(situacao11);
  TAgendaMemoria memoria(AgendaSemeada(situacao11));

  EXPECT_EQ(Le(memoria), Le(tabela));
  // Guards against two empty readings agreeing trivially.
  ASSERT_FALSE(Le(memoria).inserir.empty());

  // The insertion of 21 done, then its removal; 22 put back to 0 and 11 to
  // what the markers gave it.
  auto passo = [&](const std::function<void(TAgendaDigito9&)>& muda) {
    amb.dados.TR1.StartTransaction();
    muda(tabela);
    amb.dados.TR1.Commit();
    muda(memoria);
  };
  // Exactly one row changes. Once 21 is in SituacaoDigito9Ok, it becomes due for removal exactly
  // once.
  passo([](TAgendaDigito9& a) { EXPECT_EQ(a.AtualizaSituacao("21", SituacaoDigito9Ok, a.Linhas()), 1); });
  const Leitura inserido = Le(tabela);
  EXPECT_EQ(Le(memoria), inserido);
  EXPECT_EQ(std::count(inserido.remover.begin(), inserido.remover.end(), "21"), 1);
  passo([](TAgendaDigito9& a) { EXPECT_EQ(a.AtualizaSituacao("21", SituacaoFinalizado, a.Linhas()), 1); });
  // Neither schedule changes any row for 22, and they must agree on that too.
  passo([](TAgendaDigito9& a) { EXPECT_EQ(a.AtualizaSituacao("22", SituacaoFinalizado, a.Linhas()), 0); });
  EXPECT_EQ(Le(memoria), Le(tabela));
  passo([&](TAgendaDigito9& a) {
    a.RepoeSituacao("22", {SituacaoDigito9Ok});
    a.RepoeSituacao("11", {situacao11});
  });
  const Leitura fim = Le(tabela);
  EXPECT_EQ(Le(memoria), fim);
  // 22, put back to SituacaoDigito9Ok, is due for removal again; 21, now finalised, is due for
  // neither insertion nor removal.
  EXPECT_EQ(std::count(fim.remover.begin(), fim.remover.end(), "22"), 1);
  EXPECT_EQ(std::count(fim.inserir.begin(), fim.inserir.end(), "21"), 0);
  EXPECT_EQ(std::count(fim.remover.begin(), fim.remover.end(), "21"), 0);
}

// The run repeats with code 11 in each of the three statuses.
INSTANTIATE_TEST_SUITE_P(Situacao11, AgendasConcordam,
                         testing::Values(SituacaoARealizar, SituacaoDigito9Ok, SituacaoFinalizado));

}  // namespace
