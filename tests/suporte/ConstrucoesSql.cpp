// The list of what Firebird 2.5, 3.0, 4.0 and 5.0 added to the SQL that 2.1
// understands, as far as a statement of this tool could run into it.
//
// Sources:
// - Firebird 3 documentation, Debian package firebird3.0-doc:
//   /usr/share/doc/firebird3.0-doc/doc/sql.extensions/README.keywords
//   ("SQL keywords introduced in different server versions": the sections
//   "Firebird 2.5" and "Firebird 3.0", reserved and non-reserved words);
//   the feature READMEs beside it (README.window_functions, README.subroutines,
//   README.offset_fetch, README.hex_literals, README.alternate_string_quoting,
//   README.cursor_variables, README.substring_similar, README.exception_handling,
//   README.autonomous_transactions, README.column_type_psql, README.user_management);
//   /usr/share/doc/firebird3.0-doc/doc/WhatsNew.gz (the "New feature" entries of
//   v3.0 Alpha 1 to the final release: CONTINUE, Boolean data type, sub-functions
//   and sub-procedures in PSQL and EXECUTE BLOCK, RDB$RECORD_VERSION, identity
//   columns, window functions, packages, DDL triggers).
// - Firebird 4.0 Release Notes, chapter "Reserved Words and Changes" (newly
//   reserved words), and Firebird 5.0 Release Notes, same chapter (5.0
//   reserves no new word; the keywords it adds are non-reserved). These are
//   not in a Debian package; the words were taken from the published notes.
//
// Non-reserved words of a later version are listed only where using them
// means using that version's feature (a function call, a statement); as
// names they are harmless everywhere. Reserved words are listed as words:
// a later server refuses them even as a column or variable name.
#include "ConstrucoesSql.h"

#include <cctype>

namespace {

struct Palavra {
  const char* palavra;
  const char* versao;
  bool soComoFuncao;  // only when followed by "(": a function of that version
};

const Palavra Palavras[] = {
    // 2.5, reserved (README.keywords; SQLSTATE from the 2.5 release notes).
    {"SIMILAR", "2.5", false},
    {"SQLSTATE", "2.5", false},
    // 2.5, features of non-reserved words.
    {"AUTONOMOUS", "2.5", false},  // IN AUTONOMOUS TRANSACTION
    {"BIN_NOT", "2.5", true},
    {"CHAR_TO_UUID", "2.5", true},
    {"UUID_TO_CHAR", "2.5", true},
    {"MAPPING", "2.5", false},
    {"TWO_PHASE", "2.5", false},
    // 3.0, reserved (README.keywords).
    {"BOOLEAN", "3.0", false},
    {"CORR", "3.0", false},
    {"COVAR_POP", "3.0", false},
    {"COVAR_SAMP", "3.0", false},
    {"DETERMINISTIC", "3.0", false},
    {"FALSE", "3.0", false},
    {"OFFSET", "3.0", false},
    {"OVER", "3.0", false},
    {"RDB$RECORD_VERSION", "3.0", false},
    {"REGR_AVGX", "3.0", false},
    {"REGR_AVGY", "3.0", false},
    {"REGR_COUNT", "3.0", false},
    {"REGR_INTERCEPT", "3.0", false},
    {"REGR_R2", "3.0", false},
    {"REGR_SLOPE", "3.0", false},
    {"REGR_SXX", "3.0", false},
    {"REGR_SXY", "3.0", false},
    {"REGR_SYY", "3.0", false},
    {"RETURN", "3.0", false},
    {"ROW", "3.0", false},
    {"SCROLL", "3.0", false},
    {"STDDEV_POP", "3.0", false},
    {"STDDEV_SAMP", "3.0", false},
    {"TRUE", "3.0", false},
    {"UNKNOWN", "3.0", false},
    {"VAR_POP", "3.0", false},
    {"VAR_SAMP", "3.0", false},
    // DELETING, INSERTING and UPDATING became reserved in 3.0; as trigger
    // context variables they are older, and the tool sends no trigger.
    {"DELETING", "3.0", false},
    {"INSERTING", "3.0", false},
    {"UPDATING", "3.0", false},
    // 3.0, features of non-reserved words.
    {"ROW_NUMBER", "3.0", true},
    {"RANK", "3.0", true},
    {"DENSE_RANK", "3.0", true},
    {"LAG", "3.0", true},
    {"LEAD", "3.0", true},
    {"FIRST_VALUE", "3.0", true},
    {"LAST_VALUE", "3.0", true},
    {"NTH_VALUE", "3.0", true},
    {"RDB$ERROR", "3.0", true},
    {"ACOSH", "3.0", true},
    {"ASINH", "3.0", true},
    {"ATANH", "3.0", true},
    {"ENCRYPT", "3.0", false},
    {"DECRYPT", "3.0", false},
    {"CONTINUE", "3.0", false},
    {"IDENTITY", "3.0", false},
    {"PACKAGE", "3.0", false},
    {"LINGER", "3.0", false},
    {"USAGE", "3.0", false},
    {"RELATIVE", "3.0", false},
    {"ABSOLUTE", "3.0", false},
    {"PRIOR", "3.0", false},
    // 4.0, reserved (Firebird 4.0 Release Notes).
    {"BINARY", "4.0", false},
    {"DECFLOAT", "4.0", false},
    {"INT128", "4.0", false},
    {"LATERAL", "4.0", false},
    {"LOCAL", "4.0", false},
    {"LOCALTIME", "4.0", false},
    {"LOCALTIMESTAMP", "4.0", false},
    {"PUBLICATION", "4.0", false},
    {"RDB$GET_TRANSACTION_CN", "4.0", false},
    {"RDB$ROLE_IN_USE", "4.0", false},
    {"RDB$SYSTEM_PRIVILEGE", "4.0", false},
    {"RESETTING", "4.0", false},
    {"TIMEZONE_HOUR", "4.0", false},
    {"TIMEZONE_MINUTE", "4.0", false},
    {"UNBOUNDED", "4.0", false},
    {"VARBINARY", "4.0", false},
    {"WINDOW", "4.0", false},
    {"WITHOUT", "4.0", false},
};

bool Inicio(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool Meio(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

struct Token {
  std::string texto;  // upper case; a single character for punctuation
  bool palavra = false;
};

// Words and punctuation, with literals, quoted names and comments left out.
// A literal stands as one token "'" so that "x'..'" (a 2.5 hex literal) and
// "q'{..}'" (3.0 alternate quoting) can be seen by what comes before it.
std::vector<Token> Tokens(const std::string& sql) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'') {
      ++i;
      while (i < sql.size()) {
        if (sql[i] == '\'' && i + 1 < sql.size() && sql[i + 1] == '\'') {
          i += 2;
        } else if (sql[i] == '\'') {
          ++i;
          break;
        } else {
          ++i;
        }
      }
      tokens.push_back({"'", false});
    } else if (c == '"') {
      const std::size_t fim = sql.find('"', i + 1);
      i = fim == std::string::npos ? sql.size() : fim + 1;
      tokens.push_back({"\"", false});
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const std::size_t fim = sql.find('\n', i);
      i = fim == std::string::npos ? sql.size() : fim + 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t fim = sql.find("*/", i + 2);
      i = fim == std::string::npos ? sql.size() : fim + 2;
    } else if (Inicio(c)) {
      std::string palavra;
      while (i < sql.size() && Meio(sql[i])) palavra += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
      tokens.push_back({palavra, true});
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      tokens.push_back({std::string(1, c), false});
      ++i;
    }
  }
  return tokens;
}

}  // namespace

