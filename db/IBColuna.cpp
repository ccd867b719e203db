/*
 * Turns one column of a fetched row into a TIB_Column and hands it back as text, integer or
 * date-time value. LeitorColuna::Le copies the client's output buffer into the column's fields
 * once per row. The As* methods convert from those fields on each call. Every date-time value
 * counts days from EpocaDataHora with the time of day as the fraction. The server's own day count
 * and its 1/10000 s time units are shifted into that form when the row is read.
 */
#include "IBColuna.h"
#include "TextoBytes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IBErros.h"
#include "Interno.h"
#include "ValorColuna.h"

namespace {

// The client counts days from 17/11/1858, its time of day in 1/10000 s.
constexpr long DiaZeroDataHora =
    (EpocaDataHora - std::chrono::sys_days{std::chrono::year{1858} / std::chrono::November / 17}).count();
// The client's time of day is counted in units of 1/10000 s, so a day holds 864,000,000 of them.
constexpr double FracoesPorDia = 86400.0 * 10000.0;

// Rounds to whole seconds. A fraction that rounds up to 86400 moves to 00:00:00 of the next day.
// Example: 1.5 gives day 1 and 43200 s, so it prints "1899-12-31 12:00:00". floor keeps a negative
// value's time positive: -0.25 becomes day -1 at 18:00:00.
std::string formataDataHora(double valor, bool comData, bool comHora) {
  double dias = std::floor(valor);
  long fracoes = std::lround((valor - dias) * 86400.0);
  if (fracoes >= 86400) {
    fracoes -= 86400;
    dias += 1;
  }
  const std::chrono::year_month_day data{EpocaDataHora + std::chrono::days{static_cast<long>(dias)}};
  const int a = static_cast<int>(data.year());
  const unsigned m = static_cast<unsigned>(data.month()), d = static_cast<unsigned>(data.day());
  char texto[64];
  if (comData && comHora)
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02u %02ld:%02ld:%02ld", a, m, d, fracoes / 3600,
                  (fracoes / 60) % 60, fracoes % 60);
  else if (comData)
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02u", a, m, d);
  else
    std::snprintf(texto, sizeof texto, "%02ld:%02ld:%02ld", fracoes / 3600, (fracoes / 60) % 60,
                  fracoes % 60);
  return texto;
}

// Reads "yyyy-mm-dd[ hh:mm[:ss]]" or "dd/mm/yyyy[ hh:mm[:ss]]".
bool leDataHora(const std::string& texto, double& valor) {
  int a = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
  // %n stores how many characters the date took, so whatever follows it can be checked for a time.
  if (std::sscanf(texto.c_str(), "%4d-%2d-%2d%n", &a, &m, &d, &n) == 3 ||
      (std::sscanf(texto.c_str(), "%2d/%2d/%4d%n", &d, &m, &a, &n) == 3)) {
    const char* resto = texto.c_str() + n;
    int n2 = 0;
    if (*resto != '\0') {
      if (std::sscanf(resto, " %2d:%2d:%2d%n", &h, &mi, &s, &n2) < 2) {
        if (std::sscanf(resto, " %2d:%2d%n", &h, &mi, &n2) != 2) return false;
      }
      // Only a time may follow the date: anything left after it rejects the whole text.
      if (resto[n2] != '\0') return false;
    }
    if (m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    // A day past its month's end counts on into the next month.
    using namespace std::chrono;
    // Example: 2024-02-31 is 1 February plus 30 days, which is 2 March.
    const sys_days dia = sys_days{year{a} / month{static_cast<unsigned>(m)} / 1} + days{d - 1};
    valor = DataHora(dia, h * 3600 + mi * 60 + s);
    return true;
  }
  return false;
}

// A value of the output buffer; the buffers carry no alignment guarantee.

template <typename T>
T le(const char* dados) {
  // memcpy reads the value byte by byte, so a misaligned address is never dereferenced as T.
  T valor;
  std::memcpy(&valor, dados, sizeof valor);
  return valor;
}

// A positive scale appends zeros, so 12 at scale 2 gives "1200". A negative scale places a decimal
// comma. Example: 12345 at scale -2 gives "123,45". 5 at scale -3 is padded to "0005" and gives
// "0,005". Trailing fraction zeros are dropped, so 1200 at scale -2 gives "12".
std::string formataEscalado(std::int64_t valor, int escala) {
  if (escala >= 0) {
    std::string t = std::to_string(valor);
    if (valor != 0) t.append(static_cast<std::size_t>(escala), '0');
    return t;
  }
  const bool negativo = valor < 0;
  // The minus sign is applied in unsigned arithmetic, so the smallest int64 still yields its
  // digits.
  std::string digitos = std::to_string(negativo ? -static_cast<unsigned long long>(valor)
                                                : static_cast<unsigned long long>(valor));
  const std::size_t casas = static_cast<std::size_t>(-escala);
  if (digitos.size() <= casas) digitos.insert(0, casas - digitos.size() + 1, '0');
  std::string inteira = digitos.substr(0, digitos.size() - casas);
  std::string fracao = digitos.substr(digitos.size() - casas);
  while (!fracao.empty() && fracao.back() == '0') fracao.pop_back();
  return (negativo ? "-" : "") + inteira + (fracao.empty() ? "" : "," + fracao);
}

}  // namespace

