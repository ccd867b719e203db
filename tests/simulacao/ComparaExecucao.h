// A preview's log against a real run on a copy of the same databases: the
// same steps in the log, and the same rows changed as the dumps before and
// after the real run show them.
#pragma once

#include <string>
#include <vector>

// Both databases as text, as Instalacao::Despejo gives them: a "=== " line
// with the role's file name before each DespejaBanco text.
std::string DespejoDasBases(const std::string& principal, const std::string& tarifacao);

// The preview's log without what only a preview writes: its opening lines,
// its notes on DIGITO9 and the closing summary.
std::vector<std::string> LogSemSimulacao(const std::vector<std::string>& log);

// The summary of a preview's log (after its "nada foi alterado" line, or,
// when a failure ended it, its "até a falha" line), read back from its tables
// into one line per fact: "Vortalinex: DDD 21: prefixos incluídos: 2" for
// each cell that is not "-" ("Tarifação: 09 (regra fixa): outros prefixos
// removidos: 1" for the fixed rule's row), "Vortalinex: DDD 21: situação de
// \"A realizar\" para \"Finalizado\"" for each area code of a status line,
// "Vortalinex: tabela DIGITO9 criada e preenchida com 14 DDDs". A line the
// reading cannot place, and a total that is not its column's sum, come back
// as lines of their own, which ComparaResumoComDespejos reports.
std::vector<std::string> ResumoDoLog(const std::vector<std::string>& log);

// "" when the preview's summary tells, per database, table, area code and
// kind of change (included, changed, removed), the rows that changed from
// `antes` to `depois`, and each status change of DIGITO9 that it tells ends
// as the real run left it; otherwise what differs.
std::string ComparaResumoComDespejos(const std::vector<std::string>& resumo, const std::string& antes,
                                     const std::string& depois);
