// The command line of both programs: how a line is read, and what the built
// programs do with it. A line that asks for help, the version or nothing
// known must leave the databases the configuration names exactly as they
// were: no connection, no data module, not even the log's first lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "ApoioApp.h"
#include "Argumentos.h"
#include "Programa.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

struct CasoAnalise {
  std::vector<std::string> argumentos;
  bool aceitaSimular;
  bool comToolkit;
  AcaoPrograma acao;
  bool simular;
  std::string erro;
  std::string pastaCopia = "";
};

const OpcaoAlheia Toolkit[] = {{"-platform", true}, {"--platform", true}, {"-reverse", false}, {"-style=", true}};

TEST(AnalisaArgumentos, TabelaDeLinhas) {
  using A = AcaoPrograma;
  const CasoAnalise casos[] = {
      {{}, false, false, A::Executa, false, ""},
      {{"--help"}, false, false, A::Ajuda, false, ""},
      {{"-h"}, false, false, A::Ajuda, false, ""},
      {{"--version"}, false, false, A::Versao, false, ""},
      {{"--version", "--help"}, false, false, A::Ajuda, false, ""},
      // Whatever else the line holds, an unknown argument starts nothing.
      {{"--help", "--bogus"}, false, false, A::Erro, false, "opção desconhecida: --bogus"},
      {{"--bogus", "--help"}, false, false, A::Erro, false, "opção desconhecida: --bogus"},
      {{"--Help"}, false, false, A::Erro, false, "opção desconhecida: --Help"},
      {{"--help=sim"}, false, false, A::Erro, false, "opção desconhecida: --help=sim"},
      {{"-version"}, false, false, A::Erro, false, "opção desconhecida: -version"},
      {{"VORTALINEX.INI"}, false, false, A::Erro, false, "argumento inesperado: VORTALINEX.INI"},
      {{""}, false, false, A::Erro, false, "argumento inesperado: "},
      // The preview is an option only where it exists.
      {{"--simular"}, false, false, A::Erro, false, "opção desconhecida: --simular"},
      {{"--simular"}, true, false, A::Executa, true, ""},
      {{"--simular", "--version"}, true, false, A::Versao, true, ""},
      {{"--simular", "--nada"}, true, false, A::Erro, true, "opção desconhecida: --nada"},
      // The backup's folder, as the next argument or after "="; without
      // one nothing starts, and the folder may look like an option.
      {{"--copia-de-seguranca", "/srv/copias"}, false, false, A::Executa, false, "", "/srv/copias"},
      {{"--copia-de-seguranca=/srv/copias", "--simular"}, true, false, A::Executa, true, "", "/srv/copias"},
      {{"--copia-de-seguranca", "--help"}, false, false, A::Executa, false, "", "--help"},
      {{"--copia-de-seguranca"}, false, false, A::Erro, false, "falta o valor da opção --copia-de-seguranca"},
      {{"--copia-de-seguranca="}, false, false, A::Erro, false, "falta o valor da opção --copia-de-seguranca"},
      {{"--copia-de-seguranca", ""}, false, false, A::Erro, false, "falta o valor da opção --copia-de-seguranca"},
      {{"--copia-de-seguranca", "/srv", "-platform", "offscreen"}, false, true, A::Executa, false, "", "/srv"},
      // The toolkit's options, with their values, are left to it.
      {{"-platform", "offscreen"}, false, true, A::Executa, false, ""},
      {{"--platform", "offscreen", "--version"}, false, true, A::Versao, false, ""},
      {{"-platform", "--help"}, false, true, A::Executa, false, ""},  // "--help" is the value
      {{"-reverse", "x"}, false, true, A::Erro, false, "argumento inesperado: x"},
      {{"-style=fusion"}, false, true, A::Executa, false, ""},
      {{"-style="}, false, true, A::Erro, false, "opção desconhecida: -style="},
      {{"-platform"}, false, true, A::Erro, false, "falta o valor da opção -platform"},
      {{"-platform", "offscreen"}, false, false, A::Erro, false, "opção desconhecida: -platform"},
  };
  for (const CasoAnalise& caso : casos) {
    std::string linha;
    for (const std::string& a : caso.argumentos) linha += " [" + a + "]";
    const OpcoesPrograma opcoes =
        caso.comToolkit ? AnalisaArgumentos(caso.argumentos, caso.aceitaSimular, Toolkit)
                        : AnalisaArgumentos(caso.argumentos, caso.aceitaSimular);
    EXPECT_EQ(opcoes.acao, caso.acao) << linha;
    EXPECT_EQ(opcoes.simular, caso.simular) << linha;
    EXPECT_EQ(opcoes.erro, caso.erro) << linha;
    EXPECT_EQ(opcoes.pastaCopia, caso.pastaCopia) << linha;
  }
}

