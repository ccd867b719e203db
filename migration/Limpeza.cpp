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

void TMigracao::VerificaPrefixos(AlvoBanco alvo) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);

  // Written first, so that the log shows it even when the probe fails.
  log_.Adiciona(PrefixoLog(alvo) + "Verificando prefixos");

  // An area code that failed in this run keeps its rows as they were: the
  // clean-up would delete a prefix such as 219600 before its twin exists,
  // and the next run could then never make the twin. It is cleaned on the
  // run that converts it.
  std::string resguardo;
  for (const std::string& ddd : DddsComFalha(alvo)) resguardo += " AND pre_prefix NOT LIKE " + q(ddd + "%");

  transacao.StartTransaction();
  Define(cursor, std::string("SELECT FIRST (1) PRE_PREFIX FROM PREFIXO WHERE ") + CondicaoPrefixoSemCidade + resguardo);
  cursor.First();
  const bool semCidade = !cursor.Eof();
  cursor.Close();
  const TDiarioBanco* diario = Diario(alvo);
  TIB_Connection& conexao = dados_.Conexao(alvo);
  if (semCidade) RodaMudanca(conexao, transacao, cursor, diario, "", ComandoSql(CorrecaoCidadePrefixos + resguardo));
  transacao.Commit();

  for (const std::string& comando : ComandosLimpezaPrefixos) {
    Protegido([&] {
      transacao.StartTransaction();
      RodaMudanca(conexao, transacao, cursor, diario, "", ComandoSql(comando + resguardo));
      transacao.Commit();
    });
  }
}
