#include "Diario.h"

#include <cctype>
#include <stdexcept>

#include "Execucao.h"
#include "TextoBytes.h"

using namespace execucao;

// A row is kept in 2000 bytes: the product's widest table (CONTATO) takes a
// few hundred, and a wider record costs every insert of the journal its
// whole declared size. A row that does not fit fails its statement, and so
// its area code, visibly.
const std::array<std::string, 6> ComandosCriacaoDiario = {
    "CREATE TABLE DIGITO9_CORRIDA (COR_ID INTEGER NOT NULL PRIMARY KEY, COR_DATA TIMESTAMP, "
    "COR_MAQUINA VARCHAR(255) CHARACTER SET NONE, COR_USUARIO VARCHAR(255) CHARACTER SET NONE, "
    "COR_DESFEITA TIMESTAMP)",
    "CREATE TABLE DIGITO9_DIARIO (DIA_CORRIDA INTEGER NOT NULL, DIA_ORDEM INTEGER NOT NULL, "
    "DIA_DDD VARCHAR(8) CHARACTER SET NONE, DIA_TABELA VARCHAR(31) CHARACTER SET NONE NOT NULL, "
    "DIA_ACAO CHAR(1) CHARACTER SET NONE NOT NULL, DIA_CHAVE VARCHAR(255) CHARACTER SET NONE, "
    "DIA_DBKEY CHAR(8) CHARACTER SET OCTETS, DIA_ANTES VARCHAR(2000) CHARACTER SET NONE, "
    "DIA_DEPOIS VARCHAR(2000) CHARACTER SET NONE, PRIMARY KEY (DIA_CORRIDA, DIA_ORDEM))",
    "GRANT ALL ON DIGITO9_CORRIDA TO BILVORTIX WITH GRANT OPTION",
    "GRANT ALL ON DIGITO9_CORRIDA TO PRIVORTIX WITH GRANT OPTION",
    "GRANT ALL ON DIGITO9_DIARIO TO BILVORTIX WITH GRANT OPTION",
    "GRANT ALL ON DIGITO9_DIARIO TO PRIVORTIX WITH GRANT OPTION",
};

const std::array<const char*, 4> TabelasDiario = {"PREFIXO", "CONTATO", "PREFGEN", "DIGITO9"};

namespace {

constexpr char Separador = '\x1f';

bool Identificador(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Where the word `palavra` (upper case) stands in `texto` from `inicio`,
// outside quoted text, in any case and not inside a longer name.
std::size_t AchaPalavra(const std::string& texto, const std::string& palavra, std::size_t inicio = 0) {
  bool aspas = false;
  for (std::size_t i = inicio; i < texto.size(); ++i) {
    if (texto[i] == '\'') aspas = !aspas;
    if (aspas) continue;
    if (texto.size() - i < palavra.size()) break;
    if ((i > 0 && Identificador(texto[i - 1])) ||
        (i + palavra.size() < texto.size() && Identificador(texto[i + palavra.size()])))
      continue;
    if (MaiusculasAscii(texto.substr(i, palavra.size())) == palavra) return i;
  }
  return std::string::npos;
}

std::size_t PulaEspacos(const std::string& texto, std::size_t i) {
  while (i < texto.size() && std::isspace(static_cast<unsigned char>(texto[i]))) ++i;
  return i;
}

std::string LeNome(const std::string& texto, std::size_t& i) {
  i = PulaEspacos(texto, i);
  const std::size_t inicio = i;
  while (i < texto.size() && Identificador(texto[i])) ++i;
  return MaiusculasAscii(texto.substr(inicio, i - inicio));
}

// The parts of a parenthesized list that starts at `abre`, split at the
// commas of its own level; `fim` is left after its closing parenthesis.
std::vector<std::string> Lista(const std::string& texto, std::size_t abre, std::size_t& fim) {
  std::vector<std::string> partes;
  std::string atual;
  int nivel = 0;
  bool aspas = false;
  for (std::size_t i = abre; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c == '\'') aspas = !aspas;
    if (!aspas && c == '(') {
      if (nivel++ == 0) continue;
    } else if (!aspas && c == ')') {
      if (--nivel == 0) {
        partes.push_back(AparaControle(atual));
        fim = i + 1;
        return partes;
      }
    } else if (!aspas && c == ',' && nivel == 1) {
      partes.push_back(AparaControle(atual));
      atual.clear();
      continue;
    }
    atual += c;
  }
  throw std::logic_error("lista sem fim: " + texto);
}

}  // namespace

