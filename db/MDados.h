// The data module: every database object of the program, and the two
// connection procedures with the registration of the product's accounts.
#pragma once

#include <optional>
#include <string>

#include "IBAcesso.h"
#include "IBSecurityService.h"
#include "InterfaceUsuario.h"

// The product's fixed accounts.
namespace ContasProduto {
inline constexpr const char* UsuarioPrincipal = "PRIVORTIX";
inline constexpr const char* SenhaPrincipal = "mzq58hkt";
inline constexpr const char* UsuarioColetor = "BILVORTIX";
inline constexpr const char* SenhaColetor = "nzq58hkt";
inline constexpr const char* UsuarioAdministrador = "SYSDBA";
inline constexpr const char* SenhaAdministrador = "quendorit";
}  // namespace ContasProduto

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
  // Registers the product's accounts on the main database's server through
  // its service manager, as the database administrator; asks for the
  // administrator's name and password when the server refuses the fixed
  // ones. Whether the connection is worth trying again.
  bool RegistraUsuariosBanco();
  bool ConectaBancoDadosTarifas(std::string& erro);
  // The database administrator's login for the servers' service managers:
  // the one the server accepted in this run, else the fixed one. A backup
  // needs it: the product's accounts own neither database.
  CredenciaisAdministrador Administrador() const {
    return administradorAceito_.value_or(
        CredenciaisAdministrador{ContasProduto::UsuarioAdministrador, ContasProduto::SenhaAdministrador});
  }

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
  // Shows the lock-folder line once: the program connects at its start and
  // again for the run, and the engine's folder is the same both times.
  void AvisaPastaTravas(const std::string& texto);
  void RegistraProcuraConfiguracao();

  IInterfaceUsuario& ui_;
  ILog* log_;
  bool pastaTravasAvisada_ = false;
  // The registration's state for the run this data module serves: the
  // administrator the server accepted, and whether the attempts are over.
  std::optional<CredenciaisAdministrador> administradorAceito_;
  bool registroEncerrado_ = false;
};

// The not-found box's text for a database looked for at `caminho`; when the
// configuration file exists but was not read, a line between its two
// sentences names the file and the reason.
std::string TextoBancoNaoEncontrado(const std::string& caminho);

// When an attach failed because the embedded engine could not use its lock
// folder (the folder FIREBIRD_LOCK names, /tmp/firebird without it), the one
// line that names the folder and the variable; nullopt for any other failure.
std::optional<std::string> TextoPastaTravas(const EIB_ISCError& falha);
