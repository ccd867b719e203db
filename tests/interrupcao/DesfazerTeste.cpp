// The way back from a run, through the console as a technician types it:
// run, list, preview the undo, undo; the databases come back as they were,
// and the next run redoes the same work. An undo that meets a row changed
// since changes nothing on that database and says which row; one killed
// anywhere converges when run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "ApoioInterrupcao.h"
#include "Diario.h"

namespace {

bool Contem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

TEST(Desfazer, ExecucaoDesfeitaVoltaAoInicioEANovaExecucaoRefaz) {
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  const std::string antes = instalacao.Despejo();

  const Resultado execucao = instalacao.Console();
  ASSERT_EQ(execucao.status, 0) << execucao.saida << execucao.erros;
  ASSERT_TRUE(Contem(execucao.saida, "registradas no diário como execução 1; para desfazê-las: ") &&
              Contem(execucao.saida, "insere9-console --desfazer 1\n"))
      << execucao.saida;
  const std::string depois = instalacao.Despejo();
  ASSERT_NE(SemDiario(depois), SemDiario(antes));

  const Resultado historico = instalacao.Console({"--historico"});
  EXPECT_EQ(historico.status, 0) << historico.erros;
  EXPECT_TRUE(Contem(historico.saida, "Execução 1: ")) << historico.saida;
  EXPECT_TRUE(Contem(historico.saida, "  Vortalinex: DDD 21: CONTATO 2 apagados, 2 incluídos, 2 alterados"))
      << historico.saida;
  EXPECT_EQ(instalacao.Despejo(), depois);

  const Resultado simulacao = instalacao.Console({"--simular", "--desfazer"});
  EXPECT_EQ(simulacao.status, 0) << simulacao.erros;
  EXPECT_TRUE(Contem(simulacao.saida, "Simulação: Vortalinex: ")) << simulacao.saida;
  EXPECT_TRUE(Contem(simulacao.saida, "alterações seriam desfeitas")) << simulacao.saida;
  EXPECT_EQ(instalacao.Despejo(), depois);

  const Resultado desfeita = instalacao.Console({"--desfazer"});
  EXPECT_EQ(desfeita.status, 0) << desfeita.saida << desfeita.erros;
  // The schedule the run created goes as well: only the journal stays.
  EXPECT_EQ(SemDiario(instalacao.Despejo()), SemDiario(antes)) << Diferenca(SemDiario(antes), SemDiario(instalacao.Despejo()));
  // Nothing left to undo.
  const Resultado nada = instalacao.Console({"--desfazer"});
  EXPECT_EQ(nada.status, 0);
  EXPECT_TRUE(Contem(nada.saida, "Nenhuma execução a desfazer no diário")) << nada.saida;

  const Resultado outra = instalacao.Console();
  EXPECT_EQ(outra.status, 0) << outra.saida << outra.erros;
  EXPECT_EQ(CopiasSemCodigo(SemDiario(instalacao.Despejo())), CopiasSemCodigo(SemDiario(depois)))
      << Diferenca(CopiasSemCodigo(SemDiario(depois)), CopiasSemCodigo(SemDiario(instalacao.Despejo())));
  EXPECT_EQ(Relatorio(outra.saida).size(), Relatorio(execucao.saida).size());
  const Resultado depoisDeTudo = instalacao.Console({"--historico"});
  EXPECT_TRUE(Contem(depoisDeTudo.saida, "; desfeita no Vortalinex em ")) << depoisDeTudo.saida;
  EXPECT_TRUE(Contem(depoisDeTudo.saida, "Execução 2: ")) << depoisDeTudo.saida;
}

// After the run, another client changes what the run left; the undo of that
// database changes nothing, names the row and ends with 3.
struct CasoConflito {
  const char* nome;
  const char* banco;
  const char* depois;     // the other client's statement after the run
  const char* linha;      // what the conflict line names
  const char* desfazer;   // the undo's argument, "" for the latest run
  bool segundaExecucao;   // a second run after the other client's statement
};

void PrintTo(const CasoConflito& caso, std::ostream* saida) { *saida << caso.nome; }

class DesfazerConflito : public testing::TestWithParam<CasoConflito> {};

TEST_P(DesfazerConflito, NadaMudaNaqueleBancoESaida3) {
  const CasoConflito& caso = GetParam();
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  const Resultado execucao = instalacao.Console();
  ASSERT_EQ(execucao.status, 0) << execucao.saida << execucao.erros;
  instalacao.Executa(caso.banco, caso.depois);
  if (caso.segundaExecucao) {
    const Resultado segunda = instalacao.Console();
    ASSERT_EQ(segunda.status, 0) << segunda.saida << segunda.erros;
    ASSERT_TRUE(Contem(segunda.saida, "como execução 2")) << segunda.saida;
  }
  const std::string antes = instalacao.Despejo();

  std::vector<std::string> opcoes = {"--desfazer"};
  if (*caso.desfazer) opcoes.push_back(caso.desfazer);
  const Resultado desfeita = instalacao.Console(opcoes);

  EXPECT_EQ(desfeita.status, 3) << desfeita.saida << desfeita.erros;
  EXPECT_TRUE(Contem(desfeita.saida, caso.linha)) << desfeita.saida;
  EXPECT_TRUE(Contem(desfeita.saida, "depois dela; nada foi alterado neste banco")) << desfeita.saida;
  const std::string depois = instalacao.Despejo();
  // The database with the conflict is as it was; the other one's undo stands.
  const std::string nome = std::string("=== ") + caso.banco + "\n";
  auto parte = [&](const std::string& despejo) {
    const auto inicio = despejo.find(nome);
    const auto fim = despejo.find("=== ", inicio + nome.size());
    return SemDiario(despejo.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
  };
  EXPECT_EQ(parte(depois), parte(antes)) << Diferenca(parte(antes), parte(depois));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DesfazerConflito,
    testing::Values(
        CasoConflito{"CopiaEditada", "principal.fdb",
                     "UPDATE CONTATO SET CNT_DESCRICAO = 'editado' WHERE CNT_FONE = '988120099'",
                     "Vortalinex: CONTATO \"", "",
                     false},
        CasoConflito{"GemeoApagado", "principal.fdb", "DELETE FROM PREFIXO WHERE PRE_PREFIX = '21988'",
                     "Vortalinex: PREFIXO \"21988\", alterado pela execução 1, foi alterado ou apagado depois dela",
                     "", false},
        CasoConflito{"ChaveReusada", "tarifacao.fdb", "INSERT INTO PREFIXO VALUES ('2188', 'F', 0, '', '')",
                     "Tarifação: PREFIXO \"2188\", apagado pela execução 1, tem a chave ocupada por outra linha", "",
                     false},
        CasoConflito{"ExecucaoPosteriorNasMesmasLinhas", "principal.fdb",
                     "UPDATE PREFIXO SET CID_CODIGO = 0 WHERE PRE_PREFIX = '21988'",
                     "Vortalinex: PREFIXO \"21988\", da execução 1, foi alterado depois pela execução 2", "1", true}),
    [](const auto& info) { return std::string(info.param.nome); });

// An update keeps only the columns it set: another client's edit of the
// rest of that row after the run is no conflict, and the undo leaves it.
TEST(Desfazer, EdicaoDeOutraColunaFicaDepoisDoDesfazer) {
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  const std::string antes = instalacao.Despejo();
  const Resultado execucao = instalacao.Console();
  ASSERT_EQ(execucao.status, 0) << execucao.saida << execucao.erros;
  // A prefix the run only updated (none of its records inserted or deleted it).
  instalacao.Executa("principal.fdb",
                     "UPDATE PREFIXO SET OPE_CODIGO = 'X9' WHERE PRE_PREFIX = (SELECT FIRST 1 D.DIA_CHAVE FROM "
                     "DIGITO9_DIARIO D JOIN PREFIXO P ON P.PRE_PREFIX = D.DIA_CHAVE WHERE D.DIA_TABELA = 'PREFIXO' AND "
                     "D.DIA_ACAO = 'U' AND NOT EXISTS (SELECT 1 FROM DIGITO9_DIARIO O WHERE O.DIA_TABELA = 'PREFIXO' "
                     "AND O.DIA_CHAVE = D.DIA_CHAVE AND O.DIA_ACAO <> 'U') ORDER BY D.DIA_ORDEM)");
  ASSERT_TRUE(Contem(instalacao.Despejo(), "X9"));

  const Resultado desfeita = instalacao.Console({"--desfazer"});
  EXPECT_EQ(desfeita.status, 0) << desfeita.saida << desfeita.erros;
  const std::string depois = instalacao.Despejo();
  EXPECT_TRUE(Contem(depois, "X9"));
  // Every prefix of the fixture had an empty carrier: with the edit taken
  // back, both databases are as before the run.
  instalacao.Executa("principal.fdb", "UPDATE PREFIXO SET OPE_CODIGO = '' WHERE OPE_CODIGO = 'X9'");
  EXPECT_EQ(SemDiario(instalacao.Despejo()), SemDiario(antes)) << Diferenca(SemDiario(antes), SemDiario(instalacao.Despejo()));
}

// A later run not undone stops the undo of an earlier one only where both
// journaled the same row: the same table and key, or for the schedule (no
// key) the same area code. The later run is written into the journal here,
// one record, so that each case names exactly what it shares.
TEST(Desfazer, ExecucaoPosteriorSoImpedeNasMesmasLinhas) {
  struct Caso {
    const char* nome;
    const char* registro;  // the later run's record: table, key, area code
    const char* linha;     // the conflict line, or "" for none
  };
  const Caso casos[] = {
      {"OutraChave", "'PREFIXO', 'nenhum', '21'", ""},
      {"MesmaChaveOutraTabela", "'CONTATO', (SELECT FIRST 1 DIA_CHAVE FROM DIGITO9_DIARIO WHERE DIA_CORRIDA = 1 AND "
                                "DIA_TABELA = 'PREFIXO' AND DIA_CHAVE IS NOT NULL), '21'",
       ""},
      {"MesmaChave", "'PREFIXO', '21988', '21'",
       "Vortalinex: PREFIXO \"21988\", da execução 1, foi alterado depois pela execução 2"},
      {"AgendaDoMesmoDdd", "'DIGITO9', NULL, '21'",
       "Vortalinex: DIGITO9 \"21\", da execução 1, foi alterado depois pela execução 2"},
  };
  const ModeloInterrupcao modelo;
  for (const Caso& caso : casos) {
    const Instalacao instalacao(modelo, std::nullopt);
    ASSERT_EQ(instalacao.Console().status, 0) << caso.nome;
    instalacao.Executa("principal.fdb", "INSERT INTO DIGITO9_CORRIDA (COR_ID) VALUES (2)");
    instalacao.Executa("principal.fdb",
                       std::string("INSERT INTO DIGITO9_DIARIO (DIA_CORRIDA, DIA_ORDEM, DIA_TABELA, DIA_CHAVE, DIA_DDD, "
                                   "DIA_ACAO) SELECT 2, 1, ") +
                           caso.registro + ", 'U' FROM RDB$DATABASE");
    const Resultado simulacao = instalacao.Console({"--simular", "--desfazer", "1"});
    if (*caso.linha) {
      EXPECT_EQ(simulacao.status, 3) << caso.nome << simulacao.saida;
      EXPECT_TRUE(Contem(simulacao.saida, caso.linha)) << caso.nome << simulacao.saida;
    } else {
      EXPECT_EQ(simulacao.status, 0) << caso.nome << simulacao.saida;
      EXPECT_FALSE(Contem(simulacao.saida, "foi alterado depois")) << caso.nome << simulacao.saida;
    }
  }
}

// Undoes the latest run, which must end well and leave both databases as
// `antes`, the journal's own tables aside.
void DesfazAte(const Instalacao& instalacao, const std::string& antes) {
  const Resultado desfeita = instalacao.Console({"--desfazer"});
  EXPECT_EQ(desfeita.status, 0) << desfeita.saida << desfeita.erros;
  const std::string depois = SemDiario(instalacao.Despejo());
  EXPECT_EQ(depois, SemDiario(antes)) << Diferenca(SemDiario(antes), depois);
}

// A column added to the phonebook, each entry's far wider than a journal made
// for the tables as they were can hold.
void AlargaAgenda(const Instalacao& instalacao) {
  instalacao.Executa("principal.fdb", "ALTER TABLE CONTATO ADD CNT_OBS VARCHAR(3000) CHARACTER SET NONE");
  instalacao.Executa("principal.fdb", "UPDATE CONTATO SET CNT_OBS = LPAD('', 2500, 'x') || CNT_CODIGO");
}

// A column added to the phonebook after the journal was made: the next run
// widens the journal, and the rows it deletes come back whole.
TEST(Desfazer, DiarioSeAlargaComATabela) {
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  ASSERT_EQ(instalacao.Console().status, 0);
  ASSERT_EQ(instalacao.Console({"--desfazer"}).status, 0);
  AlargaAgenda(instalacao);
  const std::string antes = instalacao.Despejo();

  const Resultado execucao = instalacao.Console();
  ASSERT_EQ(execucao.status, 0) << execucao.saida << execucao.erros;
  DesfazAte(instalacao, antes);
}

// A journal the run's account may not widen (made by another account): the
// log says so before any change, and an area code whose rows do not fit
// fails with its rows as they were.
TEST(Desfazer, DiarioQueNaoSePodeAlargarAvisaAntes) {
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  for (const std::string& comando : ComandosCriacaoDiario(LarguraMinimaDiario)) instalacao.Executa("principal.fdb", comando);
  AlargaAgenda(instalacao);
  const std::string antes = instalacao.Despejo();

  const Resultado execucao = instalacao.Console();
  EXPECT_EQ(execucao.status, 3) << execucao.saida << execucao.erros;
  const std::string aviso = "Vortalinex: o diário guarda linhas de até " + std::to_string(LarguraMinimaDiario) +
                            " bytes e não pôde ser alargado para ";
  ASSERT_TRUE(Contem(execucao.saida, aviso)) << execucao.saida;
  EXPECT_LT(execucao.saida.find(aviso), execucao.saida.find("Verificando inserção")) << execucao.saida;
  DesfazAte(instalacao, antes);
}

// A run in which an area code fails journals nothing of it; the undo of the
// rest brings both databases back.
TEST(Desfazer, DddQueFalhouNaoTemDiarioEORestoSeDesfaz) {
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  instalacao.Executa("principal.fdb", "CREATE EXCEPTION E_RECUSA 'recusado pelo cadastro'");
  instalacao.Executa("principal.fdb", "GRANT USAGE ON EXCEPTION E_RECUSA TO PUBLIC");
  instalacao.Executa("principal.fdb",
                     "CREATE TRIGGER T_MARCA FOR PREFIXO BEFORE UPDATE AS BEGIN IF (NEW.PRE_PREFIX STARTING WITH '21' "
                     "AND NEW.PRE_TIPO = 'CX') THEN EXCEPTION E_RECUSA; END");
  const std::string antes = instalacao.Despejo();

  const Resultado execucao = instalacao.Console();
  ASSERT_EQ(execucao.status, 3) << execucao.saida;
  ASSERT_TRUE(Contem(execucao.saida, "Vortalinex: DDD 21 não convertido: recusado pelo cadastro")) << execucao.saida;
  const Resultado historico = instalacao.Console({"--historico"});
  // Of area code 21 the main database journals its schedule's seed row alone.
  EXPECT_TRUE(Contem(historico.saida, "  Vortalinex: DDD 21: DIGITO9 1 incluídos\n")) << historico.saida;
  EXPECT_TRUE(Contem(historico.saida, "Tarifação: DDD 21:")) << historico.saida;

  DesfazAte(instalacao, antes);
}

// An undo killed just before any of its statements, then run again to the
// end, leaves both databases as an undo never interrupted.
TEST(Desfazer, DesfazerInterrompidoConvergeNoSeguinte) {
  const ModeloInterrupcao modelo;
  std::string inicial, referencia;
  std::vector<std::string> comandos;
  {
    const Instalacao instalacao(modelo, std::nullopt);
    inicial = SemDiario(instalacao.Despejo());
    ASSERT_EQ(instalacao.Console().status, 0);
    const std::string lista = instalacao.Diretorio() + "/comandos.txt";
    const Resultado desfeita = instalacao.Interrompida(0, lista, {"--desfazer"});
    ASSERT_EQ(desfeita.status, 0) << desfeita.saida << desfeita.erros;
    referencia = SemDiario(instalacao.Despejo());
    ASSERT_EQ(referencia, inicial);
    std::ifstream arquivo(lista);
    for (std::string linha; std::getline(arquivo, linha);) comandos.push_back(linha);
  }
  ASSERT_GE(comandos.size(), 40u);

  std::vector<long> pontos;
  for (long k = 1; k <= 32; ++k) pontos.push_back(1 + (static_cast<long>(comandos.size()) - 1) * k / 33);
  std::vector<std::string> motivos(pontos.size());
  std::atomic<std::size_t> proximo{0};
  auto trabalha = [&] {
    for (std::size_t k; (k = proximo++) < pontos.size();) {
      const Instalacao instalacao(modelo, std::nullopt);
      if (instalacao.Console().status != 0) {
        motivos[k] = "a execução falhou";
        continue;
      }
      const Resultado morta = instalacao.Interrompida(pontos[k], "", {"--desfazer"});
      if (morta.sinal == 0) {
        motivos[k] = "não foi interrompido: " + std::to_string(morta.status);
        continue;
      }
      const Resultado desfeita = instalacao.Console({"--desfazer"});
      if (desfeita.status != 0) {
        motivos[k] = "o desfazer seguinte saiu com " + std::to_string(desfeita.status) + ": " + desfeita.saida;
        continue;
      }
      const std::string final = SemDiario(instalacao.Despejo());
      if (final != referencia) motivos[k] = Diferenca(referencia, final);
    }
  };
  std::vector<std::thread> trabalhadores;
  for (unsigned t = 0; t < 2; ++t) trabalhadores.emplace_back(trabalha);
  for (auto& t : trabalhadores) t.join();
  for (std::size_t k = 0; k < pontos.size(); ++k)
    EXPECT_EQ(motivos[k], "") << "interrompido antes do comando " << pontos[k] << " de " << comandos.size() << ": "
                              << comandos[pontos[k] - 1];
}

}  // namespace
