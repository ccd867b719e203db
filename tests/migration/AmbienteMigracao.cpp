#include "AmbienteMigracao.h"

#include <algorithm>

namespace {

void Conecta(TIB_Connection& conexao, const std::string& caminho) {
  conexao.SetDatabaseName(caminho);
  conexao.SetUsername("SYSDBA");
  conexao.SetPassword("masterkey");
  conexao.Connect();
}

}  // namespace

RastreioComandos AmbienteMigracao::Rastreio(std::vector<std::string>& comandos, const Falha& falha,
                                            const RastreioComandos& acao) {
  return [&comandos, &falha, &acao](const std::string& texto) {
    comandos.push_back(texto);
    if (acao) acao(texto);
    if (!falha.inicio.empty() && texto.rfind(falha.inicio, 0) == 0) {
      throw EIB_ISCError(MensagemSimulada(falha.codigo), falha.codigo, -803);
    }
  };
}

DescarteComandos AmbienteMigracao::Descarte(std::vector<std::string>& comandos) {
  return [&comandos](std::size_t n) {
    // More than was recorded would mean the trace was replaced meanwhile.
    comandos.resize(comandos.size() - std::min(n, comandos.size()));
  };
}

AmbienteMigracao::AmbienteMigracao(bool esquemaPrincipal) : principal(esquemaPrincipal), tarifacao(true) {
  Conecta(dados.Database, principal.Caminho());
  Conecta(dados.DatabaseTAR, tarifacao.Caminho());
  // Another connection of a test holds its locks until the test says so:
  // waiting for it would only add time to the failure.
  migracao.DefineEsperaReserva(0);
  dados.Database.DefineRastreio(Rastreio(comandosPrincipal_, falhaPrincipal_, acaoPrincipal_));
  dados.DatabaseTAR.DefineRastreio(Rastreio(comandosTarifacao_, falhaTarifacao_, acaoTarifacao_));
  // Statements announced with a block that stopped before them did not reach the server.
  dados.Database.DefineDescarte(Descarte(comandosPrincipal_));
  dados.DatabaseTAR.DefineDescarte(Descarte(comandosTarifacao_));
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
  dados.Database.DefineRastreio(nullptr);
  dados.DatabaseTAR.DefineRastreio(nullptr);
  dados.Database.DefineDescarte(nullptr);
  dados.DatabaseTAR.DefineDescarte(nullptr);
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
  if (!banco.Valor("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DIGITO9'").empty()) {
    junta("DIGITO9", "SELECT DIG_DDD, DIG_STATUS FROM DIGITO9 ORDER BY DIG_DDD");
  }
  return tudo;
}
