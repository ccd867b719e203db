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

  // A table without a single row is what a run ended during the creation or
  // the seed leaves behind (the seed commits all of its rows or none), so it
  // is taken up as if it had just been created. A table with rows is never
  // touched: its statuses are the record of the work done.
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    if (!TabelaExiste(alvo, "DIGITO9") || TabelaVaziaDigito9(alvo)) {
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

bool TMigracao::TabelaVaziaDigito9(AlvoBanco alvo) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  transacao.StartTransaction();
  try {
    Define(cursor, ConsultaLinhaDigito9);
    cursor.First();
    const bool vazia = cursor.Eof();
    cursor.Close();
    transacao.Commit();
    return vazia;
  } catch (...) {
    Desfaz(transacao);
    throw;
  }
}

namespace {

// What a repeated creation statement may meet: the object it creates is
// already there. A GRANT given again is no error at all.
bool JaExiste(const EIB_ISCError& erro) {
  return erro.TemCodigo(CodigosISC::TabelaJaExiste) || erro.TemCodigo(CodigosISC::IndiceJaExiste);
}

}  // namespace

// Each statement commits on its own (a table must be committed before an
// index or a grant can name it). A run ended half-way leaves an empty table
// that the next run finishes through here again, so an object already there
// is expected; any other refusal ends the run with its own message.
void TMigracao::CriaTabelaDigito9(AlvoBanco alvo) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  for (const std::string& comando : ComandosCriacaoDigito9) {
    transacao.StartTransaction();
    try {
      Roda(cursor, comando);
      transacao.Commit();
    } catch (const EIB_ISCError& erro) {
      Desfaz(transacao);
      if (!JaExiste(erro)) throw;
    } catch (...) {
      Desfaz(transacao);
      throw;
    }
  }
}

// The 14 rows in one transaction: a run ended during the seed leaves no row
// at all, never a schedule with some area codes missing.
void TMigracao::PreencheTabelaDigito9(AlvoBanco alvo, int situacao) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  transacao.StartTransaction();
  try {
    for (std::size_t i = 0; i < CargaDigito9.size(); ++i) {
      Roda(cursor, i == 0 ? CargaDigito9[i] + std::to_string(situacao) + ")" : CargaDigito9[i]);
    }
    transacao.Commit();
  } catch (...) {
    Desfaz(transacao);
    throw;
  }
}
