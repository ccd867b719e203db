// Text helpers shared by every statement the engine builds.
#pragma once

#include <string>

// The text as an SQL string literal: wrapped in single quotes, every single
// quote inside it doubled. Bytes are copied untouched.
std::string q(const std::string& texto);

// The text with "9" inserted after its second character; a text shorter than
// two characters gets the "9" at its end.
std::string FormaNoveDigitos(const std::string& texto);

// Without the characters of code below 33 at either end.
std::string AparaControle(const std::string& texto);

// Without its leading blanks.
std::string SemEspacosIniciais(const std::string& texto);

// Whether the text can stand bare in a statement as an integer: an optional
// minus sign followed by at least one decimal digit, and nothing else.
bool LiteralInteiro(const std::string& texto);

// Whether the text is an integer exactly as the server writes one back: an
// optional minus sign, then at most 18 digits without leading zeros. Such a
// value means the same bare in a statement and read from a text.
bool InteiroSimples(const std::string& texto);
