// The whole run through the run driver, on embedded databases, with a
// scripted user and a recording log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AgendaDigito9.h"
#include "ApoioApp.h"
#include "BordaCliente.h"
#include "Diario.h"
#include "DiscoCheio.h"
#include "ExecucaoMigracao.h"
#include "IBAcesso.h"
#include "IBErros.h"
#include "MDados.h"
#include "Programa.h"
#include "VersaoServidor.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

const std::string Cabecalho = "Data        DDD  Situação";
const std::string Tracos(34, '-');
const std::string Aviso = "Para remover prefixos celulares de 8 dígitos, execute este programa novamente após: ";
// How a run that changed something ends, the first one a database journals.
const std::string LinhaDiario1 =
    "Alterações desta execução registradas no diário como execução 1; para desfazê-las: insere9-console --desfazer 1";

// The main database's read of the area codes due for removal fails at the
// client's edge as the server would fail it (a lock conflict).
BordaCliente::Vigia RecusaLeituraDaRemocao(TIB_Connection& conexao) {
  return [&conexao](HandleFb banco, const std::string& texto) {
    if (conexao.Connected() && banco == conexao.HandleBanco() && texto == ConsultaRemocaoDigito9) {
      throw RecusaNaBorda{335544336};
    }
  };
}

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
  // The tariffing schedule disagrees: the next run has work left.
  EXPECT_EQ(Executa(dados), FimExecucao::RelatorioPendente);

  EXPECT_THAT(log.linhas,
              ElementsAre("", "Conectando banco de dados", LinhasVersaoMotor()[0], LinhasVersaoMotor()[1],
                          "Banco de dados conectado",
                          "Vortalinex: DIGITO9 tem outra linha do DDD 21 (\"21\", situação 0); o DDD é "
                          "convertido uma só vez",
                          "Tarifação: DIGITO9 tem outra linha do DDD 11 (\"11\", situação 0); o DDD é "
                          "convertido uma só vez",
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
                          "Atenção: DDD 31 está \"A realizar\" na base Vortalinex e não consta na base de Tarifação",
                          "", LinhaDiario1));
  // The notices are marked so where they are made, for the journal; the
  // rest of this run is information.
  ASSERT_EQ(log.gravidades.size(), log.linhas.size());
  for (std::size_t i = 0; i < log.linhas.size(); ++i) {
    const std::string& l = log.linhas[i];
    const bool aviso = l.find("DIGITO9 tem outra linha") != std::string::npos ||
                       l.find("DDD inválido ignorado") != std::string::npos || l.rfind("Atenção: ", 0) == 0;
    EXPECT_EQ(log.gravidades[i], aviso ? Gravidade::Aviso : Gravidade::Informacao) << l;
  }
  // Pending messages go through right after the two connection lines (the
  // engines' two lines come between them).
  EXPECT_THAT(usuario.pontosCedidos, ElementsAre(2u, 5u));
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

// A second schedule row of area code 21 stored oddly (a blank in front, a
// TAB or a NUL behind, a NUL in front) beside the proper one, both due: the
// run converts 21 once, and later runs change nothing, whether the removal
// is due as well or not; each run names the odd row.
struct CasoLinhaEstranha {
  const char* nome;
  const char* valor;    // SQL expression stored in DIG_DDD
  const char* visivel;  // how the log shows it
};

class LinhaEstranha : public ::testing::WithParamInterface<std::tuple<CasoLinhaEstranha, bool>>,
                      public CorridaTeste {};

