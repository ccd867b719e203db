#include "MDados.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include "Configuracao.h"
#include "IBErros.h"

namespace {

const char* const TextoRegistro =
    "O VORTALINEX necessita registrar-se como usuário no gerenciador de banco de dados.\r"
    "Para isto será necessário que o administrador do banco de dados forneça as informações a seguir.";
const char* const TextoSenhaRecusada = "Senha recusada pelo servidor; tente novamente";
const char* const TextoUltimaSenhaRecusada =
    "Senha recusada pelo servidor pela terceira vez; os usuários do VORTALINEX não foram registrados";

// Times the administrator's name and password are asked for in a run.
constexpr int MaximoPedidosAdministrador = 3;

// Where Debian's Firebird 3 engine keeps its lock files when FIREBIRD_LOCK
// is not set.
const char* const PastaTravasPadrao = "/tmp/firebird";

std::string semBarraFinal(std::string caminho) {
  while (caminho.size() > 1 && caminho.back() == '/') caminho.pop_back();
  return caminho;
}

// Whether `caminho` is one of the engine's own files in `pasta` (they are
// all named fb_...), not a database that happens to lie there.
bool arquivoDoMotor(const std::string& caminho, const std::string& pasta) {
  const std::size_t barra = caminho.find_last_of('/');
  if (barra == std::string::npos) return false;
  return semBarraFinal(caminho.substr(0, barra + 1)) == pasta && caminho.compare(barra + 1, 3, "fb_") == 0;
}

std::string motivoSistema(long erro) {
  switch (erro) {
    case 0: return {};
    case EACCES:
    case EPERM: return " (sem permissão)";
    case ENOTDIR: return " (parte do caminho não é uma pasta)";
    case ENOENT: return " (não existe)";
    case EROFS: return " (disco somente para leitura)";
    case ENOSPC: return " (disco cheio)";
    default: return " (erro " + std::to_string(erro) + " do sistema)";
  }
}

}  // namespace

std::optional<std::string> TextoPastaTravas(const EIB_ISCError& falha) {
  // Before any database is read the engine checks its lock folder ("access"
  // refused) and opens its files there (an I/O error on one of them). Both
  // would otherwise read as a missing database, or as raw English text.
  if (falha.ERRCODE != CodigosISC::DiretivaSistema && falha.ERRCODE != CodigosISC::ErroEntradaSaida)
    return std::nullopt;
  const char* variavel = std::getenv("FIREBIRD_LOCK");
  const std::string pasta = semBarraFinal(variavel != nullptr && *variavel != '\0' ? variavel : PastaTravasPadrao);
  for (const std::string& texto : falha.Textos) {
    if (semBarraFinal(texto) == pasta || arquivoDoMotor(texto, pasta))
      return "A pasta dos arquivos de trava do Firebird \"" + pasta + "\" não pôde ser usada" + motivoSistema(falha.ErroSistema) +
             "; indique em FIREBIRD_LOCK uma pasta em que este usuário possa escrever.";
  }
  return std::nullopt;
}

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
    if (const std::optional<std::string> travas = TextoPastaTravas(*falha)) {
      // Another path would not help: the engine fails before any database.
      AvisaPastaTravas(*travas);
      erro = *travas;
      return false;
    }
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

// Asked for at most once in a run: both connection procedures, the data
// module's creation and the run's, land here when the login is refused, and
// what the administrator answered the first time stands for the whole run.
// Credentials the server took are used again without asking; Cancel, or no
// one to ask, or a third refused password, ends the attempts for the run.
bool TMDados::RegistraUsuariosBanco() {
  if (registroEncerrado_) return false;
  const std::string servidor = ServidorBancoDados();
  CredenciaisAdministrador administrador = administradorAceito_.value_or(
      CredenciaisAdministrador{ContasProduto::UsuarioAdministrador, ContasProduto::SenhaAdministrador});
  int pedidos = 0;
  for (;;) {
    bool principalRegistrada = false;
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
      principalRegistrada = true;

      s.UserName = ContasProduto::UsuarioColetor;
      s.Password = ContasProduto::SenhaColetor;
      s.FirstName = "ZADUZOZUVU";
      s.SetActive(true);
      s.AddUser();
      s.SetActive(false);
      administradorAceito_ = administrador;
      return true;
    } catch (const EIBInterBaseError& e) {
      try {
        IBSecurityService1.SetActive(false);
      } catch (const EIBInterBaseError&) {
        // The attempt has failed already; a refused detach adds nothing.
      }
      if (e.ErrorCode != CodigosISC::LoginRecusado) {
        // The administrator got in and the server refused the account
        // itself (one already there with another password, say): other
        // credentials would meet the same refusal, so the user is told why
        // and asked nothing more. A main account that went in is worth
        // the connection's one more try.
        administradorAceito_ = administrador;
        registroEncerrado_ = true;
        ui_.MostraMensagem("Aviso",
                           "O servidor recusou o registro dos usuários do VORTALINEX no gerenciador de banco de "
                           "dados:\r" + std::string(e.what()),
                           IconeMensagem::Aviso, BotoesMensagem::Ok);
        return principalRegistrada;
      }
      // The fixed administrator password would only be refused again: the
      // next attempt needs credentials from someone who knows them.
      if (pedidos == 0) {
        ui_.MostraMensagem("Informação", TextoRegistro, IconeMensagem::Informacao, BotoesMensagem::Ok);
      } else if (pedidos < MaximoPedidosAdministrador) {
        ui_.MostraMensagem("Aviso", TextoSenhaRecusada, IconeMensagem::Aviso, BotoesMensagem::Ok);
      } else {
        ui_.MostraMensagem("Aviso", TextoUltimaSenhaRecusada, IconeMensagem::Aviso, BotoesMensagem::Ok);
        registroEncerrado_ = true;
        return false;
      }
    }
    std::optional<CredenciaisAdministrador> novas = ui_.PedeCredenciaisAdministrador(administrador.usuario);
    ++pedidos;
    if (!novas) {
      registroEncerrado_ = true;
      return false;
    }
    administrador = std::move(*novas);
  }
}

void TMDados::AvisaPastaTravas(const std::string& texto) {
  if (pastaTravasAvisada_) return;
  pastaTravasAvisada_ = true;
  ui_.MostraMensagem("Aviso", texto, IconeMensagem::Aviso, BotoesMensagem::Ok);
}

bool TMDados::ConectaBancoDadosTarifas(std::string& erro) {
  DatabaseTAR.SetConnected(false);
  DatabaseTAR.Params.Clear();
  DatabaseTAR.SetUsername(ContasProduto::UsuarioColetor);
  DatabaseTAR.SetPassword(ContasProduto::SenhaColetor);
  DatabaseTAR.SetDatabaseName(MontaCaminhoBancoTarifas());
  try {
    DatabaseTAR.Connect();
  } catch (const EIB_ISCError& e) {
    erro = e.what();
    // A missing tariffing database passes in silence; an engine that cannot
    // use its lock folder is named, or nothing would say why.
    if (const std::optional<std::string> travas = TextoPastaTravas(e)) {
      AvisaPastaTravas(*travas);
      erro = *travas;
    } else {
      RegistraProcuraConfiguracao();
    }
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