// The journal's commands: the run to undo after the option or after "=", a
// word that is no run number refused rather than read as another run, and
// no mixing with a run's own options.
TEST(AnalisaArgumentos, ComandosDoDiario) {
  struct Caso {
    std::vector<std::string> argumentos;
    AcaoPrograma acao;
    bool historico, desfazer;
    std::optional<std::int64_t> execucao;
    std::string erro;
  };
  using A = AcaoPrograma;
  const Caso casos[] = {
      {{"--historico"}, A::Executa, true, false, std::nullopt, ""},
      {{"--desfazer"}, A::Executa, false, true, std::nullopt, ""},
      {{"--desfazer", "3"}, A::Executa, false, true, 3, ""},
      {{"--desfazer=12"}, A::Executa, false, true, 12, ""},
      {{"--simular", "--desfazer"}, A::Executa, false, true, std::nullopt, ""},
      {{"--desfazer", "--simular"}, A::Executa, false, true, std::nullopt, ""},
      {{"--desfazer", "x3"}, A::Erro, false, true, std::nullopt, "número de execução inválido: x3"},
      {{"--desfazer=0"}, A::Erro, false, true, std::nullopt, "número de execução inválido: 0"},
      {{"--desfazer="}, A::Erro, false, true, std::nullopt, "número de execução inválido: "},
      {{"--desfazer", "99999999999"}, A::Erro, false, true, std::nullopt, "número de execução inválido: 99999999999"},
      {{"--historico", "--desfazer"}, A::Erro, true, true, std::nullopt,
       "--historico, --desfazer e --copia-de-seguranca não se combinam"},
      {{"--desfazer", "--copia-de-seguranca", "/srv"}, A::Erro, false, true, std::nullopt,
       "--historico, --desfazer e --copia-de-seguranca não se combinam"},
      {{"--historico", "--simular"}, A::Erro, true, false, std::nullopt,
       "--historico, --desfazer e --copia-de-seguranca não se combinam"},
  };
  for (const Caso& caso : casos) {
    std::string linha;
    for (const std::string& a : caso.argumentos) linha += " [" + a + "]";
    const OpcoesPrograma opcoes = AnalisaArgumentos(caso.argumentos, true);
    EXPECT_EQ(opcoes.acao, caso.acao) << linha;
    EXPECT_EQ(opcoes.historico, caso.historico) << linha;
    EXPECT_EQ(opcoes.desfazer, caso.desfazer) << linha;
    EXPECT_EQ(opcoes.execucao, caso.execucao) << linha;
    EXPECT_EQ(opcoes.erro, caso.erro) << linha;
  }
}

TEST(AnalisaArgumentos, ArgumentosDoProgramaDeixamONomeDeFora) {
  const char* const argv[] = {"insere9", "--help", "x", nullptr};
  EXPECT_EQ(ArgumentosDoPrograma(3, argv), (std::vector<std::string>{"--help", "x"}));
  EXPECT_TRUE(ArgumentosDoPrograma(1, argv).empty());
  EXPECT_TRUE(ArgumentosDoPrograma(0, argv).empty());
}

