#include <gtest/gtest.h>

#include "ClienteFirebird.h"
#include "IBAcesso.h"
#include "IBSecurityService.h"

#ifdef _WIN32
const char* const SemCliente =
    "Biblioteca cliente do Firebird não encontrada: fbclient.dll (ou gds32.dll) não está na pasta do programa "
    "nem no caminho de busca do Windows";
#else
const char* const SemCliente = "Firebird/Interbase Client DLL is not installed";
#endif

// On a machine without the client library every first use fails with the
// base error kind and its fixed text, and the objects stay usable afterwards.
TEST(SemBibliotecaCliente, ConnectFalhaComEIB_Error) {
  ClienteFirebird::DefineCandidatos({"libinsere9-nao-existe.so.9", "/nao/existe/libfbclient.so"});
  TIB_Connection c;
  c.SetDatabaseName("/tmp/qualquer.fdb");
  try {
    c.Connect();
    FAIL() << "Connect without a client library must fail";
  } catch (const EIB_ISCError&) {
    FAIL() << "must not be a server error";
  } catch (const EIB_Error& e) {
    EXPECT_STREQ(e.what(), SemCliente);
  }
  EXPECT_FALSE(c.Connected());

  TIBSecurityService s;
  s.ServerName = "127.0.0.1";
  EXPECT_THROW(s.SetActive(true), EIB_Error);
  EXPECT_FALSE(s.Active());
}
