#include "Programa.h"

#include <locale.h>

#ifdef _WIN32
#include <windows.h>

#include "Plataforma.h"
#else
#include <unistd.h>
#endif

#include <climits>
#include <vector>

#include "InterfaceUsuario.h"

std::string DiretorioPrograma;
TMDados* MDados = nullptr;

std::string DiretorioDoPrograma(const std::string& caminhoPrograma) {
#ifdef _WIN32
  const auto corte = caminhoPrograma.find_last_of("\\/");
#else
  const auto corte = caminhoPrograma.find_last_of('/');
#endif
  if (corte == std::string::npos) return "";
  return caminhoPrograma.substr(0, corte + 1);
}

std::string CaminhoProgramaEmExecucao() {
#ifdef _WIN32
  std::vector<wchar_t> caminho(32768);  // the longest path Windows has
  const DWORD n = GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
  if (n == 0 || n >= caminho.size()) return "";
  return Plataforma::Utf8(std::wstring(caminho.data(), n));
#else
  std::vector<char> caminho(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", caminho.data(), caminho.size() - 1);
  if (n <= 0) return "";
  return std::string(caminho.data(), static_cast<std::size_t>(n));
#endif
}

std::string TextoCaixaFalha(const std::string& mensagem) {
  if (!mensagem.empty() && static_cast<unsigned char>(mensagem.back()) > '.') return mensagem + ".";
  return mensagem;
}

std::string LinhaFalha(const std::string& mensagem) {
  const std::string linha = LinhaUnica(mensagem);
  return "Falha: " + (linha.empty() ? std::string("(sem descrição)") : linha);
}

void AdotaLocalidadeDoAmbiente() {
  setlocale(LC_ALL, "");
  setlocale(LC_NUMERIC, "C");
}
