/*
 * Test support for runs of the program that are cut short: it seeds a pair of Firebird databases
 * (main and tariffing) as a model, copies them into installations with their own VORTALINEX.INI,
 * runs the console and interruptible binaries in those directories, and compares text dumps and
 * reports. FazReferencia produces the full run's dump and report and the list of commands a
 * counted run performs; PontosDeInterrupcao picks stop points from that list, and VerificaPonto
 * stops a fresh copy at one point, runs the console again and compares the result with the
 * reference. IdaEVolta and BytesIdaEVolta check that run, undo and rerun give back the expected
 * states, the latter after seeding unusual byte values into every text column. Each check returns
 * an empty string on success and a message otherwise.
 */
#include "ApoioInterrupcao.h"
#include "Despejo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ClienteFirebird.h"
#include "StatusFirebird.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which callers
// then compare or parse as if it were empty.
std::string LeArquivo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs a program in `diretorio` with the environment of the test plus
// `extras`, standard input from /dev/null, its outputs kept in files there.
// Only what is safe between fork and exec runs in the child.
Resultado Roda(const std::vector<std::string>& argumentos, const std::string& diretorio,
               const std::vector<std::string>& extras) {
  // Extras go first, and an inherited variable is dropped when any extra begins with its name and
  // '=', so extras override it: "LC_ALL=C" in extras replaces an inherited LC_ALL. Extras are not
  // checked against each other.
  std::vector<std::string> ambiente = extras;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    const std::string nome = var.substr(0, var.find('=') + 1);
    if (std::none_of(extras.begin(), extras.end(), [&](const std::string& x) { return x.rfind(nome, 0) == 0; }))
      ambiente.push_back(var);
  }
  // The argument and environment arrays point into the strings of argumentos and ambiente, which
  // outlive the child's execve; building them before fork keeps allocation out of the child.
  std::vector<char*> argv, envp;
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& a : ambiente) envp.push_back(const_cast<char*>(a.c_str()));
  envp.push_back(nullptr);
  const std::string saida = diretorio + "/saida", erros = diretorio + "/erros";

  const pid_t pid = fork();
  if (pid == 0) {
    const int entrada = open("/dev/null", O_RDONLY);
    const int fdSaida = open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fdErros = open(erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Failing to open any of the three files, or to enter the directory, ends the child with 127,
    // the same code as a failed execve below, so the caller cannot tell these apart.
    if (entrada < 0 || fdSaida < 0 || fdErros < 0 || chdir(diretorio.c_str()) != 0) _exit(127);
    dup2(entrada, 0);
    dup2(fdSaida, 1);
    dup2(fdErros, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // A failed fork or wait returns the Resultado as default-constructed, with no outputs read.
  Resultado r;
  int estado = 0;
  if (pid < 0 || waitpid(pid, &estado, 0) != pid) return r;
  // Only one of status and sinal is set, depending on whether the child exited or was ended by a
  // signal.
  if (WIFEXITED(estado)) r.status = WEXITSTATUS(estado);
  if (WIFSIGNALED(estado)) r.sinal = WTERMSIG(estado);
  // The output files are read only after the child has been reaped, so they hold everything it
  // wrote.
  r.saida = LeArquivo(saida);
  r.erros = LeArquivo(erros);
  return r;
}

// Writes reach the file without waiting for the disk. A killed process
// loses nothing that it handed to the system, and the many commits of the
// runs here would otherwise wait for the disk each time.
void SemEscritaForcada(const std::string& banco) {
  const ApiFirebird& api = ClienteFirebird::Api();
  ISC_STATUS_ARRAY status{};
  isc_db_handle handle = 0;
  const char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A',
                      isc_dpb_force_write, 1, 0};
  // The force-write clumplet with length 1 and value 0 switches forced writes off, a setting
  // Firebird keeps in the database file, so it lasts after detach and travels with each copy of
  // the file.
  api.attach_database(status, 0, banco.c_str(), &handle, sizeof dpb, dpb);
  if (Falhou(status)) LancaErroISC(status);
  api.detach_database(status, &handle);
}

// VALUES tuples for the main database's PREFIXO table, each inserted as its own statement by
// ModeloInterrupcao.
const char* const PrefixosPrincipal[] = {
    "('11', 'C', 11, '', '')",       "('1161', 'F', 0, '', '')",     "('118812', 'C', 10011, '', '')",
    "('1170', 'F', 555, '', '')",    "('11812', 'CP', 6, '', '')",   "('21', 'C', 21, '', '')",
    "('2130', 'F', 0, '', '')",      "('2188', 'C', 0, '', '')",     "('2197', 'C', 5, '', '')",
    "('21997', 'C', 10021, '', '')", "('128812', 'C', 12, '', '')",  "('3188', 'C', 0, '', '')",
    "('31996611', 'C', 31, '', '')", "('18775', 'C', 18, '', '')",
};
// VALUES tuples for the tariffing database's PREFIXO table.
const char* const PrefixosTarifacao[] = {
    "('11', 'C', 11, '', '')",    "('118812', 'C', 10011, '', '')", "('1177', 'C', 2, '', '')",
    "('11812', 'CP', 6, '', '')", "('21', 'C', 21, '', '')",        "('2161', 'F', 0, '', '')",
    "('2188', 'C', 0, '', '')",   "('0912', 'C', 0, '', '')",       "('148812', 'C', 14, '', '')",
    "('3188', 'C', 0, '', '')",   "('21886', 'C', 21, '', '')",
};
// Quoted PFG_PREF values; each row gets PFG_TIPO 'C' and OPE_CODIGO 'X' when inserted.
const char* const Prefgen[] = {"'0116'", "'0117'", "'0216'", "'0217'", "'0218'", "'0316'"};
// CONTATO rows of eleven columns; the doubled apostrophe is the SQL escape for one apostrophe
// inside a literal.
const char* const Contatos[] = {
    "(1, 7, 1, 'Ana', '', '1171234567', '71234567', '11', 0, 0, 0)",
    "(2, 7, 1, 'Bia', 'b@x', '', '52112345', '11', 0, 0, 0)",
    "(3, 7, 1, 'Caio', '', '', '32345678', '11', 0, 0, 0)",
    "(4, 8, 2, 'Zé D''Ávila', '', '2188120099', '88120099', '21', 0, 0, 0)",
    "(5, 8, 2, 'Edu', '', '', '91234567', '21', 0, 0, 0)",
    "(6, 9, 1, 'Fábio', '', '', '81234567', '12', 0, 0, 0)",
    "(7, 9, 1, 'Gil', '', '', '91234567', '31', 0, 0, 0)",
};

// rfind starting at position 0 can only match there, so this is a prefix test.
bool Comeca(const std::string& texto, const std::string& inicio) { return texto.rfind(inicio, 0) == 0; }

}  // namespace