// Whether the window program gives up before its toolkit for want of a
// display: only when the platform it would load needs one and none is named.
TEST(SemTelaParaJanela, SoQuandoAPlataformaPrecisaDeTelaENenhumaHa) {
  struct Caso {
    std::vector<std::string> argumentos;
    const char* plataforma;  // QT_QPA_PLATFORM; nullptr: unset
    const char* display;
    const char* wayland;
    bool semTela;
  };
  const Caso casos[] = {
      {{}, nullptr, nullptr, nullptr, true},
      {{}, "", "", "", true},  // set but empty names nothing
      {{"--simular"}, nullptr, nullptr, nullptr, true},
      {{}, nullptr, ":0", nullptr, false},
      {{}, nullptr, nullptr, "wayland-0", false},
      {{}, "xcb", nullptr, nullptr, true},
      {{}, "wayland", nullptr, nullptr, true},
      {{}, "wayland;xcb", nullptr, nullptr, true},
      {{}, "xcb:nograb", nullptr, nullptr, true},
      {{}, "offscreen", nullptr, nullptr, false},
      {{}, "minimal", nullptr, nullptr, false},
      {{}, "wayland;offscreen", nullptr, nullptr, false},  // the toolkit falls back to it
      {{"-platform", "offscreen"}, nullptr, nullptr, nullptr, false},
      {{"--platform", "offscreen", "--simular"}, "xcb", nullptr, nullptr, false},  // the line wins
      {{"-platform", "xcb"}, "offscreen", nullptr, nullptr, true},
      {{"-display", ":1"}, nullptr, nullptr, nullptr, false},
      {{"-style", "fusion"}, nullptr, nullptr, nullptr, true},
  };
  for (const Caso& caso : casos) {
    std::string linha;
    for (const std::string& a : caso.argumentos) linha += " [" + a + "]";
    linha += std::string(" QT_QPA_PLATFORM=") + (caso.plataforma ? caso.plataforma : "(unset)") +
             " DISPLAY=" + (caso.display ? caso.display : "(unset)") +
             " WAYLAND_DISPLAY=" + (caso.wayland ? caso.wayland : "(unset)");
    EXPECT_EQ(SemTelaParaJanela(caso.argumentos, caso.plataforma, caso.display, caso.wayland), caso.semTela) << linha;
  }
}

// The X display asked before the toolkit starts: only when X alone would be
// tried, so that a platform the toolkit may fall back on is left to it.
TEST(DisplayX11ParaJanela, SoQuandoOX11EAUnicaPlataforma) {
  struct Caso {
    std::vector<std::string> argumentos;
    const char* plataforma;
    const char* display;
    const char* wayland;
    const char* sessao;
    std::optional<std::string> esperado;
  };
  const Caso casos[] = {
      {{}, nullptr, ":0", nullptr, nullptr, ":0"},
      {{}, "", "localhost:10.0", nullptr, "x11", "localhost:10.0"},  // what ssh -X leaves
      {{}, "xcb", ":1", "wayland-0", "wayland", ":1"},                // X asked for by name
      {{}, "xcb:nograb", ":1", nullptr, nullptr, ":1"},
      {{"-display", ":7"}, nullptr, ":0", nullptr, nullptr, ":7"},
      {{"-platform", "xcb", "-display", ":7"}, "offscreen", nullptr, nullptr, nullptr, ":7"},
      {{}, nullptr, ":0", "wayland-0", "wayland", std::nullopt},  // Qt tries Wayland first
      {{}, nullptr, ":0", "wayland-0", "x11", ":0"},
      {{}, "wayland;xcb", ":0", nullptr, nullptr, std::nullopt},
      {{}, "offscreen", ":0", nullptr, nullptr, std::nullopt},
      {{"-platform", "offscreen"}, "xcb", ":0", nullptr, nullptr, std::nullopt},
      {{}, nullptr, nullptr, nullptr, nullptr, std::nullopt},
      {{}, nullptr, "", nullptr, nullptr, std::nullopt},
  };
  for (const Caso& caso : casos) {
    std::string linha;
    for (const std::string& a : caso.argumentos) linha += " [" + a + "]";
    linha += std::string(" QT_QPA_PLATFORM=") + (caso.plataforma ? caso.plataforma : "(unset)") +
             " DISPLAY=" + (caso.display ? caso.display : "(unset)") + " WAYLAND_DISPLAY=" +
             (caso.wayland ? caso.wayland : "(unset)") + " XDG_SESSION_TYPE=" + (caso.sessao ? caso.sessao : "(unset)");
    EXPECT_EQ(DisplayX11ParaJanela(caso.argumentos, caso.plataforma, caso.display, caso.wayland, caso.sessao),
              caso.esperado)
        << linha;
  }
}

