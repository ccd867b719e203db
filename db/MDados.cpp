#include "MDados.h"

#include <optional>
#include <utility>

#include "Configuracao.h"
#include "IBErros.h"

namespace {

const char* const TextoRegistro =
    "O VORTALINEX necessita registrar-se como usuário no gerenciador de banco de dados.\r"
    "Para isto será necessário que o administrador do banco de dados forneça as informações a seguir.";

}  // namespace

std::string TextoBancoNaoEncontrado(const std::string& caminho) {
  // The location may be a default only because the configuration file was
  // there but could not be read; the user is told which file and why.
  const std::string aviso = AvisoArquivoConfiguracao();
  return "O arquivo do banco de dados não foi encontrado no caminho : \"" + caminho + "\".\r" +
         (aviso.empty() ? "" : aviso + "\r") + "Deseja redefinir o caminho do banco de dados ? ";
}

TMDados::TMDados(IInterfaceUsuario& ui, ILog* log) : ui_(ui), log_(log) {
  Database.Params.Clear();
  Database.Params.Add("SQL DIALECT=3");
  Database.Params.Add("USER NAME=SYSDBA");
  Database.Params.Add("PROTOCOL=TCP/IP");
  Database.LoginPrompt = false;
  TR1.AutoCommit = true;
  TR1.Isolation = tiCommitted;

  DatabaseTAR.Params.Clear();
  DatabaseTAR.Params.Add("SQL DIALECT=3");
  DatabaseTAR.Params.Add("PROTOCOL=TCP/IP");
  DatabaseTAR.LoginPrompt = false;
  TRTar1.AutoCommit = true;
  TRTar1.Isolation = tiCommitted;

  IBSecurityService1.SecurityAction = ActionAddUser;
  IBSecurityService1.UserID = 0;
  IBSecurityService1.GroupID = 0;
}

TMDados::~TMDados() {
  try {
    DataModuleDestroy();
  } catch (...) {
    // The program is ending; a detach the server refuses changes nothing now.
  }
}

void TMDados::DataModuleCreate() {
  std::string erro;
  ConectaBancoDados(erro);
}

void TMDados::DataModuleDestroy() {
  Database.Disconnect();
  DatabaseTAR.Disconnect();
}

bool TMDados::ConectaBancoDados(std::string& erro) {
  bool conectado = false;
  bool falhou = false;
  bool abortado = false;
  while (!conectado && !falhou && !abortado) {
    Database.SetConnected(false);
    Database.SetUsername(ContasProduto::UsuarioPrincipal);
    Database.SetPassword(ContasProduto::SenhaPrincipal);
    Database.SetDatabaseName(MontaCaminhoBancoDados());

    // The failure is copied out so that the registration and the boxes run
    // outside the handler: what they raise must leave as itself.
    std::optional<EIB_ISCError> falha;
    try {
      Database.Connect();
      conectado = true;
    } catch (const EIB_ISCError& e) {
      falha = e;
    }
    if (!falha) continue;

    Database.Disconnect();
    switch (falha->ERRCODE) {
      case CodigosISC::LoginRecusado:
        if (!RegistraUsuariosBanco()) abortado = true;
        break;
      case CodigosISC::ErroEntradaSaida:
      case CodigosISC::ErroRede:
        RegistraProcuraConfiguracao();
        if (ui_.MostraMensagem("Aviso", TextoBancoNaoEncontrado(Database.DatabaseName()), IconeMensagem::Aviso,
                               BotoesMensagem::SimNao) != RespostaMensagem::Sim) {
          abortado = true;
          ui_.SolicitaTermino();
        }
        break;
      default:
        ui_.MostraMensagem("Aviso", falha->what(), IconeMensagem::Aviso, BotoesMensagem::Ok);
        falhou = true;
        break;
    }
    if (falhou || abortado) erro = falha->what();
  }
  return Database.Connected();
}

bool TMDados::RegistraUsuariosBanco() {
  const std::string servidor = ServidorBancoDados();
  CredenciaisAdministrador administrador{ContasProduto::UsuarioAdministrador,
                                         ContasProduto::SenhaAdministrador};
  for (;;) {
    try {
      TIBSecurityService& s = IBSecurityService1;
      s.LoginPrompt = false;
      s.Params.Clear();
      s.Params.SetValue("user_name", administrador.usuario);
      s.Params.SetValue("password", administrador.senha);
      s.ServerName = servidor;

      s.UserName = ContasProduto::UsuarioPrincipal;
      s.Password = ContasProduto::SenhaPrincipal;
      s.FirstName = "VORTALINEX";
      s.MiddleName.clear();
      s.LastName.clear();
      s.UserID = 0;
      s.GroupID = 0;
      s.SetActive(true);
      s.AddUser();
      s.SetActive(false);

      s.UserName = ContasProduto::UsuarioColetor;
      s.Password = ContasProduto::SenhaColetor;
      s.FirstName = "ZADUZOZUVU";
      s.SetActive(true);
      s.AddUser();
      s.SetActive(false);
      return true;
    } catch (const EIBInterBaseError& e) {
      try {
        IBSecurityService1.SetActive(false);
      } catch (const EIBInterBaseError&) {
        // The attempt has failed already; a refused detach adds nothing.
      }
      if (e.ErrorCode == CodigosISC::LoginRecusado)
        ui_.MostraMensagem("Informação", TextoRegistro, IconeMensagem::Informacao, BotoesMensagem::Ok);
    }
    // The fixed administrator password would only be refused again: the
    // next attempt needs credentials from someone who knows them.
    std::optional<CredenciaisAdministrador> novas =
        ui_.PedeCredenciaisAdministrador(ContasProduto::UsuarioAdministrador);
    if (!novas) return false;
    administrador = std::move(*novas);
  }
}

bool TMDados::ConectaBancoDadosTarifas(std::string& erro) {
  DatabaseTAR.SetConnected(false);
  DatabaseTAR.Params.Clear();
  DatabaseTAR.SetUsername(ContasProduto::UsuarioColetor);
  DatabaseTAR.SetPassword(ContasProduto::SenhaColetor);
  DatabaseTAR.SetDatabaseName(MontaCaminhoBancoTarifas());
  try {
    DatabaseTAR.Connect();
  } catch (const std::exception& e) {
    erro = e.what();
    RegistraProcuraConfiguracao();
  }
  return DatabaseTAR.Connected();
}

// The box names the database's location only; whether it is a default
// because no configuration file was there, or was not read, is for the log.
void TMDados::RegistraProcuraConfiguracao() {
  if (log_ != nullptr) log_->Adiciona(LinhaProcuraConfiguracao(), Gravidade::Aviso);
}
