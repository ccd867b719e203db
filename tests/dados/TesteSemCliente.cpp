// A machine without the Firebird client library. Its own process: once a
// test has loaded the library it stays loaded.
#include <string>

#include "ApoioDados.h"
#include "ClienteFirebird.h"
#include "IBErros.h"

namespace {

// Points the client loader at a library name that is not found, then checks both connection paths.
// The tariff connection returns false, puts the missing-library message in its error string and
// stays disconnected. The main connection lets the EIB_Error escape and leaves the string
// untouched. Neither path sends any event to the user.
const std::string Intocado = "<erro anterior>";

class SemCliente : public ::testing::Test {
 protected:
  void SetUp() override {
    ClienteFirebird::DefineCandidatos({"libinsere9-nao-existe.so.9"});
    cfg.Escreve("[BD]\nServer=127.0.0.1/1\n");
  }
  DiretorioConfiguracao cfg;
  UsuarioRoteirizado ui;
  TMDados md{ui};
  // Starts as a marker, so a test can tell whether the call wrote to it at all.
  std::string erro = Intocado;
};

TEST_F(SemCliente, ConexaoTarifasCapturaAFalha) {
  EXPECT_FALSE(md.ConectaBancoDadosTarifas(erro));
  EXPECT_EQ(erro, "Firebird/Interbase Client DLL is not installed");
  EXPECT_FALSE(md.DatabaseTAR.Connected());
  EXPECT_TRUE(ui.eventos.empty());
}

TEST_F(SemCliente, ConexaoPrincipalDeixaAFalhaSair) {
  try {
    md.ConectaBancoDados(erro);
    FAIL() << "the missing library must leave ConectaBancoDados";
  } catch (const EIB_ISCError&) {
    FAIL() << "not a server error";
  } catch (const EIB_Error& e) {
    EXPECT_STREQ(e.what(), "Firebird/Interbase Client DLL is not installed");
  }
  EXPECT_EQ(erro, Intocado);
  EXPECT_TRUE(ui.eventos.empty());
}

}  // namespace
