/*
 * Hooks the Firebird client entry points by swapping ClienteFirebird's table for a copy whose
 * statement, two-phase commit, interpret and sqlcode entries run here and then call the table
 * saved in anterior_. The static functions reach the one live BordaCliente through ativa.
 * Allocation ties each statement handle to its attachment, prepare stores the text, and each
 * execution looks both up, writes in the parameters, records the statement and may refuse it. A
 * refusal leaves a marked status vector that the interpret and sqlcode hooks recognize. Shared
 * state is read and written under trava_, but watchers are called with the lock released.
 */
#include "BordaCliente.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

// The one edge in force; the entry points below are plain functions.
BordaCliente* ativa = nullptr;
// Set while a watcher runs on this thread.
thread_local bool vigiando = false;

// Marks a status vector made at the edge, so that reading it back gives the
// test's message and not the client's text for the code.
constexpr ISC_STATUS Marca = 0x49394239;
const char* const TextoRecusa = "falha simulada";

// Matches only the five-slot layout Recusa writes; slot 1 is not checked, so a marked vector is
// recognized whatever code it carries.
bool DaBorda(const ISC_STATUS* s) {
  return s[0] == isc_arg_gds && s[2] == isc_arg_number && s[3] == Marca && s[4] == isc_arg_end;
}

// The hooks return this code in place of calling the client. For example, RecusaNaBorda{335544345}
// leaves status[1] = 335544345 and returns that number.
ISC_STATUS Recusa(ISC_STATUS* status, long codigo) {
  status[0] = isc_arg_gds;
  status[1] = codigo;
  status[2] = isc_arg_number;
  status[3] = Marca;
  status[4] = isc_arg_end;
  return status[1];
}

// The low bit of sqltype is masked off, so nullable and non-null columns take the same case. A
// VARYING value is a 2-byte length followed by its bytes, so O'Neil becomes 'O''Neil'. Any type
// other than VARYING or INT64 throws out through the client call.
std::string Literal(const XSQLVAR& v) {
  if (v.sqlind != nullptr && *v.sqlind < 0) return "NULL";
  switch (v.sqltype & ~1) {
    case SQL_VARYING: {
      short n = 0;
      std::memcpy(&n, v.sqldata, sizeof n);
      std::string texto(v.sqldata + sizeof n, static_cast<std::size_t>(n));
      std::string q = "'";
      for (char c : texto) q += (c == '\'') ? std::string("''") : std::string(1, c);
      return q + "'";
    }
    case SQL_INT64: {
      std::int64_t n = 0;
      std::memcpy(&n, v.sqldata, sizeof n);
      return std::to_string(n);
    }
    default:
      throw std::logic_error("BordaCliente: parameter type not handled");
  }
}

}  // namespace

struct ChamadasBorda {
  // Records the statement and runs the watcher; true when it refused it,
  // with the status vector filled.
  static bool Vigia(ISC_STATUS* status, HandleFb banco, const std::string& texto) {
    // The watcher is copied under the lock and called outside it, so it can run statements of its
    // own without deadlock. The thread_local flag lets those nested statements pass unwatched,
    // though they are still counted and recorded.
    BordaCliente::Vigia vigia;
    {
      std::lock_guard<std::mutex> g(ativa->trava_);
      ++ativa->execucoes_;
      ativa->registro_.push_back({banco, texto});
      if (!vigiando) vigia = ativa->vigia_;
    }
    if (!vigia) return false;
    vigiando = true;
    try {
      vigia(banco, texto);
    } catch (const RecusaNaBorda& r) {
      // The flag is cleared on every exit path, so a throwing watcher does not leave its thread
      // unwatched.
      vigiando = false;
      Recusa(status, r.codigo);
      return true;
    } catch (...) {
      vigiando = false;
      throw;
    }
    vigiando = false;
    return false;
  }

  // An unknown handle yields an empty Comando: attachment 0 and empty text.
  static BordaCliente::Comando Preparado(isc_stmt_handle* comando) {
    std::lock_guard<std::mutex> g(ativa->trava_);
    auto it = ativa->preparados_.find(*comando);
    return it == ativa->preparados_.end() ? BordaCliente::Comando{} : it->second;
  }

  static ISC_STATUS ISC_EXPORT Aloca(ISC_STATUS* s, isc_db_handle* banco, isc_stmt_handle* comando) {
    const ISC_STATUS r = ativa->anterior_.dsql_allocate_statement(s, banco, comando);
    // The entry is made only on success (status 1, 0). A reused handle overwrites its old entry.
    if (s[0] == 1 && s[1] == 0) {
      std::lock_guard<std::mutex> g(ativa->trava_);
      ativa->preparados_[*comando] = {*banco, {}};
    }
    return r;
  }

