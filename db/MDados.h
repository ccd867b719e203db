// The data module: every database object of the program, and the two
// connection procedures with the registration of the product's accounts.
#pragma once

#include <string>

#include "IBAcesso.h"
#include "IBSecurityService.h"
#include "InterfaceUsuario.h"

// The database an engine procedure works on.
enum class AlvoBanco { Principal, Tarifacao };

class TMDados {
 public:
  // Builds the objects with their settings; connects nothing
  // (DataModuleCreate does). `log`, when given, gets one line beside each
  // database not found: where the configuration file was looked for and
  // what was found there.
  explicit TMDados(IInterfaceUsuario& ui, ILog* log = nullptr);
  ~TMDados();  // DataModuleDestroy; never throws
  TMDados(const TMDados&) = delete;
  TMDados& operator=(const TMDados&) = delete;

  void DataModuleCreate();
  void DataModuleDestroy();

  bool ConectaBancoDados(std::string& erro);
  bool RegistraUsuariosBanco();
  bool ConectaBancoDadosTarifas(std::string& erro);

  TIB_Connection& Conexao(AlvoBanco alvo) { return alvo == AlvoBanco::Principal ? Database : DatabaseTAR; }
  TIB_Transaction& Transacao(AlvoBanco alvo) { return alvo == AlvoBanco::Principal ? TR1 : TRTar1; }
  TIB_Cursor& Cursor(AlvoBanco alvo) { return alvo == AlvoBanco::Principal ? Query1 : QueryTar1; }

  TIB_Connection Database;
  TIB_Transaction TR1{Database};
  TIB_Cursor Query1{Database, TR1};
  TIB_Connection DatabaseTAR;
  TIB_Transaction TRTar1{DatabaseTAR};
  TIB_Cursor QueryTar1{DatabaseTAR, TRTar1};
  TIBSecurityService IBSecurityService1;

 private:
  void RegistraProcuraConfiguracao();

  IInterfaceUsuario& ui_;
  ILog* log_;
};

// The not-found box's text for a database looked for at `caminho`; when the
// configuration file exists but was not read, a line between its two
// sentences names the file and the reason.
std::string TextoBancoNaoEncontrado(const std::string& caminho);

// The product's fixed accounts.
namespace ContasProduto {
inline constexpr const char* UsuarioPrincipal = "PRIVORTIX";
inline constexpr const char* SenhaPrincipal = "mzq58hkt";
inline constexpr const char* UsuarioColetor = "BILVORTIX";
inline constexpr const char* SenhaColetor = "nzq58hkt";
inline constexpr const char* UsuarioAdministrador = "SYSDBA";
inline constexpr const char* SenhaAdministrador = "quendorit";
}  // namespace ContasProduto
