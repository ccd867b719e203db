// A statement prepared once and run many times with values handed to it as
// parameters: the engine's EXECUTE BLOCK over a list of rows, which would
// otherwise cost two exchanges with the server (prepare, execute) per row
// statement. Also the trace side of such a block: the logical statements it
// stands for are announced to the connection's trace before it is sent, and
// those it did not reach are withdrawn after.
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
  // its one result row (empty when it returns none).
  std::vector<std::int64_t> Executa(const std::vector<ValorBloco>& parametros);

  // Hands `texto` to the connection's trace, as every statement is before
  // it reaches the server; what the trace raises passes.
  void Anuncia(const std::string& texto) const;
  // The last `quantos` statements announced did not run.
  void Descarta(std::size_t quantos) const;

  // Runs one statement as it is, without handing it to the trace: a
  // statement already announced with a block that stopped on it runs again
  // alone, so that its failure arrives whole (message included).
  void ExecutaAnunciado(const std::string& texto);

 private:
  void Libera() noexcept;

  TIB_Connection& conexao_;
  TIB_Transaction& transacao_;
  HandleFb comando_ = 0;
  std::vector<unsigned char> saida_;  // output descriptor
  std::vector<std::vector<char>> buffers_;
  std::vector<short> indicadores_;
};
