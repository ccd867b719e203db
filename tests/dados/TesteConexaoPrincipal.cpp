// The main database connection against the private test servers: account
// registration, the not-found box and its retry, other server errors, and
// the failures that leave the procedure.
#include <string>
#include <vector>

#include "ApoioDados.h"
#include "IBErros.h"
#include "IBSecurityService.h"

namespace {

const std::string TextoInformacao =
    "O VORTALINEX necessita registrar-se como usuário no gerenciador de banco de dados.\r"
    "Para isto será necessário que o administrador do banco de dados forneça as informações a seguir.";

std::string TextoNaoEncontrado(const std::string& caminho) {
  return "O arquivo do banco de dados não foi encontrado no caminho : \"" + caminho +
         "\".\rDeseja redefinir o caminho do banco de dados ? ";
}

const std::string Intocado = "<erro anterior>";

class ConexaoPrincipal : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = ServidorPrivado();
    ASSERT_TRUE(s) << "no private Firebird server: run this test through ctest";
    srv = *s;
  }

  std::string ConfiguracaoDoServidor(const std::string& servidor, const std::string& alias = "VORTALINEX") {
    return "[BD]\r\nServer=\\\\" + servidor + "\r\nAlias=" + alias + "\r\n";
  }

  ServidorTeste srv;
  DiretorioConfiguracao cfg;
  UsuarioRoteirizado ui;
  TMDados md{ui};
  std::string erro = Intocado;
};

// The not-found box keeps its two sentences; when the configuration file
// is there but was not read, a line between them names it and says why (the
// location shown is then a default).
TEST(TextoBancoNaoEncontrado, NomeiaOArquivoDeConfiguracaoQueNaoFoiLido) {
  DiretorioConfiguracao cfg;
  const std::string ini = cfg.Diretorio() + "/VORTALINEX.INI";
  cfg.Escreve("[BD]\r\nServer=\\\\SRV\r\n");
  EXPECT_EQ(TextoBancoNaoEncontrado("SRV:VORTALINEX"), TextoNaoEncontrado("SRV:VORTALINEX"));
  std::filesystem::remove(ini);
  EXPECT_EQ(TextoBancoNaoEncontrado("X:VORTALINEX"), TextoNaoEncontrado("X:VORTALINEX"));  // no file: no error
  std::filesystem::create_directory(ini);
  EXPECT_EQ(TextoBancoNaoEncontrado("X:VORTALINEX"),
            "O arquivo do banco de dados não foi encontrado no caminho : \"X:VORTALINEX\".\r"
            "O arquivo de configuração \"" + ini + "\" não foi lido (é um diretório).\r"
            "Deseja redefinir o caminho do banco de dados ? ");
}

TEST(ObjetosDoModulo, TemAsConfiguracoesDeCriacao) {
  UsuarioRoteirizado ui;
  TMDados md(ui);
  EXPECT_EQ(md.Database.Params.Linhas(),
            (std::vector<std::string>{"SQL DIALECT=3", "USER NAME=SYSDBA", "PROTOCOL=TCP/IP"}));
  EXPECT_EQ(md.DatabaseTAR.Params.Linhas(), (std::vector<std::string>{"SQL DIALECT=3", "PROTOCOL=TCP/IP"}));
  EXPECT_EQ(md.Database.SQLDialect(), 3);
  EXPECT_EQ(md.DatabaseTAR.SQLDialect(), 3);
  EXPECT_FALSE(md.Database.LoginPrompt);
  EXPECT_FALSE(md.DatabaseTAR.LoginPrompt);
  EXPECT_TRUE(md.TR1.AutoCommit);
  EXPECT_TRUE(md.TRTar1.AutoCommit);
  EXPECT_EQ(md.TR1.Isolation, tiCommitted);
  EXPECT_EQ(md.TRTar1.Isolation, tiCommitted);
  EXPECT_EQ(md.IBSecurityService1.SecurityAction, ActionAddUser);
  EXPECT_EQ(md.IBSecurityService1.UserID, 0);
  EXPECT_EQ(md.IBSecurityService1.GroupID, 0);
  EXPECT_FALSE(md.Database.Connected());
  EXPECT_FALSE(md.DatabaseTAR.Connected());
  EXPECT_EQ(&md.Conexao(AlvoBanco::Principal), &md.Database);
  EXPECT_EQ(&md.Cursor(AlvoBanco::Tarifacao), &md.QueryTar1);
  EXPECT_TRUE(ui.eventos.empty());
}

