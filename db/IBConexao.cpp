#include "IBConexao.h"
#include "TextoBytes.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "ClienteFirebird.h"
#include "IBCursor.h"
#include "IBTransacao.h"
#include "Interno.h"
#include "StatusFirebird.h"

namespace {

void adicionaTexto(std::vector<char>& dpb, char item, const std::string& valor) {
  dpb.push_back(item);
  dpb.push_back(static_cast<char>(std::min<std::size_t>(valor.size(), 255)));
  dpb.insert(dpb.end(), valor.begin(), valor.begin() + std::min<std::size_t>(valor.size(), 255));
}

}  // namespace

TIB_Connection::TIB_Connection() = default;

TIB_Connection::~TIB_Connection() {
  try {
    Disconnect();
  } catch (...) {
    // A detach the server refuses cannot be mended here; the process ends it.
  }
}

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
  Params.Remove("PASSWORD");
  password_ = senha;
}

int TIB_Connection::SQLDialect() const {
  const int i = Params.IndexOfName("SQL DIALECT");
  if (i < 0) return 3;
  const std::string valor = AparaControle(Params.Values("SQL DIALECT"));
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

  std::vector<char> dpb{static_cast<char>(isc_dpb_version1)};
  const std::string usuario = Username();
  if (!usuario.empty()) adicionaTexto(dpb, isc_dpb_user_name, usuario);
  if (!password_.empty()) adicionaTexto(dpb, isc_dpb_password, password_);
  const int dialeto = SQLDialect();
  dpb.push_back(static_cast<char>(isc_dpb_sql_dialect));
  dpb.push_back(4);
  for (int i = 0; i < 4; ++i) dpb.push_back(static_cast<char>((dialeto >> (8 * i)) & 0xFF));
  // A name in UTF-8 is said to be one; the client's own conversions run in
  // UTF-8 (ClienteFirebird::NomesEmUtf8), so it reaches the file system as
  // it is. Any other name goes as before, as the system's own text.
  if (ClienteFirebird::Utf8Valido(databaseName_)) {
    dpb.push_back(static_cast<char>(isc_dpb_utf8_filename));
    dpb.push_back(0);
  }

  ISC_STATUS_ARRAY status{};
  isc_db_handle novo = 0;
  api.attach_database(status, 0, databaseName_.c_str(), &novo, static_cast<short>(dpb.size()),
                      dpb.data());
  ClienteFirebird::DevolveSinais();
  if (Falhou(status)) LancaErroISC(status);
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
  if (Falhou(status)) LancaErroISC(status);
}

HandleFb& TIB_Connection::HandleBanco() {
  if (!Connected()) throw EIB_ConnectionError(TextoNaoConectado);
  return handle_;
}

