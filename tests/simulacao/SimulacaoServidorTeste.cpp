// The preview through insere9-console with both databases on the private
// server, as an installation has them: nothing changes, and the summary
// counts what a real run on a copy then changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ApoioInterrupcao.h"
#include "ContasTeste.h"
#include "ComparaExecucao.h"
#include "ExecucaoMigracao.h"
#include "MDados.h"
#include "ProdutoConcorrente.h"

namespace {

using ::testing::Contains;

// The preview runs on one installation, and the real run on a second one made from the same model.
TEST(SimulacaoServidor, NadaMudaEOResumoContaOQueAExecucaoMuda) {
  const auto servidor = ServidorPrivado();
  if (!servidor) GTEST_SKIP() << "no private test server (INSERE9_FB_ESTADO)";
  GaranteContasProduto(*servidor);
  const ModeloInterrupcao modelo;

  const Instalacao previa(modelo, servidor);
  const std::string antes = previa.Despejo();
  const Resultado simulacao = previa.Console({"--simular"});
  EXPECT_EQ(simulacao.status, 0) << simulacao.erros;
  const std::string depois = previa.Despejo();
  EXPECT_TRUE(antes == depois) << Diferenca(antes, depois);

  const Instalacao real(modelo, servidor);
  const std::string antesReal = real.Despejo();
  // Both installations must start from the same dump, or comparing the preview's summary with the
  // real run's change would mean nothing.
  ASSERT_TRUE(antesReal == antes) << Diferenca(antes, antesReal);
  const Resultado execucao = real.Console();
  ASSERT_EQ(execucao.status, 0) << execucao.erros;
  const std::string depoisReal = real.Despejo();
  // A real run that changed nothing would let an empty summary pass the comparison below.
  ASSERT_NE(depoisReal, antesReal);

  // Once the preview-only lines and the line SemLinhaDoDiario drops are removed, both runs must
  // have logged the same steps.
  EXPECT_EQ(LogSemSimulacao(Linhas(simulacao.saida)), SemLinhaDoDiario(Linhas(execucao.saida)));
  const std::vector<std::string> resumo = ResumoDoLog(Linhas(simulacao.saida));
  EXPECT_THAT(resumo, Contains("Tarifação: tabela DIGITO9 criada e preenchida com 14 DDDs"));
  EXPECT_EQ(ComparaResumoComDespejos(resumo, antesReal, depoisReal), "");
}

// The product and the preview, in this process, each through the server
// (ProdutoConcorrente.h).
TEST(SimulacaoServidor, ProdutoRaramenteEncontraLinhaBloqueadaDuranteASimulacao) {
  const auto servidor = ServidorPrivado();
  if (!servidor) GTEST_SKIP() << "no private test server (INSERE9_FB_ESTADO)";
  GaranteContasProduto(*servidor);
  // Made here and copied: only the server ever opens the copies.
  DiretorioTemporario diretorio;
  const std::string principal = diretorio.Caminho() + "/principal.fdb";
  const std::string tarifacao = diretorio.Caminho() + "/tarifacao.fdb";
  {
    BancoTemporario p, t;
    PreencheEmMassa(p, t);
    std::filesystem::copy_file(p.Caminho(), principal);
    std::filesystem::copy_file(t.Caminho(), tarifacao);
  }
  // The [BD] section points at the main copy and [BDTARIFACAO] at the tariffing one, both on the
  // server's host.
  std::ofstream(diretorio.Caminho() + "/VORTALINEX.INI")
      << "[BD]\nServer=\\\\" << servidor->host << "\nAdv=1\nAdvServer=" << servidor->host << "\nAdvPath=" << principal
      << "\n\n[BDTARIFACAO]\nServer=" << servidor->host << "\nAdv=1\nAdvServer=" << servidor->host
      << "\nAdvPath=" << tarifacao << "\n";
  // WINDIR names the directory holding this INI for as long as windir lives.
  VariavelAmbiente windir("WINDIR", diretorio.Caminho());

  LogGravado log;
  UsuarioRoteirizado usuario(&log);
  TMDados dados(usuario);
  // The product goes through the server too, as SYSDBA. It starts before the preview and is
  // stopped before its counters are read.
  ProdutoAtualizando produto(servidor->Banco(principal), servidor->senhaSysdba, PrefixosDevidosAlternados());
  produto.Inicia();
  const FimExecucao fim = TExecucaoMigracao(dados, log, usuario, true).TimerAtivaTimer();
  produto.Para();

  EXPECT_EQ(fim, FimExecucao::Relatorio);
  VerificaRecusas(produto);
}

}  // namespace