TEST_P(LinhaEstranha, DddConvertidoUmaVezSoEmTresCorridas) {
  const auto [caso, fimPassado] = GetParam();
  const std::string fim = fimPassado ? "2013-11-25" : "2099-01-27";
  for (const BancoTemporario* banco : {&principal, &tarifacao}) {
    CriaDigito9(*banco, {{"21", "2013-08-01", fim, 0}});
    banco->Executa(std::string("INSERT INTO DIGITO9 VALUES (") + caso.valor + ", '2013-08-01', '" + fim + "', 0)");
    banco->Executa("INSERT INTO PREFIXO VALUES ('218812', 'C', 10021, '', '')");
  }
  principal.Executa("INSERT INTO CONTATO VALUES (1, 1, 2, 'Ana', '', '2188120099', '88120099', '21', 0, 0, 0)");
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());

  const std::string situacao = fimPassado ? "2" : "1";
  std::vector<std::vector<std::string>> prefixos = {{"2198812", "C"}};
  if (!fimPassado) prefixos.insert(prefixos.begin(), {"218812", "CX"});
  std::vector<std::vector<std::string>> contatos = {{"988120099", "0"}};
  if (!fimPassado) contatos.insert(contatos.begin(), {"88120099", "1"});

  for (int corrida = 1; corrida <= 3; ++corrida) {
    SCOPED_TRACE(corrida);
    log.Limpa();
    TMDados dados(usuario);
    EXPECT_EQ(Executa(dados), FimExecucao::Relatorio);
    for (const char* base : {"Vortalinex: ", "Tarifação: "}) {
      const std::string linha = std::string(base) + "DIGITO9 tem outra linha do DDD 21 (\"" + caso.visivel +
                                "\", situação " + (corrida == 1 ? "0" : situacao) + "); o DDD é convertido uma só vez";
      EXPECT_EQ(std::count(log.linhas.begin(), log.linhas.end(), linha), 1) << linha;
    }
    const auto conversoes = std::count_if(log.linhas.begin(), log.linhas.end(), [](const std::string& l) {
      return l.find("Verificando inserção") != std::string::npos;
    });
    EXPECT_EQ(conversoes, corrida == 1 ? 2 : 0);
    for (const BancoTemporario* banco : {&principal, &tarifacao}) {
      // The twin never became 'CX' and got no twin of its own.
      EXPECT_EQ(banco->Consulta("SELECT PRE_PREFIX, PRE_TIPO FROM PREFIXO ORDER BY PRE_PREFIX"), prefixos);
      EXPECT_EQ(banco->Consulta("SELECT DIG_STATUS FROM DIGITO9"),
                (std::vector<std::vector<std::string>>{{situacao}, {situacao}}));
    }
    EXPECT_EQ(principal.Consulta("SELECT CNT_FONE, PI_CODIGO FROM CONTATO ORDER BY CNT_CODIGO"), contatos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formas, LinhaEstranha,
    ::testing::Combine(::testing::Values(CasoLinhaEstranha{"BrancoAntes", "' 21'", " 21"},
                                         CasoLinhaEstranha{"Tabulacao", "'21' || ASCII_CHAR(9)", "21\\x09"},
                                         CasoLinhaEstranha{"Nulo", "x'323100'", "21\\x00"},
                                         CasoLinhaEstranha{"NuloAntes", "x'003231'", "\\x0021"}),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).nome) + (std::get<1>(info.param) ? "FimPassado" : "FimAdiante");
    });

using Linhas = std::vector<std::vector<std::string>>;

// Area code 21 fails on one database while the other converts it. The
// clean-up must not delete that database's 219600 (a wrong prefix once it
// has its twin) before the twin exists: once the cause is gone, the next run
// ends exactly where one uninterrupted run would.
class LimpezaDepoisDeFalha : public CorridaTeste {
 protected:
  // `extras` more prefixes of 21 on the tariffing database: twins that need
  // room of their own.
  static void Prepara(const BancoTemporario& p, const BancoTemporario& t, int extras) {
    for (const BancoTemporario* banco : {&p, &t}) {
      CriaDigito9(*banco, {{"21", "2013-08-01", "2099-01-27", 0}});
      for (const char* prefixo : {"('219600', 'C', 10021, '', '')", "('218812', 'C', 0, '', '')",
                                  "('318812', 'C', 0, '', '')"})
        banco->Executa(std::string("INSERT INTO PREFIXO VALUES ") + prefixo);
    }
    if (extras > 0)
      t.Executa("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(extras) +
                ") DO BEGIN INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES (21000 + :I, 'C', 0); "
                "I = I + 1; END END");
    p.Executa("INSERT INTO CONTATO VALUES (1, 1, 2, 'Ana', '', '2188120099', '88120099', '21', 0, 0, 0)");
  }
  static Linhas Tabelas(const BancoTemporario& banco) {
    auto t = banco.Consulta("SELECT PRE_PREFIX, PRE_TIPO, CID_CODIGO FROM PREFIXO ORDER BY PRE_PREFIX");
    for (auto& l : banco.Consulta("SELECT CNT_CODIGO, CNT_FONE, PI_CODIGO FROM CONTATO ORDER BY CNT_CODIGO"))
      t.push_back(l);
    for (auto& l : banco.Consulta("SELECT DIG_DDD, DIG_STATUS FROM DIGITO9")) t.push_back(l);
    return t;
  }
  // Both databases' tables after one uninterrupted run of the fixture.
  std::pair<Linhas, Linhas> Referencia(int extras) {
    BancoTemporario p, t;
    Prepara(p, t, extras);
    InstalacaoTeste instalacao(p.Caminho(), t.Caminho());
    TMDados dados(usuario);
    EXPECT_EQ(Executa(dados), FimExecucao::Relatorio);
    return {Tabelas(p), Tabelas(t)};
  }
  std::ptrdiff_t Comecam(const std::string& inicio) const {
    return std::count_if(log.linhas.begin(), log.linhas.end(),
                         [&](const std::string& l) { return l.rfind(inicio, 0) == 0; });
  }
};