// ---- The built programs as a technician starts them ----

struct Saida {
  int status = -1;
  std::string saida, erros;
};

std::string leArquivo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string entreAspas(const std::string& texto) {
  std::string r = "'";
  for (char c : texto) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// `ambiente`: assignments for env(1), before the program.
Saida executa(const std::string& programa, const std::vector<std::string>& argumentos,
              const std::string& ambiente) {
  DiretorioTemporario trabalho;
  std::string comando = "cd " + entreAspas(trabalho.Caminho()) + " && env " + ambiente + " " + entreAspas(programa);
  for (const std::string& a : argumentos) comando += " " + entreAspas(a);
  comando += " </dev/null >saida 2>erros";
  const int r = std::system(comando.c_str());
  Saida s;
  s.status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  s.saida = leArquivo(trabalho.Caminho() + "/saida");
  s.erros = leArquivo(trabalho.Caminho() + "/erros");
  return s;
}

// A database file as it lies on disk: any attachment writes its header.
struct EstadoArquivo {
  std::string bytes;
  timespec modificacao{};
  bool operator==(const EstadoArquivo& o) const {
    return bytes == o.bytes && modificacao.tv_sec == o.modificacao.tv_sec &&
           modificacao.tv_nsec == o.modificacao.tv_nsec;
  }
};

EstadoArquivo estado(const std::string& caminho) {
  EstadoArquivo e;
  e.bytes = leArquivo(caminho);
  struct stat st {};
  if (stat(caminho.c_str(), &st) == 0) e.modificacao = st.st_mtim;
  return e;
}

struct Programa {
  const char* nome;
  const char* caminho;
  const char* ambiente;  // how it is started where no display exists
};

const Programa Programas[] = {
    {"insere9-console", INSERE9_CONSOLE, "LC_ALL=C"},
    {"insere9", INSERE9_JANELA, "-u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C"},
};

struct CasoProcesso {
  std::vector<std::string> argumentos;
  int status;
  const char* erro;  // first line on standard error after "<program>: "; "" when none
};

class ProgramasTeste : public ::testing::Test {
 protected:
  ProgramasTeste() : instalacao_(principal_.Caminho(), tarifacao_.Caminho()) {
    // A due area code: a run would write to both files.
    for (const BancoTemporario* b : {&principal_, &tarifacao_})
      CriaDigito9(*b, {{"21", "2013-08-01", "2099-01-27", 0}});
  }

  std::string Ambiente(const Programa& p) const {
    return std::string(p.ambiente) + " WINDIR=" + entreAspas(instalacao_.Diretorio());
  }

  BancoTemporario principal_, tarifacao_;
  InstalacaoTeste instalacao_;
};

TEST_F(ProgramasTeste, LinhasQueNaoIniciamExecucaoNaoTocamOsBancos) {
  const std::string versao = INSERE9_VERSAO_ESPERADA;
  const CasoProcesso casos[] = {
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"--version", "--help"}, 0, ""},
      {{"--bogus"}, 64, "opção desconhecida: --bogus"},
      {{"--help", "--bogus"}, 64, "opção desconhecida: --bogus"},
      {{"VORTALINEX.INI"}, 64, "argumento inesperado: VORTALINEX.INI"},
      // The preview is a run, but a mistyped one is not: refused, never run
      // as a real run.
      {{"--simular", "--simula"}, 64, "opção desconhecida: --simula"},
      {{"--simular", "--help"}, 0, ""},
  };
  const EstadoArquivo principalAntes = estado(principal_.Caminho());
  const EstadoArquivo tarifacaoAntes = estado(tarifacao_.Caminho());
  for (const Programa& programa : Programas) {
    for (const CasoProcesso& caso : casos) {
      std::string linha = programa.nome;
      for (const std::string& a : caso.argumentos) linha += " " + a;
      SCOPED_TRACE(linha);
      const Saida s = executa(programa.caminho, caso.argumentos, Ambiente(programa));
      EXPECT_EQ(s.status, caso.status);
      if (caso.status == 0) {
        EXPECT_EQ(s.erros, "");
        if (caso.argumentos == std::vector<std::string>{"--version"})
          EXPECT_EQ(s.saida, std::string(programa.nome) + " " + versao + "\n");
        else
          EXPECT_EQ(s.saida, TextoUso(programa.nome, programa.nome == std::string("insere9")));
      } else {
        EXPECT_EQ(s.saida, "");
        EXPECT_THAT(s.erros, StartsWith(std::string(programa.nome) + ": " + caso.erro + "\nUso: "));
        EXPECT_THAT(s.erros, HasSubstr("--help"));
      }
      EXPECT_THAT(s.saida + s.erros, Not(HasSubstr("Conectando banco de dados")));
      EXPECT_THAT(s.saida + s.erros, Not(HasSubstr("Este programa insere")));
      EXPECT_TRUE(estado(principal_.Caminho()) == principalAntes);
      EXPECT_TRUE(estado(tarifacao_.Caminho()) == tarifacaoAntes);
    }
  }
}