namespace {

std::string InicioOrdem(const std::string& id) {
  // The order of the run's records: a counter of the attachment (the
  // product's accounts may not make a sequence), taken up from the journal
  // when the attachment is new to the run; a rolled-back area code leaves
  // only a gap.
  return "O = CAST(RDB$GET_CONTEXT('USER_SESSION', 'DIGITO9_ORDEM') AS INTEGER); IF (O IS NULL) THEN O = (SELECT "
         "COALESCE(MAX(DIA_ORDEM), 0) FROM DIGITO9_DIARIO WHERE DIA_CORRIDA = " +
         id + "); ";
}

}  // namespace

std::optional<MudancaLinha> LeMudanca(const std::string& texto) {
  std::size_t i = 0;
  const std::string verbo = LeNome(texto, i);
  MudancaLinha m;
  if (verbo == "UPDATE" || verbo == "DELETE") {
    if (verbo == "DELETE" && LeNome(texto, i) != "FROM") return std::nullopt;
    m.acao = verbo == "UPDATE" ? 'U' : 'D';
    m.tabela = LeNome(texto, i);
    const std::size_t onde = AchaPalavra(texto, "WHERE", i);
    m.condicao = onde == std::string::npos ? "1 = 1" : AparaControle(texto.substr(onde + 5));
    return m;
  }
  if (verbo == "INSERT") {
    if (LeNome(texto, i) != "INTO") return std::nullopt;
    m.acao = 'I';
    m.tabela = LeNome(texto, i);
    i = PulaEspacos(texto, i);
    if (i >= texto.size() || texto[i] != '(') throw std::logic_error("inclusão sem colunas: " + texto);
    for (std::string& coluna : Lista(texto, i, i)) m.colunas.push_back(MaiusculasAscii(std::move(coluna)));
    const std::size_t valores = AchaPalavra(texto, "VALUES", i);
    const std::size_t abre = valores == std::string::npos ? valores : texto.find('(', valores);
    if (abre == std::string::npos) throw std::logic_error("inclusão sem valores: " + texto);
    m.valores = Lista(texto, abre, i);
    if (m.valores.size() != m.colunas.size()) throw std::logic_error("inclusão desencontrada: " + texto);
    return m;
  }
  return std::nullopt;
}

