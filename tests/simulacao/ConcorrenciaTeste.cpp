// A preview on embedded databases while another connection of the same
// process, standing for the product, updates rows of the due area codes
// (ProdutoConcorrente.h).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "ApoioApp.h"
#include "BordaCliente.h"
#include "ClienteFirebird.h"
#include "StatusFirebird.h"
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

// A client of the product that waits for locks (WAIT, read committed, no
// time limit), run on a thread of its own: one update, committed.
class EscritorQueEspera {
 public:
  EscritorQueEspera(const std::string& banco, std::string comando) : banco_(banco), comando_(std::move(comando)) {}
  ~EscritorQueEspera() {
    if (fio_.joinable()) fio_.join();
  }
  void Inicia() { fio_ = std::thread([this] { Escreve(); }); }
  // Until the update has committed (or failed).
  std::string AguardaFim() {
    std::unique_lock<std::mutex> trava(m_);
    fim_.wait(trava, [&] { return terminou_; });
    return erro_;
  }

 private:
  void Escreve() {
    const ApiFirebird& api = ClienteFirebird::Api();
    ISC_STATUS_ARRAY status{};
    isc_db_handle banco = 0;
    isc_tr_handle transacao = 0;
    std::string erro;
    const char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A',
                        isc_dpb_password, 9, 'm', 'a', 's', 't', 'e', 'r', 'k', 'e', 'y'};
    const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
    auto falhou = [&] { return status[0] == 1 && status[1] != 0; };
    api.attach_database(status, 0, banco_.c_str(), &banco, sizeof dpb, dpb);
    if (!falhou()) api.start_transaction(status, &transacao, 1, &banco, sizeof tpb, tpb);
    if (!falhou()) api.dsql_execute_immediate(status, &banco, &transacao, 0, comando_.c_str(), 3, nullptr);
    if (!falhou()) api.commit_transaction(status, &transacao);
    if (falhou()) erro = "falha " + std::to_string(status[1]);
    ISC_STATUS_ARRAY ignorado{};
    if (transacao != 0) api.rollback_transaction(ignorado, &transacao);
    if (banco != 0) api.detach_database(ignorado, &banco);
    std::lock_guard<std::mutex> g(m_);
    erro_ = erro;
    terminou_ = true;
    fim_.notify_all();
  }

  std::string banco_, comando_;
  std::thread fio_;
  std::mutex m_;
  std::condition_variable fim_;
  bool terminou_ = false;
  std::string erro_;
};

// A writer that waits for locks and meets a row the preview holds for one
// area code goes on once that area code's work is over, not at the end of
// the preview: the writer starts while area code 21 is worked on the main
// database, after its prefixes were changed, and the next area code's work
// does not begin before the writer has committed. Were the writer kept until
// the preview's end, the preview would stop there for good.
TEST(SimulacaoConcorrencia, EscritorQueEsperaSegueAoFimDoDdd) {
  BancoTemporario principal, tarifacao;
  for (const char* p : {"('2188', 'C', 10021, '', '')", "('2288', 'C', 10022, '', '')"})
    principal.Executa(std::string("INSERT INTO PREFIXO VALUES ") + p);
  InstalacaoTeste instalacao(principal.Caminho(), tarifacao.Caminho());
  LogGravado log;
  UsuarioRoteirizado usuario(&log);
  TMDados dados(usuario);

  EscritorQueEspera escritor(principal.Caminho(), "UPDATE PREFIXO SET OPE_CODIGO = 'P' WHERE PRE_PREFIX = '2188'");
  bool iniciado = false, esperou = false;
  std::string erroEscritor;
  BordaCliente borda;
  borda.AntesDe([&](HandleFb, const std::string& texto) {
    if (log.linhas.empty()) return;
    const std::string& ultima = log.linhas.back();
    // 2188 is already marked 'CX' by then, in the preview's transaction.
    if (!iniciado && ultima == "Vortalinex: Verificando inserção dígito 9 em DDD 21" &&
        texto.rfind("SELECT * FROM CONTATO", 0) == 0) {
      iniciado = true;
      escritor.Inicia();
      // On until the server runs the writer's update, which then waits for
      // the row this preview holds (the preview stands still meanwhile).
      TIB_Connection monitor;
      TIB_Transaction leitura(monitor);
      TIB_Cursor cursor(monitor, leitura);
      monitor.SetDatabaseName(principal.Caminho());
      monitor.SetUsername("SYSDBA");
      monitor.SetPassword("masterkey");
      monitor.Connect();
      for (bool ativo = false; !ativo;) {
        leitura.StartTransaction();
        cursor.SQL.Clear();
        cursor.SQL.Add("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$SQL_TEXT CONTAINING "
                       "'OPE_CODIGO = ''P'''");
        cursor.First();
        ativo = cursor.Fields(0)->AsInteger() > 0;
        cursor.Close();
        leitura.Commit();
      }
    }
    if (iniciado && !esperou && ultima == "Vortalinex: Verificando inserção dígito 9 em DDD 22") {
      esperou = true;
      erroEscritor = escritor.AguardaFim();
    }
  });
  const FimExecucao fim = TExecucaoMigracao(dados, log, usuario, true).TimerAtivaTimer();

  ASSERT_TRUE(iniciado && esperou) << ::testing::PrintToString(log.linhas);
  EXPECT_EQ(erroEscritor, "");
  EXPECT_EQ(fim, FimExecucao::Relatorio) << ::testing::PrintToString(log.linhas);
  // The writer's change stands; the preview's is gone.
  EXPECT_EQ(principal.Consulta("SELECT PRE_TIPO, OPE_CODIGO FROM PREFIXO WHERE PRE_PREFIX = '2188'"),
            (std::vector<std::vector<std::string>>{{"C", "P"}}));
}

}  // namespace
