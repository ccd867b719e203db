// One transaction over several databases, committed in two phases: the
// client library's distributed transaction (isc_start_multiple, then
// isc_prepare_transaction and isc_commit_transaction), and what is left of
// one whose program died between its two phases (a transaction in limbo).
//
// After the first phase every database has written its part for good and
// can only be told to keep it or drop it: the client wrote, in each, a
// description naming every database and its transaction there (the
// "transaction description record" that gfix -two_phase reads as well), so
// that whoever finds one part in limbo can find the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IBTransacao.h"

class TIB_TransacaoDistribuida {
 public:
  struct Parte {
    TIB_Transaction* transacao;  // of its own connection; none open
    ReservaTabelas reserva;
  };

  // Starts one physical transaction over the connections of `partes` (one
  // or more, each a different connection), each with its tables reserved
  // as its ReservaTabelas says. Until this object ends it, each part's
  // TIB_Transaction runs its statements in it and may not end it itself.
  explicit TIB_TransacaoDistribuida(std::vector<Parte> partes);
  // Rolls back what is still open, unless the first phase went through:
  // then the databases keep it in limbo for the one who finishes it.
  // Never throws.
  ~TIB_TransacaoDistribuida();
  TIB_TransacaoDistribuida(const TIB_TransacaoDistribuida&) = delete;
  TIB_TransacaoDistribuida& operator=(const TIB_TransacaoDistribuida&) = delete;

  // The first phase: every database prepares its part (with one part,
  // nothing). A refusal leaves the whole transaction to Desfaz.
  void Prepara();
  // The second phase (after Prepara; with one part, the plain commit). A
  // failure here leaves the prepared parts in limbo, never rolled back.
  void Confirma();
  // Rolls back every part; only before Prepara went through.
  void Desfaz();

  bool Ativa() const { return handle_ != 0; }
  bool Preparada() const { return preparada_; }

 private:
  void Solta() noexcept;  // the parts let go of the handle

  std::vector<TIB_Transaction*> partes_;
  HandleFb handle_ = 0;
  bool preparada_ = false;
};

// A database's part of a distributed transaction whose program ended
// between the two phases, as RDB$TRANSACTIONS lists it.
struct TransacaoEmLimbo {
  std::int64_t id = 0;
  // Each database of the distributed transaction as its description names
  // it: the engine's path of the database, and its transaction there.
  struct Participante {
    std::string banco;
    std::int64_t transacao = 0;
  };
  std::vector<Participante> participantes;  // empty: no description the client wrote
};

// The state a database keeps of one of its transactions that went through
// a first phase: still in limbo, finished by a reconnection (committed or
// rolled back), or none there (never prepared, or committed by its own
// program, which then leaves no trace).
enum class EstadoDuasFases { EmLimbo, Confirmada, Desfeita, Nenhum };

// The transactions in limbo on the database of `transacao`'s connection,
// read in `transacao` (which must not be part of the one in limbo).
std::vector<TransacaoEmLimbo> TransacoesEmLimbo(TIB_Transaction& transacao);
// What that database keeps of transaction `id`.
EstadoDuasFases EstadoTransacao(TIB_Transaction& transacao, std::int64_t id);
// The database's own path, as the engine names it in a description.
std::string CaminhoNoServidor(TIB_Transaction& transacao);

// Takes up transaction `id`, in limbo on the database of `conexao`, and
// commits it (`confirma`) or rolls it back.
void EncerraTransacaoEmLimbo(TIB_Connection& conexao, std::int64_t id, bool confirma);

// The participants a transaction description record names; empty when the
// text is no such record.
std::vector<TransacaoEmLimbo::Participante> LeDescricaoDuasFases(const std::string& descricao);
