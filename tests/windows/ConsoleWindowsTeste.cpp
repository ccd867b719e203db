// insere9-console as built for Windows, run there: its exit statuses and
// texts (UTF-8 bytes when redirected), the program's own folder and the file
// it deletes there, its kept log, and what counts as a person at a terminal.
// No database is reached: no Firebird client for Windows is on this machine,
// so a run ends at the client library, as on a computer without Firebird.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ExecucaoMigracao.h"
#include "Plataforma.h"
#include "Programa.h"
#include "Registro.h"
#include "SaidaConsoleWindows.h"

namespace fs = std::filesystem;

namespace {

// The failure's line when no client is there: where it was looked for.
std::string SemCliente(const std::filesystem::path& pasta) {
  return "Falha: Biblioteca cliente do Firebird não encontrada: fbclient.dll (ou gds32.dll) não está na pasta do "
         "programa (" + Plataforma::Texto(pasta) + "\\) nem no caminho de busca do Windows";
}

std::size_t Ocorrencias(const std::string& texto, const std::string& parte) {
  std::size_t n = 0;
  for (auto p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

fs::path PastaDesteTeste() {
  wchar_t caminho[32768];
  const DWORD n = GetModuleFileNameW(nullptr, caminho, 32768);
  return fs::path(std::wstring(caminho, n)).parent_path();
}

fs::path Console() { return (PastaDesteTeste() / INSERE9_CONSOLE_RELATIVO).lexically_normal(); }

std::string Le(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A new folder whose name carries accents, as a technician's may.
class PastaPropria : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    ASSERT_FALSE(ec);
    for (unsigned i = 0; i < 1000; ++i) {
      pasta_ = base / Plataforma::Caminho("insere9 instalação " + std::to_string(GetCurrentProcessId()) + "-" +
                                          std::to_string(i));
      if (fs::create_directory(pasta_, ec)) return;
    }
    FAIL() << "no temporary folder";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(pasta_, ec);
  }
  const fs::path& Pasta() const { return pasta_; }

 private:
  fs::path pasta_;
};

struct Corrida {
  DWORD status = 0xFFFFFFFF;
  std::string saida, erros;
};

// Runs `programa` with standard input from NUL and both outputs to files.
Corrida Roda(const fs::path& programa, const std::wstring& argumentos, const fs::path& pasta) {
  SECURITY_ATTRIBUTES herda{sizeof herda, nullptr, TRUE};
  const fs::path arquivoSaida = pasta / L"saida.txt", arquivoErros = pasta / L"erros.txt";
  auto abre = [&](const fs::path& p, DWORD acesso, DWORD criacao) {
    return CreateFileW(p.c_str(), acesso, FILE_SHARE_READ | FILE_SHARE_WRITE, &herda, criacao, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  };
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  inicio.dwFlags = STARTF_USESTDHANDLES;
  inicio.hStdInput = abre(L"NUL", GENERIC_READ, OPEN_EXISTING);
  inicio.hStdOutput = abre(arquivoSaida, GENERIC_WRITE, CREATE_ALWAYS);
  inicio.hStdError = abre(arquivoErros, GENERIC_WRITE, CREATE_ALWAYS);
  std::wstring linha = L"\"" + programa.wstring() + L"\" " + argumentos;
  PROCESS_INFORMATION processo{};
  Corrida c;
  if (CreateProcessW(programa.c_str(), linha.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &inicio,
                     &processo)) {
    WaitForSingleObject(processo.hProcess, INFINITE);
    GetExitCodeProcess(processo.hProcess, &c.status);
    CloseHandle(processo.hThread);
    CloseHandle(processo.hProcess);
  }
  for (HANDLE h : {inicio.hStdInput, inicio.hStdOutput, inicio.hStdError}) CloseHandle(h);
  c.saida = Le(arquivoSaida);
  c.erros = Le(arquivoErros);
  return c;
}

// The sibling file is looked for in this directory, so a cut in the wrong
// place would delete a file elsewhere or none at all.
TEST(DiretorioDoProgramaWindows, CortaNaUltimaBarraDeQualquerTipo) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"C:\\VORTALINEX\\insere9-console.exe", "C:\\VORTALINEX\\"},
      {"C:/VORTALINEX/insere9-console.exe", "C:/VORTALINEX/"},
      {"C:\\a/b\\insere9-console.exe", "C:\\a/b\\"},
      {"C:\\a\\b/insere9-console.exe", "C:\\a\\b/"},
      {"\\\\SRV01\\vortalinex\\insere9-console.exe", "\\\\SRV01\\vortalinex\\"},
      {"C:\\Instala\xC3\xA7\xC3\xA3o\\insere9-console.exe", "C:\\Instala\xC3\xA7\xC3\xA3o\\"},
      {"insere9-console.exe", ""},
      {"", ""},
  };
  for (const auto& [caminho, diretorio] : casos) EXPECT_EQ(DiretorioDoPrograma(caminho), diretorio) << caminho;
}

