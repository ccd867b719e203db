// Which refusals a guarded statement may swallow, by Firebird error code, and
// what a real Firebird 3 puts first in the status vector for each of them.
#include <gtest/gtest.h>

#include <memory>

#include "BancoTeste.h"
#include "Falhas.h"
#include "IBAcesso.h"
#include "IBBloco.h"
#include "TextoSql.h"

namespace {

TEST(ClassificacaoFalhas, PorCodigo) {
  const std::pair<long, ClasseFalha> casos[] = {
      {335544665, ClasseFalha::JaExiste},     // isc_unique_key_violation
      {335544349, ClasseFalha::JaExiste},     // isc_no_dup
      {335544347, ClasseFalha::DadoDaLinha},  // isc_not_valid
      {335544558, ClasseFalha::DadoDaLinha},  // isc_check_constraint
      {335544321, ClasseFalha::DadoDaLinha},  // isc_arith_except
      {335544517, ClasseFalha::DadoDaLinha},  // isc_except
      {335544334, ClasseFalha::DadoDaLinha},  // isc_convert_error
      {335544466, ClasseFalha::DadoDaLinha},  // isc_foreign_key
      {335544565, ClasseFalha::DadoDaLinha},  // isc_transliteration_failed
      {335544849, ClasseFalha::DadoDaLinha},  // isc_malformed_string
      {335544345, ClasseFalha::Outra},        // isc_lock_conflict
      {335544336, ClasseFalha::Outra},        // isc_deadlock
      {335544451, ClasseFalha::Outra},        // isc_update_conflict
      {335544344, ClasseFalha::Outra},        // isc_io_error
      {335544721, ClasseFalha::Outra},        // isc_network_error
      {335544741, ClasseFalha::Outra},        // isc_lost_db_connection
      {335544727, ClasseFalha::Outra},        // isc_net_write_err
      {335544580, ClasseFalha::Outra},        // isc_dsql_relation_err (table unknown)
      {335544348, ClasseFalha::Outra},        // isc_no_cur_rec
      {0, ClasseFalha::Outra},
      {-1, ClasseFalha::Outra},
  };
  for (const auto& [codigo, classe] : casos) EXPECT_EQ(ClassificaFalha(codigo), classe) << codigo;
}

// Tenta runs the callable and returns an empty optional when it returns normally. A non-database
// exception becomes class Outra with code 0 and its what() text as the message. An EIB_ISCError is
// classified by its Firebird code, so 335544665 gives JaExiste.
TEST(ClassificacaoFalhas, ErroQueNaoEDoBancoEOutra) {
  const auto falha = Tenta([] { throw std::runtime_error("memória"); });
  ASSERT_TRUE(falha.has_value());
  EXPECT_EQ(falha->classe, ClasseFalha::Outra);
  EXPECT_EQ(falha->codigo, 0);
  EXPECT_EQ(falha->mensagem, "memória");

  const auto isc = Tenta([] { throw EIB_ISCError("dup", 335544665, -803); });
  ASSERT_TRUE(isc.has_value());
  EXPECT_EQ(isc->classe, ClasseFalha::JaExiste);
  EXPECT_FALSE(Tenta([] {}).has_value());
}

// DesfechoInsercao takes the failure and whether the key is seen; DesfechoCopia takes the failure
// and the attempt number. JaExiste turns into OutroCodigo up to attempt LimiteTentativasCodigo - 1
// and into FalhaDoDDD at LimiteTentativasCodigo itself. DadoDaLinha gives Recusada in both, and
// Outra gives FalhaDoDDD even when the key is seen.
TEST(ClassificacaoFalhas, Desfechos) {
  // Every class gets the same code and message, so any difference in outcome comes from the class
  // and the second argument.
  const auto falha = [](ClasseFalha classe) { return std::optional<FalhaComando>(FalhaComando{classe, 1, "x"}); };
  const std::optional<FalhaComando> nenhuma;
  // A twin or fixed row: a taken key counts as "already there" only when seen.
  EXPECT_EQ(DesfechoInsercao(nenhuma, false), Desfecho::Inserida);
  EXPECT_EQ(DesfechoInsercao(falha(ClasseFalha::JaExiste), true), Desfecho::JaEstava);
  EXPECT_EQ(DesfechoInsercao(falha(ClasseFalha::JaExiste), false), Desfecho::FalhaDoDDD);
  EXPECT_EQ(DesfechoInsercao(falha(ClasseFalha::DadoDaLinha), false), Desfecho::Recusada);
  EXPECT_EQ(DesfechoInsercao(falha(ClasseFalha::Outra), true), Desfecho::FalhaDoDDD);
  // A phonebook copy: a taken code means another code, up to the bound.
  EXPECT_EQ(DesfechoCopia(nenhuma, 1), Desfecho::Inserida);
  EXPECT_EQ(DesfechoCopia(falha(ClasseFalha::JaExiste), 1), Desfecho::OutroCodigo);
  EXPECT_EQ(DesfechoCopia(falha(ClasseFalha::JaExiste), LimiteTentativasCodigo - 1), Desfecho::OutroCodigo);
  EXPECT_EQ(DesfechoCopia(falha(ClasseFalha::JaExiste), LimiteTentativasCodigo), Desfecho::FalhaDoDDD);
  EXPECT_EQ(DesfechoCopia(falha(ClasseFalha::DadoDaLinha), 1), Desfecho::Recusada);
  EXPECT_EQ(DesfechoCopia(falha(ClasseFalha::Outra), 1), Desfecho::FalhaDoDDD);
}

// The members are built in declaration order, so the transaction is tied to an already constructed
// connection and the cursor to both. The constructor connects at once.
struct Cliente {
  TIB_Connection conexao;
  TIB_Transaction transacao{conexao};
  TIB_Cursor cursor{conexao, transacao};
  explicit Cliente(const std::string& banco) {
    conexao.SetDatabaseName(banco);
    conexao.SetUsername("SYSDBA");
    conexao.SetPassword("masterkey");
    conexao.Connect();
  }
  // Any exception from the rollback is dropped, because an exception leaving a destructor during
  // unwinding would terminate the test run.
  ~Cliente() {
    try {
      transacao.Rollback();
    } catch (...) {
    }
  }
  // Replaces the cursor's whole SQL text before each run and wraps it in Tenta, so a refusal comes
  // back as a FalhaComando instead of escaping as an exception.
  std::optional<FalhaComando> Executa(const std::string& sql) {
    return Tenta([&] {
      cursor.SQL.Clear();
      cursor.SQL.Add(sql);
      cursor.Execute();
    });
  }
};

// The first code of the status vector is what the classification sees; a
// generic wrapper first would put a row's own refusal among the failures.
TEST(ClassificacaoFalhas, OQueOFirebirdDevolve) {
  BancoTemporario banco;
  // The schema holds one constraint of each kind: primary key, NOT NULL, CHECK, VARCHAR(5)
  // lengths, SMALLINT range, a self-referencing foreign key, an ASCII column and an ISO8859_1
  // column.
  banco.Executa(
      "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(5), N SMALLINT, COD VARCHAR(5), "
      "ASC_ VARCHAR(5) CHARACTER SET ASCII, LAT VARCHAR(5) CHARACTER SET ISO8859_1, REF INTEGER REFERENCES T (ID), CHECK (N IS NULL OR N >= 0))");
  // The unique index on COD gives a second way to hit a taken key besides the primary key.
  banco.Executa("CREATE UNIQUE INDEX T_COD ON T (COD)");
  banco.Executa("CREATE EXCEPTION E_RECUSA 'recusado pelo cadastro'");
  // The trigger raises a user exception only for ID 99, so the other cases are not affected by it.
  banco.Executa("CREATE TRIGGER T_RECUSA FOR T BEFORE INSERT AS BEGIN IF (NEW.ID = 99) THEN EXCEPTION E_RECUSA; END");
  // The seeded row gives ID 1 and COD 'A' something to collide with. No row 12345 exists for REF
  // to point at.
  banco.Executa("INSERT INTO T (ID, COD) VALUES (1, 'A')");

  Cliente a(banco.Caminho());
  struct Caso {
    const char* nome;
    const char* comando;
    ClasseFalha classe;
  };
  // Each case must fail. '123456' is six characters for VARCHAR(5), and 99999 is outside
  // SMALLINT's range of -32768..32767. The last two literals put non-ASCII bytes into the ASCII
  // and ISO8859_1 columns.
  const Caso casos[] = {
      {"chave primária", "INSERT INTO T (ID) VALUES (1)", ClasseFalha::JaExiste},
      {"índice único", "INSERT INTO T (ID, COD) VALUES (2, 'A')", ClasseFalha::JaExiste},
      {"not null", "INSERT INTO T (ID) VALUES (NULL)", ClasseFalha::DadoDaLinha},
      {"check", "INSERT INTO T (ID, N) VALUES (3, -1)", ClasseFalha::DadoDaLinha},
      {"texto longo", "INSERT INTO T (ID, NOME) VALUES (4, '123456')", ClasseFalha::DadoDaLinha},
      {"número grande", "INSERT INTO T (ID, N) VALUES (5, 99999)", ClasseFalha::DadoDaLinha},
      {"conversão", "INSERT INTO T (ID, N) VALUES (6, 'abc')", ClasseFalha::DadoDaLinha},
      {"chave estrangeira", "INSERT INTO T (ID, REF) VALUES (7, 12345)", ClasseFalha::DadoDaLinha},
      {"gatilho", "INSERT INTO T (ID) VALUES (99)", ClasseFalha::DadoDaLinha},
      {"texto malformado", "INSERT INTO T (ID, ASC_) VALUES (8, 'S\xC3\xA3o')", ClasseFalha::DadoDaLinha},
      {"transliteração", "INSERT INTO T (ID, LAT) VALUES (9, _UTF8 '\xE2\x82\xAC')", ClasseFalha::DadoDaLinha},
      {"tabela desconhecida", "INSERT INTO NAO_EXISTE (ID) VALUES (1)", ClasseFalha::Outra},
  };
  // ASSERT stops at a case that unexpectedly succeeds, since there would be no failure to read.
  // The message adds the code and server text, so a wrong classification shows what Firebird
  // actually returned.
  for (const Caso& caso : casos) {
    const auto falha = a.Executa(caso.comando);
    ASSERT_TRUE(falha.has_value()) << caso.nome;
    EXPECT_EQ(falha->classe, caso.classe) << caso.nome << ": " << falha->codigo << " " << falha->mensagem;
  }

  // Another connection's uncommitted work: its key refuses like a committed
  // one, its locked row is a conflict.
  Cliente b(banco.Caminho());
  // b's transaction stays open with an uncommitted key 50 and a write on row 1. a's later
  // statements therefore meet b's pending work, so b must act first.
  b.transacao.StartTransaction();
  ASSERT_FALSE(b.Executa("INSERT INTO T (ID) VALUES (50)").has_value());
  ASSERT_FALSE(b.Executa("UPDATE T SET NOME = 'b' WHERE ID = 1").has_value());
  const auto chave = a.Executa("INSERT INTO T (ID) VALUES (50)");
  ASSERT_TRUE(chave.has_value());
  EXPECT_EQ(chave->classe, ClasseFalha::JaExiste) << chave->codigo << " " << chave->mensagem;
  // Row 1 is held by b's uncommitted update, so a's update and delete of it are conflicts (Outra),
  // not refusals of the row's data.
  const auto bloqueio = a.Executa("UPDATE T SET NOME = 'a' WHERE ID = 1");
  ASSERT_TRUE(bloqueio.has_value());
  EXPECT_EQ(bloqueio->classe, ClasseFalha::Outra) << bloqueio->codigo << " " << bloqueio->mensagem;
  const auto apagar = a.Executa("DELETE FROM T WHERE ID = 1");
  ASSERT_TRUE(apagar.has_value());
  EXPECT_EQ(apagar->classe, ClasseFalha::Outra) << apagar->codigo << " " << apagar->mensagem;
  // Rolling back releases key 50 and row 1 before the Cliente destructors run.
  b.transacao.Rollback();
}

// A row's statement sent alone carries its values as parameters: the server
// must meet each value where its literal stood and refuse it with the same
// codes, and a value too long for any parameter is the row's own data too.
TEST(ClassificacaoFalhas, ValoresComoParametros) {
  BancoTemporario banco;
  banco.Executa("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(5), N SMALLINT, "
                "ASC_ VARCHAR(5) CHARACTER SET ASCII)");
  banco.Executa("INSERT INTO T (ID) VALUES (1)");
  Cliente a(banco.Caminho());
  // The transaction is started explicitly so the successful insert below can be committed and then
  // read back through banco.
  a.transacao.StartTransaction();
  TIB_Bloco avulso(a.conexao, a.transacao);
  // Every insert built here uses ID 2. The failing cases leave ID 2 free, so the final insert of
  // the NUL-bearing name can use it.
  auto insercao = [](const char* coluna, const std::string& valor) {
    return ComandoSql(std::string("INSERT INTO T (ID, ") + coluna + ") VALUES (2, ").Valor(valor).Sql(")");
  };
  struct Caso {
    const char* nome;
    ComandoSql comando;
    ClasseFalha classe;
  };
  const Caso casos[] = {
      {"chave primária", ComandoSql("INSERT INTO T (ID) VALUES (").Valor("1").Sql(")"), ClasseFalha::JaExiste},
      {"texto longo", insercao("NOME", "123456"), ClasseFalha::DadoDaLinha},
      {"número grande", insercao("N", "99999"), ClasseFalha::DadoDaLinha},
      {"conversão", insercao("N", "abc"), ClasseFalha::DadoDaLinha},
      {"texto malformado", insercao("ASC_", "S\xC3\xA3o"), ClasseFalha::DadoDaLinha},
      {"maior que um parâmetro", insercao("NOME", std::string(32766, 'x')), ClasseFalha::DadoDaLinha},
  };
  for (const Caso& caso : casos) {
    const auto falha =
        Tenta([&] { avulso.ExecutaAvulso(caso.comando.Parametrizado(), caso.comando.Valores()); });
    ASSERT_TRUE(falha.has_value()) << caso.nome;
    EXPECT_EQ(falha->classe, caso.classe) << caso.nome << ": " << falha->codigo << " " << falha->mensagem;
  }
  // What the parameters carry goes in whole, a NUL included.
  const std::string nome("a\0'b", 4);
  ASSERT_FALSE(Tenta([&] {
                 const ComandoSql comando = insercao("NOME", nome);
                 avulso.ExecutaAvulso(comando.Parametrizado(), comando.Valores());
               }).has_value());
  a.transacao.Commit();
  // The read-back compares all four bytes, so a value truncated at the NUL or altered at the quote
  // would fail.
  EXPECT_EQ(banco.Valor("SELECT NOME FROM T WHERE ID = 2"), nome);
}

}  // namespace