// Splits at newlines: a trailing newline adds no empty last line, "a\n\nb" gives {"a", "", "b"},
// and an empty text gives no lines.
std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::istringstream entrada(texto);
  for (std::string linha; std::getline(entrada, linha);) linhas.push_back(linha);
  return linhas;
}

std::vector<std::string> Relatorio(const std::string& saida) {
  std::vector<std::string> linhas = Linhas(saida);
  // Everything before the report's header line is dropped; if the header is missing, find returns
  // end and an empty range is passed on.
  const auto inicio = std::find(linhas.begin(), linhas.end(), "Data        DDD  Situação");
  // A run cut short and the one that finishes its work are two runs, and
  // the second may change nothing.
  return SemLinhaDoDiario(std::vector<std::string>(inicio, linhas.end()));
}

// Compares by position, not by alignment, so one inserted line reports every later line; the
// six-line cap keeps messages short. Missing lines show as "<fim>": expected "a\nb" against
// obtained "a" gives "  linha 2: esperado [b] obtido [<fim>]". Equal texts give an empty string.
std::string Diferenca(const std::string& esperado, const std::string& obtido) {
  const auto a = Linhas(esperado), b = Linhas(obtido);
  std::string texto;
  int mostradas = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) && mostradas < 6; ++i) {
    const std::string x = i < a.size() ? a[i] : "<fim>", y = i < b.size() ? b[i] : "<fim>";
    if (x == y) continue;
    texto += "  linha " + std::to_string(i + 1) + ": esperado [" + x + "] obtido [" + y + "]\n";
    ++mostradas;
  }
  return texto;
}

