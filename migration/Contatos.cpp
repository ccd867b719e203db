// Phonebook conversion: a nine-digit copy of every mobile number of an area
// code, the old entry flagged for the removal.
#include <algorithm>
#include <array>
#include <cstdint>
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

void GravaCopias(ConversaoDDD& conversao, const ContatosLidos& lidos) {
  std::int64_t proximo = lidos.proximoCodigo;
  for (const RegistroContato& lido : lidos.registros) {
    RegistroContato v;
    for (int i = 0; i < TotalPosicoes; ++i) v[i] = SemEspacosIniciais(lido[i]);

    // Values that stand bare in a statement must be numbers; anything else
    // would be pasted into the text. Such a record gets no copy, and so no flag.
    if (!LiteralInteiro(v[Codigo]) || !LiteralInteiro(v[Pessoa]) || !LiteralInteiro(v[TipoFone])) continue;

    const std::string externo = v[Externo].empty() ? std::string() : FormaNoveDigitos(v[Externo]);
    auto insercao = [&](std::int64_t codigo) {
      return "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, "
             "CNT_FONE, CNT_DDD, CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO) VALUES (" +
             std::to_string(codigo) + "," + v[Pessoa] + "," + v[TipoFone] + "," + q(v[Descricao]) + "," +
             q(v[Email]) + "," + q(externo) + "," + q("9" + v[Fone]) + "," + q(v[DDD]) + ",0,0,0)";
    };

    // Another connection may take the code meanwhile, committed or not: the
    // copy then moves past it and past whatever the table now holds.
    std::int64_t codigo = proximo;
    bool copiado = false;
    for (int tentativa = 1;; ++tentativa) {
      const auto falha = conversao.Tenta(insercao(codigo));
      const Desfecho desfecho = DesfechoCopia(falha, tentativa);
      if (desfecho == Desfecho::Inserida) {
        copiado = true;
        break;
      }
      if (desfecho == Desfecho::Recusada) {
        conversao.Registra("contato " + v[Codigo] + " não copiado: " + falha->mensagem);
        break;
      }
      if (desfecho != Desfecho::OutroCodigo) {
        conversao.Falha(falha->classe == ClasseFalha::JaExiste
                            ? "nenhum código livre para a cópia do contato " + v[Codigo]
                            : falha->mensagem);
      }
      codigo = std::max(ProximoCodigoLivre(conversao), codigo + 1);
    }
    if (!copiado) continue;
    proximo = codigo + 1;
    // Flagged only once its copy exists: the removal deletes flagged entries.
    conversao.Obrigatorio("UPDATE CONTATO SET PI_CODIGO=1 where CNT_CODIGO=" + v[Codigo]);
  }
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
  const ContatosLidos lidos = LeContatos(dados_.Query1, ddd, teste);
  dados_.TR1.StartTransaction();
  ConversaoDDD conversao(dados_.Query1, ddd, log_, PrefixoLog(AlvoBanco::Principal));
  GravaCopias(conversao, lidos);
}

void TMigracao::ConverteContatos(const std::string& ddd, TesteFoneCelular teste) {
  ConversaoDDD conversao(dados_.Query1, ddd, log_, PrefixoLog(AlvoBanco::Principal));
  GravaCopias(conversao, LeContatos(dados_.Query1, ddd, teste));
}
