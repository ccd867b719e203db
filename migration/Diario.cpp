#include "Diario.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "Execucao.h"
#include "TextoBytes.h"

using namespace execucao;

// Row images are as wide as the widest journaled table needs
// (LarguraNecessariaDiario): a record costs its declared width on every
// insert.
std::array<std::string, 6> ComandosCriacaoDiario(std::size_t largura) {
  const std::string imagem = "VARCHAR(" + std::to_string(largura) + ") CHARACTER SET NONE";
  return {
      "CREATE TABLE DIGITO9_CORRIDA (COR_ID INTEGER NOT NULL PRIMARY KEY, COR_DATA TIMESTAMP, "
      "COR_MAQUINA VARCHAR(255) CHARACTER SET NONE, COR_USUARIO VARCHAR(255) CHARACTER SET NONE, "
      "COR_DESFEITA TIMESTAMP)",
      "CREATE TABLE DIGITO9_DIARIO (DIA_CORRIDA INTEGER NOT NULL, DIA_ORDEM INTEGER NOT NULL, "
      "DIA_DDD VARCHAR(8) CHARACTER SET NONE, DIA_TABELA VARCHAR(31) CHARACTER SET NONE NOT NULL, "
      "DIA_ACAO CHAR(1) CHARACTER SET NONE NOT NULL, DIA_CHAVE VARCHAR(255) CHARACTER SET NONE, "
      "DIA_DBKEY CHAR(8) CHARACTER SET OCTETS, DIA_ANTES " +
          imagem + ", DIA_DEPOIS " + imagem + ", PRIMARY KEY (DIA_CORRIDA, DIA_ORDEM))",
      "GRANT ALL ON DIGITO9_CORRIDA TO BILVORTIX WITH GRANT OPTION",
      "GRANT ALL ON DIGITO9_CORRIDA TO PRIVORTIX WITH GRANT OPTION",
      "GRANT ALL ON DIGITO9_DIARIO TO BILVORTIX WITH GRANT OPTION",
      "GRANT ALL ON DIGITO9_DIARIO TO PRIVORTIX WITH GRANT OPTION",
  };
}

std::array<std::string, 2> ComandosAlargaDiario(std::size_t largura) {
  const std::string tipo = " TYPE VARCHAR(" + std::to_string(largura) + ") CHARACTER SET NONE";
  return {"ALTER TABLE DIGITO9_DIARIO ALTER COLUMN DIA_ANTES" + tipo,
          "ALTER TABLE DIGITO9_DIARIO ALTER COLUMN DIA_DEPOIS" + tipo};
}

const std::array<const char*, 4> TabelasDiario = {"PREFIXO", "CONTATO", "PREFGEN", "DIGITO9"};

namespace {

constexpr char Separador = '\x1f';
constexpr char Escape = '\x1e';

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

// The parts of `texto` split at the commas outside quotes and parentheses.
std::vector<std::string> Partes(const std::string& texto) {
  std::vector<std::string> partes(1);
  int nivel = 0;
  bool aspas = false;
  for (const char c : texto) {
    if (c == '\'') aspas = !aspas;
    if (!aspas && c == '(') ++nivel;
    if (!aspas && c == ')') --nivel;
    if (!aspas && nivel == 0 && c == ',') {
      partes.emplace_back();
      continue;
    }
    partes.back() += c;
  }
  return partes;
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
    if (m.acao == 'U') {
      const std::size_t set = AchaPalavra(texto, "SET", i);
      if (set == std::string::npos) throw std::logic_error("alteração sem SET: " + texto);
      const std::size_t fim = onde == std::string::npos ? texto.size() : onde;
      for (const std::string& atribuicao : Partes(texto.substr(set + 3, fim - set - 3))) {
        std::size_t k = 0;
        m.conjunto.push_back(LeNome(atribuicao, k));
        const std::size_t igual = atribuicao.find('=', k);
        if (igual == std::string::npos) throw std::logic_error("atribuição sem valor: " + texto);
        m.atribuidos.push_back(AparaControle(atribuicao.substr(igual + 1)));
      }
    }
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
  // A value is never split by the separator (one that holds it is written
  // escaped); a row of another width, or a field that is none of the forms
  // the journal writes, is refused, never guessed at.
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
      linha.push_back({true, std::nullopt});
    } else if (campo == "-") {
      linha.push_back({false, std::nullopt});
    } else if (!campo.empty() && campo[0] == 'V') {
      linha.push_back({true, campo.substr(1)});
    } else if (!campo.empty() && campo[0] == 'X') {
      // Written only for a value that holds the separator: every escape
      // well formed, and one of them the separator's.
      std::string valor;
      bool separador = false;
      for (std::size_t i = 1; i < campo.size(); ++i) {
        if (campo[i] != Escape) {
          valor += campo[i];
          continue;
        }
        if (++i >= campo.size() || (campo[i] != '0' && campo[i] != '1')) return std::nullopt;
        separador = separador || campo[i] == '1';
        valor += campo[i] == '0' ? Escape : Separador;
      }
      if (!separador) return std::nullopt;
      linha.push_back({true, std::move(valor)});
    } else {
      return std::nullopt;
    }
  }
  return linha;
}

