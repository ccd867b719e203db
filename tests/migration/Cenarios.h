// Data sets shared by the insertion tests, and readers that put a table's
// rows in a form a test can compare.
#pragma once

#include "AmbienteMigracao.h"

#include <ostream>

const char* NomeAlvo(AlvoBanco alvo);
// How test names and failure reports show a database.
inline void PrintTo(AlvoBanco alvo, std::ostream* saida) { *saida << NomeAlvo(alvo); }

// Area code 21: prefixes, generic prefixes, phonebook entries and a DIGITO9
// with 21 and 22 at status 0. The same rows suit both databases.
void PreparaDDD21(const BancoTemporario& banco);
// Area code 11 likewise, with its excluded ranges, a 'CP' prefix whose twin
// is refused, and a generic prefix 01170 already present.
void PreparaDDD11(const BancoTemporario& banco);

Tabela Ordenada(Tabela linhas);
// PREFIXO: prefix, kind, city code, PRE_DEGRAU and OPE_CODIGO ("<nulo>" for NULL).
Tabela Prefixos(const BancoTemporario& banco);
// CONTATO, every column, by code.
Tabela Contatos(const BancoTemporario& banco);

// The bytes as an SQL binary string (x'...'): a fixture statement carries any
// byte this way, a NUL included, which would end a quoted text.
std::string LiteralBinario(const std::string& bytes);
