#include "Registro.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <pwd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "Argumentos.h"
#include "Configuracao.h"
#include "LeitorIni.h"
#include "Plataforma.h"

namespace fs = std::filesystem;

namespace {

std::string variavel(const char* nome) { return Plataforma::Variavel(nome).value_or(""); }

#ifdef _WIN32
std::string nomeUsuario() {
  if (std::string usuario = variavel("USERNAME"); !usuario.empty()) return usuario;
  return "?";
}

// strftime's %z is the zone's name on Windows: the offset is worked out.
std::string agora() {
  const std::time_t t = std::time(nullptr);
  std::tm local = Plataforma::HoraLocal(t);
  char texto[64];
  if (std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M:%S", &local) == 0) return "";
  const long long deslocamento = static_cast<long long>(_mkgmtime(&local)) - static_cast<long long>(t);
  const long long minutos = (deslocamento < 0 ? -deslocamento : deslocamento) / 60;
  char zona[16];
  std::snprintf(zona, sizeof zona, " %c%02lld%02lld", deslocamento < 0 ? '-' : '+', minutos / 60, minutos % 60);
  return std::string(texto) + zona;
}

bool pastaGravavel(const std::string& pasta, int& erro) {
  std::error_code ec;
  fs::create_directories(Plataforma::Caminho(pasta), ec);
  if (ec) erro = ec.default_error_condition().value();  // an errno, for MotivoDoErro
  return !ec;
}
#else
std::string pastaPessoal() {
  if (std::string home = variavel("HOME"); !home.empty()) return home;
  if (const passwd* conta = getpwuid(geteuid()); conta != nullptr && conta->pw_dir != nullptr) return conta->pw_dir;
  return "";
}

std::string nomeUsuario() {
  if (const passwd* conta = getpwuid(geteuid()); conta != nullptr && conta->pw_name != nullptr)
    return conta->pw_name;
  if (std::string usuario = variavel("USER"); !usuario.empty()) return usuario;
  return std::to_string(geteuid());
}

// Local date and time with the offset from UTC: a file read on another
// machine, or after a change of summer time, still tells the moment.
std::string agora() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char texto[64];
  if (std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M:%S %z", &local) == 0) return "";
  return texto;
}

// Made with its parents; whether it is there now as a folder that can be
// written.
bool pastaGravavel(const std::string& pasta, int& erro) {
  std::error_code ec;
  fs::create_directories(pasta, ec);
  if (ec) {
    erro = ec.value();
    return false;
  }
  if (access(pasta.c_str(), W_OK | X_OK) != 0) {
    erro = errno;
    return false;
  }
  return true;
}
#endif

}  // namespace

#ifdef _WIN32
std::string PastaRegistroWindows() {
  const std::string dados = variavel("ProgramData");
  return (dados.empty() ? std::string("C:\\ProgramData") : dados) + "\\insere9";
}

std::string PastaRegistro(const std::string& pastaSistema) {
  if (std::string pasta = variavel(VariavelPastaRegistro); !pasta.empty()) return pasta;
  // The machine's folder for every account when it can be made or written
  // there, else the user's own.
  std::error_code ec;
  const fs::path sistema = Plataforma::Caminho(pastaSistema);
  fs::create_directories(sistema, ec);
  if (!ec && fs::is_directory(sistema, ec)) {
    const int teste = _wopen((sistema / L"insere9.teste").c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEMPORARY,
                             _S_IREAD | _S_IWRITE);
    if (teste >= 0) {
      _close(teste);
      return pastaSistema;
    }
  }
  return variavel("LOCALAPPDATA") + "\\insere9";
}
#else
std::string PastaRegistro(const std::string& pastaSistema) {
  if (std::string pasta = variavel(VariavelPastaRegistro); !pasta.empty()) return pasta;
  // Only where it is there already or can be made here: /var/log itself is
  // the system's.
  struct stat info {};
  const bool existe = stat(pastaSistema.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (existe ? access(pastaSistema.c_str(), W_OK | X_OK) == 0 : mkdir(pastaSistema.c_str(), 0755) == 0)
    return pastaSistema;
  // The XDG rule: a relative XDG_STATE_HOME is ignored.
  if (std::string estado = variavel("XDG_STATE_HOME"); !estado.empty() && estado.front() == '/')
    return estado + "/insere9";
  return pastaPessoal() + "/.local/state/insere9";
}
#endif

std::string DescricaoComando(const OpcoesPrograma& opcoes) {
  if (opcoes.historico) return "histórico";
  if (opcoes.desfazer) {
    const std::string qual =
        opcoes.execucao ? "desfazer a execução " + std::to_string(*opcoes.execucao) : "desfazer a última execução";
    return opcoes.simular ? "simulação de " + qual : qual;
  }
  std::string descricao = opcoes.simular ? "simulação" : "execução";
  if (!opcoes.pastaCopia.empty()) descricao += " com cópia de segurança em " + opcoes.pastaCopia;
  return descricao;
}

namespace {

OpcoesPrograma Corrida(bool simular) {
  OpcoesPrograma opcoes;
  opcoes.simular = simular;
  return opcoes;
}

}  // namespace

TRegistro::TRegistro(const std::string& programa, bool simular) : TRegistro(programa, Corrida(simular)) {}

TRegistro::TRegistro(const std::string& programa, const OpcoesPrograma& opcoes) {
  const std::string pasta = PastaRegistro();
  int erro = 0;
  if (!pastaGravavel(pasta, erro)) {
    motivo_ = pasta + ": " + MotivoDoErro(erro);
    return;
  }
#ifdef _WIN32
  const std::string caminho = pasta + "\\" + NomeArquivoRegistro;
  std::error_code ec;
  const fs::path arquivo = Plataforma::Caminho(caminho);
  if (fs::is_regular_file(arquivo, ec) && fs::file_size(arquivo, ec) >= LimiteArquivoRegistro && !ec) {
    // Windows renames onto no existing file: the older one goes first.
    fs::remove(Plataforma::Caminho(caminho + ".1"), ec);
    fs::rename(arquivo, Plataforma::Caminho(caminho + ".1"), ec);
  }
  arquivo_ = _wopen(arquivo.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
#else
  const std::string caminho = pasta + "/" + NomeArquivoRegistro;
  struct stat info {};
  if (stat(caminho.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uintmax_t>(info.st_size) >= LimiteArquivoRegistro) {
    // Another run may have moved it a moment ago; either way a new file starts.
    std::rename(caminho.c_str(), (caminho + ".1").c_str());
  }
  arquivo_ = open(caminho.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0640);
#endif
  if (arquivo_ < 0) {
    motivo_ = caminho + ": " + MotivoDoErro(errno);
    return;
  }
  caminho_ = caminho;

  // A blank line before the heading sets the runs apart; the heading goes
  // in one write, like each line.
  Escreve(std::string(lseek(arquivo_, 0, SEEK_END) > 0 ? "\n" : "") + "=== " + agora() + " " +
          TextoVersao(programa) + ", " + DescricaoComando(opcoes) + ", usuário " + nomeUsuario() + ", processo " +
          std::to_string(getpid()) + "\nBanco de dados principal: " + MontaCaminhoBancoDados() +
          "\nBanco de dados de tarifação: " + MontaCaminhoBancoTarifas() + "\n");
}

TRegistro::~TRegistro() {
  if (arquivo_ >= 0) close(arquivo_);
}

void TRegistro::Adiciona(const std::string& linha) {
  if (arquivo_ >= 0) Escreve(linha + "\n");
}

std::string TRegistro::LinhaFinal() const {
  if (!caminho_.empty()) return "Registro gravado em " + caminho_;
  return "Registro não gravado: " + motivo_;
}

// Each line in one write: lines of two runs at the same time may alternate,
// but never mix within a line. A write that fails (a full disk) loses that
// line only; the run does not depend on its log file.
void TRegistro::Escreve(const std::string& texto) {
  std::size_t feito = 0;
  while (feito < texto.size()) {
    const ssize_t n = write(arquivo_, texto.data() + feito, texto.size() - feito);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    feito += static_cast<std::size_t>(n);
  }
}