double DataHora(std::chrono::sys_days dia, long segundos) {
  return static_cast<double>((dia - EpocaDataHora).count()) + static_cast<double>(segundos) / 86400.0;
}

std::chrono::year_month_day DiaDaDataHora(double valor) {
  // trunc rounds toward zero here, unlike the floor in formataDataHora. So -0.25 falls on
  // 1899-12-30 here but prints as 1899-12-29.
  const long long dias = std::isfinite(valor) ? static_cast<long long>(std::trunc(valor)) : 0;
  return std::chrono::year_month_day{EpocaDataHora + std::chrono::days{dias}};
}

std::string TIB_Column::AsString() const {
  if (nulo_) return "";
  switch (tipo_) {
    case Tipo::Texto: {
      std::size_t f = texto_.size();
      while (f > 0 && static_cast<unsigned char>(texto_[f - 1]) <= ' ') --f;
      return texto_.substr(0, f);
    }
    case Tipo::Inteiro:
      return formataEscalado(inteiro_, escala_);
    case Tipo::Booleano:
      return inteiro_ ? "True" : "False";
    case Tipo::Real: {
      char t[64];
      std::snprintf(t, sizeof t, "%.15g", real_);
      return t;
    }
    case Tipo::DataHora:
      return formataDataHora(real_, true, true);
    case Tipo::Data:
      return formataDataHora(real_, true, false);
    case Tipo::Hora:
      return formataDataHora(real_, false, true);
    case Tipo::Outro:
      break;
  }
  return "";
}

std::int64_t TIB_Column::AsInteger() const {
  if (nulo_) return 0;
  switch (tipo_) {
    case Tipo::Texto: {
      // The text is first parsed as a whole decimal integer. If that fails, a comma is read as the
      // decimal point and the integer part is kept: "12,9" gives 12 and "-3.7" gives -3.
      const std::string t = AparaControle(texto_);
      if (t.empty()) return 0;
      errno = 0;
      char* fim = nullptr;
      const long long inteiro = std::strtoll(t.c_str(), &fim, 10);
      if (*fim == '\0' && errno == 0) return inteiro;
      // A number with a fraction counts by its integer part.
      std::string decimal = t;
      std::replace(decimal.begin(), decimal.end(), ',', '.');
      // Only signs, digits and the point are allowed, which keeps exponents, hex and "inf"/"nan"
      // out of strtod.
      const bool soNumero = decimal.find_first_not_of("+-0123456789.") == std::string::npos;
      errno = 0;
      const double real = std::strtod(decimal.c_str(), &fim);
      // 9.2e18 stays below the int64 limit, so the cast after trunc cannot overflow.
      if (soNumero && *fim == '\0' && errno == 0 && std::isfinite(real) && std::fabs(real) < 9.2e18)
        return static_cast<std::int64_t>(std::trunc(real));
      throw EIB_Error("'" + t + "' is not a valid integer value");
    }
    case Tipo::Inteiro: {
      std::int64_t v = inteiro_;
      // The scale is applied with integer division, which truncates toward zero: 12345 at scale -2
      // gives 123, and -199 at scale -2 gives -1.
      for (int i = 0; i < -escala_; ++i) v /= 10;
      for (int i = 0; i < escala_; ++i) v *= 10;
      return v;
    }
    case Tipo::Booleano:
      return inteiro_;
    case Tipo::Real:
    case Tipo::DataHora:
    case Tipo::Data:
    case Tipo::Hora:
      return static_cast<std::int64_t>(std::trunc(real_));
    case Tipo::Outro:
      break;
  }
  return 0;
}

