// A refused statement fails at most the step it belongs to, never the run.
//
// The statements of an uninterrupted run over the small fixture are counted
// first, with the state of both databases at the start of each step (each
// line the run logs opens one; before the phases, every statement does).
// Then, for every statement k of the run, on fresh copies of the fixture and
// in this process (the console runner's own entry point, embedded
// databases), the client's edge refuses the k-th statement as the server
// would: a trigger's exception, a lock conflict or a missing right, in turn.
// For each k:
// - the run reaches its report (exit 3, or 0 when the refused statement was
//   tried again and went through, leaving exactly the uninterrupted run's
//   tables), or it stops with exit 2 on a statement it cannot go on without
//   (the schedule's and the journal's set-up, the city-code repair refused
//   for a reason other than a conflict, the report's reads), leaving both
//   databases as they were when that step began: nothing half-done;
// - the area code whose step was refused is on that database exactly as
//   that step found it, its journal rows included, or as the uninterrupted
//   run left it (the statement was repeated and went through); a row refused
//   for its own data (a trigger's exception on a single row) is named in
//   the log and may be all that differs;
// - every other area code, on both databases, ends as in the uninterrupted
//   run (phonebook copies compared without their codes, which are taken in
//   reading order);
// - a second run with no refusal leaves both databases as the uninterrupted
//   run did.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ApoioInterrupcao.h"
#include "BordaCliente.h"
#include "Console.h"
#include "Despejo.h"
#include "IBAcesso.h"

namespace {

namespace fs = std::filesystem;

// The three refusals, one after the other over the statements.
struct Recusa {
  long codigo;
  const char* nome;
};
const Recusa Recusas[] = {
    {335544517, "exceção de gatilho"},  // isc_except
    {335544345, "conflito de bloqueio"},  // isc_lock_conflict
    {335544352, "sem permissão"},       // isc_no_priv
};

bool Comeca(const std::string& texto, const std::string& inicio) { return texto.rfind(inicio, 0) == 0; }
bool Contem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

// One database's rows split by what they belong to: an area code (its
// prefixes, phonebook entries, generic prefixes, schedule rows and journal
// rows), the 09 prefixes of the tariffing database, and the structure.
using Grupos = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> Campos(const std::string& linha) {
  std::vector<std::string> campos;
  std::string campo;
  std::istringstream entrada(linha);
  while (std::getline(entrada, campo, '|')) campos.push_back(campo);
  if (!linha.empty() && linha.back() == '|') campos.push_back("");
  return campos;
}

std::string Apara(std::string texto) {
  while (!texto.empty() && texto.back() == ' ') texto.pop_back();
  return texto;
}

// The tables' rows alone, as the dump writes them: the structure changes
// only before the phases, where the whole dump is taken.
std::string DespejoDados(TIB_Cursor& cursor) {
  std::string texto;
  for (const char* tabela : {"PREFIXO", "CONTATO", "PREFGEN", "DIGITO9"}) {
    cursor.SQL.Clear();
    cursor.SQL.Add(std::string("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '") + tabela + "'");
    cursor.First();
    const bool existe = cursor.Fields(0)->AsInteger() > 0;
    cursor.Close();
    if (!existe) continue;
    std::vector<std::string> linhas;
    cursor.SQL.Clear();
    cursor.SQL.Add(std::string("SELECT * FROM ") + tabela);
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
      std::string linha;
      for (int i = 0; i < cursor.FieldCount(); ++i) {
        if (i > 0) linha += '|';
        linha += cursor.Fields(i)->IsNull() ? "<nulo>" : cursor.Fields(i)->AsString();
      }
      linhas.push_back(std::move(linha));
    }
    cursor.Close();
    texto += std::string("== ") + tabela + "\n";
    for (const std::string& l : linhas) texto += l + "\n";
  }
  return texto;
}