std::string CampoDeValor(const std::optional<std::string>& valor) {
  if (!valor) return "N";
  if (valor->find(Separador) == std::string::npos) return "V" + *valor;
  std::string campo = "X";
  for (const char c : *valor) {
    if (c == Escape) {
      campo += Escape;
      campo += '0';
    } else if (c == Separador) {
      campo += Escape;
      campo += '1';
    } else {
      campo += c;
    }
  }
  return campo;
}

const EstruturaTabela& TDiarioBanco::Estrutura(const std::string& tabela) const {
  const auto achada = tabelas_.find(tabela);
  if (achada == tabelas_.end()) throw std::logic_error("tabela sem diário: " + tabela);
  return achada->second;
}

std::string CampoSerializado(const std::string& coluna, TipoColuna tipo) {
  if (tipo == TipoColuna::Inteiro) return "COALESCE('V' || " + coluna + ", 'N')";
  // As CampoDeValor writes it: a value without the separator as it is.
  return "COALESCE(IIF(POSITION(ASCII_CHAR(31) IN " + coluna + ") > 0, 'X' || REPLACE(REPLACE(" + coluna +
         ", ASCII_CHAR(30), ASCII_CHAR(30) || '0'), ASCII_CHAR(31), ASCII_CHAR(30) || '1'), 'V' || " + coluna +
         "), 'N')";
}

std::string ImagensIguais(const std::string& a, const std::string& b) {
  return "(" + a + ") || '.' = (" + b + ") || '.'";
}

std::string TDiarioBanco::Serializa(const std::string& tabela, const std::string& apelido,
                                    const std::vector<std::string>* colunas) const {
  // Separators and columns not recorded go as one literal each run of them:
  // an update's record keeps a column or two of many, at every row.
  std::string texto;
  std::string constante;
  auto junta = [&](const std::string& termo) { texto += (texto.empty() ? "" : " || ") + termo; };
  const std::vector<std::string>& todas = Estrutura(tabela).colunas;
  for (std::size_t c = 0; c < todas.size(); ++c) {
    if (c > 0) constante += Separador;
    if (colunas != nullptr && std::find(colunas->begin(), colunas->end(), todas[c]) == colunas->end()) {
      constante += '-';
      continue;
    }
    if (!constante.empty()) junta(q(constante));
    constante.clear();
    junta(CampoSerializado(apelido.empty() ? todas[c] : apelido + "." + todas[c], Estrutura(tabela).tipos[c]));
  }
  if (!constante.empty()) junta(q(constante));
  return texto;
}

namespace {

// A column's field in an image, "N" or "V" and its text, when `expressao` is
// a literal the column keeps exactly as written (NULL, a plain integer, a
// text into a text column); nullopt otherwise.
std::optional<std::string> CampoLiteral(const std::string& expressao, TipoColuna tipo) {
  if (MaiusculasAscii(expressao) == "NULL") return "N";
  if (InteiroSimples(expressao)) {
    if (tipo == TipoColuna::Outro) return std::nullopt;
    return "V" + expressao;
  }
  if (tipo != TipoColuna::Texto || expressao.size() < 2 || expressao.front() != '\'' || expressao.back() != '\'')
    return std::nullopt;
  std::string texto;
  for (std::size_t i = 1; i + 1 < expressao.size(); ++i) {
    if (expressao[i] == '\'' && expressao[++i] != '\'') return std::nullopt;  // two literals, not one
    texto += expressao[i];
  }
  return CampoDeValor(texto);
}

}  // namespace

