// The access layer's own texts and helpers, for its source files only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* TextoJaIniciada = "Transaction has already been started";
inline constexpr const char* TextoMudancaConectado = "Cannot change while connected";
inline constexpr const char* TextoNaoConectado = "Database is not connected";

// Items of a service request: text with a two-byte little-endian length.
inline void AdicionaTextoServico(std::vector<char>& spb, char item, const std::string& valor) {
  spb.push_back(item);
  const std::size_t n = std::min<std::size_t>(valor.size(), 0xFFFF);
  spb.push_back(static_cast<char>(n & 0xFF));
  spb.push_back(static_cast<char>((n >> 8) & 0xFF));
  spb.insert(spb.end(), valor.begin(), valor.begin() + static_cast<std::ptrdiff_t>(n));
}

// Items of a service request: a four-byte little-endian number.
inline void AdicionaInteiroServico(std::vector<char>& spb, char item, std::int32_t valor) {
  spb.push_back(item);
  const auto u = static_cast<std::uint32_t>(valor);
  for (int i = 0; i < 4; ++i) spb.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Items of the service attach block: text with a one-byte length.
inline void AdicionaCurtoServico(std::vector<char>& spb, char item, const std::string& valor) {
  spb.push_back(item);
  const std::size_t n = std::min<std::size_t>(valor.size(), 255);
  spb.push_back(static_cast<char>(n));
  spb.insert(spb.end(), valor.begin(), valor.begin() + static_cast<std::ptrdiff_t>(n));
}