// The product holds a phonebook entry of 21 on the main database.
TEST_F(LimpezaDepoisDeFalha, TabelaEmUso) {
  const auto [referenciaPrincipal, referenciaTarifacao] = Referencia(0);
  Prepara(principal, tarifacao, 0);
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  {
    TIB_Connection produto;
    produto.SetDatabaseName(principal.Caminho());
    produto.SetUsername("SYSDBA");
    produto.SetPassword("masterkey");
    produto.Connect();
    TIB_Transaction transacao(produto);
    TIB_Cursor cursor(produto, transacao);
    transacao.StartTransaction();
    cursor.SQL.Add("UPDATE CONTATO SET CNT_EMAIL = 'ana@x' WHERE CNT_CODIGO = 1");
    cursor.Execute();

    log.Limpa();
    TMDados dados(usuario);
    EXPECT_EQ(Executa(dados), FimExecucao::RelatorioPendente);
    const auto falha = std::find_if(log.linhas.begin(), log.linhas.end(), [](const std::string& l) {
      return l.rfind("Vortalinex: DDD 21 não convertido: tabelas em uso por outra conexão: ", 0) == 0;
    });
    ASSERT_NE(falha, log.linhas.end());
    EXPECT_EQ(std::count_if(falha + 1, log.linhas.end(), [](const std::string& l) { return l.find("não convertido") != std::string::npos; }), 0);
    // The only failure of the run, and the journal's reader sees it as one;
    // the schedules that now disagree are a notice.
    for (std::size_t i = 0; i < log.linhas.size(); ++i) {
      const Gravidade esperada = log.linhas.begin() + i == falha                ? Gravidade::Falha
                                 : log.linhas[i].rfind("Atenção: ", 0) == 0 ? Gravidade::Aviso
                                                                             : Gravidade::Informacao;
      EXPECT_EQ(log.gravidades[i], esperada) << log.linhas[i];
    }
    // Nothing of 21 changed on the main database, the clean-up included.
    EXPECT_EQ(principal.Consulta("SELECT PRE_PREFIX, PRE_TIPO, CID_CODIGO FROM PREFIXO ORDER BY PRE_PREFIX"),
              (Linhas{{"218812", "C", "0"}, {"219600", "C", "10021"}, {"318812", "C", "10031"}}));
    EXPECT_EQ(Tabelas(tarifacao), referenciaTarifacao);
    transacao.Rollback();
  }

  log.Limpa();
  TMDados dados(usuario);
  EXPECT_EQ(Executa(dados), FimExecucao::Relatorio);
  EXPECT_EQ(Tabelas(principal), referenciaPrincipal);
  EXPECT_EQ(Tabelas(tarifacao), referenciaTarifacao);
}

// The tariffing database's disk is full: its 21 fails for want of room.
TEST_F(LimpezaDepoisDeFalha, DiscoCheio) {
  SistemaArquivosPequeno pequeno;
  if (!pequeno.Montado()) GTEST_SKIP() << "no privilege to mount a small file system";
  const auto [referenciaPrincipal, referenciaTarifacao] = Referencia(600);
  BancoTemporario tarifacaoCheia(true, "", pequeno.Diretorio());
  Prepara(principal, tarifacaoCheia, 600);
  // The journal's tables are there already, as after any earlier run: what
  // the full disk refuses is the area code's own work.
  for (const std::string& comando : ComandosCriacaoDiario(2000)) tarifacaoCheia.Executa(comando);
  ASSERT_EQ(EncheDisco(tarifacaoCheia), 335544344);
  const Linhas antes = Tabelas(tarifacaoCheia);
  InstalacaoTeste instalacao(principal.Caminho(), tarifacaoCheia.Caminho());

  log.Limpa();
  {
    TMDados dados(usuario);
    // The clean-up comes after; the full disk may refuse even its commit,
    // which stops the run there. Either way 21's rows must be as they were.
    try {
      EXPECT_EQ(Executa(dados), FimExecucao::RelatorioPendente);
    } catch (const EIB_ISCError& erro) {
      EXPECT_TRUE(erro.TemCodigo(335544344)) << erro.what();
    }
  }
  EXPECT_EQ(Comecam("Tarifação: DDD 21 não convertido: "), 1) << ::testing::PrintToString(log.linhas);
  EXPECT_EQ(Tabelas(tarifacaoCheia), antes);
  EXPECT_EQ(Tabelas(principal), referenciaPrincipal);

  ASSERT_TRUE(pequeno.Aumenta());
  log.Limpa();
  TMDados dados(usuario);
  EXPECT_EQ(Executa(dados), FimExecucao::Relatorio) << ::testing::PrintToString(log.linhas);
  EXPECT_EQ(Tabelas(principal), referenciaPrincipal);
  EXPECT_EQ(Tabelas(tarifacaoCheia), referenciaTarifacao);
}

