// Text helpers shared by every statement the engine builds.
#pragma once

#include <string>
#include <vector>

#include "IBBloco.h"
#include "TextoBytes.h"

// The text as an SQL string literal: wrapped in single quotes, every single
// quote inside it doubled. Bytes are copied untouched.
std::string q(const std::string& texto);

// One statement of the engine, written once, in its two forms. It is known
// by its text, with its values quoted inside as q() writes them. The server
// gets it with each value as a parameter, in character set NONE, exactly as
// the blocks send them: a value pasted into the text would end at its first
// NUL (the client reads a statement text up to one), and cut the statement.
class ComandoSql {
 public:
  ComandoSql() = default;
  // A statement with no values in it.
  explicit ComandoSql(const std::string& sql) : texto_(sql), parametrizado_(sql) {}

  // SQL written as it is, in both forms.
  ComandoSql& Sql(const std::string& trecho);
  // A text value: quoted inside the text, a parameter for the server. A
  // value longer than a parameter may be is refused when the statement runs
  // (EIB_ValorError), before anything is sent.
  ComandoSql& Valor(const std::string& valor);

  const std::string& Texto() const { return texto_; }
  const std::string& Parametrizado() const { return parametrizado_; }
  const std::vector<ValorBloco>& Valores() const { return valores_; }

 private:
  std::string texto_;
  std::string parametrizado_;
  std::vector<ValorBloco> valores_;
};

// The text with "9" inserted after its second character; a text shorter than
// two characters gets the "9" at its end.
std::string FormaNoveDigitos(const std::string& texto);


// The text as a log line can show it: each control character (below 32,
// and 127) written as \xNN, every other byte as it is.
std::string ControlesVisiveis(const std::string& texto);

// Without its leading blanks.
std::string SemEspacosIniciais(const std::string& texto);

// Whether the text can stand bare in a statement as an integer: an optional
// minus sign followed by at least one decimal digit, and nothing else.
bool LiteralInteiro(const std::string& texto);

// Whether the text is an integer exactly as the server writes one back: an
// optional minus sign, then at most 18 digits without leading zeros. Such a
// value means the same bare in a statement and read from a text.
bool InteiroSimples(const std::string& texto);