Grupos Agrupa(const std::string& banco, const std::string& nome, bool estrutura) {
  Grupos grupos;
  std::string secao;
  TIB_Connection conexao;
  TIB_Transaction transacao(conexao);
  TIB_Cursor cursor(conexao, transacao);
  conexao.SetDatabaseName(banco);
  conexao.SetUsername("SYSDBA");
  conexao.SetPassword("masterkey");
  conexao.Connect();
  transacao.StartTransaction();
  for (const std::string& linha : Linhas(estrutura ? DespejaBanco(banco) : DespejoDados(cursor))) {
    if (linha.rfind("== ", 0) == 0) {
      secao = linha.substr(3);
      continue;
    }
    const std::vector<std::string> campos = Campos(linha);
    if (secao == "PREFIXO") {
      grupos[nome + " " + campos[0].substr(0, 2)].push_back("PREFIXO " + linha);
    } else if (secao == "CONTATO") {
      // Without its code: a copy's code is the table's MAX+1 in reading order.
      grupos[nome + " " + campos[7]].push_back("CONTATO " + linha.substr(linha.find('|') + 1));
    } else if (secao == "PREFGEN") {
      grupos[nome + " " + campos[0].substr(1, 2)].push_back("PREFGEN " + linha);
    } else if (secao == "DIGITO9") {
      grupos[nome + " " + Apara(campos[0])].push_back("DIGITO9 " + linha);
    } else {
      grupos[nome + " estrutura"].push_back(secao + " " + linha);
    }
  }

  // The journal, by area code: what each kept, counted per table and kind.
  // The 09 prefixes go with their own rows: whichever insertion comes
  // first on the tariffing database deletes them.
  cursor.SQL.Clear();
  cursor.SQL.Add("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DIGITO9_DIARIO'");
  cursor.First();
  const bool diario = cursor.Fields(0)->AsInteger() > 0;
  cursor.Close();
  if (diario) {
    cursor.SQL.Clear();
    cursor.SQL.Add("SELECT CASE WHEN DIA_TABELA = 'PREFIXO' AND DIA_CHAVE STARTING WITH '09' THEN '09' ELSE "
        "COALESCE(DIA_DDD, '') END, DIA_TABELA, DIA_ACAO, COUNT(*) FROM DIGITO9_DIARIO GROUP BY 1, 2, 3");
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
      const std::string ddd = cursor.Fields(0)->AsString();
      // The clean-up journals every row its repair rewrites, changed or
      // not, and leaves out an area code that failed: its count is a
      // matter of which run repaired, not of what the tables hold.
      if (ddd.empty()) continue;
      grupos[nome + " " + ddd].push_back(
          "DIARIO " + cursor.Fields(1)->AsString() + "|" + cursor.Fields(2)->AsString() + "|" +
          cursor.Fields(3)->AsString());
    }
    cursor.Close();
  }
  transacao.Commit();
  conexao.Disconnect();
  for (auto& [grupo, linhas] : grupos) std::sort(linhas.begin(), linhas.end());
  return grupos;
}

Grupos Estado(const Instalacao& instalacao, bool estrutura) {
  Grupos grupos = Agrupa(instalacao.Diretorio() + "/principal.fdb", "principal", estrutura);
  grupos.merge(Agrupa(instalacao.Diretorio() + "/tarifacao.fdb", "tarifacao", estrutura));
  return grupos;
}

const std::vector<std::string>& Do(const Grupos& grupos, const std::string& grupo) {
  static const std::vector<std::string> vazio;
  const auto achado = grupos.find(grupo);
  return achado == grupos.end() ? vazio : achado->second;
}

std::set<std::string> Nomes(const Grupos& a, const Grupos& b) {
  std::set<std::string> nomes;
  for (const auto& [nome, linhas] : a) nomes.insert(nome);
  for (const auto& [nome, linhas] : b) nomes.insert(nome);
  return nomes;
}

// What the clean-up's city-code repair makes of a group: every mobile
// prefix gets 10000 plus its area code. The repair reaches the rows of an
// area code that failed too; the deletes leave them alone.
std::vector<std::string> Reparado(std::vector<std::string> linhas) {
  for (std::string& linha : linhas) {
    if (!Comeca(linha, "PREFIXO ")) continue;
    std::vector<std::string> campos = Campos(linha.substr(8));
    if (campos.size() < 3 || campos[1].empty() || campos[1][0] != 'C') continue;
    campos[2] = std::to_string(10000 + std::stoi(campos[0].substr(0, 2)));
    linha = "PREFIXO ";
    for (std::size_t i = 0; i < campos.size(); ++i) linha += (i > 0 ? "|" : "") + campos[i];
  }
  std::sort(linhas.begin(), linhas.end());
  return linhas;
}

