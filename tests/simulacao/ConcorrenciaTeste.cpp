// A preview on embedded databases while another connection of the same
// process, standing for the product, updates rows of the due area codes
// (ProdutoConcorrente.h).
#include <gtest/gtest.h>

#include "ApoioApp.h"
#include "ExecucaoMigracao.h"
#include "MDados.h"
#include "ProdutoConcorrente.h"

namespace {

TEST(SimulacaoConcorrencia, ProdutoRaramenteEncontraLinhaBloqueadaDuranteASimulacao) {
  BancoTemporario principal, tarifacao;
  PreencheEmMassa(principal, tarifacao);

  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  LogGravado log;
  UsuarioRoteirizado usuario(&log);
  TMDados dados(usuario);
  ProdutoAtualizando produto(principal.Caminho(), "masterkey", PrefixosDevidosAlternados());
  produto.Inicia();
  const FimExecucao fim = TExecucaoMigracao(dados, log, usuario, true).TimerAtivaTimer();
  produto.Para();

  EXPECT_EQ(fim, FimExecucao::Relatorio) << ::testing::PrintToString(log.linhas);
  VerificaRecusas(produto);
}

}  // namespace