// Seeds both model databases one statement at a time, then turns forced writes off; Instalacao
// copies these files, so every copy starts from this state and setting.
ModeloInterrupcao::ModeloInterrupcao() {
  for (const char* p : PrefixosPrincipal) principal_.Executa(std::string("INSERT INTO PREFIXO VALUES ") + p);
  for (const char* c : Contatos) principal_.Executa(std::string("INSERT INTO CONTATO VALUES ") + c);
  for (const char* p : PrefixosTarifacao) tarifacao_.Executa(std::string("INSERT INTO PREFIXO VALUES ") + p);
  for (const char* p : Prefgen) {
    tarifacao_.Executa(std::string("INSERT INTO PREFGEN (PFG_PREF, PFG_TIPO, OPE_CODIGO) VALUES (") + p +
                       ", 'C', 'X')");
  }
  SemEscritaForcada(principal_.Caminho());
  SemEscritaForcada(tarifacao_.Caminho());
}

// Copies the model's two database files.
Instalacao::Instalacao(const ModeloInterrupcao& modelo, const std::optional<ServidorTeste>& servidor)
    : Instalacao(modelo.Principal(), modelo.Tarifacao(), servidor) {}

// Copies another installation's current databases, so a test can continue from a state that
// installation has reached.
Instalacao::Instalacao(const Instalacao& origem, const std::optional<ServidorTeste>& servidor)
    : Instalacao(origem.Diretorio() + "/principal.fdb", origem.Diretorio() + "/tarifacao.fdb", servidor) {}

// fs::copy_file with default options throws if the target already exists, so Diretorio() must not
// hold earlier copies. The INI file is closed, and so flushed, when ini goes out of scope at the
// end of the constructor.
Instalacao::Instalacao(const std::string& origemPrincipal, const std::string& origemTarifacao,
                       const std::optional<ServidorTeste>& servidor)
    : servidor_(servidor) {
  const std::string principal = Diretorio() + "/principal.fdb", tarifacao = Diretorio() + "/tarifacao.fdb";
  fs::copy_file(origemPrincipal, principal);
  fs::copy_file(origemTarifacao, tarifacao);
  std::ofstream ini(Diretorio() + "/VORTALINEX.INI");
  if (servidor_) {
    // "Server" is where the accounts are registered, "AdvServer" and
    // "AdvPath" where the databases are.
    const std::string& host = servidor_->host;
    ini << "[BD]\nServer=\\\\" << host << "\nAdv=1\nAdvServer=" << host << "\nAdvPath=" << principal << "\n\n"
        << "[BDTARIFACAO]\nServer=" << host << "\nAdv=1\nAdvServer=" << host << "\nAdvPath=" << tarifacao << "\n";
  } else {
    // Without a server, [BD] names no Server line, while [BDTARIFACAO] names localhost.
    ini << "[BD]\nAdv=1\nAdvPath=" << principal << "\n\n"
        << "[BDTARIFACAO]\nServer=localhost\nAdv=1\nAdvPath=" << tarifacao << "\n";
  }
}

// WINDIR points the program at this directory, which holds VORTALINEX.INI; LC_ALL=C fixes the
// locale of its output.
std::vector<std::string> Instalacao::Ambiente() const { return {"WINDIR=" + Diretorio(), "LC_ALL=C"}; }

// The local path of one of the copied files, or the server's form of that path when a test server
// is given.
std::string Instalacao::Banco(const std::string& arquivo) const {
  const std::string caminho = Diretorio() + "/" + arquivo;
  return servidor_ ? servidor_->Banco(caminho) : caminho;
}

// Runs INSERE9_CONSOLE inside the installation's directory, options appended after the program
// name.
Resultado Instalacao::Console(const std::vector<std::string>& opcoes) const {
  std::vector<std::string> argumentos{INSERE9_CONSOLE};
  argumentos.insert(argumentos.end(), opcoes.begin(), opcoes.end());
  return Roda(argumentos, Diretorio(), Ambiente());
}

// Runs INSERE9_INTERROMPIDO with the stop point n in INSERE9_INTERROMPE_EM; FazReferencia uses n =
// 0 with a file in comandos, whose lines it then reads back as the command list. An empty comandos
// leaves INSERE9_COMANDOS unset.
Resultado Instalacao::Interrompida(long n, const std::string& comandos, const std::vector<std::string>& opcoes) const {
  auto ambiente = Ambiente();
  ambiente.push_back("INSERE9_INTERROMPE_EM=" + std::to_string(n));
  if (!comandos.empty()) ambiente.push_back("INSERE9_COMANDOS=" + comandos);
  std::vector<std::string> argumentos{INSERE9_INTERROMPIDO};
  argumentos.insert(argumentos.end(), opcoes.begin(), opcoes.end());
  return Roda(argumentos, Diretorio(), ambiente);
}

