// How values are read from the configuration file: the private-profile rules
// that real VORTALINEX.INI files depend on.
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AmbienteConfiguracao.h"
#include "Configuracao.h"
#include "LeitorIni.h"

namespace {

struct CasoLeitura {
  const char* nome;
  std::string conteudo;
  std::string secao;
  std::string chave;
  std::string esperado;  // read with the default "<padrão>"
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CasoLeitura& c, std::ostream* os) { *os << c.nome; }


const std::string Padrao = "<padrão>";

std::vector<CasoLeitura> CasosLeitura() {
  const std::string longo(3000, 'x');
  return {
      {"ChavePresente", "[BD]\nServer=\\\\CAIXA\n", "BD", "Server", "\\\\CAIXA"},
      {"ChaveAusenteDaPadrao", "[BD]\nAlias=A\n", "BD", "Server", Padrao},
      {"SecaoAusenteDaPadrao", "[OUTRA]\nServer=X\n", "BD", "Server", Padrao},
      {"ValorVazioNaoEhPadrao", "[BD]\nServer=\n", "BD", "Server", ""},
      {"LinhaSemIgualEhValorVazio", "[BD]\nServer\n", "BD", "Server", ""},
      {"SecaoSemDistinguirCaixa", "[bd]\nServer=X\n", "BD", "Server", "X"},
      {"ChaveSemDistinguirCaixa", "[BD]\nSERVER=X\n", "BD", "Server", "X"},
      {"BrancosEmVoltaIgnorados", "  [ BD ]  \n\t Server \t=  X Y \t\n", "BD", "Server", "X Y"},
      {"PrimeiraChaveVence", "[BD]\nServer=1\nServer=2\n", "BD", "Server", "1"},
      {"PrimeiraSecaoVence", "[BD]\nServer=1\n[BD]\nServer=2\n", "BD", "Server", "1"},
      {"SegundaSecaoRepetidaNaoEhLida", "[BD]\nAlias=A\n[BD]\nServer=2\n", "BD", "Server", Padrao},
      {"ChaveDeOutraSecaoNaoVaza", "[BDTARIFACAO]\nAlias=T\n[BD]\nServer=X\n", "BD", "Alias", Padrao},
      {"LinhaAntesDeSecaoIgnorada", "Server=fora\n[BD]\n", "BD", "Server", Padrao},
      {"AspasDuplasRemovidas", "[BD]\nAlias=\"  A B  \"\n", "BD", "Alias", "  A B  "},
      {"AspasSimplesRemovidas", "[BD]\nAlias='A'\n", "BD", "Alias", "A"},
      {"SoUmParDeAspas", "[BD]\nAlias=\"\"A\"\"\n", "BD", "Alias", "\"A\""},
      {"AspasDiferentesFicam", "[BD]\nAlias=\"A'\n", "BD", "Alias", "\"A'"},
      {"AspaSozinhaFica", "[BD]\nAlias=\"\n", "BD", "Alias", "\""},
      {"ComentarioIgnorado", "[BD]\n;Server=comentado\n  ; outro\n", "BD", "Server", Padrao},
      {"PontoEVirgulaNoValorFica", "[BD]\nAlias=A;B ; C\n", "BD", "Alias", "A;B ; C"},
      {"BarrasSemEscape", "[BD]\nAdvPath=C:\\\\Dados\\nome.fdb\n", "BD", "AdvPath", "C:\\\\Dados\\nome.fdb"},
      {"FinsDeLinhaCrLf", "[BD]\r\nServer=X\r\nAlias=A\r\n", "BD", "Server", "X"},
      {"FinsDeLinhaCrLfUltimaChave", "[BD]\r\nServer=X\r\nAlias=A\r\n", "BD", "Alias", "A"},
      {"UltimaLinhaSemFim", "[BD]\nAlias=A", "BD", "Alias", "A"},
      {"IgualNoValorFica", "[BD]\nAlias=a=b\n", "BD", "Alias", "a=b"},
      {"ValorCortadoEm2047", "[BD]\nAlias=" + longo + "\n", "BD", "Alias", std::string(2047, 'x')},
      {"ValorCom2047Inteiro", "[BD]\nAlias=" + std::string(2047, 'y') + "\n", "BD", "Alias",
       std::string(2047, 'y')},
      {"BytesUtf8Intactos", "[BD]\nAlias=Tarifação\n", "BD", "Alias", "Tarifação"},
      {"MarcaDeOrdemUtf8", "\xEF\xBB\xBF[BD]\nAlias=A\n", "BD", "Alias", "A"},
      {"ArquivoVazio", "", "BD", "Alias", Padrao},
  };
}

class LeituraConfiguracao : public AmbienteConfiguracao,
                            public ::testing::WithParamInterface<CasoLeitura> {};

TEST_P(LeituraConfiguracao, LeValorComoOsPerfisPrivados) {
  const CasoLeitura& c = GetParam();
  Escreve(c.conteudo);
  EXPECT_EQ(LeTextoConfiguracao(c.secao, c.chave, Padrao), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(Regras, LeituraConfiguracao, ::testing::ValuesIn(CasosLeitura()),
                         [](const auto& info) { return std::string(info.param.nome); });

using LeituraSemArquivo = AmbienteConfiguracao;

TEST_F(LeituraSemArquivo, ArquivoAusenteDaPadrao) {
  EXPECT_EQ(LeTextoConfiguracao("BD", "Server", "x"), "x");
}

TEST_F(LeituraSemArquivo, DiretorioNoLugarDoArquivoDaPadrao) {
  std::filesystem::create_directory(Plataforma::Caminho(Diretorio() + Barra + "VORTALINEX.INI"));
  EXPECT_EQ(LeTextoConfiguracao("BD", "Server", "x"), "x");
}

// What may lie where the configuration file is looked for, and whether it is
// read. Only a regular file (or a link to one) is; a FIFO or a device must
// not even hold the program at the open, so a case that blocked would hang
// this test instead of failing it.
struct CasoArquivo {
  const char* nome;
  std::function<void(const std::string& caminho)> prepara;  // empty: a case of Linux only
  std::string motivo;    // "" when the file is read or absent
  std::string servidor;  // "Server" of "BD" read with the default "x"
};

void PrintTo(const CasoArquivo& c, std::ostream* os) { *os << c.nome; }

// Symbolic links and FIFOs are made on Linux only: on Windows a link needs
// a privilege that a technician's account has not, and there are no FIFOs.
#ifdef _WIN32
#define SO_LINUX(...) nullptr
#else
#define SO_LINUX(...) __VA_ARGS__
#endif

void escreveArquivo(const std::string& caminho, const std::string& conteudo) {
  std::ofstream f(Plataforma::Caminho(caminho), std::ios::binary | std::ios::trunc);
  f << conteudo;
  ASSERT_TRUE(f.good()) << caminho;
}

// A valid file of exactly `tamanho` bytes: the key, then comment lines.
std::string conteudoDeTamanho(std::size_t tamanho) {
  std::string c = "[BD]\nServer=LIDO\n";
  while (c.size() < tamanho) c += std::string(std::min<std::size_t>(99, tamanho - c.size() - 1), ';') + "\n";
  c.resize(tamanho, '\n');
  return c;
}

std::vector<CasoArquivo> CasosArquivo() {
  const std::size_t limite = ArquivoIni::TamanhoMaximoArquivo;
  return {
      {"ArquivoComum", [](const std::string& c) { escreveArquivo(c, "[BD]\nServer=LIDO\n"); }, "", "LIDO"},
      {"Ausente", [](const std::string&) {}, "", "x"},
      {"LinkParaArquivoComum",
       SO_LINUX([](const std::string& c) {
         escreveArquivo(c + ".real", "[BD]\nServer=LIDO\n");
         ASSERT_EQ(symlink((c + ".real").c_str(), c.c_str()), 0);
       }),
       "", "LIDO"},
      {"NoLimiteDeTamanho", [limite](const std::string& c) { escreveArquivo(c, conteudoDeTamanho(limite)); }, "",
       "LIDO"},
      {"Fifo", SO_LINUX([](const std::string& c) { ASSERT_EQ(mkfifo(c.c_str(), 0644), 0); }),
       "é um FIFO, não um arquivo comum", "x"},
      {"LinkParaFifo",
       SO_LINUX([](const std::string& c) {
         ASSERT_EQ(mkfifo((c + ".fifo").c_str(), 0644), 0);
         ASSERT_EQ(symlink((c + ".fifo").c_str(), c.c_str()), 0);
       }),
       "é um FIFO, não um arquivo comum", "x"},
      {"Diretorio", [](const std::string& c) { ASSERT_TRUE(std::filesystem::create_directory(Plataforma::Caminho(c))); },
       "é um diretório", "x"},
      // /dev/zero would never end; the device is refused before any read.
      {"LinkParaDispositivo", SO_LINUX([](const std::string& c) { ASSERT_EQ(symlink("/dev/zero", c.c_str()), 0); }),
       "é um dispositivo, não um arquivo comum", "x"},
      {"LinkSemDestino", SO_LINUX([](const std::string& c) { ASSERT_EQ(symlink((c + ".sumiu").c_str(), c.c_str()), 0); }),
       "link simbólico para um arquivo que não existe", "x"},
      {"LacoDeLinks", SO_LINUX([](const std::string& c) { ASSERT_EQ(symlink(c.c_str(), c.c_str()), 0); }),
       "laço de links simbólicos", "x"},
      {"GrandeDemais", [limite](const std::string& c) { escreveArquivo(c, conteudoDeTamanho(limite + 1)); },
       "maior que 1 MB", "x"},
  };
}

class ArquivoNoLugar : public AmbienteConfiguracao, public ::testing::WithParamInterface<CasoArquivo> {};

TEST_P(ArquivoNoLugar, SoArquivoComumELidoEOMotivoDoRestoEDito) {
  const CasoArquivo& c = GetParam();
  if (!c.prepara) GTEST_SKIP() << "links simbólicos e FIFOs só no Linux";
  const std::string caminho = Diretorio() + Barra + "VORTALINEX.INI";
  ASSERT_NO_FATAL_FAILURE(c.prepara(caminho));

  std::string motivo = "<não definido>";
  const ArquivoIni ini = ArquivoIni::Carrega(caminho, motivo);
  EXPECT_EQ(motivo, c.motivo);
  EXPECT_EQ(ini.Le("BD", "Server", "x"), c.servidor);

  // What the program reads, and what it tells the user when it shows that
  // a database was not found.
  EXPECT_EQ(LeTextoConfiguracao("BD", "Server", "x"), c.servidor);
  EXPECT_EQ(AvisoArquivoConfiguracao(),
            c.motivo.empty() ? "" : "O arquivo de configuração \"" + caminho + "\" não foi lido (" + c.motivo + ").");
  // And the log's line beside a database not found.
  const std::string achado = std::string(c.nome) == "Ausente" ? "não encontrado" : "encontrado";
  EXPECT_EQ(LinhaProcuraConfiguracao(), "Procurado VORTALINEX.INI em " + Diretorio() + ": " + achado +
                                            (c.motivo.empty() ? "" : ", mas não lido (" + c.motivo + ")"));
}

INSTANTIATE_TEST_SUITE_P(Casos, ArquivoNoLugar, ::testing::ValuesIn(CasosArquivo()),
                         [](const auto& info) { return std::string(info.param.nome); });

// Root reads a file whatever its mode, and the tests often run as root: the
// reading is then done by a child process that has given up root for the
// unprivileged account, as a technician's own login would be.
#ifdef _WIN32
// On Windows a file that another program holds open without sharing cannot be
// read (an editor saving it, a backup); that is said, not taken for absence.
TEST_F(LeituraSemArquivo, ArquivoEmUsoSemCompartilhamentoENomeado) {
  const std::string caminho = Diretorio() + Barra + "VORTALINEX.INI";
  Escreve("[BD]\nServer=LIDO\n");
  const HANDLE preso = CreateFileW(Plataforma::Largo(caminho).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(preso, INVALID_HANDLE_VALUE);
  const std::string lido = LeTextoConfiguracao("BD", "Server", "x");
  const std::string aviso = AvisoArquivoConfiguracao();
  CloseHandle(preso);
  EXPECT_EQ(lido, "x");
  EXPECT_EQ(aviso, "O arquivo de configuração \"" + caminho + "\" não foi lido (em uso por outro programa).");
  EXPECT_EQ(LeTextoConfiguracao("BD", "Server", "x"), "LIDO");
}
#else
TEST_F(LeituraSemArquivo, ArquivoSemPermissaoDeLeituraENomeado) {
  const std::string caminho = Diretorio() + "/VORTALINEX.INI";
  Escreve("[BD]\nServer=LIDO\n");
  ASSERT_EQ(chmod(caminho.c_str(), 0), 0);
  auto leitura = [] { return LeTextoConfiguracao("BD", "Server", "x") + "\n" + AvisoArquivoConfiguracao(); };
  const std::string esperado =
      "x\nO arquivo de configuração \"" + caminho + "\" não foi lido (permissão negada).";
  if (geteuid() != 0) {
    EXPECT_EQ(leitura(), esperado);
    return;
  }

  // The child must be able to reach the directory, just not read the file.
  ASSERT_EQ(chmod(Diretorio().c_str(), 0755), 0);
  int canal[2];
  ASSERT_EQ(pipe(canal), 0);
  const pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    close(canal[0]);
    const uid_t ninguem = 65534;
    if (setgroups(0, nullptr) != 0 || setresgid(ninguem, ninguem, ninguem) != 0 ||
        setresuid(ninguem, ninguem, ninguem) != 0)
      _exit(3);
    const std::string lido = leitura();
    const bool escrito = write(canal[1], lido.data(), lido.size()) == static_cast<ssize_t>(lido.size());
    _exit(escrito ? 0 : 4);
  }
  close(canal[1]);
  std::string lido;
  char bloco[512];
  for (ssize_t n; (n = read(canal[0], bloco, sizeof bloco)) > 0;) lido.append(bloco, static_cast<size_t>(n));
  close(canal[0]);
  int status = 0;
  ASSERT_EQ(waitpid(filho, &status, 0), filho);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(lido, esperado);
}
#endif

TEST(MotivoDoErro, PortuguesParaOsUsuaisTextoDoSistemaParaOResto) {
  EXPECT_EQ(MotivoDoErro(EACCES), "permissão negada");
  EXPECT_EQ(MotivoDoErro(EPERM), "permissão negada");
  EXPECT_EQ(MotivoDoErro(ELOOP), "laço de links simbólicos");
  EXPECT_EQ(MotivoDoErro(EROFS), std::strerror(EROFS));
}

// The log's line says where the file was looked for, and whether it was
// there under its name or another case of it; without WINDIR, /etc.
TEST_F(LeituraSemArquivo, LinhaDaProcuraDizOndeEOQueAchou) {
  const std::string inicio = "Procurado VORTALINEX.INI em " + Diretorio() + ": ";
  EXPECT_EQ(LinhaProcuraConfiguracao(), inicio + "não encontrado");
  Escreve("[BD]\nServer=MINUSCULO\n", "vortalinex.ini");
#ifdef _WIN32
  // Windows opens the file under the exact name whatever its case.
  EXPECT_EQ(LinhaProcuraConfiguracao(), inicio + "encontrado");
  wchar_t pastaWindows[MAX_PATH + 1] = {};
  ASSERT_GT(GetWindowsDirectoryW(pastaWindows, MAX_PATH + 1), 0u);
  const std::string semWindir = Plataforma::Utf8(pastaWindows);
#else
  EXPECT_EQ(LinhaProcuraConfiguracao(), inicio + "encontrado como vortalinex.ini");
  ASSERT_EQ(chmod((Diretorio() + "/vortalinex.ini").c_str(), 0), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(LinhaProcuraConfiguracao(), inicio + "encontrado como vortalinex.ini, mas não lido (permissão negada)");
  }
  const std::string semWindir = "/etc";
#endif

  const std::string windir = Diretorio();
  DefineAmbiente("WINDIR", "");
  EXPECT_EQ(LinhaProcuraConfiguracao().rfind("Procurado VORTALINEX.INI em " + semWindir + ": ", 0), 0u);
  DefineAmbiente("WINDIR", windir);
}

// The exact name is preferred even when it is a broken link: that is the
// file the user meant, and it is reported rather than passed over.
TEST_F(LeituraSemArquivo, LinkQuebradoComONomeExatoTemPreferencia) {
#ifdef _WIN32
  GTEST_SKIP() << "links simbólicos só no Linux";
#else
  Escreve("[BD]\nServer=MINUSCULO\n", "vortalinex.ini");
  const std::string exato = Diretorio() + "/VORTALINEX.INI";
  ASSERT_EQ(symlink((exato + ".sumiu").c_str(), exato.c_str()), 0);
  EXPECT_EQ(CaminhoArquivoConfiguracao(), exato);
  EXPECT_EQ(LeTextoConfiguracao("BD", "Server", "x"), "x");
  EXPECT_NE(AvisoArquivoConfiguracao(), "");
#endif
}

}  // namespace
