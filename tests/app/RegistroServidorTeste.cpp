// The administrator's login, as a whole run meets it on a private server
// that refuses the fixed one and lacks the product's accounts: the data
// module's creation and the run both connect, and the user is asked once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ApoioApp.h"
#include "Console.h"
#include "ContasTeste.h"
#include "ExecucaoMigracao.h"
#include "MDados.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string Aviso =
    "[Informação] O VORTALINEX necessita registrar-se como usuário no gerenciador de banco de dados.\n"
    "Para isto será necessário que o administrador do banco de dados forneça as informações a seguir.\n";

std::size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  std::size_t n = 0;
  for (auto i = texto.find(trecho); i != std::string::npos; i = texto.find(trecho, i + trecho.size())) ++n;
  return n;
}

// Whether the product's main account logs in on the server.
bool PrincipalEntra(const ServidorTeste& s) {
  TIB_Connection c;
  c.SetDatabaseName(s.Banco("VORTALINEX"));
  c.SetUsername(ContasProduto::UsuarioPrincipal);
  c.SetPassword(ContasProduto::SenhaPrincipal);
  try {
    c.Connect();
  } catch (const EIB_ISCError&) {
    return false;
  }
  c.Disconnect();
  return true;
}

class RegistroNaExecucao : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto s = ServidorOutraSenha();
    if (!s) GTEST_SKIP() << "no private test servers (INSERE9_FB_ESTADO): run this test through ctest";
    servidor = *s;
    RemoveContasProduto(servidor);
    std::ofstream(configuracao.Caminho() + "/VORTALINEX.INI")
        << "[BD]\r\nServer=\\\\" << servidor.host << "\r\nAlias=VORTALINEX\r\n";
  }
  void TearDown() override {
    if (!servidor.host.empty()) RemoveContasProduto(servidor);
  }

  ServidorTeste servidor;
  DiretorioTemporario configuracao;
  VariavelAmbiente windir{"WINDIR", configuracao.Caminho()};
};

// Cancel at start-up (the scripted user cancels every ask) is the end of it:
// the run's own connection shows no notice and asks nothing, and the run
// ends as one that found no database.
TEST_F(RegistroNaExecucao, CancelarNaPartidaNaoPerguntaDeNovoNaExecucao) {
  LogGravado log;
  UsuarioRoteirizado usuario(&log);
  TMDados dados(usuario);
  dados.DataModuleCreate();
  ASSERT_EQ(usuario.pedidosAdministrador, 1);

  EXPECT_EQ(TExecucaoMigracao(dados, log, usuario).TimerAtivaTimer(), FimExecucao::BaseNaoLocalizada);
  EXPECT_EQ(usuario.pedidosAdministrador, 1);
  ASSERT_EQ(usuario.caixas.size(), 1u);
  EXPECT_EQ(usuario.caixas[0].titulo, "Informação");
  EXPECT_THAT(log.linhas, Contains("Base de dados não localizada"));
  EXPECT_FALSE(PrincipalEntra(servidor));
}

// The console runner without a terminal (a scheduled run): the notice once,
// no prompt, exit status 1.
TEST_F(RegistroNaExecucao, ConsoleSemTerminalAvisaUmaVezETermina) {
  std::istringstream entrada("SYSDBA\nsenha\n");
  std::ostringstream saida, erros;
  TConsole console(entrada, saida, erros, false);
  EXPECT_EQ(ExecutaConsole(console), 1);
  EXPECT_EQ(Ocorrencias(erros.str(), Aviso), 1u) << erros.str();
  EXPECT_THAT(erros.str(), Not(HasSubstr("Usuário [")));
  EXPECT_THAT(saida.str(), HasSubstr("\nBase de dados não localizada\n"));
}

// At a terminal: a wrong password is said to be refused and asked again; an
// empty password then cancels, as the prompt says, and nothing more is asked.
TEST_F(RegistroNaExecucao, ConsoleComTerminalDizQueASenhaFoiRecusada) {
  std::istringstream entrada("\nerrada\n\n\nSYSDBA\n" + servidor.senhaSysdba + "\n");
  std::ostringstream saida, erros;
  TConsole console(entrada, saida, erros, true);
  EXPECT_EQ(ExecutaConsole(console), 1);
  const std::string e = erros.str();
  EXPECT_EQ(Ocorrencias(e, Aviso), 1u) << e;
  EXPECT_EQ(Ocorrencias(e, "[Aviso] Senha recusada pelo servidor; tente novamente\n"), 1u) << e;
  EXPECT_EQ(Ocorrencias(e, "Usuário [SYSDBA]: "), 2u) << e;
  EXPECT_LT(e.find(Aviso), e.find("[Aviso] Senha recusada"));
  EXPECT_THAT(saida.str(), HasSubstr("\nBase de dados não localizada\n"));
  EXPECT_FALSE(PrincipalEntra(servidor));
  // What the run did not read is still there.
  std::string resto;
  std::getline(entrada, resto);
  EXPECT_EQ(resto, "SYSDBA");
}

}  // namespace
