/*
 * Implements the connection, transaction, cursor and column classes over the Firebird client API,
 * plus the shared statement preparation. A connection owns the attachment handle and keeps lists
 * of the cursors and transactions that registered themselves in their constructors, so that
 * Disconnect and a transaction's end can close or free them. A transaction starts its physical
 * server transaction lazily in Garante, the first time a cursor, a direct statement or a
 * reservation needs it; in preview mode an explicit step is a savepoint inside one long physical
 * transaction. A cursor prepares its text once through PreparaComando, executes it, and LeLinha
 * converts each fetched row into TIB_Column values, which the column's As* methods convert again
 * on demand. Connect must come before any Prepara or Garante, and Disconnect frees statements and
 * rolls back transactions before detaching.
 */
#include "IBAcesso.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "ClienteFirebird.h"
#include "ComandoPreparado.h"
#include "StatusFirebird.h"

// References to HandleFb are handed to the client API as handle pointers, so the two types must be
// identical.
static_assert(std::is_same_v<HandleFb, FB_API_HANDLE>, "client handles are unsigned int");

namespace {

const char* const TextoJaIniciada = "Transaction has already been started";
const char* const TextoMudancaConectado = "Cannot change while connected";
const char* const TextoNaoConectado = "Database is not connected";

// Day 0 of the date-time values (30/12/1899) in the client's day count
// (which starts on 17/11/1858).
constexpr long DiaZeroDataHora = 15018;
// 86400 s times 10000 gives 864,000,000 fractions per day; a time of 12:00 (432,000,000 fractions)
// becomes 0.5.
constexpr double FracoesPorDia = 86400.0 * 10000.0;  // ISC_TIME counts 1/10000 s
// 01/01/1970 as a date-time value.
constexpr long DiaUnixDataHora = 25569;

// Appends one parameter-buffer item: the item code, a one-byte length, then the bytes. A value
// longer than 255 bytes is cut: 300 bytes go as length 255 and the first 255 bytes.
void adicionaTexto(std::vector<char>& dpb, char item, const std::string& valor) {
  dpb.push_back(item);
  dpb.push_back(static_cast<char>(std::min<std::size_t>(valor.size(), 255)));
  dpb.insert(dpb.end(), valor.begin(), valor.begin() + std::min<std::size_t>(valor.size(), 255));
}

// Only a to z change; bytes of 128 and above, such as UTF-8 sequences, pass untouched.
std::string maiusculasAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Trims every byte up to and including the space (control characters too) from both ends; an
// all-blank string gives an empty one.
std::string aparaControle(const std::string& s) {
  std::size_t i = 0, f = s.size();
  while (i < f && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  while (f > i && static_cast<unsigned char>(s[f - 1]) <= ' ') --f;
  return s.substr(i, f - i);
}

// Proleptic Gregorian calendar <-> days since 01/01/1970.
long diasDeData(long a, unsigned m, unsigned d) {
  // Counts the year from March, so Jan and Feb belong to the year before and a leap day is the
  // year's last day.
  a -= m <= 2;
  // Floor division into 400-year eras, so negative years still land in the right era.
  const long era = (a >= 0 ? a : a - 399) / 400;
  const unsigned ano = static_cast<unsigned>(a - era * 400);
  // Maps months to day-of-year from 1 March: March gives 0, April 31, and January (m+9=10) gives
  // 306.
  const unsigned dia = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = ano * 365 + ano / 4 - ano / 100 + dia;
  // Worked through for 1970-01-01: a=1969, era 4, ano 369, dia 306, doe 135080, and 584388 +
  // 135080 - 719468 = 0.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// Inverse of diasDeData: z=0 goes to era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1,
// month 1 and year 1969 + 1 = 1970.
void dataDeDias(long z, long& a, unsigned& m, unsigned& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  a = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  a += m <= 2;
}

// The integer part of the value is the day, and the fraction is rounded to whole seconds, so
// fractions of a second are dropped. Example: 25569.5 gives 1970-01-01 12:00:00.
std::string formataDataHora(double valor, bool comData, bool comHora) {
  double dias = std::floor(valor);
  long fracoes = std::lround((valor - dias) * 86400.0);
  // Rounding can reach 86400: 0.999999999 gives 86400 s, which becomes 00:00:00 of the next day
  // instead of a 24:00:00 time.
  if (fracoes >= 86400) {
    fracoes -= 86400;
    dias += 1;
  }
  long a;
  unsigned m, d;
  // Converts the day count to days since 1970 before the calendar conversion.
  dataDeDias(static_cast<long>(dias) - DiaUnixDataHora, a, m, d);
  char texto[64];
  if (comData && comHora)
    std::snprintf(texto, sizeof texto, "%04ld-%02u-%02u %02ld:%02ld:%02ld", a, m, d, fracoes / 3600,
                  (fracoes / 60) % 60, fracoes % 60);
  else if (comData)
    std::snprintf(texto, sizeof texto, "%04ld-%02u-%02u", a, m, d);
  else
    std::snprintf(texto, sizeof texto, "%02ld:%02ld:%02ld", fracoes / 3600, (fracoes / 60) % 60,
                  fracoes % 60);
  return texto;
}

// Reads "yyyy-mm-dd[ hh:mm[:ss]]" or "dd/mm/yyyy[ hh:mm[:ss]]".
bool leDataHora(const std::string& texto, double& valor) {
  int a = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
  // The ISO form is tried first; "02/01/1970" fails it at the '-' and falls to the day-first form.
  // %n records how many characters the date used.
  if (std::sscanf(texto.c_str(), "%4d-%2d-%2d%n", &a, &m, &d, &n) == 3 ||
      (std::sscanf(texto.c_str(), "%2d/%2d/%4d%n", &d, &m, &a, &n) == 3)) {
    const char* resto = texto.c_str() + n;
    int n2 = 0;
    // Text after the date must be a time, and any bytes left over after the time scan make the
    // whole text invalid.
    if (*resto != '\0') {
      if (std::sscanf(resto, " %2d:%2d:%2d%n", &h, &mi, &s, &n2) < 2) {
        if (std::sscanf(resto, " %2d:%2d%n", &h, &mi, &n2) != 2) return false;
      }
      if (resto[n2] != '\0') return false;
    }
    // Only these ranges are checked; the year is not bounded.
    if (m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    // Example: "1970-01-02 06:00:00" gives day 1 + 25569 = 25570, plus 21600/86400, so 25570.25.
    valor = static_cast<double>(diasDeData(a, static_cast<unsigned>(m), static_cast<unsigned>(d)) +
                                DiaUnixDataHora) +
            (h * 3600 + mi * 60 + s) / 86400.0;
    return true;
  }
  return false;
}

// A value of the output buffer; the buffers carry no alignment guarantee.
template <typename T>
T le(const char* dados) {
  T valor;
  std::memcpy(&valor, dados, sizeof valor);
  return valor;
}

// Renders a scaled integer as decimal text with a comma separator. A non-negative scale appends
// zeros (except to zero); a negative one places the comma and drops trailing fractional zeros.
std::string formataEscalado(std::int64_t valor, int escala) {
  if (escala >= 0) {
    std::string t = std::to_string(valor);
    if (valor != 0) t.append(static_cast<std::size_t>(escala), '0');
    return t;
  }
  const bool negativo = valor < 0;
  // Negating through unsigned keeps the most negative 64-bit value from overflowing.
  std::string digitos = std::to_string(negativo ? -static_cast<unsigned long long>(valor)
                                                : static_cast<unsigned long long>(valor));
  const std::size_t casas = static_cast<std::size_t>(-escala);
  // Pads with zeros so at least one integer digit remains: value 5 at scale -2 becomes "005",
  // giving "0,05".
  if (digitos.size() <= casas) digitos.insert(0, casas - digitos.size() + 1, '0');
  std::string inteira = digitos.substr(0, digitos.size() - casas);
  std::string fracao = digitos.substr(digitos.size() - casas);
  while (!fracao.empty() && fracao.back() == '0') fracao.pop_back();
  // Examples: -12345 at scale -3 gives "-12,345", and 1200 at scale -2 gives "12".
  return (negativo ? "-" : "") + inteira + (fracao.empty() ? "" : "," + fracao);
}

}  // namespace

// ---------------------------------------------------------------- connection

TIB_Connection::TIB_Connection() = default;

// A destructor may not let the exception out, so a failed detach is swallowed here.
TIB_Connection::~TIB_Connection() {
  try {
    Disconnect();
  } catch (...) {
    // A detach the server refuses cannot be mended here; the process ends it.
  }
}

// Every setter calls this, so the attachment parameters cannot change under a live connection.
void TIB_Connection::ExigeDesconectado() const {
  if (Connected()) throw EIB_ConnectionError(TextoMudancaConectado);
}

void TIB_Connection::SetDatabaseName(const std::string& nome) {
  ExigeDesconectado();
  databaseName_ = nome;
}

void TIB_Connection::SetUsername(const std::string& usuario) {
  ExigeDesconectado();
  Params.SetValue("USER NAME", usuario);
}

void TIB_Connection::SetPassword(const std::string& senha) {
  ExigeDesconectado();
  // Any PASSWORD entry in Params is dropped; Connect sends only password_.
  Params.Remove("PASSWORD");
  password_ = senha;
}

// Falls back to dialect 3 when the entry is missing, is not a whole number, or lies outside 1..3.
// For example, " 1 " trims to 1, and "5" or "x" give 3.
int TIB_Connection::SQLDialect() const {
  const int i = Params.IndexOfName("SQL DIALECT");
  if (i < 0) return 3;
  const std::string valor = aparaControle(Params.Values("SQL DIALECT"));
  char* fim = nullptr;
  const long d = std::strtol(valor.c_str(), &fim, 10);
  if (valor.empty() || *fim != '\0' || d < 1 || d > 3) return 3;
  return static_cast<int>(d);
}

void TIB_Connection::SetSQLDialect(int dialeto) {
  ExigeDesconectado();
  Params.SetValue("SQL DIALECT", std::to_string(dialeto));
}

void TIB_Connection::Connect() {
  if (Connected()) return;
  const ApiFirebird& api = ClienteFirebird::Api();

  // The version byte must open the parameter buffer.
  std::vector<char> dpb{static_cast<char>(isc_dpb_version1)};
  const std::string usuario = Username();
  if (!usuario.empty()) adicionaTexto(dpb, isc_dpb_user_name, usuario);
  if (!password_.empty()) adicionaTexto(dpb, isc_dpb_password, password_);
  const int dialeto = SQLDialect();
  dpb.push_back(static_cast<char>(isc_dpb_sql_dialect));
  // A four-byte little-endian value follows: dialect 3 goes as 04 03 00 00 00.
  dpb.push_back(4);
  for (int i = 0; i < 4; ++i) dpb.push_back(static_cast<char>((dialeto >> (8 * i)) & 0xFF));
  // A name in UTF-8 is said to be one; the client's own conversions run in
  // UTF-8 (ClienteFirebird::NomesEmUtf8), so it reaches the file system as
  // it is. Any other name goes as before, as the system's own text.
  if (ClienteFirebird::Utf8Valido(databaseName_)) {
    dpb.push_back(static_cast<char>(isc_dpb_utf8_filename));
    // The flag item carries no value, only a zero length.
    dpb.push_back(0);
  }

  ISC_STATUS_ARRAY status{};
  isc_db_handle novo = 0;
  api.attach_database(status, 0, databaseName_.c_str(), &novo, static_cast<short>(dpb.size()),
                      dpb.data());
  ClienteFirebird::DevolveSinais();
  if (Falhou(status)) LancaErroISC(status);
  // The handle is stored only after a successful attach, so a failed Connect leaves the object
  // disconnected.
  handle_ = novo;
}

void TIB_Connection::Disconnect() {
  if (!Connected()) return;
  const ApiFirebird& api = ClienteFirebird::Api();
  // Statements and transactions die with the attachment; the server refuses
  // to detach while a transaction is open, and nothing unfinished is ever
  // committed on the way out.
  for (TIB_Cursor* c : cursores_) c->LiberaComando();
  for (TIB_Transaction* t : transacoes_) t->Abandona();
  ISC_STATUS_ARRAY status{};
  api.detach_database(status, &handle_);
  // A refused detach (a lost server, say) still leaves nothing usable behind:
  // the connection counts as disconnected so that the next Connect can retry.
  handle_ = 0;
  // The error is raised only after handle_ is cleared, so the connection stays disconnected even
  // when the server refuses.
  if (Falhou(status)) LancaErroISC(status);
}

// --------------------------------------------------------------- transaction

TIB_Transaction::TIB_Transaction(TIB_Connection& conexao) : conexao_(conexao) {
  // Registration lets Disconnect and the cursors' closing reach this transaction; the destructor
  // removes it, so the connection must outlive it.
  conexao_.transacoes_.push_back(this);
}

// Rolls back anything still open, then unregisters, so the connection never keeps a dangling
// pointer.
TIB_Transaction::~TIB_Transaction() {
  Abandona();
  auto& v = conexao_.transacoes_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Returns the live handle, starting the physical transaction on first use. A reservation only
// takes effect here, when the transaction starts. Raises if not connected or if the server refuses
// the start.
HandleFb& TIB_Transaction::Garante(const ReservaTabelas* reserva) {
  if (handle_ != 0) return handle_;
  if (!conexao_.Connected()) throw EIB_ConnectionError(TextoNaoConectado);
  const ApiFirebird& api = ClienteFirebird::Api();
  // Read-write, read committed with record versions, and no waiting on locks:
  // a conflict with another client fails at once.
  std::string tpb = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version};
  if (reserva != nullptr && reserva->espera > 0) {
    // A run's reservation waits for the tables; once it holds, nobody else
    // writes them, so no row of theirs is ever locked by another. A preview
    // takes no tables and waits for the rows instead.
    tpb += {isc_tpb_wait, isc_tpb_lock_timeout, 4};
    // The timeout goes as four little-endian bytes: espera 10 adds 0A 00 00 00 after the length
    // byte 4.
    for (int i = 0; i < 4; ++i) tpb += static_cast<char>((reserva->espera >> (8 * i)) & 0xff);
  } else {
    tpb += isc_tpb_nowait;
  }
  if (reserva != nullptr) {
    for (const std::string& tabela : reserva->tabelas) {
      // The name's length must fit in one byte, so it must be 1 to 255 bytes long.
      if (tabela.empty() || tabela.size() > 255) throw EIB_TransactionError("Nome de tabela inválido: " + tabela);
      // Each table is reserved for protected write, which keeps other transactions from writing it
      // while this one lives.
      tpb += isc_tpb_lock_write;
      tpb += static_cast<char>(tabela.size());
      tpb += tabela;
      tpb += isc_tpb_protected;
    }
  }
  ISC_STATUS_ARRAY status{};
  isc_tr_handle novo = 0;
  // One attachment only; the transaction handle is set only after success, so a failure leaves
  // none.
  api.start_transaction(status, &novo, 1, &conexao_.handle_, static_cast<unsigned short>(tpb.size()),
                        tpb.data());
  if (Falhou(status)) LancaErroISC(status);
  handle_ = novo;
  return handle_;
}

// Marks the explicit step. The physical transaction still starts lazily, and in preview mode the
// step is a savepoint.
void TIB_Transaction::StartTransaction() {
  if (explicita_) throw EIB_TransactionError(TextoJaIniciada);
  if (simulacao_) ExecutaDireto("SAVEPOINT INSERE9_SIMULACAO");
  explicita_ = true;
}

void TIB_Transaction::StartTransaction(const ReservaTabelas& reserva) {
  // An explicit step already open makes the plain overload raise; in preview mode the reservation
  // is ignored and only a savepoint is taken.
  if (explicita_ || simulacao_) {
    StartTransaction();
    return;
  }
  // Reservations are taken when a transaction starts, never later.
  if (handle_ != 0) Encerra(true);
  Garante(&reserva);
  explicita_ = true;
}

// Runs a statement without preparing a handle, inside the physical transaction, starting it if
// needed.
void TIB_Transaction::ExecutaDireto(const char* texto) {
  HandleFb& transacao = Garante();
  ISC_STATUS_ARRAY status{};
  ClienteFirebird::Api().dsql_execute_immediate(status, &conexao_.handle_, &transacao, 0, texto,
                                                static_cast<unsigned short>(conexao_.SQLDialect()), nullptr);
  if (Falhou(status)) LancaErroISC(status);
}

void TIB_Transaction::IniciaSimulacao(int espera) {
  if (explicita_) throw EIB_TransactionError(TextoJaIniciada);
  // Outside preview mode, an open implicit transaction is rolled back. Already in preview, Encerra
  // takes its savepoint branch and Garante then returns the existing handle unchanged.
  if (handle_ != 0) Encerra(false);
  simulacao_ = true;
  ReservaTabelas semTabelas;
  semTabelas.espera = espera;
  Garante(&semTabelas);
}

// Rolling back the whole physical transaction discards every savepoint's work, marks included.
void TIB_Transaction::DesfazSimulacao() noexcept {
  Abandona();
  simulacao_ = false;
}

void TIB_Transaction::MarcaSimulacao(const std::string& nome) {
  if (!simulacao_) throw EIB_TransactionError("MarcaSimulacao: not in preview mode");
  if (explicita_) throw EIB_TransactionError(TextoJaIniciada);
  ExecutaDireto(("SAVEPOINT " + nome).c_str());
}

// Rolls the work back to the mark and then releases that mark alone. Reports whether an explicit
// step was open, and counts the step as ended either way.
bool TIB_Transaction::DesfazAteMarca(const std::string& nome) {
  if (!simulacao_) throw EIB_TransactionError("DesfazAteMarca: not in preview mode");
  // Cursors are closed before rolling back, so none is left reading rows being undone.
  FechaCursores();
  const bool passoAberto = explicita_;
  ExecutaDireto(("ROLLBACK TO SAVEPOINT " + nome).c_str());
  ExecutaDireto(("RELEASE SAVEPOINT " + nome + " ONLY").c_str());
  explicita_ = false;
  return passoAberto;
}

// Closes only the cursors bound to this transaction; other transactions' cursors on the same
// connection stay open.
void TIB_Transaction::FechaCursores() noexcept {
  for (TIB_Cursor* c : conexao_.cursores_)
    if (&c->transacao_ == this) c->FechaSemErro();
}

void TIB_Transaction::Commit() { Encerra(true); }

void TIB_Transaction::Rollback() { Encerra(false); }

void TIB_Transaction::Encerra(bool confirma) {
  if (simulacao_) {
    // Only the explicit step ends; the physical transaction carries on, and
    // nothing outside an explicit step is ever undone or kept on its own.
    FechaCursores();
    // Commit releases the step's savepoint and keeps its work; Rollback undoes the work back to
    // it.
    if (explicita_ && handle_ != 0)
      ExecutaDireto(confirma ? "RELEASE SAVEPOINT INSERE9_SIMULACAO ONLY" : "ROLLBACK TO SAVEPOINT INSERE9_SIMULACAO");
    explicita_ = false;
    return;
  }
  if (handle_ != 0) {
    // Pending row counts must be read before the statements close and the transaction ends.
    for (TIB_Cursor* c : conexao_.cursores_)
      if (&c->transacao_ == this) c->GuardaContagemPendente();
    FechaCursores();
    const ApiFirebird& api = ClienteFirebird::Api();
    ISC_STATUS_ARRAY status{};
    (confirma ? api.commit_transaction : api.rollback_transaction)(status, &handle_);
    // On a refusal the exception leaves handle_ and explicita_ as they were, so the caller can
    // still Rollback.
    if (Falhou(status)) LancaErroISC(status);
    handle_ = 0;
  }
  explicita_ = false;
}

void TIB_Transaction::ConfirmaAutomatico() {
  // Commits after a change statement only when AutoCommit is on, no explicit step is open, and
  // preview mode is off.
  if (AutoCommit && !explicita_ && handle_ != 0 && !simulacao_) Commit();
}

// Never raises: used by Disconnect and the destructors, where a rollback failure cannot be
// handled.
void TIB_Transaction::Abandona() noexcept {
  if (handle_ != 0) {
    for (TIB_Cursor* c : conexao_.cursores_)
      if (&c->transacao_ == this) c->GuardaContagemPendente();
    FechaCursores();
    try {
      ISC_STATUS_ARRAY status{};
      ClienteFirebird::Api().rollback_transaction(status, &handle_);
    } catch (...) {
    }
    // Whether or not the server took the rollback, this handle is finished.
    handle_ = 0;
  }
  explicita_ = false;
}

// -------------------------------------------------------------------- column

std::string TIB_Column::AsString() const {
  // NULL reads as an empty string, and a type without conversion reads the same way.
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
      // 15 significant digits: 0.1 reads back as "0.1", not with float noise.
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

// NULL and unsupported types read as 0.
std::int64_t TIB_Column::AsInteger() const {
  if (nulo_) return 0;
  switch (tipo_) {
    case Tipo::Texto: {
      const std::string t = aparaControle(texto_);
      if (t.empty()) return 0;
      errno = 0;
      char* fim = nullptr;
      const long long inteiro = std::strtoll(t.c_str(), &fim, 10);
      // Accepted only when the whole text is one integer with no overflow.
      if (*fim == '\0' && errno == 0) return inteiro;
      // A number with a fraction counts by its integer part.
      std::string decimal = t;
      std::replace(decimal.begin(), decimal.end(), ',', '.');
      // Only signs, digits and one decimal mark may pass, so "1e3", "inf" or hex text raise
      // instead of converting. Examples: "12,7" gives 12 and "-3,9" gives -3.
      const bool soNumero = decimal.find_first_not_of("+-0123456789.") == std::string::npos;
      errno = 0;
      const double real = std::strtod(decimal.c_str(), &fim);
      // The bound also rejects overflowing text: "99999999999999999999" fails strtoll, reads as
      // 1e20 and raises.
      if (soNumero && *fim == '\0' && errno == 0 && std::isfinite(real) && std::fabs(real) < 9.2e18)
        return static_cast<std::int64_t>(std::trunc(real));
      throw EIB_Error("'" + t + "' is not a valid integer value");
    }
    case Tipo::Inteiro: {
      std::int64_t v = inteiro_;
      // Scaling truncates toward zero: 12345 at scale -2 gives 123, and -199 gives -1.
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
      // Dates give their day count without the time: 25569.75 reads as 25569.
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
      // An integer is taken as a day count, after applying its scale.
      return static_cast<double>(AsInteger());
    case Tipo::Texto: {
      const std::string t = aparaControle(texto_);
      if (t.empty()) return 0;
      double valor = 0;
      if (!leDataHora(t, valor)) throw EIB_Error("'" + t + "' is not a valid date and time");
      return valor;
    }
    // Boolean and other types have no date reading and give 0.
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- statement

void TIB_SQL::Clear() {
  linhas_.Clear();
  // Any edit frees the prepared statement, so the next Execute or First prepares the new text.
  cursor_.TextoMudou();
}

void TIB_SQL::Add(const std::string& linha) {
  linhas_.Add(linha);
  cursor_.TextoMudou();
}

TIB_Cursor::TIB_Cursor(TIB_Connection& conexao, TIB_Transaction& transacao)
    : SQL(*this), conexao_(conexao), transacao_(transacao) {
  conexao_.cursores_.push_back(this);
}

TIB_Cursor::~TIB_Cursor() {
  LiberaComando();
  auto& v = conexao_.cursores_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void TIB_Cursor::TextoMudou() noexcept { LiberaComando(); }

// DSQL_close ends only the open result and keeps the statement prepared. Columns turn NULL, so
// reads after a close give empty text or 0.
void TIB_Cursor::FechaSemErro() noexcept {
  if (aberto_ && comando_ != 0) {
    try {
      ISC_STATUS_ARRAY status{};
      ClienteFirebird::Api().dsql_free_statement(status, &comando_, DSQL_close);
    } catch (...) {
    }
  }
  aberto_ = false;
  eof_ = true;
  for (TIB_Column& c : colunas_) c.nulo_ = true;
}

void TIB_Cursor::LiberaComando() noexcept {
  FechaSemErro();
  if (contagemPendente_) {
    contagemPendente_ = false;
    // An unread count can no longer be taken once the statement is gone; RowsAffected will raise
    // instead.
    contagemPerdida_ = true;
  }
  DescartaHandle(comando_);
  tipoComando_ = 0;
  sqlda_.clear();
  buffers_.clear();
  indicadores_.clear();
  colunas_.clear();
}

// Prepares first with room for one column. Only when the statement has more, for example 5 (sqld 5
// > sqln 1), is the descriptor rebuilt at that size and described again.
HandleFb PreparaComando(HandleFb& conexao, HandleFb& transacao, const std::string& texto, unsigned short dialeto,
                        SaidaComando& saida) {
  const ApiFirebird& api = ClienteFirebird::Api();
  ISC_STATUS_ARRAY status{};
  isc_stmt_handle novo = 0;
  api.dsql_allocate_statement(status, &conexao, &novo);
  if (Falhou(status)) LancaErroISC(status);

  // Every failure after allocation frees the new handle before raising, so none is left on the
  // server.
  auto falha = [&](const ISC_STATUS* s) {
    DescartaHandle(novo);
    LancaErroISC(s);
  };

  std::vector<unsigned char> area(XSQLDA_LENGTH(1));
  XSQLDA* da = reinterpret_cast<XSQLDA*>(area.data());
  da->version = SQLDA_VERSION1;
  da->sqln = 1;
  api.dsql_prepare(status, &transacao, &novo, 0, texto.c_str(), dialeto, da);
  if (Falhou(status)) falha(status);
  if (da->sqld > da->sqln) {
    const short n = da->sqld;
    area.assign(XSQLDA_LENGTH(n), 0);
    // assign may reallocate the area, so the descriptor pointer must be taken again.
    da = reinterpret_cast<XSQLDA*>(area.data());
    da->version = SQLDA_VERSION1;
    da->sqln = n;
    api.dsql_describe(status, &novo, SQLDA_VERSION1, da);
    if (Falhou(status)) falha(status);
  }

  const int n = da->sqld;
  saida.buffers.assign(static_cast<std::size_t>(n), {});
  saida.indicadores.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = da->sqlvar[i];
    std::size_t tamanho = static_cast<std::size_t>(v.sqllen);
    // A VARCHAR arrives as a two-byte length before its bytes, so its buffer needs room for both.
    if ((v.sqltype & ~1) == SQL_VARYING) tamanho += sizeof(short);
    // One extra zero byte is allocated past the data.
    saida.buffers[static_cast<std::size_t>(i)].assign(tamanho + 1, 0);
    v.sqldata = saida.buffers[static_cast<std::size_t>(i)].data();
    v.sqlind = &saida.indicadores[static_cast<std::size_t>(i)];
    v.sqltype = static_cast<short>(v.sqltype | 1);  // always ask for the null indicator
  }
  saida.descritor = std::move(area);
  return novo;
}

// A zero handle is left alone; any other handle is dropped and zeroed even if the call fails.
void DescartaHandle(HandleFb& comando) noexcept {
  if (comando == 0) return;
  try {
    ISC_STATUS_ARRAY descarte{};
    ClienteFirebird::Api().dsql_free_statement(descarte, &comando, DSQL_drop);
  } catch (...) {
  }
  comando = 0;
}

// Prepares at most once per text; a handle already present is reused as it is. Garante is called
// first because preparing needs a live transaction.
void TIB_Cursor::Prepara() {
  if (comando_ != 0) return;
  if (!conexao_.Connected()) throw EIB_ConnectionError(TextoNaoConectado);
  const ApiFirebird& api = ClienteFirebird::Api();
  SaidaComando saida;
  HandleFb novo = PreparaComando(conexao_.handle_, transacao_.Garante(), SQL.Text(),
                                 static_cast<unsigned short>(conexao_.SQLDialect()), saida);

  ISC_STATUS_ARRAY status{};
  const char itens[] = {isc_info_sql_stmt_type};
  char resposta[16] = {};
  api.dsql_sql_info(status, &novo, sizeof itens, itens, sizeof resposta, resposta);
  // The new handle is not stored yet, so it must be dropped here by hand.
  if (Falhou(status)) {
    DescartaHandle(novo);
    LancaErroISC(status);
  }
  int tipo = 0;
  // The reply is the item byte, a two-byte little-endian length n, then an n-byte value holding
  // the statement type; any other reply leaves the type 0.
  if (resposta[0] == isc_info_sql_stmt_type) {
    const short tamanho = static_cast<short>(api.vax_integer(resposta + 1, 2));
    tipo = static_cast<int>(api.vax_integer(resposta + 3, tamanho));
  }

  XSQLDA* da = saida.Descritor();
  // Columns take the alias names that FieldByName matches.
  colunas_.assign(static_cast<std::size_t>(da->sqld), TIB_Column{});
  for (int i = 0; i < da->sqld; ++i) {
    const XSQLVAR& v = da->sqlvar[i];
    colunas_[static_cast<std::size_t>(i)].nome_ =
        std::string(v.aliasname, static_cast<std::size_t>(v.aliasname_length));
  }

  // The cursor's state changes only after every step succeeded, so a failure leaves it unprepared.
  sqlda_ = std::move(saida.descritor);
  buffers_ = std::move(saida.buffers);
  indicadores_ = std::move(saida.indicadores);
  comando_ = novo;
  tipoComando_ = tipo;
}

// The counts come from the statement itself, before any automatic commit.
std::int64_t TIB_Cursor::ContaLinhasAfetadas() {
  const ApiFirebird& api = ClienteFirebird::Api();
  const char itens[] = {isc_info_sql_records, isc_info_end};
  char resposta[64] = {};
  ISC_STATUS_ARRAY status{};
  api.dsql_sql_info(status, &comando_, sizeof itens, itens, sizeof resposta, resposta);
  if (Falhou(status)) LancaErroISC(status);
  if (resposta[0] != isc_info_sql_records) return 0;
  // Each sub-item is an item byte, a two-byte length and a value of that length.
  const char* p = resposta + 3;  // item, then its two-byte length
  const char* const fim = resposta + sizeof resposta;
  std::int64_t total = 0;
  while (p + 3 <= fim && *p != isc_info_end) {
    const char item = *p;
    const short tamanho = static_cast<short>(api.vax_integer(p + 1, 2));
    // Stops at a length that would run past the reply buffer.
    if (tamanho < 0 || p + 3 + tamanho > fim) break;
    const std::int64_t valor = api.vax_integer(p + 3, tamanho);
    if (item == isc_info_req_insert_count || item == isc_info_req_update_count || item == isc_info_req_delete_count)
      total += valor;
    p += 3 + tamanho;
  }
  return total;
}

void TIB_Cursor::Execute() {
  // An open result must be closed before the statement runs again.
  if (aberto_) throw EIB_StatementError("Statement has already been opened");
  // Each run starts with a fresh count, so a count from a previous run cannot leak into this one.
  linhasAfetadas_ = 0;
  contagemPendente_ = false;
  contagemPerdida_ = false;
  conexao_.Rastreia(SQL.Text());
  Prepara();
  const ApiFirebird& api = ClienteFirebird::Api();
  HandleFb& transacao = transacao_.Garante();
  ISC_STATUS_ARRAY status{};
  api.dsql_execute(status, &transacao, &comando_, static_cast<unsigned short>(conexao_.SQLDialect()),
                   nullptr);
  if (Falhou(status)) LancaErroISC(status);
  if (tipoComando_ == isc_info_sql_stmt_insert || tipoComando_ == isc_info_sql_stmt_update ||
      tipoComando_ == isc_info_sql_stmt_delete || tipoComando_ == isc_info_sql_stmt_exec_procedure) {
    // The count is one more call into the client, and over a network one
    // more round trip: inside an explicit transaction, where statements run
    // row by row, it is asked only when someone reads it. A statement that
    // commits at once has its count taken now, while the statement has it.
    if (transacao_.AutoCommit && !transacao_.InTransaction())
      linhasAfetadas_ = ContaLinhasAfetadas();
    else
      contagemPendente_ = true;
  }
  switch (tipoComando_) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd: {
      // A query run for its side effects only: its result is not kept open.
      ISC_STATUS_ARRAY descarte{};
      // The statement stays prepared; only the result is closed, and its rows are never fetched.
      api.dsql_free_statement(descarte, &comando_, DSQL_close);
      break;
    }
    case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
    case isc_info_sql_stmt_ddl:
    case isc_info_sql_stmt_exec_procedure:
      // DDL commits at once as well, but takes no row count.
      transacao_.ConfirmaAutomatico();
      break;
    default:
      break;
  }
}

// Reads a deferred count on first demand and keeps it for later calls. It raises when the
// statement was freed before the count was taken.
std::int64_t TIB_Cursor::RowsAffected() {
  if (contagemPendente_) {
    contagemPendente_ = false;
    linhasAfetadas_ = ContaLinhasAfetadas();
  } else if (contagemPerdida_) {
    throw EIB_StatementError("RowsAffected: the statement that changed the rows is no longer prepared");
  }
  return linhasAfetadas_;
}

// The transaction is about to end: a count not read yet is taken while the
// statement and its transaction still hold it.
void TIB_Cursor::GuardaContagemPendente() noexcept {
  // Failure marks the count as lost instead of raising, since this runs inside noexcept cleanup.
  if (!contagemPendente_) return;
  try {
    RowsAffected();
  } catch (...) {
    contagemPendente_ = false;
    contagemPerdida_ = true;
  }
}

void TIB_Cursor::First() {
  // An open cursor is left where it stands; Close comes first to run the query again.
  if (aberto_) return;
  // Running the statement again would replace its counts, so a pending one is taken first.
  GuardaContagemPendente();
  conexao_.Rastreia(SQL.Text());
  Prepara();
  const ApiFirebird& api = ClienteFirebird::Api();
  HandleFb& transacao = transacao_.Garante();
  ISC_STATUS_ARRAY status{};
  api.dsql_execute(status, &transacao, &comando_, static_cast<unsigned short>(conexao_.SQLDialect()),
                   nullptr);
  if (Falhou(status)) LancaErroISC(status);
  aberto_ = true;
  eof_ = false;
  // Reads the first row at once, so eof_ is set right away for an empty result.
  LeLinha();
}

void TIB_Cursor::Next() {
  // Raises after the last row, so a loop must test eof_ before each call.
  if (!aberto_ || eof_) throw EIB_DatasetError("At end of Dataset");
  LeLinha();
}

void TIB_Cursor::Close() { FechaSemErro(); }

void TIB_Cursor::LeLinha() {
  const ApiFirebird& api = ClienteFirebird::Api();
  XSQLDA* da = reinterpret_cast<XSQLDA*>(sqlda_.data());
  ISC_STATUS_ARRAY status{};
  const ISC_STATUS r =
      api.dsql_fetch(status, &comando_, static_cast<unsigned short>(conexao_.SQLDialect()), da);
  // A fetch result of 100 means no more rows; every column then reads as NULL.
  if (r == 100) {
    eof_ = true;
    for (TIB_Column& c : colunas_) c.nulo_ = true;
    return;
  }
  if (Falhou(status)) LancaErroISC(status);

  for (int i = 0; i < da->sqld; ++i) {
    const XSQLVAR& v = da->sqlvar[i];
    TIB_Column& c = colunas_[static_cast<std::size_t>(i)];
    // An indicator of -1 means NULL; each value is still decoded.
    c.nulo_ = (*v.sqlind == -1);
    c.escala_ = v.sqlscale;
    c.texto_.clear();
    c.inteiro_ = 0;
    c.real_ = 0;
    const char* d = v.sqldata;
    switch (v.sqltype & ~1) {
      case SQL_TEXT:
        c.tipo_ = TIB_Column::Tipo::Texto;
        c.texto_.assign(d, static_cast<std::size_t>(v.sqllen));
        break;
      case SQL_VARYING: {
        const short tamanho = le<short>(d);
        c.tipo_ = TIB_Column::Tipo::Texto;
        // A negative length is clamped to zero.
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
        // Example: date 15019 with time 36,000,000 gives 1 + 36,000,000/864,000,000, about 1.0417,
        // one hour into day 1.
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
        // Any non-zero byte reads as true.
        c.inteiro_ = (*reinterpret_cast<const unsigned char*>(d)) ? 1 : 0;
        break;
      }
      default:
        c.tipo_ = TIB_Column::Tipo::Outro;
        break;
    }
  }
}

// A name without quotes is trimmed and uppercased, so "total" matches the alias TOTAL. A fully
// quoted name loses its quotes and matches as written: "\"Total\"" matches Total. The first column
// with the name wins.
TIB_Column& TIB_Cursor::FieldByName(const std::string& nome) {
  std::string procurado = aparaControle(nome);
  if (procurado.find('"') == std::string::npos)
    procurado = maiusculasAscii(procurado);
  else if (procurado.size() >= 2 && procurado.front() == '"' && procurado.back() == '"')
    procurado = procurado.substr(1, procurado.size() - 2);  // a quoted name matches as written
  for (TIB_Column& c : colunas_)
    if (c.nome_ == procurado) return c;
  throw EIB_StatementError("FieldName: " + nome + " not found");
}

// An index out of range gives nullptr instead of raising.
TIB_Column* TIB_Cursor::Fields(int indice) {
  if (indice < 0 || indice >= static_cast<int>(colunas_.size())) return nullptr;
  return &colunas_[static_cast<std::size_t>(indice)];
}
