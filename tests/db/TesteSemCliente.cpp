#include <gtest/gtest.h>

#include "ClienteFirebird.h"
#include "IBAcesso.h"
#include "IBSecurityService.h"

#ifdef _WIN32
#include <windows.h>

#include <string>

// Where the client was looked for: the folder of this program.
std::string SemClienteTexto() {
  char caminho[32768];
  const DWORD n = GetModuleFileNameA(nullptr, caminho, sizeof caminho);
  std::string pasta(caminho, n);
  pasta.resize(pasta.find_last_of("\\/") + 1);
  return "Biblioteca cliente do Firebird não encontrada: fbclient.dll (ou gds32.dll) não está na pasta do programa (" +
         pasta + ") nem no caminho de busca do Windows";
}
const std::string SemCliente = SemClienteTexto();
#else
const std::string SemCliente = "Firebird/Interbase Client DLL is not installed";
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
    EXPECT_EQ(e.what(), SemCliente);
  }
  EXPECT_FALSE(c.Connected());

  TIBSecurityService s;
  s.ServerName = "127.0.0.1";
  EXPECT_THROW(s.SetActive(true), EIB_Error);
  EXPECT_FALSE(s.Active());
}
