// A run killed at any statement and then run again to the end leaves both
// databases exactly as one run that was never interrupted.
//
// The statements of an uninterrupted run are counted first (their number
// changes with the engine; nothing here depends on it). Then, for each chosen
// point N, on fresh copies of the fixture databases: insere9-interrompido is
// killed with SIGKILL just before its N-th statement reaches the server,
// insere9-console runs to the end, and the text dump of both databases and
// the closing report are compared with those of the uninterrupted run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "ApoioApp.h"
#include "BancoTeste.h"
#include "ClienteFirebird.h"
#include "StatusFirebird.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string LeArquivo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::istringstream entrada(texto);
  for (std::string linha; std::getline(entrada, linha);) linhas.push_back(linha);
  return linhas;
}

struct Resultado {
  int status = -1;  // exit status, -1 when ended by a signal
  int sinal = 0;    // the signal that ended it
  std::string saida;
  std::string erros;
};

// Runs a program in `diretorio` with the environment of the test plus
// `extras`, standard input from /dev/null, the outputs kept in files there.
Resultado Roda(const std::vector<std::string>& argumentos, const std::string& diretorio,
               const std::vector<std::string>& extras) {
  std::vector<std::string> ambiente = extras;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    const std::string nome = var.substr(0, var.find('='));
    if (std::none_of(extras.begin(), extras.end(), [&](const std::string& x) { return x.rfind(nome + "=", 0) == 0; }))
      ambiente.push_back(var);
  }
  std::vector<char*> argv, envp;
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& a : ambiente) envp.push_back(const_cast<char*>(a.c_str()));
  envp.push_back(nullptr);
  const std::string saida = diretorio + "/saida", erros = diretorio + "/erros";

  const pid_t pid = fork();
  if (pid == 0) {
    const int entrada = open("/dev/null", O_RDONLY);
    const int fdSaida = open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fdErros = open(erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (entrada < 0 || fdSaida < 0 || fdErros < 0 || chdir(diretorio.c_str()) != 0) _exit(127);
    dup2(entrada, 0);
    dup2(fdSaida, 1);
    dup2(fdErros, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  Resultado r;
  int estado = 0;
  if (pid < 0 || waitpid(pid, &estado, 0) != pid) return r;
  if (WIFEXITED(estado)) r.status = WEXITSTATUS(estado);
  if (WIFSIGNALED(estado)) r.sinal = WTERMSIG(estado);
  r.saida = LeArquivo(saida);
  r.erros = LeArquivo(erros);
  return r;
}

// The closing report: from its heading to the end of the log.
std::vector<std::string> Relatorio(const std::string& saida) {
  std::vector<std::string> linhas = Linhas(saida);
  const auto inicio = std::find(linhas.begin(), linhas.end(), "Data        DDD  Situação");
  return std::vector<std::string>(inicio, linhas.end());
}

// Where a copy of the installation lives: both databases and the
// configuration file that names them.
struct Copia {
  DiretorioTemporario diretorio;
  std::string principal() const { return diretorio.Caminho() + "/principal.fdb"; }
  std::string tarifacao() const { return diretorio.Caminho() + "/tarifacao.fdb"; }
  std::vector<std::string> Ambiente() const {
    return {"WINDIR=" + diretorio.Caminho(), "LC_ALL=C"};
  }
};

// Statements of the fixture: a few area codes with a handful of rows each,
// no schedule table, so that one run creates and seeds both schedules and,
// the seeded dates being past, inserts, removes and cleans up in one go.
const char* const PrefixosPrincipal[] = {
    "('11', 'C', 11, '', '')",    "('1161', 'F', 0, '', '')",  "('118812', 'C', 10011, '', '')",
    "('1170', 'F', 555, '', '')", "('11812', 'CP', 6, '', '')", "('21', 'C', 21, '', '')",
    "('2130', 'F', 0, '', '')",   "('2188', 'C', 0, '', '')",   "('2197', 'C', 5, '', '')",
    "('21997', 'C', 10021, '', '')", "('128812', 'C', 12, '', '')", "('3188', 'C', 0, '', '')",
    "('31996611', 'C', 31, '', '')", "('18775', 'C', 18, '', '')",
};
const char* const PrefixosTarifacao[] = {
    "('11', 'C', 11, '', '')",    "('118812', 'C', 10011, '', '')", "('1177', 'C', 2, '', '')",
    "('11812', 'CP', 6, '', '')", "('21', 'C', 21, '', '')",        "('2161', 'F', 0, '', '')",
    "('2188', 'C', 0, '', '')",   "('0912', 'C', 0, '', '')",       "('148812', 'C', 14, '', '')",
    "('3188', 'C', 0, '', '')",   "('21886', 'C', 21, '', '')",
};
const char* const Prefgen[] = {"'0116'", "'0117'", "'0216'", "'0217'", "'0218'", "'0316'"};
const char* const Contatos[] = {
    "(1, 7, 1, 'Ana', '', '1171234567', '71234567', '11', 0, 0, 0)",
    "(2, 7, 1, 'Bia', 'b@x', '', '52112345', '11', 0, 0, 0)",
    "(3, 7, 1, 'Caio', '', '', '32345678', '11', 0, 0, 0)",
    "(4, 8, 2, 'Zé D''Ávila', '', '2188120099', '88120099', '21', 0, 0, 0)",
    "(5, 8, 2, 'Edu', '', '', '91234567', '21', 0, 0, 0)",
    "(6, 9, 1, 'Fábio', '', '', '81234567', '12', 0, 0, 0)",
    "(7, 9, 1, 'Gil', '', '', '91234567', '31', 0, 0, 0)",
};

// Writes reach the file without waiting for the disk. A killed process
// loses nothing that it handed to the system, and the many commits of the
// runs here would otherwise wait for the disk each time.
void SemEscritaForcada(const std::string& banco) {
  const ApiFirebird& api = ClienteFirebird::Api();
  ISC_STATUS_ARRAY status{};
  isc_db_handle handle = 0;
  const char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A',
                      isc_dpb_force_write, 1, 0};
  api.attach_database(status, 0, banco.c_str(), &handle, sizeof dpb, dpb);
  if (Falhou(status)) LancaErroISC(status);
  api.detach_database(status, &handle);
}

class Interrupcao : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    modelo_ = new Modelo;
    SemEscritaForcada(modelo_->principal.Caminho());
    SemEscritaForcada(modelo_->tarifacao.Caminho());
    for (const char* p : PrefixosPrincipal) modelo_->principal.Executa(std::string("INSERT INTO PREFIXO VALUES ") + p);
    for (const char* c : Contatos) modelo_->principal.Executa(std::string("INSERT INTO CONTATO VALUES ") + c);
    for (const char* p : PrefixosTarifacao) modelo_->tarifacao.Executa(std::string("INSERT INTO PREFIXO VALUES ") + p);
    for (const char* p : Prefgen) {
      modelo_->tarifacao.Executa(std::string("INSERT INTO PREFGEN (PFG_PREF, PFG_TIPO, OPE_CODIGO) VALUES (") + p +
                                 ", 'C', 'X')");
    }
  }
  static void TearDownTestSuite() {
    delete modelo_;
    modelo_ = nullptr;
  }

  // A fresh copy of the fixture with its configuration file.
  static std::unique_ptr<Copia> NovaCopia() {
    auto copia = std::make_unique<Copia>();
    fs::copy_file(modelo_->principal.Caminho(), copia->principal());
    fs::copy_file(modelo_->tarifacao.Caminho(), copia->tarifacao());
    std::ofstream ini(copia->diretorio.Caminho() + "/VORTALINEX.INI");
    ini << "[BD]\nAdv=1\nAdvPath=" << copia->principal() << "\n\n"
        << "[BDTARIFACAO]\nServer=localhost\nAdv=1\nAdvPath=" << copia->tarifacao() << "\n";
    return copia;
  }

  static std::string Despejo(const Copia& copia) {
    std::string texto;
    for (const std::string& banco : {copia.principal(), copia.tarifacao()}) {
      const Resultado r = Roda({INSERE9_INTERROMPIDO, "despeja", banco}, copia.diretorio.Caminho(), {});
      if (r.status != 0) return "falha no despejo de " + banco + ": " + r.erros;
      texto += "=== " + fs::path(banco).filename().string() + "\n" + r.saida;
    }
    return texto;
  }

  struct Modelo {
    BancoTemporario principal;
    BancoTemporario tarifacao;
  };
  static Modelo* modelo_;
};

