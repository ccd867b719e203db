/*
 * Connects both databases, checks their servers' versions, then lists the journal's runs or undoes
 * one through TDesfazer, turning its outcome into an exit status.
 */
#include "ExecucaoDiario.h"

#include <string>

#include "Desfazer.h"
#include "VersaoServidor.h"

int ExecutaDiario(TMDados& dados, ILog& log, ComandoDiario comando, std::optional<std::int64_t> execucao,
                  bool simular) {
  log.Adiciona("");
  log.Adiciona("Conectando banco de dados");
  std::string erro;
  dados.ConectaBancoDados(erro);
  // The tariffing database is tried only after the main one connected; either missing ends with
  // status 1.
  if (dados.Database.Connected()) dados.ConectaBancoDadosTarifas(erro);
  if (!dados.Database.Connected() || !dados.DatabaseTAR.Connected()) {
    log.Adiciona("Base de dados não localizada", Gravidade::Falha);
    return 1;
  }
  VerificaVersoesServidores(dados, log);
  log.Adiciona("Banco de dados conectado");
  log.Adiciona("");

  TDesfazer desfazer(dados, log);
  if (comando == ComandoDiario::Historico) return desfazer.Historico() ? 0 : 3;
  if (simular) log.Adiciona("Simulação: nenhuma alteração será gravada nos bancos de dados");
  // Only a Conflitos end gives 3; any other end, nothing to undo included, gives 0.
  return desfazer.Desfaz(execucao, simular) == FimDesfazer::Conflitos ? 3 : 0;
}
