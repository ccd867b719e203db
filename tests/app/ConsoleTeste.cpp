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
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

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

std::vector<std::string> linhasDe(const std::string& texto) {
  std::vector<std::string> linhas;
  std::istringstream fluxo(texto);
  for (std::string linha; std::getline(fluxo, linha);) linhas.push_back(linha);
  return linhas;
}

// As cron starts it: LC_ALL=C unless told otherwise. `antes` goes in front
// of the program on the command line: variables ("A='x' B='y' "), another
// user.
// `programa`: a copy of the program to run instead (one another user can reach).
Saida executaConsole(const std::string& windir, const std::string& localidade = "C",
                     const std::string& antes = "", const std::string& programa = INSERE9_CONSOLE) {
  DiretorioTemporario trabalho;
  const std::string comando = "cd '" + trabalho.Caminho() + "' && " + antes + " env LC_ALL=" + localidade +
                              " WINDIR='" + windir + "' '" + programa + "' </dev/null >saida 2>erros";
  const int r = std::system(comando.c_str());
  Saida s;
  s.status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  s.linhas = linhasDe(leArquivo(trabalho.Caminho() + "/saida"));
  s.erros = leArquivo(trabalho.Caminho() + "/erros");
  return s;
}

enum class Diario { Ausente, EsteFluxo, OutroFluxo };

// As systemd starts the service with StandardOutput=journal and
// StandardError=journal: both streams into one stream of the journal (a pipe
// here), which JOURNAL_STREAM names by its device and inode, or names
// another stream, or is not set. Every line written lands in `linhas`.
Saida executaComoServico(const std::string& windir, Diario diario, const std::string& ambiente = "") {
  int canal[2];
  if (pipe(canal) != 0) throw std::runtime_error("pipe");
  struct stat info {};
  fstat(canal[1], &info);
  const unsigned long long inode = static_cast<unsigned long long>(info.st_ino) + (diario == Diario::OutroFluxo ? 1 : 0);
  const std::string fluxo = std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" + std::to_string(inode);
  std::string lido;
  std::thread leitor([&] {
    char bloco[4096];
    for (ssize_t n; (n = read(canal[0], bloco, sizeof bloco)) > 0;) lido.append(bloco, static_cast<std::size_t>(n));
  });
  const std::string comando = (diario == Diario::Ausente ? "unset JOURNAL_STREAM; " : "JOURNAL_STREAM=" + fluxo + " ") +
                              ambiente + "LC_ALL=C WINDIR='" + windir + "' '" + INSERE9_CONSOLE + "' </dev/null >&" +
                              std::to_string(canal[1]) + " 2>&1";
  const int r = std::system(comando.c_str());
  close(canal[1]);
  leitor.join();
  close(canal[0]);
  Saida s;
  s.status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  s.linhas = linhasDe(lido);
  return s;
}

// The kept log of the runs in `pasta`, line by line.
std::vector<std::string> registroEm(const std::string& pasta) { return linhasDe(leArquivo(pasta + "/insere9.log")); }

// The heading a run starts its kept log with, for the console.
::testing::Matcher<std::string> Cabecalho() {
  return ::testing::MatchesRegex("=== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4} "
                                 "insere9-console " INSERE9_VERSAO_ESPERADA ", usuário .+, processo [0-9]+");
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
              ElementsAre(Inicial1, Inicial2, "", "Conectando banco de dados", LinhasVersaoMotor()[0],
                          LinhasVersaoMotor()[1], "Banco de dados conectado",
                          "Vortalinex: Verificando inserção dígito 9 em DDD 21",
                          "Tarifação: Verificando inserção dígito 9 em DDD 21",
                          "Vortalinex: Verificando prefixos", "Tarifação: Verificando prefixos", "", "",
                          "Data        DDD  Situação", "----------------------------------",
                          "01/08/2013  21   Dígito 9 ok", "",
                          "Para remover prefixos celulares de 8 dígitos, execute este programa novamente "
                          "após: 27/01/2099",
                          "", "Alterações desta execução registradas no diário como execução 1; para desfazê-las: "
                              "insere9-console --desfazer 1"));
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
  // The box names the database's location; the log, where the
  // configuration that gave it was found.
  EXPECT_THAT(s.linhas, ElementsAre(Inicial1, Inicial2,
                                    "Procurado VORTALINEX.INI em " + instalacao.Diretorio() + ": encontrado"));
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
                                    "Procurado VORTALINEX.INI em " + instalacao.Diretorio() + ": encontrado",
                                    "Base de dados não localizada"));
  EXPECT_EQ(s.erros, "");
}

