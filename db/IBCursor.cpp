/*
 * Runs a statement's text through the client library. It is prepared lazily, then either executed
 * once or opened and fetched row by row into TIB_Column values. Each edit to SQL drops the
 * prepared statement, so the next run prepares the new text. The cursor registers with its
 * connection, which frees its statement before detaching. Row counts after Execute are taken at
 * once only under automatic commit. Otherwise they are asked for on first read, and they are lost
 * once the statement is dropped.
 */
#include "IBCursor.h"
#include "TextoBytes.h"

#include <algorithm>

#include "ClienteFirebird.h"
#include "ComandoPreparado.h"
#include "Interno.h"
#include "StatusFirebird.h"
#include "ValorColuna.h"

// Every edit reaches TextoMudou, which closes the cursor and frees the statement. The next Prepara
// then works from the new text.
void TIB_SQL::Clear() {
  linhas_.Clear();
  cursor_.TextoMudou();
}

void TIB_SQL::Add(const std::string& linha) {
  linhas_.Add(linha);
  cursor_.TextoMudou();
}

TIB_Cursor::TIB_Cursor(TIB_Connection& conexao, TIB_Transaction& transacao)
    : SQL(*this), conexao_(conexao), transacao_(transacao) {
  // Registering lets the connection's Disconnect call LiberaComando on this cursor before it
  // detaches.
  conexao_.cursores_.push_back(this);
}

TIB_Cursor::~TIB_Cursor() {
  LiberaComando();
  auto& v = conexao_.cursores_;
  // Once removed, a later Disconnect never calls back into a destroyed cursor.
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void TIB_Cursor::TextoMudou() noexcept { LiberaComando(); }

void TIB_Cursor::FechaSemErro() noexcept {
  // Only an open statement is closed. Errors are swallowed because this method is noexcept.
  if (aberto_ && comando_ != 0) {
    try {
      ISC_STATUS_ARRAY status{};
      ClienteFirebird::Api().dsql_free_statement(status, &comando_, DSQL_close);
    } catch (...) {
    }
  }
  aberto_ = false;
  eof_ = true;
  // After closing, every column reads as NULL.
  for (TIB_Column& c : colunas_) LeitorColuna::Anula(c);
}

void TIB_Cursor::LiberaComando() noexcept {
  FechaSemErro();
  // A count never asked for becomes lost, so RowsAffected raises instead of returning a stale
  // number.
  if (contagemPendente_) {
    contagemPendente_ = false;
    contagemPerdida_ = true;
  }
  DescartaHandle(comando_);
  tipoComando_ = 0;
  sqlda_.clear();
  buffers_.clear();
  indicadores_.clear();
  colunas_.clear();
}

void TIB_Cursor::Prepara() {
  // Preparing happens at most once per text; comando_ is set only at the end, after every step has
  // succeeded.
  if (comando_ != 0) return;
  if (!conexao_.Connected()) throw EIB_ConnectionError(TextoNaoConectado);
  const ApiFirebird& api = ClienteFirebird::Api();
  SaidaComando saida;
  HandleFb novo = PreparaComando(conexao_.HandleBanco(), transacao_.Garante(), SQL.Text(),
                                 static_cast<unsigned short>(conexao_.SQLDialect()), saida);

  ISC_STATUS_ARRAY status{};
  const char itens[] = {isc_info_sql_stmt_type};
  char resposta[16] = {};
  api.dsql_sql_info(status, &novo, sizeof itens, itens, sizeof resposta, resposta);
  if (Falhou(status)) {
    // A failed info call drops the new handle, so the cursor stays unprepared.
    DescartaHandle(novo);
    LancaErroISC(status);
  }
  int tipo = 0;
  // The reply is laid out as the item byte, a two-byte length, then the statement type in that
  // many bytes.
  if (resposta[0] == isc_info_sql_stmt_type) {
    const short tamanho = static_cast<short>(api.vax_integer(resposta + 1, 2));
    tipo = static_cast<int>(api.vax_integer(resposta + 3, tamanho));
  }

  XSQLDA* da = saida.Descritor();
  colunas_.assign(static_cast<std::size_t>(da->sqld), TIB_Column{});
  // Columns are named by their alias, which is what FieldByName matches against.
  for (int i = 0; i < da->sqld; ++i) {
    const XSQLVAR& v = da->sqlvar[i];
    LeitorColuna::Nomeia(colunas_[static_cast<std::size_t>(i)],
                         std::string(v.aliasname, static_cast<std::size_t>(v.aliasname_length)));
  }

  sqlda_ = std::move(saida.descritor);
  buffers_ = std::move(saida.buffers);
  indicadores_ = std::move(saida.indicadores);
  comando_ = novo;
  tipoComando_ = tipo;
}

// The counts come from the statement itself, before any automatic commit.
std::int64_t TIB_Cursor::ContaLinhasAfetadas() {
  const ApiFirebird& api = ClienteFirebird::Api();
  // The reply is isc_info_sql_records with its length, then sub-items, each with its own two-byte
  // length. Only insert, update and delete counts are summed: 3 inserts and 2 updates give 5.
  const char itens[] = {isc_info_sql_records, isc_info_end};
  char resposta[64] = {};
  ISC_STATUS_ARRAY status{};
  api.dsql_sql_info(status, &comando_, sizeof itens, itens, sizeof resposta, resposta);
  if (Falhou(status)) LancaErroISC(status);
  if (resposta[0] != isc_info_sql_records) return 0;
  const char* p = resposta + 3;  // item, then its two-byte length
  const char* const fim = resposta + sizeof resposta;
  std::int64_t total = 0;
  while (p + 3 <= fim && *p != isc_info_end) {
    const char item = *p;
    const short tamanho = static_cast<short>(api.vax_integer(p + 1, 2));
    // A length that would run past the 64-byte reply stops the loop, keeping the reads inside the
    // buffer.
    if (tamanho < 0 || p + 3 + tamanho > fim) break;
    const std::int64_t valor = api.vax_integer(p + 3, tamanho);
    if (item == isc_info_req_insert_count || item == isc_info_req_update_count || item == isc_info_req_delete_count)
      total += valor;
    p += 3 + tamanho;
  }
  return total;
}

// Prepared when it is not, then run.
void TIB_Cursor::Dispara() {
  Prepara();
  const ApiFirebird& api = ClienteFirebird::Api();
  HandleFb& transacao = transacao_.Garante();
  ISC_STATUS_ARRAY status{};
  api.dsql_execute(status, &transacao, &comando_, static_cast<unsigned short>(conexao_.SQLDialect()),
                   nullptr);
  if (Falhou(status)) LancaErroISC(status);
}

void TIB_Cursor::Execute() {
  // Execute refuses to run while the cursor is open from First.
  if (aberto_) throw EIB_StatementError("Statement has already been opened");
  linhasAfetadas_ = 0;
  contagemPendente_ = false;
  contagemPerdida_ = false;
  Dispara();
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
    // A select run through Execute is closed at once, so the cursor is never left active.
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd: {
      // A query run for its side effects only: its result is not kept open.
      ISC_STATUS_ARRAY descarte{};
      ClienteFirebird::Api().dsql_free_statement(descarte, &comando_, DSQL_close);
      break;
    }
    case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
    case isc_info_sql_stmt_ddl:
    case isc_info_sql_stmt_exec_procedure:
      // Statements that change data or schema reach ConfirmaAutomatico only after their count was
      // taken above.
      transacao_.ConfirmaAutomatico();
      break;
    default:
      break;
  }
}

