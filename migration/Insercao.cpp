// Nine-digit insertion for one area code on one database.
//
// Everything the insertion changes on a database runs in one explicit
// transaction that commits only together with the status update. Committing
// the steps one by one would let a failure half-way leave twins and copies
// behind with status 0, and the next run would then give twins to the twins
// and copies to the copies, marking true nine-digit prefixes 'CX' for the
// removal to delete.
//
// Inside that transaction each statement is guarded: which refusals a row may
// take alone (its twin already there, its own data refused) is decided in
// Falhas.h. Any other failure, of any statement of the area code (its reads
// and its commit included), fails the area code on that database alone: all
// of it is undone, the log names it, its status stays 0 for the next run,
// and the run goes on with the next area code.
#include <cstdint>
#include <vector>

#include "Digito9.h"
#include "Execucao.h"
#include "TextoSql.h"

using namespace execucao;

namespace {

// Prefixes the tariffing database's insertion deletes, whatever the area code.
const char* const PrefixoApagadoTarifacao = "09";

// Area code 11 keeps these ranges eight digits long; they get fixed rows instead.
const char* const PrefixosFixos11[] = {"1170", "1177", "1178", "1179"};

bool ExcluidoDDD11(const std::string& prefixo) {
  for (const char* fixo : PrefixosFixos11) {
    if (prefixo.size() >= 4 && prefixo.compare(0, 4, fixo) == 0) return true;
  }
  return false;
}

// A prefix is whatever bytes the table holds: it goes as a value.
ComandoSql InsercaoPrefixo(const std::string& prefixo, const std::string& cidade) {
  return ComandoSql("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU, OPE_CODIGO) VALUES (")
      .Valor(prefixo)
      .Sql(", 'C', " + cidade + ", '', '')");
}

ComandoSql MarcaPrefixo(const std::string& prefixo) {
  return ComandoSql("UPDATE PREFIXO SET pre_tipo=" + q("CX") + " where pre_prefix=").Valor(prefixo);
}

ComandoSql ConsultaPrefixo(const std::string& prefixo) {
  return ComandoSql("SELECT 1 FROM PREFIXO WHERE pre_prefix=").Valor(prefixo);
}

// The twins and marks of a list of prefixes, each statement written once:
// the loop reads the twin and the prefix of every row, the city code is C.
// A mark runs only after its twin went in; any other outcome stops the block
// (Lotes.h) and the row is finished by TrataPrefixo.
const FormaBloco BlocoPrefixos{
    {"G", "A"},
    ", C BIGINT = ?",
    "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU, OPE_CODIGO) VALUES (:G, 'C', :C, '', ''); "
    "FEITOS = FEITOS + 1; "
    "UPDATE PREFIXO SET pre_tipo='CX' where pre_prefix=:A; "
    "FEITOS = FEITOS + 1;",
    "",
    "",
    "",
    {}};

std::string InsercaoPrefgen11(const std::string& prefixo) {
  return "INSERT INTO PREFGEN (PFG_CODIGO, PFG_PREF, PFG_TIPO, PFG_AREA, PFG_DDD, UF_CODIGO, OPE_CODIGO, SETOR) "
         "VALUES (2201, " +
         q(prefixo) + ", 'C', '011', '011', '', '', 31)";
}

// A fixed row of area code 11: one already there is what was wanted, one
// refused for its own data is logged and left out.
void InsereFixo(ConversaoDDD& conversao, const ComandoSql& insercao, const ComandoSql& consulta,
                const std::string& nome) {
  const auto falha = conversao.Tenta(insercao);
  const bool visivel = falha && falha->classe == ClasseFalha::JaExiste && conversao.Existe(consulta);
  switch (DesfechoInsercao(falha, visivel)) {
    case Desfecho::Inserida:
    case Desfecho::JaEstava:
      return;
    case Desfecho::Recusada:
      conversao.Registra(nome + " não inserido: " + falha->mensagem);
      return;
    default:
      conversao.Falha(falha->classe == ClasseFalha::JaExiste ? nome + " em inclusão por outra conexão"
                                                             : falha->mensagem);
  }
}

// One prefix of the list: its twin, and its mark when Falhas.h says so.
void TrataPrefixo(ConversaoDDD& conversao, const std::string& prefixo, const std::string& cidade, bool principal) {
  const std::string gemeo = FormaNoveDigitos(prefixo);
  const auto falha = conversao.Tenta(InsercaoPrefixo(gemeo, cidade));
  const bool visivel =
      falha && falha->classe == ClasseFalha::JaExiste && conversao.Existe(ConsultaPrefixo(gemeo));
  switch (DesfechoInsercao(falha, visivel)) {
    case Desfecho::Inserida:
      break;
    case Desfecho::JaEstava:
      // The tariffing database keeps the old prefix as it was when its
      // twin was there before.
      if (!principal) return;
      break;
    case Desfecho::Recusada:
      conversao.Registra("prefixo " + prefixo + " não recebeu o dígito 9: " + falha->mensagem);
      return;
    default:
      conversao.Falha(falha->classe == ClasseFalha::JaExiste ? "prefixo " + gemeo + " em inclusão por outra conexão"
                                                              : falha->mensagem);
  }
  conversao.Obrigatorio(MarcaPrefixo(prefixo));
}

}  // namespace

