// The journal: every row a run inserts, updates or deletes is written down in
// the database it changes, in the same transaction and the same request as
// the change, so that a run can be undone (Desfazer.h) and told apart later
// (--historico).
//
// Each statement that changes rows goes to the server wrapped in an EXECUTE
// BLOCK that, around the statement itself (its text unchanged), copies the
// rows it is about to touch into DIGITO9_DIARIO (the whole row, serialized),
// runs it, and adds what it left. A block of many rows (Lotes.h) carries the
// same journal statements in its loop. A rolled-back area code therefore
// takes its journal along, and a committed one leaves all of it.
//
// A row is written as its columns in order, each "N" for NULL or "V" and its
// text, apart by the unit separator (0x1F): the same expression serializes a
// row when it is journaled and when an undo checks that it still holds what
// the run left. A value that holds the separator itself is written "X" and
// its text with 0x1E turned into 0x1E '0' and 0x1F into 0x1E '1', so that
// every byte comes back (and a journal written before this form, whose "V"
// values never hold a separator that was read back, reads as it did). An update of a table with a one-column key keeps only the
// columns it sets, before and after; the others are written "-" (not
// recorded), so that an undo gives back those columns and leaves the rest of
// the row to whoever changed it since.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "IBAcesso.h"
#include "IBBloco.h"
#include "Lotes.h"
#include "MDados.h"
#include "TextoSql.h"

inline constexpr const char* TabelaDiario = "DIGITO9_DIARIO";
inline constexpr const char* TabelaCorridas = "DIGITO9_CORRIDA";

// The bounds of a row image's width: two images and the rest of a record
// stay within the engine's 64 KB.
inline constexpr std::size_t LarguraMinimaDiario = 100;
inline constexpr std::size_t LarguraMaximaDiario = 30000;

// Creation of the journal's tables, in order, with the rights of the
// schedule table; a row image takes up to `largura` bytes.
std::array<std::string, 6> ComandosCriacaoDiario(std::size_t largura);

// The bytes a row image of the journaled tables this database has may take,
// read from their columns' types; and what the journal's table allows now (0
// without the table).
std::size_t LarguraNecessariaDiario(TIB_Cursor& cursor);
std::size_t LarguraDiario(TIB_Cursor& cursor);
// Widens the journal's row images to `largura` bytes.
std::array<std::string, 2> ComandosAlargaDiario(std::size_t largura);

// The tables a run may change, in the order an undo checks them.
extern const std::array<const char*, 4> TabelasDiario;

// A row change as a statement text states it.
struct MudancaLinha {
  char acao = 0;        // 'I', 'U' or 'D'
  std::string tabela;   // upper case
  std::string condicao; // UPDATE and DELETE: the text after WHERE
  std::vector<std::string> conjunto; // UPDATE: the columns it sets, upper case
  std::vector<std::string> atribuidos; // UPDATE: the value expression of each
  std::vector<std::string> colunas;  // INSERT: the columns, upper case
  std::vector<std::string> valores;  // INSERT: each column's value expression
};

// The change a statement makes, read from its text; nullopt for one that
// changes no row (a query, a DDL statement).
std::optional<MudancaLinha> LeMudanca(const std::string& texto);

// How a column's value is written back by the engine, as far as the
// journal can tell it from a statement: text as it was given, an integer in
// its plain decimal form, or something it does not foresee.
enum class TipoColuna { Texto, Inteiro, Outro };

// What a journaled table looks like.
struct EstruturaTabela {
  std::vector<std::string> colunas;  // in order
  std::vector<TipoColuna> tipos;     // each column's
  std::string chave;                 // the one-column primary key; empty when none
  bool gatilhoAntes = false;         // an active trigger of its own may change a row before it is written
};

// A column of a row as the journal serializes it: its value (nullopt for
// NULL), unless the record leaves it out.
struct CampoDiario {
  bool registrado = true;
  std::optional<std::string> valor;
};
using LinhaDiario = std::vector<CampoDiario>;
std::optional<LinhaDiario> LeLinhaDiario(const std::string& serializada, std::size_t colunas);

// The field a value takes in a row image ("V" or "X" and its text, as
// CampoSerializado writes it; "N" for NULL).
std::string CampoDeValor(const std::optional<std::string>& valor);