// The C library calls NUL a terminal; a run fed from NUL, a pipe or a file
// has nobody to answer it, and takes the safe answer instead of waiting.
TEST(EntradaEhConsoleTeste, NulPipeEArquivoNaoSaoUmaPessoa) {
  const HANDLE original = GetStdHandle(STD_INPUT_HANDLE);
  const int nul = _wopen(L"NUL", _O_RDONLY);
  ASSERT_GE(nul, 0);
  EXPECT_NE(_isatty(nul), 0) << "the trap this guards against";
  _close(nul);

  HANDLE leitura = nullptr, escrita = nullptr;
  ASSERT_TRUE(CreatePipe(&leitura, &escrita, nullptr, 0));
  wchar_t temporario[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temporario), 0u);
  const std::wstring arquivoTexto = std::wstring(temporario) + L"insere9-entrada.txt";
  const struct {
    const char* nome;
    HANDLE entrada;
  } casos[] = {
      {"NUL", CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)},
      {"pipe", leitura},
      {"arquivo", CreateFileW(arquivoTexto.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr)},
  };
  for (const auto& caso : casos) {
    ASSERT_NE(caso.entrada, INVALID_HANDLE_VALUE) << caso.nome;
    SetStdHandle(STD_INPUT_HANDLE, caso.entrada);
    EXPECT_FALSE(EntradaEhConsole()) << caso.nome;
    SetStdHandle(STD_INPUT_HANDLE, original);
    CloseHandle(caso.entrada);
  }
  CloseHandle(escrita);
}

// Exit statuses as on Linux, and the texts as UTF-8 bytes in a redirected
// output (the C library ends its lines there with CR LF, as Windows files do).
TEST_F(PastaPropria, LinhasQueNaoIniciamExecucaoDaoOsMesmosCodigos) {
  const struct {
    const wchar_t* argumentos;
    DWORD status;
    std::string inicioSaida, inicioErros;
  } casos[] = {
      {L"--version", 0, "insere9-console " INSERE9_VERSAO_ESPERADA "\r\n", ""},
      {L"-h", 0, "Uso: insere9-console [--simular] [--copia-de-seguranca PASTA]\r\n", ""},
      {L"--help", 0, "Uso: insere9-console [--simular] [--copia-de-seguranca PASTA]\r\n", ""},
      {L"--xyz", 64, "", "insere9-console: opção desconhecida: --xyz\r\nUso: insere9-console"},
      {L"VORTALINEX.INI", 64, "", "insere9-console: argumento inesperado: VORTALINEX.INI\r\n"},
  };
  for (const auto& caso : casos) {
    const Corrida c = Roda(Console(), caso.argumentos, Pasta());
    const std::string nome = Plataforma::Utf8(caso.argumentos);
    EXPECT_EQ(c.status, caso.status) << nome;
    EXPECT_EQ(c.saida.rfind(caso.inicioSaida, 0), 0u) << nome << ":\n" << c.saida;
    EXPECT_EQ(c.erros.rfind(caso.inicioErros, 0), 0u) << nome << ":\n" << c.erros;
    if (caso.inicioSaida.empty()) EXPECT_EQ(c.saida, "") << nome;
    if (caso.inicioErros.empty()) EXPECT_EQ(c.erros, "") << nome;
  }
  const Corrida ajuda = Roda(Console(), L"--help", Pasta());
  EXPECT_NE(ajuda.saida.find("VORTALINEX.INI no diretório\r\ndo Windows (variável WINDIR)."), std::string::npos)
      << ajuda.saida;
}