// The window hands the toolkit its own options, before and after ours, and
// still refuses what neither knows; an option only the toolkit's other
// platforms take is refused once the toolkit has had its pick.
TEST_F(ProgramasTeste, JanelaPassaAsOpcoesDoQtAdiante) {
  const CasoProcesso casos[] = {
      {{"-platform", "offscreen", "--version"}, 0, ""},
      {{"--version", "-platform", "offscreen"}, 0, ""},
      {{"-platform", "offscreen", "--bogus"}, 64, "opção desconhecida: --bogus"},
      {{"-platform", "offscreen", "-display", ":99"}, 64, "opção desconhecida: -display"},
      {{"-platform"}, 64, "falta o valor da opção -platform"},
  };
  const EstadoArquivo principalAntes = estado(principal_.Caminho());
  const Programa& janela = Programas[1];
  for (const CasoProcesso& caso : casos) {
    std::string linha = "insere9";
    for (const std::string& a : caso.argumentos) linha += " " + a;
    SCOPED_TRACE(linha);
    const Saida s = executa(janela.caminho, caso.argumentos, Ambiente(janela));
    EXPECT_EQ(s.status, caso.status);
    if (caso.status == 0)
      EXPECT_EQ(s.saida, std::string("insere9 ") + INSERE9_VERSAO_ESPERADA + "\n");
    else  // once started, the toolkit may have warned before
      EXPECT_THAT(s.erros, HasSubstr(std::string("insere9: ") + caso.erro + "\nUso: insere9 [--simular] [--copia-de-seguranca PASTA]\n"));
    EXPECT_TRUE(estado(principal_.Caminho()) == principalAntes);
  }
}

// The window program where there is no display: one line in Portuguese
// that points to the console runner, exit status 2, no toolkit abort, and
// the databases untouched (the data module was never created).
TEST_F(ProgramasTeste, JanelaSemTelaDizEmPortuguesESai) {
  const EstadoArquivo principalAntes = estado(principal_.Caminho());
  const Programa& janela = Programas[1];
  for (const std::vector<std::string>& argumentos : {std::vector<std::string>{}, {"--simular"}}) {
    SCOPED_TRACE(argumentos.empty() ? "insere9" : "insere9 --simular");
    const Saida s = executa(janela.caminho, argumentos, Ambiente(janela));
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.erros, "insere9: nenhuma tela disponível (DISPLAY/WAYLAND_DISPLAY); use insere9-console\n");
    EXPECT_EQ(s.saida, "");
  }
  EXPECT_TRUE(estado(principal_.Caminho()) == principalAntes);
}

// An X display number on which nothing listens: no socket, in the file
// system or the abstract namespace.
int displayLivre() {
  std::string unix;
  {
    std::ifstream f("/proc/net/unix");
    std::ostringstream s;
    s << f.rdbuf();
    unix = s.str();
  }
  for (int n = 99; n < 400; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    struct stat st {};
    if (stat(socket.c_str(), &st) != 0 && unix.find("@" + socket + "\n") == std::string::npos &&
        stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) != 0)
      return n;
  }
  return -1;
}