// Same binary as Interrompida but with no stop point; the caller's extras are added after the
// installation's own variables.
Resultado Instalacao::Vigiada(const std::vector<std::string>& extras, const std::vector<std::string>& opcoes) const {
  auto ambiente = Ambiente();
  ambiente.insert(ambiente.end(), extras.begin(), extras.end());
  std::vector<std::string> argumentos{INSERE9_INTERROMPIDO};
  argumentos.insert(argumentos.end(), opcoes.begin(), opcoes.end());
  return Roda(argumentos, Diretorio(), ambiente);
}

void Instalacao::Executa(const std::string& arquivo, const std::string& sql) const {
  // The appended "\n;\n" ends the script's last statement, which is why SemeiaBytes strips its own
  // final ";\n".
  ExecutaScript(Banco(arquivo), sql + "\n;\n", "SYSDBA", servidor_ ? servidor_->senhaSysdba : "masterkey");
}

// Drops each dump section whose "== " header names DIGITO9_CORRIDA or DIGITO9_DIARIO, up to the
// next "== " header, plus bare lines equal to those names. The test needs two equal signs and a
// space, so "=== " database headers neither start nor end a skip.
std::string SemDiario(const std::string& despejo) {
  std::string texto;
  bool pula = false;
  for (const std::string& linha : Linhas(despejo)) {
    if (linha.rfind("== ", 0) == 0) pula = linha.find("DIGITO9_CORRIDA") != std::string::npos ||
                                         linha.find("DIGITO9_DIARIO") != std::string::npos;
    if (pula || linha == "DIGITO9_CORRIDA" || linha == "DIGITO9_DIARIO") continue;
    texto += linha + "\n";
  }
  return texto;
}

std::string Instalacao::Despejo() const { return Despeja(false); }

std::string Instalacao::DespejoComDiario() const { return Despeja(true); }

Resultado Instalacao::VigiadaComDespejo(const std::vector<std::string>& ambiente,
                                        const std::vector<std::string>& opcoes, std::string& despejo) const {
  // The program writes its dump to this file; if it writes none, despejo comes back empty.
  const std::string arquivo = Diretorio() + "/despejo";
  std::vector<std::string> extras = ambiente;
  extras.push_back("INSERE9_DESPEJO_SAIDA=" + arquivo);
  extras.push_back("INSERE9_DESPEJO_PRINCIPAL=" + Banco("principal.fdb"));
  extras.push_back("INSERE9_DESPEJO_TARIFACAO=" + Banco("tarifacao.fdb"));
  if (servidor_) extras.push_back("INSERE9_SENHA_DESPEJO=" + servidor_->senhaSysdba);
  const Resultado r = Vigiada(extras, opcoes);
  despejo = LeArquivo(arquivo);
  return r;
}

// Returns ate - de + 1 entries, entry k - de for attempt k, so de must not exceed ate. The
// ".status" file holds "k status" pairs; pairs outside [de, ate] are ignored, and an attempt with
// no pair keeps a default Recusada. Example: de = 3, ate = 5 gives three entries, and k = 4 fills
// index 1.
std::vector<Instalacao::Recusada> Instalacao::RecusasEmSequencia(long de, long ate, const std::vector<long>& codigos,
                                                                 const std::vector<std::string>& opcoes) const {
  const std::string arquivo = Diretorio() + "/recusas";
  std::string lista;
  for (long c : codigos) lista += (lista.empty() ? "" : ",") + std::to_string(c);
  std::vector<std::string> extras = {"INSERE9_RECUSA_DE=" + std::to_string(de), "INSERE9_RECUSA_ATE=" + std::to_string(ate),
                                     "INSERE9_RECUSA_CODIGOS=" + lista, "INSERE9_DESPEJO_SAIDA=" + arquivo,
                                     "INSERE9_DESPEJO_PRINCIPAL=" + Banco("principal.fdb"),
                                     "INSERE9_DESPEJO_TARIFACAO=" + Banco("tarifacao.fdb")};
  if (servidor_) extras.push_back("INSERE9_SENHA_DESPEJO=" + servidor_->senhaSysdba);
  Vigiada(extras, opcoes);
  std::vector<Recusada> recusadas(static_cast<std::size_t>(ate - de + 1));
  std::istringstream situacoes(LeArquivo(arquivo + ".status"));
  for (long k, status; situacoes >> k >> status;) {
    if (k < de || k > ate) continue;
    Recusada& r = recusadas[static_cast<std::size_t>(k - de)];
    r.status = static_cast<int>(status);
    r.despejo = LeArquivo(arquivo + "." + std::to_string(k));
    // Each per-attempt dump is removed once read, so a later call cannot pick up a stale file.
    fs::remove(arquivo + "." + std::to_string(k));
  }
  return recusadas;
}

