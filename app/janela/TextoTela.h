// The system's strings are UTF-8 bytes; what comes from a database or a
// server message may be Latin-1 instead. The screen shows either.
#pragma once

#include <QString>
#include <string>

// UTF-8 when the bytes are valid UTF-8, Latin-1 otherwise.
QString TextoParaTela(const std::string& bytes);
