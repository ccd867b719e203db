/*
 * Builds the migration test environment: both data-module connections are attached to the
 * temporary databases, and one client-edge watcher handles statements aimed at either of them. For
 * each such statement the watcher unwraps the existence query, runs that target's action, and then
 * refuses the statement if its text begins with that target's failure prefix. Comandos reads the
 * edge's record for one connection and unwraps it the same way. The destructor rolls back both
 * transactions and clears the watcher before disconnecting.
 */
#include "AmbienteMigracao.h"

#include <algorithm>

namespace {

void Conecta(TIB_Connection& conexao, const std::string& caminho) {
  conexao.SetDatabaseName(caminho);
  conexao.SetUsername("SYSDBA");
  conexao.SetPassword("masterkey");
  conexao.Connect();
}

// The engine asks whether a query with values finds a row by wrapping it so
// that exactly one row comes back; the tests know it by the query.
const std::string InicioExiste = "SELECT CASE WHEN EXISTS(";
const std::string FimExiste = ") THEN 1 ELSE 0 END FROM RDB$DATABASE";

// Unwraps only a text that starts with InicioExiste, ends with FimExiste and is strictly longer
// than both together. For example, "SELECT CASE WHEN EXISTS(SELECT 1 FROM X) THEN 1 ELSE 0 END
// FROM RDB$DATABASE" becomes "SELECT 1 FROM X"; any other text comes back unchanged.
std::string SemEnvoltorio(std::string texto) {
  if (texto.size() > InicioExiste.size() + FimExiste.size() && texto.rfind(InicioExiste, 0) == 0 &&
      texto.compare(texto.size() - FimExiste.size(), FimExiste.size(), FimExiste) == 0) {
    return texto.substr(InicioExiste.size(), texto.size() - InicioExiste.size() - FimExiste.size());
  }
  return texto;
}

}  // namespace

std::vector<std::string> AmbienteMigracao::Comandos(AlvoBanco alvo) {
  std::vector<std::string> comandos = borda.Comandos(dados.Conexao(alvo).HandleBanco());
  for (std::string& texto : comandos) texto = SemEnvoltorio(std::move(texto));
  return comandos;
}

void AmbienteMigracao::AntesDe(AlvoBanco alvo, std::function<void(const std::string&)> acao) {
  (alvo == AlvoBanco::Principal ? acaoPrincipal_ : acaoTarifacao_) = std::move(acao);
}
AmbienteMigracao::AmbienteMigracao(bool esquemaPrincipal) : principal(esquemaPrincipal), tarifacao(true) {
  Conecta(dados.Database, principal.Caminho());
  Conecta(dados.DatabaseTAR, tarifacao.Caminho());
  // Another connection of a test holds its locks until the test says so:
  // waiting for it would only add time to the failure.
  migracao.DefineEsperaReserva(0);
  borda.AntesDe([this](HandleFb banco, const std::string& texto) {
    // Matches by database handle, so statements from any other connection, such as one a test
    // opens itself, are ignored, and a disconnected connection never matches.
    auto de = [banco](TIB_Connection& conexao) { return conexao.Connected() && banco == conexao.HandleBanco(); };
    const bool principal = de(dados.Database);
    if (!principal && !de(dados.DatabaseTAR)) return;
    const std::string logico = SemEnvoltorio(texto);
    // The action runs before the refusal check, so it also sees statements that are about to be
    // refused.
    if (const auto& acao = principal ? acaoPrincipal_ : acaoTarifacao_) acao(logico);
    const Falha& falha = principal ? falhaPrincipal_ : falhaTarifacao_;
    // An empty prefix refuses nothing; otherwise the prefix is compared against the unwrapped
    // text, as Comandos records it.
    if (!falha.inicio.empty() && logico.rfind(falha.inicio, 0) == 0) throw RecusaNaBorda{falha.codigo};
  });
}

AmbienteMigracao::~AmbienteMigracao() {
  // Some tests leave a transaction started on purpose; the files cannot be
  // detached with it open.
  for (TIB_Transaction* transacao : {&dados.TR1, &dados.TRTar1}) {
    try {
      transacao->Rollback();
    } catch (...) {
    }
  }
  // The watcher captures this, so it is cleared before the members it reads go away and before the
  // disconnects run.
  borda.AntesDe(nullptr);
  try {
    dados.Database.Disconnect();
    dados.DatabaseTAR.Disconnect();
  } catch (...) {
  }
}

void AmbienteMigracao::FalhaEm(AlvoBanco alvo, const std::string& inicio, long codigo) {
  (alvo == AlvoBanco::Principal ? falhaPrincipal_ : falhaTarifacao_) = Falha{inicio, codigo};
}

void AmbienteMigracao::CriaDigito9(const BancoTemporario& banco,
                                   const std::vector<std::pair<std::string, int>>& linhas) {
  banco.Executa("CREATE TABLE DIGITO9 (DIG_DDD CHAR(3),DIG_DATA TIMESTAMP, DIG_DATAFIM TIMESTAMP, DIG_STATUS SMALLINT)");
  for (const auto& [ddd, situacao] : linhas) {
    banco.Executa("INSERT INTO DIGITO9 VALUES ('" + ddd + "', '2013-08-01 00:00:00', '2013-11-25 00:00:00', " +
                  std::to_string(situacao) + ")");
  }
}

Tabela AmbienteMigracao::Conteudo(const BancoTemporario& banco) {
  Tabela tudo;
  auto junta = [&](const std::string& nome, const std::string& consulta) {
    tudo.push_back({"== " + nome});
    for (auto& linha : banco.Consulta(consulta)) tudo.push_back(std::move(linha));
  };
  junta("PREFIXO", "SELECT * FROM PREFIXO ORDER BY PRE_PREFIX");
  junta("PREFGEN", "SELECT * FROM PREFGEN ORDER BY PFG_PREF");
  junta("CONTATO", "SELECT * FROM CONTATO ORDER BY CNT_CODIGO");
  // DIGITO9 is dumped only when the system tables list it, so databases without that table still
  // compare.
  if (!banco.Valor("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DIGITO9'").empty()) {
    junta("DIGITO9", "SELECT DIG_DDD, DIG_STATUS FROM DIGITO9 ORDER BY DIG_DDD");
  }
  return tudo;
}
