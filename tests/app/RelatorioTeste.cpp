// The closing report on the main database's schedule, and the date texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ApoioApp.h"
#include "ExecucaoMigracao.h"
#include "MDados.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

const std::vector<std::string> Inicio = {"", "", "Data        DDD  Situação", std::string(34, '-')};
const std::string Aviso = "Para remover prefixos celulares de 8 dígitos, execute este programa novamente após: ";

std::vector<std::string> comInicio(std::vector<std::string> resto) {
  std::vector<std::string> linhas = Inicio;
  linhas.insert(linhas.end(), resto.begin(), resto.end());
  return linhas;
}

class RelatorioTeste : public ::testing::Test {
 protected:
  RelatorioTeste() : localidade_("LC_ALL", "C"), dados(usuario) {
    dados.Database.SetDatabaseName(banco.Caminho());
    dados.Database.SetUsername("SYSDBA");
    dados.Database.SetPassword("masterkey");
  }

  std::vector<std::string> Relatorio() {
    dados.Database.Connect();
    LogGravado log;
    TExecucaoMigracao(dados, log, usuario).RelatorioSituacao();
    dados.Database.Disconnect();
    return log.linhas;
  }

  VariavelAmbiente localidade_;
  BancoTemporario banco{false};
  UsuarioRoteirizado usuario;
  TMDados dados;
};

struct Caso {
  const char* nome;
  std::vector<LinhaDigito9> linhas;
  std::vector<std::string> esperado;  // after the four opening lines
};

