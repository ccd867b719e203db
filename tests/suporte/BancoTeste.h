// Test fixtures on real Firebird: embedded database files made from the
// product schema, and the address of the private test server.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The schema file shared by the tests and the demo.
std::string CaminhoEsquemaProduto();

// Runs a script of statements separated by ";" lines on `banco` (a path or a
// server:path string) as `usuario`, committing after each statement.
void ExecutaScript(const std::string& banco, const std::string& script,
                   const std::string& usuario = "SYSDBA", const std::string& senha = "masterkey");

// An embedded database in a fresh temporary directory, created on
// construction and dropped on destruction.
class BancoTemporario {
 public:
  // With `comEsquema` the product tables (PREFIXO, PREFGEN, CONTATO) and
  // their grants are created. With `pasta` the file lies in a directory of
  // that name inside the temporary one (a name with accents, say). With
  // `diretorioPai` the temporary directory is made there (a small file
  // system, say) instead of in the system's temporary directory.
  explicit BancoTemporario(bool comEsquema = true, const std::string& pasta = "",
                           const std::string& diretorioPai = "");
  ~BancoTemporario();
  BancoTemporario(const BancoTemporario&) = delete;
  BancoTemporario& operator=(const BancoTemporario&) = delete;

  const std::string& Caminho() const { return caminho_; }

  // Runs one statement (committed), through a connection of its own.
  void Executa(const std::string& sql) const;
  // Every row of a query, every column read with AsString.
  std::vector<std::vector<std::string>> Consulta(const std::string& sql) const;
  // The first column of the first row, "" when no row.
  std::string Valor(const std::string& sql) const;

 private:
  std::string diretorio_;
  std::string caminho_;
};

// The version of this machine's Firebird engine ("3.0.11"), as a database
// gives it; every test database, embedded or on a private server, runs on it.
const std::string& VersaoMotor();
// The two lines a run writes about its databases' engines when both run on it.
std::vector<std::string> LinhasVersaoMotor();

// A directory name with accents, as a Brazilian installation has, in UTF-8.
inline constexpr const char* PastaComAcentos = "Instalação Tarifação";

// The private Firebird server started for the tests (see scripts/servidor-teste.sh).
struct ServidorTeste {
  std::string host;        // "127.0.0.1/<port>": what goes before ":" in a connection string
  std::string raiz;        // its root directory
  std::string senhaSysdba; // the SYSDBA password of its security database
  // host + ":" + alias or path
  std::string Banco(const std::string& local) const { return host + ":" + local; }
};

// nullopt when no server was started (INSERE9_FB_ESTADO unset or stale).
// Its SYSDBA password is the data module's fixed one.
std::optional<ServidorTeste> ServidorPrivado();

// A second private server whose SYSDBA password is NOT the data module's
// fixed one, so that the fixed administrator login is refused there. It has
// the same aliases. nullopt when not started.
std::optional<ServidorTeste> ServidorOutraSenha();

// A loopback port on which nothing listens.
int PortaFechada();

// The primary error code a database failure's message ends with, as the
// access layer words it ("... / No such file or directory (código
// 335544344)"); 0 when the message does not end so, or holds a line break
// (every failure is one line of the log).
inline long CodigoNoFim(const std::string& mensagem) {
  const std::string inicio = " (código ";
  if (mensagem.find_first_of("\r\n") != std::string::npos || mensagem.empty() || mensagem.back() != ')') return 0;
  const auto pos = mensagem.rfind(inicio);
  if (pos == std::string::npos) return 0;
  const std::string numero = mensagem.substr(pos + inicio.size(), mensagem.size() - 1 - pos - inicio.size());
  if (numero.empty() || numero.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stol(numero);
}