// An X server that refuses whoever lacks its cookie, as a display left set
// by su refuses the other user; ready once it has written its number.
class ServidorXRecusa {
 public:
  ServidorXRecusa() {
    const int n = displayLivre();
    if (n < 0 || std::system("command -v Xvfb >/dev/null && command -v xauth >/dev/null") != 0) return;
    const std::string cookies = pasta_.Caminho() + "/cookies";
    const std::string adiciona = "xauth -f '" + cookies + "' add :" + std::to_string(n) +
                                 " MIT-MAGIC-COOKIE-1 0123456789abcdef0123456789abcdef 2>/dev/null";
    if (std::system(adiciona.c_str()) != 0) return;
    int canal[2];
    if (pipe(canal) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(canal[0]);
      const std::string fd = std::to_string(canal[1]);
      const std::string display = ":" + std::to_string(n);
      execlp("Xvfb", "Xvfb", display.c_str(), "-auth", cookies.c_str(), "-nolisten", "tcp", "-displayfd", fd.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(canal[1]);
    char lido[16] = {};
    // Blocks until the server is ready (it writes its number) or gone.
    const ssize_t k = read(canal[0], lido, sizeof lido - 1);
    close(canal[0]);
    if (k > 0) display_ = ":" + std::to_string(std::atoi(lido));
  }
  ~ServidorXRecusa() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // "" when no server could be started here.
  const std::string& Display() const { return display_; }

 private:
  DiretorioTemporario pasta_;
  pid_t pid_ = -1;
  std::string display_;
};

// A display that is named but does not answer (a server gone, the DISPLAY
// that su or ssh left behind) or that refuses this user: the toolkit cannot
// start its platform, and the program ends as where no display is named,
// with the one Portuguese line and 2, never the toolkit's abort.
TEST_F(ProgramasTeste, JanelaComTelaQueNaoRespondeDizEmPortuguesESai) {
  const EstadoArquivo principalAntes = estado(principal_.Caminho());
  const Programa& janela = Programas[1];
  ServidorXRecusa recusa;  // first: the free number below must be another
  const int livre = displayLivre();
  ASSERT_GE(livre, 0);
  struct Caso {
    std::string descricao, ambiente;
  };
  std::vector<Caso> casos = {
      {"DISPLAY sem servidor", "DISPLAY=:" + std::to_string(livre)},
      {"DISPLAY sem servidor, WAYLAND_DISPLAY sem compositor",
       "DISPLAY=:" + std::to_string(livre) + " WAYLAND_DISPLAY=insere9-nenhum XDG_RUNTIME_DIR=/nonexistent"},
      {"plataforma xcb sem servidor", "DISPLAY=:" + std::to_string(livre) + " QT_QPA_PLATFORM=xcb"},
      // Left to the toolkit, whose failure to start any of them is caught.
      {"lista de plataformas, nenhuma responde",
       "DISPLAY=:" + std::to_string(livre) + " QT_QPA_PLATFORM='wayland;xcb' WAYLAND_DISPLAY=insere9-nenhum "
       "XDG_RUNTIME_DIR=/nonexistent"},
  };
  if (!recusa.Display().empty())
    casos.push_back({"servidor que recusa este usuário", "DISPLAY=" + recusa.Display() + " XAUTHORITY=/dev/null"});
  else
    ADD_FAILURE() << "no Xvfb with xauth here: the refusing display goes untested";
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    const Saida s = executa(janela.caminho, {}, std::string("-u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C ") +
                                                    caso.ambiente + " WINDIR=" + entreAspas(instalacao_.Diretorio()));
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.erros, "insere9: nenhuma tela disponível (DISPLAY/WAYLAND_DISPLAY); use insere9-console\n");
    EXPECT_EQ(s.saida, "");
  }
  EXPECT_TRUE(estado(principal_.Caminho()) == principalAntes);
}