  static ISC_STATUS ISC_EXPORT Prepara(ISC_STATUS* s, isc_tr_handle* tr, isc_stmt_handle* st, unsigned short n,
                                       const ISC_SCHAR* sql, unsigned short dialeto, XSQLDA* da) {
    // The real prepare runs first. The text is stored and counted whatever the outcome; n == 0
    // means the text is null-terminated.
    const ISC_STATUS r = ativa->anterior_.dsql_prepare(s, tr, st, n, sql, dialeto, da);
    std::lock_guard<std::mutex> g(ativa->trava_);
    ++ativa->preparacoes_;
    BordaCliente::Comando& c = ativa->preparados_[*st];
    c.texto = n == 0 ? std::string(sql) : std::string(sql, n);
    // Refused by the server: it went out all the same.
    if (s[0] == 1 && s[1] != 0) ativa->registro_.push_back(c);
    return r;
  }

  static ISC_STATUS ISC_EXPORT Executa(ISC_STATUS* s, isc_tr_handle* tr, isc_stmt_handle* st, unsigned short dialeto,
                                       const XSQLDA* da) {
    const BordaCliente::Comando c = Preparado(st);
    // When refused, the real execute is never called, so nothing reaches the server.
    if (Vigia(s, c.banco, BordaCliente::ComParametros(c.texto, da))) return s[1];
    return ativa->anterior_.dsql_execute(s, tr, st, dialeto, da);
  }

  static ISC_STATUS ISC_EXPORT Executa2(ISC_STATUS* s, isc_tr_handle* tr, isc_stmt_handle* st,
                                        unsigned short dialeto, const XSQLDA* entrada, const XSQLDA* saida) {
    const BordaCliente::Comando c = Preparado(st);
    if (Vigia(s, c.banco, BordaCliente::ComParametros(c.texto, entrada))) return s[1];
    return ativa->anterior_.dsql_execute2(s, tr, st, dialeto, entrada, saida);
  }

  static ISC_STATUS ISC_EXPORT Imediato(ISC_STATUS* s, isc_db_handle* banco, isc_tr_handle* tr, unsigned short n,
                                        const ISC_SCHAR* sql, unsigned short dialeto, const XSQLDA* da) {
    // Immediate statements have no handle entry, so the attachment comes from the argument.
    const std::string texto = n == 0 ? std::string(sql) : std::string(sql, n);
    if (Vigia(s, *banco, BordaCliente::ComParametros(texto, da))) return s[1];
    return ativa->anterior_.dsql_execute_immediate(s, banco, tr, n, sql, dialeto, da);
  }

  // Runs the phase watcher; true when it refused the call.
  static bool VigiaFase(ISC_STATUS* status, BordaCliente::Fase fase) {
    BordaCliente::VigiaFase vigia;
    {
      std::lock_guard<std::mutex> g(ativa->trava_);
      vigia = ativa->vigiaFase_;
    }
    if (!vigia) return false;
    try {
      vigia(fase);
    } catch (const RecusaNaBorda& r) {
      Recusa(status, r.codigo);
      return true;
    }
    return false;
  }

  static ISC_STATUS ISC_EXPORT PreparaTransacao(ISC_STATUS* s, isc_tr_handle* tr) {
    // Only a first phase that succeeded is remembered, so the later commit can be told apart from
    // a plain one.
    if (VigiaFase(s, BordaCliente::Fase::Prepara)) return s[1];
    const ISC_STATUS r = ativa->anterior_.prepare_transaction(s, tr);
    if (s[0] == 1 && s[1] == 0) {
      std::lock_guard<std::mutex> g(ativa->trava_);
      ativa->transacoesPreparadas_.push_back(*tr);
    }
    return r;
  }

  static ISC_STATUS ISC_EXPORT ConfirmaTransacao(ISC_STATUS* s, isc_tr_handle* tr) {
    bool preparada = false;
    {
      std::lock_guard<std::mutex> g(ativa->trava_);
      auto& v = ativa->transacoesPreparadas_;
      // The handle is removed before the watcher runs, so it is watched at most once. If the
      // commit is refused, a retry of that commit passes unwatched.
      const auto achada = std::find(v.begin(), v.end(), *tr);
      preparada = achada != v.end();
      if (preparada) v.erase(achada);
    }
    if (preparada && VigiaFase(s, BordaCliente::Fase::ConfirmaPreparada)) return s[1];
    return ativa->anterior_.commit_transaction(s, tr);
  }

  static ISC_LONG ISC_EXPORT Interpreta(ISC_SCHAR* buffer, unsigned int tamanho, const ISC_STATUS** vetor) {
    if (DaBorda(*vetor)) {
      // strncpy does not terminate text that fills the buffer; writing the last byte as NUL
      // truncates it instead.
      std::strncpy(buffer, TextoRecusa, tamanho);
      if (tamanho > 0) buffer[tamanho - 1] = '\0';
      *vetor += 4;  // onto its end
      return static_cast<ISC_LONG>(std::strlen(buffer));
    }
    return ativa->anterior_.interpret(buffer, tamanho, vetor);
  }

