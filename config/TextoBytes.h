// Text as the databases and the configuration file hold it: bytes, in no
// particular encoding. Shared by every layer.
#pragma once

#include <string>

// Without the bytes of code 32 or lower (blanks and control characters, NUL
// included) at either end: how the product's fields and codes are compared.
std::string AparaControle(const std::string& texto);

// Only a..z turned to A..Z: the product's names are ASCII, and the other
// bytes of a UTF-8 text must pass unchanged.
std::string MaiusculasAscii(std::string texto);
