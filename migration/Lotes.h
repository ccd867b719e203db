// The insertion's row statements sent to the server in blocks.
//
// One by one, each guarded statement of a row list (a twin and its mark, a
// copy and its flag) costs two exchanges with the server. A block is one
// EXECUTE BLOCK, prepared once per list, whose loop runs the list's
// statements, each written once, over the values of many rows handed to it
// in one parameter; it costs one exchange.
//
// A block only ever takes the path on which every statement goes through.
// The first statement that fails is undone by the server alone (its WHEN
// handler), the block stops there and says how far it got: what ran before
// stays, and the row it stopped on is finished one statement at a time, by
// the same code and the same decisions of Falhas.h as ever, starting with
// that very statement run again alone, so that its failure comes back whole
// (Firebird 3 gives a block no message text). The rows after it go on in the
// next block. Behaviour, order and transaction are therefore those of the
// one-by-one path; only the number of exchanges changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Falhas.h"
#include "IBBloco.h"
#include "TextoSql.h"

// Block sizes; the tests change them.
struct LimitesLote {
  std::size_t linhas = 4000;     // rows per block at most; 0: no blocks, every statement alone
  std::size_t bytes = 32000;     // size of each values parameter the block declares
  std::size_t parametros = 8;    // values parameters per block
};

// One row of a list: its logical statements as they run one by one, and
// the values the block's loop reads for it.
struct LinhaLote {
  std::vector<ComandoSql> comandos;
  std::string valores;
  bool emBloco = true;  // false: values a block would not write exactly as the text does
};

// Appends a field to a row's values: its length in five digits, then its
// bytes as they are.
void EmpacotaCampo(std::string& valores, const std::string& campo);

// What a block left of one row, for the one-by-one path to finish it: the
// statements that ran in the block, then the one it stopped on. The
// one-by-one path walks the row's statements in the order the block has
// them, so they are handed out in that order; after the one the block
// stopped on, the path decides alone again.
class RetomadaLinha {
 public:
  enum class Passo {
    Livre,  // the block had no part in it: run it as usual
    Rodou,  // it went through in the block
    Repete, // the block stopped on it: run it again alone, so that its
            // failure comes back whole (Firebird 3 gives a block's none)
  };
  RetomadaLinha() = default;
  RetomadaLinha(std::vector<ComandoSql> comandos, std::size_t rodaram)
      : ativa_(true), comandos_(std::move(comandos)), rodaram_(rodaram) {}

  // What the block did with `comando`, the row's next statement.
  Passo Consome(const ComandoSql& comando);

 private:
  bool ativa_ = false;
  std::vector<ComandoSql> comandos_;
  std::size_t rodaram_ = 0;  // the statement after these is the one the block stopped on
  std::size_t proximo_ = 0;
};

// What a list's block is made of.
struct FormaBloco {
  std::vector<std::string> campos;  // the variables a row's fields are read into, in the order they were packed
  std::string parametros;           // further parameters, e.g. ", C BIGINT = ?"
  std::string corpo;                // one row's statements, each followed by "FEITOS = FEITOS + 1;"
  std::string declaracoes;          // further variables its statements use, e.g. the journal's
  std::string abertura;             // statements run once before the first row
  std::string fecho;                // statements run once after the last row, also when it stopped
  // Packs further fields after a row's own, from its statements (e.g. the
  // journal's images); their variables come last in `campos`.
  std::function<void(const std::vector<ComandoSql>& comandos, std::string& valores)> acrescenta;
};

// The block: its values parameters V1..Vn are read in order, row by row,
// and each row's statements run under one WHEN handler that stops the loop;
// it returns how many statements went through (FEITOS) and whether it
// stopped (PAROU).
std::string TextoBloco(const FormaBloco& forma, std::size_t bytes, std::size_t parametros);

class ExecutorLotes {
 public:
  // `extras` are the values of the form's further parameters.
  ExecutorLotes(TIB_Connection& conexao, TIB_Transaction& transacao, LimitesLote limites, FormaBloco forma,
                std::vector<ValorBloco> extras = {});

  // Rows 0..n-1, in order. `linha(i, k)` builds row i as it stands when the
  // k rows before it in the same block go through; `concluida(i)` is told
  // when the block ran all of row i; `avulsa(i, retomada)` finishes row i
  // one statement at a time, from where the block left it.
  void Executa(std::size_t n, const std::function<LinhaLote(std::size_t, std::size_t)>& linha,
               const std::function<void(std::size_t)>& concluida,
               const std::function<void(std::size_t, RetomadaLinha&)>& avulsa);

  // Blocks sent and rows they finished, for measurement.
  std::size_t BlocosEnviados() const { return blocos_; }

 private:
  bool Prepara();
  LinhaLote Completa(LinhaLote linha) const;

  TIB_Bloco bloco_;
  LimitesLote limites_;
  FormaBloco forma_;
  std::vector<ValorBloco> extras_;
  bool preparado_ = false;
  bool semBlocos_ = false;
  std::size_t blocos_ = 0;
};