// The city codes of one group's mobile prefixes as the repair gives them.
// The clean-up repairs every mobile prefix only when one lacks its code,
// and leaves out an area code that failed in the run: when the next run
// converts it, no prefix may lack a code any more, and its prefixes keep
// the codes they had. That is the repair's rule, not a refusal's trace.
Grupos SemReparo(Grupos grupos, const std::string& grupo) {
  if (!grupo.empty() && grupos.count(grupo)) grupos[grupo] = Reparado(grupos[grupo]);
  return grupos;
}

std::string Mostra(const std::vector<std::string>& linhas) {
  std::string texto;
  for (const std::string& l : linhas) texto += "      " + l + "\n";
  return texto;
}

// The groups where two states differ, with both sides.
std::string Diferencas(const Grupos& esperado, const Grupos& obtido, const std::set<std::string>& exceto = {}) {
  std::string texto;
  for (const std::string& nome : Nomes(esperado, obtido)) {
    if (exceto.count(nome) || Do(esperado, nome) == Do(obtido, nome)) continue;
    texto += "    " + nome + ": esperado\n" + Mostra(Do(esperado, nome)) + "    obtido\n" + Mostra(Do(obtido, nome));
  }
  return texto;
}

struct Corrida {
  int status = -1;
  std::vector<std::string> log;
  // Per statement: how many lines the log had when it went out.
  std::vector<std::size_t> linhasAntes;
  std::vector<std::string> comandos;
};

// One run of insere9-console's own code on `instalacao`, with the k-th
// statement refused (0: none); `antes(n)` is called before statement n when
// given, with the edge's watcher out of the way.
Corrida Executa(const Instalacao& instalacao, long k, long codigo,
                const std::function<void(long, const std::string&, const std::vector<std::string>&)>& antes = nullptr) {
  VariavelAmbiente windir("WINDIR", instalacao.Diretorio());
  std::istringstream entrada;
  std::ostringstream saida, erros;
  TConsole console(entrada, saida, erros, false);
  Corrida corrida;
  long n = 0;
  BordaCliente borda;
  borda.AntesDe([&](HandleFb, const std::string& texto) {
    ++n;
    const std::vector<std::string> log = Linhas(saida.str());
    corrida.linhasAntes.push_back(log.size());
    corrida.comandos.push_back(texto);
    if (antes) antes(n, texto, log);
    if (n == k) throw RecusaNaBorda{codigo};
  });
  corrida.status = ExecutaConsole(console, OpcoesPrograma{});
  corrida.log = Linhas(saida.str());
  for (const std::string& linha : Linhas(erros.str())) corrida.log.push_back("(erro) " + linha);
  return corrida;
}


// Where a statement stands in the run, from the last line logged before it.
struct Etapa {
  std::string banco;  // "principal", "tarifacao"; empty before the phases and after the clean-up
  std::string ddd;    // the area code of an insertion or removal step
  bool limpeza = false;
  bool antesDasFases = true;
  bool relatorio = false;
};

Etapa EtapaDe(const std::vector<std::string>& log, std::size_t linhas) {
  Etapa etapa;
  for (std::size_t i = 0; i < linhas && i < log.size(); ++i) {
    const std::string& l = log[i];
    const bool principal = Comeca(l, "Vortalinex: Verificando");
    if (!principal && !Comeca(l, "Tarifação: Verificando")) {
      if (Comeca(l, "Data        DDD  Situação")) etapa.relatorio = true;
      continue;
    }
    etapa.antesDasFases = false;
    etapa.banco = principal ? "principal" : "tarifacao";
    etapa.limpeza = Contem(l, "Verificando prefixos");
    etapa.ddd = etapa.limpeza ? "" : l.substr(l.size() - 2);
  }
  if (etapa.relatorio) etapa.banco.clear();
  return etapa;
}

std::string Junta(const std::vector<std::string>& linhas) {
  std::string texto;
  for (const std::string& l : linhas) texto += "    | " + l + "\n";
  return texto;
}

// The statements are shared out over a few test cases, which CTest runs side
// by side; each makes its own reference run.
constexpr long Partes = 8;

class Confinamento : public testing::TestWithParam<long> {};

