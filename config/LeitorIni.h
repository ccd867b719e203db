// A reader for INI files that keeps the rules of the Windows private-profile
// functions which the product's configuration files depend on: names compared
// without regard to case, the first matching section and key win, blanks
// around names and values dropped, one pair of surrounding quotes removed,
// ";" comment lines, no escapes, CR LF or LF line ends, values cut at 2047
// characters. It never writes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

class ArquivoIni {
 public:
  // The longest value the product's reads can return (a 2048-byte buffer
  // with its terminating NUL).
  static constexpr std::size_t TamanhoMaximoValor = 2047;

  // The largest configuration file read; a real one holds a few lines.
  static constexpr std::size_t TamanhoMaximoArquivo = 1024 * 1024;

  // A file that is missing or cannot be read gives an empty file: every
  // lookup then falls back to its default, as on Windows. Only a regular
  // file of at most TamanhoMaximoArquivo bytes is read, and opening it never
  // waits (a FIFO in its place is not read).
  static ArquivoIni Carrega(const std::string& caminho);
  // The same; `motivo` receives why a file that exists was not read, in
  // words for the user ("permissão negada"), and "" when the file was read
  // or does not exist.
  static ArquivoIni Carrega(const std::string& caminho, std::string& motivo);
  static ArquivoIni DeTexto(const std::string& conteudo);

  // nullopt when the section or the key is absent; "" for a key present
  // with an empty value.
  std::optional<std::string> Valor(const std::string& secao, const std::string& chave) const;
  std::string Le(const std::string& secao, const std::string& chave,
                 const std::string& padrao) const;
  // Integer read as the product reads its flags: decimal, or hexadecimal
  // after "0x"; anything else (and absence) gives `padrao`.
  long long LeInteiro(const std::string& secao, const std::string& chave, long long padrao) const;

 private:
  struct Secao {
    std::string nome;
    std::vector<std::pair<std::string, std::string>> chaves;
  };
  std::vector<Secao> secoes_;
};

// The reason, in words for the user, for an error number of a file
// operation: Portuguese for the usual ones, the system's text otherwise.
std::string MotivoDoErro(int erro);

// Whether two names are equal without regard to ASCII letter case.
bool IguaisSemCaixa(const std::string& a, const std::string& b);

// The integer a flag's text stands for, nullopt when it is not a number.
std::optional<long long> InterpretaInteiro(const std::string& texto);
