// The whole run through the run driver, on embedded databases, with a
// scripted user and a recording log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ApoioApp.h"
#include "ExecucaoMigracao.h"
#include "IBErros.h"
#include "MDados.h"
#include "Programa.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

const std::string Cabecalho = "Data        DDD  Situação";
const std::string Tracos(34, '-');
const std::string Aviso = "Para remover prefixos celulares de 8 dígitos, execute este programa novamente após: ";

class CorridaTeste : public ::testing::Test {
 protected:
  CorridaTeste() : localidade_("LC_ALL", "C"), usuario(&log) {
    DiretorioPrograma = programa.Caminho() + "/";
  }
  ~CorridaTeste() override { DiretorioPrograma.clear(); }

  FimExecucao Executa(TMDados& dados) {
    TExecucaoMigracao execucao(dados, log, usuario);
    return execucao.TimerAtivaTimer();
  }

  bool TemDigito9(const BancoTemporario& banco) {
    return banco.Valor("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DIGITO9'") == "1";
  }

  VariavelAmbiente localidade_;  // the report's dates with "/"
  BancoTemporario principal;
  BancoTemporario tarifacao;
  DiretorioTemporario programa;
  LogGravado log;
  UsuarioRoteirizado usuario;
};

// Area code 11 in second place, 21 twice, an empty code and codes not due in
// the main schedule; 11 twice and a one-digit code in the tariffing one.
TEST_F(CorridaTeste, CorridaCompletaRegistraCadaPassoEConverteCadaDddUmaVez) {
  CriaDigito9(principal, {{"21", "2013-08-01", "2099-01-27", 0},
                          {"11", "2012-07-29", "2012-10-29", 0},
                          {"21", "2013-08-01", "2099-01-27", 0},
                          {"", "2013-08-01", "2013-11-25", 0},
                          {"12", "2013-08-01", "2013-11-25", 1},
                          {"13", "2013-08-01", "2013-11-25", 2},
                          {"31", "2098-01-01", "2099-01-01", 0}});
  for (const char* p : {"('218812', 'C', 10021, '', '')", "('212233', 'F', 2101, '', '')",
                        "('118812', 'C', 10011, '', '')", "('318812', 'C', 10031, '', '')",
                        "('128812', 'CX', 10012, '', '')", "('1298812', 'C', 10012, '', '')"})
    principal.Executa(std::string("INSERT INTO PREFIXO VALUES ") + p);
  principal.Executa(
      "INSERT INTO CONTATO VALUES (1, 1, 2, 'Zé D''Ávila', '', '2188120099', '88120099', '21', 0, 0, 0)");

  CriaDigito9(tarifacao, {{"11", "2012-07-29", "2012-10-29", 0},
                          {"11", "2012-07-29", "2012-10-29", 0},
                          {"14", "2013-08-01", "2099-01-27", 0},
                          {"1", "2013-08-01", "2013-11-25", 0}});
  for (const char* p : {"('118812', 'C', 10011, '', '')", "('148812', 'C', 10014, '', '')",
                        "('158812', 'C', 10015, '', '')"})
    tarifacao.Executa(std::string("INSERT INTO PREFIXO VALUES ") + p);

  { std::ofstream(programa.Caminho() + "/" + ArquivoIrmao) << "x"; }

  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  TMDados dados(usuario);
  EXPECT_EQ(Executa(dados), FimExecucao::Relatorio);

  EXPECT_THAT(log.linhas,
              ElementsAre("", "Conectando banco de dados", "Banco de dados conectado",
                          "Vortalinex: DDD inválido ignorado na tabela DIGITO9: \"\"",
                          "Vortalinex: Verificando inserção dígito 9 em DDD 11",
                          "Vortalinex: Verificando inserção dígito 9 em DDD 21",
                          "Tarifação: DDD inválido ignorado na tabela DIGITO9: \"1\"",
                          "Tarifação: Verificando inserção dígito 9 em DDD 11",
                          "Tarifação: Verificando inserção dígito 9 em DDD 14",
                          "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD 11",
                          "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD 12",
                          "Tarifação: Verificando remoção de prefixo celular com 8 dígitos DDD 11",
                          "Vortalinex: Verificando prefixos", "Tarifação: Verificando prefixos", "", "",
                          Cabecalho, Tracos, "29/07/2012  11   Finalizado", "01/08/2013     A realizar",
                          "01/08/2013  12   Finalizado", "01/08/2013  13   Finalizado",
                          "01/08/2013  21   Dígito 9 ok", "01/08/2013  21   Dígito 9 ok",
                          "01/01/2098  31   A realizar", "", Aviso + "27/01/2099", "",
                          // The tariffing schedule lacks these area codes: it never converts them.
                          "Atenção: DDD 12 está \"Finalizado\" na base Vortalinex e não consta na base de Tarifação",
                          "Atenção: DDD 13 está \"Finalizado\" na base Vortalinex e não consta na base de Tarifação",
                          "Atenção: DDD 21 está \"Dígito 9 ok\" na base Vortalinex e não consta na base de Tarifação",
                          "Atenção: DDD 31 está \"A realizar\" na base Vortalinex e não consta na base de Tarifação"));
  // Pending messages go through right after the two connection lines.
  EXPECT_THAT(usuario.pontosCedidos, ElementsAre(2u, 3u));
  EXPECT_TRUE(usuario.caixas.empty());
  EXPECT_FALSE(fs::exists(programa.Caminho() + "/" + ArquivoIrmao));

  using Par = std::pair<std::string, std::string>;
  EXPECT_THAT(SituacoesDigito9(principal), ElementsAre(Par{"21", "1"}, Par{"11", "2"}, Par{"21", "1"},
                                                       Par{"", "0"}, Par{"12", "2"}, Par{"13", "2"},
                                                       Par{"31", "0"}));
  EXPECT_THAT(SituacoesDigito9(tarifacao),
              ElementsAre(Par{"11", "2"}, Par{"11", "2"}, Par{"14", "1"}, Par{"1", "0"}));

  // 21 went through once: one twin, no twin of the twin, one phonebook copy.
  EXPECT_EQ(principal.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX STARTING '219'"), "1");
  EXPECT_EQ(principal.Valor("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '218812'"), "CX");
  EXPECT_EQ(principal.Consulta("SELECT CNT_FONE, PI_CODIGO FROM CONTATO ORDER BY CNT_CODIGO"),
            (std::vector<std::vector<std::string>>{{"88120099", "1"}, {"988120099", "0"}}));
  // The empty code reached no other area code's prefixes.
  EXPECT_EQ(principal.Valor("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '318812'"), "C");
  EXPECT_EQ(principal.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '3198812'"), "0");
  // 11 and 12 removed their eight-digit entries in the same run.
  EXPECT_EQ(principal.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX IN ('118812', '128812')"), "0");
  EXPECT_EQ(principal.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX IN ('1198812', '1298812')"), "2");

  // The second 11 of the tariffing schedule never reached the generic
  // insertion, which would have given 1170 a twin; the one-digit code never
  // widened to area code 15.
  EXPECT_EQ(tarifacao.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '1170'"), "1");
  EXPECT_EQ(tarifacao.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '11970'"), "0");
  EXPECT_EQ(tarifacao.Valor("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '158812'"), "C");
  EXPECT_EQ(tarifacao.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '1598812'"), "0");
  EXPECT_EQ(tarifacao.Valor("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '148812'"), "CX");
  EXPECT_EQ(tarifacao.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '118812'"), "0");
}

// A schedule code stored with a blank in front or a TAB behind reads as 21,
// but the status update cannot find its row: each run says so and converts
// nothing, instead of converting 21 again on every start.
TEST_F(CorridaTeste, CodigoQueASituacaoNaoAchaNaoEConvertidoDeNovoACadaCorrida) {
  CriaDigito9(principal, {{" 21", "2013-08-01", "2099-01-27", 0}});
  CriaDigito9(tarifacao, {{"21\t", "2013-08-01", "2099-01-27", 0}});
  for (const BancoTemporario* banco : {&principal, &tarifacao})
    banco->Executa("INSERT INTO PREFIXO VALUES ('218812', 'C', 10021, '', '')");
  principal.Executa("INSERT INTO CONTATO VALUES (1, 1, 2, 'Ana', '', '2188120099', '88120099', '21', 0, 0, 0)");
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());

  for (int corrida = 1; corrida <= 2; ++corrida) {
    SCOPED_TRACE(corrida);
    log.linhas.clear();
    TMDados dados(usuario);
    EXPECT_EQ(Executa(dados), FimExecucao::Relatorio);
    EXPECT_THAT(std::vector<std::string>(log.linhas.begin(), log.linhas.begin() + 7),
                ElementsAre("", "Conectando banco de dados", "Banco de dados conectado",
                            "Vortalinex: Verificando inserção dígito 9 em DDD 21",
                            "Vortalinex: DDD 21 não encontrado na tabela DIGITO9; nada foi convertido",
                            "Tarifação: Verificando inserção dígito 9 em DDD 21",
                            "Tarifação: DDD 21 não encontrado na tabela DIGITO9; nada foi convertido"));
    for (const BancoTemporario* banco : {&principal, &tarifacao}) {
      EXPECT_EQ(banco->Consulta("SELECT PRE_PREFIX, PRE_TIPO FROM PREFIXO"),
                (std::vector<std::vector<std::string>>{{"218812", "C"}}));
      EXPECT_EQ(banco->Valor("SELECT DIG_STATUS FROM DIGITO9"), "0");
    }
    EXPECT_EQ(principal.Consulta("SELECT CNT_FONE, PI_CODIGO FROM CONTATO"),
              (std::vector<std::vector<std::string>>{{"88120099", "0"}}));
  }
}

TEST_F(CorridaTeste, SemBancoPrincipalParaDepoisDasTresLinhas) {
  CriaDigito9(principal, {{"21", "2013-08-01", "2013-11-25", 0}});
  fs::create_directory(programa.Caminho() + "/" + ArquivoIrmao);  // not a file: stays
  DiretorioTemporario vazio;
  InstalacaoTeste instalacao(vazio.Caminho() + "/NAOEXISTE.FDB", tarifacao.Caminho());
  TMDados dados(usuario);

  EXPECT_EQ(Executa(dados), FimExecucao::BaseNaoLocalizada);

  EXPECT_THAT(log.linhas, ElementsAre("", "Conectando banco de dados", "Base de dados não localizada"));
  EXPECT_THAT(usuario.pontosCedidos, ElementsAre(2u));
  ASSERT_EQ(usuario.caixas.size(), 1u);  // the not-found question, answered No
  EXPECT_EQ(usuario.caixas[0].botoes, BotoesMensagem::SimNao);
  EXPECT_TRUE(usuario.terminoSolicitado);
  EXPECT_FALSE(dados.DatabaseTAR.Connected());
  EXPECT_FALSE(TemDigito9(tarifacao));
  EXPECT_TRUE(fs::is_directory(programa.Caminho() + "/" + ArquivoIrmao));
}

TEST_F(CorridaTeste, SemBancoDeTarifacaoParaDepoisDasTresLinhas) {
  DiretorioTemporario vazio;
  InstalacaoTeste instalacao(principal.Caminho(), vazio.Caminho() + "/NAOEXISTE.FDB");
  TMDados dados(usuario);

  EXPECT_EQ(Executa(dados), FimExecucao::BaseNaoLocalizada);

  EXPECT_THAT(log.linhas, ElementsAre("", "Conectando banco de dados", "Base de dados não localizada"));
  EXPECT_TRUE(usuario.caixas.empty());
  EXPECT_FALSE(usuario.terminoSolicitado);
  EXPECT_TRUE(dados.Database.Connected());
  EXPECT_FALSE(TemDigito9(principal));  // the schedule is not even looked for
}

// A program that could not read its own path (/proc/self/exe) has no
// directory; the bare file name would then reach the current directory's
// file, which is not the product's sibling.
TEST_F(CorridaTeste, SemDiretorioDoProgramaNadaEApagado) {
  DiretorioTemporario atual;
  const fs::path anterior = fs::current_path();
  fs::current_path(atual.Caminho());
  struct Volta {
    fs::path p;
    ~Volta() { fs::current_path(p); }
  } volta{anterior};
  { std::ofstream(atual.Caminho() + "/" + ArquivoIrmao) << "x"; }
  { std::ofstream(programa.Caminho() + "/" + ArquivoIrmao) << "x"; }
  DiretorioPrograma = DiretorioDoPrograma("");  // what start-up records when the path cannot be read
  DiretorioTemporario vazio;
  InstalacaoTeste instalacao(principal.Caminho(), vazio.Caminho() + "/NAOEXISTE.FDB");
  TMDados dados(usuario);

  EXPECT_EQ(Executa(dados), FimExecucao::BaseNaoLocalizada);

  EXPECT_TRUE(fs::exists(atual.Caminho() + "/" + ArquivoIrmao));
  EXPECT_TRUE(fs::exists(programa.Caminho() + "/" + ArquivoIrmao));
}

TEST_F(CorridaTeste, FalhaNumaFaseEncerraACorridaAli) {
  CriaDigito9(principal, {{"21", "2013-08-01", "2013-11-25", 0}});
  CriaDigito9(tarifacao, {{"21", "2013-08-01", "2013-11-25", 0}});
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  TMDados dados(usuario);
  dados.Database.DefineRastreio([](const std::string& comando) {
    if (comando == ConsultaRemocaoDigito9) throw EIB_ISCError("falha simulada na leitura", 335544336, -913);
  });

  try {
    Executa(dados);
    ADD_FAILURE() << "the run went on past the failing phase";
  } catch (const EIB_ISCError& e) {
    EXPECT_STREQ(e.what(), "falha simulada na leitura");
  }

  EXPECT_THAT(log.linhas, ElementsAre("", "Conectando banco de dados", "Banco de dados conectado",
                                      "Vortalinex: Verificando inserção dígito 9 em DDD 21",
                                      "Tarifação: Verificando inserção dígito 9 em DDD 21"));
  // Both insertions happened; neither removal did.
  EXPECT_EQ(principal.Valor("SELECT DIG_STATUS FROM DIGITO9"), "1");
  EXPECT_EQ(tarifacao.Valor("SELECT DIG_STATUS FROM DIGITO9"), "1");
}

}  // namespace

namespace {

// The sibling file is looked for in this directory, so a cut in the wrong
// place would delete a file elsewhere or none at all.
TEST(DiretorioDoProgramaTeste, CortaDepoisDaUltimaBarra) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"/opt/insere9/insere9", "/opt/insere9/"},
      {"/insere9", "/"},
      {"insere9", ""},
      {"", ""},  // the path could not be read
      {"/srv/a:b\\c/insere9", "/srv/a:b\\c/"},
      {"/srv/x/C:insere9", "/srv/x/"},
  };
  for (const auto& [caminho, diretorio] : casos) EXPECT_EQ(DiretorioDoPrograma(caminho), diretorio) << caminho;
}

}  // namespace