std::vector<std::string> PrefixosAlcancados(AlvoBanco alvo, const std::string& ddd) {
  // The twins, the marks, the fixed rows of 11 and the removal all keep to
  // keys that begin with the area code.
  if (alvo == AlvoBanco::Principal) return {ddd};
  return {ddd, PrefixoApagadoTarifacao};
}

void TMigracao::InsereDigito9DDD(AlvoBanco alvo, const std::string& ddd) { InsereDigito9(alvo, ddd, false); }

void TMigracao::InsereDigito9DDD11(AlvoBanco alvo) { InsereDigito9(alvo, "11", true); }

void TMigracao::InsereDigito9(AlvoBanco alvo, const std::string& ddd, bool ddd11) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  const bool principal = alvo == AlvoBanco::Principal;
  const std::string cidade = "100" + ddd;
  ConversaoDDD conversao(dados_.Conexao(alvo), transacao, cursor, ddd, log_, PrefixoLog(alvo), &linhasRecusadas_,
                         Diario(alvo));

  // Nobody else writes the area code's tables while it is converted: an edit
  // that the product commits meanwhile would otherwise be read before and
  // overwritten after (a prefix made fixed marked 'CX', an entry's new number
  // flagged without its copy), and a row added meanwhile would stay behind
  // unseen under a status that says done. The product's transactions that
  // have written them get a few seconds to end; after that the area code
  // fails and the next run takes it up. A transaction left started by
  // someone else makes this fail before anything of ours exists, so there is
  // nothing to undo then.
  try {
    transacao.StartTransaction(Reserva(alvo));
  } catch (const EIB_ISCError& erro) {
    const bool bloqueio = erro.TemCodigo(CodigosISC::ConflitoBloqueio) ||
                          erro.TemCodigo(CodigosISC::ConflitoAtualizacao) ||
                          erro.TemCodigo(CodigosISC::TempoBloqueioEsgotado);
    RegistraFalha(alvo, ddd,
                  PrefixoLog(alvo) + "DDD " + ddd + " não convertido: " +
                      (bloqueio ? "tabelas em uso por outra conexão: " : "") + erro.what());
    return;
  }
  try {
    // Read again under the reservation: another run may have converted the
    // code since the phase read the schedule, and the status update must
    // change exactly the rows that are due now.
    const std::vector<LinhaSituacao> agenda = LeLinhasDigito9(alvo);
    if (FaseFeita(agenda, ddd, true)) {
      Desfaz(transacao);
      log_.Adiciona(PrefixoLog(alvo) + "DDD " + ddd + " já convertido segundo a tabela DIGITO9; nada foi feito",
                    Gravidade::Aviso);
      return;
    }
    const std::size_t devidas = LinhasDevidas(agenda, ddd, true).size();
    if (devidas == 0) {
      throw EFalhaDDD("DDD " + ddd + " não encontrado na tabela DIGITO9; nada foi convertido");
    }

    conversao.Muda("UPDATE PREFIXO SET pre_tipo = 'C',CID_CODIGO=" + cidade + " WHERE pre_prefix like " + q(ddd + "6%"));

    // Read completely before writing: reads and writes share the cursor.
    std::vector<std::string> prefixos;
    Define(cursor, "SELECT * FROM PREFIXO WHERE pre_prefix like " + q(ddd + "%") + " and pre_tipo <> 'F'");
    cursor.First();
    while (!cursor.Eof()) {
      std::string prefixo = cursor.FieldByName("pre_prefix").AsString();
      if (!(ddd11 && ExcluidoDDD11(prefixo))) prefixos.push_back(std::move(prefixo));
      cursor.Next();
    }
    cursor.Close();

    // In blocks of rows: one exchange with the server for many prefixes.
    const bool cidadeSimples = InteiroSimples(cidade);
    ExecutorLotes lotes(dados_.Conexao(alvo), transacao, cidadeSimples ? limites_ : LimitesLote{0, 0},
                        conversao.Forma(BlocoPrefixos),
                        {static_cast<std::int64_t>(cidadeSimples ? std::stoll(cidade) : 0)});
    lotes.Executa(
        prefixos.size(),
        [&](std::size_t i, std::size_t) {
          const std::string gemeo = FormaNoveDigitos(prefixos[i]);
          LinhaLote linha;
          linha.comandos = {InsercaoPrefixo(gemeo, cidade), MarcaPrefixo(prefixos[i])};
          EmpacotaCampo(linha.valores, gemeo);
          EmpacotaCampo(linha.valores, prefixos[i]);
          return linha;
        },
        [](std::size_t) {},
        [&](std::size_t i, RetomadaLinha& retomada) {
          Retomando retomando(conversao, retomada);
          TrataPrefixo(conversao, prefixos[i], cidade, principal);
        });

    if (ddd11) {
      for (const char* fixo : PrefixosFixos11) {
        InsereFixo(conversao, InsercaoPrefixo(fixo, cidade), ConsultaPrefixo(fixo), std::string("prefixo ") + fixo);
      }
    }

    if (principal) {
      ConverteContatos(ddd, ddd11 ? FoneCelularDDD11 : FoneCelular);
    } else {
      for (const char* digito : {"6", "7", "8"}) {
        conversao.Obrigatorio("UPDATE PREFGEN SET PFG_TIPO='F',OPE_CODIGO='' WHERE PFG_PREF=" +
                              q("0" + ddd + digito));
      }
      if (ddd11) {
        for (const char* fixo : PrefixosFixos11) {
          const std::string generico = std::string("0") + fixo;
          InsereFixo(conversao, ComandoSql(InsercaoPrefgen11(generico)),
                     ComandoSql("SELECT 1 FROM PREFGEN WHERE PFG_PREF=" + q(generico)), "prefixo genérico " + generico);
        }
      }
      conversao.Obrigatorio("DELETE FROM PREFIXO WHERE pre_prefix like " +
                            q(std::string(PrefixoApagadoTarifacao) + "%"));
      if (ddd11) {
        conversao.Obrigatorio("DELETE FROM PREFIXO WHERE pre_prefix like " + q("1181%") + " and pre_tipo=" + q("CP"));
      }
    }

    // Exactly the rows that were due: a schedule row left at 0 beside work
    // that commits would have the next run give the twins twins of their own.
    std::int64_t linhasSituacao = 0;
    try {
      linhasSituacao = AtualizaSituacao(alvo, ddd, SituacaoDigito9Ok, agenda);
    } catch (const std::exception& erro) {
      // Without its status the area code is taken up again on the next run,
      // so its changes must not stay behind.
      Desfaz(transacao);
      RegistraFalha(alvo, ddd, PrefixoLog(alvo) + "DDD " + ddd + " não convertido: " + erro.what());
      return;
    }
    if (linhasSituacao != static_cast<std::int64_t>(devidas)) {
      throw EFalhaDDD("DDD " + ddd + " não encontrado na tabela DIGITO9; nada foi convertido");
    }
  } catch (const EFalhaDDD& falha) {
    Desfaz(transacao);
    RegistraFalha(alvo, ddd, PrefixoLog(alvo) + falha.what());
    return;
  } catch (const EIB_Error& erro) {
    // Any other refusal of the database or the access layer (the opening
    // update, a read, a trigger of the product, a right it lacks) is the
    // area code's too: nothing of it stays, and the other area codes are no
    // business of this one. A fault of the program itself still ends the run.
    Desfaz(transacao);
    RegistraFalha(alvo, ddd, PrefixoLog(alvo) + "DDD " + ddd + " não convertido: " + erro.what());
    return;
  } catch (...) {
    Desfaz(transacao);
    throw;
  }

  try {
    transacao.Commit();
  } catch (const EIB_Error& erro) {
    Desfaz(transacao);
    RegistraFalha(alvo, ddd, PrefixoLog(alvo) + "DDD " + ddd + " não convertido: " + erro.what());
  } catch (...) {
    Desfaz(transacao);
    throw;
  }
}
