#include "InterfaceUsuario.h"

std::vector<std::string> DivideLinhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::string atual;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c == '\r' || c == '\n') {
      linhas.push_back(atual);
      atual.clear();
      if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
    } else {
      atual += c;
    }
  }
  const bool terminaEmQuebra = !texto.empty() && (texto.back() == '\n' || texto.back() == '\r');
  if (!terminaEmQuebra || linhas.empty()) linhas.push_back(atual);
  return linhas;
}