// The database on the server, in a directory whose name has accents, named
// through AdvServer and AdvPath. This process runs in the C locale; the
// server runs in a UTF-8 one (scripts/servidor-teste.sh), as a server must
// to hold such a path at all.
TEST_F(ConexaoPrincipal, CaminhoComAcentosNoServidor) {
  GaranteContasProduto(srv);
  BancoTemporario banco(false, PastaComAcentos);
  cfg.Escreve("[BD]\r\nAdv=1\r\nAdvServer=" + srv.host + "\r\nAdvPath=" + banco.Caminho() + "\r\n");

  EXPECT_TRUE(md.ConectaBancoDados(erro)) << erro;
  EXPECT_TRUE(ui.eventos.empty());
  EXPECT_EQ(md.Database.DatabaseName(), srv.host + ":" + banco.Caminho());
  EXPECT_EQ(SessaoAtual(md.Query1, md.TR1).usuario, "PRIVORTIX");
  md.Database.Disconnect();  // the server lets the file go before it is dropped
}

TEST_F(ConexaoPrincipal, LoginRecusadoRegistraAsContasEConecta) {
  RemoveContasProduto(srv);
  cfg.Escreve(ConfiguracaoDoServidor(srv.host));

  EXPECT_TRUE(md.ConectaBancoDados(erro));
  EXPECT_TRUE(md.Database.Connected());
  EXPECT_EQ(erro, Intocado);
  EXPECT_TRUE(ui.eventos.empty()) << "a registration that works shows nothing";
  EXPECT_EQ(md.Database.DatabaseName(), srv.Banco("VORTALINEX"));
  EXPECT_EQ(SessaoAtual(md.Query1, md.TR1).usuario, "PRIVORTIX");

  auto principal = Conta(srv, "PRIVORTIX");
  auto coletor = Conta(srv, "BILVORTIX");
  ASSERT_TRUE(principal);
  ASSERT_TRUE(coletor);
  EXPECT_EQ(principal->primeiroNome, "VORTALINEX");
  EXPECT_EQ(coletor->primeiroNome, "ZADUZOZUVU");
  EXPECT_EQ(principal->nomeDoMeio + principal->sobrenome + coletor->nomeDoMeio + coletor->sobrenome, "");
  // The collector account was registered with its own password.
  EXPECT_EQ(MensagemDaFalha(srv.Banco("TARIFACAO"), "BILVORTIX", "nzq58hkt"), "<the login succeeded>");
}

TEST_F(ConexaoPrincipal, SegundaChamadaReconecta) {
  GaranteContasProduto(srv);
  cfg.Escreve(ConfiguracaoDoServidor(srv.host));
  ASSERT_TRUE(md.ConectaBancoDados(erro));
  const std::string primeira = SessaoAtual(md.Query1, md.TR1).conexao;
  ASSERT_TRUE(md.ConectaBancoDados(erro));
  EXPECT_NE(SessaoAtual(md.Query1, md.TR1).conexao, primeira);
  EXPECT_EQ(erro, Intocado);
}

