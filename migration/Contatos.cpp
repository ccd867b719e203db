// Phonebook conversion: a nine-digit copy of every mobile number of an area
// code, the old entry flagged for the removal.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Digito9.h"
#include "Execucao.h"
#include "TextoSql.h"

using namespace execucao;

namespace {

bool ComecaCom(const std::string& texto, const char* inicio) { return texto.rfind(inicio, 0) == 0; }

// The columns captured from one CONTATO row, each in its own position.
enum PosicaoContato { Codigo, Pessoa, TipoFone, Externo, Fone, DDD, Descricao, Email, TotalPosicoes };
using RegistroContato = std::array<std::string, TotalPosicoes>;
const char* const ColunasContato[TotalPosicoes] = {"CNT_CODIGO",   "PES_CODIGO", "CNT_TIPOFONE",  "CNT_NEXTERNO",
                                                   "CNT_FONE",     "CNT_DDD",    "CNT_DESCRICAO", "CNT_EMAIL"};

struct ContatosLidos {
  std::vector<RegistroContato> registros;
  std::int64_t proximoCodigo = 1;
};

ContatosLidos LeContatos(TIB_Cursor& cursor, const std::string& ddd, TesteFoneCelular teste) {
  ContatosLidos lidos;
  Define(cursor, "SELECT * FROM CONTATO WHERE CNT_DDD=" + q(ddd));
  cursor.First();
  while (!cursor.Eof()) {
    if (teste(cursor.FieldByName("CNT_FONE").AsString())) {
      RegistroContato registro;
      for (int i = 0; i < TotalPosicoes; ++i) registro[i] = cursor.FieldByName(ColunasContato[i]).AsString();
      lidos.registros.push_back(std::move(registro));
    }
    cursor.Next();
  }
  cursor.Close();

  Define(cursor, "SELECT MAX(CNT_CODIGO) FROM CONTATO");
  cursor.First();
  if (!cursor.Eof()) lidos.proximoCodigo = cursor.Fields(0)->AsInteger() + 1;
  cursor.Close();
  return lidos;
}

std::int64_t ProximoCodigoLivre(ConversaoDDD& conversao) {
  std::int64_t maximo = 0;
  if (auto falha = Tenta([&] {
        Define(conversao.Cursor(), "SELECT MAX(CNT_CODIGO) FROM CONTATO");
        conversao.Cursor().First();
        if (!conversao.Cursor().Eof()) maximo = conversao.Cursor().Fields(0)->AsInteger();
        conversao.Cursor().Close();
      }))
    conversao.Falha(falha->mensagem);
  return maximo + 1;
}

// The texts go as values; the numbers, checked to be bare integers, stand in
// the statement as they are.
ComandoSql InsercaoContato(const RegistroContato& v, const std::string& externo, std::int64_t codigo) {
  ComandoSql comando(
      "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, "
      "CNT_FONE, CNT_DDD, CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO) VALUES (" +
      std::to_string(codigo) + "," + v[Pessoa] + "," + v[TipoFone] + ",");
  comando.Valor(v[Descricao]).Sql(",").Valor(v[Email]).Sql(",").Valor(externo).Sql(",").Valor("9" + v[Fone]);
  comando.Sql(",").Valor(v[DDD]).Sql(",0,0,0)");
  return comando;
}

ComandoSql SinalContato(const RegistroContato& v) {
  return ComandoSql("UPDATE CONTATO SET PI_CODIGO=1 where CNT_CODIGO=" + v[Codigo]);
}

std::string ExternoNoveDigitos(const RegistroContato& v) {
  return v[Externo].empty() ? std::string() : FormaNoveDigitos(v[Externo]);
}

// The copies and flags of a list of entries, each statement written once:
// the loop reads every row's values in the order GravaCopias packs them. A
// flag runs only after its copy went in under the code the client chose;
// any other outcome (a taken code, a refusal) stops the block (Lotes.h) and
// GravaCopia finishes the row.
const FormaBloco BlocoContatos{
    {"K", "PE", "TI", "DS", "EM", "EX", "FO", "DD", "AN"},
    "",
    "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, "
    "CNT_FONE, CNT_DDD, CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO) VALUES (CAST(:K AS BIGINT), "
    "CAST(:PE AS BIGINT), CAST(:TI AS BIGINT), :DS, :EM, :EX, :FO, :DD, 0, 0, 0); "
    "FEITOS = FEITOS + 1; "
    "UPDATE CONTATO SET PI_CODIGO=1 where CNT_CODIGO=CAST(:AN AS BIGINT); "
    "FEITOS = FEITOS + 1;",
    "",
    "",
    "",
    {}};

// One entry: its copy under the next free code, then its flag. Gives the
// next code after it.
std::int64_t GravaCopia(ConversaoDDD& conversao, const RegistroContato& v, std::int64_t proximo) {
  const std::string externo = ExternoNoveDigitos(v);
  // Another connection may take the code meanwhile, committed or not: the
  // copy then moves past it and past whatever the table now holds.
  std::int64_t codigo = proximo;
  for (int tentativa = 1;; ++tentativa) {
    const auto falha = conversao.Tenta(InsercaoContato(v, externo, codigo));
    const Desfecho desfecho = DesfechoCopia(falha, tentativa);
    if (desfecho == Desfecho::Inserida) break;
    if (desfecho == Desfecho::Recusada) {
      conversao.Registra("contato " + v[Codigo] + " não copiado: " + falha->mensagem);
      return proximo;
    }
    if (desfecho != Desfecho::OutroCodigo) {
      conversao.Falha(falha->classe == ClasseFalha::JaExiste ? "nenhum código livre para a cópia do contato " + v[Codigo]
                                                              : falha->mensagem);
    }
    codigo = std::max(ProximoCodigoLivre(conversao), codigo + 1);
  }
  // Flagged only once its copy exists: the removal deletes flagged entries.
  conversao.Obrigatorio(SinalContato(v));
  return codigo + 1;
}

// Why an entry's numbers cannot stand bare in its copy's statement; nullopt
// when they all can.
std::optional<std::string> MotivoSemCopia(const RegistroContato& v) {
  const std::pair<PosicaoContato, const char*> numeros[] = {
      {Codigo, "código do contato (CNT_CODIGO)"},
      {Pessoa, "código da pessoa (PES_CODIGO)"},
      {TipoFone, "tipo de telefone (CNT_TIPOFONE)"}};
  for (const auto& [posicao, nome] : numeros) {
    if (v[posicao].empty()) return std::string(nome) + " vazio";
    if (!LiteralInteiro(v[posicao]))
      return std::string(nome) + " não é um número inteiro: \"" + ControlesVisiveis(v[posicao]) + "\"";
  }
  return std::nullopt;
}

void GravaCopias(TIB_Connection& conexao, TIB_Transaction& transacao, const LimitesLote& limites,
                 ConversaoDDD& conversao, const ContatosLidos& lidos) {
  // Values that stand bare in a statement must be numbers; anything else
  // would be pasted into the text. Such an entry gets no copy, and so no
  // flag; it is a mobile number of the area code all the same, left behind
  // as one the server refuses is, so it is named in the log and counted.
  std::vector<RegistroContato> registros;
  for (const RegistroContato& lido : lidos.registros) {
    RegistroContato v;
    for (int i = 0; i < TotalPosicoes; ++i) v[i] = SemEspacosIniciais(lido[i]);
    if (const auto motivo = MotivoSemCopia(v)) {
      conversao.Registra("contato " + ControlesVisiveis(v[Codigo]) + " não copiado: " + *motivo);
      continue;
    }
    registros.push_back(std::move(v));
  }

  std::int64_t proximo = lidos.proximoCodigo;
  ExecutorLotes lotes(conexao, transacao, limites, conversao.Forma(BlocoContatos));
  lotes.Executa(
      registros.size(),
      [&](std::size_t i, std::size_t antes) {
        const RegistroContato& v = registros[i];
        const std::string externo = ExternoNoveDigitos(v);
        const std::int64_t codigo = proximo + static_cast<std::int64_t>(antes);
        LinhaLote linha;
        linha.comandos = {InsercaoContato(v, externo, codigo), SinalContato(v)};
        // A number the server would read otherwise bare than from a text
        // (leading zeros, too many digits) keeps to the one-by-one path.
        linha.emBloco = InteiroSimples(v[Codigo]) && InteiroSimples(v[Pessoa]) && InteiroSimples(v[TipoFone]);
        for (const std::string& campo : {std::to_string(codigo), v[Pessoa], v[TipoFone], v[Descricao], v[Email], externo,
                                         "9" + v[Fone], v[DDD], v[Codigo]}) {
          EmpacotaCampo(linha.valores, campo);
        }
        return linha;
      },
      [&](std::size_t) { ++proximo; },
      [&](std::size_t i, RetomadaLinha& retomada) {
        Retomando retomando(conversao, retomada);
        proximo = GravaCopia(conversao, registros[i], proximo);
      });
}

}  // namespace

