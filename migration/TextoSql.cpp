#include "TextoSql.h"

#include <cstdio>

std::string q(const std::string& texto) {
  std::string resultado;
  resultado.reserve(texto.size() + 2);
  resultado += '\'';
  for (char c : texto) {
    if (c == '\'') resultado += '\'';
    resultado += c;
  }
  resultado += '\'';
  return resultado;
}

ComandoSql& ComandoSql::Sql(const std::string& trecho) {
  texto_ += trecho;
  parametrizado_ += trecho;
  return *this;
}

ComandoSql& ComandoSql::Valor(const std::string& valor) {
  texto_ += q(valor);
  // Typed as the literal would be (its own length, character set NONE), so
  // that the server meets the value where the literal stood: a value its
  // column cannot take fails there, with the error the literal gets, and not
  // on the way in under a generic "Dynamic SQL Error".
  parametrizado_ += "CAST(? AS VARCHAR(" + std::to_string(valor.empty() ? 1 : valor.size()) + ") CHARACTER SET NONE)";
  valores_.emplace_back(valor);
  return *this;
}

std::string FormaNoveDigitos(const std::string& texto) {
  if (texto.size() < 2) return texto + "9";
  return texto.substr(0, 2) + "9" + texto.substr(2);
}

std::string ControlesVisiveis(const std::string& texto) {
  std::string visivel;
  for (unsigned char c : texto) {
    if (c < 32 || c == 127) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      visivel += escape;
    } else {
      visivel += static_cast<char>(c);
    }
  }
  return visivel;
}

std::string SemEspacosIniciais(const std::string& texto) {
  const std::size_t inicio = texto.find_first_not_of(' ');
  return inicio == std::string::npos ? std::string() : texto.substr(inicio);
}

bool LiteralInteiro(const std::string& texto) {
  std::size_t i = (!texto.empty() && texto[0] == '-') ? 1 : 0;
  if (i == texto.size()) return false;
  for (; i < texto.size(); ++i) {
    if (texto[i] < '0' || texto[i] > '9') return false;
  }
  return true;
}

bool InteiroSimples(const std::string& texto) {
  if (!LiteralInteiro(texto)) return false;
  const std::string digitos = texto[0] == '-' ? texto.substr(1) : texto;
  if (digitos.size() > 18) return false;
  if (digitos.size() > 1 && digitos[0] == '0') return false;
  return !(texto[0] == '-' && digitos == "0");
}
