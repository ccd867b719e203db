#include <gtest/gtest.h>

#include <algorithm>

#include "AmbienteMigracao.h"
#include "Cenarios.h"
#include "TextoSql.h"

namespace {

const std::string Acentos = "D'\xC3\x81vila; filial \"S\xC3\xA3o Jo\xC3\xA3o\"";
const std::string EmailEstranho = "ana'b@x.com;c";

int ContaComeco(const std::vector<std::string>& textos, const std::string& inicio) {
  return static_cast<int>(
      std::count_if(textos.begin(), textos.end(), [&](const std::string& t) { return t.rfind(inicio, 0) == 0; }));
}

bool Contem(const std::vector<std::string>& textos, const std::string& texto) {
  return std::find(textos.begin(), textos.end(), texto) != textos.end();
}

TEST(MigracaoContatos, CopiaValoresByteAByte) {
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.principal;
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, "
                "CNT_FONE, CNT_DDD, CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO) VALUES (1, 3, 2, " +
                q(Acentos) + ", " + q(EmailEstranho) + ", '  2181234567', '  81234567', '21', 1, 4, 0)");
  // Empty columns stay empty, each in its own place.
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                "VALUES (2, 4, 1, '71234567', '21')");
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, "
                "CNT_FONE, CNT_DDD) VALUES (3, 5, 1, '', '', '5', '9123', '21')");
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                "VALUES (4, 6, 1, '31234567', '21')");  // fixed line
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                "VALUES (5, 6, 1, '81234567', '31')");  // another area code

  amb.migracao.ConverteContatosDDD("21", FoneCelular);

  // The copies wait in the transaction the caller commits.
  EXPECT_TRUE(amb.dados.TR1.InTransaction());
  EXPECT_EQ(banco.Valor("SELECT COUNT(*) FROM CONTATO"), "5");
  amb.dados.TR1.Commit();

  EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO FROM CONTATO WHERE CNT_CODIGO > 5 ORDER BY CNT_CODIGO"),
            (Tabela{{"6"}, {"7"}, {"8"}}));
  EXPECT_EQ(banco.Consulta("SELECT PES_CODIGO, CNT_TIPOFONE, COALESCE(CNT_DESCRICAO, '<nulo>'), "
                           "COALESCE(CNT_EMAIL, '<nulo>'), COALESCE(CNT_NEXTERNO, '<nulo>'), CNT_FONE, CNT_DDD, "
                           "CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO FROM CONTATO WHERE CNT_CODIGO > 5 "
                           "ORDER BY CNT_FONE"),
            (Tabela{
                {"4", "1", "", "", "", "971234567", "21", "0", "0", "0"},
                {"3", "2", Acentos, EmailEstranho, "21981234567", "981234567", "21", "0", "0", "0"},
                {"5", "1", "", "", "59", "99123", "21", "0", "0", "0"},
            }));
  EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO, PI_CODIGO FROM CONTATO WHERE CNT_CODIGO <= 5 ORDER BY CNT_CODIGO"),
            (Tabela{{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "0"}, {"5", "0"}}));
}

TEST(MigracaoContatos, InsercaoRecusadaNaoGastaCodigoNemMarca) {
  AmbienteMigracao amb;
  // Row statements one by one, so that each is seen with its own text.
  amb.migracao.DefineLimitesLote(UmAUm);
  const BancoTemporario& banco = amb.principal;
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                "VALUES (500, 1, 1, '32345678', '31')");
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                "VALUES (10, 1, 1, '81111111', '21')");
  // Fifteen characters: with its 9 the copy no longer fits, and the server refuses it.
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                "VALUES (20, 1, 1, '822222222222222', '21')");
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                "VALUES (30, 1, 1, '83333333', '21')");

  amb.migracao.ConverteContatosDDD("21", FoneCelular);
  amb.dados.TR1.Commit();

  EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO, CNT_FONE FROM CONTATO WHERE CNT_CODIGO > 500 ORDER BY CNT_FONE"),
            (Tabela{{"501", "981111111"}, {"502", "983333333"}}));
  EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO, PI_CODIGO FROM CONTATO WHERE CNT_CODIGO < 500 ORDER BY CNT_CODIGO"),
            (Tabela{{"10", "1"}, {"20", "0"}, {"30", "1"}}));
  const auto& comandos = amb.Comandos(AlvoBanco::Principal);
  EXPECT_EQ(ContaComeco(comandos, "INSERT INTO CONTATO"), 3);
  EXPECT_FALSE(Contem(comandos, "UPDATE CONTATO SET PI_CODIGO=1 where CNT_CODIGO=20"));
  EXPECT_TRUE(Contem(comandos, "UPDATE CONTATO SET PI_CODIGO=1 where CNT_CODIGO=10"));
  EXPECT_TRUE(Contem(comandos, "UPDATE CONTATO SET PI_CODIGO=1 where CNT_CODIGO=30"));
}

