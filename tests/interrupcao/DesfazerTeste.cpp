// The way back from a run, through the console as a technician types it:
// run, list, preview the undo, undo; the databases come back as they were,
// and the next run redoes the same work. An undo that meets a row changed
// since changes nothing on that database and says which row; one killed
// anywhere converges when run again.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "ApoioInterrupcao.h"
#include "Diario.h"
#include "IBAcesso.h"

namespace {

bool Contem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

// The lines of an undo's log that name a row it stopped on (and the count of
// the rest past the first 50), without a preview's "Simulação: ".
std::vector<std::string> LinhasDeConflito(const std::string& saida) {
  std::vector<std::string> linhas;
  for (const std::string& linha : Linhas(saida)) {
    const bool nomeia = Contem(linha, " depois dela") && !Contem(linha, "não desfeita");
    if (nomeia || Contem(linha, "tem a chave ocupada") || Contem(linha, "não pode ser desfeito") ||
        linha.rfind("… e mais ", 0) == 0)
      linhas.push_back(linha);
  }
  return linhas;
}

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

// After the run, another client changes what the run left; the undo changes
// nothing on either database, names the row and ends with 3.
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

TEST_P(DesfazerConflito, NadaMudaEmNenhumBancoESaida3) {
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
  // The preview names the same rows.
  std::vector<std::string> previa = {"--simular"};
  previa.insert(previa.end(), opcoes.begin(), opcoes.end());
  const Resultado simulada = instalacao.Console(previa);
  const Resultado desfeita = instalacao.Console(opcoes);

  EXPECT_EQ(desfeita.status, 3) << desfeita.saida << desfeita.erros;
  EXPECT_TRUE(Contem(desfeita.saida, caso.linha)) << desfeita.saida;
  EXPECT_TRUE(Contem(desfeita.saida, "depois dela (")) << desfeita.saida;
  EXPECT_TRUE(Contem(desfeita.saida, "); nada foi alterado em nenhum dos bancos")) << desfeita.saida;
  EXPECT_EQ(simulada.status, 3) << simulada.saida << simulada.erros;
  EXPECT_EQ(LinhasDeConflito(simulada.saida), LinhasDeConflito(desfeita.saida)) << simulada.saida << desfeita.saida;
  // Neither database changed: the one without a conflict was not undone either.
  EXPECT_EQ(instalacao.Despejo(), antes) << Diferenca(antes, instalacao.Despejo());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DesfazerConflito,
    testing::Values(
        CasoConflito{"CopiaEditada", "principal.fdb",
                     "UPDATE CONTATO SET CNT_DESCRICAO = 'editado' WHERE CNT_FONE = '988120099'",
                     "Vortalinex: CONTATO \"", "",
                     false},
        CasoConflito{"GemeoApagado", "principal.fdb", "DELETE FROM PREFIXO WHERE PRE_PREFIX = '21988'",
                     "Vortalinex: PREFIXO \"21988\", incluído pela execução 1, foi alterado ou apagado depois dela",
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

// Values of every kind of byte in every column the run changes, on both
// databases: the run deletes or updates them, the undo gives each back
// exactly (the dump compares byte for byte).
TEST(Desfazer, CadaByteVoltaComoEstava) {
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  std::vector<std::string> tabela;
  EXPECT_EQ(BytesIdaEVolta(instalacao, &tabela), "");
  for (const std::string& linha : tabela) std::cout << "  " << linha << "\n";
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
  EXPECT_TRUE(Contem(historico.saida, "  Vortalinex: DDD 21: DIGITO9 1 incluído\n")) << historico.saida;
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

namespace {

// Error codes a refused statement gets, in turn: a trigger's exception, a
// lock conflict, a missing right.
constexpr long CodigosRecusa[] = {335544517, 335544345, 335544352};

// Whether statement `texto` of an undo comes after its commit: the drop of
// the tables the run made, on a connection of its own.
bool DepoisDaConfirmacao(const std::string& texto) {
  return texto.find("AND DIA_ACAO = 'C'") != std::string::npos;
}

// An installation after one run of the fixture, copied for each case: the
// dumps before and after that run, and the statements of an undo of it.
struct DepoisDeUmaExecucao {
  ModeloInterrupcao modelo;
  Instalacao feita{modelo, std::nullopt};
  std::string inicial;  // before the run, the journal's tables aside
  std::string executada;
  std::vector<std::string> comandos;  // of an undo, as the edge saw them

  DepoisDeUmaExecucao() {
    inicial = SemDiario(feita.Despejo());
    const Resultado execucao = feita.Console();
    if (execucao.status != 0) throw std::runtime_error("a execução saiu com " + std::to_string(execucao.status));
    executada = feita.Despejo();
    const Instalacao contagem(feita, std::nullopt);
    const std::string lista = contagem.Diretorio() + "/comandos.txt";
    const Resultado desfeita = contagem.Interrompida(0, lista, {"--desfazer"});
    if (desfeita.status != 0) throw std::runtime_error("o desfazer contado saiu com " + std::to_string(desfeita.status));
    std::ifstream arquivo(lista);
    for (std::string linha; std::getline(arquivo, linha);) comandos.push_back(linha);
  }
};

// After an undo that did not finish: the next one completes and leaves both
// databases as before the run. Empty when so.
std::string SeguinteCompleta(const Instalacao& copia, const std::string& inicial) {
  const Resultado seguinte = copia.Console({"--desfazer"});
  if (seguinte.status != 0)
    return "o desfazer seguinte saiu com " + std::to_string(seguinte.status) + ": " + seguinte.saida;
  const std::string final = SemDiario(copia.Despejo());
  if (final != inicial) return "depois do desfazer seguinte:\n" + Diferenca(inicial, final);
  return "";
}

}  // namespace

// Each statement of an undo refused in turn, as the server would refuse it
// (a trigger's exception, a lock conflict, a missing right), and each of the
// two phases of its commit: the undo ends with 2 or 3, and the next
// --desfazer completes. Up to the commit both databases are exactly as the
// run left them, journal included (compared in the refused program itself,
// once its work is over), so the refusals follow one another on the same
// copy, in one process, and an undo with no refusal completes from that
// state at the end.
// Past the commit only the drop of the tables the run made can be refused:
// the undo stands on both, and the table is left for the next undo. A
// refused second phase leaves both parts prepared, for the next undo to
// commit.
TEST(Desfazer, CadaComandoRecusadoDeixaOsDoisBancosComoEstavam) {
  const DepoisDeUmaExecucao base;
  const std::size_t total = base.comandos.size();
  ASSERT_GE(total, 20u);
  std::size_t confirmacao = total;  // the first statement after the commit
  for (std::size_t k = 0; k < total && confirmacao == total; ++k)
    if (DepoisDaConfirmacao(base.comandos[k])) confirmacao = k;
  ASSERT_LT(confirmacao, total) << "sem tabela criada a apagar";
  const std::string executada = base.feita.DespejoComDiario();

  // 0..total-1: the statements; total: the first phase; total+1: the second.
  std::vector<std::string> motivos(total + 2);
  std::vector<int> status(total + 2, -1);
  auto ambiente = [&](std::size_t k) {
    std::vector<std::string> a = {"INSERE9_RECUSA_CODIGO=" + std::to_string(CodigosRecusa[k % 3])};
    if (k < total)
      a.push_back("INSERE9_RECUSA_EM=" + std::to_string(k + 1));
    else
      a.push_back(std::string("INSERE9_RECUSA_FASE=") + (k == total ? "prepara" : "confirma"));
    return a;
  };
  auto saidaValida = [&](std::size_t k, const Resultado& r) {
    status[k] = r.status;
    if (r.status == 2 || r.status == 3) return true;
    motivos[k] = "saiu com " + std::to_string(r.status) + ": " + r.saida + r.erros;
    return false;
  };
  std::vector<std::size_t> sozinhos;
  for (std::size_t k = confirmacao; k < total; ++k) sozinhos.push_back(k);
  sozinhos.push_back(total + 1);

  std::vector<std::string> finais(1);
  // Up to the commit: all in one process, one refusal after another on the
  // same copy, the dump after each.
  auto emSequencia = [&] {
    const Instalacao copia(base.feita, std::nullopt);
    const std::vector<long> codigos(std::begin(CodigosRecusa), std::end(CodigosRecusa));
    const std::vector<Instalacao::Recusada> recusadas =
        copia.RecusasEmSequencia(1, static_cast<long>(confirmacao), codigos, {"--desfazer"});
    for (std::size_t k = 0; k < confirmacao; ++k) {
      Resultado r;
      r.status = recusadas[k].status;
      if (saidaValida(k, r) && recusadas[k].despejo != executada)
        motivos[k] = "um banco mudou:\n" + Diferenca(executada, recusadas[k].despejo);
    }
    // The first phase refused, on the same copy.
    std::string despejo;
    const Resultado r = copia.VigiadaComDespejo(ambiente(total), {"--desfazer"}, despejo);
    if (saidaValida(total, r) && despejo != executada) motivos[total] = "um banco mudou:\n" + Diferenca(executada, despejo);
    finais[0] = SeguinteCompleta(copia, base.inicial);
  };
  // Past the commit, and the second phase: a copy each.
  auto sozinhas = [&] {
    for (const std::size_t k : sozinhos) {
      const Instalacao sozinha(base.feita, std::nullopt);
      const Resultado r = sozinha.Vigiada(ambiente(k), {"--desfazer"});
      if (!saidaValida(k, r)) continue;
      if (k < total) {
        // Undone on both; the table the run made may be left, empty.
        const std::string agora = SemDiario(sozinha.Despejo());
        if (agora.find("\n== DIGITO9\n") == std::string::npos && agora != base.inicial) {
          motivos[k] = "depois da confirmação:\n" + Diferenca(base.inicial, agora);
          continue;
        }
      }
      motivos[k] = SeguinteCompleta(sozinha, base.inicial);
    }
  };
  std::thread outro(sozinhas);
  emSequencia();
  outro.join();

  EXPECT_EQ(finais[0], "");
  std::size_t saida2 = 0, saida3 = 0;
  for (std::size_t k = 0; k < total + 2; ++k) {
    if (status[k] == 2) ++saida2;
    if (status[k] == 3) ++saida3;
    const std::string qual = k < total ? "comando " + std::to_string(k + 1) + " de " + std::to_string(total) + ": " +
                                             base.comandos[k].substr(0, 160)
                                       : (k == total ? "primeira fase" : "segunda fase");
    EXPECT_EQ(motivos[k], "") << "recusado: " << qual;
  }
  std::cout << "  " << total << " comandos e as 2 fases recusados: " << saida2 << " com saída 2, " << saida3
            << " com saída 3; " << confirmacao << " comandos antes da confirmação, " << total - confirmacao
            << " depois\n";
}

// An undo killed between the two phases of its commit: both databases hold
// their part in limbo. The next --desfazer commits both (the tariffing
// database's part also when the main one was committed meanwhile, as the
// client would have done next), and one whose main part alone was prepared
// is rolled back and done again.
TEST(Desfazer, MortoEntreAsDuasFasesConcluiNoSeguinte) {
  const DepoisDeUmaExecucao base;
  struct Caso {
    const char* nome;
    const char* fase;             // where the undo is killed
    const char* resolveAntes;     // a part finished by hand first: "principal" committed, "tarifacao" rolled back
  };
  const Caso casos[] = {
      {"AntesDaPrimeiraFase", "prepara", ""},
      {"EntreAsFases", "confirma", ""},
      {"PrincipalJaConfirmado", "confirma", "principal"},
      {"TarifacaoDescartada", "confirma", "tarifacao"},
  };
  for (const Caso& caso : casos) {
    const Instalacao copia(base.feita, std::nullopt);
    const Resultado morta = copia.Vigiada({std::string("INSERE9_INTERROMPE_FASE=") + caso.fase}, {"--desfazer"});
    ASSERT_EQ(morta.sinal, SIGKILL) << caso.nome << morta.saida;
    if (std::string(caso.fase) == "confirma") {
      // Both parts wait in limbo; the history only says so.
      const Resultado historico = copia.Console({"--historico"});
      EXPECT_TRUE(Contem(historico.saida, "deixou a transação ")) << caso.nome << historico.saida;
    }
    if (*caso.resolveAntes) {
      const bool principal = std::string(caso.resolveAntes) == "principal";
      TIB_Connection conexao;
      TIB_Transaction transacao(conexao);
      conexao.SetDatabaseName(copia.Banco(principal ? "principal.fdb" : "tarifacao.fdb"));
      conexao.SetUsername("SYSDBA");
      conexao.SetPassword("masterkey");
      conexao.Connect();
      transacao.StartTransaction();
      const std::vector<TransacaoEmLimbo> limbo = TransacoesEmLimbo(transacao);
      transacao.Commit();
      ASSERT_EQ(limbo.size(), 1u) << caso.nome;
      EncerraTransacaoEmLimbo(conexao, limbo[0].id, principal);
      conexao.Disconnect();
    }
    const Resultado seguinte = copia.Console({"--desfazer"});
    EXPECT_EQ(seguinte.status, 0) << caso.nome << seguinte.saida << seguinte.erros;
    if (std::string(caso.fase) == "confirma") {
      const std::string esperado = std::string(caso.resolveAntes) == "tarifacao" ? " descartada" : " confirmada";
      EXPECT_TRUE(Contem(seguinte.saida, "entre as duas fases da sua confirmação: transação ")) << caso.nome;
      EXPECT_TRUE(Contem(seguinte.saida, esperado)) << caso.nome << seguinte.saida;
    }
    const std::string final = SemDiario(copia.Despejo());
    EXPECT_EQ(final, base.inicial) << caso.nome << Diferenca(base.inicial, final);
    const Resultado nada = copia.Console({"--desfazer"});
    EXPECT_TRUE(Contem(nada.saida, "Nenhuma execução a desfazer")) << caso.nome << nada.saida;
  }
}

// More rows stop an undo than a log should list: the first 50 are named, one
// line each, then how many more; the preview names the same ones, and
// neither database changes.
TEST(Desfazer, ConflitosAlemDe50SaoContados) {
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  SemeiaBytes(instalacao);
  const Resultado execucao = instalacao.Console();
  ASSERT_EQ(execucao.status, 0) << execucao.saida;
  // The nine-digit twins the run inserted for the seeded prefixes, edited
  // on both databases.
  for (const char* banco : {"principal.fdb", "tarifacao.fdb"}) {
    instalacao.Executa(banco, "UPDATE PREFIXO SET CID_CODIGO = 77 WHERE PRE_PREFIX STARTING WITH '2195' OR "
                              "PRE_PREFIX STARTING WITH '2196'");
  }
  const std::string antes = instalacao.DespejoComDiario();
  const Resultado simulada = instalacao.Console({"--simular", "--desfazer"});
  const Resultado desfeita = instalacao.Console({"--desfazer"});
  EXPECT_EQ(desfeita.status, 3) << desfeita.saida;
  EXPECT_EQ(instalacao.DespejoComDiario(), antes);

  const std::vector<std::string> linhas = LinhasDeConflito(desfeita.saida);
  ASSERT_EQ(linhas.size(), 51u) << desfeita.saida;
  std::size_t nomeadas[2] = {0, 0};
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_TRUE(Contem(linhas[i], "PREFIXO \"219")) << linhas[i];
    ++nomeadas[linhas[i].rfind("Vortalinex: ", 0) == 0 ? 0 : 1];
  }
  // Every row once, and the count of the rest agrees with the total.
  std::set<std::string> distintas(linhas.begin(), linhas.begin() + 50);
  EXPECT_EQ(distintas.size(), 50u);
  const std::string resumo = "Execução 1 não desfeita: ";
  const auto onde = desfeita.saida.find(resumo);
  ASSERT_NE(onde, std::string::npos) << desfeita.saida;
  const long total = std::stol(desfeita.saida.substr(onde + resumo.size()));
  EXPECT_GE(total, 66);  // at least the 33 twins on each database
  EXPECT_EQ(linhas[50], "… e mais " + std::to_string(total - 50) + " linhas") << desfeita.saida;
  EXPECT_TRUE(Contem(desfeita.saida, " linhas mudaram depois dela (Vortalinex ")) << desfeita.saida;
  EXPECT_TRUE(Contem(desfeita.saida, "; nada foi alterado em nenhum dos bancos")) << desfeita.saida;
  EXPECT_EQ(simulada.status, 3);
  EXPECT_EQ(LinhasDeConflito(simulada.saida), linhas) << simulada.saida;
}

// The history counts the rows a run changed: an update that left what it
// set as it was is not counted (a trailing blank is a change), and each
// count agrees with its number.
TEST(Desfazer, HistoricoContaSoAsLinhasQueMudaram) {
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  ASSERT_EQ(instalacao.Console().status, 0);
  // A second run written into the journal, record by record.
  instalacao.Executa("principal.fdb", "INSERT INTO DIGITO9_CORRIDA (COR_ID) VALUES (2)");
  const char* const registros[] = {
      "1, 'I', 'a', NULL, 'Va'",
      "2, 'U', 'b', 'VC', 'VCX'",
      "3, 'U', 'c', 'VCEL', 'VCEL '",
      "4, 'U', 'd', 'VA', 'VA'",
      "5, 'U', 'e', 'N', 'N'",
      "6, 'U', 'f', 'VCEL ', 'VCEL '",
      "7, 'D', 'g', 'Vg', NULL",
  };
  for (const char* registro : registros) {
    instalacao.Executa("principal.fdb", std::string("INSERT INTO DIGITO9_DIARIO (DIA_CORRIDA, DIA_DDD, DIA_TABELA, "
                                                    "DIA_ORDEM, DIA_ACAO, DIA_CHAVE, DIA_ANTES, DIA_DEPOIS) VALUES "
                                                    "(2, '31', 'PREFIXO', ") +
                                            registro + ")");
  }
  const Resultado historico = instalacao.Console({"--historico"});
  EXPECT_EQ(historico.status, 0);
  EXPECT_TRUE(Contem(historico.saida, "  Vortalinex: DDD 31: PREFIXO 1 apagado, 1 incluído, 2 alterados\n"))
      << historico.saida;
  // The table the first run made, as such.
  EXPECT_TRUE(Contem(historico.saida, "limpeza e tabela: DIGITO9 criada")) << historico.saida;
  EXPECT_FALSE(Contem(historico.saida, " 1 apagados")) << historico.saida;
  EXPECT_FALSE(Contem(historico.saida, " 1 incluídos")) << historico.saida;
  EXPECT_FALSE(Contem(historico.saida, " 1 alterados")) << historico.saida;
}

// A run undone on one database only (as an undo of an earlier version,
// which undid one database at a time, could leave it) is what a --desfazer
// without a number finishes first, before a later run.
TEST(Desfazer, ExecucaoDesfeitaSoNumBancoEAPrimeiraAConcluir) {
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  const std::string inicial = SemDiario(instalacao.Despejo());
  ASSERT_EQ(instalacao.Console().status, 0);
  // Undone on both, then the main database's mark taken back: as if only
  // the tariffing database had been undone. And a later run on the main one.
  ASSERT_EQ(instalacao.Console({"--desfazer"}).status, 0);
  const std::string desfeito = SemDiario(instalacao.Despejo());
  ASSERT_EQ(desfeito, inicial);
  instalacao.Executa("principal.fdb", "UPDATE DIGITO9_CORRIDA SET COR_DESFEITA = NULL WHERE COR_ID = 1");
  instalacao.Executa("principal.fdb", "INSERT INTO DIGITO9_CORRIDA (COR_ID) VALUES (2)");
  const Resultado simulada = instalacao.Console({"--simular", "--desfazer"});
  EXPECT_TRUE(Contem(simulada.saida, "Simulação: desfazendo a execução 1: ")) << simulada.saida;
  EXPECT_TRUE(Contem(simulada.saida, "Tarifação: a execução 1 já foi desfeita em ")) << simulada.saida;
}