// The main database's DIGITO9 is there and empty, made by the database's
// owner: the tool's account may not index it or pass rights on, only fill
// it, or with fewer rights not even that. Either way the run goes on to the
// other database and to its report.
TEST_F(CorridaTeste, AgendaVaziaDeOutraContaEPreenchidaOuDita) {
  for (bool podeIncluir : {true, false}) {
    SCOPED_TRACE(podeIncluir ? "insert allowed" : "select only");
    BancoTemporario p, t;
    p.Executa("CREATE TABLE DIGITO9 (DIG_DDD CHAR(3),DIG_DATA TIMESTAMP, DIG_DATAFIM TIMESTAMP, DIG_STATUS SMALLINT)");
    p.Executa(std::string("GRANT ") + (podeIncluir ? "SELECT, INSERT, UPDATE" : "SELECT") + " ON DIGITO9 TO PRIVORTIX");
    for (const BancoTemporario* banco : {&p, &t}) banco->Executa("INSERT INTO PREFIXO VALUES ('218812', 'C', 10021, '', '')");
    InstalacaoTeste instalacao(p.Caminho(), t.Caminho());
    log.Limpa();
    TMDados dados(usuario);

    EXPECT_EQ(Executa(dados), podeIncluir ? FimExecucao::Relatorio : FimExecucao::RelatorioPendente);

    auto comeco = [&](const std::string& inicio) {
      return std::count_if(log.linhas.begin(), log.linhas.end(),
                           [&](const std::string& l) { return l.rfind(inicio, 0) == 0; });
    };
    // The two indexes and the two grants, one line each.
    EXPECT_EQ(comeco("Vortalinex: DIGITO9: \""), 4) << ::testing::PrintToString(log.linhas);
    EXPECT_EQ(comeco("Vortalinex: a tabela DIGITO9 está vazia e não pôde ser preenchida: "), podeIncluir ? 0 : 1);
    EXPECT_EQ(p.Valor("SELECT COUNT(*) FROM DIGITO9"), podeIncluir ? "14" : "0");
    // The seed's dates are long past: converted and removed in the same run.
    using Linhas = std::vector<std::vector<std::string>>;
    EXPECT_EQ(p.Consulta("SELECT PRE_PREFIX, PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX STARTING '21'"),
              (podeIncluir ? Linhas{{"2198812", "C"}} : Linhas{{"218812", "C"}}));
    // The tariffing database is converted all the same.
    EXPECT_EQ(t.Consulta("SELECT PRE_PREFIX, PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX STARTING '21'"), (Linhas{{"2198812", "C"}}));
  }
}

