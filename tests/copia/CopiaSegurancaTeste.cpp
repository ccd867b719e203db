// The backup a run makes before its first change: both databases written by
// their servers into the folder, restorable to exactly what they were; no
// change at all when a backup fails; no backup when nothing is due.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "ApoioInterrupcao.h"
#include "ContasTeste.h"
#include "CopiaSeguranca.h"
#include "Despejo.h"
#include "DiscoCheio.h"
#include "IBServicoCopia.h"

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The folder the backups go to, which a server running as another user may
// write in.
struct PastaCopias {
  DiretorioTemporario diretorio;
  PastaCopias() { fs::permissions(diretorio.Caminho(), fs::perms::all); }
  const std::string& Caminho() const { return diretorio.Caminho(); }
  // Every file under it, however deep.
  std::vector<std::string> Arquivos() const {
    std::vector<std::string> arquivos;
    for (const auto& e : fs::recursive_directory_iterator(Caminho()))
      if (e.is_regular_file()) arquivos.push_back(e.path().string());
    return arquivos;
  }
};

// Both cases: the databases opened by the embedded engine of the program's
// own process, and through the private server, which writes the files itself.
std::vector<std::optional<ServidorTeste>> Servidores() {
  std::vector<std::optional<ServidorTeste>> servidores{std::nullopt};
  const auto servidor = ServidorPrivado();
  if (servidor) {
    GaranteContasProduto(*servidor);
    servidores.push_back(servidor);
  } else {
    ADD_FAILURE() << "no private test server (INSERE9_FB_ESTADO); run through ctest";
  }
  return servidores;
}

TEST(CopiaSeguranca, CopiasRestauradasSaoOsBancosDeAntesEACorridaSegueIgual) {
  const ModeloInterrupcao modelo;  // no schedule yet: every seeded area code is due
  for (const auto& servidor : Servidores()) {
    SCOPED_TRACE(servidor ? "servidor" : "embutido");
    const Referencia semCopia = FazReferencia(modelo, servidor);
    ASSERT_EQ(semCopia.falha, "");
    const Instalacao instalacao(modelo, servidor);
    const std::string antes = instalacao.Despejo();
    const PastaCopias copias;

    const Resultado r = instalacao.Console({"--copia-de-seguranca", copias.Caminho()});

    ASSERT_EQ(r.status, 0) << r.erros;
    // One line per database, right after the connection and before the
    // schedule is created, naming the file and its size on disk.
    const std::vector<std::string> log = Linhas(r.saida);
    const auto conectado = std::find(log.begin(), log.end(), "Banco de dados conectado");
    ASSERT_NE(conectado, log.end());
    ASSERT_GE(std::distance(conectado, log.end()), 4);
    const std::regex linha("(Vortalinex|Tarifação): cópia de segurança gravada em (.+) \\(([0-9]+) bytes\\)");
    std::map<std::string, std::string> arquivos;  // by role
    for (int i = 1; i <= 2; ++i) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(conectado[i], m, linha)) << conectado[i];
      const std::string arquivo = m[2];
      const std::string papel = m[1] == "Vortalinex" ? "principal" : "tarifacao";
      EXPECT_EQ(fs::path(arquivo).parent_path(), fs::path(copias.Caminho()));
      EXPECT_TRUE(std::regex_match(fs::path(arquivo).filename().string(),
                                   std::regex(papel + "-[0-9]{8}-[0-9]{6}\\.fbk")))
          << arquivo;
      ASSERT_TRUE(fs::is_regular_file(arquivo)) << arquivo;
      EXPECT_EQ(std::to_string(fs::file_size(arquivo)), m[3].str());
      // It holds the whole phonebook: its owner's alone, though the folder
      // lets anyone in.
      EXPECT_EQ(fs::status(arquivo).permissions(), fs::perms::owner_read | fs::perms::owner_write) << arquivo;
      arquivos[papel] = arquivo;
    }
    ASSERT_EQ(arquivos.size(), 2u);
    EXPECT_THAT(conectado[3], StartsWith("Vortalinex: Verificando inserção"));
    EXPECT_EQ(copias.Arquivos().size(), 2u);

    // Restored into scratch files through the service manager, each is the
    // database as it was before the run, rows, indexes and rights alike.
    DiretorioTemporario restaurados;
    std::string restaurado;
    for (const char* papel : {"principal", "tarifacao"}) {
      const std::string banco = restaurados.Caminho() + "/" + papel + ".fdb";
      TIBServicoCopia("", "SYSDBA", "").Restaura(arquivos[papel], banco);
      restaurado += std::string("=== ") + papel + ".fdb\n" + DespejaBanco(banco);
    }
    EXPECT_EQ(restaurado, antes) << Diferenca(antes, restaurado);

    // And the run went on as a run without the option does.
    const std::string depois = instalacao.Despejo();
    EXPECT_NE(depois, antes);
    EXPECT_EQ(depois, semCopia.despejo) << Diferenca(semCopia.despejo, depois);
    EXPECT_EQ(Relatorio(r.saida), semCopia.relatorio);
  }
}

