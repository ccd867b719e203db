/*
 * Splits appended log text into lines, treating CR LF, LF and a lone CR each as one break, and
 * folds such text into a single log line.
 */
#include "InterfaceUsuario.h"

std::vector<std::string> DivideLinhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::string atual;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c == '\r' || c == '\n') {
      linhas.push_back(atual);
      atual.clear();
      // The LF after a CR is skipped, so CR LF closes one line, not two.
      if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
    } else {
      atual += c;
    }
  }
  const bool terminaEmQuebra = !texto.empty() && (texto.back() == '\n' || texto.back() == '\r');
  // Example: "a\nb" gives two lines, "a\n" gives one, and "" gives one empty line.
  if (!terminaEmQuebra || linhas.empty()) linhas.push_back(atual);
  return linhas;
}

std::string LinhaUnica(const std::string& texto) {
  std::string resultado;
  for (const std::string& linha : DivideLinhas(texto)) {
    std::size_t inicio = 0, fim = linha.size();
    while (inicio < fim && static_cast<unsigned char>(linha[inicio]) <= ' ') ++inicio;
    while (fim > inicio && static_cast<unsigned char>(linha[fim - 1]) <= ' ') --fim;
    if (inicio == fim) continue;
    if (!resultado.empty()) resultado += " / ";
    resultado.append(linha, inicio, fim - inicio);
  }
  return resultado;
}
