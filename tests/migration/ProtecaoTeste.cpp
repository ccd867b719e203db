// What the insertion does when a statement does not go through as written:
// a schedule row it does not find, another connection's uncommitted rows and
// locks, rows refused by the database's own triggers. Another connection is a
// second attachment to the same embedded file, from this same process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "AmbienteMigracao.h"
#include "Cenarios.h"
#include "DiscoCheio.h"
#include "TextoSql.h"

namespace {

using Alvo = AlvoBanco;

// Another client of a test database: its own connection and transaction.
struct OutraConexao {
  TIB_Connection conexao;
  TIB_Transaction transacao{conexao};
  TIB_Cursor cursor{conexao, transacao};

  explicit OutraConexao(const BancoTemporario& banco) {
    conexao.SetDatabaseName(banco.Caminho());
    conexao.SetUsername("SYSDBA");
    conexao.SetPassword("masterkey");
    conexao.Connect();
    transacao.StartTransaction();
  }
  ~OutraConexao() {
    try {
      transacao.Rollback();
    } catch (...) {
    }
  }
  void Executa(const std::string& sql) {
    cursor.SQL.Clear();
    cursor.SQL.Add(sql);
    cursor.Execute();
  }
};

Tabela ConversaoCompleta21(Alvo alvo) {
  AmbienteMigracao referencia;
  PreparaDDD21(referencia.Banco(alvo));
  referencia.migracao.InsereDigito9DDD(alvo, "21");
  EXPECT_TRUE(referencia.log.entradas.empty());
  return AmbienteMigracao::Conteudo(referencia.Banco(alvo));
}

std::string NaoConvertido(Alvo alvo, const std::string& motivo) {
  return PrefixoLog(alvo) + "DDD 21 não convertido: " + motivo;
}

// ---------------------------------------------------------------------------
// A schedule code that reads as "21" once trimmed but is stored otherwise. It
// is a row of area code 21 all the same: the conversion runs once, its status
// update reaches that very row, and the next call finds the code done.

struct CasoCodigo {
  const char* nome;
  const char* valor;  // SQL expression stored in DIG_DDD (CHAR(3))
};

void PrintTo(const CasoCodigo& caso, std::ostream* saida) { *saida << caso.nome; }

const CasoCodigo CodigosEstranhos[] = {{"BrancoAntes", "' 21'"},
                                       {"Tabulacao", "'21' || ASCII_CHAR(9)"},
                                       {"Nulo", "x'323100'"},
                                       {"NuloAntes", "x'003231'"}};

class ProtecaoCodigoEstranho : public testing::TestWithParam<std::tuple<Alvo, CasoCodigo>> {};

TEST_P(ProtecaoCodigoEstranho, ConvertidoUmaVezPelaLinhaQueOAcha) {
  const auto [alvo, caso] = GetParam();
  Tabela completa = ConversaoCompleta21(alvo);
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.Banco(alvo);
  PreparaDDD21(banco);
  banco.Executa(std::string("UPDATE DIGITO9 SET DIG_DDD = ") + caso.valor + " WHERE DIG_DDD = '21'");

  amb.migracao.InsereDigito9DDD(alvo, "21");
  EXPECT_TRUE(amb.log.entradas.empty()) << amb.log.entradas.front();
  const Tabela convertida = AmbienteMigracao::Conteudo(banco);
  EXPECT_EQ(banco.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD <> '22'"), "1");
  EXPECT_EQ(banco.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '22'"), "0");

  for (int vez = 2; vez <= 3; ++vez) {
    amb.log.entradas.clear();
    amb.migracao.InsereDigito9DDD(alvo, "21");
    // No prefix or number gets a second 9.
    EXPECT_EQ(amb.log.entradas, std::vector<std::string>{PrefixoLog(alvo) +
                                                         "DDD 21 já convertido segundo a tabela DIGITO9; nada foi feito"});
    EXPECT_EQ(AmbienteMigracao::Conteudo(banco), convertida);
  }
  // Apart from how the code is stored, the same as a plain schedule gives.
  auto semAgenda = [](Tabela t) {
    t.erase(std::find(t.begin(), t.end(), std::vector<std::string>{"== DIGITO9"}), t.end());
    return t;
  };
  EXPECT_EQ(semAgenda(convertida), semAgenda(completa));
}

INSTANTIATE_TEST_SUITE_P(
    Codigos, ProtecaoCodigoEstranho,
    testing::Combine(testing::Values(Alvo::Principal, Alvo::Tarifacao), testing::ValuesIn(CodigosEstranhos)),
    [](const auto& info) {
      return std::string(NomeAlvo(std::get<0>(info.param))) + std::get<1>(info.param).nome;
    });

TEST(ProtecaoCodigoEstranho, RemocaoFinalizaALinhaQueOAcha) {
  for (Alvo alvo : {Alvo::Principal, Alvo::Tarifacao}) {
    for (bool ddd11 : {false, true}) {
      SCOPED_TRACE(std::string(NomeAlvo(alvo)) + (ddd11 ? " 11" : " 12"));
      AmbienteMigracao amb;
      const BancoTemporario& banco = amb.Banco(alvo);
      const std::string ddd = ddd11 ? "11" : "12";
      banco.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('" + ddd + "88', 'CX')");
      banco.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('" + ddd + "988', 'C')");
      AmbienteMigracao::CriaDigito9(banco, {{" " + ddd, 1}});

      for (int vez = 1; vez <= 2; ++vez) {
        if (ddd11) {
          amb.migracao.RemovePrefixos8DDD11(alvo);
        } else {
          amb.migracao.RemovePrefixos8DDD(alvo, ddd);
        }
      }

      EXPECT_EQ(banco.Consulta("SELECT PRE_PREFIX FROM PREFIXO"), Tabela{{ddd + "988"}});
      EXPECT_EQ(banco.Valor("SELECT DIG_STATUS FROM DIGITO9"), "2");
      // The second call finds the code finished and deletes nothing.
      EXPECT_EQ(amb.log.entradas, std::vector<std::string>{PrefixoLog(alvo) + "DDD " + ddd +
                                                           " já finalizado segundo a tabela DIGITO9; nada foi removido"});
      EXPECT_FALSE(amb.dados.Transacao(alvo).InTransaction());
    }
  }
}

// ---------------------------------------------------------------------------
// Another connection with uncommitted work on the area code's tables: the
// area code does not start until it ends, and fails visibly when it does not.

class ProtecaoConcorrencia : public testing::TestWithParam<Alvo> {};

TEST_P(ProtecaoConcorrencia, GemeoEmInclusaoPorOutraConexao) {
  const Alvo alvo = GetParam();
  const Tabela completa = ConversaoCompleta21(alvo);
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.Banco(alvo);
  PreparaDDD21(banco);
  const Tabela antes = AmbienteMigracao::Conteudo(banco);
  {
    OutraConexao outra(banco);
    outra.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO) VALUES ('21988', 'C')");

    amb.migracao.InsereDigito9DDD(alvo, "21");

    // Marking 2188 now would leave it to the removal with no twin once the
    // other connection rolls back.
    ASSERT_EQ(amb.log.entradas.size(), 1u);
    EXPECT_EQ(amb.log.entradas[0].rfind(NaoConvertido(alvo, "tabelas em uso por outra conexão: "), 0), 0u)
        << amb.log.entradas[0];
    EXPECT_EQ(AmbienteMigracao::Conteudo(banco), antes);
    EXPECT_EQ(amb.migracao.DddsComFalha(alvo), std::set<std::string>{"21"});
  }  // the other connection rolls back

  amb.log.entradas.clear();
  amb.migracao.InsereDigito9DDD(alvo, "21");
  EXPECT_TRUE(amb.log.entradas.empty());
  EXPECT_EQ(AmbienteMigracao::Conteudo(banco), completa);
}

// A product transaction that ends while the area code waits for it: the
// area code goes through, and sees what it committed.
TEST_P(ProtecaoConcorrencia, EsperaATransacaoDoProdutoTerminar) {
  const Alvo alvo = GetParam();
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.Banco(alvo);
  PreparaDDD21(banco);
  amb.migracao.DefineEsperaReserva(30);
  OutraConexao outra(banco);
  outra.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('218500', 'C', 10021)");
  std::thread produto([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    outra.transacao.Commit();
  });

  amb.migracao.InsereDigito9DDD(alvo, "21");
  produto.join();

  EXPECT_TRUE(amb.log.entradas.empty()) << amb.log.entradas.front();
  EXPECT_EQ(banco.Valor("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '218500'"), "CX");
  EXPECT_EQ(banco.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '2198500'"), "1");
}

struct CasoBloqueio {
  const char* nome;
  Alvo alvo;
  const char* bloqueio;  // the other connection's uncommitted update
};

void PrintTo(const CasoBloqueio& caso, std::ostream* saida) { *saida << caso.nome; }

class ProtecaoBloqueio : public testing::TestWithParam<CasoBloqueio> {};

TEST_P(ProtecaoBloqueio, LinhaBloqueadaFalhaODddInteiro) {
  const CasoBloqueio& caso = GetParam();
  const Tabela completa = ConversaoCompleta21(caso.alvo);
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.Banco(caso.alvo);
  PreparaDDD21(banco);
  const Tabela antes = AmbienteMigracao::Conteudo(banco);
  {
    OutraConexao outra(banco);
    outra.Executa(caso.bloqueio);

    amb.migracao.InsereDigito9DDD(caso.alvo, "21");

    ASSERT_EQ(amb.log.entradas.size(), 1u);
    const std::string& linha = amb.log.entradas[0];
    const std::string inicio = NaoConvertido(caso.alvo, "tabelas em uso por outra conexão: ");
    ASSERT_EQ(linha.rfind(inicio, 0), 0u) << linha;
    const long codigo = CodigoNoFim(linha);
    EXPECT_TRUE(codigo == 335544336 || codigo == 335544345 || codigo == 335544510) << linha;
    EXPECT_EQ(AmbienteMigracao::Conteudo(banco), antes);
    EXPECT_FALSE(amb.dados.Transacao(caso.alvo).InTransaction());
  }

  amb.log.entradas.clear();
  amb.migracao.InsereDigito9DDD(caso.alvo, "21");
  EXPECT_TRUE(amb.log.entradas.empty());
  EXPECT_EQ(AmbienteMigracao::Conteudo(banco), completa);
}

INSTANTIATE_TEST_SUITE_P(
    Linhas, ProtecaoBloqueio,
    testing::Values(
        CasoBloqueio{"MarcaPrincipal", Alvo::Principal, "UPDATE PREFIXO SET CID_CODIGO = 1 WHERE PRE_PREFIX = '2188'"},
        CasoBloqueio{"MarcaTarifacao", Alvo::Tarifacao, "UPDATE PREFIXO SET CID_CODIGO = 1 WHERE PRE_PREFIX = '2188'"},
        CasoBloqueio{"SinalContato", Alvo::Principal, "UPDATE CONTATO SET CNT_EMAIL = 'x' WHERE CNT_CODIGO = 15"},
        CasoBloqueio{"Prefgen", Alvo::Tarifacao, "UPDATE PREFGEN SET SETOR = 1 WHERE PFG_PREF = '0217'"},
        CasoBloqueio{"Remocao09", Alvo::Tarifacao, "UPDATE PREFIXO SET CID_CODIGO = 1 WHERE PRE_PREFIX = '0912'"}),
    [](const auto& info) { return std::string(info.param.nome); });

INSTANTIATE_TEST_SUITE_P(Bases, ProtecaoConcorrencia, testing::Values(Alvo::Principal, Alvo::Tarifacao),
                         [](const auto& info) { return std::string(NomeAlvo(info.param)); });

// Phonebook codes taken by another connection: the copies move past them,
// each mobile entry is copied exactly once, and nothing is lost.
void PreparaTresContatos(const BancoTemporario& banco) {
  PreparaDDD21(banco);
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD, PI_CODIGO) "
                "VALUES (17, 8, 1, '91112222', '21', 0)");
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD, PI_CODIGO) "
                "VALUES (18, 9, 1, '72223333', '21', 0)");
}