TEST_F(RelatorioTeste, CasosDoRelatorio) {
  const std::vector<Caso> casos = {
      {"empty table", {}, {}},
      {"no status 1: no notice",
       {{"13", "2013-08-01", "2013-11-25", 0}, {"11", "2012-07-29", "2012-10-29", 2}},
       {"29/07/2012  11   Finalizado", "01/08/2013  13   A realizar"}},
      // 11 sorts first by date, so its end date is the one announced.
      {"11 and 12 pending",
       {{"12", "2013-08-01", "2013-11-25", 1}, {"11", "2012-07-29", "2012-10-29", 1}},
       {"29/07/2012  11   Dígito 9 ok", "01/08/2013  12   Dígito 9 ok", "", Aviso + "29/10/2012"}},
      // Same start date: the first by area code wins, not the earliest or
      // latest end date.
      {"22 and 12 pending on one date",
       {{"22", "2013-08-01", "2014-01-27", 1}, {"12", "2013-08-01", "2013-11-25", 1},
        {"24", "2013-08-01", "2013-09-01", 1}},
       {"01/08/2013  12   Dígito 9 ok", "01/08/2013  22   Dígito 9 ok", "01/08/2013  24   Dígito 9 ok", "",
        Aviso + "25/11/2013"}},
      // A pending row without end date leaves the date to the next one.
      {"first pending row has no end date",
       {{"11", "2012-07-29", std::nullopt, 1}, {"12", "2013-08-01", "2013-11-25", 1}},
       {"29/07/2012  11   Dígito 9 ok", "01/08/2013  12   Dígito 9 ok", "", Aviso + "25/11/2013"}},
      {"only pending row has no end date",
       {{"11", "2012-07-29", std::nullopt, 1}},
       {"29/07/2012  11   Dígito 9 ok", "", Aviso + "30/12/1899"}},
      {"status 3 reads as to do and sets no notice",
       {{"21", "2013-08-01", "2013-11-25", 3}},
       {"01/08/2013  21   A realizar"}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    CriaDigito9(banco, caso.linhas);
    EXPECT_THAT(Relatorio(), ElementsAreArray(comInicio(caso.esperado)));
    banco.Executa("DROP TABLE DIGITO9");
  }
}

TEST_F(RelatorioTeste, SemTabelaAFalhaSaiDepoisDoCabecalho) {
  dados.Database.Connect();
  LogGravado log;
  EXPECT_ANY_THROW(TExecucaoMigracao(dados, log, usuario).RelatorioSituacao());
  EXPECT_THAT(log.linhas, ElementsAreArray(Inicio));
}

// The report is the main database's; a tariffing schedule that does not
// agree with it is named after the report, one line per area code.
class RelatorioDuasBasesTeste : public RelatorioTeste {
 protected:
  RelatorioDuasBasesTeste() {
    dados.DatabaseTAR.SetDatabaseName(tarifacao.Caminho());
    dados.DatabaseTAR.SetUsername("SYSDBA");
    dados.DatabaseTAR.SetPassword("masterkey");
  }
  std::vector<std::string> RelatorioDuasBases() {
    dados.DatabaseTAR.Connect();
    auto linhas = Relatorio();
    dados.DatabaseTAR.Disconnect();
    return linhas;
  }
  BancoTemporario tarifacao{false};
};

struct CasoDuasBases {
  const char* nome;
  std::vector<LinhaDigito9> principal;
  std::vector<LinhaDigito9> tarifacao;
  std::vector<std::string> esperado;  // after the four opening lines
};

std::string Atencao(const std::string& ddd, const std::string& principal, const std::string& tarifacao) {
  return "Atenção: DDD " + ddd + " está \"" + principal + "\" na base Vortalinex e " + tarifacao;
}

TEST_F(RelatorioDuasBasesTeste, AvisaCadaDddQueATarifacaoNaoAcompanha) {
  const LinhaDigito9 fim11{"11", "2012-07-29", "2012-10-29", 2}, fim21{"21", "2013-08-01", "2013-11-25", 2};
  const std::string linha11 = "29/07/2012  11   Finalizado", linha21 = "01/08/2013  21   Finalizado";
  const std::vector<CasoDuasBases> casos = {
      {"same statuses: nothing more", {fim11, fim21}, {fim21, fim11}, {linha11, linha21}},
      // What a run killed during the tariffing seed used to leave behind.
      {"tariffing schedule empty",
       {fim11, fim21},
       {},
       {linha11, linha21, "", Atencao("11", "Finalizado", "não consta na base de Tarifação"),
        Atencao("21", "Finalizado", "não consta na base de Tarifação")}},
      {"one status behind, after the pending notice",
       {fim11, {"21", "2013-08-01", "2013-11-25", 1}},
       {fim11, {"21", "2013-08-01", "2013-11-25", 0}},
       {linha11, "01/08/2013  21   Dígito 9 ok", "", Aviso + "25/11/2013", "",
        "Atenção: DDD 21 está \"Dígito 9 ok\" na base Vortalinex e \"A realizar\" na base de Tarifação"}},
      // Each area code once, by its first row in the report's order; codes the
      // run never takes and codes only the tariffing schedule has are left out.
      {"duplicates, invalid and extra codes",
       {fim21, fim21, {"", "2013-08-01", "2013-11-25", 0}, {"1", "2013-08-01", "2013-11-25", 0}},
       {{"21", "2013-08-01", "2013-11-25", 0}, fim21, {"22", "2013-08-01", "2013-11-25", 0}},
       {"01/08/2013     A realizar", "01/08/2013  1   A realizar", linha21, linha21, "",
        Atencao("21", "Finalizado", "\"A realizar\" na base de Tarifação")}},
      // Compared as the report shows them.
      {"status 3 reads as to do in both", {{"21", "2013-08-01", "2013-11-25", 3}},
       {{"21", "2013-08-01", "2013-11-25", 0}}, {"01/08/2013  21   A realizar"}},
  };
  for (const CasoDuasBases& caso : casos) {
    SCOPED_TRACE(caso.nome);
    CriaDigito9(banco, caso.principal);
    CriaDigito9(tarifacao, caso.tarifacao);
    EXPECT_THAT(RelatorioDuasBases(), ElementsAreArray(comInicio(caso.esperado)));
    banco.Executa("DROP TABLE DIGITO9");
    tarifacao.Executa("DROP TABLE DIGITO9");
  }
}

TEST(DatasDoRelatorio, FormataDiaMesAnoComOSeparador) {
  EXPECT_EQ(FormataData(0, '/'), "30/12/1899");
  EXPECT_EQ(FormataData(1.99, '/'), "31/12/1899");    // the time of day is dropped
  EXPECT_EQ(FormataData(-1.5, '/'), "29/12/1899");    // toward zero, as the access layer counts
  EXPECT_EQ(FormataData(36526, '.'), "01.01.2000");
  EXPECT_EQ(FormataData(41119, '-'), "29-07-2012");
}

TEST(DatasDoRelatorio, SeparadorVemDoFormatoDaLocalidade) {
  const std::pair<const char*, char> casos[] = {
      {"%d/%m/%Y", '/'}, {"%d.%m.%Y", '.'}, {"%Y-%m-%d", '-'}, {"%D", '/'},
      {"%F", '-'},       {"%e.%m.%Y", '.'}, {"%Ey/%m/%d", '/'}, {"%x", '/'},
  };
  for (const auto& [formato, separador] : casos) EXPECT_EQ(SeparadorDataDoFormato(formato), separador) << formato;

  VariavelAmbiente c("LC_ALL", "C");
  EXPECT_EQ(SeparadorDataLocal(), '/');
  VariavelAmbiente inexistente("LC_ALL", "xx_XX.nenhuma");
  EXPECT_EQ(SeparadorDataLocal(), '/');
}

}  // namespace
