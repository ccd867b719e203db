// What Linux and Windows do differently, for the few places that care. The
// program keeps every text, file names included, as UTF-8 bytes; Windows
// takes names and environment values as UTF-16, so they are converted at the
// call and nowhere else. On Linux each of these is the plain call.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cstdlib>
#endif

namespace Plataforma {

// The separator of a folder and a name in a path written on this system.
#ifdef _WIN32
inline constexpr char Separador = '\\';
#else
inline constexpr char Separador = '/';
#endif

#ifdef _WIN32

std::wstring Largo(const std::string& utf8);
std::string Utf8(const std::wstring& largo);

std::filesystem::path Caminho(const std::string& texto);
std::string Texto(const std::filesystem::path& caminho);
std::optional<std::string> Variavel(const char* nome);
std::tm HoraLocal(std::time_t t);

// The program's arguments after its name, as UTF-8: main's argv holds them
// in the ANSI code page, where a folder with a letter outside it is lost.
std::vector<std::string> ArgumentosDoProcesso();

// The computer's name as Windows has it (its DNS host name, which is what
// the network and a VORTALINEX.INI written on it use); "" when refused.
std::string NomeComputador();
// The Windows folder: %WINDIR% when set, else what the system says it is.
std::string PastaWindows();

// Reads a file that must be a regular one of at most `limite` bytes; on
// refusal `motivo` says why, in the words of MotivoDoErro. An absent file
// gives false with an empty reason.
bool LeArquivoComum(const std::string& caminho, std::size_t limite, std::string& conteudo, std::string& motivo);

#else

inline std::filesystem::path Caminho(const std::string& texto) { return texto; }
inline std::string Texto(const std::filesystem::path& caminho) { return caminho.string(); }
inline std::optional<std::string> Variavel(const char* nome) {
  const char* valor = std::getenv(nome);
  if (valor == nullptr) return std::nullopt;
  return std::string(valor);
}
inline std::tm HoraLocal(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

#endif

}  // namespace Plataforma
