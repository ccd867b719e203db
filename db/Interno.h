// The access layer's own texts and helpers, for its source files only.
#pragma once

#include <string>

inline constexpr const char* TextoJaIniciada = "Transaction has already been started";
inline constexpr const char* TextoMudancaConectado = "Cannot change while connected";
inline constexpr const char* TextoNaoConectado = "Database is not connected";
