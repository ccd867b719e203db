// What the interruption tests share: running the programs as child
// processes, the fixture installation and its fresh copies, the dumps and the
// choice of the points where a run is killed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ApoioApp.h"
#include "BancoTeste.h"

struct Resultado {
  int status = -1;  // exit status, -1 when ended by a signal
  int sinal = 0;    // the signal that ended it
  std::string saida;
  std::string erros;
};

std::vector<std::string> Linhas(const std::string& texto);
// The closing report: from its heading to the end of the log, without the
// journal's closing line.
std::vector<std::string> Relatorio(const std::string& saida);
// The first lines where two texts differ, for a failure report.
std::string Diferenca(const std::string& esperado, const std::string& obtido);

// Both databases of the fixture, made once: a few area codes with a handful
// of rows each and no schedule table, so that one run creates and seeds both
// schedules and, the seeded dates being past, inserts, removes and cleans up.
class ModeloInterrupcao {
 public:
  ModeloInterrupcao();
  const std::string& Principal() const { return principal_.Caminho(); }
  const std::string& Tarifacao() const { return tarifacao_.Caminho(); }

 private:
  BancoTemporario principal_;
  BancoTemporario tarifacao_;
};

// A fresh copy of the fixture's databases with the configuration file that
// names them, by path (embedded) or through `servidor`.
class Instalacao {
 public:
  Instalacao(const ModeloInterrupcao& modelo, const std::optional<ServidorTeste>& servidor);
  // A fresh copy of another installation's databases as they stand now.
  Instalacao(const Instalacao& origem, const std::optional<ServidorTeste>& servidor);

  // insere9-console with `opcoes`, run to the end.
  Resultado Console(const std::vector<std::string>& opcoes = {}) const;
  // insere9-interrompido killed just before its n-th statement (0: never),
  // writing its statements to `comandos` when not empty, with `opcoes`.
  Resultado Interrompida(long n, const std::string& comandos = "", const std::vector<std::string>& opcoes = {}) const;
  // insere9-interrompido with `ambiente` added (its INSERE9_RECUSA_*,
  // INSERE9_INTERROMPE_* settings) and `opcoes`.
  Resultado Vigiada(const std::vector<std::string>& ambiente, const std::vector<std::string>& opcoes = {}) const;
  // Both databases as text.
  std::string Despejo() const;
  // The same with the journal's rows: what must not change at all.
  std::string DespejoComDiario() const;
  // Vigiada, then both databases as text (journal rows included) from the
  // same process once its work is over, into `despejo`.
  Resultado VigiadaComDespejo(const std::vector<std::string>& ambiente, const std::vector<std::string>& opcoes,
                              std::string& despejo) const;
  // insere9-interrompido with `opcoes` run again and again in one process,
  // the k-th time (k from `de` to `ate`) refusing statement k with
  // codigos[(k - 1) % size]; per k, its exit status (-1 when it never ended)
  // and both databases as text (journal rows included) once it was over.
  struct Recusada {
    int status = -1;
    std::string despejo;
  };
  std::vector<Recusada> RecusasEmSequencia(long de, long ate, const std::vector<long>& codigos,
                                           const std::vector<std::string>& opcoes) const;
  const std::string& Diretorio() const { return diretorio_.Caminho(); }
  // "principal.fdb" or "tarifacao.fdb" as a connection string.
  std::string Banco(const std::string& arquivo) const;
  // Runs one statement on that database as SYSDBA, committed: another client.
  void Executa(const std::string& arquivo, const std::string& sql) const;

 private:
  Instalacao(const std::string& principal, const std::string& tarifacao, const std::optional<ServidorTeste>& servidor);
  std::vector<std::string> Ambiente() const;
  std::string Despeja(bool comDiario) const;

  DiretorioTemporario diretorio_;
  std::optional<ServidorTeste> servidor_;
};

// The uninterrupted run: its dumps, its report, and its statements as the
// harness counted them (the harness's own run must leave the same dump).
struct Referencia {
  std::string despejo;
  std::vector<std::string> relatorio;
  std::vector<std::string> log;
  std::vector<std::string> comandos;
  std::string falha;  // why no reference could be made; empty when it was
};
Referencia FazReferencia(const ModeloInterrupcao& modelo, const std::optional<ServidorTeste>& servidor);

// Kills a run before statement n on a fresh copy, runs the console runner to
// the end, compares. Empty when the databases and the report came out equal
// to the reference; otherwise what differed.
std::string VerificaPonto(const ModeloInterrupcao& modelo, const std::optional<ServidorTeste>& servidor,
                          const Referencia& referencia, long n);

// A dump without the journal's own tables (their names, columns, indexes
// and rights): what a run and its undo must leave as it was.
std::string SemDiario(const std::string& despejo);

// Run, undo, run again on `instalacao`: the undo must bring both databases
// back to what they were (the journal's own tables aside), the second run to
// what the first left (phonebook copies compared without their codes).
// Empty when so; otherwise what differed.
std::string IdaEVolta(const Instalacao& instalacao);
// The phonebook rows of a dump without their codes, sorted: entries an undo
// puts back lie elsewhere in the table, and a run reads an area code's
// entries in the table's order, so the next run may give the same copies
// each other's new codes.
std::string CopiasSemCodigo(const std::string& despejo);

// Rows whose columns hold every kind of byte an undo must give back as the
// run found it (trailing blanks, TAB and other control bytes, NUL, the
// journal's own separator 0x1F and escape 0x1E, bytes above 0x7F, the
// journal's field marks, and the longest values the columns take, whole
// columns of those bytes), put into both databases of `instalacao` where the
// run will update and delete them: area code 21's prefixes (marked and then
// deleted, some of them first given a city code), phonebook entries (copied,
// flagged, then deleted), generic prefixes (retyped). Gives, per value, its
// bytes as the dump writes them, in the order they were put in.
struct ValorDeBytes {
  std::string nome;
  std::string bytes;
};
const std::vector<ValorDeBytes>& ValoresDeBytes();
void SemeiaBytes(const Instalacao& instalacao);
// Seeds `instalacao` (SemeiaBytes), runs, undoes: every seeded row must be
// changed by the run and come back from the undo byte for byte, on both
// databases. Empty when so; otherwise what differed. `tabela` gets one line
// per value: its name, its bytes as the dump writes them, and what became of
// it.
std::string BytesIdaEVolta(const Instalacao& instalacao, std::vector<std::string>* tabela = nullptr);
// The SQL expression that gives exactly these bytes, in character set NONE.
std::string ExpressaoDeBytes(const std::string& bytes);

// Statement numbers (from 1) where the schedule is being created or seeded
// (every one of them, and the one after the last seed row), and `espalhados`
// more spread evenly over the rest of the run.
std::vector<long> PontosDeInterrupcao(const std::vector<std::string>& comandos, long espalhados);