namespace {

// The image of a row of `e` whose columns `nomes` take the literals
// `expressoes`: the other columns written as not recorded, or no image at
// all unless `parcial`.
std::optional<std::string> ImagemDeLiterais(const EstruturaTabela& e, const std::vector<std::string>& nomes,
                                            const std::vector<std::string>& expressoes, bool parcial) {
  std::string imagem;
  for (std::size_t c = 0; c < e.colunas.size(); ++c) {
    if (c > 0) imagem += Separador;
    const auto posicao = std::find(nomes.begin(), nomes.end(), e.colunas[c]);
    if (posicao == nomes.end()) {
      if (!parcial) return std::nullopt;
      imagem += '-';
      continue;
    }
    const std::optional<std::string> campo =
        CampoLiteral(expressoes[static_cast<std::size_t>(posicao - nomes.begin())], e.tipos[c]);
    if (!campo) return std::nullopt;
    imagem += *campo;
  }
  return imagem;
}

}  // namespace

bool TDiarioBanco::InclusaoPrevisivel(const MudancaLinha& m) const {
  const auto achada = tabelas_.find(m.tabela);
  if (m.acao != 'I' || achada == tabelas_.end()) return false;
  const EstruturaTabela& e = achada->second;
  return !e.chave.empty() && !e.gatilhoAntes && m.colunas.size() == e.colunas.size() &&
         std::find(m.colunas.begin(), m.colunas.end(), e.chave) != m.colunas.end();
}

std::optional<std::string> TDiarioBanco::ImagemConjunto(const MudancaLinha& m) const {
  const EstruturaTabela& e = Estrutura(m.tabela);
  if (e.gatilhoAntes) return std::nullopt;
  return ImagemDeLiterais(e, m.conjunto, m.atribuidos, true);
}

std::optional<std::string> TDiarioBanco::ImagemInclusao(const ComandoSql& comando) const {
  // The text with its values written in: each one a literal.
  const std::optional<MudancaLinha> m = LeMudanca(comando.Texto());
  if (!m || !InclusaoPrevisivel(*m)) return std::nullopt;
  return ImagemDeLiterais(Estrutura(m->tabela), m->colunas, m->valores, false);
}

std::string TDiarioBanco::Declaracoes() {
  return "DECLARE J INTEGER = 0; DECLARE O INTEGER = 0; DECLARE S INTEGER = 0; DECLARE R INTEGER = 0; "
         "DECLARE JM INTEGER = 0; DECLARE JK CHAR(8) CHARACTER SET OCTETS; DECLARE JC VARCHAR(255) CHARACTER SET NONE; "
         "DECLARE JA VARCHAR(" +
         std::to_string(LarguraMaximaDiario) + ") CHARACTER SET NONE; ";
}

// The order of the run's records: a counter of the attachment (the
// product's accounts may not make a sequence), taken up from the journal
// when the attachment is new to the run. A block counts in O and hands the
// counter on once, at its end; a rolled-back area code leaves only a gap.
std::string TDiarioBanco::Abertura() const {
  return "O = CAST(RDB$GET_CONTEXT('USER_SESSION', 'DIGITO9_ORDEM') AS INTEGER); IF (O IS NULL) THEN O = (SELECT "
         "COALESCE(MAX(DIA_ORDEM), 0) FROM DIGITO9_DIARIO WHERE DIA_CORRIDA = " +
         std::to_string(corrida_.id) + "); ";
}

// R counts the records of the statements that stood: the run's own row comes
// with its first change on this database, in the same transaction, so that a
// run that changes nothing leaves nothing.
std::string TDiarioBanco::Fecho() const {
  const std::string id = std::to_string(corrida_.id);
  return "IF (R > 0) THEN BEGIN S = RDB$SET_CONTEXT('USER_SESSION', 'DIGITO9_ORDEM', O); "
         "IF (NOT EXISTS (SELECT 1 FROM DIGITO9_CORRIDA WHERE COR_ID = " + id +
         ")) THEN INSERT INTO DIGITO9_CORRIDA (COR_ID, COR_DATA, COR_MAQUINA, COR_USUARIO) VALUES (" + id + ", " +
         q(corrida_.data) + ", " + q(corrida_.maquina) + ", " + q(corrida_.usuario) + "); END ";
}

