// The Windows side of Plataforma.h: UTF-16 at every call into the system,
// UTF-8 everywhere else.
#include "Plataforma.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <vector>

namespace Plataforma {

// Two passes: the first call, with no buffer, returns the UTF-16 length n, and the second fills a
// string of exactly n units. Empty input returns at once, without calling the system.
std::wstring Largo(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring largo(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), largo.data(), n);
  return largo;
}

// The same two-pass sizing as Largo, in the other direction: the byte count is measured first,
// then written.
std::string Utf8(const std::wstring& largo) {
  if (largo.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::filesystem::path Caminho(const std::string& texto) { return std::filesystem::path(Largo(texto)); }

std::string Texto(const std::filesystem::path& caminho) { return Utf8(caminho.wstring()); }

// Reading through _wgetenv with a UTF-16 name keeps a value with letters outside the ANSI code
// page intact. An unset variable gives nullopt, which differs from a set but empty one.
std::optional<std::string> Variavel(const char* nome) {
  const wchar_t* valor = _wgetenv(Largo(nome).c_str());
  if (valor == nullptr) return std::nullopt;
  return Utf8(valor);
}

std::tm HoraLocal(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

// CommandLineToArgvW splits the whole UTF-16 command line. Index 0, the program name, is skipped,
// and the array is released with LocalFree. If the split fails, the list is empty.
std::vector<std::string> ArgumentosDoProcesso() {
  int n = 0;
  LPWSTR* argumentos = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> resultado;
  if (argumentos == nullptr) return resultado;
  for (int i = 1; i < n; ++i) resultado.push_back(Utf8(argumentos[i]));
  LocalFree(argumentos);
  return resultado;
}

// The first call reports the size needed, terminator included, in n. The second sets n to the
// characters copied without it. For "PC01", n is 5, the buffer holds 6, and then n is 4.
std::string NomeComputador() {
  DWORD n = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &n);
  std::vector<wchar_t> nome(n + 1);
  if (n == 0 || !GetComputerNameExW(ComputerNameDnsHostname, nome.data(), &n)) return "";
  return Utf8(std::wstring(nome.data(), n));
}

// GetWindowsDirectoryW returns the length copied, or the size it needs when the buffer is too
// small. So n above MAX_PATH means the name did not fit, and the fixed default is used.
std::string PastaWindows() {
  if (const auto windir = Variavel("WINDIR"); windir && !windir->empty()) return *windir;
  wchar_t pasta[MAX_PATH + 1] = {};
  const UINT n = GetWindowsDirectoryW(pasta, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return "C:\\Windows";
  return Utf8(std::wstring(pasta, n));
}

// Sharing read, write and delete lets a file that another program holds open still be read. The
// checks run in order: open, file type, folder attribute, declared size, then the size actually
// read.
bool LeArquivoComum(const std::string& caminho, std::size_t limite, std::string& conteudo, std::string& motivo) {
  motivo.clear();
  conteudo.clear();
  // Backup semantics opens a folder too, so that it is named as one.
  const HANDLE arquivo = CreateFileW(Largo(caminho).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // Only a missing file or folder leaves motivo empty. That empty reason is how a caller tells
  // absence from refusal.
  if (arquivo == INVALID_HANDLE_VALUE) {
    switch (const DWORD erro = GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        break;  // absent: no error, every key has its default
      case ERROR_ACCESS_DENIED: motivo = "permissão negada"; break;
      case ERROR_SHARING_VIOLATION: motivo = "em uso por outro programa"; break;
      case ERROR_FILENAME_EXCED_RANGE: motivo = "nome longo demais"; break;
      default: motivo = "erro " + std::to_string(erro) + " do sistema"; break;
    }
    return false;
  }
  // Closes the handle on every return below, whether the read succeeded or not.
  struct Fecha {
    HANDLE h;
    ~Fecha() { CloseHandle(h); }
  } fecha{arquivo};

  // Only disk files pass. Consoles and other character devices, pipes, and unknown types are
  // refused before any read.
  switch (GetFileType(arquivo)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: motivo = "é um dispositivo, não um arquivo comum"; return false;
    case FILE_TYPE_PIPE: motivo = "é um FIFO, não um arquivo comum"; return false;
    default: motivo = "não é um arquivo comum"; return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(arquivo, &info)) {
    motivo = "erro " + std::to_string(GetLastError()) + " do sistema";
    return false;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    motivo = "é um diretório";
    return false;
  }
  // The limit is shown in whole MB, rounded down. A limit of 2 MB plus 5 bytes reads "maior que 2
  // MB", and any limit under 1 MB reads "0 MB".
  const std::string excesso = "maior que " + std::to_string(limite / (1024 * 1024)) + " MB";
  // The high and low 32-bit halves form the size: a high word of 1 and a low word of 0 give
  // 4294967296.
  const unsigned long long tamanho = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (tamanho > limite) {
    motivo = excesso;
    return false;
  }
  char bloco[4096];
  for (;;) {
    DWORD lidos = 0;
    if (!ReadFile(arquivo, bloco, sizeof bloco, &lidos, nullptr)) {
      motivo = "erro de entrada e saída";
      return false;
    }
    // ReadFile reporting zero bytes read marks the end of the file.
    if (lidos == 0) break;
    conteudo.append(bloco, lidos);
    // A file that grows while it is read is held to the same bound.
    if (conteudo.size() > limite) {
      motivo = excesso;
      return false;
    }
  }
  return true;
}

}  // namespace Plataforma
