#include <gtest/gtest.h>

#include "AmbienteMigracao.h"

namespace {

using Alvo = AlvoBanco;

struct Semente {
  const char* ddd;
  const char* inicio;
  const char* fim;
};

const Semente Sementes[] = {
    {"11", "2012-07-29", "2012-10-29"}, {"12", "2013-08-01", "2013-11-25"}, {"13", "2013-08-01", "2013-11-25"},
    {"14", "2013-08-01", "2013-11-25"}, {"15", "2013-08-01", "2013-11-25"}, {"16", "2013-08-01", "2013-11-25"},
    {"17", "2013-08-01", "2013-11-25"}, {"18", "2013-08-01", "2013-11-25"}, {"19", "2013-08-01", "2013-11-25"},
    {"21", "2013-08-01", "2013-11-25"}, {"22", "2013-08-01", "2014-01-27"}, {"24", "2013-08-01", "2014-01-27"},
    {"27", "2013-08-01", "2014-01-27"}, {"28", "2013-08-01", "2014-01-27"},
};

// The statements expected to reach a database that lacks the table.
std::vector<std::string> CriacaoECarga(int situacao11) {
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
    texto += std::string(s.ddd) == "11" ? std::to_string(situacao11) + ")" : " 0)";
    textos.push_back(texto);
  }
  return textos;
}

const std::string Existencia =
    "select r.rdb$relation_name from rdb$relations r where rdb$view_blr is null and (rdb$system_flag is null or "
    "rdb$system_flag = 0) and rdb$relation_name = 'DIGITO9'";
const std::string Sonda119 = "SELECT * FROM PREFIXO WHERE pre_prefix = '111119'";
const std::string Sonda118 = "SELECT * FROM PREFIXO WHERE pre_prefix = '111118'";

Tabela LinhasEsperadas(int situacao11) {
  Tabela linhas;
  for (const Semente& s : Sementes) {
    linhas.push_back({s.ddd, std::string(s.inicio) + " 00:00:00.0000", std::string(s.fim) + " 00:00:00.0000",
                      std::string(s.ddd) == "11" ? std::to_string(situacao11) : "0"});
  }
  return linhas;
}

Tabela LinhasDigito9(const BancoTemporario& banco) {
  return banco.Consulta(
      "SELECT DIG_DDD, CAST(DIG_DATA AS VARCHAR(30)), CAST(DIG_DATAFIM AS VARCHAR(30)), DIG_STATUS "
      "FROM DIGITO9 ORDER BY DIG_DDD");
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
  for (const auto& m : caso.principal) amb.principal.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('" + m + "', 'C')");
  for (const auto& m : caso.tarifacao) amb.tarifacao.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('" + m + "', 'C')");

  amb.migracao.VerificaTabelaDigito9();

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
    EXPECT_FALSE(amb.dados.Transacao(alvo).InTransaction());
  }
  EXPECT_TRUE(amb.log.entradas.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Marcadores, MigracaoTabelaMarcadores,
    testing::Values(CasoMarcadores{"Nenhum", {}, {}, 0}, CasoMarcadores{"So111119", {"111119"}, {}, 1},
                    CasoMarcadores{"So111118", {"111118"}, {}, 2},
                    CasoMarcadores{"Ambos", {"111119", "111118"}, {}, 2},
                    CasoMarcadores{"SoNaTarifacao", {}, {"111119", "111118"}, 0}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(MigracaoTabela, TabelaPresenteFicaComoEsta) {
  AmbienteMigracao amb;
  amb.principal.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('111119', 'C')");
  // Present but empty in the main database: it is never seeded again.
  amb.principal.Executa(
      "CREATE TABLE DIGITO9 (DIG_DDD CHAR(3),DIG_DATA TIMESTAMP, DIG_DATAFIM TIMESTAMP, DIG_STATUS SMALLINT)");

  amb.migracao.VerificaTabelaDigito9();

  EXPECT_EQ(amb.Comandos(Alvo::Principal), (std::vector<std::string>{Sonda119, Sonda118, Existencia}));
  EXPECT_EQ(amb.principal.Valor("SELECT COUNT(*) FROM DIGITO9"), "0");
  // The tariffing table takes area code 11's status from the main database's markers.
  EXPECT_EQ(LinhasDigito9(amb.tarifacao), LinhasEsperadas(1));

  // Both present now: only the probes and the existence tests, nothing changes.
  const Tabela antes = AmbienteMigracao::Conteudo(amb.tarifacao);
  amb.LimpaComandos();
  amb.migracao.VerificaTabelaDigito9();
  EXPECT_EQ(amb.Comandos(Alvo::Principal), (std::vector<std::string>{Sonda119, Sonda118, Existencia}));
  EXPECT_EQ(amb.Comandos(Alvo::Tarifacao), (std::vector<std::string>{Existencia}));
  EXPECT_EQ(AmbienteMigracao::Conteudo(amb.tarifacao), antes);
  EXPECT_EQ(amb.principal.Valor("SELECT COUNT(*) FROM DIGITO9"), "0");
}

TEST(MigracaoTabela, ExistenciaIgnoraVisoesETabelasDoSistema) {
  AmbienteMigracao amb;
  amb.principal.Executa("CREATE VIEW DIGITO9 AS SELECT PRE_PREFIX FROM PREFIXO");
  EXPECT_FALSE(amb.migracao.TabelaExiste(Alvo::Principal, "DIGITO9"));
  EXPECT_FALSE(amb.migracao.TabelaExiste(Alvo::Principal, "RDB$RELATIONS"));
  EXPECT_FALSE(amb.migracao.TabelaExiste(Alvo::Principal, "MON$ATTACHMENTS"));
  EXPECT_TRUE(amb.migracao.TabelaExiste(Alvo::Principal, "PREFIXO"));
  EXPECT_FALSE(amb.migracao.TabelaExiste(Alvo::Principal, "prefixo"));
  EXPECT_TRUE(amb.migracao.TabelaExiste(Alvo::Tarifacao, "PREFGEN"));
  EXPECT_FALSE(amb.migracao.TabelaExiste(Alvo::Tarifacao, "DIGITO9"));
  EXPECT_FALSE(amb.dados.TR1.InTransaction());
  EXPECT_FALSE(amb.dados.TRTar1.InTransaction());
}

TEST(MigracaoTabela, CriacaoQueFalhaDeixaATransacaoAbertaESemeiaNada) {
  AmbienteMigracao amb;
  amb.FalhaEm(Alvo::Principal, "CREATE INDEX DIGITO9_IDX1");

  amb.migracao.VerificaTabelaDigito9();

  // The failed unit keeps its transaction started, so every later unit on
  // that database stops at its start, silently, before reaching the server.
  const std::vector<std::string> esperado = {Sonda119, Sonda118, Existencia, CriacaoECarga(0)[0],
                                             CriacaoECarga(0)[1]};
  EXPECT_EQ(amb.Comandos(Alvo::Principal), esperado);
  EXPECT_TRUE(amb.dados.TR1.InTransaction());
  EXPECT_TRUE(amb.log.entradas.empty());
  // The table itself was committed before the failure; it stays empty.
  EXPECT_EQ(amb.principal.Valor("SELECT COUNT(*) FROM DIGITO9"), "0");
  // The other database is not affected.
  EXPECT_EQ(LinhasDigito9(amb.tarifacao), LinhasEsperadas(0));
  EXPECT_FALSE(amb.dados.TRTar1.InTransaction());
}

}  // namespace
