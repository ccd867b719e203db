#include "IBTransacao.h"

#include <algorithm>

#include "ClienteFirebird.h"
#include "IBCursor.h"
#include "Interno.h"
#include "StatusFirebird.h"

TIB_Transaction::TIB_Transaction(TIB_Connection& conexao) : conexao_(conexao) {
  conexao_.transacoes_.push_back(this);
}

TIB_Transaction::~TIB_Transaction() {
  Abandona();
  auto& v = conexao_.transacoes_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

std::string TIB_Transaction::Parametros(const ReservaTabelas* reserva) {
  // Read-write, read committed with record versions, and no waiting on locks:
  // a conflict with another client fails at once.
  std::string tpb = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version};
  if (reserva != nullptr && reserva->espera > 0) {
    // A run's reservation waits for the tables; once it holds, nobody else
    // writes them, so no row of theirs is ever locked by another. A preview
    // takes no tables and waits for the rows instead.
    tpb += {isc_tpb_wait, isc_tpb_lock_timeout, 4};
    for (int i = 0; i < 4; ++i) tpb += static_cast<char>((reserva->espera >> (8 * i)) & 0xff);
  } else {
    tpb += isc_tpb_nowait;
  }
  if (reserva != nullptr) {
    for (const std::string& tabela : reserva->tabelas) {
      if (tabela.empty() || tabela.size() > 255) throw EIB_TransactionError("Nome de tabela inválido: " + tabela);
      tpb += isc_tpb_lock_write;
      tpb += static_cast<char>(tabela.size());
      tpb += tabela;
      tpb += isc_tpb_protected;
    }
  }
  return tpb;
}

HandleFb& TIB_Transaction::Garante(const ReservaTabelas* reserva) {
  if (handle_ != 0) return handle_;
  if (!conexao_.Connected()) throw EIB_ConnectionError(TextoNaoConectado);
  const ApiFirebird& api = ClienteFirebird::Api();
  const std::string tpb = Parametros(reserva);
  ISC_STATUS_ARRAY status{};
  isc_tr_handle novo = 0;
  api.start_transaction(status, &novo, 1, &conexao_.handle_, static_cast<unsigned short>(tpb.size()),
                        tpb.data());
  if (Falhou(status)) LancaErroISC(status);
  handle_ = novo;
  return handle_;
}

void TIB_Transaction::StartTransaction() {
  if (explicita_) throw EIB_TransactionError(TextoJaIniciada);
  if (simulacao_) ExecutaDireto("SAVEPOINT INSERE9_SIMULACAO");
  explicita_ = true;
}

void TIB_Transaction::StartTransaction(const ReservaTabelas& reserva) {
  if (explicita_ || simulacao_) {
    StartTransaction();
    return;
  }
  // Reservations are taken when a transaction starts, never later.
  if (handle_ != 0) Encerra(true);
  Garante(&reserva);
  explicita_ = true;
}

void TIB_Transaction::ExecutaDireto(const char* texto) {
  HandleFb& transacao = Garante();
  ISC_STATUS_ARRAY status{};
  ClienteFirebird::Api().dsql_execute_immediate(status, &conexao_.handle_, &transacao, 0, texto,
                                                static_cast<unsigned short>(conexao_.SQLDialect()), nullptr);
  if (Falhou(status)) LancaErroISC(status);
}

void TIB_Transaction::IniciaSimulacao(int espera) {
  if (explicita_) throw EIB_TransactionError(TextoJaIniciada);
  if (handle_ != 0) Encerra(false);
  simulacao_ = true;
  esperaSimulacao_ = espera;
  ReservaTabelas semTabelas;
  semTabelas.espera = espera;
  Garante(&semTabelas);
}

void TIB_Transaction::RecomecaSimulacao() {
  if (!simulacao_) throw EIB_TransactionError("RecomecaSimulacao: not in preview mode");
  if (explicita_) throw EIB_TransactionError(TextoJaIniciada);
  Abandona();
  ReservaTabelas semTabelas;
  semTabelas.espera = esperaSimulacao_;
  Garante(&semTabelas);
}

void TIB_Transaction::DesfazSimulacao() noexcept {
  Abandona();
  simulacao_ = false;
}

void TIB_Transaction::MarcaSimulacao(const std::string& nome) {
  if (!simulacao_) throw EIB_TransactionError("MarcaSimulacao: not in preview mode");
  if (explicita_) throw EIB_TransactionError(TextoJaIniciada);
  ExecutaDireto(("SAVEPOINT " + nome).c_str());
}

bool TIB_Transaction::DesfazAteMarca(const std::string& nome) {
  if (!simulacao_) throw EIB_TransactionError("DesfazAteMarca: not in preview mode");
  FechaCursores();
  const bool passoAberto = explicita_;
  ExecutaDireto(("ROLLBACK TO SAVEPOINT " + nome).c_str());
  ExecutaDireto(("RELEASE SAVEPOINT " + nome + " ONLY").c_str());
  explicita_ = false;
  return passoAberto;
}

void TIB_Transaction::FechaCursores() noexcept {
  for (TIB_Cursor* c : conexao_.cursores_)
    if (&c->transacao_ == this) c->FechaSemErro();
}

void TIB_Transaction::Commit() { Encerra(true); }

void TIB_Transaction::Rollback() { Encerra(false); }

void TIB_Transaction::Encerra(bool confirma) {
  if (distribuida_) throw EIB_TransactionError("A transação é parte de uma transação distribuída, que a encerra");
  if (simulacao_) {
    // Only the explicit step ends; the physical transaction carries on, and
    // nothing outside an explicit step is ever undone or kept on its own.
    FechaCursores();
    if (explicita_ && handle_ != 0)
      ExecutaDireto(confirma ? "RELEASE SAVEPOINT INSERE9_SIMULACAO ONLY" : "ROLLBACK TO SAVEPOINT INSERE9_SIMULACAO");
    explicita_ = false;
    return;
  }
  if (handle_ != 0) {
    for (TIB_Cursor* c : conexao_.cursores_)
      if (&c->transacao_ == this) c->GuardaContagemPendente();
    FechaCursores();
    const ApiFirebird& api = ClienteFirebird::Api();
    ISC_STATUS_ARRAY status{};
    (confirma ? api.commit_transaction : api.rollback_transaction)(status, &handle_);
    if (Falhou(status)) LancaErroISC(status);
    handle_ = 0;
  }
  explicita_ = false;
}

void TIB_Transaction::ConfirmaAutomatico() {
  if (AutoCommit && !explicita_ && handle_ != 0 && !simulacao_) Commit();
}

void TIB_Transaction::Abandona() noexcept {
  if (distribuida_) {
    // The distributed transaction owns the handle and ends it; this part
    // only lets go of it.
    for (TIB_Cursor* c : conexao_.cursores_)
      if (&c->transacao_ == this) c->GuardaContagemPendente();
    FechaCursores();
    handle_ = 0;
    explicita_ = false;
    distribuida_ = false;
    return;
  }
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