bool FoneCelular(const std::string& numero) {
  const std::string fone = AparaControle(numero);
  return !fone.empty() && (fone[0] == '6' || fone[0] == '7' || fone[0] == '8' || fone[0] == '9');
}

bool FoneCelularDDD11(const std::string& numero) {
  static const char* const inicios[] = {"6",  "8",  "9",   "71",  "72",  "73", "74",
                                        "75", "76", "520", "521", "522", "54", "57"};
  const std::string fone = AparaControle(numero);
  for (const char* inicio : inicios) {
    if (ComecaCom(fone, inicio)) return true;
  }
  return false;
}

void TMigracao::ConverteContatosDDD(const std::string& ddd, TesteFoneCelular teste) {
  ContatosLidos lidos = LeContatos(dados_.Query1, ddd, teste);
  lidos.proximoCodigo = std::max(lidos.proximoCodigo, codigoMinimoContato_);
  dados_.TR1.StartTransaction();
  ConversaoDDD conversao(dados_.Database, dados_.TR1, dados_.Query1, ddd, log_, PrefixoLog(AlvoBanco::Principal),
                         &linhasRecusadas_, Diario(AlvoBanco::Principal));
  GravaCopias(dados_.Database, dados_.TR1, limites_, conversao, lidos);
}

void TMigracao::ConverteContatos(const std::string& ddd, TesteFoneCelular teste) {
  ConversaoDDD conversao(dados_.Database, dados_.TR1, dados_.Query1, ddd, log_, PrefixoLog(AlvoBanco::Principal),
                         &linhasRecusadas_, Diario(AlvoBanco::Principal));
  ContatosLidos lidos = LeContatos(dados_.Query1, ddd, teste);
  lidos.proximoCodigo = std::max(lidos.proximoCodigo, codigoMinimoContato_);
  GravaCopias(dados_.Database, dados_.TR1, limites_, conversao, lidos);
}
