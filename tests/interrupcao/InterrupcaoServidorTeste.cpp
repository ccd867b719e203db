// The same as the embedded interruption test, with the databases on the
// private server: the client process is killed mid-run, the server is left to
// notice that the connection is gone, and the next run must still converge.
#include <gtest/gtest.h>

#include <signal.h>

#include "ApoioInterrupcao.h"
#include "ContasTeste.h"
#include "MDados.h"

namespace {

TEST(InterrupcaoServidor, ClienteMortoNoMeioDaExecucaoConvergeNaSeguinte) {
  const auto servidor = ServidorPrivado();
  if (!servidor) GTEST_SKIP() << "no private test server (INSERE9_FB_ESTADO)";
  GaranteContasProduto(*servidor);
  const ModeloInterrupcao modelo;
  const Referencia referencia = FazReferencia(modelo, servidor);
  ASSERT_EQ(referencia.falha, "");
  const long total = static_cast<long>(referencia.comandos.size());
  ASSERT_GT(total, 100);

  // A few points: in the creation and in the seed of each schedule, and in
  // each later part of the run.
  std::vector<long> pontos;
  for (long i = 0; i < total; ++i) {
    const std::string& c = referencia.comandos[i];
    if (c.rfind("CREATE INDEX DIGITO9_IDX2", 0) == 0 ||
        c.find("INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('21'") != std::string::npos)
      pontos.push_back(i + 1);
  }
  for (long parte = 1; parte <= 5; ++parte) pontos.push_back(total * parte / 6);

  for (long n : pontos) {
    EXPECT_EQ(VerificaPonto(modelo, servidor, referencia, n), "")
        << "interrompida antes do comando " << n << " de " << total << ": " << referencia.comandos[n - 1];
  }
}

// Run, undo and run again over the server, the undo through its own
// attachment as any other client's.
TEST(DesfazerServidor, ExecucaoDesfeitaVoltaAoInicioEANovaExecucaoRefaz) {
  const auto servidor = ServidorPrivado();
  if (!servidor) GTEST_SKIP() << "no private test server (INSERE9_FB_ESTADO)";
  GaranteContasProduto(*servidor);
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, servidor);
  EXPECT_EQ(IdaEVolta(instalacao), "");
}

// Every kind of byte through run and undo, over the server.
TEST(DesfazerServidor, CadaByteVoltaComoEstava) {
  const auto servidor = ServidorPrivado();
  if (!servidor) GTEST_SKIP() << "no private test server (INSERE9_FB_ESTADO)";
  GaranteContasProduto(*servidor);
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, servidor);
  EXPECT_EQ(BytesIdaEVolta(instalacao), "");
}

// An undo whose client is killed between the two phases of its commit: the
// server keeps both parts in limbo, and the next --desfazer commits them.
TEST(DesfazerServidor, MortoEntreAsDuasFasesConcluiNoSeguinte) {
  const auto servidor = ServidorPrivado();
  if (!servidor) GTEST_SKIP() << "no private test server (INSERE9_FB_ESTADO)";
  GaranteContasProduto(*servidor);
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, servidor);
  const std::string antes = SemDiario(instalacao.Despejo());
  ASSERT_EQ(instalacao.Console().status, 0);
  const Resultado morta = instalacao.Vigiada({"INSERE9_INTERROMPE_FASE=confirma"}, {"--desfazer"});
  ASSERT_EQ(morta.sinal, SIGKILL) << morta.saida << morta.erros;
  const Resultado seguinte = instalacao.Console({"--desfazer"});
  EXPECT_EQ(seguinte.status, 0) << seguinte.saida << seguinte.erros;
  EXPECT_NE(seguinte.saida.find("Tarifação: desfazer interrompido entre as duas fases da sua confirmação: transação "),
            std::string::npos)
      << seguinte.saida;
  const std::string depois = SemDiario(instalacao.Despejo());
  EXPECT_EQ(depois, antes) << Diferenca(antes, depois);
}

}  // namespace
