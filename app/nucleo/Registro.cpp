#include "Registro.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "Argumentos.h"
#include "Configuracao.h"
#include "LeitorIni.h"

namespace fs = std::filesystem;

namespace {

std::string variavel(const char* nome) {
  const char* valor = std::getenv(nome);
  return valor != nullptr ? std::string(valor) : std::string();
}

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

}  // namespace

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

TRegistro::TRegistro(const std::string& programa, bool simular) {
  const std::string pasta = PastaRegistro();
  int erro = 0;
  if (!pastaGravavel(pasta, erro)) {
    motivo_ = pasta + ": " + MotivoDoErro(erro);
    return;
  }
  const std::string caminho = pasta + "/" + NomeArquivoRegistro;
  struct stat info {};
  if (stat(caminho.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uintmax_t>(info.st_size) >= LimiteArquivoRegistro) {
    // Another run may have moved it a moment ago; either way a new file starts.
    std::rename(caminho.c_str(), (caminho + ".1").c_str());
  }
  arquivo_ = open(caminho.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0640);
  if (arquivo_ < 0) {
    motivo_ = caminho + ": " + MotivoDoErro(errno);
    return;
  }
  caminho_ = caminho;

  // A blank line before the heading sets the runs apart; the heading goes
  // in one write, like each line.
  Escreve(std::string(lseek(arquivo_, 0, SEEK_END) > 0 ? "\n" : "") + "=== " + agora() + " " +
          TextoVersao(programa) + (simular ? " --simular" : "") + ", usuário " + nomeUsuario() + ", processo " +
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
