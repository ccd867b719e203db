// The schedule table DIGITO9: its creation, its seed and the status texts.
#include "Digito9.h"
#include "Execucao.h"
#include "TextoSql.h"

using namespace execucao;

const std::array<std::string, 5> ComandosCriacaoDigito9 = {
    "CREATE TABLE DIGITO9 (DIG_DDD CHAR(3),DIG_DATA TIMESTAMP, DIG_DATAFIM TIMESTAMP, DIG_STATUS SMALLINT)",
    "CREATE INDEX DIGITO9_IDX1 ON DIGITO9 (DIG_DDD)",
    "CREATE INDEX DIGITO9_IDX2 ON DIGITO9 (DIG_DATA)",
    "GRANT ALL ON DIGITO9 TO BILVORTIX WITH GRANT OPTION",
    "GRANT ALL ON DIGITO9 TO PRIVORTIX WITH GRANT OPTION",
};

const std::array<std::string, 14> CargaDigito9 = {
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('11', '2012-07-29 00:00:00','2012-10-29 00:00:00',",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('12', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('13', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('14', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('15', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('16', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('17', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('18', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('19', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('21', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('22', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('24', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('27', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('28', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
};

std::string DescricaoSituacao(int situacao) {
  switch (situacao) {
    case SituacaoFinalizado:
      return "Finalizado";
    case SituacaoDigito9Ok:
      return "Dígito 9 ok";
    default:
      return "A realizar";
  }
}

std::string PrefixoLog(AlvoBanco alvo) {
  return alvo == AlvoBanco::Principal ? "Vortalinex: " : "Tarifação: ";
}

TMigracao::TMigracao(TMDados& dados, ILog& log) : dados_(dados), log_(log) {}

void TMigracao::VerificaTabelaDigito9() {
  // The markers live in the main database only; its findings seed the area
  // code 11 row of both schedules.
  int situacao = SituacaoARealizar;
  TIB_Cursor& cursor = dados_.Query1;
  Define(cursor, "SELECT * FROM PREFIXO WHERE pre_prefix = " + q("111119"));
  cursor.First();
  if (!cursor.Eof()) situacao = SituacaoDigito9Ok;
  cursor.Close();
  Define(cursor, "SELECT * FROM PREFIXO WHERE pre_prefix = " + q("111118"));
  cursor.First();
  if (!cursor.Eof()) situacao = SituacaoFinalizado;
  cursor.Close();

  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    if (!TabelaExiste(alvo, "DIGITO9")) {
      CriaTabelaDigito9(alvo);
      PreencheTabelaDigito9(alvo, situacao);
    }
  }
}

bool TMigracao::TabelaExiste(AlvoBanco alvo, const std::string& nome) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  transacao.StartTransaction();
  Define(cursor,
         "select r.rdb$relation_name from rdb$relations r where rdb$view_blr is null and "
         "(rdb$system_flag is null or rdb$system_flag = 0) and rdb$relation_name = " +
             q(nome));
  cursor.First();
  const bool existe = !cursor.Eof();
  cursor.Close();
  transacao.Commit();
  return existe;
}

namespace {

// One statement in a unit of its own. A failed statement leaves its
// transaction started, so the units after it on that database are skipped
// too; an incomplete table is never repaired, but nothing is lost either.
void UnidadeSilenciosa(TMDados& dados, AlvoBanco alvo, const std::string& comando) {
  Protegido([&] {
    dados.Transacao(alvo).StartTransaction();
    Roda(dados.Cursor(alvo), comando);
    dados.Transacao(alvo).Commit();
  });
}

}  // namespace

void TMigracao::CriaTabelaDigito9(AlvoBanco alvo) {
  for (const std::string& comando : ComandosCriacaoDigito9) UnidadeSilenciosa(dados_, alvo, comando);
}

void TMigracao::PreencheTabelaDigito9(AlvoBanco alvo, int situacao) {
  for (std::size_t i = 0; i < CargaDigito9.size(); ++i) {
    const std::string comando = i == 0 ? CargaDigito9[i] + std::to_string(situacao) + ")" : CargaDigito9[i];
    UnidadeSilenciosa(dados_, alvo, comando);
  }
}