std::string TDiarioBanco::Envolve(const std::string& psql, const std::string& ddd, const std::string& imagem) const {
  const std::optional<MudancaLinha> m = LeMudanca(psql);
  if (!m) return psql + "; N = ROW_COUNT; ";
  const EstruturaTabela& e = Estrutura(m->tabela);
  const std::string id = std::to_string(corrida_.id);
  const std::string registro = "INSERT INTO DIGITO9_DIARIO (DIA_CORRIDA, DIA_ORDEM, DIA_DDD, DIA_TABELA, DIA_ACAO, "
                               "DIA_CHAVE, DIA_DBKEY, ";
  const std::string chave = e.chave.empty() ? "NULL" : e.chave;
  // A record of a statement that reaches one row follows the counter.
  const std::string campos = id + ", :O + 1, " + q(ddd) + ", " + q(m->tabela) + ", '" + std::string(1, m->acao) +
                             "', " + chave + ", RDB$DB_KEY, ";
  // The records of a statement that may reach many rows, before it runs: one
  // per row, numbered by the block itself, which every server this tool
  // supports can do (a window function could not: Firebird 3 brought them).
  const auto registrosAntes = [&](const std::string& imagemAntes) {
    return "J = 0; FOR SELECT " + chave + ", RDB$DB_KEY, " + imagemAntes + " FROM " + m->tabela + " WHERE " +
           m->condicao + " INTO :JC, :JK, :JA DO BEGIN J = J + 1; " + registro + "DIA_ANTES) VALUES (" + id +
           ", :O + :J, " + q(ddd) + ", " + q(m->tabela) + ", '" + std::string(1, m->acao) + "', :JC, :JK, :JA); END ";
  };
  std::string texto;
  if (m->acao == 'I') {
    std::string condicao;
    for (std::size_t c = 0; c < m->colunas.size(); ++c) {
      if (!e.chave.empty() && m->colunas[c] != e.chave) continue;
      if (!condicao.empty()) condicao += " AND ";
      condicao += m->colunas[c] + (MaiusculasAscii(m->valores[c]) == "NULL" ? " IS NULL" : " = " + m->valores[c]);
    }
    const std::string lida = registro + "DIA_DEPOIS) SELECT FIRST 1 " + campos + Serializa(m->tabela) + " FROM " +
                             m->tabela + " WHERE " + condicao + "; J = ROW_COUNT; ";
    texto = psql + "; N = ROW_COUNT; J = 0; IF (N > 0) THEN BEGIN ";
    if (imagem.empty()) {
      texto += lida;
    } else {
      // The row as the client foresaw it; an empty image: read it back.
      const std::size_t chave = static_cast<std::size_t>(
          std::find(m->colunas.begin(), m->colunas.end(), e.chave) - m->colunas.begin());
      texto += "IF (" + imagem + " = '') THEN BEGIN " + lida + "END ELSE BEGIN " + registro + "DIA_DEPOIS) VALUES (" +
               id + ", :O + 1, " + q(ddd) + ", " + q(m->tabela) + ", 'I', " + m->valores.at(chave) + ", NULL, :" +
               imagem + "); J = 1; END ";
    }
    texto += "END ";
  } else if (m->acao == 'D') {
    texto = registrosAntes(Serializa(m->tabela)) + psql + "; N = ROW_COUNT; ";
  } else {
    // A row found by its key keeps the columns set; any other row is kept
    // whole, since an undo finds it by what it holds.
    const bool porChave = !e.chave.empty() &&
                          std::find(m->conjunto.begin(), m->conjunto.end(), e.chave) == m->conjunto.end();
    const std::vector<std::string>* colunas = porChave ? &m->conjunto : nullptr;
    const std::string imagem = Serializa(m->tabela, "", colunas);
    // What the row holds after an update that sets literals, on a table
    // whose own triggers change nothing, is known beforehand: it is written
    // as it stands, without reading the row again.
    const std::optional<std::string> depois = porChave ? ImagemConjunto(*m) : std::nullopt;
    const std::string umaLinha =
        depois ? "VALUES (" + id + ", :O + 1, " + q(ddd) + ", " + q(m->tabela) + ", 'U', :JC, :JK, :JA, " + q(*depois) +
                     "); J = 1; "
               : "SELECT " + campos + ":JA, " + imagem + " FROM " + m->tabela +
                     " WHERE RDB$DB_KEY = :JK; J = ROW_COUNT; ";
    // One row (the common case) takes one record, written after the
    // statement with the row before kept in JA; several rows are recorded
    // before it and completed after.
    texto = "J = 0; JM = 0; JK = NULL; FOR SELECT FIRST 2 RDB$DB_KEY, " + chave + ", " + imagem + " FROM " + m->tabela + " WHERE " + m->condicao +
            " INTO :JK, :JC, :JA DO JM = JM + 1; IF (JM > 1) THEN BEGIN " + registrosAntes(imagem) + "END " + psql +
            "; N = ROW_COUNT; IF (JM = 1 AND N > 0) THEN BEGIN " + registro + "DIA_ANTES, DIA_DEPOIS) " + umaLinha +
            "END " +
            "IF (JM > 1 AND J > 0) THEN UPDATE DIGITO9_DIARIO D SET DIA_DEPOIS = (SELECT " +
            Serializa(m->tabela, "X", colunas) + " FROM " + m->tabela + " X WHERE " +
            (e.chave.empty() ? "X.RDB$DB_KEY = D.DIA_DBKEY" : "X." + e.chave + " = D.DIA_CHAVE") +
            ") WHERE D.DIA_CORRIDA = " + id + " AND D.DIA_ORDEM > :O; ";
  }
  // One unit: a failure of the statement takes its records along, since a
  // block that catches it (Lotes.h) would otherwise keep what ran before it.
  // Only a unit that stood counts in R.
  return "BEGIN " + texto + "O = O + J; WHEN ANY DO EXCEPTION; END R = R + J; ";
}

