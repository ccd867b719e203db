// A database as text: every user table with its rows byte for byte (the
// journal's tables without theirs), its indexes and the rights given on it,
// in an order that depends on nothing but the content, so that two databases
// compare equal exactly when their text does.
#pragma once

#include <string>

// `banco`: a file path (embedded) or a server:path string; read as SYSDBA
// with the password in INSERE9_SENHA_DESPEJO ("masterkey" when unset).
// `comDiario`: the journal's rows as well (the same installation before and
// after something must then compare equal).
std::string DespejaBanco(const std::string& banco, bool comDiario = false);

// A text's bytes as the dump writes them: control bytes, DEL, "\\" and "|"
// as \xNN, so that a row stays one line and its columns stay apart.
std::string BytesVisiveis(const std::string& bytes);