std::optional<LinhaDiario> LeLinhaDiario(const std::string& serializada, std::size_t colunas) {
  // A value that holds the separator itself splits into more fields than
  // the table has columns: such a row is refused, never guessed at.
  std::vector<std::string> campos;
  for (std::size_t inicio = 0;;) {
    const std::size_t fim = serializada.find(Separador, inicio);
    campos.push_back(serializada.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
    if (fim == std::string::npos) break;
    inicio = fim + 1;
  }
  if (campos.size() != colunas) return std::nullopt;
  LinhaDiario linha;
  for (const std::string& campo : campos) {
    if (campo == "N") {
      linha.push_back(std::nullopt);
    } else if (!campo.empty() && campo[0] == 'V') {
      linha.push_back(campo.substr(1));
    } else {
      return std::nullopt;
    }
  }
  return linha;
}

const EstruturaTabela& TDiarioBanco::Estrutura(const std::string& tabela) const {
  const auto achada = tabelas_.find(tabela);
  if (achada == tabelas_.end()) throw std::logic_error("tabela sem diário: " + tabela);
  return achada->second;
}

std::string TDiarioBanco::Serializa(const std::string& tabela, const std::string& apelido) const {
  std::string texto;
  for (const std::string& coluna : Estrutura(tabela).colunas) {
    if (!texto.empty()) texto += " || ASCII_CHAR(31) || ";
    texto += "COALESCE('V' || " + (apelido.empty() ? coluna : apelido + "." + coluna) + ", 'N')";
  }
  return texto;
}

std::string TDiarioBanco::Declaracoes() { return "DECLARE J INTEGER = 0; DECLARE O INTEGER = 0; DECLARE S INTEGER = 0; "; }

std::string TDiarioBanco::Envolve(const std::string& psql, const std::string& ddd) const {
  const std::optional<MudancaLinha> m = LeMudanca(psql);
  if (!m) return psql + "; N = ROW_COUNT; ";
  const EstruturaTabela& e = Estrutura(m->tabela);
  const std::string id = std::to_string(corrida_.id);
  const std::string registro = "INSERT INTO DIGITO9_DIARIO (DIA_CORRIDA, DIA_ORDEM, DIA_DDD, DIA_TABELA, DIA_ACAO, "
                               "DIA_CHAVE, DIA_DBKEY, ";
  const std::string campos = id + ", :O + ROW_NUMBER() OVER (), " + q(ddd) + ", " + q(m->tabela) + ", '" +
                             std::string(1, m->acao) + "', " + (e.chave.empty() ? "NULL" : e.chave) + ", RDB$DB_KEY, " +
                             Serializa(m->tabela);
  std::string texto = InicioOrdem(id);
  if (m->acao == 'I') {
    std::string condicao;
    for (std::size_t c = 0; c < m->colunas.size(); ++c) {
      if (!e.chave.empty() && m->colunas[c] != e.chave) continue;
      if (!condicao.empty()) condicao += " AND ";
      condicao += m->colunas[c] + (MaiusculasAscii(m->valores[c]) == "NULL" ? " IS NULL" : " = " + m->valores[c]);
    }
    texto += psql + "; N = ROW_COUNT; J = 0; IF (N > 0) THEN BEGIN " + registro + "DIA_DEPOIS) SELECT FIRST 1 " +
             campos + " FROM " + m->tabela + " WHERE " + condicao + "; J = ROW_COUNT; END ";
  } else {
    texto += registro + "DIA_ANTES) SELECT " + campos + " FROM " + m->tabela + " WHERE " + m->condicao +
             "; J = ROW_COUNT; " + psql + "; N = ROW_COUNT; ";
    if (m->acao == 'U') {
      texto += "IF (J > 0) THEN UPDATE DIGITO9_DIARIO D SET DIA_DEPOIS = (SELECT " + Serializa(m->tabela, "X") +
               " FROM " + m->tabela + " X WHERE " +
               (e.chave.empty() ? "X.RDB$DB_KEY = D.DIA_DBKEY" : "X." + e.chave + " = D.DIA_CHAVE") +
               ") WHERE D.DIA_CORRIDA = " + id + " AND D.DIA_ORDEM > :O; ";
    }
  }
  // One unit: a failure of the statement takes its records along, since a
  // block that catches it (Lotes.h) would otherwise keep what ran before it.
  return "BEGIN " + texto + Fecho() + "WHEN ANY DO EXCEPTION; END ";
}

// After J records: the counter moves past them, and the run's own row comes
// with its first change on this database, in the same transaction, so that
// a run that changes nothing leaves nothing.
std::string TDiarioBanco::Fecho() const {
  const std::string id = std::to_string(corrida_.id);
  return "IF (J > 0) THEN S = RDB$SET_CONTEXT('USER_SESSION', 'DIGITO9_ORDEM', O + J); "
         "IF (J > 0) THEN IF (NOT EXISTS (SELECT 1 FROM DIGITO9_CORRIDA WHERE COR_ID = " + id +
         ")) THEN INSERT INTO DIGITO9_CORRIDA (COR_ID, COR_DATA, COR_MAQUINA, COR_USUARIO) VALUES (" + id + ", " +
         q(corrida_.data) + ", " + q(corrida_.maquina) + ", " + q(corrida_.usuario) + "); ";
}

std::string TDiarioBanco::BlocoCriacao(const std::string& tabela) const {
  const std::string id = std::to_string(corrida_.id);
  return "EXECUTE BLOCK RETURNS (N INTEGER) AS " + Declaracoes() + "BEGIN " + InicioOrdem(id) +
         "INSERT INTO DIGITO9_DIARIO (DIA_CORRIDA, DIA_ORDEM, DIA_DDD, DIA_TABELA, DIA_ACAO) VALUES (" + id +
         ", :O + 1, '', " + q(tabela) + ", 'C'); J = 1; N = 1; " + Fecho() + "SUSPEND; END";
}

std::string TDiarioBanco::Bloco(const ComandoSql& comando, const std::string& ddd) const {
  std::string psql;
  std::string parametros;
  std::size_t k = 0;
  bool aspas = false;
  for (const char c : comando.Parametrizado()) {
    if (c == '\'') aspas = !aspas;
    if (c != '?' || aspas) {
      psql += c;
      continue;
    }
    if (k >= comando.Valores().size()) throw std::logic_error("parâmetro sem valor: " + comando.Parametrizado());
    const std::string nome = "P" + std::to_string(++k);
    psql += ":" + nome;
    if (!parametros.empty()) parametros += ", ";
    parametros += nome + (std::holds_alternative<std::int64_t>(comando.Valores()[k - 1])
                              ? " BIGINT = ?"
                              : " VARCHAR(32765) CHARACTER SET NONE = ?");
  }
  return "EXECUTE BLOCK " + (parametros.empty() ? std::string() : "(" + parametros + ") ") +
         "RETURNS (N INTEGER) AS " + Declaracoes() + "BEGIN " + Envolve(psql, ddd) + "SUSPEND; END";
}

FormaBloco TDiarioBanco::Jornaliza(const FormaBloco& forma, const std::string& ddd) const {
  static const std::string Conta = "FEITOS = FEITOS + 1;";
  FormaBloco jornalizada = forma;
  jornalizada.declaracoes += Declaracoes() + "DECLARE N INTEGER = 0; ";
  jornalizada.corpo.clear();
  std::size_t inicio = 0;
  for (std::size_t fim; (fim = forma.corpo.find(Conta, inicio)) != std::string::npos; inicio = fim + Conta.size()) {
    std::string comando = AparaControle(forma.corpo.substr(inicio, fim - inicio));
    if (!comando.empty() && comando.back() == ';') comando.pop_back();
    jornalizada.corpo += Envolve(comando, ddd) + Conta + " ";
  }
  return jornalizada;
}

std::map<std::string, EstruturaTabela> LeEstruturas(TIB_Cursor& cursor) {
  std::map<std::string, EstruturaTabela> estruturas;
  for (const char* tabela : TabelasDiario) {
    EstruturaTabela e;
    Define(cursor,
           "SELECT RF.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
           "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = " +
               q(tabela) + " AND F.RDB$COMPUTED_BLR IS NULL ORDER BY RF.RDB$FIELD_POSITION");
    for (cursor.First(); !cursor.Eof(); cursor.Next()) e.colunas.push_back(AparaControle(cursor.Fields(0)->AsString()));
    cursor.Close();
    if (e.colunas.empty()) continue;
    Define(cursor,
           "SELECT S.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = "
           "C.RDB$INDEX_NAME WHERE C.RDB$RELATION_NAME = " +
               q(tabela) + " AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'");
    std::vector<std::string> chave;
    for (cursor.First(); !cursor.Eof(); cursor.Next()) chave.push_back(AparaControle(cursor.Fields(0)->AsString()));
    cursor.Close();
    if (chave.size() == 1) e.chave = chave[0];
    estruturas.emplace(tabela, std::move(e));
  }
  return estruturas;
}

std::int64_t RodaMudanca(TIB_Connection& conexao, TIB_Transaction& transacao, TIB_Cursor& cursor,
                         const TDiarioBanco* diario, const std::string& ddd, const ComandoSql& comando) {
  if (diario != nullptr && LeMudanca(comando.Texto())) {
    TIB_Bloco bloco(conexao, transacao);
    const std::vector<std::int64_t> linha = bloco.ExecutaAvulso(diario->Bloco(comando, ddd), comando.Valores());
    return linha.empty() ? 0 : linha[0];
  }
  if (comando.Valores().empty()) {
    Roda(cursor, comando.Texto());
    return cursor.RowsAffected();
  }
  TIB_Bloco bloco(conexao, transacao);
  bloco.ExecutaAvulso(comando.Parametrizado(), comando.Valores());
  return -1;
}