// Code, number and flag of every entry of area code 21.
Tabela Contatos21(const BancoTemporario& banco) {
  return banco.Consulta("SELECT CNT_CODIGO, CNT_FONE, PI_CODIGO FROM CONTATO WHERE CNT_DDD = '21' ORDER BY CNT_CODIGO");
}

TEST(ProtecaoCodigos, CodigoSeguinteEmInclusaoPorOutraConexao) {
  AmbienteMigracao amb;
  PreparaTresContatos(amb.principal);
  const Tabela antes = AmbienteMigracao::Conteudo(amb.principal);
  OutraConexao outra(amb.principal);
  // The table's highest code is 119: the other connection takes 120 and
  // keeps it uncommitted. The copies cannot know whether it stays.
  outra.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                "VALUES (120, 1, 1, '95550000', '31')");

  amb.migracao.InsereDigito9DDD(Alvo::Principal, "21");
  ASSERT_EQ(amb.log.entradas.size(), 1u);
  EXPECT_EQ(amb.log.entradas[0].rfind(NaoConvertido(Alvo::Principal, "tabelas em uso por outra conexão: "), 0), 0u);
  EXPECT_EQ(AmbienteMigracao::Conteudo(amb.principal), antes);

  outra.transacao.Commit();
  amb.log.entradas.clear();
  amb.migracao.InsereDigito9DDD(Alvo::Principal, "21");

  EXPECT_TRUE(amb.log.entradas.empty());
  EXPECT_EQ(Contatos21(amb.principal), (Tabela{{"15", "81234567", "1"},
                                               {"16", "32345678", "0"},
                                               {"17", "91112222", "1"},
                                               {"18", "72223333", "1"},
                                               {"121", "981234567", "0"},
                                               {"122", "991112222", "0"},
                                               {"123", "972223333", "0"}}));
  EXPECT_EQ(amb.principal.Valor("SELECT CNT_FONE FROM CONTATO WHERE CNT_CODIGO = 120"), "95550000");
  EXPECT_EQ(amb.principal.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '21'"), "1");
}

