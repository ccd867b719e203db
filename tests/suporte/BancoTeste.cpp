/*
 * Test support code for a Firebird-backed product. It creates throwaway databases in new temporary
 * folders, can load the product schema script into them, and runs SQL through the TIB_ connection,
 * transaction and cursor classes. BancoTemporario owns its folder: its destructor drops the
 * database and deletes the folder. Other helpers read the engine version once per process, find
 * private test servers in a key=value state file named by INSERE9_FB_ESTADO, and pick a loopback
 * port with nothing listening on it.
 */
#include "BancoTeste.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "ClienteFirebird.h"
#include "IBAcesso.h"
#include "StatusFirebird.h"

namespace fs = std::filesystem;

std::string CaminhoEsquemaProduto() {
  // The compiled-in default is used unless INSERE9_ESQUEMA is set and non-empty.
  const char* env = std::getenv("INSERE9_ESQUEMA");
  if (env != nullptr && *env != '\0') return env;
  return INSERE9_ESQUEMA_PADRAO;
}

namespace {

// The programs a test starts keep a log of their runs. CTest names a folder
// in the build tree for it; a test program started by hand gets one in the
// temporary directory, never the machine's /var/log or the user's state
// folder.
const bool pastaRegistroDefinida = [] {
  // The final 0 keeps any value already in the environment, such as the one CTest sets. The bool
  // only records whether setenv succeeded.
  return setenv("INSERE9_PASTA_REGISTRO", (fs::temp_directory_path() / "insere9-registro-testes").c_str(), 0) == 0;
}();

std::string leArquivo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + caminho);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Statements end with ";" at the end of a line; "--" lines are comments.
std::vector<std::string> divideScript(const std::string& script) {
  std::vector<std::string> comandos;
  std::istringstream entrada(script);
  std::string linha, atual;
  while (std::getline(entrada, linha)) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    const auto inicio = linha.find_first_not_of(" \t");
    // Only lines that are blank or start with "--" are dropped. A "--" that follows code stays
    // inside the statement.
    if (inicio == std::string::npos || linha.compare(inicio, 2, "--") == 0) continue;
    atual += linha + "\n";
    const auto fim = linha.find_last_not_of(" \t");
    // fim is valid here because blank lines were skipped above. A statement ends only when ';' is
    // the last non-blank character, so "a; b" on one line stays a single statement.
    if (linha[fim] == ';') {
      // Erasing from the last ';' also removes the trailing blanks and newline. For example,
      // "SELECT 1;  \n" becomes "SELECT 1".
      atual.erase(atual.find_last_of(';'));
      comandos.push_back(atual);
      atual.clear();
    }
  }
  // Text after the final ';' becomes one more statement, unless it is only whitespace.
  if (atual.find_first_not_of(" \t\n") != std::string::npos) comandos.push_back(atual);
  return comandos;
}

void conecta(TIB_Connection& c, const std::string& banco, const std::string& usuario,
             const std::string& senha) {
  c.SetDatabaseName(banco);
  c.SetUsername(usuario);
  c.SetPassword(senha);
  c.Connect();
}

}  // namespace

void ExecutaScript(const std::string& banco, const std::string& script, const std::string& usuario,
                   const std::string& senha) {
  TIB_Connection c;
  TIB_Transaction t(c);
  TIB_Cursor q(c, t);
  conecta(c, banco, usuario, senha);
  // Each statement runs in its own transaction and is committed at once, so DDL is in place before
  // later statements use it. On failure, only the current statement is rolled back and the error
  // is rethrown.
  for (const std::string& comando : divideScript(script)) {
    t.StartTransaction();
    q.SQL.Clear();
    q.SQL.Add(comando);
    try {
      q.Execute();
    } catch (...) {
      t.Rollback();
      throw;
    }
    t.Commit();
  }
  c.Disconnect();
}