TEST(MigracaoContatos, ValoresSemAspasSoQuandoInteiros) {
  // A phonebook whose numeric columns are text: a value such as 1+1 would
  // be accepted by the server if it were pasted into the statement.
  AmbienteMigracao amb(false);
  // Row statements one by one, so that each is seen with its own text.
  amb.migracao.DefineLimitesLote(UmAUm);
  const BancoTemporario& banco = amb.principal;
  banco.Executa(
      "CREATE TABLE CONTATO (CNT_CODIGO INTEGER NOT NULL PRIMARY KEY, PES_CODIGO VARCHAR(60), "
      "CNT_TIPOFONE VARCHAR(60), CNT_DESCRICAO VARCHAR(80), CNT_EMAIL VARCHAR(80), CNT_NEXTERNO VARCHAR(20), "
      "CNT_FONE VARCHAR(15), CNT_DDD VARCHAR(3), CNT_INTERNACIONAL SMALLINT, PAI_CODIGO INTEGER, "
      "PI_CODIGO SMALLINT DEFAULT 0)");
  const std::pair<const char*, const char*> valores[] = {
      {"3", " 2"},     // accepted, leading blank dropped
      {"-4", "1"},     // accepted
      {"1+1", "1"},
      {"5", "(SELECT MAX(CNT_CODIGO) FROM CONTATO)"},
      {"", "1"},
      {"7", "2.5"},
      {"8", "1);\tDELETE FROM CONTATO"},
  };
  int codigo = 0;
  for (const auto& [pessoa, tipo] : valores) {
    ++codigo;
    banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) VALUES (" +
                  std::to_string(codigo) + ", " + q(pessoa) + ", " + q(tipo) + ", '8100000" + std::to_string(codigo) +
                  "', '21')");
  }

  amb.migracao.ConverteContatosDDD("21", FoneCelular);
  amb.dados.TR1.Commit();

  EXPECT_EQ(banco.Consulta("SELECT PES_CODIGO, CNT_TIPOFONE, CNT_FONE FROM CONTATO WHERE CNT_CODIGO > 7 "
                           "ORDER BY CNT_FONE"),
            (Tabela{{"3", "2", "981000001"}, {"-4", "1", "981000002"}}));
  EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO FROM CONTATO WHERE CNT_CODIGO > 7 ORDER BY CNT_CODIGO"),
            (Tabela{{"8"}, {"9"}}));
  EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO, PI_CODIGO FROM CONTATO WHERE CNT_CODIGO <= 7 ORDER BY CNT_CODIGO"),
            (Tabela{{"1", "1"}, {"2", "1"}, {"3", "0"}, {"4", "0"}, {"5", "0"}, {"6", "0"}, {"7", "0"}}));
  EXPECT_EQ(ContaComeco(amb.Comandos(AlvoBanco::Principal), "INSERT INTO CONTATO"), 2);
  // Each entry left behind is named, with the value that kept it from its copy.
  EXPECT_EQ(amb.log.entradas,
            (std::vector<std::string>{
                "Vortalinex: contato 3 não copiado: código da pessoa (PES_CODIGO) não é um número inteiro: \"1+1\"",
                "Vortalinex: contato 4 não copiado: tipo de telefone (CNT_TIPOFONE) não é um número inteiro: "
                "\"(SELECT MAX(CNT_CODIGO) FROM CONTATO)\"",
                "Vortalinex: contato 5 não copiado: código da pessoa (PES_CODIGO) vazio",
                "Vortalinex: contato 6 não copiado: tipo de telefone (CNT_TIPOFONE) não é um número inteiro: \"2.5\"",
                "Vortalinex: contato 7 não copiado: tipo de telefone (CNT_TIPOFONE) não é um número inteiro: "
                "\"1);\\x09DELETE FROM CONTATO\"",
            }));
  EXPECT_TRUE(amb.migracao.Pendente());
}