TEST_F(CorridaTeste, SemBancoPrincipalParaDepoisDasTresLinhas) {
  CriaDigito9(principal, {{"21", "2013-08-01", "2013-11-25", 0}});
  fs::create_directory(programa.Caminho() + "/" + ArquivoIrmao);  // not a file: stays
  DiretorioTemporario vazio;
  InstalacaoTeste instalacao(vazio.Caminho() + "/NAOEXISTE.FDB", tarifacao.Caminho());
  TMDados dados(usuario, &log);

  EXPECT_EQ(Executa(dados), FimExecucao::BaseNaoLocalizada);

  // The search for the configuration comes with the not-found question.
  EXPECT_THAT(log.linhas, ElementsAre("", "Conectando banco de dados",
                                      "Procurado VORTALINEX.INI em " + instalacao.Diretorio() + ": encontrado",
                                      "Base de dados não localizada"));
  EXPECT_THAT(log.gravidades, ElementsAre(Gravidade::Informacao, Gravidade::Informacao, Gravidade::Aviso,
                                          Gravidade::Falha));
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
  TMDados dados(usuario, &log);

  EXPECT_EQ(Executa(dados), FimExecucao::BaseNaoLocalizada);

  // No box for the tariffing database: the log alone says where the
  // configuration was looked for.
  EXPECT_THAT(log.linhas, ElementsAre("", "Conectando banco de dados",
                                      "Procurado VORTALINEX.INI em " + instalacao.Diretorio() + ": encontrado",
                                      "Base de dados não localizada"));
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

// A preview that fails says so, whether the failure comes in one of its
// steps or in its own start (its first read of the tables, here missing);
// the failure itself still leaves the run for the front end to show.
TEST_F(CorridaTeste, SimulacaoQueFalhaDizQueNadaFoiAlterado) {
  for (bool noInicio : {true, false}) {
    SCOPED_TRACE(noInicio ? "start" : "step");
    BancoTemporario semTabelas(false), p, t;
    for (const BancoTemporario* b : {&p, &t}) CriaDigito9(*b, {{"21", "2013-08-01", "2013-11-25", 0}});
    InstalacaoTeste instalacao(noInicio ? semTabelas.Caminho() : p.Caminho(), t.Caminho());
    TMDados dados(usuario);
    BordaCliente borda;
    if (!noInicio) borda.AntesDe(RecusaLeituraDaRemocao(dados.Database));
    log.Limpa();
    TExecucaoMigracao execucao(dados, log, usuario, true);
    EXPECT_THROW(execucao.TimerAtivaTimer(), EIB_ISCError);
    ASSERT_GE(log.linhas.size(), 2u);
    EXPECT_EQ(log.linhas[log.linhas.size() - 2], "");
    EXPECT_EQ(log.linhas.back(), "Simulação interrompida por uma falha; nada foi alterado nos bancos de dados");
    EXPECT_EQ(log.gravidades.back(), Gravidade::Falha);
    EXPECT_EQ(SituacoesDigito9(p), (std::vector<std::pair<std::string, std::string>>{{"21", "0"}}));
  }
}

// A server that cannot tell its engine version is older than 2.1, older
// than anything the statements are known to run on: the run, or the
// preview, stops before its first read of the schedule, with one line that
// says why, and neither database has changed.
TEST_F(CorridaTeste, ServidorSemVersaoParaAntesDeQualquerMudanca) {
  for (const bool simular : {false, true}) {
    for (const bool noPrincipal : {true, false}) {
      SCOPED_TRACE(std::string(simular ? "preview" : "run") + (noPrincipal ? ", main" : ", tariffing"));
      BancoTemporario p, t;
      InstalacaoTeste instalacao(p.Caminho(), t.Caminho());
      TMDados dados(usuario);
      TIB_Connection& recusada = noPrincipal ? dados.Database : dados.DatabaseTAR;
      BordaCliente borda;
      borda.AntesDe([&recusada](HandleFb banco, const std::string& texto) {
        if (recusada.Connected() && banco == recusada.HandleBanco() && texto == ConsultaVersaoServidor)
          throw RecusaNaBorda{335544569};
      });
      log.Limpa();
      TExecucaoMigracao execucao(dados, log, usuario, simular);
      try {
        execucao.TimerAtivaTimer();
        ADD_FAILURE() << "the run went on without the engine's version";
      } catch (const EVersaoServidor& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string(noPrincipal ? "Vortalinex: " : "Tarifação: ") +
                      "o servidor não informou sua versão (falha simulada (código 335544569)); esta ferramenta "
                      "exige Firebird 2.1 ou mais novo; nada foi alterado");
      }
      std::vector<std::string> esperadas = {"", "Conectando banco de dados"};
      if (!noPrincipal) esperadas.push_back(LinhasVersaoMotor()[0]);
      const std::vector<std::string> depoisDaSimulacao(
          log.linhas.begin() + (simular ? std::min<std::ptrdiff_t>(2, log.linhas.size()) : 0), log.linhas.end());
      EXPECT_EQ(depoisDaSimulacao, esperadas);
      EXPECT_FALSE(TemDigito9(p));
      EXPECT_FALSE(TemDigito9(t));
    }
  }
}

TEST_F(CorridaTeste, FalhaNumaFaseEncerraACorridaAli) {
  CriaDigito9(principal, {{"21", "2013-08-01", "2013-11-25", 0}});
  CriaDigito9(tarifacao, {{"21", "2013-08-01", "2013-11-25", 0}});
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  TMDados dados(usuario);
  BordaCliente borda;
  borda.AntesDe(RecusaLeituraDaRemocao(dados.Database));

  try {
    Executa(dados);
    ADD_FAILURE() << "the run went on past the failing phase";
  } catch (const EIB_ISCError& e) {
    EXPECT_STREQ(e.what(), "falha simulada (código 335544336)");
  }

  EXPECT_THAT(log.linhas, ElementsAre("", "Conectando banco de dados", LinhasVersaoMotor()[0], LinhasVersaoMotor()[1],
                          "Banco de dados conectado",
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