BancoTemporario::BancoTemporario(bool comEsquema, const std::string& pasta, const std::string& diretorioPai) {
  const fs::path pai = diretorioPai.empty() ? fs::temp_directory_path() : fs::path(diretorioPai);
  std::string modelo = (pai / "insere9-banco.XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so modelo then holds the path of the folder it created.
  if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  diretorio_ = modelo;
  if (!pasta.empty()) fs::create_directory(diretorio_ + "/" + pasta);
  // For example, pasta "sub" gives <folder>/sub/banco.fdb, and an empty pasta gives
  // <folder>/banco.fdb.
  caminho_ = diretorio_ + (pasta.empty() ? "" : "/" + pasta) + "/banco.fdb";

  const ApiFirebird& api = ClienteFirebird::Api();
  const std::string criacao = "CREATE DATABASE '" + caminho_ + "' USER 'SYSDBA' PASSWORD 'masterkey'";
  ISC_STATUS_ARRAY status{};
  isc_db_handle banco = 0;
  isc_tr_handle transacao = 0;
  // With zero handles, CREATE DATABASE creates the file and attaches to it, which fills banco. The
  // 3 is the SQL dialect.
  api.dsql_execute_immediate(status, &banco, &transacao, 0, criacao.c_str(), 3, nullptr);
  if (Falhou(status)) {
    // A constructor that throws never runs the destructor, so the folder is removed here first.
    fs::remove_all(diretorio_);
    LancaErroISC(status);
  }
  api.detach_database(status, &banco);
  if (comEsquema) ExecutaScript(caminho_, leArquivo(CaminhoEsquemaProduto()));
}

BancoTemporario::~BancoTemporario() {
  // All errors are swallowed because a destructor must not throw. The folder is removed afterwards
  // in every case, and the error_code overload ignores any failure there too.
  try {
    const ApiFirebird& api = ClienteFirebird::Api();
    ISC_STATUS_ARRAY status{};
    isc_db_handle banco = 0;
    // The parameter block gives only a user name. The 6 is the byte length of "SYSDBA".
    const char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    api.attach_database(status, 0, caminho_.c_str(), &banco, sizeof dpb, dpb);
    if (!Falhou(status)) api.drop_database(status, &banco);
  } catch (...) {
  }
  std::error_code ignorado;
  fs::remove_all(diretorio_, ignorado);
}

void BancoTemporario::Executa(const std::string& sql) const {
  TIB_Connection c;
  TIB_Transaction t(c);
  TIB_Cursor q(c, t);
  conecta(c, caminho_, "SYSDBA", "masterkey");
  // The SQL runs as one statement with no splitting. The commit happens only if Execute returns
  // without throwing.
  q.SQL.Add(sql);
  q.Execute();
  t.Commit();
}

std::vector<std::vector<std::string>> BancoTemporario::Consulta(const std::string& sql) const {
  TIB_Connection c;
  TIB_Transaction t(c);
  TIB_Cursor q(c, t);
  conecta(c, caminho_, "SYSDBA", "masterkey");
  q.SQL.Add(sql);
  std::vector<std::vector<std::string>> linhas;
  // Each row becomes a vector of its fields' string values, in column order.
  for (q.First(); !q.Eof(); q.Next()) {
    std::vector<std::string> linha;
    for (int i = 0; i < q.FieldCount(); ++i) linha.push_back(q.Fields(i)->AsString());
    linhas.push_back(std::move(linha));
  }
  q.Close();
  t.Commit();
  return linhas;
}

std::string BancoTemporario::Valor(const std::string& sql) const {
  const auto linhas = Consulta(sql);
  // No rows and no columns both give "", which looks the same as an empty first value.
  if (linhas.empty() || linhas.front().empty()) return "";
  return linhas.front().front();
}

const std::string& VersaoMotor() {
  // Runs once per process, on the first call. It creates an empty temporary database just to ask
  // the engine for its version.
  static const std::string versao = [] {
    const BancoTemporario banco(false);
    return banco.Valor("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
  }();
  return versao;
}

std::vector<std::string> LinhasVersaoMotor() {
  return {"Vortalinex: servidor Firebird " + VersaoMotor(), "Tarifação: servidor Firebird " + VersaoMotor()};
}

namespace {

std::map<std::string, std::string> leEstado() {
  std::map<std::string, std::string> valores;
  const char* caminho = std::getenv("INSERE9_FB_ESTADO");
  if (caminho == nullptr || *caminho == '\0') return valores;
  std::ifstream f(caminho);
  std::string linha;
  while (std::getline(f, linha)) {
    const auto igual = linha.find('=');
    // Lines without '=' are skipped. The value is everything after the first '=', and a repeated
    // key keeps its last value.
    if (igual != std::string::npos) valores[linha.substr(0, igual)] = linha.substr(igual + 1);
  }
  return valores;
}

std::optional<ServidorTeste> servidor(const std::string& sufixo) {
  auto estado = leEstado();
  if (estado["PORTA" + sufixo].empty() || !fs::is_directory(estado["RAIZ" + sufixo])) return std::nullopt;
  return ServidorTeste{"127.0.0.1/" + estado["PORTA" + sufixo], estado["RAIZ" + sufixo],
                       estado["SENHA" + sufixo]};
}

}  // namespace

std::optional<ServidorTeste> ServidorPrivado() { return servidor(""); }
std::optional<ServidorTeste> ServidorOutraSenha() { return servidor("2"); }

int PortaFechada() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  endereco.sin_port = 0;
  socklen_t tamanho = sizeof endereco;
  // Binding to port 0 lets the kernel choose a free loopback port. Once the socket is closed,
  // nothing listens on that port.
  bind(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco);
  getsockname(s, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
  close(s);
  return ntohs(endereco.sin_port);
}
