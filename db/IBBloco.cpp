#include "IBBloco.h"

#include <cstring>

#include "ClienteFirebird.h"
#include "ComandoPreparado.h"
#include "StatusFirebird.h"

namespace {

const char* const TextoNaoPreparado = "Statement not prepared";
const char* const TextoNaoConectado = "Database is not connected";

// The output buffers carry no alignment guarantee.
template <typename T>
T le(const char* dados) {
  T valor;
  std::memcpy(&valor, dados, sizeof valor);
  return valor;
}

}  // namespace

TIB_Bloco::TIB_Bloco(TIB_Connection& conexao, TIB_Transaction& transacao)
    : conexao_(conexao), transacao_(transacao) {}

TIB_Bloco::~TIB_Bloco() { Libera(); }

void TIB_Bloco::Libera() noexcept {
  // After a detach the handle is dead already; freeing it then fails harmlessly.
  if (conexao_.Connected()) DescartaHandle(comando_);
  comando_ = 0;
  saida_.clear();
  buffers_.clear();
  indicadores_.clear();
}

void TIB_Bloco::Prepara(const std::string& texto) {
  Libera();
  if (!conexao_.Connected()) throw EIB_ConnectionError(TextoNaoConectado);
  SaidaComando saida;
  comando_ = PreparaComando(conexao_.handle_, transacao_.Garante(), texto,
                            static_cast<unsigned short>(conexao_.SQLDialect()), saida);
  saida_ = std::move(saida.descritor);
  buffers_ = std::move(saida.buffers);
  indicadores_ = std::move(saida.indicadores);
}

std::vector<std::int64_t> TIB_Bloco::Executa(const std::vector<ValorBloco>& parametros) {
  if (comando_ == 0) throw EIB_StatementError(TextoNaoPreparado);
  const ApiFirebird& api = ClienteFirebird::Api();
  HandleFb& transacao = transacao_.Garante();
  const unsigned short dialeto = static_cast<unsigned short>(conexao_.SQLDialect());

  // The input descriptor is ours: the server converts from what it says.
  const short n = static_cast<short>(parametros.size());
  std::vector<unsigned char> area(XSQLDA_LENGTH(n > 0 ? n : 1), 0);
  XSQLDA* entrada = reinterpret_cast<XSQLDA*>(area.data());
  entrada->version = SQLDA_VERSION1;
  entrada->sqln = n;
  entrada->sqld = n;
  std::vector<std::vector<char>> dados(parametros.size());
  std::vector<short> nulos(parametros.size(), 0);
  for (std::size_t i = 0; i < parametros.size(); ++i) {
    XSQLVAR& v = entrada->sqlvar[i];
    if (const auto* texto = std::get_if<std::string>(&parametros[i])) {
      if (texto->size() > 32765) throw EIB_StatementError("Parameter too long for a block");
      const short tamanho = static_cast<short>(texto->size());
      dados[i].resize(sizeof(short) + texto->size());
      std::memcpy(dados[i].data(), &tamanho, sizeof tamanho);
      if (!texto->empty()) std::memcpy(dados[i].data() + sizeof(short), texto->data(), texto->size());
      v.sqltype = SQL_VARYING + 1;
      v.sqllen = tamanho;
      v.sqlsubtype = 0;  // character set NONE
    } else {
      const ISC_INT64 inteiro = std::get<std::int64_t>(parametros[i]);
      dados[i].resize(sizeof inteiro);
      std::memcpy(dados[i].data(), &inteiro, sizeof inteiro);
      v.sqltype = SQL_INT64 + 1;
      v.sqllen = sizeof inteiro;
      v.sqlscale = 0;
    }
    v.sqldata = dados[i].data();
    v.sqlind = &nulos[i];
  }

  // One exchange: the row a selectable block suspends with comes back with
  // the execution itself, as a singleton.
  XSQLDA* saida = reinterpret_cast<XSQLDA*>(saida_.data());
  ISC_STATUS_ARRAY status{};
  api.dsql_execute2(status, &transacao, &comando_, dialeto, entrada, saida->sqld > 0 ? saida : nullptr);
  if (Falhou(status)) LancaErroISC(status);

  std::vector<std::int64_t> linha;
  for (int i = 0; i < saida->sqld; ++i) {
    const XSQLVAR& v = saida->sqlvar[i];
    std::int64_t valor = 0;
    if (*v.sqlind != -1) {
      switch (v.sqltype & ~1) {
        case SQL_SHORT:
          valor = le<short>(v.sqldata);
          break;
        case SQL_LONG:
          valor = le<ISC_LONG>(v.sqldata);
          break;
        case SQL_INT64:
          valor = le<ISC_INT64>(v.sqldata);
          break;
        default:
          break;
      }
    }
    linha.push_back(valor);
  }
  return linha;
}

void TIB_Bloco::Anuncia(const std::string& texto) const { conexao_.Rastreia(texto); }

void TIB_Bloco::Descarta(std::size_t quantos) const {
  if (quantos > 0 && conexao_.descarte_) conexao_.descarte_(quantos);
}

void TIB_Bloco::ExecutaAnunciado(const std::string& texto) {
  if (!conexao_.Connected()) throw EIB_ConnectionError(TextoNaoConectado);
  const ApiFirebird& api = ClienteFirebird::Api();
  HandleFb& transacao = transacao_.Garante();
  const unsigned short dialeto = static_cast<unsigned short>(conexao_.SQLDialect());
  ISC_STATUS_ARRAY status{};
  isc_stmt_handle avulso = 0;
  api.dsql_allocate_statement(status, &conexao_.handle_, &avulso);
  if (Falhou(status)) LancaErroISC(status);
  // Dropped on every way out, the failure's own status kept apart.
  struct Solta {
    const ApiFirebird& api;
    isc_stmt_handle& h;
    ~Solta() {
      ISC_STATUS_ARRAY descarte{};
      api.dsql_free_statement(descarte, &h, DSQL_drop);
    }
  } solta{api, avulso};
  api.dsql_prepare(status, &transacao, &avulso, 0, texto.c_str(), dialeto, nullptr);
  if (Falhou(status)) LancaErroISC(status);
  api.dsql_execute(status, &transacao, &avulso, dialeto, nullptr);
  if (Falhou(status)) LancaErroISC(status);
}