std::string Instalacao::Despeja(bool comDiario) const {
  std::vector<std::string> ambiente;
  if (servidor_) ambiente.push_back("INSERE9_SENHA_DESPEJO=" + servidor_->senhaSysdba);
  if (comDiario) ambiente.push_back("INSERE9_DESPEJO_DIARIO=1");
  // The copy's directory is part of each database's name: the dump names
  // them by role instead, so that copies compare.
  const Resultado r = Roda({INSERE9_INTERROMPIDO, "despeja", Banco("principal.fdb"), Banco("tarifacao.fdb")},
                           Diretorio(), ambiente);
  // A failed dump returns a message instead of a dump, which then differs from any reference it is
  // compared with.
  if (r.status != 0) return "falha no despejo: " + r.erros;
  std::string texto = r.saida;
  for (const std::string& arquivo : {std::string("principal.fdb"), std::string("tarifacao.fdb")}) {
    const std::string nome = "=== " + Banco(arquivo) + "\n";
    const auto onde = texto.find(nome);
    // Only the first occurrence of each database's header is renamed.
    if (onde != std::string::npos) texto.replace(onde, nome.size(), "=== " + arquivo + "\n");
  }
  return texto;
}

Referencia FazReferencia(const ModeloInterrupcao& modelo, const std::optional<ServidorTeste>& servidor) {
  Referencia ref;
  // The full run and the counted run each use a fresh copy of the model, so neither sees the
  // other's changes.
  const Instalacao inteira(modelo, servidor);
  const Resultado r = inteira.Console();
  if (r.status != 0) {
    ref.falha = "a execução inteira terminou com " + std::to_string(r.status) + ": " + r.erros;
    return ref;
  }
  ref.despejo = inteira.Despejo();
  ref.relatorio = Relatorio(r.saida);
  ref.log = Linhas(r.saida);

  const Instalacao contagem(modelo, servidor);
  const std::string arquivo = contagem.Diretorio() + "/comandos";
  // Stop point 0 with a command file: the run records what it executes, and its final dump must
  // equal the full console run's dump.
  const Resultado contada = contagem.Interrompida(0, arquivo);
  if (contada.status != 0) {
    ref.falha = "a execução contada terminou com " + std::to_string(contada.status) + ": " + contada.erros;
  } else if (const std::string despejo = contagem.Despejo(); despejo != ref.despejo) {
    ref.falha = "a execução contada não fez o que o console faz:\n" + Diferenca(ref.despejo, despejo);
  }
  // The command list is read even when the counted run failed; the test then has falha set
  // alongside it.
  ref.comandos = Linhas(LeArquivo(arquivo));
  return ref;
}

std::string VerificaPonto(const ModeloInterrupcao& modelo, const std::optional<ServidorTeste>& servidor,
                          const Referencia& referencia, long n) {
  // Each point gets a fresh copy, so points never see each other's partial work.
  const Instalacao copia(modelo, servidor);
  const Resultado morta = copia.Interrompida(n);
  // Reaching the stop point must end the run by SIGKILL; a normal exit means point n was never
  // reached.
  if (morta.sinal != SIGKILL) return "a execução não foi morta (status " + std::to_string(morta.status) + "): " + morta.erros;
  const Resultado nova = copia.Console();
  if (nova.status != 0) return "a execução seguinte terminou com " + std::to_string(nova.status) + ": " + nova.erros;
  const std::string despejo = copia.Despejo();
  if (despejo != referencia.despejo) return "bases diferentes:\n" + Diferenca(referencia.despejo, despejo);
  // Only the part of the report from its header onward is compared, after SemLinhaDoDiario.
  if (Relatorio(nova.saida) != referencia.relatorio) {
    std::string esperado, obtido;
    for (const auto& l : referencia.relatorio) esperado += l + "\n";
    for (const auto& l : Relatorio(nova.saida)) obtido += l + "\n";
    return "relatório diferente:\n" + Diferenca(esperado, obtido);
  }
  return "";
}

