// How the engine runs its statements; private to the engine's sources.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "Diario.h"
#include "Falhas.h"
#include "IBAcesso.h"
#include "IBBloco.h"
#include "InterfaceUsuario.h"
#include "Lotes.h"
#include "TextoSql.h"

namespace execucao {

// Makes the text the cursor's only statement line.
inline void Define(TIB_Cursor& cursor, const std::string& texto) {
  cursor.SQL.Clear();
  cursor.SQL.Add(texto);
}

// Runs a statement that returns no rows.
inline void Roda(TIB_Cursor& cursor, const std::string& texto) {
  Define(cursor, texto);
  cursor.Execute();
}

// A guarded step: its failure, whatever it is, is swallowed and the caller
// goes on. Tells whether the step went through.
template <class Passo>
bool Protegido(Passo&& passo) {
  try {
    passo();
    return true;
  } catch (...) {
    return false;
  }
}

// Undoes an explicit transaction on the way out of a failure. A rollback
// that fails itself must not hide the failure that caused it.
inline void Desfaz(TIB_Transaction& transacao) noexcept {
  try {
    transacao.Rollback();
  } catch (...) {
  }
}

// One unit of work: the step in an explicit transaction of its own,
// committed when it goes through; on any failure rolled back, and the
// failure passed on. Gives back what the step gives.
template <class Passo>
auto EmTransacao(TIB_Transaction& transacao, Passo&& passo) -> decltype(passo()) {
  transacao.StartTransaction();
  try {
    if constexpr (std::is_void_v<decltype(passo())>) {
      passo();
      transacao.Commit();
    } else {
      auto resultado = passo();
      transacao.Commit();
      return resultado;
    }
  } catch (...) {
    Desfaz(transacao);
    throw;
  }
}

// The guarded steps of one area code's insertion on one database. A step
// that must go through raises EFalhaDDD when it does not; the insertion then
// undoes everything and logs it.
//
// A statement without values runs through the cursor. One with values
// (ComandoSql::Valor, bytes taken from the rows) goes to the server with them
// as parameters, whatever bytes the values hold.
class ConversaoDDD {
 public:
  ConversaoDDD(TIB_Connection& conexao, TIB_Transaction& transacao, TIB_Cursor& cursor, const std::string& ddd,
               ILog& log, std::string prefixoLog, std::size_t* recusadas = nullptr,
               const TDiarioBanco* diario = nullptr)
      : conexao_(conexao),
        transacao_(transacao),
        cursor_(cursor),
        diario_(diario),
        avulso_(conexao, transacao),
        ddd_(ddd),
        log_(log),
        prefixoLog_(std::move(prefixoLog)),
        recusadas_(recusadas) {}

  TIB_Cursor& Cursor() const { return cursor_; }
  // A row block's form, its statements journaled when the run keeps a journal.
  FormaBloco Forma(const FormaBloco& forma) const { return diario_ ? diario_->Jornaliza(forma, ddd_) : forma; }

  // A statement whose failure, of whatever kind, fails the area code.
  void Obrigatorio(const std::string& comando) { Obrigatorio(ComandoSql(comando)); }
  void Obrigatorio(const ComandoSql& comando) {
    if (auto falha = Tenta(comando)) Falha(falha->mensagem);
  }
  // A statement whose failure the caller weighs. While a row that a block
  // left unfinished is completed, its statements take what the block did.
  std::optional<FalhaComando> Tenta(const std::string& comando) { return Tenta(ComandoSql(comando)); }
  std::optional<FalhaComando> Tenta(const ComandoSql& comando) {
    if (retomada_ != nullptr && retomada_->Consome(comando) == RetomadaLinha::Passo::Rodou) return std::nullopt;
    return ::Tenta([&] { Muda(comando); });
  }
  // A statement that may change rows, journaled when the run keeps a
  // journal; its failure passes. Gives back the rows it changed (-1: not counted).
  std::int64_t Muda(const ComandoSql& comando) {
    return RodaMudanca(conexao_, transacao_, cursor_, diario_, ddd_, comando);
  }
  std::int64_t Muda(const std::string& comando) { return Muda(ComandoSql(comando)); }
  // The row being finished one statement at a time; nullptr for none.
  void Retoma(RetomadaLinha* retomada) { retomada_ = retomada; }
  // Whether the query finds a row in the area code's own transaction.
  bool Existe(const std::string& consulta) { return Existe(ComandoSql(consulta)); }
  bool Existe(const ComandoSql& consulta) {
    bool achou = false;
    if (auto falha = ::Tenta([&] {
          if (consulta.Valores().empty()) {
            Define(cursor_, consulta.Texto());
            cursor_.First();
            achou = !cursor_.Eof();
            cursor_.Close();
            return;
          }
          // Asked so that exactly one row comes back, found or not: the
          // statement run alone gives back a single row.
          const auto linha = avulso_.ExecutaAvulso(
              "SELECT CASE WHEN EXISTS(" + consulta.Parametrizado() + ") THEN 1 ELSE 0 END FROM RDB$DATABASE",
              consulta.Valores());
          achou = !linha.empty() && linha[0] == 1;
        }))
      Falha(falha->mensagem);
    return achou;
  }

  [[noreturn]] void Falha(const std::string& motivo) const {
    throw EFalhaDDD("DDD " + ddd_ + " não convertido: " + motivo);
  }
  // One line of the log about this database.
  // A row refused for its own data: a line of the log, and one more row
  // the run leaves without its twin or copy.
  void Registra(const std::string& linha) const {
    if (recusadas_ != nullptr) ++*recusadas_;
    log_.Adiciona(LinhaUnica(prefixoLog_ + linha), Gravidade::Falha);
  }

 private:
  TIB_Connection& conexao_;
  TIB_Transaction& transacao_;
  TIB_Cursor& cursor_;
  const TDiarioBanco* diario_;
  TIB_Bloco avulso_;  // prepares nothing of its own: it runs statements alone
  std::string ddd_;
  ILog& log_;
  std::string prefixoLog_;
  std::size_t* recusadas_;
  RetomadaLinha* retomada_ = nullptr;
};

// While it lives, the conversion finishes that row from where its block left it.
class Retomando {
 public:
  Retomando(ConversaoDDD& conversao, RetomadaLinha& retomada) : conversao_(conversao) { conversao_.Retoma(&retomada); }
  ~Retomando() { conversao_.Retoma(nullptr); }
  Retomando(const Retomando&) = delete;
  Retomando& operator=(const Retomando&) = delete;

 private:
  ConversaoDDD& conversao_;
};

}  // namespace execucao