// `--help` of each program gives every exit status its manual page gives,
// and the README's table of them, no more and no fewer.
TEST(Ajuda, ListaCadaCodigoDeSaidaComoOManualEOReadme) {
  auto codigosDaAjuda = [](const std::string& texto) {
    std::set<int> codigos;
    const auto inicio = texto.find("Código de saída");
    std::istringstream linhas(texto.substr(inicio == std::string::npos ? texto.size() : inicio));
    std::smatch m;
    for (std::string linha; std::getline(linhas, linha);)
      if (std::regex_match(linha, m, std::regex("  ([0-9]+) +[^ ].*"))) codigos.insert(std::stoi(m[1]));
    return codigos;
  };
  auto codigosDoManual = [](const std::string& pagina) {
    std::set<int> codigos;
    std::istringstream linhas(leArquivo(std::string(INSERE9_FONTES) + "/pacote/" + pagina));
    bool secao = false;
    std::smatch m;
    for (std::string linha; std::getline(linhas, linha);) {
      if (linha.rfind(".SH", 0) == 0) secao = linha == ".SH CÓDIGO DE SAÍDA";
      if (secao && std::regex_match(linha, m, std::regex("\\.B ([0-9]+)"))) codigos.insert(std::stoi(m[1]));
    }
    return codigos;
  };
  std::set<int> readme;
  {
    std::istringstream linhas(leArquivo(std::string(INSERE9_FONTES) + "/README.md"));
    bool tabela = false;
    std::smatch m;
    for (std::string linha; std::getline(linhas, linha);) {
      if (linha == "| Status | Meaning |") tabela = true;
      else if (tabela && linha.empty()) break;
      if (tabela && std::regex_match(linha, m, std::regex("\\| ([0-9]+) \\|.*"))) readme.insert(std::stoi(m[1]));
    }
  }
  ASSERT_EQ(readme, (std::set<int>{0, 1, 2, 3, 64}));
  for (const auto& [programa, janela] : {std::pair{"insere9-console", false}, std::pair{"insere9", true}}) {
    SCOPED_TRACE(programa);
    const std::set<int> manual = codigosDoManual(std::string(programa) + ".1.in");
    EXPECT_EQ(manual, readme);
    EXPECT_EQ(codigosDaAjuda(TextoUso(programa, janela)), manual);
  }
}

// The command a run's hint gives, for a new shell: what the environment
// must say, quoted where a shell would read it, and the program by its path
// when PATH does not find it; the demo's starter says all of that itself.
TEST(ComandoConsole, DizOQueUmShellNovoPrecisa) {
  struct Caso {
    const char* descricao;
    AmbienteComando ambiente;
    std::string comando;
  };
  const Caso casos[] = {
      {"o padrão", {{}, "", "insere9-console"}, "insere9-console --desfazer 3"},
      {"WINDIR e travas",
       {{{"WINDIR", "/srv/demo"}, {"FIREBIRD_LOCK", "/srv/demo/.lock"}}, "", "insere9-console"},
       "WINDIR=/srv/demo FIREBIRD_LOCK=/srv/demo/.lock insere9-console --desfazer 3"},
      {"caminhos que o shell leria",
       {{{"WINDIR", "/home/ana/Demonstração 2"}, {"FIREBIRD", "/opt/fb's"}}, "", "/opt/insere 9/insere9-console"},
       "WINDIR='/home/ana/Demonstração 2' FIREBIRD='/opt/fb'\\''s' '/opt/insere 9/insere9-console' --desfazer 3"},
      {"o inicializador da demonstração",
       {{{"WINDIR", "/home/ana/demo"}, {"FIREBIRD_LOCK", "/home/ana/demo/.lock"}}, "/home/ana/demo/insere9-console",
        "/usr/bin/insere9-console"},
       "/home/ana/demo/insere9-console --desfazer 3"},
      {"programa fora do PATH", {{}, "", "/work/build-run/app/insere9-console"},
       "/work/build-run/app/insere9-console --desfazer 3"},
      {"valor vazio e $", {{{"WINDIR", "$HOME/x"}}, "", "insere9-console"}, "WINDIR='$HOME/x' insere9-console --desfazer 3"},
  };
  for (const Caso& caso : casos) EXPECT_EQ(ComandoConsole("--desfazer 3", caso.ambiente), caso.comando) << caso.descricao;
}

// The check above can see a run: the same installation, started without
// arguments, is changed.
TEST_F(ProgramasTeste, SemArgumentosAExecucaoMudaOBanco) {
  const EstadoArquivo antes = estado(principal_.Caminho());
  const Saida s = executa(INSERE9_CONSOLE, {}, Ambiente(Programas[0]));
  EXPECT_EQ(s.status, 0);
  EXPECT_THAT(s.saida, HasSubstr("Conectando banco de dados"));
  EXPECT_FALSE(estado(principal_.Caminho()) == antes);
}

}  // namespace