// Stop points count commands from 1: point i + 1 stops at command i. Every point up to one past
// the last DIGITO9 seed insert is kept, then each phase opener, then espalhados + 1 points spread
// over the rest; espalhados must be positive when that rest is, since it divides.
std::vector<long> PontosDeInterrupcao(const std::vector<std::string>& comandos, long espalhados) {
  const long total = static_cast<long>(comandos.size());
  long fimCriacao = 0;
  for (long i = 0; i < total; ++i) {
    // A seed row goes alone, or inside the request that journals it.
    if (comandos[i].find("INSERT INTO DIGITO9 (") != std::string::npos) fimCriacao = i + 1;
  }
  std::set<long> pontos;
  // std::min keeps the creation points within the command count when the seed insert is last.
  for (long n = 1; n <= std::min(fimCriacao + 1, total); ++n) pontos.insert(n);
  // The schedule read that opens each phase, and the probe that opens each clean-up.
  for (long i = 0; i < total; ++i) {
    if (Comeca(comandos[i], "SELECT * FROM DIGITO9 WHERE") || Comeca(comandos[i], "SELECT FIRST (1) PRE_PREFIX"))
      pontos.insert(i + 1);
  }
  const long resto = total - fimCriacao - 1;
  // Example: total = 100, fimCriacao = 10, espalhados = 4 gives resto = 89 and points 12, 34, 56,
  // 78 and 100, so the last command is always included. The set merges points chosen twice.
  for (long j = 0; j <= espalhados && resto > 0; ++j) pontos.insert(fimCriacao + 1 + 1 + j * (resto - 1) / espalhados);
  return std::vector<long>(pontos.begin(), pontos.end());
}

// Within the "== CONTATO" section, drops each line's text up to its first '|' and sorts the rest,
// so copies that got other codes or another order still compare equal. A line with no '|' is kept
// whole, since find's npos plus one is 0.
std::string CopiasSemCodigo(const std::string& despejo) {
  std::string texto;
  std::vector<std::string> contatos;
  bool emContatos = false;
  auto descarrega = [&] {
    std::sort(contatos.begin(), contatos.end());
    for (const std::string& c : contatos) texto += c + "\n";
    contatos.clear();
  };
  for (const std::string& linha : Linhas(despejo)) {
    // Any header starting with "==", database headers included, first flushes the sorted contacts
    // of the section before it.
    if (linha.rfind("==", 0) == 0) {
      descarrega();
      emContatos = linha == "== CONTATO";
      texto += linha + "\n";
    } else if (emContatos) {
      contatos.push_back(linha.substr(linha.find('|') + 1));
    } else {
      texto += linha + "\n";
    }
  }
  descarrega();
  return texto;
}

std::string IdaEVolta(const Instalacao& instalacao) {
  const std::string antes = SemDiario(instalacao.Despejo());
  const Resultado primeira = instalacao.Console();
  if (primeira.status != 0) return "a execução saiu com " + std::to_string(primeira.status) + ": " + primeira.saida;
  const std::string depois = SemDiario(instalacao.Despejo());
  // A run that changes nothing would make the undo check pass trivially, so it counts as a
  // failure.
  if (depois == antes) return "a execução não alterou nada";
  const Resultado desfeita = instalacao.Console({"--desfazer"});
  if (desfeita.status != 0) return "o desfazer saiu com " + std::to_string(desfeita.status) + ": " + desfeita.saida;
  const std::string desfeito = SemDiario(instalacao.Despejo());
  if (desfeito != antes) return "desfeita, difere do início:\n" + Diferenca(antes, desfeito);
  const Resultado segunda = instalacao.Console();
  if (segunda.status != 0) return "a segunda execução saiu com " + std::to_string(segunda.status) + ": " + segunda.saida;
  // The rerun is compared with the first run's result ignoring contact codes and order, since
  // copies made again may get other codes.
  const std::string refeito = CopiasSemCodigo(SemDiario(instalacao.Despejo()));
  if (refeito != CopiasSemCodigo(depois)) return "refeita, difere da primeira:\n" + Diferenca(CopiasSemCodigo(depois), refeito);
  return "";
}

