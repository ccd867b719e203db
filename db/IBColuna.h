// One column of a statement's current row, read from the client's buffers
// (ValorColuna.h) and handed out as text, integer or date-time value.
#pragma once

#include <cstdint>
#include <string>

struct LeitorColuna;

class TIB_Column {
 public:
  enum class Tipo { Texto, Inteiro, Real, DataHora, Data, Hora, Booleano, Outro };

  const std::string& FieldName() const { return nome_; }
  bool IsNull() const { return nulo_; }
  Tipo TipoColuna() const { return tipo_; }

  std::string AsString() const;
  // A text column's bytes as the server sent them, nothing trimmed: CHAR
  // padding and control characters included, and binary keys (RDB$DB_KEY).
  const std::string& AsBytes() const { return texto_; }
  std::int64_t AsInteger() const;
  double AsDateTime() const;  // days since 30/12/1899, time of day as fraction

 private:
  friend struct LeitorColuna;
  std::string nome_;
  Tipo tipo_ = Tipo::Outro;
  bool nulo_ = true;
  std::string texto_;       // Texto
  std::int64_t inteiro_ = 0;  // Inteiro (unscaled), Booleano
  int escala_ = 0;          // Inteiro: decimal scale (negative = digits after the point)
  double real_ = 0;         // Real, and DataHora/Data/Hora as a date-time value
};