// The product's accounts exist but the main one has another password: the
// administrator's login is accepted and the account itself refused, which no
// other administrator would change. The user is told the server's reason and
// asked nothing; the attempts are over.
TEST_F(ConexaoPrincipal, ContasExistentesComOutraSenhaDizemPorQueSemPedirOAdministrador) {
  RemoveContasProduto(srv);
  CriaConta(srv, "PRIVORTIX", "outra123");
  CriaConta(srv, "BILVORTIX", "nzq58hkt");
  cfg.Escreve(ConfiguracaoDoServidor(srv.host));
  ui.credenciais = {CredenciaisAdministrador{"SYSDBA", srv.senhaSysdba}};

  EXPECT_FALSE(md.ConectaBancoDados(erro));
  EXPECT_FALSE(md.Database.Connected());
  EXPECT_EQ(ui.eventos, (std::vector<std::string>{"caixa:Aviso"}));
  ASSERT_EQ(ui.caixas.size(), 1u);
  EXPECT_EQ(ui.caixas[0].texto.rfind("O servidor recusou o registro dos usuários do VORTALINEX no gerenciador de "
                                     "banco de dados:\r",
                                     0),
            0u)
      << ui.caixas[0].texto;
  EXPECT_GT(CodigoNoFim(ui.caixas[0].texto.substr(ui.caixas[0].texto.find('\r') + 1)), 0) << ui.caixas[0].texto;
  EXPECT_EQ(ui.caixas[0].botoes, BotoesMensagem::Ok);
  EXPECT_EQ(ui.credenciais.size(), 1u) << "no administrator was asked for";
  EXPECT_EQ(erro, MensagemDaFalha(srv.Banco("VORTALINEX"), "PRIVORTIX", "mzq58hkt"));
  EXPECT_EQ(CodigoNoFim(erro), CodigosISC::LoginRecusado) << erro;
  // The main account's settings stay on the connection after a failed pass.
  EXPECT_EQ(md.Database.Username(), "PRIVORTIX");
  EXPECT_EQ(md.Database.Password(), "mzq58hkt");
  RemoveContasProduto(srv);
}

class SenhaDoAdministradorRecusada : public ConexaoPrincipal {
 protected:
  void SetUp() override {
    ConexaoPrincipal::SetUp();
    auto s = ServidorOutraSenha();
    ASSERT_TRUE(s) << "the second private server is not running";
    outro = *s;
    ASSERT_NE(outro.senhaSysdba, ContasProduto::SenhaAdministrador);
    RemoveContasProduto(outro);
    cfg.Escreve(ConfiguracaoDoServidor(outro.host));
  }
  void TearDown() override {
    if (!outro.host.empty()) RemoveContasProduto(outro);
  }
  ServidorTeste outro;
};

TEST_F(SenhaDoAdministradorRecusada, InformaPedeOAdministradorECancelarAborta) {
  const std::string esperado = MensagemDaFalha(outro.Banco("VORTALINEX"), "PRIVORTIX", "mzq58hkt");
  ASSERT_EQ(CodigoNoFim(esperado), CodigosISC::LoginRecusado) << esperado;

  EXPECT_FALSE(md.ConectaBancoDados(erro));
  EXPECT_FALSE(md.Database.Connected());
  EXPECT_EQ(ui.eventos, (std::vector<std::string>{"caixa:Informação", "credenciais:SYSDBA"}));
  ASSERT_EQ(ui.caixas.size(), 1u);
  EXPECT_EQ(ui.caixas[0].texto, TextoInformacao);
  EXPECT_EQ(ui.caixas[0].icone, IconeMensagem::Informacao);
  EXPECT_EQ(ui.caixas[0].botoes, BotoesMensagem::Ok);
  EXPECT_EQ(ui.terminos, 0);
  EXPECT_EQ(erro, esperado);
  EXPECT_FALSE(Conta(outro, "PRIVORTIX"));
}

