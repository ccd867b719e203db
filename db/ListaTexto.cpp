/*
 * Line storage for TListaTexto with name=value lookups. The name is the text before a line's first
 * '=' and is matched without regard to case. Values, SetValue and Remove all find their line
 * through IndexOfName.
 */
#include "ListaTexto.h"

#include <algorithm>
#include <cctype>

namespace {

std::string maiusculas(std::string s) {
  // The unsigned char parameter keeps bytes above 127 from reaching toupper as negative values.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

std::string TListaTexto::Text() const {
  std::string texto;
  for (std::size_t i = 0; i < linhas_.size(); ++i) {
    if (i > 0) texto += '\n';
    texto += linhas_[i];
  }
  return texto;
}

int TListaTexto::IndexOfName(const std::string& nome) const {
  const std::string procurado = maiusculas(nome);
  for (std::size_t i = 0; i < linhas_.size(); ++i) {
    const std::size_t igual = linhas_[i].find('=');
    if (igual == std::string::npos) continue;
    // The first matching line wins, so a repeated name finds its earliest entry.
    if (maiusculas(linhas_[i].substr(0, igual)) == procurado) return static_cast<int>(i);
  }
  return -1;
}

std::string TListaTexto::Values(const std::string& nome) const {
  const int i = IndexOfName(nome);
  if (i < 0) return "";
  return linhas_[static_cast<std::size_t>(i)].substr(linhas_[static_cast<std::size_t>(i)].find('=') + 1);
}

void TListaTexto::SetValue(const std::string& nome, const std::string& valor) {
  const int i = IndexOfName(nome);
  if (i < 0)
    linhas_.push_back(nome + "=" + valor);
  else
    linhas_[static_cast<std::size_t>(i)] = nome + "=" + valor;
}

void TListaTexto::Remove(const std::string& nome) {
  // Removes every line with that name, not only the first.
  int i;
  while ((i = IndexOfName(nome)) >= 0) linhas_.erase(linhas_.begin() + i);
}
