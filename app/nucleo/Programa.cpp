#include "Programa.h"

#include <locale.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "InterfaceUsuario.h"

std::string DiretorioPrograma;
TMDados* MDados = nullptr;

std::string DiretorioDoPrograma(const std::string& caminhoPrograma) {
  const auto corte = caminhoPrograma.find_last_of('/');
  if (corte == std::string::npos) return "";
  return caminhoPrograma.substr(0, corte + 1);
}

std::string CaminhoProgramaEmExecucao() {
  std::vector<char> caminho(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", caminho.data(), caminho.size() - 1);
  if (n <= 0) return "";
  return std::string(caminho.data(), static_cast<std::size_t>(n));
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