std::int64_t TIB_Cursor::RowsAffected() {
  // The first read asks the server and clears the flag. Later reads return the stored value
  // without another call.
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
  if (!contagemPendente_) return;
  try {
    // Any failure while counting marks the count as lost rather than escaping.
    RowsAffected();
  } catch (...) {
    contagemPendente_ = false;
    contagemPerdida_ = true;
  }
}

void TIB_Cursor::First() {
  // Calling First while open keeps the current position; it does not run the statement again.
  if (aberto_) return;
  // A count not yet read is taken before Dispara runs the statement again.
  GuardaContagemPendente();
  Dispara();
  aberto_ = true;
  eof_ = false;
  LeLinha();
}

void TIB_Cursor::Next() {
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
  // 100 is the client's return for no more rows. Columns then read as NULL and Next raises.
  if (r == 100) {
    eof_ = true;
    for (TIB_Column& c : colunas_) LeitorColuna::Anula(c);
    return;
  }
  if (Falhou(status)) LancaErroISC(status);

  // The fetch has filled the descriptor's buffers; each column is decoded from its XSQLVAR.
  for (int i = 0; i < da->sqld; ++i) LeitorColuna::Le(da->sqlvar[i], colunas_[static_cast<std::size_t>(i)]);
}

TIB_Column& TIB_Cursor::FieldByName(const std::string& nome) {
  std::string procurado = AparaControle(nome);
  // Unquoted names are compared in upper case. A name in double quotes at both ends is compared as
  // written, without the quotes. The first column with a matching name wins.
  if (procurado.find('"') == std::string::npos)
    procurado = MaiusculasAscii(procurado);
  else if (procurado.size() >= 2 && procurado.front() == '"' && procurado.back() == '"')
    procurado = procurado.substr(1, procurado.size() - 2);  // a quoted name matches as written
  for (TIB_Column& c : colunas_)
    if (c.FieldName() == procurado) return c;
  throw EIB_StatementError("FieldName: " + nome + " not found");
}

TIB_Column* TIB_Cursor::Fields(int indice) {
  if (indice < 0 || indice >= static_cast<int>(colunas_.size())) return nullptr;
  return &colunas_[static_cast<std::size_t>(indice)];
}
