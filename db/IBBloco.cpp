#include "IBBloco.h"

#include <cstring>

#include "ClienteFirebird.h"
#include "ComandoPreparado.h"
#include "Interno.h"
#include "StatusFirebird.h"
#include "ValorColuna.h"

namespace {

const char* const TextoNaoPreparado = "Statement not prepared";

// The input descriptor of a statement's parameters. It is ours, not the
// server's description: the server converts from what it says, text in
// character set NONE (every byte as it is) and integers as 64-bit numbers.
class Entrada {
 public:
  explicit Entrada(const std::vector<ValorBloco>& parametros)
      : area_(XSQLDA_LENGTH(parametros.empty() ? 1 : static_cast<short>(parametros.size())), 0),
        dados_(parametros.size()),
        nulos_(parametros.size(), 0) {
    // Checked before any of them is laid out, so that nothing is sent.
    for (const ValorBloco& valor : parametros) {
      const auto* texto = std::get_if<std::string>(&valor);
      if (texto != nullptr && texto->size() > MaiorTexto) {
        throw EIB_ValorError("Value of " + std::to_string(texto->size()) + " bytes is longer than a parameter holds (" +
                             std::to_string(MaiorTexto) + ")");
      }
    }
    XSQLDA* da = reinterpret_cast<XSQLDA*>(area_.data());
    const short n = static_cast<short>(parametros.size());
    da->version = SQLDA_VERSION1;
    da->sqln = n;
    da->sqld = n;
    for (std::size_t i = 0; i < parametros.size(); ++i) {
      XSQLVAR& v = da->sqlvar[i];
      if (const auto* texto = std::get_if<std::string>(&parametros[i])) {
        const short tamanho = static_cast<short>(texto->size());
        dados_[i].resize(sizeof(short) + texto->size());
        std::memcpy(dados_[i].data(), &tamanho, sizeof tamanho);
        if (!texto->empty()) std::memcpy(dados_[i].data() + sizeof(short), texto->data(), texto->size());
        v.sqltype = SQL_VARYING + 1;
        v.sqllen = tamanho;
        v.sqlsubtype = 0;  // character set NONE
      } else {
        const ISC_INT64 inteiro = std::get<std::int64_t>(parametros[i]);
        dados_[i].resize(sizeof inteiro);
        std::memcpy(dados_[i].data(), &inteiro, sizeof inteiro);
        v.sqltype = SQL_INT64 + 1;
        v.sqllen = sizeof inteiro;
        v.sqlscale = 0;
      }
      v.sqldata = dados_[i].data();
      v.sqlind = &nulos_[i];
    }
  }
  Entrada(const Entrada&) = delete;
  Entrada& operator=(const Entrada&) = delete;

  // nullptr for a statement without parameters.
  const XSQLDA* Descritor() const {
    return nulos_.empty() ? nullptr : reinterpret_cast<const XSQLDA*>(area_.data());
  }

 private:
  // The longest text a VARCHAR holds.
  static constexpr std::size_t MaiorTexto = 32765;

  std::vector<unsigned char> area_;
  std::vector<std::vector<char>> dados_;
  std::vector<short> nulos_;
};

// Runs a prepared statement in one exchange: the row a selectable statement
// gives (a block's SUSPEND, a query's only row) comes back with the execution
// itself, as a singleton. Gives back its integer columns.
std::vector<std::int64_t> Roda(HandleFb& transacao, HandleFb& comando, unsigned short dialeto,
                               const Entrada& entrada, XSQLDA* saida) {
  ISC_STATUS_ARRAY status{};
  ClienteFirebird::Api().dsql_execute2(status, &transacao, &comando, dialeto, entrada.Descritor(),
                                       saida->sqld > 0 ? saida : nullptr);
  if (Falhou(status)) LancaErroISC(status);

  std::vector<std::int64_t> linha;
  for (int i = 0; i < saida->sqld; ++i) {
    TIB_Column coluna;
    LeitorColuna::Le(saida->sqlvar[i], coluna);
    linha.push_back(coluna.TipoColuna() == TIB_Column::Tipo::Inteiro ? coluna.AsInteger() : 0);
  }
  return linha;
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
  comando_ = PreparaComando(conexao_.HandleBanco(), transacao_.HandleAtivo(), texto,
                            static_cast<unsigned short>(conexao_.SQLDialect()), saida);
  saida_ = std::move(saida.descritor);
  buffers_ = std::move(saida.buffers);
  indicadores_ = std::move(saida.indicadores);
}

std::vector<std::int64_t> TIB_Bloco::Executa(const std::vector<ValorBloco>& parametros) {
  if (comando_ == 0) throw EIB_StatementError(TextoNaoPreparado);
  const Entrada entrada(parametros);
  return Roda(transacao_.HandleAtivo(), comando_, static_cast<unsigned short>(conexao_.SQLDialect()), entrada,
              reinterpret_cast<XSQLDA*>(saida_.data()));
}

std::vector<std::int64_t> TIB_Bloco::ExecutaAvulso(const std::string& texto, const std::vector<ValorBloco>& parametros) {
  if (!conexao_.Connected()) throw EIB_ConnectionError(TextoNaoConectado);
  const Entrada entrada(parametros);
  HandleFb& transacao = transacao_.HandleAtivo();
  const unsigned short dialeto = static_cast<unsigned short>(conexao_.SQLDialect());
  SaidaComando saida;
  HandleFb avulso = PreparaComando(conexao_.HandleBanco(), transacao, texto, dialeto, saida);
  // Dropped on every way out, the failure's own status kept apart.
  struct Solta {
    HandleFb& h;
    ~Solta() { DescartaHandle(h); }
  } solta{avulso};
  return Roda(transacao, avulso, dialeto, entrada, saida.Descritor());
}