// A busy phonebook: each time a copy is about to go in, the product tries to
// commit a new entry of its own. It cannot while the area code is converted
// (it sees a lock conflict and may try again), so no entry arrives unseen
// under a status that says done.
TEST(ProtecaoCodigos, ContatosIncluidosDuranteACorrida) {
  AmbienteMigracao amb;
  PreparaTresContatos(amb.principal);
  OutraConexao outra(amb.principal);
  // One by one, so that each copy is a statement of its own to act before.
  amb.migracao.DefineLimitesLote(UmAUm);
  int tentativas = 0, recusadas = 0;
  amb.AntesDe(Alvo::Principal, [&](const std::string& texto) {
    if (texto.rfind("INSERT INTO CONTATO", 0) != 0 || tentativas == 3) return;
    ++tentativas;
    const std::string codigo = std::to_string(200 + tentativas);
    try {
      outra.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) VALUES (" + codigo +
                    ", 1, 1, '8000" + codigo + "', '21')");
      outra.transacao.Commit();
    } catch (const EIB_ISCError& erro) {
      EXPECT_TRUE(erro.TemCodigo(CodigosISC::ConflitoBloqueio)) << erro.what();
      ++recusadas;
      outra.transacao.Rollback();
    }
    outra.transacao.StartTransaction();
  });

  amb.migracao.InsereDigito9DDD(Alvo::Principal, "21");

  EXPECT_EQ(tentativas, 3);
  EXPECT_EQ(recusadas, 3);
  EXPECT_TRUE(amb.log.entradas.empty());
  EXPECT_EQ(Contatos21(amb.principal), (Tabela{{"15", "81234567", "1"},
                                               {"16", "32345678", "0"},
                                               {"17", "91112222", "1"},
                                               {"18", "72223333", "1"},
                                               {"120", "981234567", "0"},
                                               {"121", "991112222", "0"},
                                               {"122", "972223333", "0"}}));
  EXPECT_EQ(amb.principal.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '21'"), "1");
}

