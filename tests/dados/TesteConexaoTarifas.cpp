// The tariffing connection: one silent attempt with the collector account.
#include <string>
#include <vector>

#include "ApoioDados.h"
#include "IBErros.h"

namespace {

// Sentinel the procedure must leave untouched on success; comparing erro with it afterwards
// catches any write to erro during a connection that worked.
const std::string Intocado = "<erro anterior>";

// SetUp ends the test when ServidorPrivado finds no server. Members are built in declaration
// order, so cfg has already pointed WINDIR at its fresh directory before md is made with ui as its
// user.
class ConexaoTarifas : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = ServidorPrivado();
    ASSERT_TRUE(s) << "no private Firebird server: run this test through ctest";
    srv = *s;
  }
  ServidorTeste srv;
  DiretorioConfiguracao cfg;
  UsuarioRoteirizado ui;
  TMDados md{ui};
  std::string erro = Intocado;
};

// Two calls in a row: the second must open a new attachment, seen as a different
// CURRENT_CONNECTION, and neither call may show a box or dialog.
TEST_F(ConexaoTarifas, ConectaComAContaColetoraEReconecta) {
  GaranteContasProduto(srv);
  // No "BDTARIFACAO" and no "Alias": the alias TARIFACAO on the main server.
  cfg.Escreve("[BD]\nServer=\\\\" + srv.host + "\n");

  EXPECT_TRUE(md.ConectaBancoDadosTarifas(erro));
  EXPECT_TRUE(md.DatabaseTAR.Connected());
  EXPECT_EQ(erro, Intocado);
  EXPECT_EQ(md.DatabaseTAR.DatabaseName(), srv.Banco("TARIFACAO"));
  // Only what the procedure sets is left in the parameters.
  EXPECT_EQ(md.DatabaseTAR.Params.Linhas(), (std::vector<std::string>{"USER NAME=BILVORTIX"}));
  EXPECT_EQ(md.DatabaseTAR.SQLDialect(), 3);
  // SessaoAtual commits TRTar1 after reading, so the second read below runs in a fresh
  // transaction.
  const Sessao primeira = SessaoAtual(md.QueryTar1, md.TRTar1);
  EXPECT_EQ(primeira.usuario, "BILVORTIX");
  EXPECT_FALSE(md.Database.Connected()) << "the main connection is not touched";

  EXPECT_TRUE(md.ConectaBancoDadosTarifas(erro));
  EXPECT_NE(SessaoAtual(md.QueryTar1, md.TRTar1).conexao, primeira.conexao);
  EXPECT_TRUE(ui.eventos.empty());
}

// [BD] names a closed port and an unknown alias, so the success can only come from the
// [BDTARIFACAO] section, whose Server has no leading backslashes.
TEST_F(ConexaoTarifas, SecaoPropriaNoutroServidor) {
  GaranteContasProduto(srv);
  cfg.Escreve("[BD]\nServer=\\\\127.0.0.1/" + std::to_string(PortaFechada()) + "\nAlias=NAOEXISTE\n"
              "[BDTARIFACAO]\nServer=" + srv.host + "\nAlias=TARIFACAO\n");
  EXPECT_TRUE(md.ConectaBancoDadosTarifas(erro));
  EXPECT_EQ(erro, Intocado);
}

struct CasoFalha {
  const char* nome;
  long codigo;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CasoFalha& c, std::ostream* os) { *os << c.nome; }


class FalhaTarifas : public ConexaoTarifas, public ::testing::WithParamInterface<CasoFalha> {};

TEST_P(FalhaTarifas, UmaTentativaSilenciosaComAMensagemNoErro) {
  GaranteContasProduto(srv);
  const std::string bom = "[BD]\nServer=" + srv.host + "\n";
  cfg.Escreve(bom);
  // A good connection first, so the failing call below also has to leave the earlier attachment
  // closed.
  ASSERT_TRUE(md.ConectaBancoDadosTarifas(erro)) << erro;

  std::string ruim = bom;
  std::string banco = srv.Banco("TARIFACAO");
  // Each case rewrites ruim and the expected name. LoginRecusado keeps the good file and removes
  // the collector account instead, so banco stays srv.Banco("TARIFACAO").
  switch (GetParam().codigo) {
    case CodigosISC::ErroEntradaSaida:
      ruim = bom + "[BDTARIFACAO]\nServer=" + srv.host + "\nAlias=NAOEXISTE\n";
      banco = srv.Banco("NAOEXISTE");
      break;
    case CodigosISC::ErroRede: {
      const std::string fechado = "127.0.0.1/" + std::to_string(PortaFechada());
      ruim = bom + "[BDTARIFACAO]\nServer=" + fechado + "\n";
      banco = fechado + ":TARIFACAO";
      break;
    }
    case CodigosISC::LoginRecusado:
      RemoveConta(srv, "BILVORTIX");
      break;
  }
  cfg.Escreve(ruim);

  EXPECT_FALSE(md.ConectaBancoDadosTarifas(erro));
  EXPECT_FALSE(md.DatabaseTAR.Connected());
  EXPECT_EQ(md.DatabaseTAR.DatabaseName(), banco);
  EXPECT_TRUE(ui.eventos.empty()) << "no box, no dialog";
  // erro must match what a direct login with the collector's name and password gets from that
  // database, so the server's text is passed on unchanged.
  EXPECT_EQ(erro, MensagemDaFalha(banco, "BILVORTIX", "nzq58hkt"));
  EXPECT_EQ(CodigoNoFim(erro), GetParam().codigo) << erro;
  // A refused login is not followed by a registration.
  if (GetParam().codigo == CodigosISC::LoginRecusado) {
    EXPECT_FALSE(Conta(srv, "BILVORTIX"));
  }
  // Removes both accounts so later tests start without them; GaranteContasProduto recreates them
  // when a test needs them.
  RemoveContasProduto(srv);
}

// The lambda names each instance after its nome, so listings show AliasInexistente, PortaFechada
// or LoginRecusado.
INSTANTIATE_TEST_SUITE_P(Casos, FalhaTarifas,
                         ::testing::Values(CasoFalha{"AliasInexistente", CodigosISC::ErroEntradaSaida},
                                           CasoFalha{"PortaFechada", CodigosISC::ErroRede},
                                           CasoFalha{"LoginRecusado", CodigosISC::LoginRecusado}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
