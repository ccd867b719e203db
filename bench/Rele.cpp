// insere9-rele: a TCP relay on loopback that counts the round trips between
// Firebird clients and a server, and can make each one slower.
//
//   insere9-rele <server port> <delay ms> <port file>
//
// It listens on a free loopback port, writes that port to <port file> once
// it accepts connections, and forwards every connection to 127.0.0.1:<server
// port>. A round trip begins when a client writes after the server has
// answered (or writes first on a new connection); the first chunk of each is
// held back <delay ms>, which stands in for a remote link. On SIGTERM or
// SIGINT it prints "idas <count>" on standard output and exits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::atomic<long long> idas{0};
int portaServidor = 0;
int atrasoMs = 0;

bool EnviaTudo(int fd, const char* dados, ssize_t tamanho) {
  while (tamanho > 0) {
    const ssize_t n = send(fd, dados, static_cast<size_t>(tamanho), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    dados += n;
    tamanho -= n;
  }
  return true;
}

void SemAtrasoDeNagle(int fd) {
  int um = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
}

// One client connection: both directions in one thread, so that the order of
// turns is the order the bytes pass.
void Encaminha(int cliente) {
  const int servidor = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(static_cast<uint16_t>(portaServidor));
  destino.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (servidor < 0 || connect(servidor, reinterpret_cast<sockaddr*>(&destino), sizeof destino) != 0) {
    close(cliente);
    if (servidor >= 0) close(servidor);
    return;
  }
  SemAtrasoDeNagle(cliente);
  SemAtrasoDeNagle(servidor);

  bool servidorFalouPorUltimo = true;  // a new connection's first write begins a turn
  static thread_local char buffer[1 << 16];
  pollfd fds[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = recv(cliente, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      if (servidorFalouPorUltimo) {
        ++idas;
        if (atrasoMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(atrasoMs));
        servidorFalouPorUltimo = false;
      }
      if (!EnviaTudo(servidor, buffer, n)) break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = recv(servidor, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      servidorFalouPorUltimo = true;
      if (!EnviaTudo(cliente, buffer, n)) break;
    }
  }
  close(cliente);
  close(servidor);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s <porta do servidor> <atraso ms> <arquivo da porta>\n", argv[0]);
    return 2;
  }
  portaServidor = std::atoi(argv[1]);
  atrasoMs = std::atoi(argv[2]);

  // The signals that end the relay are taken by sigwait below, not by a handler.
  sigset_t fim;
  sigemptyset(&fim);
  sigaddset(&fim, SIGTERM);
  sigaddset(&fim, SIGINT);
  pthread_sigmask(SIG_BLOCK, &fim, nullptr);

  const int escuta = socket(AF_INET, SOCK_STREAM, 0);
  int um = 1;
  setsockopt(escuta, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  endereco.sin_port = 0;
  socklen_t tamanho = sizeof endereco;
  if (escuta < 0 || bind(escuta, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
      listen(escuta, 16) != 0 || getsockname(escuta, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
    std::perror("insere9-rele");
    return 1;
  }
  // Written to a temporary name and renamed, so a reader never sees half a number.
  const std::string arquivo = argv[3];
  const std::string temporario = arquivo + ".tmp";
  if (FILE* f = std::fopen(temporario.c_str(), "w")) {
    std::fprintf(f, "%d\n", ntohs(endereco.sin_port));
    std::fclose(f);
    std::rename(temporario.c_str(), arquivo.c_str());
  } else {
    std::perror(argv[3]);
    return 1;
  }

  std::thread([escuta] {
    for (;;) {
      const int cliente = accept(escuta, nullptr, nullptr);
      if (cliente < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::thread(Encaminha, cliente).detach();
    }
  }).detach();

  int sinal = 0;
  sigwait(&fim, &sinal);
  std::printf("idas %lld\n", idas.load());
  std::fflush(stdout);
  std::_Exit(0);
}