// The product's edits committed from inside the area code's work, as a
// trigger that writes in an autonomous transaction stands in for another
// user: an entry's new number, a prefix made fixed. Neither may be lost: the
// area code fails visibly, and the next run, with the edits in place,
// converts from them.
struct CasoEdicao {
  const char* nome;
  Alvo alvo;
  const char* gatilho;  // the other user's edit, on the tool's insert of one row
};

void PrintTo(const CasoEdicao& caso, std::ostream* saida) { *saida << caso.nome; }

class ProtecaoEdicaoDoProduto : public testing::TestWithParam<CasoEdicao> {};

TEST_P(ProtecaoEdicaoDoProduto, EdicaoDuranteODddNaoSePerde) {
  const CasoEdicao& caso = GetParam();
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.Banco(caso.alvo);
  PreparaDDD21(banco);
  banco.Executa(caso.gatilho);
  const Tabela antes = AmbienteMigracao::Conteudo(banco);

  amb.migracao.InsereDigito9DDD(caso.alvo, "21");

  ASSERT_EQ(amb.log.entradas.size(), 1u);
  EXPECT_EQ(amb.log.entradas[0].rfind(NaoConvertido(caso.alvo, ""), 0), 0u) << amb.log.entradas[0];
  EXPECT_EQ(AmbienteMigracao::Conteudo(banco), antes);

  // The other user is done; the edit goes in now, as it would a moment later.
  banco.Executa("DROP TRIGGER T_EDICAO");
  banco.Executa("UPDATE PREFIXO SET PRE_TIPO = 'F' WHERE PRE_PREFIX = '2188'");
  if (caso.alvo == Alvo::Principal) banco.Executa("UPDATE CONTATO SET CNT_FONE = '87654321' WHERE CNT_CODIGO = 15");
  amb.log.entradas.clear();
  amb.migracao.InsereDigito9DDD(caso.alvo, "21");
  EXPECT_TRUE(amb.log.entradas.empty()) << amb.log.entradas.front();
  // The fixed prefix kept its kind and got no twin.
  EXPECT_EQ(banco.Valor("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '2188'"), "F");
  EXPECT_EQ(banco.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '21988'"), "0");
  if (caso.alvo == Alvo::Principal) {
    // The entry's new number is the one copied.
    EXPECT_EQ(banco.Valor("SELECT COUNT(*) FROM CONTATO WHERE CNT_FONE = '987654321'"), "1");
    EXPECT_EQ(banco.Valor("SELECT COUNT(*) FROM CONTATO WHERE CNT_FONE = '981234567'"), "0");
  }
  EXPECT_EQ(banco.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '21'"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ProtecaoEdicaoDoProduto,
    testing::Values(
        CasoEdicao{"PrefixoFixoPrincipal", Alvo::Principal,
                   "CREATE TRIGGER T_EDICAO FOR PREFIXO BEFORE INSERT AS BEGIN "
                   "IF (NEW.PRE_PREFIX = '21988') THEN IN AUTONOMOUS TRANSACTION DO "
                   "UPDATE PREFIXO SET PRE_TIPO = 'F' WHERE PRE_PREFIX = '2188'; END"},
        CasoEdicao{"PrefixoFixoTarifacao", Alvo::Tarifacao,
                   "CREATE TRIGGER T_EDICAO FOR PREFIXO BEFORE INSERT AS BEGIN "
                   "IF (NEW.PRE_PREFIX = '21988') THEN IN AUTONOMOUS TRANSACTION DO "
                   "UPDATE PREFIXO SET PRE_TIPO = 'F' WHERE PRE_PREFIX = '2188'; END"},
        CasoEdicao{"NumeroDoContato", Alvo::Principal,
                   "CREATE TRIGGER T_EDICAO FOR CONTATO BEFORE INSERT AS BEGIN "
                   "IF (NEW.CNT_FONE = '981234567') THEN IN AUTONOMOUS TRANSACTION DO "
                   "UPDATE CONTATO SET CNT_FONE = '87654321' WHERE CNT_CODIGO = 15; END"}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------------------
// The database's own triggers refusing one prefix and one entry: those two are
// logged and left as they were, everything else is converted.

class ProtecaoGatilho : public testing::TestWithParam<Alvo> {};

TEST_P(ProtecaoGatilho, LinhaRecusadaFicaDeForaERegistrada) {
  const Alvo alvo = GetParam();
  const bool principal = alvo == Alvo::Principal;
  Tabela esperado = ConversaoCompleta21(alvo);
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.Banco(alvo);
  PreparaDDD21(banco);
  banco.Executa("CREATE EXCEPTION E_RECUSA 'recusado pelo cadastro'");
  banco.Executa("CREATE TRIGGER T_PREFIXO FOR PREFIXO BEFORE INSERT AS BEGIN "
                "IF (NEW.PRE_PREFIX = '21988') THEN EXCEPTION E_RECUSA; END");
  banco.Executa("CREATE TRIGGER T_CONTATO FOR CONTATO BEFORE INSERT AS BEGIN "
                "IF (NEW.CNT_FONE = '981234567') THEN EXCEPTION E_RECUSA; END");

  amb.migracao.InsereDigito9DDD(alvo, "21");

  std::vector<std::string> linhas = {PrefixoLog(alvo) + "prefixo 2188 não recebeu o dígito 9: recusado pelo cadastro"};
  if (principal) linhas.push_back(PrefixoLog(alvo) + "contato 15 não copiado: recusado pelo cadastro");
  EXPECT_EQ(amb.log.entradas, linhas);

  // From the full conversion take away the twin of 2188 and its mark, and on
  // the main database the copy of entry 15 and its flag.
  auto linha = [&](const std::string& chave) {
    return std::find_if(esperado.begin(), esperado.end(),
                        [&](const std::vector<std::string>& l) { return !l.empty() && l[0] == chave; });
  };
  esperado.erase(linha("21988"));
  (*linha("2188"))[1] = "C";
  if (principal) {
    esperado.erase(linha("120"));
    auto entrada = linha("15");
    (*entrada)[10] = "0";
  }
  EXPECT_EQ(AmbienteMigracao::Conteudo(banco), esperado);
  EXPECT_EQ(banco.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '21'"), "1");
}

INSTANTIATE_TEST_SUITE_P(Bases, ProtecaoGatilho, testing::Values(Alvo::Principal, Alvo::Tarifacao),
                         [](const auto& info) { return std::string(NomeAlvo(info.param)); });

TEST(ProtecaoGatilho, LinhasFixasDo11RecusadasSaoRegistradas) {
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.tarifacao;
  PreparaDDD11(banco);
  banco.Executa("CREATE EXCEPTION E_RECUSA 'recusado pelo cadastro'");
  banco.Executa("CREATE TRIGGER T_PREFIXO FOR PREFIXO BEFORE INSERT AS BEGIN "
                "IF (NEW.PRE_PREFIX = '1178') THEN EXCEPTION E_RECUSA; END");
  banco.Executa("CREATE TRIGGER T_PREFGEN FOR PREFGEN BEFORE INSERT AS BEGIN "
                "IF (NEW.PFG_PREF = '01179') THEN EXCEPTION E_RECUSA; END");

  amb.migracao.InsereDigito9DDD11(Alvo::Tarifacao);

  // 1170 and 1177 (and 01170) were there already: not worth a line.
  EXPECT_EQ(amb.log.entradas,
            (std::vector<std::string>{"Tarifação: prefixo 1178 não inserido: recusado pelo cadastro",
                                      "Tarifação: prefixo genérico 01179 não inserido: recusado pelo cadastro"}));
  EXPECT_EQ(banco.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX IN ('1178', '1179')"), "1");
  EXPECT_EQ(banco.Consulta("SELECT PFG_PREF FROM PREFGEN WHERE PFG_PREF LIKE '0117_' ORDER BY 1"),
            (Tabela{{"01170"}, {"01177"}, {"01178"}}));
  EXPECT_EQ(banco.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '11'"), "1");
}

// ---------------------------------------------------------------------------
// Values with bytes that a statement text cannot carry as written: a NUL (the
// client reads a statement text only up to one), other control bytes, 0xFF,
// apostrophes. In blocks or one statement at a time, an accepted row goes in
// byte for byte, a row the database refuses is that row's loss alone, and a
// statement sent on its own is sent once.

using namespace std::string_literals;

const std::string DescricaoHostil = "Ana\0Maria d'\x01\x1F" "\x7F\xFF'' fim"s;
const std::string EmailHostil = "a\0b'c@x\xFF" ".com"s;
const std::string ExternoHostil = "21\0" "8'\xFF" "1"s;

struct CaminhoLinhas {
  const char* nome;
  LimitesLote limites;
};

void PrintTo(const CaminhoLinhas& caminho, std::ostream* saida) { *saida << caminho.nome; }

const CaminhoLinhas Caminhos[] = {{"Blocos", LimitesLote{}}, {"UmAUm", UmAUm}};

// How often a row statement that goes through is sent on its own: once one
// by one; never in blocks, where its block carries it.
long VezesSozinho(const CaminhoLinhas& caminho) { return caminho.limites.linhas == 0 ? 1 : 0; }

// Entries 15, 17 and 18 of area code 21 are mobile; all of them carry the
// hostile description, e-mail and external number.
void PreparaContatosHostis(const BancoTemporario& banco) {
  PreparaTresContatos(banco);
  banco.Executa("UPDATE CONTATO SET CNT_DESCRICAO = " + LiteralBinario(DescricaoHostil) +
                ", CNT_EMAIL = " + LiteralBinario(EmailHostil) + ", CNT_NEXTERNO = " + LiteralBinario(ExternoHostil) +
                " WHERE CNT_DDD = '21'");
}

// The copies (codes from 120 on), with the byte counts of the texts, so that
// nothing cut from their ends goes unseen.
Tabela Copias(const BancoTemporario& banco) {
  return banco.Consulta(
      "SELECT CNT_CODIGO, CNT_DESCRICAO, OCTET_LENGTH(CNT_DESCRICAO), CNT_EMAIL, OCTET_LENGTH(CNT_EMAIL), "
      "CNT_NEXTERNO, OCTET_LENGTH(CNT_NEXTERNO), CNT_FONE FROM CONTATO WHERE CNT_CODIGO >= 120 ORDER BY CNT_CODIGO");
}

std::vector<std::string> CopiaHostil(const std::string& codigo, const std::string& fone) {
  const std::string externo = FormaNoveDigitos(ExternoHostil);
  return {codigo, DescricaoHostil, std::to_string(DescricaoHostil.size()), EmailHostil,
          std::to_string(EmailHostil.size()), externo, std::to_string(externo.size()), fone};
}

// The copy of entry 15 under code 120, as it is sent on its own.
const std::string CopiaDo15 =
    "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, CNT_FONE, "
    "CNT_DDD, CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO) VALUES (120,3,2," +
    q(DescricaoHostil) + "," + q(EmailHostil) + "," + q(FormaNoveDigitos(ExternoHostil)) + ",'981234567','21',0,0,0)";

long Vezes(const std::vector<std::string>& textos, const std::string& texto) {
  return std::count(textos.begin(), textos.end(), texto);
}

class ProtecaoValoresHostis : public testing::TestWithParam<CaminhoLinhas> {};

TEST_P(ProtecaoValoresHostis, ContatoAceitoECopiadoByteAByte) {
  AmbienteMigracao amb;
  PreparaContatosHostis(amb.principal);
  amb.migracao.DefineLimitesLote(GetParam().limites);

  amb.migracao.InsereDigito9DDD(Alvo::Principal, "21");

  EXPECT_TRUE(amb.log.entradas.empty());
  EXPECT_EQ(Copias(amb.principal), (Tabela{CopiaHostil("120", "981234567"), CopiaHostil("121", "991112222"),
                                           CopiaHostil("122", "972223333")}));
  EXPECT_EQ(Contatos21(amb.principal).size(), 7u);
  EXPECT_EQ(amb.principal.Valor("SELECT COUNT(*) FROM CONTATO WHERE CNT_CODIGO IN (15, 17, 18) AND PI_CODIGO = 1"),
            "3");
  EXPECT_EQ(Vezes(amb.Comandos(Alvo::Principal), CopiaDo15), VezesSozinho(GetParam()));
  EXPECT_EQ(amb.principal.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '21'"), "1");
}

TEST_P(ProtecaoValoresHostis, ContatoRecusadoPeloGatilhoSoPerdeACopia) {
  AmbienteMigracao amb;
  PreparaContatosHostis(amb.principal);
  amb.principal.Executa("CREATE EXCEPTION E_RECUSA 'recusado pelo cadastro'");
  amb.principal.Executa("CREATE TRIGGER T_CONTATO FOR CONTATO BEFORE INSERT AS BEGIN "
                        "IF (NEW.CNT_FONE = '981234567') THEN EXCEPTION E_RECUSA; END");
  amb.migracao.DefineLimitesLote(GetParam().limites);

  amb.migracao.InsereDigito9DDD(Alvo::Principal, "21");

  EXPECT_EQ(amb.log.entradas, std::vector<std::string>{"Vortalinex: contato 15 não copiado: recusado pelo cadastro"});
  // The refused copy spent no code: the next entries take 120 and 121.
  EXPECT_EQ(Copias(amb.principal), (Tabela{CopiaHostil("120", "991112222"), CopiaHostil("121", "972223333")}));
  EXPECT_EQ(amb.principal.Consulta("SELECT CNT_CODIGO, PI_CODIGO FROM CONTATO WHERE CNT_CODIGO IN (15, 17, 18) "
                                   "ORDER BY CNT_CODIGO"),
            (Tabela{{"15", "0"}, {"17", "1"}, {"18", "1"}}));
  EXPECT_EQ(Vezes(amb.Comandos(Alvo::Principal), CopiaDo15), 1);
  EXPECT_EQ(amb.principal.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '21'"), "1");
}

INSTANTIATE_TEST_SUITE_P(Caminhos, ProtecaoValoresHostis, testing::ValuesIn(Caminhos),
                         [](const auto& info) { return std::string(info.param.nome); });

// Hostile prefixes: one twinned and marked, one whose twin a trigger refuses,
// one whose twin is there already (seen through a query that carries the
// bytes too; a fixed-line row, so that it is not twinned in turn). Every other
// row ends as a full conversion leaves it.
class ProtecaoPrefixosHostis : public testing::TestWithParam<std::tuple<Alvo, CaminhoLinhas>> {};

TEST_P(ProtecaoPrefixosHostis, GemeosEMarcasComQualquerByte) {
  const auto [alvo, caminho] = GetParam();
  const std::string aceito = "21'8\0" "\xFF"s;
  const std::string recusado = "21\0" "7\x01'"s;
  const std::string jaTinha = "21\0" "\xFF" "5'"s;
  const Tabela completa = ConversaoCompleta21(alvo);
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.Banco(alvo);
  PreparaDDD21(banco);
  for (const std::string& prefixo : {aceito, recusado, jaTinha}) {
    banco.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES (" + LiteralBinario(prefixo) +
                  ", 'C', 0)");
  }
  banco.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES (" +
                LiteralBinario(FormaNoveDigitos(jaTinha)) + ", 'F', 7)");
  banco.Executa("CREATE EXCEPTION E_RECUSA 'recusado pelo cadastro'");
  banco.Executa("CREATE TRIGGER T_PREFIXO FOR PREFIXO BEFORE INSERT AS BEGIN IF (NEW.PRE_PREFIX = " +
                LiteralBinario(FormaNoveDigitos(recusado)) + ") THEN EXCEPTION E_RECUSA; END");
  amb.migracao.DefineLimitesLote(caminho.limites);

  amb.migracao.InsereDigito9DDD(alvo, "21");

  EXPECT_EQ(amb.log.entradas, std::vector<std::string>{PrefixoLog(alvo) + "prefixo " + recusado +
                                                       " não recebeu o dígito 9: recusado pelo cadastro"});
  Tabela hostis;
  Tabela outras;
  for (auto& linha : AmbienteMigracao::Conteudo(banco)) {
    const bool hostil = linha[0].find_first_of("\0\xFF"s) != std::string::npos;
    (hostil ? hostis : outras).push_back(std::move(linha));
  }
  EXPECT_EQ(outras, completa);
  EXPECT_EQ(Ordenada(hostis), Ordenada({
                                  {aceito, "CX", "0", "", ""},
                                  {FormaNoveDigitos(aceito), "C", "10021", "", ""},
                                  {recusado, "C", "0", "", ""},
                                  // the tariffing database keeps a prefix whose twin was there
                                  {jaTinha, alvo == Alvo::Principal ? "CX" : "C", "0", "", ""},
                                  {FormaNoveDigitos(jaTinha), "F", "7", "", ""},
                              }));
  EXPECT_EQ(Vezes(amb.Comandos(alvo), "UPDATE PREFIXO SET pre_tipo='CX' where pre_prefix=" + q(aceito)),
            VezesSozinho(caminho));
}

INSTANTIATE_TEST_SUITE_P(Caminhos, ProtecaoPrefixosHostis,
                         testing::Combine(testing::Values(Alvo::Principal, Alvo::Tarifacao),
                                          testing::ValuesIn(Caminhos)),
                         [](const auto& info) {
                           return std::string(NomeAlvo(std::get<0>(info.param))) + std::get<1>(info.param).nome;
                         });

// ---------------------------------------------------------------------------
// A real full disk: the main database on a small file system of its own,
// filled up before the run. Without the privilege to mount it the test is
// skipped and the injected I/O errors of MigracaoInsercaoAtomica stand alone.

TEST(ProtecaoDiscoCheio, NadaDoDddFicaENovaCorridaConverte) {
  SistemaArquivosPequeno pequeno;
  if (!pequeno.Montado()) GTEST_SKIP() << "no privilege to mount a small file system";
  BancoTemporario principal(true, "", pequeno.Diretorio());
  BancoTemporario tarifacao;
  // Enough prefixes that their twins need pages the file no longer gets.
  principal.Executa("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 600) DO BEGIN "
                    "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES (21000 + :I, 'C', 0); "
                    "I = I + 1; END END");
  principal.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                    "VALUES (1, 1, 1, '81234567', '21')");
  AmbienteMigracao::CriaDigito9(principal, {{"21", 0}});
  ASSERT_EQ(EncheDisco(principal), 335544344);
  const Tabela antes = AmbienteMigracao::Conteudo(principal);

  UsuarioSemResposta ui;
  LogMemoria log;
  TMDados dados{ui};
  TMigracao migracao{dados, log};
  for (auto [conexao, banco] : {std::pair{&dados.Database, &principal}, std::pair{&dados.DatabaseTAR, &tarifacao}}) {
    conexao->SetDatabaseName(banco->Caminho());
    conexao->SetUsername("SYSDBA");
    conexao->SetPassword("masterkey");
    conexao->Connect();
  }

  migracao.InsereDigito9DDD(Alvo::Principal, "21");

  ASSERT_EQ(log.entradas.size(), 1u);
  EXPECT_EQ(log.entradas[0].rfind("Vortalinex: DDD 21 não convertido: I/O error during \"write\" operation", 0), 0u)
      << log.entradas[0];
  EXPECT_EQ(CodigoNoFim(log.entradas[0]), CodigosISC::ErroEntradaSaida) << log.entradas[0];
  EXPECT_EQ(AmbienteMigracao::Conteudo(principal), antes);
  EXPECT_FALSE(dados.TR1.InTransaction());

  // Room again: the next run converts everything.
  ASSERT_TRUE(pequeno.Aumenta());
  log.entradas.clear();
  migracao.InsereDigito9DDD(Alvo::Principal, "21");
  EXPECT_TRUE(log.entradas.empty());
  EXPECT_EQ(principal.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_TIPO = 'CX'"), "600");
  EXPECT_EQ(principal.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX STARTING '219'"), "600");
  EXPECT_EQ(principal.Valor("SELECT COUNT(*) FROM CONTATO WHERE CNT_FONE = '981234567'"), "1");
  EXPECT_EQ(principal.Valor("SELECT DIG_STATUS FROM DIGITO9"), "1");
  dados.Database.Disconnect();
  dados.DatabaseTAR.Disconnect();
}

}  // namespace
