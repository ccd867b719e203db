// Which Firebird engine each database runs on, and whether the statements
// this tool sends are known to run there.
//
// The tool's client library may be newer than the server it talks to: the
// server decides what SQL it understands. The statements are kept to what
// Firebird 2.1 accepts (the list of what later versions added, and how it is
// checked, sits with the tests: tests/suporte/ConstrucoesSql.cpp); 2.1 is
// also the first engine that tells its version, so an engine that cannot
// tell it is older than anything the statements are known to run on.
#pragma once

#include <optional>
#include <string>

#include "MDados.h"

inline constexpr int VersaoMinimaMaior = 2;
inline constexpr int VersaoMinimaMenor = 1;
inline constexpr const char* VersaoMinimaTexto = "2.1";

inline constexpr const char* ConsultaVersaoServidor =
    "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE";

// Whether an engine version as the server gives it ("2.5.9", "3.0.11",
// "4.0.0") is at least the oldest one supported. Text that does not start
// with two numbers is not.
bool VersaoSuportada(const std::string& versao);

// The engine version of that database, read in a transaction of its own.
// A server that does not know the question (older than 2.1) refuses it: the
// refusal's message is given back in `recusa` and the result is empty.
std::optional<std::string> LeVersaoServidor(TMDados& dados, AlvoBanco alvo, std::string& recusa);

// Reads both databases' engines and writes one line for each
// ("Vortalinex: servidor Firebird 3.0.11"). An engine older than the oldest
// supported, or one that cannot tell its version, raises EVersaoServidor
// with the line that says so: nothing has been changed yet, and nothing
// must be.
void VerificaVersoesServidores(TMDados& dados, ILog& log);

class EVersaoServidor : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
