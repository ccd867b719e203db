// An ordered list of text lines, with name=value access for parameter lists.
#pragma once

#include <string>
#include <vector>

class TListaTexto {
 public:
  void Clear() { linhas_.clear(); }
  void Add(const std::string& linha) { linhas_.push_back(linha); }
  std::size_t Count() const { return linhas_.size(); }
  const std::string& operator[](std::size_t i) const { return linhas_.at(i); }
  const std::vector<std::string>& Linhas() const { return linhas_; }

  // Lines joined by line feeds, as one statement text.
  std::string Text() const;

  // name=value entries; names compare without regard to letter case.
  int IndexOfName(const std::string& nome) const;
  std::string Values(const std::string& nome) const;  // "" when absent
  void SetValue(const std::string& nome, const std::string& valor);  // appends when absent
  void Remove(const std::string& nome);

 private:
  std::vector<std::string> linhas_;
};