std::string TDiarioBanco::BlocoCriacao(const std::string& tabela) const {
  const std::string id = std::to_string(corrida_.id);
  return "EXECUTE BLOCK RETURNS (N INTEGER) AS " + Declaracoes() + "BEGIN " + Abertura() +
         "INSERT INTO DIGITO9_DIARIO (DIA_CORRIDA, DIA_ORDEM, DIA_DDD, DIA_TABELA, DIA_ACAO) VALUES (" + id +
         ", :O + 1, '', " + q(tabela) + ", 'C'); O = O + 1; R = 1; N = 1; " + Fecho() + "SUSPEND; END";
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
         "RETURNS (N INTEGER) AS " + Declaracoes() + "BEGIN " + Abertura() + Envolve(psql, ddd) + Fecho() +
         "SUSPEND; END";
}

FormaBloco TDiarioBanco::Jornaliza(const FormaBloco& forma, const std::string& ddd) const {
  static const std::string Conta = "FEITOS = FEITOS + 1;";
  FormaBloco jornalizada = forma;
  jornalizada.declaracoes += Declaracoes() + "DECLARE N INTEGER = 0; ";
  jornalizada.abertura += Abertura();
  jornalizada.fecho = Fecho() + jornalizada.fecho;
  jornalizada.corpo.clear();
  std::vector<std::size_t> comImagem;  // the statements, by place in the row, whose rows the client foresees
  std::size_t unidade = 0;
  std::size_t inicio = 0;
  for (std::size_t fim; (fim = forma.corpo.find(Conta, inicio)) != std::string::npos; inicio = fim + Conta.size()) {
    std::string comando = AparaControle(forma.corpo.substr(inicio, fim - inicio));
    if (!comando.empty() && comando.back() == ';') comando.pop_back();
    std::string imagem;
    const std::optional<MudancaLinha> m = LeMudanca(comando);
    if (m && InclusaoPrevisivel(*m)) {
      imagem = "JI" + std::to_string(comImagem.size());
      jornalizada.campos.push_back(imagem);
      comImagem.push_back(unidade);
    }
    jornalizada.corpo += Envolve(comando, ddd, imagem) + Conta + " ";
    ++unidade;
  }
  if (!comImagem.empty()) {
    jornalizada.acrescenta = [this, comImagem, anterior = forma.acrescenta](const std::vector<ComandoSql>& comandos,
                                                                           std::string& valores) {
      if (anterior) anterior(comandos, valores);
      for (const std::size_t p : comImagem) {
        EmpacotaCampo(valores, p < comandos.size() ? ImagemInclusao(comandos[p]).value_or("") : "");
      }
    };
  }
  return jornalizada;
}

namespace {

// The journaled tables' names as an SQL list.
std::string ListaTabelasDiario() {
  std::string lista;
  for (const char* tabela : TabelasDiario) lista += (lista.empty() ? "" : ", ") + q(tabela);
  return lista;
}

}  // namespace