TEST(ConsoleExecucao, FalhaSaiComDoisEOTextoNoErroPadrao) {
  BancoTemporario semTabelas(false), tarifacao;
  InstalacaoTeste instalacao(semTabelas.Caminho(), tarifacao.Caminho());

  DiretorioTemporario registro;

  const Saida s = executaConsole(instalacao.Diretorio(), "C", "INSERE9_PASTA_REGISTRO='" + registro.Caminho() + "' ");

  // The server's message is one line in the box, and once the box is
  // shown, in the log and its file as well.
  const std::string mensagem = "Dynamic SQL Error / SQL error code = -204 / Table unknown / PREFIXO / At line 1, "
                               "column 15 (código 335544569)";
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.erros, "[Insere 9 em prefixos celulares] " + mensagem + "\n");
  ASSERT_GE(s.linhas.size(), 2u);
  EXPECT_EQ(s.linhas[s.linhas.size() - 2], "Banco de dados conectado");
  EXPECT_EQ(s.linhas.back(), "Falha: " + mensagem);
  const std::vector<std::string> arquivo = registroEm(registro.Caminho());
  ASSERT_EQ(arquivo.size(), s.linhas.size() + 3) << ::testing::PrintToString(arquivo);
  EXPECT_EQ(std::vector<std::string>(arquivo.begin() + 3, arquivo.end()), s.linhas);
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

    // The kept log in a folder the other user may write too.
    const std::string registro = base.Caminho() + "/registro";
    ASSERT_EQ(mkdir(registro.c_str(), 0777), 0);
    ASSERT_EQ(chmod(registro.c_str(), 0777), 0);  // past the umask
    // The build tree may lie in a folder the other user cannot enter (a
    // clone in a private temporary folder): that user runs a copy.
    const std::string programa = base.Caminho() + "/insere9-console";
    std::filesystem::copy_file(INSERE9_CONSOLE, programa);
    ASSERT_EQ(chmod(programa.c_str(), 0755), 0);
    const Saida s = executaConsole(instalacao.Diretorio(), "C.UTF-8",
                                   (caso.outroUsuario ? outroUsuario : "") + " env FIREBIRD_LOCK='" + travas +
                                       "' INSERE9_PASTA_REGISTRO='" + registro + "'",
                                   programa);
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
  EXPECT_THAT(s.linhas, ElementsAre(Inicial1, Inicial2,
                                    "Procurado VORTALINEX.INI em " + windir.Caminho() +
                                        ": encontrado, mas não lido (é um FIFO, não um arquivo comum)"));
  EXPECT_THAT(s.erros, StartsWith("[Aviso] O arquivo do banco de dados não foi encontrado no caminho : \""));
  EXPECT_THAT(s.erros, HasSubstr("\".\nO arquivo de configuração \"" + ini +
                                 "\" não foi lido (é um FIFO, não um arquivo comum).\n"
                                 "Deseja redefinir o caminho do banco de dados ? \n"));
}

