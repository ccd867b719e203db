// The insertion's row statements sent in blocks: whatever happens to a row,
// the databases and the log come out exactly as when every statement goes
// alone (LimitesLote::linhas = 0), the statements that still go alone are
// those of the one-by-one run, in its order, and there are far fewer
// requests to the server.
#include <gtest/gtest.h>

#include <algorithm>

#include "AmbienteMigracao.h"
#include "Cenarios.h"
#include "ClienteFirebird.h"
#include "Lotes.h"
#include "TextoSql.h"

namespace {

using Alvo = AlvoBanco;

// Bytes a statement text would have to quote, cut or pass through: quotes,
// ";", a line break, and accents above 127.
const std::string Estranho = "D'\xC3\x81vila; \"S\xC3\xA3o Jo\xC3\xA3o\"\n--'";

// Area code 21 with `n` prefixes and `n` mobile entries, plus what each test adds.
void PreparaMuitos(const BancoTemporario& banco, int n) {
  banco.Executa("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(n) +
                ") DO BEGIN "
                "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES (21000 + :I, 'C', 0); "
                "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, "
                "CNT_FONE, CNT_DDD, PI_CODIGO) VALUES (:I + 1, :I, 1, 'Contato ' || :I, 'c' || :I || '@x.com', "
                "'21' || (81000000 + :I), 81000000 + :I, '21', 0); "
                "I = I + 1; END END");
  AmbienteMigracao::CriaDigito9(banco, {{"21", 0}});
}

struct Corrida {
  Tabela conteudo;
  std::vector<std::string> log;
  std::vector<std::string> comandos;  // as the edge saw them: a block is one
  unsigned long pedidos = 0;
};

bool EBloco(const std::string& texto) { return texto.rfind("EXECUTE BLOCK", 0) == 0; }

// One insertion of area code 21 on `alvo` of a fresh pair of databases made
// by `prepara`, with `limites`; `antes` may act on the environment first.
template <class Prepara, class Antes>
Corrida Insere(Alvo alvo, const LimitesLote& limites, Prepara prepara, Antes antes) {
  AmbienteMigracao amb;
  prepara(amb.Banco(alvo));
  antes(amb);
  amb.migracao.DefineLimitesLote(limites);
  const unsigned long pedidos = ClienteFirebird::PedidosDeComando();
  amb.migracao.InsereDigito9DDD(alvo, "21");
  Corrida c;
  c.pedidos = ClienteFirebird::PedidosDeComando() - pedidos;
  c.conteudo = AmbienteMigracao::Conteudo(amb.Banco(alvo));
  c.log = amb.log.entradas;
  c.comandos = amb.Comandos(alvo);
  return c;
}

template <class Prepara>
Corrida Insere(Alvo alvo, const LimitesLote& limites, Prepara prepara) {
  return Insere(alvo, limites, prepara, [](AmbienteMigracao&) {});
}

// Besides the same tables and log: what did not go in a block went alone
// exactly as it does one by one, in that order, never twice; a statement
// the block had already run is never sent again.
void ComparaComUmAUm(const Corrida& blocos, const Corrida& umAUm) {
  EXPECT_EQ(blocos.conteudo, umAUm.conteudo);
  EXPECT_EQ(blocos.log, umAUm.log);
  ASSERT_TRUE(std::none_of(umAUm.comandos.begin(), umAUm.comandos.end(), EBloco));
  std::size_t j = 0;
  for (const std::string& texto : blocos.comandos) {
    if (EBloco(texto)) continue;
    while (j < umAUm.comandos.size() && umAUm.comandos[j] != texto) ++j;
    ASSERT_LT(j, umAUm.comandos.size()) << "sent alone, out of the one-by-one order or twice: " << texto;
    ++j;
  }
}

class MigracaoLotes : public testing::TestWithParam<Alvo> {};

TEST_P(MigracaoLotes, MesmoResultadoComMenosPedidos) {
  const Alvo alvo = GetParam();
  auto prepara = [](const BancoTemporario& banco) { PreparaMuitos(banco, 600); };
  const Corrida umAUm = Insere(alvo, UmAUm, prepara);
  const Corrida blocos = Insere(alvo, LimitesLote{}, prepara);

  ComparaComUmAUm(blocos, umAUm);
  EXPECT_TRUE(blocos.log.empty());
  const std::size_t linhas = alvo == Alvo::Principal ? 2400 : 1200;  // row statements
  ASSERT_GE(umAUm.comandos.size(), linhas);
  // One by one, every row statement is prepared and executed.
  EXPECT_GE(umAUm.pedidos, 2 * linhas);
  // In blocks, a few per list: blocks grow from one row, and the first
  // block compiles once per list.
  EXPECT_LE(blocos.pedidos, 40u) << "one by one: " << umAUm.pedidos;
}

// Within the blocks: a twin already there, twins and copies refused by the
// database's own triggers, a copy whose code another connection holds,
// values with quotes, ";" and accents. Each row has exactly the outcome,
// log line and statements it has one by one.
TEST_P(MigracaoLotes, DesfechosMisturadosNoMesmoBloco) {
  const Alvo alvo = GetParam();
  auto prepara = [](const BancoTemporario& banco) {
    PreparaMuitos(banco, 80);
    banco.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('219040', 'C', 7)");  // twin of 21040
    banco.Executa("CREATE EXCEPTION E_RECUSA 'recusado pelo cadastro'");
    banco.Executa("CREATE TRIGGER T_PREFIXO FOR PREFIXO BEFORE INSERT AS BEGIN "
                  "IF (NEW.PRE_PREFIX IN ('219020', '219021', '219066')) THEN EXCEPTION E_RECUSA; END");
    banco.Executa("CREATE TRIGGER T_CONTATO FOR CONTATO BEFORE INSERT AS BEGIN "
                  "IF (NEW.CNT_FONE = '981000030') THEN EXCEPTION E_RECUSA; END");
    banco.Executa("UPDATE CONTATO SET CNT_DESCRICAO = " + q(Estranho) + ", CNT_EMAIL = " + q(Estranho.substr(0, 12)) +
                  " WHERE CNT_CODIGO IN (12, 13, 45)");
    // A NUL, which ends a statement text, in the entry whose copy the trigger
    // refuses (sent again alone) and in one that goes in a block.
    banco.Executa("UPDATE CONTATO SET CNT_DESCRICAO = " + LiteralBinario(std::string("Nu\0l'\xFF", 6)) +
                  " WHERE CNT_CODIGO IN (31, 46)");
    // Fifteen characters: with its 9 the copy no longer fits.
    banco.Executa("UPDATE CONTATO SET CNT_FONE = '822222222222222' WHERE CNT_CODIGO = 50");
  };
  // Codes 100 and 121 taken by the product's own trigger, in the same
  // transaction, just as the copies before them go in: the copies that would
  // take them move past them. (No other connection can take a code while an
  // area code is converted: its tables are reserved.)
  auto segura = [&](AmbienteMigracao& amb) {
    if (alvo != Alvo::Principal) return;
    amb.principal.Executa(
        "CREATE TRIGGER T_CODIGO FOR CONTATO AFTER INSERT AS BEGIN "
        "IF (NEW.CNT_CODIGO IN (99, 120) AND NEW.CNT_DDD = '21') THEN "
        "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
        "VALUES (NEW.CNT_CODIGO + 1, 1, 1, '95550000', '31'); END");
  };

  const Corrida umAUm = Insere(alvo, UmAUm, prepara, segura);
  const Corrida blocos = Insere(alvo, LimitesLote{}, prepara, segura);

  ComparaComUmAUm(blocos, umAUm);
  std::vector<std::string> log = {PrefixoLog(alvo) + "prefixo 21020 não recebeu o dígito 9: recusado pelo cadastro",
                                  PrefixoLog(alvo) + "prefixo 21021 não recebeu o dígito 9: recusado pelo cadastro",
                                  PrefixoLog(alvo) + "prefixo 21066 não recebeu o dígito 9: recusado pelo cadastro"};
  if (alvo == Alvo::Principal) {
    log.push_back(PrefixoLog(alvo) + "contato 31 não copiado: recusado pelo cadastro");
    ASSERT_EQ(umAUm.log.size(), 5u);
    EXPECT_EQ(umAUm.log[4].rfind(PrefixoLog(alvo) + "contato 50 não copiado: ", 0), 0u) << umAUm.log[4];
    log.push_back(umAUm.log[4]);
  }
  EXPECT_EQ(umAUm.log, log);
  EXPECT_LT(blocos.pedidos * 4, umAUm.pedidos);
}

// A block the server refuses to compile (values parameters declared past
// what a VARCHAR may hold) gives way to smaller ones; nothing is lost.
TEST_P(MigracaoLotes, BlocoRecusadoNaCompilacaoCedeAMenores) {
  const Alvo alvo = GetParam();
  auto prepara = [](const BancoTemporario& banco) { PreparaMuitos(banco, 200); };
  const Corrida umAUm = Insere(alvo, UmAUm, prepara);

  const Corrida menores = Insere(alvo, LimitesLote{4000, 1000000, 8}, prepara);
  ComparaComUmAUm(menores, umAUm);
  EXPECT_LT(menores.pedidos * 4, umAUm.pedidos);
}

// A failure injected at the client's edge for one row statement, with an
// error the engine knows no row rule for: its block is refused as a whole
// (the server undoes all of it), smaller blocks take over, the rows before it
// stay, and its own row, sent alone, is decided by Falhas.h (here: a refused
// copy that is not a duplicate fails the area code), as one by one. A failure
// that stops a block half-way inside the server is the other path: triggers
// stand for it above.
TEST(MigracaoLotesRastreio, FalhaInjetadaNoMeioDoBloco) {
  auto prepara = [](const BancoTemporario& banco) { PreparaMuitos(banco, 100); };
  // Each statement, and the values its row packs into a block: prefix 21050's
  // twin and itself; phonebook entry 70's area code and code, the row's last fields.
  const std::pair<const char*, const char*> casos[] = {
      {"INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU, OPE_CODIGO) VALUES ('219050'",
       "000062190500000521050"},
      {"UPDATE CONTATO SET PI_CODIGO=1 where CNT_CODIGO=70", "00002210000270"},
  };
  for (const auto& [comando, valores] : casos) {
    SCOPED_TRACE(comando);
    auto falha = [&](AmbienteMigracao& amb) {
      TIB_Connection& conexao = amb.dados.Database;
      amb.borda.AntesDe([&conexao, comando = std::string(comando), valores = std::string(valores)](
                            HandleFb banco, const std::string& texto) {
        if (!conexao.Connected() || banco != conexao.HandleBanco()) return;
        if (texto.rfind(comando, 0) == 0 || (EBloco(texto) && texto.find(valores) != std::string::npos)) {
          throw RecusaNaBorda{335544345};
        }
      });
    };
    const Corrida umAUm = Insere(Alvo::Principal, UmAUm, prepara, falha);
    const Corrida blocos = Insere(Alvo::Principal, LimitesLote{}, prepara, falha);
    ComparaComUmAUm(blocos, umAUm);
    EXPECT_EQ(umAUm.log, std::vector<std::string>{"Vortalinex: DDD 21 não convertido: " + MensagemSimulada(335544345)});
    // The statement refused is the last one that went out.
    ASSERT_FALSE(blocos.comandos.empty());
    EXPECT_EQ(blocos.comandos.back().rfind(comando, 0), 0u);
  }
}

// A block text the server refuses at every size: after the smaller sizes
// have been tried once, every row goes one statement at a time, in order,
// and no block is ever sent.
TEST(MigracaoLotesExecutor, TextoSempreRecusadoPassaAUmPorUm) {
  AmbienteMigracao amb;
  TIB_Transaction& transacao = amb.dados.Transacao(Alvo::Principal);
  transacao.StartTransaction();
  FormaBloco forma;
  forma.campos = {"X"};
  forma.corpo = "INSERT INTO TABELA_AUSENTE (X) VALUES (:X); FEITOS = FEITOS + 1;";
  ExecutorLotes executor(amb.dados.Database, transacao, LimitesLote{}, forma);

  std::vector<std::size_t> avulsas;
  std::vector<std::size_t> concluidas;
  const unsigned long antes = ClienteFirebird::PedidosDeComando();
  executor.Executa(
      6,
      [](std::size_t i, std::size_t) {
        LinhaLote linha;
        linha.comandos = {ComandoSql("INSERT INTO TABELA_AUSENTE (X) VALUES (" + std::to_string(i) + ")")};
        EmpacotaCampo(linha.valores, std::to_string(i));
        return linha;
      },
      [&](std::size_t i) { concluidas.push_back(i); }, [&](std::size_t i, RetomadaLinha&) { avulsas.push_back(i); });
  const unsigned long pedidos = ClienteFirebird::PedidosDeComando() - antes;

  EXPECT_EQ(avulsas, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(concluidas.empty());
  EXPECT_EQ(executor.BlocosEnviados(), 0u);
  // The sizes are tried for the first row only, not again for each row.
  EXPECT_LT(pedidos, 12u);
  EXPECT_GT(pedidos, 0u);
  transacao.Rollback();
}

INSTANTIATE_TEST_SUITE_P(Bases, MigracaoLotes, testing::Values(Alvo::Principal, Alvo::Tarifacao),
                         [](const auto& info) { return std::string(NomeAlvo(info.param)); });

}  // namespace
