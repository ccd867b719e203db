// What the two windows (Qt on Linux, Win32 on Windows) decide alike about a
// run, so that a script learns the same from either.
#pragma once

#include <string>

#include "Argumentos.h"
#include "ExecucaoMigracao.h"

// The exit status once the window closes, as the console runner's: 0 the
// report with everything due done, 3 the report with work left for the next
// run, 1 the databases not found. A run that never returned is 2.
inline int CodigoSaidaDaExecucao(FimExecucao fim) {
  switch (fim) {
    case FimExecucao::Relatorio: return 0;
    case FimExecucao::RelatorioPendente: return 3;
    case FimExecucao::BaseNaoLocalizada: return 1;
  }
  return 2;
}

// The journal's commands list and undo in a terminal; a window has no place
// for them, and taking them for a run would change the databases.
inline void RecusaComandosDoDiario(OpcoesPrograma& opcoes) {
  if (opcoes.acao != AcaoPrograma::Executa || !(opcoes.historico || opcoes.desfazer)) return;
  opcoes.acao = AcaoPrograma::Erro;
  opcoes.erro = std::string(opcoes.historico ? "--historico" : "--desfazer") + " existe só no insere9-console";
}
