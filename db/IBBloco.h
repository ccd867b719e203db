// A statement prepared once and run many times with values handed to it as
// parameters: the engine's EXECUTE BLOCK over a list of rows, which would
// otherwise cost two exchanges with the server (prepare, execute) per row
// statement. And the same statements run one at a time, their values still
// parameters: a value pasted into a statement text would end at its first
// NUL, since the client reads a statement text up to one.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "IBAcesso.h"

// A parameter: text goes in character set NONE, so every byte reaches the
// statement as it is; an integer goes as a 64-bit number.
using ValorBloco = std::variant<std::string, std::int64_t>;

class TIB_Bloco {
 public:
  TIB_Bloco(TIB_Connection& conexao, TIB_Transaction& transacao);
  ~TIB_Bloco();  // drops the prepared statement; never throws
  TIB_Bloco(const TIB_Bloco&) = delete;
  TIB_Bloco& operator=(const TIB_Bloco&) = delete;

  // Prepares `texto` (replacing what was prepared before). A text the
  // server refuses raises EIB_ISCError and leaves nothing prepared.
  void Prepara(const std::string& texto);
  bool Preparado() const { return comando_ != 0; }

  // Runs the prepared statement with `parametros` (in the order the text
  // names them) in the transaction, and gives back the integer columns of
  // its one result row (empty when it returns none). A text longer than a
  // parameter may be raises EIB_ValorError before anything is sent.
  std::vector<std::int64_t> Executa(const std::vector<ValorBloco>& parametros);

  // Runs one statement alone, on a handle of its own (what Prepara holds
  // stays prepared), with `parametros` for its "?" in order, and gives back
  // the integer columns of its one result row (empty when it returns none).
  // A statement a block stopped on runs again this way, so that its failure
  // arrives whole (message included). A text longer than a parameter may be
  // raises EIB_ValorError before anything is sent.
  std::vector<std::int64_t> ExecutaAvulso(const std::string& texto, const std::vector<ValorBloco>& parametros = {});

 private:
  void Libera() noexcept;

  TIB_Connection& conexao_;
  TIB_Transaction& transacao_;
  HandleFb comando_ = 0;
  std::vector<unsigned char> saida_;  // output descriptor
  std::vector<std::vector<char>> buffers_;
  std::vector<short> indicadores_;
};
