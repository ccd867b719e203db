// The block: a statement run alone with its values as parameters.
#include <gtest/gtest.h>

#include "ApoioAcesso.h"
#include "ClienteFirebird.h"
#include "IBBloco.h"

namespace {

// A statement run alone with its values as parameters: every byte value
// arrives as it is, a NUL included; a query's one row comes back; a text
// longer than a parameter holds is refused before anything reaches the server.
TEST_F(Acesso, ComandoAvulsoComParametros) {
  banco.Executa("CREATE TABLE BYTES (N INTEGER, S VARCHAR(300))");
  Cliente a(banco.Caminho());
  a.transacao.StartTransaction();
  TIB_Bloco avulso(a.conexao, a.transacao);
  std::string todos;
  for (int c = 0; c < 256; ++c) todos += static_cast<char>(c);
  todos += "fim";  // the reading trims control bytes at the end

  EXPECT_TRUE(avulso.ExecutaAvulso("INSERT INTO BYTES (N, S) VALUES (?, ?)", {std::int64_t{7}, todos}).empty());
  EXPECT_EQ(avulso.ExecutaAvulso("SELECT COUNT(*), MAX(N), MAX(OCTET_LENGTH(S)) FROM BYTES WHERE S = ?", {todos}),
            (std::vector<std::int64_t>{1, 7, 259}));
  const unsigned long pedidos = ClienteFirebird::PedidosDeComando();
  EXPECT_THROW(avulso.ExecutaAvulso("INSERT INTO BYTES (N, S) VALUES (8, ?)", {std::string(32766, 'x')}),
               EIB_ValorError);
  EXPECT_EQ(ClienteFirebird::PedidosDeComando(), pedidos);
  a.transacao.Commit();

  a.Consulta("SELECT N, S FROM BYTES");
  ASSERT_FALSE(a.cursor.Eof());
  EXPECT_EQ(a.cursor.FieldByName("N").AsInteger(), 7);
  EXPECT_EQ(a.cursor.FieldByName("S").AsString(), todos);
  a.cursor.Next();
  EXPECT_TRUE(a.cursor.Eof());
}

}  // namespace