const std::vector<ValorDeBytes>& ValoresDeBytes() {
  // Built once on first call and shared by every caller. Strings holding NUL are given an explicit
  // length, and split literals stop a hex escape from swallowing the digit after it.
  static const std::vector<ValorDeBytes> valores = {
      {"branco no fim", "CEL "},
      {"TAB no fim", "OP\t"},
      {"TAB e controle", "\t\x01"},
      {"só brancos", "   "},
      {"vazio", ""},
      {"NUL no meio", std::string("a\0b", 3)},
      {"NUL no fim", std::string("z\0", 2)},
      {"só NUL", std::string("\0", 1)},
      {"separador", "\x1f"},
      {"separador no meio", "a\x1f" "b"},
      {"separador no fim", "fim\x1f"},
      {"escape", "\x1e"},
      {"escape e dígito", "\x1e" "1"},
      {"escape e separador", "\x1e\x1f\x1e" "0"},
      {"acima de 0x7F", "\xc3\xa9\xff"},
      {"0x80 no fim", "x\x80"},
      {"DEL", "\x7f"},
      {"CR LF", "fim\r\n"},
      {"marca V", "V"},
      {"marca X", "X"},
      {"marca X escapada", "X\x1e" "1"},
      {"marca N", "N"},
      {"marca -", "-"},
      {"aspas", "D'A"},
      {"3 separadores", std::string(3, '\x1f')},
      {"10 separadores", std::string(10, '\x1f')},
      {"10 escapes", std::string(10, '\x1e')},
      {"10 bytes 0xFF", std::string(10, '\xff')},
      {"10 brancos", std::string(10, ' ')},
      {"20 separadores", std::string(20, '\x1f')},
      {"80 separadores", std::string(80, '\x1f')},
      {"80 bytes 0xFF", std::string(80, '\xff')},
      {"80 escapes", std::string(80, '\x1e')},
  };
  return valores;
}

std::string ExpressaoDeBytes(const std::string& bytes) {
  // An empty value has no bytes to concatenate, so it gets its own empty cast.
  if (bytes.empty()) return "CAST('' AS VARCHAR(1) CHARACTER SET NONE)";
  std::string expressao, literal;
  auto fecha = [&] {
    if (literal.empty()) return;
    expressao += (expressao.empty() ? "" : " || ") + std::string("'") + literal + "'";
    literal.clear();
  };
  // Printable ASCII other than the apostrophe is gathered into quoted runs; every other byte
  // becomes ASCII_CHAR of its code. Example: "D'A" gives CAST('D' || ASCII_CHAR(39) || 'A' AS
  // VARCHAR(100) CHARACTER SET NONE). The cast keeps bytes uninterpreted, and 100 covers the
  // longest value here, 80 bytes.
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && c != '\'') {
      literal += c;
      continue;
    }
    fecha();
    expressao += (expressao.empty() ? "" : " || ") + std::string("ASCII_CHAR(") + std::to_string(b) + ")";
  }
  fecha();
  return "CAST(" + expressao + " AS VARCHAR(100) CHARACTER SET NONE)";
}

