/*
 * Finds where the running program lives and builds the console command a technician can paste into
 * a new shell to reach the same databases. AmbienteDestaExecucao gathers what a new shell would
 * lack: the installation variables, the demo's starter and the console runner's path when PATH
 * would not find this one. ComandoConsole turns that into one line, quoting each word with
 * PalavraShell, and ComandoDesfazer uses it for the undo hint. The rest words failures for the box
 * and log, and sets the locale.
 */
#include "Programa.h"

#include <locale.h>

#ifdef _WIN32
#include <windows.h>

#include "Plataforma.h"
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <string_view>
#include <vector>

#include "InterfaceUsuario.h"
#include "Plataforma.h"

std::string DiretorioPrograma;
TMDados* MDados = nullptr;

std::string DiretorioDoPrograma(const std::string& caminhoPrograma) {
#ifdef _WIN32
  const auto corte = caminhoPrograma.find_last_of("\\/");
#else
  const auto corte = caminhoPrograma.find_last_of('/');
#endif
  // A bare name such as "insere9" gives "", while "/opt/demo/insere9" gives "/opt/demo/" with its
  // delimiter kept.
  if (corte == std::string::npos) return "";
  return caminhoPrograma.substr(0, corte + 1);
}

std::string CaminhoProgramaEmExecucao() {
#ifdef _WIN32
  std::vector<wchar_t> caminho(32768);  // the longest path Windows has
  const DWORD n = GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
  // A result equal to the buffer's size means the path was cut short, so it is refused like a
  // failure.
  if (n == 0 || n >= caminho.size()) return "";
  return Plataforma::Utf8(std::wstring(caminho.data(), n));
#else
  std::vector<char> caminho(PATH_MAX + 1);
  // readlink writes no terminator; one byte is left spare and the length comes from its result.
  const ssize_t n = readlink("/proc/self/exe", caminho.data(), caminho.size() - 1);
  if (n <= 0) return "";
  return std::string(caminho.data(), static_cast<std::size_t>(n));
#endif
}

namespace {

#ifdef _WIN32
constexpr const char* ArquivoConsole = "insere9-console.exe";
constexpr char SeparadorPath = ';';
#else
constexpr const char* ArquivoConsole = "insere9-console";
constexpr char SeparadorPath = ':';
#endif

bool Executavel(const std::filesystem::path& caminho) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(caminho, ec)) return false;
#ifdef _WIN32
  return true;
#else
  return access(caminho.c_str(), X_OK) == 0;
#endif
}

// The console runner a shell with this PATH starts for its bare name; an
// empty entry (the shell's current folder) is no place a new shell shares.
std::filesystem::path ConsoleNoPath() {
  const std::string path = Plataforma::Variavel("PATH").value_or("");
  std::size_t inicio = 0;
  // `<=` also visits the entry after a final separator: "a::b:" yields "a", "", "b" and "", and
  // the empty ones are skipped.
  while (inicio <= path.size()) {
    // npos from the last find is clamped to the end, so the last entry runs to the end of PATH.
    const std::size_t fim = std::min(path.find(SeparadorPath, inicio), path.size());
    const std::string pasta = path.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (pasta.empty()) continue;
    const std::filesystem::path candidato = Plataforma::Caminho(pasta) / ArquivoConsole;
    if (Executavel(candidato)) return candidato;
  }
  return {};
}

bool PalavraSegura(const std::string& texto) {
  if (texto.empty()) return false;
  for (const char c : texto) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 128) return false;
#ifdef _WIN32
    if (c == '\\') continue;  // cmd reads nothing in it
#endif
    // Only ASCII letters, digits and these punctuation marks pass; a blank, quote, `$` or `*`
    // forces quoting.
    if (std::isalnum(u) == 0 && std::string_view("_@%+=:,./-").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::string PalavraShell(const std::string& texto) {
  if (PalavraSegura(texto)) return texto;
#ifdef _WIN32
  return "\"" + texto + "\"";  // a Windows path holds no double quote
#else
  std::string palavra = "'";
  // Inside single quotes nothing is special except the quote itself, which closes, is escaped and
  // reopens: it's becomes 'it'\''s'.
  for (const char c : texto) palavra += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return palavra + "'";
#endif
}

AmbienteComando AmbienteDestaExecucao() {
  AmbienteComando ambiente;
#ifndef _WIN32
  for (const char* nome : VariaveisDaInstalacao) {
    const std::string valor = Plataforma::Variavel(nome).value_or("");
    if (!valor.empty()) ambiente.variaveis.emplace_back(nome, valor);
  }
  // Only while the configuration is still the starter's: its folder is the
  // WINDIR it sets.
  const std::string iniciador = Plataforma::Variavel(VariavelIniciador).value_or("");
  const std::string windir = Plataforma::Variavel("WINDIR").value_or("");
  // The starter is taken only when it exists, is executable and sits in the folder WINDIR names.
  if (!iniciador.empty() && !windir.empty() && Executavel(iniciador)) {
    std::error_code ec;
    if (std::filesystem::equivalent(std::filesystem::path(iniciador).parent_path(), windir, ec))
      ambiente.iniciador = iniciador;
  }
#endif
  if (!DiretorioPrograma.empty()) {
    const std::filesystem::path irmao = Plataforma::Caminho(DiretorioPrograma + ArquivoConsole);
    if (Executavel(irmao)) {
      std::error_code ec;
      const std::filesystem::path noPath = ConsoleNoPath();
      // The full path is written only when PATH finds no console runner or finds a different file;
      // otherwise the bare name stays.
      if (noPath.empty() || !std::filesystem::equivalent(noPath, irmao, ec))
        ambiente.programa = Plataforma::Texto(irmao);
    }
  }
  return ambiente;
}

std::string ComandoConsole(const std::string& argumentos, const AmbienteComando& ambiente) {
  // The starter sets the variables itself, so neither they nor the program path are written.
  if (!ambiente.iniciador.empty()) return PalavraShell(ambiente.iniciador) + " " + argumentos;
  std::string comando;
  for (const auto& [nome, valor] : ambiente.variaveis) comando += nome + "=" + PalavraShell(valor) + " ";
  return comando + PalavraShell(ambiente.programa) + " " + argumentos;
}

std::string ComandoConsole(const std::string& argumentos) {
  return ComandoConsole(argumentos, AmbienteDestaExecucao());
}

std::string ComandoDesfazer(std::int64_t execucao) {
  return ComandoConsole("--desfazer " + std::to_string(execucao));
}

std::string TextoCaixaFalha(const std::string& mensagem) {
  if (!mensagem.empty() && static_cast<unsigned char>(mensagem.back()) > '.') return mensagem + ".";
  return mensagem;
}

std::string LinhaFalha(const std::string& mensagem) {
  const std::string linha = LinhaUnica(mensagem);
  // When the message gives an empty line, a placeholder keeps the log line from ending at "Falha:
  // ".
  return "Falha: " + (linha.empty() ? std::string("(sem descrição)") : linha);
}

void AdotaLocalidadeDoAmbiente() {
  setlocale(LC_ALL, "");
  // This must come after LC_ALL: the other order would have LC_ALL put the environment's number
  // format back.
  setlocale(LC_NUMERIC, "C");
}