// A password the server refuses is said to be refused before the next ask,
// which suggests the name that was typed; the one accepted registers both
// accounts.
TEST_F(SenhaDoAdministradorRecusada, SenhaRecusadaDizQueFoiRecusadaEPedeDeNovo) {
  ui.credenciais = {CredenciaisAdministrador{"ADMINISTRADOR", "errada"},
                    CredenciaisAdministrador{"SYSDBA", outro.senhaSysdba}};

  EXPECT_TRUE(md.ConectaBancoDados(erro));
  EXPECT_TRUE(md.Database.Connected());
  EXPECT_EQ(ui.eventos, (std::vector<std::string>{"caixa:Informação", "credenciais:SYSDBA", "caixa:Aviso",
                                                  "credenciais:ADMINISTRADOR"}));
  ASSERT_EQ(ui.caixas.size(), 2u);
  EXPECT_EQ(ui.caixas[1].texto, "Senha recusada pelo servidor; tente novamente");
  EXPECT_EQ(ui.caixas[1].icone, IconeMensagem::Aviso);
  EXPECT_EQ(ui.caixas[1].botoes, BotoesMensagem::Ok);
  EXPECT_EQ(erro, Intocado);
  auto principal = Conta(outro, "PRIVORTIX");
  ASSERT_TRUE(principal);
  EXPECT_EQ(principal->primeiroNome, "VORTALINEX");
  EXPECT_TRUE(Conta(outro, "BILVORTIX"));
}

// Three refused passwords end the attempts for the run: a fourth is never
// asked for, and the next connection of the run asks nothing either.
TEST_F(SenhaDoAdministradorRecusada, TerceiraSenhaRecusadaEncerraAsTentativas) {
  ui.credenciais = {CredenciaisAdministrador{"SYSDBA", "errada1"}, CredenciaisAdministrador{"SYSDBA", "errada2"},
                    CredenciaisAdministrador{"SYSDBA", "errada3"},
                    CredenciaisAdministrador{"SYSDBA", outro.senhaSysdba}};
  const std::string esperado = MensagemDaFalha(outro.Banco("VORTALINEX"), "PRIVORTIX", "mzq58hkt");

  EXPECT_FALSE(md.ConectaBancoDados(erro));
  const std::vector<std::string> eventos = {"caixa:Informação", "credenciais:SYSDBA", "caixa:Aviso",
                                            "credenciais:SYSDBA", "caixa:Aviso",       "credenciais:SYSDBA",
                                            "caixa:Aviso"};
  EXPECT_EQ(ui.eventos, eventos);
  ASSERT_EQ(ui.caixas.size(), 4u);
  EXPECT_EQ(ui.caixas[1].texto, "Senha recusada pelo servidor; tente novamente");
  EXPECT_EQ(ui.caixas[2].texto, "Senha recusada pelo servidor; tente novamente");
  EXPECT_EQ(ui.caixas[3].texto,
            "Senha recusada pelo servidor pela terceira vez; os usuários do VORTALINEX não foram registrados");
  EXPECT_EQ(erro, esperado);
  EXPECT_EQ(ui.credenciais.size(), 1u);

  erro = Intocado;
  EXPECT_FALSE(md.ConectaBancoDados(erro));
  EXPECT_EQ(ui.eventos, eventos) << "the run's own connection asks nothing more";
  EXPECT_EQ(erro, esperado);
  EXPECT_FALSE(Conta(outro, "PRIVORTIX"));
}

// The data module's creation and the run both connect: Cancel at the first
// ask ends the attempts for the whole run, without a second notice.
TEST_F(SenhaDoAdministradorRecusada, CancelarNaCriacaoValeParaAExecucao) {
  md.DataModuleCreate();
  EXPECT_FALSE(md.Database.Connected());
  EXPECT_EQ(ui.eventos, (std::vector<std::string>{"caixa:Informação", "credenciais:SYSDBA"}));
  EXPECT_EQ(ui.terminos, 0);

  EXPECT_FALSE(md.ConectaBancoDados(erro));
  EXPECT_EQ(ui.eventos, (std::vector<std::string>{"caixa:Informação", "credenciais:SYSDBA"}));
  EXPECT_EQ(CodigoNoFim(erro), CodigosISC::LoginRecusado) << erro;
}

