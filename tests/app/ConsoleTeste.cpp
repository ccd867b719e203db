// insere9-console as a scheduler runs it: exit status, log on standard
// output, boxes and failures on standard error; and its terminal dialogue.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ApoioApp.h"
#include "Console.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const char* const Inicial1 = "Este programa insere o dígito 9 nos números de celulares da agenda e ";
const char* const Inicial2 = "nos prefixos celulares do cadastro de prefixos";

struct Saida {
  int status = -1;
  std::vector<std::string> linhas;  // standard output
  std::string erros;                // standard error
};

std::string leArquivo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// As cron starts it: LC_ALL=C unless told otherwise. `antes` goes in front
// of the program on the command line (variables, another user).
Saida executaConsole(const std::string& windir, const std::string& localidade = "C",
                     const std::string& antes = "") {
  DiretorioTemporario trabalho;
  const std::string comando = "cd '" + trabalho.Caminho() + "' && " + antes + " env LC_ALL=" + localidade +
                              " WINDIR='" + windir + "' '" + INSERE9_CONSOLE + "' </dev/null >saida 2>erros";
  const int r = std::system(comando.c_str());
  Saida s;
  s.status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  std::istringstream saida(leArquivo(trabalho.Caminho() + "/saida"));
  for (std::string linha; std::getline(saida, linha);) s.linhas.push_back(linha);
  s.erros = leArquivo(trabalho.Caminho() + "/erros");
  return s;
}

TEST(ConsoleExecucao, CorridaAteORelatorioSaiComZero) {
  BancoTemporario principal, tarifacao;
  for (const BancoTemporario* b : {&principal, &tarifacao}) {
    CriaDigito9(*b, {{"21", "2013-08-01", "2099-01-27", 0}});
    b->Executa("INSERT INTO PREFIXO VALUES ('218812', 'C', 10021, '', '')");
  }
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());

  const Saida s = executaConsole(instalacao.Diretorio());

  EXPECT_EQ(s.status, 0);
  EXPECT_THAT(s.linhas,
              ElementsAre(Inicial1, Inicial2, "", "Conectando banco de dados", "Banco de dados conectado",
                          "Vortalinex: Verificando inserção dígito 9 em DDD 21",
                          "Tarifação: Verificando inserção dígito 9 em DDD 21",
                          "Vortalinex: Verificando prefixos", "Tarifação: Verificando prefixos", "", "",
                          "Data        DDD  Situação", "----------------------------------",
                          "01/08/2013  21   Dígito 9 ok", "",
                          "Para remover prefixos celulares de 8 dígitos, execute este programa novamente "
                          "após: 27/01/2099"));
  EXPECT_EQ(s.erros, "");
  EXPECT_EQ(principal.Valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '2198812'"), "1");
}

// Both databases in a directory whose name has accents. The client library
// converts file names through the locale, which cron leaves at C.
TEST(ConsoleExecucao, BancosEmPastaComAcentosAbremEmQualquerLocalidade) {
  for (const char* localidade : {"C", "C.UTF-8"}) {
    const locale_t instalada = newlocale(LC_ALL_MASK, localidade, static_cast<locale_t>(nullptr));
    if (instalada == static_cast<locale_t>(nullptr)) {
      std::cout << "locale " << localidade << " not installed: case left out\n";
      continue;
    }
    freelocale(instalada);
    BancoTemporario principal(true, PastaComAcentos), tarifacao(true, PastaComAcentos);
    for (const BancoTemporario* b : {&principal, &tarifacao}) CriaDigito9(*b, {{"21", "2013-08-01", "2099-01-27", 0}});
    InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());

    const Saida s = executaConsole(instalacao.Diretorio(), localidade);

    EXPECT_EQ(s.status, 0) << localidade << ": " << s.erros;
    EXPECT_THAT(s.linhas, Contains("Banco de dados conectado")) << localidade;
    EXPECT_EQ(s.erros, "") << localidade;
    EXPECT_EQ(principal.Valor("SELECT DIG_STATUS FROM DIGITO9"), "1") << localidade;
  }
}