// The expression that writes one column (or any expression) as a field of a
// row image: the journal and an undo's check must write it alike. A column
// of integers cannot hold the separator and is written as it is.
std::string CampoSerializado(const std::string& coluna, TipoColuna tipo = TipoColuna::Outro);

// Whether two row images are the same bytes, as the engine compares them:
// `a` and `b` are SQL expressions. Texts compare there as if padded with
// blanks, so that "VCEL" would equal "VCEL "; a mark after each makes the
// comparison exact.
std::string ImagensIguais(const std::string& a, const std::string& b);

// Who ran the run, and when.
struct IdentidadeCorrida {
  std::int64_t id = 0;
  std::string data;  // 'YYYY-MM-DD HH:MM:SS', local time
  std::string maquina;
  std::string usuario;
};

// The journal of one database in one run.
class TDiarioBanco {
 public:
  TDiarioBanco(IdentidadeCorrida corrida, std::map<std::string, EstruturaTabela> tabelas)
      : corrida_(std::move(corrida)), tabelas_(std::move(tabelas)) {}

  const IdentidadeCorrida& Corrida() const { return corrida_; }
  const std::map<std::string, EstruturaTabela>& Tabelas() const { return tabelas_; }

  // The PSQL statements that run `psql` (a statement of the block, with
  // :variables) and journal what it changes for area code `ddd` ("" for no
  // area code); they leave the statement's own row count in N. They use the
  // variables declared by Declaracoes(), and go between Abertura() and
  // Fecho(), which a block runs once each. A statement that changes no row
  // is given back as it is, followed by "N = ROW_COUNT;".
  // With `imagem`, an INSERT's row comes from that variable unless empty
  // (see Jornaliza).
  std::string Envolve(const std::string& psql, const std::string& ddd, const std::string& imagem = "") const;
  static std::string Declaracoes();
  std::string Abertura() const;
  std::string Fecho() const;

  // A whole request for one statement: an EXECUTE BLOCK whose parameters
  // are the statement's values, returning its row count.
  std::string Bloco(const ComandoSql& comando, const std::string& ddd) const;

  // A request that journals the creation of `tabela` by this run, so that
  // an undo drops it again once it holds no row.
  std::string BlocoCriacao(const std::string& tabela) const;

  // A row block's form with its statements journaled. The row an INSERT
  // writes is journaled from what the client hands over with the row's
  // values (ImagemInclusao) when it can foresee it, and read back otherwise.
  FormaBloco Jornaliza(const FormaBloco& forma, const std::string& ddd) const;

  // The image of the row an INSERT writes, as Serializa writes that row,
  // worked out from the statement alone: every column of the table given
  // as a text, a plain integer or NULL, into a column that keeps it as
  // given, a one-column key, and no trigger of the table's own. nullopt
  // otherwise, and for any other statement.
  std::optional<std::string> ImagemInclusao(const ComandoSql& comando) const;

  // The image of the columns an update of `m.tabela` sets, as the row holds
  // them after it, when every value set is such a literal and the table has
  // no trigger of its own; nullopt otherwise.
  std::optional<std::string> ImagemConjunto(const MudancaLinha& m) const;

  // The expression that serializes a row of `tabela`; `apelido` qualifies
  // its columns when given. With `colunas`, only those are written, the
  // others as not recorded.
  std::string Serializa(const std::string& tabela, const std::string& apelido = "",
                        const std::vector<std::string>* colunas = nullptr) const;

 private:
  const EstruturaTabela& Estrutura(const std::string& tabela) const;
  // Whether the row `m` inserts can be foreseen from its text: every column
  // of a keyed table without triggers of its own given.
  bool InclusaoPrevisivel(const MudancaLinha& m) const;

  IdentidadeCorrida corrida_;
  std::map<std::string, EstruturaTabela> tabelas_;
};

// Reads the structure of the journaled tables that the database has, in the
// transaction of `cursor` as it stands.
std::map<std::string, EstruturaTabela> LeEstruturas(TIB_Cursor& cursor);

// Runs a statement that may change rows, journaled when `diario` is given;
// gives back the rows the statement itself changed (-1 when not counted).
std::int64_t RodaMudanca(TIB_Connection& conexao, TIB_Transaction& transacao, TIB_Cursor& cursor,
                         const TDiarioBanco* diario, const std::string& ddd, const ComandoSql& comando);