// Credentials the server took are the run's: when the login is refused again
// later in the run (the accounts gone meanwhile), they register the accounts
// once more without asking anyone.
TEST_F(SenhaDoAdministradorRecusada, CredenciaisAceitasValemParaARestoDaExecucao) {
  ui.credenciais = {CredenciaisAdministrador{"SYSDBA", outro.senhaSysdba}};
  md.DataModuleCreate();
  ASSERT_TRUE(md.Database.Connected());
  const std::vector<std::string> eventos = {"caixa:Informação", "credenciais:SYSDBA"};
  ASSERT_EQ(ui.eventos, eventos);

  md.Database.Disconnect();
  RemoveContasProduto(outro);
  EXPECT_TRUE(md.ConectaBancoDados(erro)) << erro;
  EXPECT_EQ(ui.eventos, eventos);
  EXPECT_EQ(SessaoAtual(md.Query1, md.TR1).usuario, "PRIVORTIX");
  EXPECT_TRUE(Conta(outro, "BILVORTIX"));
}

struct CasoNaoEncontrado {
  const char* nome;
  long codigo;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CasoNaoEncontrado& c, std::ostream* os) { *os << c.nome; }


class BancoNaoEncontrado : public ConexaoPrincipal, public ::testing::WithParamInterface<CasoNaoEncontrado> {
 protected:
  // An alias the server does not know, or a port where nothing listens.
  std::string Servidor() const {
    return GetParam().codigo == CodigosISC::ErroRede ? "127.0.0.1/" + std::to_string(PortaFechada()) : srv.host;
  }
};

TEST_P(BancoNaoEncontrado, NaoAbortaEPedeOFimDoPrograma) {
  GaranteContasProduto(srv);
  const std::string servidor = Servidor();
  cfg.Escreve(ConfiguracaoDoServidor(servidor, "NAOEXISTE"));
  ui.respostas = {{RespostaMensagem::Nao, nullptr}};

  EXPECT_FALSE(md.ConectaBancoDados(erro));
  EXPECT_FALSE(md.Database.Connected());
  ASSERT_EQ(ui.caixas.size(), 1u);
  EXPECT_EQ(ui.caixas[0].titulo, "Aviso");
  EXPECT_EQ(ui.caixas[0].texto, TextoNaoEncontrado(servidor + ":NAOEXISTE"));
  EXPECT_EQ(ui.caixas[0].icone, IconeMensagem::Aviso);
  EXPECT_EQ(ui.caixas[0].botoes, BotoesMensagem::SimNao);
  EXPECT_EQ(ui.eventos, (std::vector<std::string>{"caixa:Aviso", "termino"}));
  EXPECT_EQ(CodigoNoFim(erro), GetParam().codigo) << erro;
}

TEST_P(BancoNaoEncontrado, SimReleAConfiguracaoAteConectar) {
  GaranteContasProduto(srv);
  const std::string servidor = Servidor();
  cfg.Escreve(ConfiguracaoDoServidor(servidor, "NAOEXISTE"));
  // Yes as it stands shows the box again; then the file is corrected while
  // the second box is open.
  ui.respostas = {{RespostaMensagem::Sim, nullptr},
                  {RespostaMensagem::Sim, [&] { cfg.Escreve(ConfiguracaoDoServidor(srv.host)); }}};

  EXPECT_TRUE(md.ConectaBancoDados(erro));
  EXPECT_TRUE(md.Database.Connected());
  ASSERT_EQ(ui.caixas.size(), 2u);
  EXPECT_EQ(ui.caixas[0].texto, TextoNaoEncontrado(servidor + ":NAOEXISTE"));
  EXPECT_EQ(ui.caixas[1].texto, TextoNaoEncontrado(servidor + ":NAOEXISTE"));
  EXPECT_EQ(ui.terminos, 0);
  EXPECT_EQ(erro, Intocado);
  EXPECT_EQ(md.Database.DatabaseName(), srv.Banco("VORTALINEX"));
}