// What the run leaves for the next one decides the status a scheduler sees:
// a row refused by the product's trigger, or an area code that failed.
TEST(ConsoleExecucao, CorridaQueDeixaPendenciaSaiComTres) {
  struct Caso {
    const char* nome;
    const char* gatilho;
    const char* linha;  // the log line that tells what was left
  };
  const Caso casos[] = {
      {"LinhaRecusada",
       "CREATE TRIGGER T_PREFIXO FOR PREFIXO BEFORE INSERT AS BEGIN IF (NEW.PRE_PREFIX = '2198812') THEN "
       "EXCEPTION E_RECUSA; END",
       "Tarifação: prefixo 218812 não recebeu o dígito 9: "},
      {"DddNaoConvertido",
       "CREATE TRIGGER T_PREFGEN FOR PREFGEN BEFORE UPDATE AS BEGIN EXCEPTION E_RECUSA; END",
       "Tarifação: DDD 21 não convertido: "},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    BancoTemporario principal, tarifacao;
    for (const BancoTemporario* b : {&principal, &tarifacao}) {
      CriaDigito9(*b, {{"21", "2013-08-01", "2099-01-27", 0}});
      b->Executa("INSERT INTO PREFIXO VALUES ('218812', 'C', 10021, '', '')");
    }
    tarifacao.Executa("INSERT INTO PREFGEN (PFG_PREF, PFG_TIPO) VALUES ('0216', 'C')");
    tarifacao.Executa("CREATE EXCEPTION E_RECUSA 'recusado pelo cadastro'");
    tarifacao.Executa("GRANT USAGE ON EXCEPTION E_RECUSA TO BILVORTIX");
    tarifacao.Executa(caso.gatilho);
    InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());

    const Saida s = executaConsole(instalacao.Diretorio());

    EXPECT_EQ(s.status, 3) << s.erros;
    EXPECT_EQ(std::count_if(s.linhas.begin(), s.linhas.end(),
                            [&](const std::string& l) { return l.rfind(caso.linha, 0) == 0; }),
              1)
        << ::testing::PrintToString(s.linhas);
    EXPECT_EQ(principal.Valor("SELECT DIG_STATUS FROM DIGITO9"), "1");
  }
}

// Without a terminal the not-found question gets the safe answer, No, which
// ends the program before the run, as it does in the window.
TEST(ConsoleExecucao, BancoNaoEncontradoSemTerminalSaiComUm) {
  BancoTemporario tarifacao;
  DiretorioTemporario vazio;
  const std::string ausente = vazio.Caminho() + "/NAOEXISTE.FDB";
  InstalacaoTeste instalacao(ausente, tarifacao.Caminho());

  const Saida s = executaConsole(instalacao.Diretorio());

  EXPECT_EQ(s.status, 1);
  EXPECT_THAT(s.linhas, ElementsAre(Inicial1, Inicial2));
  EXPECT_EQ(s.erros,
            "[Aviso] O arquivo do banco de dados não foi encontrado no caminho : \"" + ausente +
                "\".\nDeseja redefinir o caminho do banco de dados ? \nResposta: Não (sem terminal)\n");
}

TEST(ConsoleExecucao, TarifacaoAusenteTerminaComBaseNaoLocalizadaESaiComUm) {
  BancoTemporario principal;
  DiretorioTemporario vazio;
  InstalacaoTeste instalacao(principal.Caminho(), vazio.Caminho() + "/NAOEXISTE.FDB");

  const Saida s = executaConsole(instalacao.Diretorio());

  EXPECT_EQ(s.status, 1);
  EXPECT_THAT(s.linhas, ElementsAre(Inicial1, Inicial2, "", "Conectando banco de dados",
                                    "Base de dados não localizada"));
  EXPECT_EQ(s.erros, "");
}

TEST(ConsoleExecucao, FalhaSaiComDoisEOTextoNoErroPadrao) {
  BancoTemporario semTabelas(false), tarifacao;
  InstalacaoTeste instalacao(semTabelas.Caminho(), tarifacao.Caminho());

  const Saida s = executaConsole(instalacao.Diretorio());

  EXPECT_EQ(s.status, 2);
  ASSERT_FALSE(s.linhas.empty());
  EXPECT_EQ(s.linhas.back(), "Banco de dados conectado");
  EXPECT_THAT(s.erros, StartsWith("[Insere 9 em prefixos celulares] "));
  EXPECT_THAT(s.erros, HasSubstr("Table unknown\nPREFIXO"));
}

