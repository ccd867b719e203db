/*
 * Binds one or two TIB_Transaction objects to a single physical transaction started across their
 * databases, ends it with two-phase commit, and reads back and ends transactions left in limbo.
 * The constructor checks that each part is idle and connected and commits whatever transaction a
 * part had. It then starts the shared transaction with each part's reservation block and gives the
 * handle to every part, marked explicit and distributed so that the part cannot end it itself.
 * With two parts, Prepara must run before Confirma. Desfaz refuses a prepared transaction, and the
 * destructor leaves one in limbo. The free functions query RDB$TRANSACTIONS and MON$DATABASE
 * through a cursor, parse the stored participant description, and reconnect to a limbo transaction
 * by id to commit or roll it back.
 */
#include "IBTransacaoDistribuida.h"

#include "ClienteFirebird.h"
#include "IBCursor.h"
#include "Interno.h"
#include "StatusFirebird.h"

TIB_TransacaoDistribuida::TIB_TransacaoDistribuida(std::vector<Parte> partes) {
  // One or two parts only: the start call below has a branch for each of these counts.
  if (partes.empty() || partes.size() > 2)
    throw EIB_TransactionError("Uma transação distribuída tem uma ou duas partes");
  for (const Parte& parte : partes) {
    TIB_Transaction& t = *parte.transacao;
    // Every part is checked before any is touched, so a refusal here changes no part's state.
    if (t.explicita_ || t.simulacao_ || t.distribuida_) throw EIB_TransactionError(TextoJaIniciada);
    if (!t.Connection().Connected()) throw EIB_ConnectionError(TextoNaoConectado);
  }
  // What automatic mode left open (reads only) ends first: the
  // reservations are taken when a transaction starts.
  for (const Parte& parte : partes)
    if (parte.transacao->handle_ != 0) parte.transacao->Encerra(true);

  std::vector<std::string> tpb;
  for (const Parte& parte : partes) tpb.push_back(TIB_Transaction::Parametros(&parte.reserva));
  const ApiFirebird& api = ClienteFirebird::Api();
  ISC_STATUS_ARRAY status{};
  isc_tr_handle novo = 0;
  // The databases in the order given: the first phase prepares them in
  // that order, and the second commits them in it.
  TIB_Transaction& a = *partes[0].transacao;
  if (partes.size() == 1) {
    api.start_transaction(status, &novo, 1, &a.Connection().HandleBanco(), static_cast<int>(tpb[0].size()),
                          tpb[0].data());
  } else {
    TIB_Transaction& b = *partes[1].transacao;
    // Two parts on the same connection are refused before the start call.
    if (&a.Connection() == &b.Connection())
      throw EIB_TransactionError("As partes de uma transação distribuída são de conexões distintas");
    api.start_transaction(status, &novo, 2, &a.Connection().HandleBanco(), static_cast<int>(tpb[0].size()),
                          tpb[0].data(), &b.Connection().HandleBanco(), static_cast<int>(tpb[1].size()),
                          tpb[1].data());
  }
  if (Falhou(status)) LancaErroISC(status);
  handle_ = novo;
  for (const Parte& parte : partes) {
    TIB_Transaction& t = *parte.transacao;
    // All parts share this handle. Encerra raises while distribuida_ is set, so only this object
    // commits or rolls it back.
    t.handle_ = handle_;
    t.explicita_ = true;
    t.distribuida_ = true;
    partes_.push_back(&t);
  }
}

TIB_TransacaoDistribuida::~TIB_TransacaoDistribuida() {
  // An active, unprepared transaction is rolled back with errors swallowed. The parts are released
  // first, so their cursors close before the handle ends.
  if (handle_ != 0 && !preparada_) {
    Solta();
    ISC_STATUS_ARRAY status{};
    try {
      ClienteFirebird::Api().rollback_transaction(status, &handle_);
    } catch (...) {
    }
  }
  // A prepared transaction stays in limbo: its handle is dropped here, and
  // the databases keep their parts until someone commits them.
  Solta();
  handle_ = 0;
}

// On a distributed part, Abandona closes its cursors and clears its handle copy and flags; it does
// not end the physical transaction.
void TIB_TransacaoDistribuida::Solta() noexcept {
  for (TIB_Transaction* t : partes_) t->Abandona();  // a part only lets go of the handle
  partes_.clear();
}

void TIB_TransacaoDistribuida::Prepara() {
  if (handle_ == 0) throw EIB_TransactionError("Transação distribuída encerrada");
  // A single part needs no first phase, so preparing does nothing there, and a second call does
  // nothing either.
  if (preparada_ || partes_.size() < 2) return;
  // Cursors end with the transaction's work: nothing may run after this.
  for (TIB_Transaction* t : partes_) t->FechaCursores();
  ISC_STATUS_ARRAY status{};
  ClienteFirebird::Api().prepare_transaction(status, &handle_);
  if (Falhou(status)) LancaErroISC(status);
  preparada_ = true;
}

void TIB_TransacaoDistribuida::Confirma() {
  if (handle_ == 0) throw EIB_TransactionError("Transação distribuída encerrada");
  if (partes_.size() >= 2 && !preparada_) throw EIB_TransactionError("Confirmação sem a primeira fase");
  // Parts are released before the commit, so a refused commit still leaves them detached, while
  // handle_ stays set for the destructor.
  Solta();
  ISC_STATUS_ARRAY status{};
  ClienteFirebird::Api().commit_transaction(status, &handle_);
  if (Falhou(status)) LancaErroISC(status);
  handle_ = 0;
  preparada_ = false;
}