std::map<std::string, EstruturaTabela> LeEstruturas(TIB_Cursor& cursor) {
  // One query for every table: per column, its kind, whether it is part of
  // the primary key and of how many columns that key is, and whether the
  // table has before-triggers of its own (not those of its constraints;
  // any kind: odd types in the engine's encoding).
  Define(cursor,
         "SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, CASE WHEN F.RDB$FIELD_TYPE = 37 THEN 1 WHEN "
         "F.RDB$FIELD_TYPE IN (7, 8, 16) AND COALESCE(F.RDB$FIELD_SCALE, 0) = 0 THEN 2 ELSE 0 END, (SELECT COUNT(*) "
         "FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME WHERE "
         "C.RDB$RELATION_NAME = RF.RDB$RELATION_NAME AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND S.RDB$FIELD_NAME "
         "= RF.RDB$FIELD_NAME), (SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$INDEX_SEGMENTS S ON "
         "S.RDB$INDEX_NAME = C.RDB$INDEX_NAME WHERE C.RDB$RELATION_NAME = RF.RDB$RELATION_NAME AND "
         "C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'), (SELECT COUNT(*) FROM RDB$TRIGGERS T WHERE T.RDB$RELATION_NAME = "
         "RF.RDB$RELATION_NAME AND COALESCE(T.RDB$TRIGGER_INACTIVE, 0) = 0 AND COALESCE(T.RDB$SYSTEM_FLAG, 0) = 0 "
         "AND MOD(T.RDB$TRIGGER_TYPE, 2) = 1) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
         "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME IN (" +
             ListaTabelasDiario() + ") AND F.RDB$COMPUTED_BLR IS NULL ORDER BY 1, RF.RDB$FIELD_POSITION");
  std::map<std::string, EstruturaTabela> estruturas;
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    EstruturaTabela& e = estruturas[AparaControle(cursor.Fields(0)->AsString())];
    const std::string coluna = AparaControle(cursor.Fields(1)->AsString());
    e.colunas.push_back(coluna);
    const std::int64_t tipo = cursor.Fields(2)->AsInteger();
    e.tipos.push_back(tipo == 1 ? TipoColuna::Texto : tipo == 2 ? TipoColuna::Inteiro : TipoColuna::Outro);
    if (cursor.Fields(3)->AsInteger() > 0 && cursor.Fields(4)->AsInteger() == 1) e.chave = coluna;
    e.gatilhoAntes = cursor.Fields(5)->AsInteger() > 0;
  }
  cursor.Close();
  return estruturas;
}

std::size_t LarguraNecessariaDiario(TIB_Cursor& cursor) {
  // Per column its marker and separator, and the longest text its type
  // gives: text types twice their bytes (a value of separators is written
  // escaped, two bytes each), numbers and dates their widest form; a blob or
  // any other type the most a record may hold.
  Define(cursor,
         "SELECT MAX(L) FROM (SELECT SUM(2 + CASE F.RDB$FIELD_TYPE WHEN 14 THEN 2 * F.RDB$FIELD_LENGTH WHEN 37 THEN "
         "2 * F.RDB$FIELD_LENGTH WHEN 7 THEN 8 WHEN 8 THEN 13 WHEN 16 THEN 22 WHEN 10 THEN 20 WHEN 27 THEN 30 WHEN 12 "
         "THEN 12 WHEN 13 THEN 16 WHEN 35 THEN 28 WHEN 23 THEN 6 ELSE " +
             std::to_string(LarguraMaximaDiario) +
             " END) AS L FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
             "WHERE RF.RDB$RELATION_NAME IN (" +
             ListaTabelasDiario() + ") AND F.RDB$COMPUTED_BLR IS NULL GROUP BY RF.RDB$RELATION_NAME)");
  cursor.First();
  const std::int64_t lida = cursor.Eof() || cursor.Fields(0)->IsNull() ? 0 : cursor.Fields(0)->AsInteger();
  cursor.Close();
  return static_cast<std::size_t>(std::clamp<std::int64_t>(lida, LarguraMinimaDiario, LarguraMaximaDiario));
}

std::size_t LarguraDiario(TIB_Cursor& cursor) {
  Define(cursor,
         "SELECT MIN(F.RDB$FIELD_LENGTH) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
         "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = 'DIGITO9_DIARIO' AND RF.RDB$FIELD_NAME IN "
         "('DIA_ANTES', 'DIA_DEPOIS')");
  cursor.First();
  const std::int64_t lida = cursor.Eof() || cursor.Fields(0)->IsNull() ? 0 : cursor.Fields(0)->AsInteger();
  cursor.Close();
  return static_cast<std::size_t>(lida);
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