// The embedded engine's lock folder, which it needs before it reads any
// database, refused in each way a user meets: its path runs through a file,
// the folder belongs to someone else, or an engine file in it does (as when
// the firebird account made /tmp/firebird). The run names the folder and the
// variable in one line, instead of the engine's English or a not-found
// question about a database that is there. Root may write anywhere, so as
// root the last two cases run the program as nobody.
TEST(ConsoleExecucao, PastaDeTravasRecusadaENomeadaComAVariavel) {
  const bool root = geteuid() == 0;
  const std::string outroUsuario = root ? "runuser -u nobody --" : "";
  struct Caso {
    const char* nome;
    const char* motivo;
    bool outroUsuario;
  };
  const Caso casos[] = {
      {"CaminhoPorUmArquivo", "parte do caminho não é uma pasta", false},
      {"PastaDeOutroUsuario", "sem permissão", true},
      {"ArquivoDoMotorDeOutroUsuario", "sem permissão", true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    BancoTemporario principal, tarifacao;
    CriaDigito9(principal, {{"21", "2013-08-01", "2099-01-27", 0}});
    InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
    DiretorioTemporario base;
    // The other user must reach the configuration, or the program would look
    // for the database on this computer's port 3050.
    for (const std::string& d : {base.Caminho(), instalacao.Diretorio()}) ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    ASSERT_EQ(chmod((instalacao.Diretorio() + "/VORTALINEX.INI").c_str(), 0644), 0);
    std::string travas = base.Caminho() + "/travas";
    const std::string nome(caso.nome);
    if (nome == "CaminhoPorUmArquivo") {
      std::ofstream(base.Caminho() + "/arquivo") << "";
      travas = base.Caminho() + "/arquivo/sub";
    } else if (nome == "PastaDeOutroUsuario") {
      ASSERT_EQ(mkdir(travas.c_str(), root ? 0755 : 0555), 0);
    } else {
      ASSERT_EQ(mkdir(travas.c_str(), 0777), 0);
      ASSERT_EQ(chmod(travas.c_str(), 0777), 0);  // past the umask
      std::ofstream(travas + "/fb_init") << "";
      ASSERT_EQ(chmod((travas + "/fb_init").c_str(), root ? 0600 : 0), 0);
    }

    const Saida s = executaConsole(instalacao.Diretorio(), "C.UTF-8",
                                   (caso.outroUsuario ? outroUsuario : "") + " env FIREBIRD_LOCK='" + travas + "'");
    chmod(travas.c_str(), 0755);  // lets the directory go

    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.erros, "[Aviso] A pasta dos arquivos de trava do Firebird \"" + travas + "\" não pôde ser usada (" +
                           caso.motivo + "); indique em FIREBIRD_LOCK uma pasta em que este usuário possa escrever.\n");
    EXPECT_THAT(s.linhas, ElementsAre(Inicial1, Inicial2, "", "Conectando banco de dados",
                                      "Base de dados não localizada"));
    EXPECT_EQ(principal.Valor("SELECT DIG_STATUS FROM DIGITO9"), "0");
  }
}

// Whether something answers on port 3050 of this computer, where a missing
// or unread configuration sends the program (this computer, alias
// VORTALINEX). A test must not reach the machine's own Firebird service.
bool servicoPadraoResponde() {
  char nome[257] = {};
  if (gethostname(nome, 256) != 0) return false;
  addrinfo dica{};
  dica.ai_socktype = SOCK_STREAM;
  addrinfo* lista = nullptr;
  if (getaddrinfo(nome, "3050", &dica, &lista) != 0) return false;
  bool responde = false;
  for (addrinfo* a = lista; a != nullptr && !responde; a = a->ai_next) {
    const int s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s < 0) continue;
    responde = connect(s, a->ai_addr, a->ai_addrlen) == 0;
    close(s);
  }
  freeaddrinfo(lista);
  return responde;
}

