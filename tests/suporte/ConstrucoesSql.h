// What the statements this tool sends must stay clear of, so that they run on
// every Firebird server the product's installations have: from 2.1, the
// first that tells its engine version, to 5.0. Only Firebird 3 runs here
// (Debian carries no other), so the other versions are checked on the
// statements' texts, against one list: the words and constructs each later
// version brought, and the words Firebird 4 and 5 reserve. The list and its
// sources are in ConstrucoesSql.cpp.
#pragma once

#include <string>
#include <vector>

// One construct a statement must not use, and why.
struct ConstrucaoRecente {
  std::string nome;    // as found: "ROW_NUMBER(", "OVER", "EXCEPTION … USING"
  std::string versao;  // the version that brought it or reserved the word: "2.5", "3.0", "4.0"
};

// Every listed construct found in `sql`, in the order found. String
// literals, quoted identifiers and comments are not looked into: a value or
// a name between quotes is not the server's syntax.
std::vector<ConstrucaoRecente> ConstrucoesRecentes(const std::string& sql);

// The words of the list: every one a test must be able to find.
const std::vector<ConstrucaoRecente>& PalavrasListadas();
