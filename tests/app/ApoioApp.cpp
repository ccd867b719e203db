/*
 * Test fixtures that change the process and the disk for one object's life: temporary directories
 * removed with their content, environment variables and WINDIR put back to their earlier value or
 * unset, and an installation whose INI names two local databases. Helpers also build and read the
 * DIGITO9 table and drop a run's journal line from a recorded log.
 */
#include "ApoioApp.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> leVariavel(const char* nome) {
  const char* valor = std::getenv(nome);
  if (valor == nullptr) return std::nullopt;
  return std::string(valor);
}

// An empty optional means the variable was unset before, so it is removed rather than set to an
// empty string.
void restaura(const std::string& nome, const std::optional<std::string>& valor) {
  if (valor)
    setenv(nome.c_str(), valor->c_str(), 1);
  else
    unsetenv(nome.c_str());
}

// Writes an SQL literal or the bare word NULL: a'b becomes 'a''b', and an empty optional becomes
// NULL.
std::string aspas(const std::optional<std::string>& valor) {
  if (!valor) return "NULL";
  std::string r = "'";
  for (char c : *valor) {
    r += c;
    if (c == '\'') r += c;
  }
  return r + "'";
}

}  // namespace

DiretorioTemporario::DiretorioTemporario() {
  std::string modelo = (fs::temp_directory_path() / "insere9-app.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer, so it holds the created path afterwards; a failure
  // throws before caminho_ is set, and the destructor does not run.
  if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  caminho_ = modelo;
}

DiretorioTemporario::~DiretorioTemporario() {
  std::error_code ignorado;
  fs::remove_all(caminho_, ignorado);
}

VariavelAmbiente::VariavelAmbiente(const char* nome, const std::string& valor)
    : nome_(nome), anterior_(leVariavel(nome)) {
  setenv(nome, valor.c_str(), 1);
}

VariavelAmbiente::~VariavelAmbiente() { restaura(nome_, anterior_); }

InstalacaoTeste::InstalacaoTeste(const std::string& principal, const std::string& tarifacao) {
  std::string modelo = (fs::temp_directory_path() / "insere9-ini.XXXXXX").string();
  if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  diretorio_ = modelo;
  std::ofstream ini(diretorio_ + "/VORTALINEX.INI");
  ini << "[BD]\nAdv=1\nAdvPath=" << principal << "\n\n"
      << "[BDTARIFACAO]\nServer=localhost\nAdv=1\nAdvPath=" << tarifacao << "\n";
  // WINDIR is read before it is overwritten, so the destructor can restore it or unset it.
  windirAnterior_ = leVariavel("WINDIR");
  setenv("WINDIR", diretorio_.c_str(), 1);
}

InstalacaoTeste::~InstalacaoTeste() {
  restaura("WINDIR", windirAnterior_);
  std::error_code ignorado;
  fs::remove_all(diretorio_, ignorado);
}

void CriaDigito9(const BancoTemporario& banco, const std::vector<LinhaDigito9>& linhas) {
  banco.Executa(
      "CREATE TABLE DIGITO9 (DIG_DDD CHAR(3),DIG_DATA TIMESTAMP, DIG_DATAFIM TIMESTAMP, DIG_STATUS "
      "SMALLINT)");
  banco.Executa("CREATE INDEX DIGITO9_IDX1 ON DIGITO9 (DIG_DDD)");
  banco.Executa("CREATE INDEX DIGITO9_IDX2 ON DIGITO9 (DIG_DATA)");
  banco.Executa("GRANT ALL ON DIGITO9 TO BILVORTIX WITH GRANT OPTION");
  banco.Executa("GRANT ALL ON DIGITO9 TO PRIVORTIX WITH GRANT OPTION");
  for (const LinhaDigito9& l : linhas) {
    // inicio is always written inside quotes and is never NULL; ddd and fim go through aspas and
    // may be NULL.
    banco.Executa("INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES (" +
                  aspas(l.ddd) + ", '" + l.inicio + "', " + aspas(l.fim) + ", " +
                  std::to_string(l.situacao) + ")");
  }
}

std::vector<std::pair<std::string, std::string>> SituacoesDigito9(const BancoTemporario& banco) {
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& linha : banco.Consulta("SELECT TRIM(DIG_DDD), DIG_STATUS FROM DIGITO9"))
    r.emplace_back(linha.at(0), linha.at(1));
  return r;
}

std::vector<std::string> SemLinhaDoDiario(std::vector<std::string> log) {
  const std::string inicio = "Alterações desta execução registradas no diário como execução ";
  const std::string interrompida = "Alterações gravadas antes da falha registradas no diário como execução ";
  for (std::size_t i = 0; i < log.size(); ++i) {
    // rfind(x, 0) == 0 tests whether the line starts with either prefix.
    if (log[i].rfind(inicio, 0) != 0 && log[i].rfind(interrompida, 0) != 0) continue;
    log.erase(log.begin() + static_cast<std::ptrdiff_t>(i));
    // Once line i is erased, the line before it is dropped too when it is blank; only the first
    // matching line is removed.
    if (i > 0 && log[i - 1].empty()) log.erase(log.begin() + static_cast<std::ptrdiff_t>(i - 1));
    break;
  }
  return log;
}