// A FIFO in the configuration file's place: the program neither waits on it
// nor passes it over in silence. With no file read, the main database is
// looked for at the default location, and the not-found box names the
// configuration file that was not read and says why.
TEST(ConsoleExecucao, FifoNoLugarDaConfiguracaoNaoPrendeENomeado) {
  if (servicoPadraoResponde()) GTEST_SKIP() << "something answers on this computer's port 3050";
  DiretorioTemporario windir;
  const std::string ini = windir.Caminho() + "/VORTALINEX.INI";
  ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0);

  const Saida s = executaConsole(windir.Caminho());

  EXPECT_EQ(s.status, 1);
  EXPECT_THAT(s.linhas, ElementsAre(Inicial1, Inicial2));
  EXPECT_THAT(s.erros, StartsWith("[Aviso] O arquivo do banco de dados não foi encontrado no caminho : \""));
  EXPECT_THAT(s.erros, HasSubstr("\".\nO arquivo de configuração \"" + ini +
                                 "\" não foi lido (é um FIFO, não um arquivo comum).\n"
                                 "Deseja redefinir o caminho do banco de dados ? \n"));
}

struct Dialogo {
  const char* entrada;
  bool interativo;
  RespostaMensagem resposta;
};

TEST(ConsoleDialogo, PerguntaSimOuNaoSoQuandoHaTerminal) {
  const Dialogo casos[] = {
      {"s\n", true, RespostaMensagem::Sim},      {"Sim\n", true, RespostaMensagem::Sim},
      {"n\n", true, RespostaMensagem::Nao},      {"talvez\ns\n", true, RespostaMensagem::Sim},
      {"", true, RespostaMensagem::Nao},         {"s\n", false, RespostaMensagem::Nao},
  };
  for (const Dialogo& caso : casos) {
    std::istringstream entrada(caso.entrada);
    std::ostringstream saida, erros;
    TConsole console(entrada, saida, erros, caso.interativo);
    EXPECT_EQ(console.MostraMensagem("Aviso", "Primeira frase.\rSegunda? ", IconeMensagem::Aviso,
                                     BotoesMensagem::SimNao),
              caso.resposta)
        << caso.entrada;
    EXPECT_THAT(erros.str(), StartsWith("[Aviso] Primeira frase.\nSegunda? \n"));
    EXPECT_EQ(saida.str(), "");  // standard output is the log alone
  }
}

// The prompt says what each answer does, and each does it: Enter takes the
// suggested name, an empty password cancels, and so does the end of input;
// without a terminal nothing is read and nothing asked.
TEST(ConsoleDialogo, CredenciaisDoAdministradorSoComTerminal) {
  struct Caso {
    const char* entrada;
    bool interativo;
    std::optional<CredenciaisAdministrador> esperadas;
  };
  const Caso casos[] = {
      {"\nsegredo\n", true, CredenciaisAdministrador{"SYSDBA", "segredo"}},
      {"ADMIN\nsegredo\n", true, CredenciaisAdministrador{"ADMIN", "segredo"}},
      {"\n\n", true, std::nullopt},          // empty password
      {"ADMIN\n\n", true, std::nullopt},
      {"ADMIN\n", true, std::nullopt},        // ends before the password
      {"", true, std::nullopt},
      {"ADMIN\nsegredo\n", false, std::nullopt},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(::testing::PrintToString(std::string(caso.entrada)) + (caso.interativo ? " terminal" : ""));
    std::istringstream entrada(caso.entrada);
    std::ostringstream saida, erros;
    TConsole console(entrada, saida, erros, caso.interativo);
    const auto credenciais = console.PedeCredenciaisAdministrador("SYSDBA");
    ASSERT_EQ(credenciais.has_value(), caso.esperadas.has_value());
    if (credenciais) {
      EXPECT_EQ(credenciais->usuario, caso.esperadas->usuario);
      EXPECT_EQ(credenciais->senha, caso.esperadas->senha);
    }
    EXPECT_EQ(saida.str(), "");
    if (caso.interativo)
      EXPECT_THAT(erros.str(), StartsWith("Administrador do banco de dados (Enter aceita o usuário sugerido; senha "
                                          "vazia cancela)\nUsuário [SYSDBA]: "));
    else
      EXPECT_EQ(erros.str(), "");
  }
}

}  // namespace