Interrupcao::Modelo* Interrupcao::modelo_ = nullptr;

// The first lines where two texts differ, for the failure report.
std::string Diferenca(const std::string& esperado, const std::string& obtido) {
  const auto a = Linhas(esperado), b = Linhas(obtido);
  std::string texto;
  int mostradas = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) && mostradas < 6; ++i) {
    const std::string x = i < a.size() ? a[i] : "<fim>", y = i < b.size() ? b[i] : "<fim>";
    if (x == y) continue;
    texto += "  linha " + std::to_string(i + 1) + ": esperado [" + x + "] obtido [" + y + "]\n";
    ++mostradas;
  }
  return texto;
}

bool Comeca(const std::string& texto, const std::string& inicio) { return texto.rfind(inicio, 0) == 0; }

TEST_F(Interrupcao, ExecucaoInterrompidaEmQualquerComandoConvergeNaSeguinte) {
  // The uninterrupted run, by the console runner itself.
  const auto referencia = NovaCopia();
  const Resultado inteira = Roda({INSERE9_CONSOLE}, referencia->diretorio.Caminho(), referencia->Ambiente());
  ASSERT_EQ(inteira.status, 0) << inteira.erros;
  const std::string despejoInteiro = Despejo(*referencia);
  const auto relatorioInteiro = Relatorio(inteira.saida);
  // The fixture does reach every phase.
  const std::vector<std::string> logInteiro = Linhas(inteira.saida);
  for (const char* linha : {"Vortalinex: Verificando inserção dígito 9 em DDD 21",
                            "Tarifação: Verificando inserção dígito 9 em DDD 11",
                            "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD 21",
                            "Tarifação: Verificando remoção de prefixo celular com 8 dígitos DDD 11",
                            "Tarifação: Verificando prefixos"}) {
    ASSERT_NE(std::find(logInteiro.begin(), logInteiro.end(), linha), logInteiro.end()) << linha;
  }
  ASSERT_NE(despejoInteiro.find("== DIGITO9\n"), std::string::npos);

  // The same run through the harness, counting its statements; it must do
  // exactly what the console runner did.
  const auto contagem = NovaCopia();
  const std::string arquivoComandos = contagem->diretorio.Caminho() + "/comandos";
  auto ambiente = contagem->Ambiente();
  ambiente.push_back("INSERE9_COMANDOS=" + arquivoComandos);
  const Resultado contada = Roda({INSERE9_INTERROMPIDO}, contagem->diretorio.Caminho(), ambiente);
  ASSERT_EQ(contada.status, 0) << contada.erros;
  ASSERT_EQ(Despejo(*contagem), despejoInteiro);
  const std::vector<std::string> comandos = Linhas(LeArquivo(arquivoComandos));
  const long total = static_cast<long>(comandos.size());

  // Every statement up to the end of both seeds and the one after it, the
  // first statement of each phase and of the clean-up, and points spread
  // evenly over the rest.
  std::set<long> pontos;
  long fimCriacao = 0;
  for (long i = 0; i < total; ++i) {
    if (Comeca(comandos[i], "INSERT INTO DIGITO9")) fimCriacao = i + 1;
  }
  ASSERT_GT(fimCriacao, 0);
  for (long n = 1; n <= fimCriacao + 1; ++n) pontos.insert(n);
  for (long i = 0; i < total; ++i) {
    if (Comeca(comandos[i], "SELECT * FROM DIGITO9 WHERE") ||
        Comeca(comandos[i], "SELECT FIRST (1) PRE_PREFIX FROM PREFIXO WHERE PRE_TIPO LIKE 'C%' AND CID_CODIGO=0"))
      pontos.insert(i + 1);
  }
  const long espalhados = 40;
  for (long j = 0; j <= espalhados; ++j) pontos.insert(fimCriacao + 2 + j * (total - fimCriacao - 2) / espalhados);
  ASSERT_GE(pontos.size(), 50u);

  std::vector<long> lista(pontos.begin(), pontos.end());
  std::vector<std::string> motivos(lista.size());
  std::atomic<std::size_t> proximo{0};
  auto trabalha = [&] {
    for (std::size_t k; (k = proximo++) < lista.size();) {
      const long n = lista[k];
      const auto copia = NovaCopia();
      auto amb = copia->Ambiente();
      amb.push_back("INSERE9_INTERROMPE_EM=" + std::to_string(n));
      const Resultado morta = Roda({INSERE9_INTERROMPIDO}, copia->diretorio.Caminho(), amb);
      if (morta.sinal != SIGKILL) {
        motivos[k] = "a execução não foi morta (status " + std::to_string(morta.status) + "): " + morta.erros;
        continue;
      }
      const Resultado nova = Roda({INSERE9_CONSOLE}, copia->diretorio.Caminho(), copia->Ambiente());
      if (nova.status != 0) {
        motivos[k] = "a execução seguinte terminou com " + std::to_string(nova.status) + ": " + nova.erros;
        continue;
      }
      const std::string despejo = Despejo(*copia);
      if (despejo != despejoInteiro) {
        motivos[k] = "bases diferentes:\n" + Diferenca(despejoInteiro, despejo);
      } else if (Relatorio(nova.saida) != relatorioInteiro) {
        motivos[k] = "relatório diferente:\n" + Diferenca(inteira.saida, nova.saida);
      }
    }
  };
  const unsigned trabalhadores = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < trabalhadores; ++t) threads.emplace_back(trabalha);
  for (auto& t : threads) t.join();

  for (std::size_t k = 0; k < lista.size(); ++k) {
    EXPECT_EQ(motivos[k], "") << "interrompida antes do comando " << lista[k] << " de " << total << ": "
                              << comandos[lista[k] - 1];
  }
  std::cout << lista.size() << " pontos de interrupção entre " << total << " comandos\n";
}

}  // namespace