TEST_P(Confinamento, CadaComandoRecusadoFicaNaSuaEtapa) {
  const long parte = GetParam();
  const ModeloInterrupcao modelo;

  // The uninterrupted run, with the state at the start of every step.
  std::map<long, Grupos> inicios;
  const Instalacao referencia(modelo, std::nullopt);
  std::size_t linhasAnteriores = 0;
  const Corrida inteira = Executa(referencia, 0, 0, [&](long n, const std::string&, const std::vector<std::string>& log) {
    const Etapa etapa = EtapaDe(log, log.size());
    if (n == 1 || etapa.antesDasFases || log.size() != linhasAnteriores || Contem(log.back(), "Verificando"))
      inicios[n] = Estado(referencia, etapa.antesDasFases);
    linhasAnteriores = log.size();
  });
  ASSERT_EQ(inteira.status, 0) << Junta(inteira.log);
  const Grupos final = Estado(referencia, false);
  const Grupos finalComEstrutura = Estado(referencia, true);
  const long total = static_cast<long>(inteira.comandos.size());
  ASSERT_GT(total, 50);
  // The fixture reaches every phase on both databases.
  for (const char* linha : {"Vortalinex: Verificando inserção dígito 9 em DDD 21",
                            "Tarifação: Verificando inserção dígito 9 em DDD 11",
                            "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD 11",
                            "Tarifação: Verificando remoção de prefixo celular com 8 dígitos DDD 21",
                            "Tarifação: Verificando prefixos"})
    ASSERT_NE(std::find(inteira.log.begin(), inteira.log.end(), linha), inteira.log.end()) << linha;

  std::map<std::string, int> desfechos;
  std::vector<std::string> paradas;
  for (long k = 1 + parte; k <= total; k += Partes) {
    const Recusa& recusa = Recusas[k % 3];
    const std::string& comando = inteira.comandos[k - 1];
    const Etapa etapa = EtapaDe(inteira.log, inteira.linhasAntes[k - 1]);
    const Grupos& inicio = std::prev(inicios.upper_bound(k))->second;
    SCOPED_TRACE("comando " + std::to_string(k) + " de " + std::to_string(total) + " recusado (" + recusa.nome +
                 "): " + comando);

    const Instalacao copia(modelo, std::nullopt);
    const Corrida recusada = Executa(copia, k, recusa.codigo);
    // The structure changes only before the phases.
    const Grupos estado = Estado(copia, etapa.antesDasFases);
    ASSERT_GE(static_cast<long>(recusada.comandos.size()), k) << Junta(recusada.log);
    // The journal's first statement on a database names the run's date.
    if (!Contem(comando, "DIGITO9_CORRIDA"))
      ASSERT_EQ(recusada.comandos[k - 1], comando) << "a execução recusada seguiu outro caminho até o comando";

    // The area code the refused statement failed, when it failed one.
    std::string refusado;
    // What the run says about the refused step.
    bool linhaRecusada = false;  // a row refused for its own data, named in the log
    bool faseNaoLida = false, limpezaFalhou = false;
    std::string bancoNaoLido;
    for (const std::string& l : recusada.log) {
      linhaRecusada |= Contem(l, "não recebeu o dígito 9") || Contem(l, " não copiado: ") || Contem(l, " não inserido: ");
      if (Contem(l, "tabela DIGITO9 não lida; nada mais")) {
        // A phase's read goes out before the phase logs anything.
        faseNaoLida = true;
        bancoNaoLido = Comeca(l, "Vortalinex: ") ? "principal" : "tarifacao";
      }
      limpezaFalhou |= Contem(l, "limpeza de prefixos: ") || Contem(l, "códigos de cidade dos prefixos celulares não corrigidos");
    }

    if (recusada.status == 2) {
      // Only a statement the run cannot go on without, and nothing of its
      // step stays.
      const bool permitida = etapa.antesDasFases || etapa.relatorio ||
                             (etapa.limpeza && recusa.codigo != 335544345 &&
                              (Comeca(comando, "SELECT FIRST (1) PRE_PREFIX") || Comeca(comando, "update prefixo set cid_codigo") ||
                               Contem(comando, "update prefixo set cid_codigo")));
      EXPECT_TRUE(permitida) << "a execução parou:\n" << Junta(recusada.log);
      EXPECT_EQ(Diferencas(inicio, estado), "") << "algo da etapa ficou feito pela metade";
      paradas.push_back(std::to_string(k) + " " + comando.substr(0, 60));
      ++desfechos["parou (2)"];
    } else if (recusada.status == 0) {
      EXPECT_EQ(Diferencas(etapa.antesDasFases ? finalComEstrutura : final, estado), "") << "saiu com 0 sem ter feito tudo";
      ++desfechos["repetido e concluído (0)"];
    } else {
      ASSERT_EQ(recusada.status, 3) << Junta(recusada.log);
      // The groups the refused step may have left as they were.
      std::set<std::string> daEtapa;
      if (!etapa.ddd.empty() && !faseNaoLida) {
        const std::string grupo = etapa.banco + " " + etapa.ddd;
        daEtapa.insert(grupo);
        if (Do(estado, grupo) != Do(final, grupo) && !linhaRecusada) {
          EXPECT_EQ(Do(estado, grupo), Do(inicio, grupo)) << "o DDD recusado não ficou como a etapa o encontrou";
        }
      } else if (faseNaoLida || (etapa.limpeza && limpezaFalhou)) {
        const std::string banco = faseNaoLida ? bancoNaoLido : etapa.banco;
        for (const std::string& nome : Nomes(final, estado)) {
          if (nome.rfind(banco, 0) != 0 || Contem(nome, "estrutura")) continue;
          if (Do(estado, nome) == Do(final, nome)) continue;
          daEtapa.insert(nome);
          if (faseNaoLida) {
            EXPECT_EQ(Do(estado, nome), Do(inicio, nome)) << nome << " mudou sem a fase que não leu a agenda";
          }
        }
        EXPECT_TRUE(faseNaoLida || limpezaFalhou);
      }
      EXPECT_EQ(Diferencas(etapa.antesDasFases ? finalComEstrutura : final, estado, daEtapa), "")
          << "outro DDD não terminou como sem recusa:\n"
                                                         << Junta(recusada.log);
      if (!etapa.ddd.empty() && !faseNaoLida && Do(estado, etapa.banco + " " + etapa.ddd) != Do(final, etapa.banco + " " + etapa.ddd))
        refusado = etapa.banco + " " + etapa.ddd;
      ++desfechos[linhaRecusada ? "linha recusada registrada (3)" : "etapa desfeita, execução seguiu (3)"];
    }

    // The next run, with nothing refused.
    const Corrida seguinte = Executa(copia, 0, 0);
    const Grupos depois = Estado(copia, etapa.antesDasFases);
    if (linhaRecusada && recusada.status == 3) {
      EXPECT_EQ(Diferencas(estado, depois), "") << "a execução seguinte mexeu no que a primeira deixou";
    } else {
      EXPECT_EQ(seguinte.status, 0) << Junta(seguinte.log);
      EXPECT_EQ(Diferencas(SemReparo(etapa.antesDasFases ? finalComEstrutura : final, refusado),
                           SemReparo(depois, refusado)),
                "")
          << "a execução seguinte não terminou como uma sem recusa";
    }
    if (testing::Test::HasFailure()) {
      std::cout << "log da execução recusada:\n" << Junta(recusada.log);
      break;
    }
  }

  std::cout << "dos " << total << " comandos da execução, recusados um a um os de ordem " << 1 + parte << " + "
            << Partes << "n:\n";
  for (const auto& [desfecho, n] : desfechos) std::cout << "  " << n << " " << desfecho << "\n";
  std::cout << "comandos que param a execução:\n";
  for (const std::string& p : paradas) std::cout << "  " << p << "\n";
}
// ---------------------------------------------------------------------------
// The same refusals made by the database itself: the product's triggers, an
// exception its account may not use, and rows another connection holds.

