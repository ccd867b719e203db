#include "Plataforma.h"
#include "CopiaSeguranca.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "AgendaDigito9.h"
#include "Configuracao.h"
#include "IBServicoCopia.h"
#include "LeitorIni.h"
#include "TextoBytes.h"

namespace fs = std::filesystem;

namespace {

std::string Minusculas(std::string texto) {
  for (char& c : texto) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return texto;
}

// The folder is on the server's machine, whose system the folder's own
// separators tell ("D:\\Copias", "/srv/copias"); a bare name takes this
// machine's.
std::string JuntaCaminho(const std::string& pasta, const std::string& nome) {
  if (pasta.empty() || pasta.back() == '/' || pasta.back() == '\\') return pasta + nome;
  const bool windows = pasta.find('\\') != std::string::npos ||
                       (pasta.size() >= 2 && pasta[1] == ':' && std::isalpha(static_cast<unsigned char>(pasta[0])));
  const bool barras = pasta.find('/') != std::string::npos;
  return pasta + (windows || (!barras && Plataforma::Separador == '\\') ? "\\" : "/") + nome;
}

// The port a server name asks for ("host/3051"); Firebird's own when it
// names none, nullopt when it names a service by name.
std::optional<int> PortaDoServidor(const std::string& servidor) {
  const std::size_t barra = servidor.find('/');
  if (barra == std::string::npos) return 3050;
  const std::string porta = servidor.substr(barra + 1);
  if (porta.empty() || porta.size() > 5 || porta.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(porta);
}

#ifndef _WIN32
std::string NomeConta(unsigned conta) {
  if (const passwd* p = getpwuid(conta); p != nullptr && p->pw_name != nullptr) return p->pw_name;
  return std::to_string(conta);
}

// Whether the account may write into and enter the folder, by the folder's
// mode bits and the account's groups. nullopt when an access list decides
// instead, which only the server's own attempt can find out.
std::optional<bool> ContaPodeGravar(unsigned conta, const std::string& pasta, const struct stat& info) {
  if (conta == 0) return true;
  if (getxattr(pasta.c_str(), "system.posix_acl_access", nullptr, 0) >= 0) return std::nullopt;
  const mode_t dono = S_IWUSR | S_IXUSR, grupo = S_IWGRP | S_IXGRP, outros = S_IWOTH | S_IXOTH;
  if (info.st_uid == conta) return (info.st_mode & dono) == dono;
  const passwd* p = getpwuid(conta);
  bool noGrupo = false;
  if (p != nullptr) {
    int n = 64;
    std::vector<gid_t> grupos(static_cast<std::size_t>(n));
    if (getgrouplist(p->pw_name, p->pw_gid, grupos.data(), &n) < 0) {
      grupos.resize(static_cast<std::size_t>(n));
      getgrouplist(p->pw_name, p->pw_gid, grupos.data(), &n);
    }
    for (int i = 0; i < n && i < static_cast<int>(grupos.size()); ++i) noGrupo = noGrupo || grupos[static_cast<std::size_t>(i)] == info.st_gid;
  }
  if (noGrupo) return (info.st_mode & grupo) == grupo;
  return (info.st_mode & outros) == outros;
}
#endif

// The backup's file made before the server writes it: empty, readable and
// writable by its writer alone, so that no other account can ever open what
// the server will put in it. Only where this process may make it the
// writer's: the embedded engine's, a server running as this process's
// account, or any local server's account when this process is root. Whether
// it was made.
bool PreparaArquivoPrivado(const std::string& arquivo, const EscritorCopia& escritor) {
#ifdef _WIN32
  (void)arquivo;
  (void)escritor;
  return false;  // the folder's access list decides who reads it
#else
  const uid_t euid = geteuid();
  if (!escritor.esteProcesso && !(escritor.conta && (*escritor.conta == euid || euid == 0))) return false;
  const int fd = open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool dado = true;
  if (!escritor.esteProcesso && *escritor.conta != euid) {
    const passwd* p = getpwuid(*escritor.conta);
    dado = fchown(fd, *escritor.conta, p != nullptr ? p->pw_gid : static_cast<gid_t>(-1)) == 0;
  }
  close(fd);
  if (!dado) unlink(arquivo.c_str());
  return dado;
#endif
}

// Whether PreparaArquivoPrivado hands the file to an account other than this
// process's: only then may the server's account have been told wrong.
bool EntregueAOutraConta(const EscritorCopia& escritor) {
#ifdef _WIN32
  (void)escritor;
  return false;
#else
  return !escritor.esteProcesso && escritor.conta && *escritor.conta != geteuid();
#endif
}

// After the server wrote it: readable by its owner alone when this process
// may see to it. "" when it is; otherwise what the log line adds.
std::string RestringeAoDono(const std::string& arquivo) {
#ifdef _WIN32
  (void)arquivo;
  return "";
#else
  struct stat info {};
  if (lstat(arquivo.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  if ((info.st_mode & 0077) == 0) return "";
  if (chmod(arquivo.c_str(), 0600) == 0) return "";
  char modo[8];
  std::snprintf(modo, sizeof modo, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return std::string("; atenção: outros usuários podem lê-la (modo ") + modo + ", arquivo da conta " +
         NomeConta(info.st_uid) + ", que só ela ou o root podem restringir)";
#endif
}

}  // namespace

std::optional<unsigned> ContaNaPorta(int porta) {
#ifdef _WIN32
  (void)porta;
  return std::nullopt;
#else
  char procurada[8];
  std::snprintf(procurada, sizeof procurada, ":%04X", static_cast<unsigned>(porta));
  for (const char* tabela : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream arquivo(tabela);
    std::string linha;
    std::getline(arquivo, linha);  // the heading
    while (std::getline(arquivo, linha)) {
      std::istringstream campos(linha);
      std::string numero, local, remoto, estado, filas, temporizador, retransmissoes, conta;
      if (!(campos >> numero >> local >> remoto >> estado >> filas >> temporizador >> retransmissoes >> conta)) continue;
      // 0A: listening.
      if (estado != "0A" || !local.ends_with(procurada)) continue;
      if (conta.find_first_not_of("0123456789") != std::string::npos || conta.empty()) continue;
      return static_cast<unsigned>(std::stoul(conta));
    }
  }
  return std::nullopt;
#endif
}

std::string MotivoPastaRecusada(const std::string& pasta, const EscritorCopia& escritor) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path caminho = Plataforma::Caminho(pasta);
  const fs::file_status estado = fs::status(caminho, ec);
  if (!fs::exists(estado)) return "a pasta não existe";
  if (!fs::is_directory(estado)) return "não é uma pasta";
#ifdef _WIN32
  (void)escritor;  // the folder's access list decides, and the server finds out
#else
  struct stat info {};
  struct statvfs sistema {};
  if (stat(pasta.c_str(), &info) != 0) return "";
  if (statvfs(pasta.c_str(), &sistema) == 0 && (sistema.f_flag & ST_RDONLY) != 0)
    return "a pasta está num sistema de arquivos somente leitura";
  if (escritor.esteProcesso) {
    if (access(pasta.c_str(), W_OK | X_OK) != 0)
      return "a pasta não pode ser gravada por este usuário (" + NomeConta(geteuid()) + "): " + MotivoDoErro(errno);
  } else if (escritor.conta) {
    if (ContaPodeGravar(*escritor.conta, pasta, info) == false)
      return "a pasta não pode ser gravada pela conta do servidor (" + NomeConta(*escritor.conta) + ")";
  }
#endif
  const fs::space_info espaco = fs::space(caminho, ec);
  if (!ec && espaco.available < MinimoLivreCopia)
    return "a pasta está cheia (" + std::to_string(espaco.available) + " bytes livres)";
  return "";
}

std::string NomeArquivoCopia(const std::string& banco, const std::tm& quando, int ordem) {
  std::string nome = banco.substr(banco.find_last_of("/\\") == std::string::npos ? 0 : banco.find_last_of("/\\") + 1);
  const std::size_t ponto = nome.rfind('.');
  if (ponto != std::string::npos && ponto > 0) nome.erase(ponto);
  for (char& c : nome) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 128 || (std::isalnum(u) == 0 && c != '_' && c != '-')) c = '_';
  }
  if (nome.empty()) nome = "BANCO";
  char data[32];
  std::strftime(data, sizeof data, "%Y%m%d-%H%M%S", &quando);
  return nome + "-" + data + (ordem > 1 ? "-" + std::to_string(ordem) : "") + ".fbk";
}

bool ServidorNestaMaquina(const std::string& servidor) {
  if (servidor.empty()) return true;
  // "host/porta": the port does not change the machine.
  const std::string host = Minusculas(servidor.substr(0, servidor.find('/')));
  return host == "localhost" || host.starts_with("127.") || host == "::1" || host == "[::1]" ||
         host == Minusculas(NomeComputador());
}

void FazCopiasDeSeguranca(TMDados& dados, const std::string& pasta, ILog& log) {
  const std::time_t agora = std::time(nullptr);
  const std::tm quando = Plataforma::HoraLocal(agora);
  const CredenciaisAdministrador administrador = dados.Administrador();

  std::set<std::string> usados;  // both databases may share a name
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    const LocalBanco local = SeparaServidor(dados.Conexao(alvo).DatabaseName());
    const bool visivel = ServidorNestaMaquina(local.servidor);
    // The embedded engine takes a relative folder from this process's working
    // directory; the log names the folder it means.
    std::error_code semAbsoluto;
    const fs::path absoluta = fs::absolute(Plataforma::Caminho(pasta), semAbsoluto);
    const std::string destino = local.servidor.empty() && !semAbsoluto ? Plataforma::Texto(absoluta) : pasta;
    // The server overwrites a file that is there: a name already taken, in
    // this run or on this machine's disk, gets the next number.
    std::string arquivo;
    for (int ordem = 1;; ++ordem) {
      arquivo = JuntaCaminho(destino, NomeArquivoCopia(local.banco, quando, ordem));
      std::error_code ec;
      if (usados.count(arquivo) == 0 && !(visivel && fs::exists(Plataforma::Caminho(arquivo), ec))) break;
    }
    usados.insert(arquivo);

    const std::string banco = alvo == AlvoBanco::Principal ? "Vortalinex" : "Tarifação";
    auto recusa = [&](const std::string& motivo) {
      return ECopiaSeguranca("Cópia de segurança do banco " + banco + " não feita em " + destino + ": " + motivo +
                             "; nenhum banco de dados foi alterado");
    };
    // The folder as this process sees it is the one the writer means: the
    // embedded engine's, or a local server's named from the root.
    const bool pastaAqui = visivel && (local.servidor.empty() || Plataforma::Caminho(destino).is_absolute());
    EscritorCopia escritor;
    if (pastaAqui) {
      escritor.esteProcesso = local.servidor.empty();
      if (!escritor.esteProcesso)
        if (const auto porta = PortaDoServidor(local.servidor)) escritor.conta = ContaNaPorta(*porta);
      if (const std::string motivo = MotivoPastaRecusada(destino, escritor); !motivo.empty()) throw recusa(motivo);
    }
    ResultadoCopia resultado;
    bool preparado = pastaAqui && PreparaArquivoPrivado(arquivo, escritor);
    for (;;) {
      try {
        TIBServicoCopia servico(local.servidor, administrador.usuario, administrador.senha);
        resultado = servico.CopiaDeSeguranca(local.banco, arquivo);
        break;
      } catch (const std::exception& e) {
        std::error_code ignorado;
        // The name was free before: whatever lies there now is this
        // attempt's, and half a backup is none.
        if (pastaAqui) fs::remove(Plataforma::Caminho(arquivo), ignorado);
        // A file made for an account that turns out not to be the server's
        // (a socket another account listens on for it): once more, as the
        // server makes it itself.
        if (preparado && EntregueAOutraConta(escritor)) {
          preparado = false;
          continue;
        }
        std::string motivo = LinhaUnica(e.what());
        if (pastaAqui) {
          const fs::space_info espaco = fs::space(Plataforma::Caminho(destino), ignorado);
          if (!ignorado && espaco.available < MinimoLivreCopia)
            motivo = "a pasta ficou cheia durante a cópia (" + motivo + ")";
        }
        throw recusa(motivo);
      }
    }
    const std::string restricao = pastaAqui ? RestringeAoDono(arquivo) : "";

    std::optional<std::uintmax_t> tamanho;
    std::error_code ec;
    if (visivel) {
      const std::uintmax_t n = fs::file_size(Plataforma::Caminho(arquivo), ec);
      if (!ec) tamanho = n;
    }
    std::string linha = PrefixoLog(alvo) + "cópia de segurança gravada em " + arquivo;
    if (tamanho)
      linha += " (" + std::to_string(*tamanho) + " bytes)";
    else if (resultado.bytes)
      linha += " (" + std::to_string(*resultado.bytes) + " bytes, segundo o servidor; o arquivo não está acessível "
               "desta máquina)";
    else
      linha += " (tamanho desconhecido: o servidor não o informou e o arquivo não está acessível desta máquina)";
    log.Adiciona(linha + restricao, restricao.empty() ? Gravidade::Informacao : Gravidade::Aviso);
  }
}
