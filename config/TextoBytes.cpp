/*
 * Two byte-level text helpers: one trims bytes of code 0 to 32 from both ends, the other
 * uppercases only ASCII letters and leaves every other byte unchanged.
 */
#include "TextoBytes.h"

std::string AparaControle(const std::string& texto) {
  // The cast to unsigned keeps bytes of 128 and above, such as those inside UTF-8 sequences, from
  // counting as control bytes and being trimmed.
  auto controle = [](char c) { return static_cast<unsigned char>(c) < 33; };
  std::size_t inicio = 0;
  std::size_t fim = texto.size();
  while (inicio < fim && controle(texto[inicio])) ++inicio;
  while (fim > inicio && controle(texto[fim - 1])) --fim;
  return texto.substr(inicio, fim - inicio);
}

std::string MaiusculasAscii(std::string texto) {
  for (char& c : texto)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return texto;
}