  static ISC_LONG ISC_EXPORT CodigoSql(const ISC_STATUS* s) {
    // Every marked vector reports -803, whatever its code.
    if (DaBorda(s)) return -803;
    return ativa->anterior_.sqlcode(s);
  }
};

BordaCliente::BordaCliente() {
  // A second instance throws before anything is changed.
  if (ativa != nullptr) throw std::logic_error("BordaCliente: one at a time");
  ativa = this;
  ApiFirebird api = ClienteFirebird::Api();
  // The original table is saved before the copy is edited. Entries not replaced here still go
  // straight to the client.
  anterior_ = api;
  api.dsql_allocate_statement = ChamadasBorda::Aloca;
  api.dsql_prepare = ChamadasBorda::Prepara;
  api.dsql_execute = ChamadasBorda::Executa;
  api.dsql_execute2 = ChamadasBorda::Executa2;
  api.dsql_execute_immediate = ChamadasBorda::Imediato;
  api.prepare_transaction = ChamadasBorda::PreparaTransacao;
  api.commit_transaction = ChamadasBorda::ConfirmaTransacao;
  api.interpret = ChamadasBorda::Interpreta;
  api.sqlcode = ChamadasBorda::CodigoSql;
  ClienteFirebird::TrocaApi(api);
}

BordaCliente::~BordaCliente() {
  ClienteFirebird::TrocaApi(anterior_);
  ativa = nullptr;
}

// Returns the statements recorded on that attachment, in the order they were recorded.
std::vector<std::string> BordaCliente::Comandos(HandleFb banco) const {
  std::lock_guard<std::mutex> g(trava_);
  std::vector<std::string> textos;
  for (const Comando& c : registro_) {
    if (c.banco == banco) textos.push_back(c.texto);
  }
  return textos;
}

void BordaCliente::LimpaComandos() {
  std::lock_guard<std::mutex> g(trava_);
  registro_.clear();
}

void BordaCliente::AntesDe(Vigia vigia) {
  std::lock_guard<std::mutex> g(trava_);
  vigia_ = std::move(vigia);
}

void BordaCliente::AntesDeFase(VigiaFase vigia) {
  std::lock_guard<std::mutex> g(trava_);
  vigiaFase_ = std::move(vigia);
}

unsigned long BordaCliente::Preparacoes() const {
  std::lock_guard<std::mutex> g(trava_);
  return preparacoes_;
}

unsigned long BordaCliente::Execucoes() const {
  std::lock_guard<std::mutex> g(trava_);
  return execucoes_;
}

// Each quote toggles the aspas flag, so a '?' inside a literal is kept; a doubled quote toggles
// twice and leaves the state unchanged. Each '?' outside quotes takes the next sqlvar in order,
// and unused parameters are ignored. For example, A = CAST(? AS VARCHAR(5) CHARACTER SET NONE)
// with ab gives A = 'ab'.
std::string BordaCliente::ComParametros(const std::string& texto, const XSQLDA* entrada) {
  if (entrada == nullptr || entrada->sqld == 0) return texto;
  // The engine types each text value as "CAST(? AS VARCHAR(n) CHARACTER SET
  // NONE)"; the literal stands for the whole of it.
  static const std::string Antes = "CAST(";
  static const std::string Depois = " AS VARCHAR(";
  static const std::string Fim = ") CHARACTER SET NONE)";
  std::string saida;
  int proximo = 0;
  bool aspas = false;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c == '\'') aspas = !aspas;
    if (c != '?' || aspas) {
      saida += c;
      continue;
    }
    if (proximo >= entrada->sqld) throw std::logic_error("BordaCliente: more markers than parameters");
    const std::string literal = Literal(entrada->sqlvar[proximo++]);
    std::size_t fim = i + 1;
    // This holds only when CAST( ends the output so far and " AS VARCHAR(" follows the marker
    // directly.
    const bool lancado = saida.size() >= Antes.size() && saida.compare(saida.size() - Antes.size(), Antes.size(), Antes) == 0 &&
                         texto.compare(i + 1, Depois.size(), Depois) == 0;
    if (lancado) {
      // If the closing text is missing, only the marker is replaced and the cast text is kept.
      const std::size_t f = texto.find(Fim, i + 1 + Depois.size());
      if (f != std::string::npos) {
        saida.resize(saida.size() - Antes.size());
        fim = f + Fim.size();
      }
    }
    saida += literal;
    // The loop's ++i then moves on to the character just past what was consumed.
    i = fim - 1;
  }
  return saida;
}