// A folder of this machine that cannot take the backup: missing, not a
// folder, read-only, full. The run stops before anything, before the server
// is asked, with one line that names the database, the folder and the
// cause in Portuguese, and exit 2; no file is left behind.
TEST(CopiaSeguranca, PastaQueNaoServeNaoAlteraNadaESaiComDois) {
  const ModeloInterrupcao modelo;
  struct Caso {
    const char* descricao;
    std::string motivo;  // how the line's cause begins
  };
  const Caso casos[] = {
      {"não existe", "a pasta não existe"},
      {"é um arquivo", "não é uma pasta"},
      {"somente leitura", "a pasta está num sistema de arquivos somente leitura"},
      {"cheia", "a pasta está cheia (0 bytes livres)"},
  };
  bool semMontagem = false;
  for (const auto& servidor : Servidores()) {
    for (const Caso& caso : casos) {
      SCOPED_TRACE(std::string(servidor ? "servidor, " : "embutido, ") + caso.descricao);
      const Instalacao instalacao(modelo, servidor);
      const std::string antes = instalacao.Despejo();
      const PastaCopias copias;
      SistemaArquivosPequeno pequeno;
      std::string pasta = copias.Caminho() + "/não existe";
      const std::string descricao = caso.descricao;
      if (descricao == "é um arquivo") {
        pasta = copias.Caminho() + "/arquivo";
        std::ofstream(pasta) << "";
      } else if (descricao == "somente leitura" || descricao == "cheia") {
        if (!pequeno.Montado()) {
          semMontagem = true;
          continue;
        }
        ASSERT_TRUE(descricao == "cheia" ? pequeno.Enche() : pequeno.SomenteLeitura());
        pasta = pequeno.Diretorio();
      }

      const Resultado r = instalacao.Console({"--copia-de-seguranca", pasta});

      EXPECT_EQ(r.status, 2);
      const std::string linha = "Cópia de segurança do banco Vortalinex não feita em " + pasta + ": " + caso.motivo +
                                "; nenhum banco de dados foi alterado";
      const std::vector<std::string> log = Linhas(r.saida);
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[log.size() - 2], "Banco de dados conectado");
      EXPECT_EQ(log.back(), "Falha: " + linha);
      EXPECT_THAT(r.erros, HasSubstr("[Insere 9 em prefixos celulares] " + linha));
      EXPECT_EQ(instalacao.Despejo(), antes);
      // Nothing but the file that stood for the folder.
      EXPECT_EQ(copias.Arquivos(), descricao == "é um arquivo" ? std::vector<std::string>{pasta}
                                                                : std::vector<std::string>{});
      if (descricao == "cheia") {
        std::vector<std::string> restos;
        for (const auto& e : fs::directory_iterator(pasta)) restos.push_back(e.path().filename().string());
        EXPECT_EQ(restos, std::vector<std::string>{"enche"});
      }
    }
  }
  if (semMontagem) GTEST_SKIP() << "no privilege to mount a small file system: read-only and full untested";
}

// Whether a server's account may write into a folder of this machine, by
// the folder's owner, group and mode; a folder this process cannot judge for
// it is left to the server. Root writes anywhere.
TEST(CopiaSeguranca, ContaDoServidorPodeGravarNaPasta) {
  if (geteuid() != 0) GTEST_SKIP() << "giving folders to another account needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const unsigned conta = nobody->pw_uid;
  struct Caso {
    const char* descricao;
    mode_t modo;
    bool daConta;  // owned by the account, else by root
    bool grupoDaConta;  // its group the account's own
    bool recusada;
  };
  const Caso casos[] = {
      {"de root, 0755", 0755, false, false, true},
      {"de root, 0777", 0777, false, false, false},
      {"da conta, 0700", 0700, true, false, false},
      {"da conta, 0500", 0500, true, false, true},
      {"do grupo da conta, 0770", 0770, false, true, false},
      {"do grupo da conta, 0750", 0750, false, true, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    DiretorioTemporario pasta;
    ASSERT_EQ(chown(pasta.Caminho().c_str(), caso.daConta ? conta : 0, caso.grupoDaConta ? nobody->pw_gid : 0), 0);
    ASSERT_EQ(chmod(pasta.Caminho().c_str(), caso.modo), 0);
    EscritorCopia escritor;
    escritor.conta = conta;
    EXPECT_EQ(MotivoPastaRecusada(pasta.Caminho(), escritor),
              caso.recusada ? "a pasta não pode ser gravada pela conta do servidor (nobody)" : "");
    escritor.conta = 0u;
    EXPECT_EQ(MotivoPastaRecusada(pasta.Caminho(), escritor), "");
    escritor.conta.reset();  // an account that could not be told: the server decides
    EXPECT_EQ(MotivoPastaRecusada(pasta.Caminho(), escritor), "");
    chmod(pasta.Caminho().c_str(), 0700);
  }
}

// The account a local server listens under is the owner of its socket.
TEST(CopiaSeguranca, ContaNaPortaEADoSocketQueEscuta) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
  socklen_t tamanho = sizeof endereco;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&endereco), &tamanho), 0);
  const int porta = ntohs(endereco.sin_port);
  EXPECT_EQ(ContaNaPorta(porta), std::nullopt);  // bound, not listening
  ASSERT_EQ(listen(s, 1), 0);
  EXPECT_EQ(ContaNaPorta(porta), std::optional<unsigned>(geteuid()));
  close(s);
}