const std::vector<ConstrucaoRecente>& PalavrasListadas() {
  static const std::vector<ConstrucaoRecente> lista = [] {
    std::vector<ConstrucaoRecente> l;
    for (const Palavra& p : Palavras) l.push_back({std::string(p.palavra) + (p.soComoFuncao ? "(" : ""), p.versao});
    return l;
  }();
  return lista;
}

std::vector<ConstrucaoRecente> ConstrucoesRecentes(const std::string& sql) {
  const std::vector<Token> t = Tokens(sql);
  std::vector<ConstrucaoRecente> achadas;
  const auto proximo = [&](std::size_t i) { return i + 1 < t.size() ? t[i + 1].texto : std::string(); };
  bool excecaoAberta = false;  // an EXCEPTION statement up to its ';'
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::string& w = t[i].texto;
    if (w == ";") excecaoAberta = false;
    if (!t[i].palavra) continue;
    for (const Palavra& p : Palavras) {
      if (w != p.palavra) continue;
      if (p.soComoFuncao && proximo(i) != "(") continue;
      achadas.push_back({w + (p.soComoFuncao ? "(" : ""), p.versao});
    }
    // Constructs made of words that are older on their own.
    if ((w == "X" || w == "Q") && proximo(i) == "'") achadas.push_back({w + "'…'", w == "X" ? "2.5" : "3.0"});
    if (w == "DECLARE" && (proximo(i) == "FUNCTION" || proximo(i) == "PROCEDURE"))
      achadas.push_back({"DECLARE " + proximo(i), "3.0"});
    if (w == "FETCH" && (proximo(i) == "FIRST" || proximo(i) == "NEXT")) achadas.push_back({"FETCH " + proximo(i), "3.0"});
    if (w == "EXCEPTION") excecaoAberta = true;
    if (w == "USING" && excecaoAberta) achadas.push_back({"EXCEPTION … USING", "3.0"});
    if (w == "TYPE" && proximo(i) == "OF" && i + 2 < t.size() && t[i + 2].texto == "COLUMN")
      achadas.push_back({"TYPE OF COLUMN", "2.5"});
    if (w == "DATA" && proximo(i) == "SOURCE") achadas.push_back({"ON EXTERNAL DATA SOURCE", "2.5"});
    if ((w == "CREATE" || w == "ALTER" || w == "DROP") && proximo(i) == "USER")
      achadas.push_back({w + " USER", "2.5"});
  }
  return achadas;
}