double TIB_Column::AsDateTime() const {
  if (nulo_) return 0;
  switch (tipo_) {
    case Tipo::DataHora:
    case Tipo::Data:
    case Tipo::Hora:
    case Tipo::Real:
      return real_;
    case Tipo::Inteiro:
      // An integer is read as a day count, after its scale is applied.
      return static_cast<double>(AsInteger());
    case Tipo::Texto: {
      const std::string t = AparaControle(texto_);
      if (t.empty()) return 0;
      double valor = 0;
      if (!leDataHora(t, valor)) throw EIB_Error("'" + t + "' is not a valid date and time");
      return valor;
    }
    default:
      return 0;
  }
}

void LeitorColuna::Le(const XSQLVAR& v, TIB_Column& c) {
  // An indicator of -1 marks NULL. The value is still decoded from the buffer below, but the As*
  // methods check nulo_ first.
  c.nulo_ = (*v.sqlind == -1);
  c.escala_ = v.sqlscale;
  // Every field is reset so that nothing from the previous row or type survives.
  c.texto_.clear();
  c.inteiro_ = 0;
  c.real_ = 0;
  const char* d = v.sqldata;
  // The low bit of sqltype only flags a nullable column, so it is masked off before the type is
  // chosen.
  switch (v.sqltype & ~1) {
    case SQL_TEXT:
      c.tipo_ = TIB_Column::Tipo::Texto;
      c.texto_.assign(d, static_cast<std::size_t>(v.sqllen));
      break;
    case SQL_VARYING: {
      // VARCHAR data starts with a two-byte length. A negative length is treated as 0.
      const short tamanho = le<short>(d);
      c.tipo_ = TIB_Column::Tipo::Texto;
      c.texto_.assign(d + sizeof(short), static_cast<std::size_t>(std::max<short>(tamanho, 0)));
      break;
    }
    case SQL_SHORT:
      c.tipo_ = TIB_Column::Tipo::Inteiro;
      c.inteiro_ = le<short>(d);
      break;
    case SQL_LONG:
      c.tipo_ = TIB_Column::Tipo::Inteiro;
      c.inteiro_ = le<ISC_LONG>(d);
      break;
    case SQL_INT64:
      c.tipo_ = TIB_Column::Tipo::Inteiro;
      c.inteiro_ = le<ISC_INT64>(d);
      break;
    case SQL_FLOAT:
      c.tipo_ = TIB_Column::Tipo::Real;
      c.real_ = le<float>(d);
      break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      c.tipo_ = TIB_Column::Tipo::Real;
      c.real_ = le<double>(d);
      break;
    case SQL_TIMESTAMP: {
      const auto x = le<ISC_TIMESTAMP>(d);
      c.tipo_ = TIB_Column::Tipo::DataHora;
      // The server's day number is moved to the 1899 epoch, and its 1/10000 s time becomes the
      // fraction of a day.
      c.real_ = static_cast<double>(x.timestamp_date - DiaZeroDataHora) +
                static_cast<double>(x.timestamp_time) / FracoesPorDia;
      break;
    }
    case SQL_TYPE_DATE:
      c.tipo_ = TIB_Column::Tipo::Data;
      c.real_ = static_cast<double>(le<ISC_DATE>(d) - DiaZeroDataHora);
      break;
    case SQL_TYPE_TIME:
      c.tipo_ = TIB_Column::Tipo::Hora;
      c.real_ = static_cast<double>(le<ISC_TIME>(d)) / FracoesPorDia;
      break;
    case SQL_BOOLEAN: {
      c.tipo_ = TIB_Column::Tipo::Booleano;
      // Any nonzero byte counts as true (1).
      c.inteiro_ = (*reinterpret_cast<const unsigned char*>(d)) ? 1 : 0;
      break;
    }
    default:
      c.tipo_ = TIB_Column::Tipo::Outro;
      break;
  }
}
