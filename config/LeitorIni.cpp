#include "LeitorIni.h"

#ifdef _WIN32
#include "Plataforma.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Blanks as the private-profile functions skip them. Bytes above 127 are
// never blanks: values are UTF-8 and must pass untouched.
bool EhBranco(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Apara(const std::string& s) {
  std::size_t ini = 0;
  std::size_t fim = s.size();
  while (ini < fim && EhBranco(s[ini])) ++ini;
  while (fim > ini && EhBranco(s[fim - 1])) --fim;
  return s.substr(ini, fim - ini);
}

char MinusculaAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string RemoveAspas(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

std::string MotivoDoErro(int erro) {
  switch (erro) {
    case EACCES:
    case EPERM:
      return "permissão negada";
    case EISDIR:
      return "é um diretório";
    case ELOOP:
      return "laço de links simbólicos";
    case ENXIO:
      return "não é um arquivo comum";
    case ENAMETOOLONG:
      return "nome longo demais";
    case EIO:
      return "erro de entrada e saída";
    case ENOTDIR:
      return "não é um diretório";
    case ENOSPC:
      return "disco cheio";
    default:
      return std::strerror(erro);
  }
}

bool IguaisSemCaixa(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (MinusculaAscii(a[i]) != MinusculaAscii(b[i])) return false;
  return true;
}

ArquivoIni ArquivoIni::Carrega(const std::string& caminho) {
  std::string motivo;
  return Carrega(caminho, motivo);
}

ArquivoIni ArquivoIni::Carrega(const std::string& caminho, std::string& motivo) {
  motivo.clear();
#ifdef _WIN32
  std::string lido;
  if (!Plataforma::LeArquivoComum(caminho, TamanhoMaximoArquivo, lido, motivo)) return ArquivoIni{};
  return DeTexto(lido);
#else
  // Non-blocking, so that a FIFO (or a device) in the file's place cannot
  // hold the program at the open; what was opened is then judged by its
  // descriptor, never by a second look at the path.
  const int fd = open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int erro = errno;
    struct stat link {};
    if (erro == ENOENT && lstat(caminho.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      motivo = "link simbólico para um arquivo que não existe";
    else if (erro != ENOENT && erro != ENOTDIR)  // absent: no error, every key has its default
      motivo = MotivoDoErro(erro);
    return ArquivoIni{};
  }
  struct Fecha {
    int fd;
    ~Fecha() { close(fd); }
  } fecha{fd};

  struct stat info {};
  if (fstat(fd, &info) != 0) {
    motivo = MotivoDoErro(errno);
    return ArquivoIni{};
  }
  if (!S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) motivo = "é um diretório";
    else if (S_ISFIFO(info.st_mode)) motivo = "é um FIFO, não um arquivo comum";
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) motivo = "é um dispositivo, não um arquivo comum";
    else motivo = "não é um arquivo comum";
    return ArquivoIni{};
  }
  const std::string excesso = "maior que " + std::to_string(TamanhoMaximoArquivo / (1024 * 1024)) + " MB";
  if (static_cast<unsigned long long>(info.st_size) > TamanhoMaximoArquivo) {
    motivo = excesso;
    return ArquivoIni{};
  }

  std::string conteudo;
  char bloco[4096];
  for (;;) {
    const ssize_t lidos = read(fd, bloco, sizeof bloco);
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos < 0) {
      motivo = MotivoDoErro(errno);
      return ArquivoIni{};
    }
    if (lidos == 0) break;
    conteudo.append(bloco, static_cast<std::size_t>(lidos));
    // A file that grows while it is read is held to the same bound.
    if (conteudo.size() > TamanhoMaximoArquivo) {
      motivo = excesso;
      return ArquivoIni{};
    }
  }
  return DeTexto(conteudo);
#endif
}

ArquivoIni ArquivoIni::DeTexto(const std::string& conteudo) {
  ArquivoIni ini;
  std::size_t pos = 0;
  // A file saved by Notepad as UTF-8 starts with a byte-order mark that
  // would otherwise become part of the first section's name.
  if (conteudo.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  Secao* atual = nullptr;
  while (pos <= conteudo.size()) {
    std::size_t fimLinha = conteudo.find('\n', pos);
    if (fimLinha == std::string::npos) fimLinha = conteudo.size();
    std::string linha = Apara(conteudo.substr(pos, fimLinha - pos));
    pos = fimLinha + 1;

    if (linha.empty() || linha.front() == ';') continue;
    if (linha.front() == '[') {
      std::size_t fecha = linha.rfind(']');
      if (fecha != std::string::npos) {
        ini.secoes_.push_back(Secao{Apara(linha.substr(1, fecha - 1)), {}});
        atual = &ini.secoes_.back();
        continue;
      }
    }
    if (atual == nullptr) continue;  // lines before the first section belong to none
    std::size_t igual = linha.find('=');
    std::string chave = Apara(linha.substr(0, igual));
    std::string valor = igual == std::string::npos ? std::string() : Apara(linha.substr(igual + 1));
    valor = RemoveAspas(valor);
    if (valor.size() > TamanhoMaximoValor) valor.resize(TamanhoMaximoValor);
    atual->chaves.emplace_back(std::move(chave), std::move(valor));
  }
  return ini;
}

std::optional<std::string> ArquivoIni::Valor(const std::string& secao, const std::string& chave) const {
  for (const Secao& s : secoes_) {
    if (!IguaisSemCaixa(s.nome, secao)) continue;
    // Only the first section of that name is looked at.
    for (const auto& [nome, valor] : s.chaves)
      if (IguaisSemCaixa(nome, chave)) return valor;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string ArquivoIni::Le(const std::string& secao, const std::string& chave,
                           const std::string& padrao) const {
  std::optional<std::string> v = Valor(secao, chave);
  return v ? *v : padrao;
}

long long ArquivoIni::LeInteiro(const std::string& secao, const std::string& chave,
                                long long padrao) const {
  std::optional<long long> n = InterpretaInteiro(Le(secao, chave, ""));
  return n ? *n : padrao;
}

std::optional<long long> InterpretaInteiro(const std::string& texto) {
  const std::size_t n = texto.size();
  if (n > 2 && texto[0] == '0' && (texto[1] == 'x' || texto[1] == 'X')) {
    // Hexadecimal: up to 32 bits, read as the signed integer they form.
    if (n - 2 > 8) return std::nullopt;
    unsigned long long v = 0;
    for (std::size_t i = 2; i < n; ++i) {
      char c = MinusculaAscii(texto[i]);
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<long long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
  }
  std::size_t i = 0;
  bool negativo = false;
  if (i < n && (texto[i] == '+' || texto[i] == '-')) negativo = texto[i++] == '-';
  if (i == n) return std::nullopt;
  long long v = 0;
  for (; i < n; ++i) {
    if (texto[i] < '0' || texto[i] > '9') return std::nullopt;
    v = v * 10 + (texto[i] - '0');
    if (v > 2147483648LL) return std::nullopt;  // outside a 32-bit integer
  }
  if (negativo) v = -v;
  if (v > 2147483647LL) return std::nullopt;
  return v;
}