// A copy of the program in a folder whose name has accents, beside the file
// a run deletes: the start-up finds no client library, says where it looked
// (the program's own folder, found through the system), and the run, which
// would only fail on it again, does not start, so the file stays (a run with
// a client deletes it: tests/windows/ponte-teste.sh). The kept log goes to
// the folder the environment names, with its heading.
TEST_F(PastaPropria, SemClienteAExecucaoNaoComecaEGuardaORegistro) {
  const fs::path programa = Pasta() / L"insere9-console.exe";
  ASSERT_TRUE(fs::copy_file(Console(), programa));
  std::ofstream(Pasta() / ArquivoIrmao) << "x";
  std::ofstream(Pasta() / L"MURVASK7T.EXE.bak") << "x";
  const fs::path registro = Pasta() / Plataforma::Caminho("registro ção");
  ASSERT_TRUE(SetEnvironmentVariableW(Plataforma::Largo(VariavelPastaRegistro).c_str(), registro.c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"WINDIR", Pasta().c_str()));

  const Corrida c = Roda(programa, L"", Pasta());
  SetEnvironmentVariableW(Plataforma::Largo(VariavelPastaRegistro).c_str(), nullptr);
  SetEnvironmentVariableW(L"WINDIR", nullptr);

  EXPECT_EQ(c.status, 2u) << c.saida << c.erros;
  EXPECT_EQ(c.saida.rfind(std::string(LinhaInicial1) + "\r\n" + LinhaInicial2 + "\r\n", 0), 0u) << c.saida;
  EXPECT_NE(c.saida.find(std::string("\r\n") + SemCliente(Pasta()) + "\r\n"), std::string::npos) << c.saida;
  // Told once: the start-up's connection finds no client, and the run,
  // which would find none either, does not start.
  EXPECT_EQ(Ocorrencias(c.saida, "Falha: "), 1u) << c.saida;
  EXPECT_EQ(Ocorrencias(c.erros, "[Insere 9 em prefixos celulares] Biblioteca cliente do Firebird não encontrada"), 1u)
      << c.erros;
  EXPECT_EQ(c.saida.find("Conectando banco de dados"), std::string::npos) << c.saida;
  EXPECT_TRUE(fs::exists(Pasta() / ArquivoIrmao));
  EXPECT_TRUE(fs::exists(Pasta() / L"MURVASK7T.EXE.bak"));

  const std::string guardado = Le(registro / NomeArquivoRegistro);
  const std::regex cabecalho(
      "=== \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4} insere9-console " INSERE9_VERSAO_ESPERADA
      ", execução, usuário [^\\n]+, processo \\d+\\nBanco de dados principal: [^\\n]+:VORTALINEX\\n");
  EXPECT_TRUE(std::regex_search(guardado, cabecalho, std::regex_constants::match_continuous)) << guardado;
  EXPECT_NE(guardado.find(SemCliente(Pasta())), std::string::npos) << guardado;
}

// The machine's folder when the program may write there, else the user's.
TEST_F(PastaPropria, PastaDoRegistroDaMaquinaOuDoUsuario) {
  SetEnvironmentVariableW(Plataforma::Largo(VariavelPastaRegistro).c_str(), nullptr);
  _wputenv_s(Plataforma::Largo(VariavelPastaRegistro).c_str(), L"");
  const std::string gravavel = Plataforma::Texto(Pasta() / L"dados" / L"insere9");
  EXPECT_EQ(PastaRegistro(gravavel), gravavel);
  EXPECT_TRUE(fs::is_directory(Pasta() / L"dados" / L"insere9"));

  // A folder that cannot be made: a file lies where its parent should be.
  std::ofstream(Pasta() / L"arquivo") << "x";
  const auto local = Plataforma::Variavel("LOCALAPPDATA");
  ASSERT_TRUE(local && !local->empty());
  EXPECT_EQ(PastaRegistro(Plataforma::Texto(Pasta() / L"arquivo" / L"insere9")), *local + "\\insere9");
}

}  // namespace
