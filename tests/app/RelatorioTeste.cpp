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
