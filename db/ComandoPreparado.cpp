/*
 * Prepares a statement and lays out its output area. It starts with a one-column descriptor,
 * rebuilds it for the statement's real column count, then gives each column a buffer and a null
 * indicator owned by saida. A failure after allocation drops the new handle before the error
 * propagates.
 */
#include "ComandoPreparado.h"

#include "ClienteFirebird.h"
#include "StatusFirebird.h"

HandleFb PreparaComando(HandleFb& conexao, HandleFb& transacao, const std::string& texto, unsigned short dialeto,
                        SaidaComando& saida) {
  const ApiFirebird& api = ClienteFirebird::Api();
  ISC_STATUS_ARRAY status{};
  isc_stmt_handle novo = 0;
  api.dsql_allocate_statement(status, &conexao, &novo);
  if (Falhou(status)) LancaErroISC(status);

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
  // A SELECT of three columns reports sqld 3 against sqln 1, so the area is rebuilt for 3 and
  // describe fills it.
  if (da->sqld > da->sqln) {
    const short n = da->sqld;
    area.assign(XSQLDA_LENGTH(n), 0);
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
    // VARCHAR data starts with a 2-byte length, and each buffer keeps one extra zeroed byte.
    if ((v.sqltype & ~1) == SQL_VARYING) tamanho += sizeof(short);
    saida.buffers[static_cast<std::size_t>(i)].assign(tamanho + 1, 0);
    v.sqldata = saida.buffers[static_cast<std::size_t>(i)].data();
    v.sqlind = &saida.indicadores[static_cast<std::size_t>(i)];
    v.sqltype = static_cast<short>(v.sqltype | 1);  // always ask for the null indicator
  }
  // Moving the vector keeps its heap block, so the sqlvar pointers into buffers and indicadores
  // stay valid while saida is left unchanged.
  saida.descritor = std::move(area);
  return novo;
}

// A zero handle means none, and any error, including a failed load of the client, is swallowed.
// Resetting to zero makes a repeated call harmless.
void DescartaHandle(HandleFb& comando) noexcept {
  if (comando == 0) return;
  try {
    ISC_STATUS_ARRAY descarte{};
    ClienteFirebird::Api().dsql_free_statement(descarte, &comando, DSQL_drop);
  } catch (...) {
  }
  comando = 0;
}
