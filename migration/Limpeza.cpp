// City-code repair of mobile prefixes and deletion of prefix entries known to be wrong.
#include "Digito9.h"
#include "Execucao.h"
#include "TextoSql.h"

using namespace execucao;

const std::array<std::string, 27> ComandosLimpezaPrefixos = {
    "DELETE FROM prefixo WHERE pre_prefix=substring (pre_prefix from 1 for 2) || '9600' and pre_tipo like 'C%'",
    "DELETE FROM prefixo WHERE pre_prefix>=substring (pre_prefix from 1 for 2) || '991010' AND "
    "pre_prefix<=substring (pre_prefix from 1 for 2) || '991019' and pre_tipo like 'C%'",
    "delete from prefixo where pre_prefix='18775'",
    "delete from prefixo where pre_prefix='21886'",
    "delete from prefixo where pre_prefix='18997803'",
    "delete from prefixo where pre_prefix='18997804'",
    "delete from prefixo where pre_prefix='19997801'",
    "delete from prefixo where pre_prefix='19997808'",
    "delete from prefixo where pre_prefix>='12997803' and pre_prefix <= '12997809'",
    "delete from prefixo where pre_prefix>='16999658' and pre_prefix <= '16999725'",
    "delete from prefixo where pre_prefix>='16999961' and pre_prefix <= '16999989'",
    "delete from prefixo where pre_prefix>='24999630' and pre_prefix <= '24999689'",
    "delete from prefixo where pre_prefix>='27999170' and pre_prefix <= '27999189'",
    "delete from prefixo where pre_prefix>='28999155' and pre_prefix <= '28999159'",
    "delete from prefixo where pre_prefix>='28999855' and pre_prefix <= '28999859'",
    "delete from prefixo where pre_prefix='31996611'",
    "delete from prefixo where pre_prefix='31996613'",
    "delete from prefixo where pre_prefix>='34996633' and pre_prefix <= '34996656'",
    "delete from prefixo where pre_prefix>='62996090' and pre_prefix <= '62996099'",
    "delete from prefixo where pre_prefix>='62996975' and pre_prefix <= '62996979'",
    "delete from prefixo where pre_prefix>='62999068' and pre_prefix <= '62999096'",
    "delete from prefixo where pre_prefix>='64996430' and pre_prefix <= '64996439'",
    "delete from prefixo where pre_prefix='64996586'",
    "delete from prefixo where pre_prefix='64996587'",
    "delete from prefixo where pre_prefix>='64999020' and pre_prefix <= '64999062'",
    "delete from prefixo where pre_prefix='93999082'",
    "delete from prefixo where pre_prefix='93999083'",
};

bool ConflitoDeBloqueio(const EIB_ISCError& erro) {
  return erro.TemCodigo(CodigosISC::ConflitoBloqueio) || erro.TemCodigo(CodigosISC::ConflitoAtualizacao) ||
         erro.TemCodigo(CodigosISC::ConflitoConcorrente) || erro.TemCodigo(CodigosISC::TempoBloqueioEsgotado);
}

std::string LinhaCorrecaoNaoFeita(AlvoBanco alvo, const std::string& motivo) {
  return LinhaUnica(PrefixoLog(alvo) +
                    "códigos de cidade dos prefixos celulares não corrigidos: prefixos em uso por outra conexão: " +
                    motivo);
}

std::string LinhaExclusaoNaoFeita(AlvoBanco alvo, const std::string& comando, const std::string& motivo) {
  return LinhaUnica(PrefixoLog(alvo) + "limpeza de prefixos: \"" + comando + "\" não executado: " + motivo);
}

void TMigracao::VerificaPrefixos(AlvoBanco alvo) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);

  // Written first, so that the log shows it even when the probe fails.
  log_.Adiciona(PrefixoLog(alvo) + "Verificando prefixos");

  // An area code that failed in this run keeps its rows as they were: the
  // clean-up would delete a prefix such as 219600 before its twin exists,
  // and the next run could then never make the twin; and a trigger of the
  // product that refused the area code's own statements would refuse the
  // repair of its rows as well, ending the run. It is cleaned on the run
  // that converts it.
  std::string resguardo;
  for (const std::string& ddd : DddsComFalha(alvo)) resguardo += " AND pre_prefix NOT LIKE " + q(ddd + "%");

  const TDiarioBanco* diario = Diario(alvo);
  TIB_Connection& conexao = dados_.Conexao(alvo);

  // The repair is one statement over every mobile prefix of the database.
  // A row the product holds or changes meanwhile fails this step alone,
  // undone and named in the log: the deletes below, the other database and
  // the report still follow, and the next run repairs. Any other refusal
  // (a prefix whose first two characters are not digits, a right the
  // account lacks) is a fault of the data that every run would meet again:
  // it is undone and ends the run, so that the failure box shows it.
  try {
    transacao.StartTransaction();
    Define(cursor, std::string("SELECT FIRST (1) PRE_PREFIX FROM PREFIXO WHERE ") + CondicaoPrefixoSemCidade + resguardo);
    cursor.First();
    const bool semCidade = !cursor.Eof();
    cursor.Close();
    if (semCidade) RodaMudanca(conexao, transacao, cursor, diario, "", ComandoSql(CorrecaoCidadePrefixos + resguardo));
    transacao.Commit();
  } catch (const EIB_ISCError& erro) {
    Desfaz(transacao);
    if (!ConflitoDeBloqueio(erro)) throw;
    RegistraEtapaComFalha(LinhaCorrecaoNaoFeita(alvo, erro.what()));
  } catch (...) {
    Desfaz(transacao);
    throw;
  }

  // Each delete on its own: one that is refused is undone and named, and
  // the next one is tried all the same.
  for (const std::string& comando : ComandosLimpezaPrefixos) {
    try {
      EmTransacao(transacao, [&] { RodaMudanca(conexao, transacao, cursor, diario, "", ComandoSql(comando + resguardo)); });
    } catch (const std::exception& erro) {
      RegistraEtapaComFalha(LinhaExclusaoNaoFeita(alvo, comando, erro.what()));
    }
  }
}
