// One column of a statement's current row, read from the client's buffers
// (ValorColuna.h) and handed out as text, integer or date-time value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Date-time values (AsDateTime, the schedule's dates) count days since
// 30/12/1899, the time of day as the fraction.
inline constexpr std::chrono::sys_days EpocaDataHora{std::chrono::year{1899} / std::chrono::December / 30};
// The date-time value of a calendar day at `segundos` past midnight.
double DataHora(std::chrono::sys_days dia, long segundos = 0);
// The calendar day of a date-time value: its whole part toward zero (0 for
// a value that is not finite).
std::chrono::year_month_day DiaDaDataHora(double valor);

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