// The product's own columns: a person code or a phone kind left NULL keeps a
// mobile entry from its copy. It is a row the run leaves behind, so the run
// names it and counts it as one; a fixed line with the same NULLs needs no
// copy and is passed over in silence.
TEST(MigracaoContatos, NuloNaPessoaOuNoTipoEUmaLinhaRecusada) {
  struct Caso {
    const char* nome;
    const char* pessoa;
    const char* tipo;
    const char* fone;
    std::vector<std::string> log;
  };
  const Caso casos[] = {
      {"pessoa nula", "NULL", "2", "'81234567'",
       {"Vortalinex: contato 2 não copiado: código da pessoa (PES_CODIGO) vazio"}},
      {"tipo nulo", "7", "NULL", "'81234567'",
       {"Vortalinex: contato 2 não copiado: tipo de telefone (CNT_TIPOFONE) vazio"}},
      {"fixo com nulos", "NULL", "NULL", "'31234567'", {}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    AmbienteMigracao amb;
    const BancoTemporario& banco = amb.principal;
    banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                  "VALUES (1, 1, 1, '71234567', '21')");
    banco.Executa(std::string("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                              "VALUES (2, ") + caso.pessoa + ", " + caso.tipo + ", " + caso.fone + ", '21')");

    amb.migracao.ConverteContatosDDD("21", FoneCelular);
    amb.dados.TR1.Commit();

    EXPECT_EQ(amb.log.entradas, caso.log);
    EXPECT_EQ(amb.migracao.Pendente(), !caso.log.empty());
    // The other entry is copied and flagged as ever; the odd one is neither.
    EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO, CNT_FONE, PI_CODIGO FROM CONTATO ORDER BY CNT_CODIGO"),
              (Tabela{{"1", "71234567", "1"}, {"2", std::string(caso.fone).substr(1, 8), "0"}, {"3", "971234567", "0"}}));
  }
}

// A value longer than any parameter may be (9 in front of a number as long
// as a text column holds) cannot be sent by any path: that entry alone goes
// without its copy and its flag, with one log line, and the others are copied.
TEST(MigracaoContatos, ValorQueNaoSeEnviaSoPerdeACopia) {
  for (const LimitesLote& limites : {LimitesLote{}, LimitesLote{0, 0}}) {
    SCOPED_TRACE(limites.linhas == 0 ? "um a um" : "blocos");
    AmbienteMigracao amb(false);
    const BancoTemporario& banco = amb.principal;
    banco.Executa(
        "CREATE TABLE CONTATO (CNT_CODIGO INTEGER NOT NULL PRIMARY KEY, PES_CODIGO INTEGER, CNT_TIPOFONE SMALLINT, "
        "CNT_DESCRICAO VARCHAR(80), CNT_EMAIL VARCHAR(80), CNT_NEXTERNO VARCHAR(20), CNT_FONE VARCHAR(32765), "
        "CNT_DDD VARCHAR(3), CNT_INTERNACIONAL SMALLINT, PAI_CODIGO INTEGER, PI_CODIGO SMALLINT DEFAULT 0)");
    const std::pair<const char*, const char*> contatos[] = {
        {"1", "'81111111'"}, {"2", "RPAD('8', 32765, '1')"}, {"3", "'83333333'"}};
    for (const auto& [codigo, fone] : contatos) {
      banco.Executa(std::string("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                                "VALUES (") + codigo + ", 1, 1, " + fone + ", '21')");
    }
    amb.migracao.DefineLimitesLote(limites);

    amb.migracao.ConverteContatosDDD("21", FoneCelular);
    amb.dados.TR1.Commit();

    ASSERT_EQ(amb.log.entradas.size(), 1u);
    EXPECT_EQ(amb.log.entradas[0].rfind("Vortalinex: contato 2 não copiado: ", 0), 0u) << amb.log.entradas[0];
    EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO, CNT_FONE FROM CONTATO WHERE CNT_CODIGO > 3 ORDER BY CNT_CODIGO"),
              (Tabela{{"4", "981111111"}, {"5", "983333333"}}));
    EXPECT_EQ(banco.Consulta("SELECT CNT_CODIGO, PI_CODIGO FROM CONTATO WHERE CNT_CODIGO <= 3 ORDER BY CNT_CODIGO"),
              (Tabela{{"1", "1"}, {"2", "0"}, {"3", "1"}}));
  }
}

TEST(MigracaoContatos, SemNumeroAceitoSoLeEIniciaATransacao) {
  AmbienteMigracao amb;
  amb.principal.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                        "VALUES (1, 1, 1, '32345678', '21')");

  amb.migracao.ConverteContatosDDD("21", FoneCelular);

  EXPECT_EQ(amb.Comandos(AlvoBanco::Principal),
            (std::vector<std::string>{"SELECT * FROM CONTATO WHERE CNT_DDD='21'", "SELECT MAX(CNT_CODIGO) FROM CONTATO"}));
  EXPECT_TRUE(amb.dados.TR1.InTransaction());
}

}  // namespace