void TIB_TransacaoDistribuida::Desfaz() {
  if (handle_ == 0) return;
  if (preparada_) throw EIB_TransactionError("Uma transação preparada não se desfaz: só se confirma");
  Solta();
  ISC_STATUS_ARRAY status{};
  ClienteFirebird::Api().rollback_transaction(status, &handle_);
  if (Falhou(status)) LancaErroISC(status);
  handle_ = 0;
}

namespace {

// Transaction description record (the client's, for the first phase).
constexpr unsigned char TdrVersao = 1;
constexpr unsigned char TdrBanco = 2;
constexpr unsigned char TdrTransacao = 3;

// Reads up to 8 bytes, low byte first. For example, bytes 0x10 0x27 give 10000; shorter input
// fills only the low bytes.
std::int64_t InteiroPortavel(const std::string& bytes) {
  std::uint64_t valor = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
    valor |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return static_cast<std::int64_t>(valor);
}

}  // namespace

std::vector<TransacaoEmLimbo::Participante> LeDescricaoDuasFases(const std::string& descricao) {
  std::vector<TransacaoEmLimbo::Participante> participantes;
  // A malformed record gives an empty list rather than a partial one.
  if (descricao.empty() || static_cast<unsigned char>(descricao[0]) != TdrVersao) return {};
  for (std::size_t i = 1; i < descricao.size();) {
    if (i + 2 > descricao.size()) return {};
    const unsigned char etiqueta = static_cast<unsigned char>(descricao[i]);
    // Each entry is a tag byte, a one-byte length and that many value bytes; unknown tags are
    // skipped by their length.
    const std::size_t tamanho = static_cast<unsigned char>(descricao[i + 1]);
    if (i + 2 + tamanho > descricao.size()) return {};
    const std::string valor = descricao.substr(i + 2, tamanho);
    i += 2 + tamanho;
    if (etiqueta == TdrBanco) {
      participantes.push_back({valor, 0});
    } else if (etiqueta == TdrTransacao) {
      // A transaction id fills the last database entry that has none yet. Otherwise it opens a
      // participant with an empty database name.
      if (participantes.empty() || participantes.back().transacao != 0) participantes.push_back({"", 0});
      participantes.back().transacao = InteiroPortavel(valor);
    }
  }
  return participantes;
}

std::vector<TransacaoEmLimbo> TransacoesEmLimbo(TIB_Transaction& transacao) {
  TIB_Cursor cursor(transacao.Connection(), transacao);
  cursor.SQL.Add(
      "SELECT RDB$TRANSACTION_ID, CAST(RDB$TRANSACTION_DESCRIPTION AS VARCHAR(32000) CHARACTER SET OCTETS) FROM "
      "RDB$TRANSACTIONS WHERE RDB$TRANSACTION_STATE = 1 ORDER BY RDB$TRANSACTION_ID");
  std::vector<TransacaoEmLimbo> limbo;
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    TransacaoEmLimbo t;
    t.id = cursor.Fields(0)->AsInteger();
    if (!cursor.Fields(1)->IsNull()) t.participantes = LeDescricaoDuasFases(cursor.Fields(1)->AsBytes());
    limbo.push_back(std::move(t));
  }
  cursor.Close();
  return limbo;
}

EstadoDuasFases EstadoTransacao(TIB_Transaction& transacao, std::int64_t id) {
  TIB_Cursor cursor(transacao.Connection(), transacao);
  cursor.SQL.Add("SELECT RDB$TRANSACTION_STATE FROM RDB$TRANSACTIONS WHERE RDB$TRANSACTION_ID = " + std::to_string(id));
  cursor.First();
  EstadoDuasFases estado = EstadoDuasFases::Nenhum;
  if (!cursor.Eof()) {
    // States 1, 2 and 3 map to limbo, committed and rolled back. Any other state, and a missing
    // row, give Nenhum.
    switch (cursor.Fields(0)->AsInteger()) {
      case 1:
        estado = EstadoDuasFases::EmLimbo;
        break;
      case 2:
        estado = EstadoDuasFases::Confirmada;
        break;
      case 3:
        estado = EstadoDuasFases::Desfeita;
        break;
      default:
        break;
    }
  }
  cursor.Close();
  return estado;
}

std::string CaminhoNoServidor(TIB_Transaction& transacao) {
  TIB_Cursor cursor(transacao.Connection(), transacao);
  cursor.SQL.Add("SELECT MON$DATABASE_NAME FROM MON$DATABASE");
  cursor.First();
  // With no row, the path is empty.
  const std::string caminho = cursor.Eof() ? "" : cursor.Fields(0)->AsString();
  cursor.Close();
  return caminho;
}

void EncerraTransacaoEmLimbo(TIB_Connection& conexao, std::int64_t id, bool confirma) {
  const ApiFirebird& api = ClienteFirebird::Api();
  std::string numero;
  // The id goes in 4 bytes, or 8 when it exceeds the 32-bit signed range, low byte first: id 300
  // gives 0x2C 0x01 0x00 0x00.
  const std::size_t bytes = id > 0x7fffffff ? 8 : 4;
  for (std::size_t i = 0; i < bytes; ++i) numero += static_cast<char>((static_cast<std::uint64_t>(id) >> (8 * i)) & 0xff);
  ISC_STATUS_ARRAY status{};
  isc_tr_handle retomada = 0;
  // A refused reconnect raises before any commit or rollback is attempted.
  api.reconnect_transaction(status, &conexao.HandleBanco(), &retomada, static_cast<short>(numero.size()), numero.data());
  if (Falhou(status)) LancaErroISC(status);
  (confirma ? api.commit_transaction : api.rollback_transaction)(status, &retomada);
  // A refused end leaves the transaction in limbo, as it was: never the
  // other way round.
  if (Falhou(status)) LancaErroISC(status);
}
