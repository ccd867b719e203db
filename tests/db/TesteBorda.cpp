// The tests' seat at the client's edge (BordaCliente): what it records is
// what the program sends, attachment by attachment, and a statement it
// refuses fails as one the server refused, without reaching the server.
#include <gtest/gtest.h>

#include "ApoioAcesso.h"
#include "BordaCliente.h"
#include "ClienteFirebird.h"
#include "IBBloco.h"

namespace {

TEST_F(Acesso, BordaRegistraERecusaComoOServidor) {
  banco.Executa("CREATE TABLE T (N INTEGER, S VARCHAR(20))");
  Cliente a(banco.Caminho());
  Cliente outro(banco.Caminho());
  const auto executeOriginal = ClienteFirebird::Api().dsql_execute;
  {
    BordaCliente borda;
    std::vector<std::string> vistos;
    borda.AntesDe([&](HandleFb conexao, const std::string& texto) {
      if (conexao != a.conexao.HandleBanco()) return;
      vistos.push_back(texto);
      if (texto.rfind("INSERT INTO T (N, S) VALUES (2", 0) == 0) throw RecusaNaBorda{335544345};
    });
    a.transacao.StartTransaction();
    a.Executa("INSERT INTO T (N, S) VALUES (1, 'um')");
    outro.Consulta("SELECT COUNT(*) FROM T");
    outro.cursor.Close();
    TIB_Bloco avulso(a.conexao, a.transacao);
    // The engine's own typing of a text value: the record shows the literal.
    const std::string comAspas = "d'a";
    EXPECT_TRUE(avulso
                    .ExecutaAvulso("INSERT INTO T (N, S) VALUES (?, CAST(? AS VARCHAR(3) CHARACTER SET NONE))",
                                      {std::int64_t{3}, comAspas})
                    .empty());
    try {
      avulso.ExecutaAvulso("INSERT INTO T (N, S) VALUES (?, 'dois')", {std::int64_t{2}});
      ADD_FAILURE() << "refused statement went through";
    } catch (const EIB_ISCError& e) {
      EXPECT_STREQ(e.what(), "falha simulada (código 335544345)");
      EXPECT_EQ(e.ERRCODE, 335544345);
      EXPECT_EQ(e.SQLCODE, -803);
    }
    // A failure of the server itself still reads as the server wrote it.
    try {
      a.Executa("INSERT INTO AUSENTE VALUES (1)");
      ADD_FAILURE() << "statement on a missing table went through";
    } catch (const EIB_ISCError& e) {
      EXPECT_NE(std::string(e.what()).find("AUSENTE"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("falha simulada"), std::string::npos) << e.what();
    }
    a.transacao.Commit();

    const std::vector<std::string> esperados = {"INSERT INTO T (N, S) VALUES (1, 'um')",
                                                "INSERT INTO T (N, S) VALUES (3, 'd''a')",
                                                "INSERT INTO T (N, S) VALUES (2, 'dois')"};
    EXPECT_EQ(vistos, esperados);
    std::vector<std::string> registrados = esperados;
    registrados.push_back("INSERT INTO AUSENTE VALUES (1)");  // refused when prepared
    EXPECT_EQ(borda.Comandos(a.conexao.HandleBanco()), registrados);
    EXPECT_EQ(borda.Comandos(outro.conexao.HandleBanco()), std::vector<std::string>{"SELECT COUNT(*) FROM T"});
  }
  // Gone with its object: the program's own entry points are back.
  EXPECT_EQ(ClienteFirebird::Api().dsql_execute, executeOriginal);
  EXPECT_EQ(banco.Consulta("SELECT N, S FROM T ORDER BY N"),
            (std::vector<std::vector<std::string>>{{"1", "um"}, {"3", "d'a"}}));
}

}  // namespace
