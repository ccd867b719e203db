// The database's errors as exceptions: their text and their codes.
#include <gtest/gtest.h>

#include "ApoioAcesso.h"

namespace {

TEST_F(Acesso, ExcecaoDoBancoMostraSoOProprioTextoEMensagemLongaECortada) {
  banco.Executa("CREATE EXCEPTION E_PROPRIA 'Prefixo bloqueado pelo cadastro'");
  banco.Executa(
      "CREATE TRIGGER T_PREFIXO FOR PREFIXO BEFORE INSERT AS BEGIN "
      "IF (NEW.PRE_PREFIX = 'X') THEN EXCEPTION E_PROPRIA; END");
  Cliente a(banco.Caminho());
  try {
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('X')");
    FAIL();
  } catch (const EIB_ISCError& e) {
    EXPECT_EQ(e.SQLCODE, -836);
    EXPECT_STREQ(e.what(), "Prefixo bloqueado pelo cadastro");
  }

  const std::string longo(300, 'Z');
  banco.Executa("CREATE EXCEPTION E_LONGA '" + longo + "'");
  banco.Executa(
      "CREATE TRIGGER T_PREFIXO_LONGA FOR PREFIXO BEFORE INSERT AS BEGIN "
      "IF (NEW.PRE_PREFIX = 'Y') THEN EXCEPTION E_LONGA; END");
  try {
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('Y')");
    FAIL();
  } catch (const EIB_ISCError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(250, 'Z') + "(...)");
  }

  // A trigger's text with line breaks of its own is still one line.
  banco.Executa(
      "CREATE TRIGGER T_PREFIXO_LINHAS FOR PREFIXO BEFORE INSERT AS BEGIN "
      "IF (NEW.PRE_PREFIX = 'W') THEN EXCEPTION E_PROPRIA 'Prefixo bloqueado' || ASCII_CHAR(13) || ASCII_CHAR(10) "
      "|| ASCII_CHAR(10) || '  pelo cadastro' || ASCII_CHAR(10); END");
  try {
    a.Executa("INSERT INTO PREFIXO (PRE_PREFIX) VALUES ('W')");
    FAIL();
  } catch (const EIB_ISCError& e) {
    EXPECT_STREQ(e.what(), "Prefixo bloqueado / pelo cadastro");
  }
}

// A refused metadata change always has the same primary code; what was wrong
// is only in the codes after it, and the engine's guards choose by those.
TEST_F(Acesso, RecusaDeMetadadosTrazOMotivoNosCodigos) {
  banco.Executa("CREATE INDEX PREFIXO_TIPO ON PREFIXO (PRE_TIPO)");
  struct Caso {
    const char* comando;
    long motivo;  // 0: neither "already there" code
  };
  const Caso casos[] = {
      {"CREATE TABLE PREFIXO (X INTEGER)", CodigosISC::TabelaJaExiste},
      {"CREATE INDEX PREFIXO_TIPO ON PREFIXO (PRE_TIPO)", CodigosISC::IndiceJaExiste},
      {"CREATE INDEX OUTRO_INDICE ON NAO_EXISTE (X)", 0},
  };
  Cliente a(banco.Caminho());
  for (const Caso& caso : casos) {
    try {
      a.transacao.StartTransaction();
      a.Executa(caso.comando);
      ADD_FAILURE() << caso.comando;
    } catch (const EIB_ISCError& e) {
      a.transacao.Rollback();
      EXPECT_EQ(e.ERRCODE, 335544351) << caso.comando;  // unsuccessful metadata update
      ASSERT_FALSE(e.Codigos.empty()) << caso.comando;
      EXPECT_EQ(e.Codigos.front(), e.ERRCODE) << caso.comando;
      for (long codigo : {CodigosISC::TabelaJaExiste, CodigosISC::IndiceJaExiste})
        EXPECT_EQ(e.TemCodigo(codigo), codigo == caso.motivo) << caso.comando << " " << codigo;
    }
  }
}

}  // namespace