// Nothing due on either database, or a preview: no backup is made; the
// preview says it would make one when something is due.
TEST(CopiaSeguranca, SemDddDevidoOuNaSimulacaoNenhumaCopia) {
  const ModeloInterrupcao modelo;
  struct Caso {
    const char* descricao;
    bool execucaoAntes;  // a first run has done every due area code
    bool simular;
    int status;
    bool avisoDaSimulacao;
  };
  const Caso casos[] = {
      {"tudo já feito", true, false, 0, false},
      {"tudo já feito, simulação", true, true, 0, false},
      {"simulação com DDDs devidos", false, true, 0, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    const Instalacao instalacao(modelo, std::nullopt);
    if (caso.execucaoAntes) {
      ASSERT_EQ(instalacao.Console().status, 0);
    }
    const std::string antes = instalacao.Despejo();
    const PastaCopias copias;
    std::vector<std::string> opcoes{"--copia-de-seguranca", copias.Caminho()};
    if (caso.simular) opcoes.push_back("--simular");

    const Resultado r = instalacao.Console(opcoes);

    EXPECT_EQ(r.status, caso.status) << r.erros;
    EXPECT_THAT(copias.Arquivos(), IsEmpty());
    EXPECT_THAT(r.saida, Not(HasSubstr("cópia de segurança gravada")));
    const std::string aviso =
        "Simulação: a execução faria antes uma cópia de segurança dos dois bancos em " + copias.Caminho();
    if (caso.avisoDaSimulacao)
      EXPECT_THAT(Linhas(r.saida), Contains(aviso));
    else
      EXPECT_THAT(r.saida, Not(HasSubstr(aviso)));
    EXPECT_EQ(instalacao.Despejo(), antes);
  }
}

TEST(CopiaSeguranca, NomesDosArquivosENomesDoServidor) {
  std::tm quando{};
  quando.tm_year = 2026 - 1900;
  quando.tm_mon = 11;
  quando.tm_mday = 13;
  quando.tm_hour = 14;
  quando.tm_min = 15;
  quando.tm_sec = 2;
  struct Caso {
    const char* conexao;
    const char* servidor;
    const char* banco;
    int ordem;
    const char* arquivo;
  };
  const Caso casos[] = {
      {"DBSERVER:VORTALINEX", "DBSERVER", "VORTALINEX", 1, "VORTALINEX-20261213-141502.fbk"},
      {"127.0.0.1/3051:/srv/fb/TARIFACAO.FDB", "127.0.0.1/3051", "/srv/fb/TARIFACAO.FDB", 2,
       "TARIFACAO-20261213-141502-2.fbk"},
      {"/home/suporte/demo/VORTALINEX.FDB", "", "/home/suporte/demo/VORTALINEX.FDB", 1,
       "VORTALINEX-20261213-141502.fbk"},
      // A drive letter is no server; odd bytes do not reach the file name.
      {"C:\\Dados\\Tarifação v2.fdb", "", "C:\\Dados\\Tarifação v2.fdb", 1, "Tarifa____o_v2-20261213-141502.fbk"},
      {"servidor:", "servidor", "", 1, "BANCO-20261213-141502.fbk"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.conexao);
    const LocalBanco local = SeparaServidor(caso.conexao);
    EXPECT_EQ(local.servidor, caso.servidor);
    EXPECT_EQ(local.banco, caso.banco);
    EXPECT_EQ(NomeArquivoCopia(local.banco, quando, caso.ordem), caso.arquivo);
  }
  EXPECT_EQ(NomeServico(""), "service_mgr");
  EXPECT_EQ(NomeServico("127.0.0.1/3051"), "127.0.0.1/3051:service_mgr");
  for (const char* local : {"", "localhost", "127.0.0.1/3051", "LOCALHOST"}) EXPECT_TRUE(ServidorNestaMaquina(local));
  EXPECT_FALSE(ServidorNestaMaquina("dbserver-que-nao-e-este.example"));
  EXPECT_EQ(BytesGravados({"gbak:writing names mapping", "gbak:closing file, committing, and finishing. 1605632 bytes written"}),
            std::optional<std::uint64_t>(1605632));
  EXPECT_EQ(BytesGravados({"gbak:writing names mapping"}), std::nullopt);
}

}  // namespace
