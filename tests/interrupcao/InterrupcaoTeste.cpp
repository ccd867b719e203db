// A run killed at any statement and then run again to the end leaves both
// databases exactly as one run that was never interrupted.
//
// The statements of an uninterrupted run are counted first (their number
// changes with the engine; nothing here depends on it). Then, for each chosen
// point N, on fresh copies of the fixture databases: insere9-interrompido is
// killed with SIGKILL just before its N-th statement reaches the database,
// insere9-console runs to the end, and the text dump of both databases and
// the closing report are compared with those of the uninterrupted run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "ApoioInterrupcao.h"

namespace {

TEST(Interrupcao, ExecucaoInterrompidaEmQualquerComandoConvergeNaSeguinte) {
  const ModeloInterrupcao modelo;
  const Referencia referencia = FazReferencia(modelo, std::nullopt);
  ASSERT_EQ(referencia.falha, "");
  // The fixture does reach every phase, and the schedules were created.
  for (const char* linha : {"Vortalinex: Verificando inserção dígito 9 em DDD 21",
                            "Tarifação: Verificando inserção dígito 9 em DDD 11",
                            "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD 21",
                            "Tarifação: Verificando remoção de prefixo celular com 8 dígitos DDD 11",
                            "Tarifação: Verificando prefixos"}) {
    ASSERT_NE(std::find(referencia.log.begin(), referencia.log.end(), linha), referencia.log.end()) << linha;
  }
  for (const char* trecho : {"=== principal.fdb\n", "=== tarifacao.fdb\n", "== DIGITO9 indices\nDIGITO9_IDX1|"})
    ASSERT_NE(referencia.despejo.find(trecho), std::string::npos) << trecho;

  const std::vector<long> pontos = PontosDeInterrupcao(referencia.comandos, 40);
  ASSERT_GE(pontos.size(), 50u);

  // Every point stands alone (its own copies, its own processes): two at a time.
  std::vector<std::string> motivos(pontos.size());
  std::atomic<std::size_t> proximo{0};
  auto trabalha = [&] {
    for (std::size_t k; (k = proximo++) < pontos.size();) motivos[k] = VerificaPonto(modelo, std::nullopt, referencia, pontos[k]);
  };
  std::vector<std::thread> trabalhadores;
  for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) trabalhadores.emplace_back(trabalha);
  for (auto& t : trabalhadores) t.join();

  for (std::size_t k = 0; k < pontos.size(); ++k) {
    EXPECT_EQ(motivos[k], "") << "interrompida antes do comando " << pontos[k] << " de "
                              << referencia.comandos.size() << ": " << referencia.comandos[pontos[k] - 1];
  }
  std::cout << pontos.size() << " pontos de interrupção entre " << referencia.comandos.size() << " comandos\n";
}

}  // namespace