void SemeiaBytes(const Instalacao& instalacao) {
  const std::vector<ValorDeBytes>& valores = ValoresDeBytes();
  // A value where the column takes it, else a plain one: each column gets
  // every value it can hold, row after row.
  auto cabe = [&](std::size_t i, std::size_t largura, const char* outro) {
    // Indices wrap around the value list, and the width test counts bytes, so a value longer than
    // the column is replaced by the plain fallback.
    const std::string& v = valores[i % valores.size()].bytes;
    return v.size() <= largura ? ExpressaoDeBytes(v) : std::string(outro);
  };
  // Cycled with i % 5 so both integer extremes, zero and NULL appear across rows.
  const char* const Inteiros[] = {"-2147483648", "2147483647", "0", "NULL", "10021"};
  // The phonebook's person and phone type must be given (the run copies
  // no entry without them); the other integers take NULL too.
  const char* const Pessoas[] = {"-2147483648", "2147483647", "0", "7", "10021"};
  const char* const Curtos[] = {"-32768", "32767", "0", "1"};
  std::string prefixos, contatos;
  for (std::size_t i = 0; i < valores.size(); ++i) {
    // Two of them fall under the first statement of the insertion, the
    // update of the whole "216" range (several rows, one statement).
    const std::string chave = (i < 2 ? "21600" : i < 10 ? "21500" : "2150") + std::to_string(i);
    // The values shifted on each column, so that the last column (the one
    // the trimming reached) meets every one of them too.
    prefixos += std::string("INSERT INTO PREFIXO VALUES ('") + chave + "', " + cabe(i, 3, "'C'") + ", " +
                Inteiros[i % 5] + ", " + cabe(i + 1, 10, "NULL") + ", " + cabe(i, 10, "'L'") + ");\n";
    // Contact codes start at 100, so they stay clear of the model's codes, and phones are "8813"
    // plus 9000 + i, "88139000" for i = 0. The key is "21600" plus i for the first two values,
    // "21500" plus i up to i = 9, then "2150" plus two digits, for example "215012".
    contatos += "INSERT INTO CONTATO VALUES (" + std::to_string(100 + i) + ", " + Pessoas[(i + 1) % 5] + ", " +
                Curtos[i % 4] + ", " + cabe(i, 80, "'d'") + ", " + cabe(i + 2, 80, "NULL") + ", " +
                cabe(i + 1, 20, "''") + ", '8813" + std::to_string(9000 + i) + "', '21', 0, " + Inteiros[i % 5] +
                ", 0);\n";
  }
  // A phone with a trailing control byte, and an entry of NULLs.
  contatos += "INSERT INTO CONTATO VALUES (190, 1, 1, NULL, NULL, NULL, '88139901' || ASCII_CHAR(9), '21', "
              "NULL, NULL, 0);\n";
  // Instalacao::Executa ends the last statement itself.
  auto semFim = [](std::string script) { return script.substr(0, script.size() - 2); };
  // The main database gets the seeded prefixes and entries in one script.
  instalacao.Executa("principal.fdb", semFim(prefixos + contatos));
  std::string tarifacao = prefixos;
  // The generic prefixes the run retypes, one value each.
  const char* const Genericos[] = {"0116", "0117", "0216", "0217", "0218", "0316"};
  // Each generic prefix takes values 5g, 5g + 1 and 5g + 2 on its three columns, so the six
  // updates touch different values.
  for (std::size_t g = 0; g < 6; ++g) {
    tarifacao += std::string("UPDATE PREFGEN SET PFG_TIPO = ") + cabe(g * 5, 3, "'C'") +
                 ", OPE_CODIGO = " + cabe(g * 5 + 1, 10, "'X'") + ", PFG_AREA = " + cabe(g * 5 + 2, 4, "NULL") +
                 " WHERE PFG_PREF = '" + Genericos[g] + "';\n";
  }
  instalacao.Executa("tarifacao.fdb", semFim(tarifacao));
}

std::string BytesIdaEVolta(const Instalacao& instalacao, std::vector<std::string>* tabela) {
  SemeiaBytes(instalacao);
  const std::string antes = instalacao.Despejo();
  for (const ValorDeBytes& v : ValoresDeBytes()) {
    // Checks that each non-empty value reached the database as its own bytes before anything runs.
    if (!v.bytes.empty() && antes.find(BytesVisiveis(v.bytes)) == std::string::npos)
      return "valor que não entrou como seus bytes: " + v.nome;
  }
  const Resultado execucao = instalacao.Console();
  if (execucao.status != 0) return "a execução saiu com " + std::to_string(execucao.status) + ": " + execucao.saida;
  const std::string depois = instalacao.Despejo();
  // The seeded prefixes were deleted on both databases (their twins stay),
  // the seeded entries too (their copies stay), the generic ones retyped.
  for (const std::string& semeada : {std::string("\n21500"), std::string("\n21600"), std::string("\n100|"),
                                     std::string("\n190|")}) {
    // The match includes the preceding newline, so it is a test on line starts: "\n21500" covers
    // keys 215002 to 215009, and "\n100|" only contact 100.
    if (depois.find(semeada) != std::string::npos) return "a execução não alterou a linha " + semeada.substr(1);
  }
  const Resultado desfeita = instalacao.Console({"--desfazer"});
  if (desfeita.status != 0) return "o desfazer saiu com " + std::to_string(desfeita.status) + ": " + desfeita.saida;
  const std::string final = instalacao.Despejo();
  // The table is filled before the last comparison, so it is available even when that comparison
  // fails; an empty value always counts as back.
  if (tabela != nullptr) {
    for (const ValorDeBytes& v : ValoresDeBytes()) {
      const std::string visivel = BytesVisiveis(v.bytes);
      tabela->push_back(v.nome + " [" + visivel + "] " + std::to_string(v.bytes.size()) + " bytes: " +
                        (v.bytes.empty() || final.find(visivel) != std::string::npos ? "de volta" : "PERDIDO"));
    }
  }
  // Journal sections are removed on both sides, since the run and its undo change them.
  if (SemDiario(final) != SemDiario(antes)) return "desfeita, difere do início:\n" + Diferenca(SemDiario(antes), SemDiario(final));
  return "";
}
