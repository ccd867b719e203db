// The preview run on embedded databases: every table the same row by row
// afterwards, the same log as a real run, and a summary that counts what a
// real run on a copy then changes. With the schedule there, missing or
// empty; with a failure half-way; and through insere9-console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "ApoioApp.h"
#include "ApoioInterrupcao.h"
#include "BordaCliente.h"
#include "ComparaExecucao.h"
#include "ExecucaoMigracao.h"
#include "MDados.h"
#include "Programa.h"
#include "Simulacao.h"

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

namespace {

// The tariffing database's read of area code 31's prefixes fails at the
// client's edge with an error the engine does not know.
BordaCliente::Vigia FalhaNaLeituraDo31(TIB_Connection& conexao) {
  return [&conexao](HandleFb banco, const std::string& texto) {
    if (conexao.Connected() && banco == conexao.HandleBanco() &&
        texto.rfind("SELECT * FROM PREFIXO WHERE pre_prefix like '31%'", 0) == 0) {
      throw std::runtime_error("falha simulada");
    }
  };
}

// ---------------------------------------------------------------- categories

// A row by its columns' names.
using Valores = std::map<std::string, std::string>;

Valores Prefixo(const char* tipo, const char* cidade) { return {{"PRE_TIPO", tipo}, {"CID_CODIGO", cidade}}; }

struct CasoCategoria {
  const char* nome;
  const char* tabela;
  const char* chave;
  std::optional<Valores> antes, depois;
  Mudanca esperada;
  const char* ddd;
};

void Inclui(EstadoBanco& estado, const char* tabela, const std::string& chave, const Valores& linha) {
  TabelaEstado& t = estado.tabelas[tabela];
  t.colunas.clear();
  std::vector<std::optional<std::string>> valores;
  for (const auto& [coluna, valor] : linha) {
    t.colunas.push_back(coluna);
    valores.push_back(valor);
  }
  t.Inclui(chave, CodificaLinha(valores));
}

EstadoBanco Estado(const char* tabela, const char* chave, const std::optional<Valores>& linha) {
  EstadoBanco e;
  if (linha) Inclui(e, tabela, chave, *linha);
  return e;
}

// Each row's change falls in exactly one category, by its states alone.
TEST(SimulacaoCategorias, CadaMudancaDeLinhaTemUmaCategoria) {
  const Valores contato0 = {{"CNT_DDD", "21 "}, {"PI_CODIGO", "0"}, {"CNT_FONE", "88120099"}};
  Valores contato1 = contato0;
  contato1["PI_CODIGO"] = "1";
  Valores contatoOutro = contato0;
  contatoOutro["CNT_FONE"] = "988120099";
  const CasoCategoria casos[] = {
      {"twin", "PREFIXO", "219881", std::nullopt, Prefixo("C", "10021"), Mudanca::PrefixoIncluido, "21"},
      {"fixo para celular", "PREFIXO", "216600", Prefixo("F", "0"), Prefixo("C", "10021"),
       Mudanca::PrefixoTornadoCelular, "21"},
      {"marcado", "PREFIXO", "21881", Prefixo("C", "10021"), Prefixo("CX", "10021"), Mudanca::PrefixoMarcado, "21"},
      // made mobile and marked in one run: the net change is the mark
      {"fixo marcado", "PREFIXO", "216601", Prefixo("F", "0"), Prefixo("CX", "10021"), Mudanca::PrefixoMarcado,
       "21"},
      {"cidade", "PREFIXO", "518812", Prefixo("C", "0"), Prefixo("C", "10051"), Mudanca::PrefixoCidadeAlterada, "51"},
      {"outra", "PREFIXO", "11812", Prefixo("CP", "6"), Prefixo("F", "6"), Mudanca::PrefixoOutraAlteracao, "11"},
      {"CX removido", "PREFIXO", "41881", Prefixo("CX", "10041"), std::nullopt, Mudanca::PrefixoOitoRemovido, "41"},
      {"limpeza", "PREFIXO", "93999082", Prefixo("C", "93"), std::nullopt, Mudanca::PrefixoOutroRemovido, "93"},
      {"cópia", "CONTATO", "9", std::nullopt, contato0, Mudanca::ContatoIncluido, "21"},
      {"sinalizado", "CONTATO", "4", contato0, contato1, Mudanca::ContatoMarcado, "21"},
      {"contato alterado", "CONTATO", "4", contato0, contatoOutro, Mudanca::ContatoOutraAlteracao, "21"},
      {"contato removido", "CONTATO", "4", contato1, std::nullopt, Mudanca::ContatoRemovido, "21"},
      {"genérico novo", "PREFGEN", "01170", std::nullopt, Valores{{"PFG_TIPO", "C"}},
       Mudanca::PrefgenIncluido, "11"},
      {"genérico", "PREFGEN", "0216", Valores{{"PFG_TIPO", "C"}}, Valores{{"PFG_TIPO", "F"}},
       Mudanca::PrefgenAlterado, "21"},
      {"genérico removido", "PREFGEN", "0216", Valores{{"PFG_TIPO", "C"}}, std::nullopt,
       Mudanca::PrefgenRemovido, "21"},
  };
  for (const CasoCategoria& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const ResumoBanco resumo =
        ComparaEstados(Estado(caso.tabela, caso.chave, caso.antes), Estado(caso.tabela, caso.chave, caso.depois));
    const std::map<std::string, std::map<Mudanca, long long>> esperado = {{caso.ddd, {{caso.esperada, 1}}}};
    EXPECT_EQ(resumo.contagens, esperado);
  }
}

// A prefix removed in the same run that marked it was never 'CX' before:
// its twin, there afterwards, tells it from a clean-up deletion.
TEST(SimulacaoCategorias, PrefixoRemovidoComOGemeoPresenteEraDe8Digitos) {
  EstadoBanco antes, depois;
  Inclui(antes, "PREFIXO", "21881", Prefixo("C", "10021"));
  Inclui(antes, "PREFIXO", "21886", Prefixo("C", "10021"));
  Inclui(depois, "PREFIXO", "219881", Prefixo("C", "10021"));
  const ResumoBanco resumo = ComparaEstados(antes, depois);
  const std::map<Mudanca, long long> esperado = {
      {Mudanca::PrefixoIncluido, 1}, {Mudanca::PrefixoOitoRemovido, 1}, {Mudanca::PrefixoOutroRemovido, 1}};
  EXPECT_EQ(resumo.contagens.at("21"), esperado);
}

// The summary as the log shows it: a table per database, in a fixed-width
// font, whose columns are the categories that change there; the tariffing
// database's 09 prefixes on a row of their own; statuses grouped by change,
// the area codes that do not fit on the next line.
TEST(SimulacaoResumo, TabelaPorBancoComTotaisESituacoes) {
  ResumoSimulacao resumo;
  resumo.principal.contagens = {
      {"11", {{Mudanca::PrefixoIncluido, 10}, {Mudanca::PrefixoOitoRemovido, 6}, {Mudanca::ContatoIncluido, 2}}},
      {"21", {{Mudanca::PrefixoIncluido, 1234}, {Mudanca::ContatoRemovido, 1}}},
  };
  for (const char* ddd : {"11", "12", "13", "14", "15", "16", "17", "18", "19", "21", "22", "24", "27", "28"})
    resumo.principal.situacoes.push_back({ddd, SituacaoARealizar, SituacaoDigito9Ok});
  resumo.principal.situacoes.push_back({"31", SituacaoDigito9Ok, SituacaoFinalizado});
  resumo.tarifacao.contagens = {
      {"09", {{Mudanca::PrefixoOutroRemovido, 1}}},
      {"11", {{Mudanca::PrefgenIncluido, 4}}},
  };
  resumo.tarifacao.digito9Criada = true;
  resumo.tarifacao.linhasSemeadas = 14;

  const std::vector<std::string> esperado = {
      "",
      "Vortalinex",
      "       PREFIXO       CONTATO",
      "DDD    incl  rem8    incl  rem",
      "------------------------------",
      "11       10     6       2    -",
      "21     1234     -       -    1",
      "------------------------------",
      "Total  1244     6       2    1",
      "",
      "Situação em DIGITO9:",
      "  \"A realizar\" para \"Dígito 9 ok\": DDD 11, 12, 13, 14, 15, 16, 17, 18, 19,",
      "                                       21, 22, 24, 27, 28",
      "  \"Dígito 9 ok\" para \"Finalizado\": DDD 31",
      "",
      "Tarifação",
      "tabela DIGITO9 criada e preenchida com 14 DDDs",
      "                 PREFIXO    PREFGEN",
      "DDD                  rem       incl",
      "-----------------------------------",
      "11                     -          4",
      "09 (regra fixa)        1          -",
      "-----------------------------------",
      "Total                  1          4",
      "",
      "Colunas (\"-\" = nenhuma linha):",
      "  PREFIXO: incl = prefixos incluídos;",
      "           rem8 = prefixos de 8 dígitos removidos;",
      "           rem = outros prefixos removidos",
      "  CONTATO: incl = cópias incluídas na agenda;",
      "           rem = entradas da agenda removidas",
      "  PREFGEN: incl = linhas incluídas em PREFGEN",
  };
  const std::vector<std::string> linhas = LinhasResumo(resumo);
  EXPECT_EQ(linhas, esperado);
  for (const std::string& linha : linhas) {
    // Characters, not bytes: what a fixed-width font shows.
    const auto largura = std::count_if(linha.begin(), linha.end(),
                                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    EXPECT_LE(largura, 77) << linha;
  }

  // The tests read it back, fact by fact, as it was counted.
  std::vector<std::string> log = {"Simulação: nada foi alterado nos bancos de dados. A execução alteraria:"};
  log.insert(log.end(), linhas.begin(), linhas.end());
  std::vector<std::string> fatos = {
      "Vortalinex: DDD 11: prefixos incluídos: 10",
      "Vortalinex: DDD 11: prefixos de 8 dígitos removidos: 6",
      "Vortalinex: DDD 11: cópias incluídas na agenda: 2",
      "Vortalinex: DDD 21: prefixos incluídos: 1234",
      "Vortalinex: DDD 21: entradas da agenda removidas: 1",
  };
  for (const char* ddd : {"11", "12", "13", "14", "15", "16", "17", "18", "19", "21", "22", "24", "27", "28"})
    fatos.push_back(std::string("Vortalinex: DDD ") + ddd + ": situação de \"A realizar\" para \"Dígito 9 ok\"");
  fatos.push_back("Vortalinex: DDD 31: situação de \"Dígito 9 ok\" para \"Finalizado\"");
  for (const char* fato : {"Tarifação: tabela DIGITO9 criada e preenchida com 14 DDDs",
                           "Tarifação: DDD 11: linhas incluídas em PREFGEN: 4",
                           "Tarifação: 09 (regra fixa): outros prefixos removidos: 1"})
    fatos.push_back(fato);
  EXPECT_EQ(ResumoDoLog(log), fatos);

  // A database without a change says so; with none on either, no table at all.
  ResumoSimulacao soPrincipal;
  soPrincipal.principal.situacoes.push_back({"21", SituacaoARealizar, SituacaoDigito9Ok});
  EXPECT_EQ(LinhasResumo(soPrincipal),
            (std::vector<std::string>{"", "Vortalinex", "Situação em DIGITO9:",
                                      "  \"A realizar\" para \"Dígito 9 ok\": DDD 21", "",
                                      "Tarifação: nenhuma alteração"}));
  EXPECT_TRUE(LinhasResumo(ResumoSimulacao{}).empty());
}

// ------------------------------------------------------------ whole runs

enum class Agenda { Linhas, Falta, Vazia };

struct Cenario {
  const char* nome;
  Agenda principal;
  Agenda tarifacao;
};

std::string NomeCenario(const ::testing::TestParamInfo<Cenario>& info) { return info.param.nome; }
void PrintTo(const Cenario& cenario, std::ostream* saida) { *saida << cenario.nome; }

// Rows that give every category something to count: area code 21 past
// both dates, 31 past its start only, 41 waiting for its removal, 51 not
// due, and rows the clean-up deletes or repairs.
void PreencheProduto(const BancoTemporario& principal, const BancoTemporario& tarifacao) {
  for (const char* p : {"('118812', 'C', 10011, '', '')", "('1170', 'F', 555, '', '')",
                        "('216600', 'F', 0, '', '')",    "('218812', 'C', 10021, '', '')",
                        "('212233', 'F', 2101, '', '')", "('21886', 'F', 21, '', '')",
                        "('318812', 'C', 10031, '', '')", "('316600', 'F', 0, '', '')",
                        "('418812', 'CX', 10041, '', '')", "('4198812', 'C', 10041, '', '')",
                        "('518812', 'C', 0, '', '')",    "('93999082', 'C', 93, '', '')"})
    principal.Executa(std::string("INSERT INTO PREFIXO VALUES ") + p);
  for (const char* c : {"(1, 7, 1, 'Ana', '', '1171234567', '71234567', '11', 0, 0, 0)",
                        "(4, 8, 2, 'Zé D''Ávila', '', '2188120099', '88120099', '21', 0, 0, 0)",
                        "(5, 8, 2, 'Edu', '', '', '91234567', '21', 0, 0, 0)",
                        "(7, 9, 1, 'Gil', '', '', '91234567', '31', 0, 0, 0)",
                        "(8, 9, 1, 'Fixo', '', '', '32345678', '31', 0, 0, 0)",
                        "(9, 9, 1, 'Velho', '', '', '81234567', '41', 0, 0, 1)",
                        "(10, 9, 1, 'Novo', '', '', '981234567', '41', 0, 0, 0)"})
    principal.Executa(std::string("INSERT INTO CONTATO VALUES ") + c);
  // 3196600 is there before its prefix is converted: the tariffing
  // database then keeps 316600 as the update left it, mobile and unmarked.
  for (const char* p : {"('118812', 'C', 10011, '', '')", "('11812', 'CP', 6, '', '')",
                        "('216600', 'F', 0, '', '')",    "('218812', 'C', 10021, '', '')",
                        "('316600', 'F', 0, '', '')",    "('3196600', 'C', 10031, '', '')",
                        "('318812', 'C', 10031, '', '')", "('0912', 'C', 0, '', '')",
                        "('418812', 'CX', 10041, '', '')", "('518812', 'C', 0, '', '')"})
    tarifacao.Executa(std::string("INSERT INTO PREFIXO VALUES ") + p);
  for (const char* p : {"'0116'", "'0216'", "'0217'", "'0218'", "'0316'", "'0516'"})
    tarifacao.Executa(std::string("INSERT INTO PREFGEN (PFG_PREF, PFG_TIPO, OPE_CODIGO) VALUES (") + p +
                      ", 'C', 'X')");
}

void PreencheAgenda(const BancoTemporario& banco, Agenda agenda) {
  // Empty as a run ended before its seed leaves it: made by the product's
  // own account (so its creation statements meet objects already there).
  if (agenda == Agenda::Vazia) {
    ExecutaScript(banco.Caminho(),
                  "CREATE TABLE DIGITO9 (DIG_DDD CHAR(3),DIG_DATA TIMESTAMP, DIG_DATAFIM TIMESTAMP, DIG_STATUS "
                  "SMALLINT);\nCREATE INDEX DIGITO9_IDX1 ON DIGITO9 (DIG_DDD);",
                  ContasProduto::UsuarioPrincipal, ContasProduto::SenhaPrincipal);
  }
  if (agenda != Agenda::Linhas) return;
  CriaDigito9(banco, {{"11", "2012-07-29", "2012-10-29", 0},
                      {"21", "2013-08-01", "2013-11-25", 0},
                      {"31", "2013-08-01", "2099-01-01", 0},
                      {"41", "2013-08-01", "2013-11-25", 1},
                      {"51", "2098-01-01", "2099-01-01", 0}});
}

class SimulacaoEmProcesso : public ::testing::Test {
 protected:
  SimulacaoEmProcesso() : localidade_("LC_ALL", "C") { DiretorioPrograma = programa_.Caminho() + "/"; }
  ~SimulacaoEmProcesso() override { DiretorioPrograma.clear(); }

  static bool TemDigito9(const BancoTemporario& banco) {
    return banco.Valor("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DIGITO9'") == "1";
  }

  void Prepara(Agenda agendaPrincipal, Agenda agendaTarifacao) {
    PreencheProduto(principal, tarifacao);
    PreencheAgenda(principal, agendaPrincipal);
    PreencheAgenda(tarifacao, agendaTarifacao);
    // Nobody holds the files now: the copies start identical.
    fs::copy_file(principal.Caminho(), copiaPrincipal.Caminho(), fs::copy_options::overwrite_existing);
    fs::copy_file(tarifacao.Caminho(), copiaTarifacao.Caminho(), fs::copy_options::overwrite_existing);
  }

  // One run through the run driver, with its own data module.
  std::vector<std::string> Executa(const BancoTemporario& p, const BancoTemporario& t, bool simular) {
    InstalacaoTeste instalacao(p.Caminho(), t.Caminho());
    LogGravado log;
    UsuarioRoteirizado usuario(&log);
    TMDados dados(usuario);
    TExecucaoMigracao(dados, log, usuario, simular).TimerAtivaTimer();
    EXPECT_FALSE(dados.TR1.EmSimulacao());
    EXPECT_FALSE(dados.TRTar1.EmSimulacao());
    EXPECT_TRUE(usuario.caixas.empty());
    return log.linhas;
  }

  VariavelAmbiente localidade_;  // the report's dates with "/"
  DiretorioTemporario programa_;
  BancoTemporario principal, tarifacao, copiaPrincipal, copiaTarifacao;
};

class SimulacaoPorAgenda : public SimulacaoEmProcesso, public ::testing::WithParamInterface<Cenario> {};

TEST_P(SimulacaoPorAgenda, NadaMudaEOResumoContaOQueAExecucaoMuda) {
  Prepara(GetParam().principal, GetParam().tarifacao);
  const std::string antes = DespejoDasBases(principal.Caminho(), tarifacao.Caminho());

  const std::vector<std::string> simulacao = Executa(principal, tarifacao, true);
  const std::string depois = DespejoDasBases(principal.Caminho(), tarifacao.Caminho());
  EXPECT_TRUE(antes == depois) << Diferenca(antes, depois);

  const std::string antesReal = DespejoDasBases(copiaPrincipal.Caminho(), copiaTarifacao.Caminho());
  ASSERT_EQ(antesReal, antes);
  const std::vector<std::string> real = Executa(copiaPrincipal, copiaTarifacao, false);
  const std::string depoisReal = DespejoDasBases(copiaPrincipal.Caminho(), copiaTarifacao.Caminho());
  ASSERT_NE(depoisReal, antesReal);

  EXPECT_EQ(LogSemSimulacao(simulacao), SemLinhaDoDiario(real));
  const std::vector<std::string> resumo = ResumoDoLog(simulacao);
  EXPECT_EQ(ComparaResumoComDespejos(resumo, antesReal, depoisReal), "");

  // What only a preview writes, where the table is missing or empty.
  for (const auto& [agenda, prefixo, banco] :
       {std::tuple{GetParam().principal, "Vortalinex: ", &principal},
        std::tuple{GetParam().tarifacao, "Tarifação: ", &tarifacao}}) {
    const std::string p = prefixo;
    if (agenda == Agenda::Falta) {
      EXPECT_THAT(simulacao, Contains(p + "Simulação: a tabela DIGITO9 seria criada e preenchida"));
      EXPECT_THAT(resumo, Contains(p + "tabela DIGITO9 criada e preenchida com 14 DDDs"));
      EXPECT_FALSE(TemDigito9(*banco));
    } else if (agenda == Agenda::Vazia) {
      EXPECT_THAT(simulacao, Contains(p + "Simulação: a tabela DIGITO9 seria preenchida"));
      EXPECT_THAT(resumo, Contains(p + "tabela DIGITO9 preenchida com 14 DDDs"));
    }
  }
}

// The rows the fixture is built around, each in its category.
TEST_F(SimulacaoEmProcesso, ResumoNomeiaCadaMudancaDaAgendaDoTeste) {
  Prepara(Agenda::Linhas, Agenda::Linhas);
  const std::vector<std::string> resumo = ResumoDoLog(Executa(principal, tarifacao, true));
  EXPECT_THAT(resumo, IsSupersetOf({
                          "Vortalinex: DDD 21: prefixos incluídos: 2",
                          "Vortalinex: DDD 21: prefixos de 8 dígitos removidos: 2",
                          "Vortalinex: DDD 21: outros prefixos removidos: 1",  // 21886, the clean-up's
                          "Vortalinex: DDD 21: cópias incluídas na agenda: 2",
                          "Vortalinex: DDD 21: entradas da agenda removidas: 2",
                          "Vortalinex: DDD 31: prefixos marcados 'CX': 2",  // 316600 made mobile, then marked
                          "Vortalinex: DDD 31: entradas da agenda marcadas (PI_CODIGO=1): 1",
                          "Vortalinex: DDD 41: prefixos de 8 dígitos removidos: 1",
                          "Vortalinex: DDD 41: entradas da agenda removidas: 1",
                          "Vortalinex: DDD 51: prefixos com código de cidade corrigido: 1",
                          "Vortalinex: DDD 93: outros prefixos removidos: 1",
                          "Vortalinex: DDD 21: situação de \"A realizar\" para \"Finalizado\"",
                          "Vortalinex: DDD 31: situação de \"A realizar\" para \"Dígito 9 ok\"",
                          "Vortalinex: DDD 41: situação de \"Dígito 9 ok\" para \"Finalizado\"",
                          "Tarifação: 09 (regra fixa): outros prefixos removidos: 1",
                          "Tarifação: DDD 11: linhas incluídas em PREFGEN: 4",
                          "Tarifação: DDD 21: linhas alteradas em PREFGEN: 3",
                          "Tarifação: DDD 31: prefixos tornados celulares: 1",
                      }));
}

INSTANTIATE_TEST_SUITE_P(Agendas, SimulacaoPorAgenda,
                         ::testing::Values(Cenario{"ComAgenda", Agenda::Linhas, Agenda::Linhas},
                                           Cenario{"SemAgenda", Agenda::Falta, Agenda::Falta},
                                           Cenario{"SemAgendaNaTarifacao", Agenda::Linhas, Agenda::Falta},
                                           Cenario{"AgendaVazia", Agenda::Vazia, Agenda::Linhas}),
                         NomeCenario);

// A preview that a failure ends half-way, after the main database's
// insertion and inside the tariffing one's, still leaves nothing behind.
TEST_F(SimulacaoEmProcesso, FalhaNoMeioNaoDeixaNada) {
  Prepara(Agenda::Linhas, Agenda::Linhas);
  const std::string antes = DespejoDasBases(principal.Caminho(), tarifacao.Caminho());
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  LogGravado log;
  UsuarioRoteirizado usuario(&log);
  {
    TMDados dados(usuario);
    BordaCliente borda;
    borda.AntesDe(FalhaNaLeituraDo31(dados.DatabaseTAR));
    EXPECT_THROW(TExecucaoMigracao(dados, log, usuario, true).TimerAtivaTimer(), std::runtime_error);
    EXPECT_FALSE(dados.TR1.EmSimulacao());
    EXPECT_FALSE(dados.TRTar1.EmSimulacao());
    // Connected still, with nothing open: the rollback is done, not left to
    // the end of the program.
    EXPECT_TRUE(dados.Database.Connected());
    EXPECT_FALSE(dados.TR1.TransactionIsActive());
    EXPECT_FALSE(dados.TRTar1.TransactionIsActive());
  }
  EXPECT_THAT(log.linhas, Contains("Vortalinex: Verificando inserção dígito 9 em DDD 31"));
  EXPECT_EQ(log.linhas.back(), "Simulação interrompida por uma falha; nada foi alterado nos bancos de dados");
  const std::string depois = DespejoDasBases(principal.Caminho(), tarifacao.Caminho());
  EXPECT_TRUE(antes == depois) << Diferenca(antes, depois);
}

// --------------------------------------- what one area code's road hides

// Each area code's road is rolled back before the next one starts, and the
// clean-up is worked out road by road; each case is a fixture where that
// would show, if the model of the run lost what a road or the clean-up
// depends on across area codes.
struct CasoEstrada {
  const char* nome;
  std::vector<std::string> principal;  // statements as SYSDBA, schedule apart
  std::vector<std::string> tarifacao;
  std::vector<LinhaDigito9> agendaPrincipal;
  std::vector<LinhaDigito9> agendaTarifacao;
  std::vector<std::string> noResumo;     // lines the summary must have
  std::vector<std::string> foraDoResumo; // and must not
};
void PrintTo(const CasoEstrada& caso, std::ostream* saida) { *saida << caso.nome; }

// The product's refusal, which its triggers raise for the rows it keeps.
const char* const CriaRecusa = "CREATE EXCEPTION E_RECUSA 'recusado pelo cadastro'";
const char* const ConcedeRecusa = "GRANT USAGE ON EXCEPTION E_RECUSA TO USER PRIVORTIX";
const LinhaDigito9 Converte21{"21", "2013-08-01", "2013-11-25", SituacaoARealizar};  // both dates past
const LinhaDigito9 Insere21{"21", "2013-08-01", "2099-01-01", SituacaoARealizar};
const LinhaDigito9 Insere31{"31", "2013-08-01", "2099-01-01", SituacaoARealizar};
const LinhaDigito9 Futuro51{"51", "2098-01-01", "2099-01-01", SituacaoARealizar};

const CasoEstrada CasosEstrada[] = {
    // The copies of 31 come after those of 21 in a real run: codes 4 and 5
    // for 21, 6 for 31, which the product refuses.
    {"CopiasDaAgendaDepoisDasDoDddAnterior",
     {"INSERT INTO CONTATO VALUES (1, 1, 1, 'Ana', '', '', '91234567', '21', 0, 0, 0)",
      "INSERT INTO CONTATO VALUES (2, 1, 1, 'Bia', '', '', '81234567', '21', 0, 0, 0)",
      "INSERT INTO CONTATO VALUES (3, 2, 1, 'Caio', '', '', '91234567', '31', 0, 0, 0)", CriaRecusa, ConcedeRecusa,
      "CREATE TRIGGER T_CONTATO FOR CONTATO BEFORE INSERT AS BEGIN "
      "IF (NEW.CNT_CODIGO = 6) THEN EXCEPTION E_RECUSA; END"},
     {},
     {Insere21, Insere31},
     {Insere21, Insere31},
     {"Vortalinex: DDD 21: cópias incluídas na agenda: 2"},
     {"Vortalinex: DDD 31: cópias incluídas na agenda: 1"}},
    // The only mobile prefix without a city is removed with its area code:
    // no repair, 51 keeps its code. The twin of 21600 is one the clean-up
    // deletes again.
    {"SemReparoQuandoARemocaoLevaOUltimoSemCidade",
     {"INSERT INTO PREFIXO VALUES ('218899', 'C', 0, '', '')", "INSERT INTO PREFIXO VALUES ('21600', 'C', 10021, '', '')",
      "INSERT INTO PREFIXO VALUES ('518812', 'C', 5, '', '')"},
     {},
     {Converte21, Futuro51},
     {Converte21, Futuro51},
     {"Vortalinex: DDD 21: prefixos incluídos: 1", "Vortalinex: DDD 21: outros prefixos removidos: 1"},
     {"Vortalinex: DDD 51: prefixos com código de cidade corrigido: 1"}},
    // Marked 'CX', 318877 keeps its city code 0 and calls for the repair,
    // which reaches 51 too, and on the tariffing database the prefix of 31
    // that keeps its place beside a twin that was there.
    {"ReparoPorUmSemCidadeQueODddMarca",
     {"INSERT INTO PREFIXO VALUES ('318877', 'C', 0, '', '')", "INSERT INTO PREFIXO VALUES ('518812', 'C', 5, '', '')"},
     {"INSERT INTO PREFIXO VALUES ('318877', 'C', 0, '', '')", "INSERT INTO PREFIXO VALUES ('318812', 'C', 7, '', '')",
      "INSERT INTO PREFIXO VALUES ('3198812', 'C', 7, '', '')"},
     {Insere31, Futuro51},
     {Insere31, Futuro51},
     {"Vortalinex: DDD 51: prefixos com código de cidade corrigido: 1",
      "Tarifação: DDD 31: prefixos com código de cidade corrigido: 1"},
     {}},
    // 21 deletes the 09 prefix on the tariffing database; 31, after it,
    // fails (its schedule row reads " 31") and undoes its own deletion of
    // it: the prefix stays deleted, and without a city it calls for no repair.
    {"ZeroNoveApagadoPeloDddQueConverte",
     {},
     {"INSERT INTO PREFIXO VALUES ('0912', 'C', 0, '', '')", "INSERT INTO PREFIXO VALUES ('218812', 'C', 10021, '', '')",
      "INSERT INTO PREFIXO VALUES ('518812', 'C', 5, '', '')"},
     {Insere21, Insere31},
     {Insere21, {" 31", "2013-08-01", "2099-01-01", SituacaoARealizar}},
     {"Tarifação: 09 (regra fixa): outros prefixos removidos: 1"},
     {"Tarifação: DDD 51: prefixos com código de cidade corrigido: 1"}},
    // The clean-up's first delete is refused on 519600: it is undone, and
    // the real clean-up's later deletes go on, 21886's among them.
    {"ExclusaoRecusadaNaLimpezaSoFaltaEla",
     {"INSERT INTO PREFIXO VALUES ('21886', 'F', 21, '', '')", "INSERT INTO PREFIXO VALUES ('218812', 'C', 10021, '', '')",
      "INSERT INTO PREFIXO VALUES ('519600', 'C', 10051, '', '')", CriaRecusa, ConcedeRecusa,
      "CREATE TRIGGER T_PREFIXO FOR PREFIXO BEFORE DELETE AS BEGIN "
      "IF (OLD.PRE_PREFIX = '519600') THEN EXCEPTION E_RECUSA; END"},
     {},
     {Insere21, Futuro51},
     {Insere21, Futuro51},
     {"Vortalinex: DDD 21: prefixos incluídos: 1", "Vortalinex: DDD 21: outros prefixos removidos: 1"},
     {"Vortalinex: DDD 51: outros prefixos removidos: 1"}},
};

class SimulacaoEstrada : public SimulacaoEmProcesso, public ::testing::WithParamInterface<CasoEstrada> {
 protected:
  void PreparaCaso(const CasoEstrada& caso) {
    for (const std::string& comando : caso.principal) principal.Executa(comando);
    for (const std::string& comando : caso.tarifacao) tarifacao.Executa(comando);
    CriaDigito9(principal, caso.agendaPrincipal);
    CriaDigito9(tarifacao, caso.agendaTarifacao);
    fs::copy_file(principal.Caminho(), copiaPrincipal.Caminho(), fs::copy_options::overwrite_existing);
    fs::copy_file(tarifacao.Caminho(), copiaTarifacao.Caminho(), fs::copy_options::overwrite_existing);
  }
};

TEST_P(SimulacaoEstrada, ResumoContaOQueAExecucaoMuda) {
  const CasoEstrada& caso = GetParam();
  PreparaCaso(caso);
  const std::string antes = DespejoDasBases(principal.Caminho(), tarifacao.Caminho());
  const std::vector<std::string> simulacao = Executa(principal, tarifacao, true);
  const std::string depois = DespejoDasBases(principal.Caminho(), tarifacao.Caminho());
  EXPECT_TRUE(antes == depois) << Diferenca(antes, depois);

  const std::vector<std::string> real = Executa(copiaPrincipal, copiaTarifacao, false);
  const std::string depoisReal = DespejoDasBases(copiaPrincipal.Caminho(), copiaTarifacao.Caminho());
  EXPECT_EQ(LogSemSimulacao(simulacao), SemLinhaDoDiario(real));
  const std::vector<std::string> resumo = ResumoDoLog(simulacao);
  EXPECT_EQ(ComparaResumoComDespejos(resumo, antes, depoisReal), "");
  for (const std::string& linha : caso.noResumo) EXPECT_THAT(resumo, Contains(linha));
  for (const std::string& linha : caso.foraDoResumo) EXPECT_THAT(resumo, Not(Contains(linha)));
}

INSTANTIATE_TEST_SUITE_P(Casos, SimulacaoEstrada, ::testing::ValuesIn(CasosEstrada),
                         [](const ::testing::TestParamInfo<CasoEstrada>& info) { return info.param.nome; });

// A preview that a failure ends tells, before it says it was interrupted,
// what the run would have changed up to the failure: here what a real run
// stopped by the same failure commits. No removal is due, so the preview's
// roads are the real run's steps (a preview runs a removal right after its
// area code's insertion, a real run only after every insertion).
TEST_F(SimulacaoEmProcesso, FalhaNoMeioResumeOQueAExecucaoFariaAteEla) {
  PreencheProduto(principal, tarifacao);
  for (const BancoTemporario* banco : {&principal, &tarifacao})
    CriaDigito9(*banco, {{"11", "2012-07-29", "2099-10-29", 0}, Insere21, Insere31, Futuro51});
  fs::copy_file(principal.Caminho(), copiaPrincipal.Caminho(), fs::copy_options::overwrite_existing);
  fs::copy_file(tarifacao.Caminho(), copiaTarifacao.Caminho(), fs::copy_options::overwrite_existing);
  const std::string antes = DespejoDasBases(principal.Caminho(), tarifacao.Caminho());

  // Inside the tariffing database's insertion of 31, in the preview and in the run alike.
  auto executa = [](const BancoTemporario& p, const BancoTemporario& t, bool simular) {
    InstalacaoTeste instalacao(p.Caminho(), t.Caminho());
    LogGravado log;
    UsuarioRoteirizado usuario(&log);
    TMDados dados(usuario);
    BordaCliente borda;
    borda.AntesDe(FalhaNaLeituraDo31(dados.DatabaseTAR));
    EXPECT_THROW(TExecucaoMigracao(dados, log, usuario, simular).TimerAtivaTimer(), std::runtime_error);
    return log.linhas;
  };
  const std::vector<std::string> simulacao = executa(principal, tarifacao, true);
  const std::string depois = DespejoDasBases(principal.Caminho(), tarifacao.Caminho());
  EXPECT_TRUE(antes == depois) << Diferenca(antes, depois);
  const std::vector<std::string> real = executa(copiaPrincipal, copiaTarifacao, false);
  const std::string depoisReal = DespejoDasBases(copiaPrincipal.Caminho(), copiaTarifacao.Caminho());
  ASSERT_NE(depoisReal, antes);

  ASSERT_GE(simulacao.size(), 2u);
  EXPECT_EQ(simulacao.back(), "Simulação interrompida por uma falha; nada foi alterado nos bancos de dados");
  EXPECT_THAT(simulacao, Contains("Simulação: até a falha, a execução teria alterado:"));
  EXPECT_EQ(LogSemSimulacao(simulacao), SemLinhaDoDiario(real));
  const std::vector<std::string> resumo = ResumoDoLog(simulacao);
  EXPECT_EQ(ComparaResumoComDespejos(resumo, antes, depoisReal), "");
  // The road the failure cut short counts for nothing; those before it do.
  EXPECT_THAT(resumo, Contains("Tarifação: DDD 21: linhas alteradas em PREFGEN: 3"));
  EXPECT_THAT(resumo, Contains("Vortalinex: DDD 31: situação de \"A realizar\" para \"Dígito 9 ok\""));
  EXPECT_THAT(resumo, Not(Contains("Tarifação: DDD 31: situação de \"A realizar\" para \"Dígito 9 ok\"")));
}

// A removal step refused (the product will not let 218812 go) fails its
// area code alone: the removal of 41 after it goes on, and the clean-up runs
// around 21. The preview says the same lines and the summary the same rows.
TEST_F(SimulacaoEmProcesso, RemocaoRecusadaFalhaSoSeuDddComoNaExecucao) {
  for (const char* comando :
       {"INSERT INTO PREFIXO VALUES ('218812', 'C', 10021, '', '')",
        "INSERT INTO PREFIXO VALUES ('418812', 'CX', 10041, '', '')",
        "INSERT INTO PREFIXO VALUES ('4198812', 'C', 10041, '', '')", CriaRecusa, ConcedeRecusa,
        "CREATE TRIGGER T_PREFIXO FOR PREFIXO BEFORE DELETE AS BEGIN "
        "IF (OLD.PRE_PREFIX = '218812') THEN EXCEPTION E_RECUSA; END"})
    principal.Executa(comando);
  for (const BancoTemporario* banco : {&principal, &tarifacao})
    CriaDigito9(*banco, {Converte21, {"41", "2013-08-01", "2013-11-25", SituacaoDigito9Ok}});
  fs::copy_file(principal.Caminho(), copiaPrincipal.Caminho(), fs::copy_options::overwrite_existing);
  fs::copy_file(tarifacao.Caminho(), copiaTarifacao.Caminho(), fs::copy_options::overwrite_existing);
  const std::string antes = DespejoDasBases(principal.Caminho(), tarifacao.Caminho());

  auto executa = [](const BancoTemporario& p, const BancoTemporario& t, bool simular, std::vector<std::string>& log) {
    InstalacaoTeste instalacao(p.Caminho(), t.Caminho());
    LogGravado gravado;
    UsuarioRoteirizado usuario(&gravado);
    TMDados dados(usuario);
    std::string falha;
    try {
      TExecucaoMigracao(dados, gravado, usuario, simular).TimerAtivaTimer();
    } catch (const EIB_TransactionError& erro) {
      falha = erro.what();
    }
    log = gravado.linhas;
    return falha;
  };
  std::vector<std::string> simulacao, real;
  const std::string falhaSimulacao = executa(principal, tarifacao, true, simulacao);
  const std::string falhaReal = executa(copiaPrincipal, copiaTarifacao, false, real);

  ASSERT_EQ(falhaReal, "") << ::testing::PrintToString(real);
  EXPECT_EQ(falhaSimulacao, "");
  const auto linha21 =
      std::find(real.begin(), real.end(), "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD 21");
  ASSERT_NE(linha21, real.end());
  EXPECT_EQ(*std::next(linha21), "recusado pelo cadastro");
  EXPECT_EQ(*std::next(linha21, 2), "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD 41");
  EXPECT_THAT(real, Contains("Vortalinex: Verificando prefixos"));
  EXPECT_EQ(LogSemSimulacao(simulacao), SemLinhaDoDiario(real));
  EXPECT_EQ(copiaPrincipal.Consulta("SELECT PRE_PREFIX FROM PREFIXO ORDER BY PRE_PREFIX"),
            (std::vector<std::vector<std::string>>{{"218812"}, {"2198812"}, {"4198812"}}));
  EXPECT_EQ(copiaPrincipal.Consulta("SELECT DIG_DDD, DIG_STATUS FROM DIGITO9 ORDER BY DIG_DDD"),
            (std::vector<std::vector<std::string>>{{"21", "1"}, {"41", "2"}}));
  const std::string depoisReal = DespejoDasBases(copiaPrincipal.Caminho(), copiaTarifacao.Caminho());
  EXPECT_EQ(ComparaResumoComDespejos(ResumoDoLog(simulacao), antes, depoisReal), "");
  const std::string depois = DespejoDasBases(principal.Caminho(), tarifacao.Caminho());
  EXPECT_TRUE(antes == depois) << Diferenca(antes, depois);
}

// ------------------------------------------------------ insere9-console

// The preview through the program itself, on copies of the interruption
// fixture (no schedule in either database, every seeded date past).
TEST(SimulacaoConsole, NadaMudaEOResumoContaOQueAExecucaoMuda) {
  const ModeloInterrupcao modelo;
  const Instalacao previa(modelo, std::nullopt);
  const std::string antes = previa.Despejo();
  const Resultado simulacao = previa.Console({"--simular"});
  EXPECT_EQ(simulacao.status, 0) << simulacao.erros;
  EXPECT_EQ(simulacao.erros, "");
  const std::string depois = previa.Despejo();
  EXPECT_TRUE(antes == depois) << Diferenca(antes, depois);

  const Instalacao real(modelo, std::nullopt);
  const std::string antesReal = real.Despejo();
  const Resultado execucao = real.Console();
  ASSERT_EQ(execucao.status, 0) << execucao.erros;
  const std::string depoisReal = real.Despejo();

  EXPECT_EQ(LogSemSimulacao(Linhas(simulacao.saida)), SemLinhaDoDiario(Linhas(execucao.saida)));
  const std::vector<std::string> resumo = ResumoDoLog(Linhas(simulacao.saida));
  EXPECT_THAT(resumo, Contains("Vortalinex: tabela DIGITO9 criada e preenchida com 14 DDDs"));
  EXPECT_THAT(resumo, Contains("Tarifação: tabela DIGITO9 criada e preenchida com 14 DDDs"));
  EXPECT_EQ(ComparaResumoComDespejos(resumo, antesReal, depoisReal), "");
}

}  // namespace