// Under systemd each line carries the priority its maker gave it: "<3>" a
// row the database refused, "<4>" an odd schedule row, "<6>" the rest. Only
// when the output is the journal's own stream: a stream JOURNAL_STREAM does
// not name (a shell redirected it) or no journal at all gets the bare lines.
// The kept log has the bare lines in every case.
TEST(ConsoleDiario, PrioridadeNoInicioDeCadaLinhaSoNoFluxoDoDiario) {
  const std::string recusada = "Tarifação: prefixo 218812 não recebeu o dígito 9: recusado pelo cadastro";
  const std::string estranha =
      "Vortalinex: DIGITO9 tem outra linha do DDD 21 (\" 21\", situação 0); o DDD é convertido uma só vez";
  std::vector<std::string> semPrefixo;  // the lines without a journal, the reference
  for (Diario diario : {Diario::Ausente, Diario::EsteFluxo, Diario::OutroFluxo}) {
    SCOPED_TRACE(static_cast<int>(diario));
    BancoTemporario principal, tarifacao;
    for (const BancoTemporario* b : {&principal, &tarifacao}) {
      CriaDigito9(*b, {{"21", "2013-08-01", "2099-01-27", 0}});
      b->Executa("INSERT INTO PREFIXO VALUES ('218812', 'C', 10021, '', '')");
    }
    principal.Executa("INSERT INTO DIGITO9 VALUES (' 21', '2013-08-01', '2099-01-27', 0)");
    tarifacao.Executa("CREATE EXCEPTION E_RECUSA 'recusado pelo cadastro'");
    tarifacao.Executa("GRANT USAGE ON EXCEPTION E_RECUSA TO BILVORTIX");
    tarifacao.Executa("CREATE TRIGGER T_PREFIXO FOR PREFIXO BEFORE INSERT AS BEGIN EXCEPTION E_RECUSA; END");
    InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
    DiretorioTemporario registro;

    const Saida s =
        executaComoServico(instalacao.Diretorio(), diario, "INSERE9_PASTA_REGISTRO='" + registro.Caminho() + "' ");

    EXPECT_EQ(s.status, 3);
    if (diario == Diario::Ausente) {
      semPrefixo = s.linhas;
      EXPECT_EQ(std::count(s.linhas.begin(), s.linhas.end(), recusada), 1) << ::testing::PrintToString(s.linhas);
      EXPECT_EQ(std::count(s.linhas.begin(), s.linhas.end(), estranha), 1) << ::testing::PrintToString(s.linhas);
    } else if (diario == Diario::OutroFluxo) {
      EXPECT_EQ(s.linhas, semPrefixo);
    } else {
      std::vector<std::string> esperadas;
      for (const std::string& linha : semPrefixo)
        esperadas.push_back((linha == recusada ? "<3>" : linha == estranha ? "<4>" : "<6>") + linha);
      EXPECT_EQ(s.linhas, esperadas);
    }
    const std::vector<std::string> arquivo = registroEm(registro.Caminho());
    ASSERT_EQ(arquivo.size(), semPrefixo.size() + 3);
    EXPECT_THAT(arquivo[0], Cabecalho());
    EXPECT_EQ(std::vector<std::string>(arquivo.begin() + 3, arquivo.end()), semPrefixo);
  }
}

// The boxes on standard error get the priority of their kind when that is
// the journal's stream too: a failure's box and its log line "<3>", the
// not-found question and its answer "<4>", each of their lines.
TEST(ConsoleDiario, CaixasComAPrioridadeDoSeuTipo) {
  {
    BancoTemporario semTabelas(false), tarifacao;
    InstalacaoTeste instalacao(semTabelas.Caminho(), tarifacao.Caminho());
    const Saida s = executaComoServico(instalacao.Diretorio(), Diario::EsteFluxo);
    EXPECT_EQ(s.status, 2);
    ASSERT_GE(s.linhas.size(), 3u);
    EXPECT_EQ(s.linhas[s.linhas.size() - 3], "<6>Banco de dados conectado");
    EXPECT_THAT(s.linhas[s.linhas.size() - 2], StartsWith("<3>[Insere 9 em prefixos celulares] Dynamic SQL Error / "));
    EXPECT_THAT(s.linhas.back(), StartsWith("<3>Falha: Dynamic SQL Error / "));
  }
  {
    BancoTemporario tarifacao;
    DiretorioTemporario vazio;
    const std::string ausente = vazio.Caminho() + "/NAOEXISTE.FDB";
    InstalacaoTeste instalacao(ausente, tarifacao.Caminho());
    const Saida s = executaComoServico(instalacao.Diretorio(), Diario::EsteFluxo);
    EXPECT_EQ(s.status, 1);
    EXPECT_THAT(s.linhas,
                ElementsAre(std::string("<6>") + Inicial1, std::string("<6>") + Inicial2,
                            "<4>Procurado VORTALINEX.INI em " + instalacao.Diretorio() + ": encontrado",
                            "<4>[Aviso] O arquivo do banco de dados não foi encontrado no caminho : \"" + ausente + "\".",
                            "<4>Deseja redefinir o caminho do banco de dados ? ", "<4>Resposta: Não (sem terminal)"));
  }
}