INSTANTIATE_TEST_SUITE_P(Casos, BancoNaoEncontrado,
                         ::testing::Values(CasoNaoEncontrado{"AliasInexistente", CodigosISC::ErroEntradaSaida},
                                           CasoNaoEncontrado{"PortaFechada", CodigosISC::ErroRede}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(ConexaoPrincipal, OutroErroDoServidorMostraAMensagemEFalha) {
  GaranteContasProduto(srv);
  const std::string arquivo = cfg.Diretorio() + "/nao-e-banco.fdb";
  cfg.EscreveArquivo("nao-e-banco.fdb", std::string(8192, 'x'));
  cfg.Escreve("[BD]\nServer=\\\\" + srv.host + "\nAdv=1\nAdvServer=" + srv.host + "\nAdvPath=" + arquivo + "\n");

  EXPECT_FALSE(md.ConectaBancoDados(erro));
  EXPECT_FALSE(md.Database.Connected());
  ASSERT_EQ(ui.caixas.size(), 1u);
  EXPECT_EQ(ui.caixas[0].titulo, "Aviso");
  EXPECT_EQ(ui.caixas[0].icone, IconeMensagem::Aviso);
  EXPECT_EQ(ui.caixas[0].botoes, BotoesMensagem::Ok);
  EXPECT_EQ(ui.caixas[0].texto, erro);
  EXPECT_EQ(ui.terminos, 0);
  EXPECT_EQ(erro, MensagemDaFalha(srv.Banco(arquivo), "PRIVORTIX", "mzq58hkt"));
  const long codigo = CodigoNoFim(erro);
  EXPECT_NE(codigo, 0) << erro;
  for (long tratado : {CodigosISC::LoginRecusado, CodigosISC::ErroEntradaSaida, CodigosISC::ErroRede})
    EXPECT_NE(codigo, tratado) << erro;
}

// The connection goes through "Adv" to the server, but the registration
// reads the empty "Server" and the security service refuses to start.
TEST_F(ConexaoPrincipal, ServidorVazioDeixaSairServerNameMissing) {
  RemoveContasProduto(srv);
  cfg.Escreve("[BD]\nServer=\nAdv=1\nAdvServer=" + srv.host + "\nAdvPath=VORTALINEX\n");

  try {
    md.ConectaBancoDados(erro);
    FAIL() << "the security service's refusal must leave ConectaBancoDados";
  } catch (const EIBClientError& e) {
    EXPECT_STREQ(e.what(), "Server Name Missing");
  }
  EXPECT_EQ(erro, Intocado);
  EXPECT_TRUE(ui.eventos.empty());
  EXPECT_FALSE(md.Database.Connected());
}

TEST_F(ConexaoPrincipal, CriacaoConectaEDestruicaoDesconecta) {
  GaranteContasProduto(srv);
  cfg.Escreve(ConfiguracaoDoServidor(srv.host));
  md.DataModuleCreate();
  EXPECT_TRUE(md.Database.Connected());
  ASSERT_TRUE(md.ConectaBancoDadosTarifas(erro));
  md.DataModuleDestroy();
  EXPECT_FALSE(md.Database.Connected());
  EXPECT_FALSE(md.DatabaseTAR.Connected());
}

TEST_F(ConexaoPrincipal, CriacaoIgnoraOResultado) {
  cfg.Escreve(ConfiguracaoDoServidor("127.0.0.1/" + std::to_string(PortaFechada())));
  ui.respostas = {{RespostaMensagem::Nao, nullptr}};
  EXPECT_NO_THROW(md.DataModuleCreate());
  EXPECT_FALSE(md.Database.Connected());
  EXPECT_EQ(ui.eventos, (std::vector<std::string>{"caixa:Aviso", "termino"}));
}

}  // namespace