// Another client of a copy's database, in this process.
struct OutroCliente {
  TIB_Connection conexao;
  TIB_Transaction transacao{conexao};
  TIB_Cursor cursor{conexao, transacao};
  explicit OutroCliente(const std::string& banco) {
    conexao.SetDatabaseName(banco);
    conexao.SetUsername("SYSDBA");
    conexao.SetPassword("masterkey");
    conexao.Connect();
  }
  ~OutroCliente() {
    try {
      if (transacao.InTransaction()) transacao.Rollback();
    } catch (...) {
    }
  }
  // Changes a row and holds it, uncommitted.
  void Segura(const std::string& sql) {
    transacao.StartTransaction();
    cursor.SQL.Clear();
    cursor.SQL.Add(sql);
    cursor.Execute();
  }
};

struct CasoReal;
void PrintTo(const CasoReal& caso, std::ostream* saida);

struct CasoReal {
  const char* nome;
  const char* banco;       // "principal" or "tarifacao"
  std::vector<const char*> preparo;  // run on that database before the run, as SYSDBA
  // Another connection holds this row from the moment a statement that
  // holds `quando` is about to go out; empty for none.
  const char* quando;
  const char* segura;
  const char* linha;       // a line of the log that names the refusal
  std::vector<const char*> grupos;  // the area codes left as before their steps; none for a clean-up step
  const char* etapa;       // the log line that opens the first of those steps
};