// Each run is appended to the kept log under its heading, the runs set
// apart by an empty line. A file that has reached 1 MB when a run starts is
// kept as insere9.log.1 and the run starts a new one.
TEST(ConsoleRegistro, CadaCorridaGuardadaComCabecalhoEOArquivoLimitado) {
  BancoTemporario principal, tarifacao;
  for (const BancoTemporario* b : {&principal, &tarifacao}) CriaDigito9(*b, {{"21", "2013-08-01", "2099-01-27", 0}});
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  DiretorioTemporario registro;
  const std::string ambiente = "INSERE9_PASTA_REGISTRO='" + registro.Caminho() + "' ";

  const Saida primeira = executaConsole(instalacao.Diretorio(), "C", ambiente);
  const Saida segunda = executaConsole(instalacao.Diretorio(), "C", ambiente);

  ASSERT_EQ(primeira.status, 0);
  ASSERT_EQ(segunda.status, 0);
  std::vector<std::string> esperado;
  for (const Saida* s : {&primeira, &segunda}) {
    if (!esperado.empty()) esperado.push_back("");
    esperado.push_back("<cabeçalho>");
    esperado.push_back("Banco de dados principal: " + principal.Caminho());
    esperado.push_back("Banco de dados de tarifação: " + tarifacao.Caminho());
    esperado.insert(esperado.end(), s->linhas.begin(), s->linhas.end());
  }
  std::vector<std::string> arquivo = registroEm(registro.Caminho());
  ASSERT_EQ(arquivo.size(), esperado.size()) << ::testing::PrintToString(arquivo);
  for (std::size_t i : {std::size_t{0}, primeira.linhas.size() + 4}) {
    EXPECT_THAT(arquivo[i], Cabecalho()) << i;
    arquivo[i] = "<cabeçalho>";
  }
  EXPECT_EQ(arquivo, esperado);

  // Past the limit: the old file moves aside whole, the run starts anew.
  const std::string cheio = std::string(1024 * 1024 - 10, 'x') + "\nfim antigo\n";
  { std::ofstream(registro.Caminho() + "/insere9.log", std::ios::binary | std::ios::trunc) << cheio; }
  { std::ofstream(registro.Caminho() + "/insere9.log.1", std::ios::binary | std::ios::trunc) << "mais antigo\n"; }
  const Saida terceira = executaConsole(instalacao.Diretorio(), "C", ambiente);
  EXPECT_EQ(terceira.status, 0);
  EXPECT_EQ(leArquivo(registro.Caminho() + "/insere9.log.1"), cheio);
  arquivo = registroEm(registro.Caminho());
  ASSERT_EQ(arquivo.size(), terceira.linhas.size() + 3);
  EXPECT_THAT(arquivo[0], Cabecalho());
}

// A folder the log cannot be kept in does not stop the run; the log's last
// line says why nothing was kept.
TEST(ConsoleRegistro, PastaImpossivelNaoImpedeACorridaEEDita) {
  BancoTemporario principal, tarifacao;
  for (const BancoTemporario* b : {&principal, &tarifacao}) CriaDigito9(*b, {{"21", "2013-08-01", "2099-01-27", 0}});
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  DiretorioTemporario registro;
  const std::string arquivoComum = registro.Caminho() + "/arquivo";
  { std::ofstream(arquivoComum) << "x"; }

  const Saida s =
      executaConsole(instalacao.Diretorio(), "C", "INSERE9_PASTA_REGISTRO='" + arquivoComum + "/insere9' ");

  EXPECT_EQ(s.status, 0);
  ASSERT_FALSE(s.linhas.empty());
  EXPECT_EQ(s.linhas.back(), "Registro não gravado: " + arquivoComum + "/insere9: não é um diretório");
  EXPECT_EQ(principal.Valor("SELECT DIG_STATUS FROM DIGITO9"), "1");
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
