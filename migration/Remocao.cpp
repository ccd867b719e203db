// Removal of the eight-digit entries superseded during an area code's change-over.
#include <vector>

#include "Digito9.h"
#include "Execucao.h"
#include "TextoSql.h"

using namespace execucao;

void TMigracao::RemovePrefixos8DDD(AlvoBanco alvo, const std::string& ddd) { RemovePrefixos8(alvo, ddd, true); }

void TMigracao::RemovePrefixos8DDD11(AlvoBanco alvo) { RemovePrefixos8(alvo, "11", false); }

void TMigracao::RemovePrefixos8(AlvoBanco alvo, const std::string& ddd, bool registraFalhas) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);

  // The rows that are due now, and whether another run has finished the code
  // since the phase read the schedule. A row past removal also stops a
  // second row of the code from deleting again.
  std::vector<LinhaSituacao> agenda;
  try {
    transacao.StartTransaction();
    agenda = LeLinhasDigito9(alvo);
    transacao.Commit();
  } catch (const std::exception& erro) {
    Desfaz(transacao);
    dddsComFalha_[Indice(alvo)].insert(ddd);
    if (registraFalhas) log_.Adiciona(LinhaUnica(erro.what()), Gravidade::Falha);
    return;
  }
  if (FaseFeita(agenda, ddd, false)) {
    log_.Adiciona(PrefixoLog(alvo) + "DDD " + ddd + " já finalizado segundo a tabela DIGITO9; nada foi removido",
                  Gravidade::Aviso);
    return;
  }
  const std::size_t devidas = LinhasDevidas(agenda, ddd, false).size();

  std::vector<std::string> comandos;
  comandos.push_back("DELETE FROM PREFIXO WHERE pre_prefix like " + q(ddd + "%") + " and pre_tipo = 'CX'");
  if (alvo == AlvoBanco::Principal) {
    comandos.push_back("DELETE FROM CONTATO WHERE CNT_DDD=" + q(ddd) + " AND PI_CODIGO=1");
  }

  // The deletes and the status update in one transaction: a refused
  // statement (a delete the product's trigger or rights refuse, a row
  // another connection holds) undoes the area code's removal on that
  // database as a whole, journal included, and it stays at status 1 for a
  // later run to repeat whole. Nothing of another area code depends on it.
  try {
    transacao.StartTransaction();
    for (const std::string& comando : comandos)
      RodaMudanca(dados_.Conexao(alvo), transacao, cursor, Diario(alvo), ddd, ComandoSql(comando));
    const std::int64_t linhasSituacao = AtualizaSituacao(alvo, ddd, SituacaoFinalizado, agenda);
    // A due row the update does not find keeps its status; saying nothing
    // would pass for a finished removal.
    const bool situacaoSemLinha = devidas == 0 || linhasSituacao != static_cast<std::int64_t>(devidas);
    transacao.Commit();
    if (situacaoSemLinha) {
      dddsComFalha_[Indice(alvo)].insert(ddd);
      log_.Adiciona(PrefixoLog(alvo) + "DDD " + ddd + " não encontrado na tabela DIGITO9; situação não atualizada",
                    Gravidade::Falha);
    }
  } catch (const std::exception& erro) {
    Desfaz(transacao);
    dddsComFalha_[Indice(alvo)].insert(ddd);
    if (registraFalhas) log_.Adiciona(LinhaUnica(erro.what()), Gravidade::Falha);
  } catch (...) {
    Desfaz(transacao);
    dddsComFalha_[Indice(alvo)].insert(ddd);
    throw;
  }
}