void PrintTo(const CasoReal& caso, std::ostream* saida) { *saida << caso.nome; }

class ConfinamentoReal : public testing::TestWithParam<CasoReal> {};

TEST_P(ConfinamentoReal, RecusaDoBancoFicaNaSuaEtapa) {
  const CasoReal& caso = GetParam();
  const ModeloInterrupcao modelo;
  const Instalacao referencia(modelo, std::nullopt);
  Grupos antesDaEtapa;
  const Corrida inteira = Executa(referencia, 0, 0, [&](long, const std::string&, const std::vector<std::string>& log) {
    if (antesDaEtapa.empty() && log.back() == caso.etapa) antesDaEtapa = Estado(referencia, false);
  });
  ASSERT_EQ(inteira.status, 0) << Junta(inteira.log);
  const Grupos final = Estado(referencia, false);

  const Instalacao copia(modelo, std::nullopt);
  const std::string arquivo = std::string(caso.banco) == "principal" ? "principal.fdb" : "tarifacao.fdb";
  for (const char* sql : caso.preparo) copia.Executa(arquivo, sql);
  OutroCliente outro(copia.Diretorio() + "/" + arquivo);
  const Corrida corrida = Executa(copia, 0, 0, [&](long, const std::string& texto, const std::vector<std::string>&) {
    if (caso.quando[0] != '\0' && !outro.transacao.InTransaction() && Contem(texto, caso.quando))
      outro.Segura(caso.segura);
  });
  if (outro.transacao.InTransaction()) outro.transacao.Rollback();
  const Grupos estado = Estado(copia, false);

  EXPECT_EQ(corrida.status, 3) << Junta(corrida.log);
  EXPECT_TRUE(std::any_of(corrida.log.begin(), corrida.log.end(), [&](const std::string& l) { return Contem(l, caso.linha); }))
      << caso.linha << "\n" << Junta(corrida.log);
  EXPECT_NE(std::find(corrida.log.begin(), corrida.log.end(), "Data        DDD  Situação"), corrida.log.end());
  std::set<std::string> exceto;
  for (const char* ddd : caso.grupos) {
    const std::string grupo = std::string(caso.banco) + " " + ddd;
    exceto.insert(grupo);
    // As its step found it, journal included.
    EXPECT_EQ(Do(estado, grupo), Do(antesDaEtapa, grupo)) << grupo;
  }
  if (caso.grupos.empty()) {
    // A clean-up step: that database's area codes may differ by what it
    // did not do; the other database is as in a run with no refusal.
    for (const std::string& nome : Nomes(final, estado))
      if (Comeca(nome, caso.banco)) exceto.insert(nome);
  }
  EXPECT_EQ(Diferencas(final, estado, exceto), "") << Junta(corrida.log);

  // Once the product lets go, the next run finishes the work.
  for (const char* sql : {"DROP TRIGGER T_RECUSA"})
    if (!caso.preparo.empty()) copia.Executa(arquivo, sql);
  const Corrida seguinte = Executa(copia, 0, 0);
  EXPECT_EQ(seguinte.status, 0) << Junta(seguinte.log);
  Grupos esperado = final, obtido = Estado(copia, false);
  for (const char* ddd : caso.grupos) {
    esperado = SemReparo(esperado, std::string(caso.banco) + " " + ddd);
    obtido = SemReparo(obtido, std::string(caso.banco) + " " + ddd);
  }
  EXPECT_EQ(Diferencas(esperado, obtido), "");
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ConfinamentoReal,
    testing::Values(
        // The first statement of an area code's insertion, which makes its
        // dd6 prefixes mobile, refused for one row by the product's trigger.
        CasoReal{"GatilhoNaAberturaDaInsercao", "tarifacao",
                 {"CREATE EXCEPTION E_RECUSA 'prefixo protegido'", "GRANT USAGE ON EXCEPTION E_RECUSA TO BILVORTIX",
                  "GRANT USAGE ON EXCEPTION E_RECUSA TO PRIVORTIX",
                  "CREATE TRIGGER T_RECUSA FOR PREFIXO BEFORE UPDATE AS BEGIN IF (OLD.PRE_PREFIX = '2161') THEN "
                  "EXCEPTION E_RECUSA; END"},
                 "", "", "Tarifação: DDD 21 não convertido: prefixo protegido", {"21"},
                 "Tarifação: Verificando inserção dígito 9 em DDD 21"},
        // Any update of an area code's prefixes refused: its marks.
        CasoReal{"GatilhoNasMarcas", "principal",
                 {"CREATE EXCEPTION E_RECUSA 'prefixo protegido'", "GRANT USAGE ON EXCEPTION E_RECUSA TO BILVORTIX",
                  "GRANT USAGE ON EXCEPTION E_RECUSA TO PRIVORTIX",
                  "CREATE TRIGGER T_RECUSA FOR PREFIXO BEFORE UPDATE AS BEGIN IF (OLD.PRE_PREFIX STARTING WITH '21' "
                  "AND NEW.PRE_TIPO IS DISTINCT FROM OLD.PRE_TIPO) THEN EXCEPTION E_RECUSA; END"},
                 "", "", "Vortalinex: DDD 21 não convertido: prefixo protegido", {"21"},
                 "Vortalinex: Verificando inserção dígito 9 em DDD 21"},
        // The trigger raises an exception the product's account may not
        // use: every insert into the phonebook is refused, whatever the
        // trigger's condition, for a missing right, not for the row's data.
        // Each area code with copies to make fails alone.
        CasoReal{"ExcecaoSemDireitoDeUso", "principal",
                 {"CREATE EXCEPTION E_SEM_USO 'sem uso'",
                  "CREATE TRIGGER T_RECUSA FOR CONTATO BEFORE INSERT AS BEGIN IF (NEW.CNT_DDD = '11') THEN "
                  "EXCEPTION E_SEM_USO; END"},
                 "", "", "Vortalinex: DDD 11 não convertido: no permission for USAGE", {"11", "12", "21"},
                 "Vortalinex: Verificando inserção dígito 9 em DDD 11"},
        // A phonebook entry of 21 held by the product while 21's removal
        // deletes it.
        CasoReal{"BloqueioNaRemocao", "principal", {}, "DELETE FROM CONTATO WHERE CNT_DDD='21'",
                 "UPDATE CONTATO SET CNT_DESCRICAO = CNT_DESCRICAO WHERE CNT_DDD = '21' AND PI_CODIGO = 1",
                 "conflict", {"21"},
                 "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD 21"},
        // A mobile prefix held by the product while the clean-up repairs
        // city codes: that step fails visibly, the rest goes on.
        CasoReal{"BloqueioNaCorrecaoDeCidades", "principal", {}, "SELECT FIRST (1) PRE_PREFIX",
                 "UPDATE PREFIXO SET PRE_TIPO = PRE_TIPO WHERE PRE_PREFIX = '3188'",
                 "Vortalinex: códigos de cidade dos prefixos celulares não corrigidos: prefixos em uso por outra conexão",
                 {}, "Vortalinex: Verificando prefixos"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A run killed while the server creates a journal table leaves what the
// server writes outside any transaction behind, and the next creation of
// that table is refused as a duplicate of the server's own records: the run
// tries it again instead of stopping. Here the edge refuses the creation
// that way, once.
TEST(ConfinamentoDiario, CriacaoRecusadaComoDuplicadaETentadaDeNovo) {
  const ModeloInterrupcao modelo;
  const Instalacao referencia(modelo, std::nullopt);
  ASSERT_EQ(Executa(referencia, 0, 0).status, 0);

  const Instalacao copia(modelo, std::nullopt);
  bool recusada = false;
  const Corrida corrida = Executa(copia, 0, 0, [&](long, const std::string& texto, const std::vector<std::string>&) {
    if (!recusada && Comeca(texto, "CREATE TABLE DIGITO9_DIARIO")) {
      recusada = true;
      throw RecusaNaBorda{335544665};  // isc_unique_key_violation
    }
  });
  EXPECT_TRUE(recusada);
  EXPECT_EQ(corrida.status, 0) << Junta(corrida.log);
  EXPECT_EQ(Diferencas(Estado(referencia, true), Estado(copia, true)), "");
}

INSTANTIATE_TEST_SUITE_P(Partes, Confinamento, testing::Range(0L, Partes),
                         [](const auto& info) { return "parte" + std::to_string(info.param + 1); });

}  // namespace
