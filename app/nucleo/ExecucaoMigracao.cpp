#include "ExecucaoMigracao.h"
#include "TextoBytes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <pwd.h>
#include <unistd.h>
#include <locale.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>

#include "Configuracao.h"
#include "CopiaSeguranca.h"
#include "Desfazer.h"
#include "Plataforma.h"
#include "Programa.h"
#include "Simulacao.h"
#include "VersaoServidor.h"

struct TExecucaoMigracao::Fase {
  AlvoBanco alvo;
  const char* linhaDdd11;
  const char* linhaOutrosDdd;  // the area code follows it directly
  bool insercao;               // insertion phase, else removal
};

TExecucaoMigracao::TExecucaoMigracao(TMDados& dados, ILog& log, IInterfaceUsuario& ui, bool simular)
    : dados_(dados), log_(log), ui_(ui), migracao_(dados, log_), simular_(simular) {}

FimExecucao TExecucaoMigracao::TimerAtivaTimer() {
  if (simular_) {
    ui_.AnunciaSimulacao();
    log_.Adiciona("");
    log_.Adiciona("Simulação: nenhuma alteração será gravada nos bancos de dados");
    const std::filesystem::path irmao = Plataforma::Caminho(DiretorioPrograma + ArquivoIrmao);
    std::error_code ignorado;
    if (!DiretorioPrograma.empty() && std::filesystem::is_regular_file(irmao, ignorado))
      log_.Adiciona(std::string("Simulação: o arquivo ") + ArquivoIrmao + " seria apagado");
  } else {
    // A file that cannot be deleted simply stays; the run does not mind.
    // Without the program's own directory nothing is deleted: the bare name
    // would reach a file of the current directory.
    std::error_code ignorado;
    const std::filesystem::path irmao = Plataforma::Caminho(DiretorioPrograma + ArquivoIrmao);
    if (!DiretorioPrograma.empty() && std::filesystem::is_regular_file(irmao, ignorado))
      std::filesystem::remove(irmao, ignorado);
  }

  log_.Adiciona("");
  log_.Adiciona("Conectando banco de dados");
  ui_.ProcessaMensagens();

  std::string erro;  // filled by the connection procedures, never shown by the run
  dados_.ConectaBancoDados(erro);
  if (dados_.Database.Connected()) dados_.ConectaBancoDadosTarifas(erro);
  if (!dados_.Database.Connected() || !dados_.DatabaseTAR.Connected()) {
    log_.Adiciona("Base de dados não localizada", Gravidade::Falha);
    return FimExecucao::BaseNaoLocalizada;
  }

  // Before anything is read or written: an engine older than what the
  // statements need would refuse them one by one, area code after area code.
  VerificaVersoesServidores(dados_, log_);
  log_.Adiciona("Banco de dados conectado");
  ui_.ProcessaMensagens();

  // An undo killed between the two phases of its commit leaves rows in
  // limbo that nobody can read until it is finished (Desfazer.h). Not
  // finishing it fails no more than the area codes whose rows it holds.
  try {
    TDesfazer(dados_, log_).ConcluiInterrompido(simular_);
  } catch (const std::exception& erro) {
    log_.Adiciona(LinhaUnica(std::string("Desfazer interrompido não verificado: ") + erro.what()), Gravidade::Aviso);
  }

  // Before the schedule's own creation, the run's first change; a run with
  // nothing due leaves the product's data alone and needs no backup.
  if (!pastaCopia_.empty() && migracao_.HaDddDevido()) {
    if (simular_) {
      log_.Adiciona("Simulação: a execução faria antes uma cópia de segurança dos dois bancos em " + pastaCopia_);
    } else {
      FazCopiasDeSeguranca(dados_, pastaCopia_, log_);
      ui_.ProcessaMensagens();
    }
  }

  if (!simular_) {
    try {
      return Executa();
    } catch (...) {
      // Area codes committed before the failure are journaled and can be
      // undone; whoever reads of the failure must learn how.
      NomeiaCorrida(true);
      throw;
    }
  }

  FimExecucao fim;
  ResumoSimulacao resumo;
  // Its destructor rolls both databases back on any way out. Its start (the
  // preview's transactions, the first read of the tables) may fail as well
  // as any step after it.
  std::optional<TSimulacao> simulacao;
  try {
    simulacao.emplace(dados_, migracao_);
    fim = ExecutaSimulacao(*simulacao);
    resumo = simulacao->Resume();
  } catch (...) {
    // What was worked out before the failure is still worth showing; a
    // connection the failure took along cannot tell it, and the failure
    // itself is what must leave here.
    std::optional<ResumoSimulacao> parcial;
    if (simulacao) {
      try {
        parcial = simulacao->ResumeAteAFalha();
      } catch (...) {
      }
      simulacao->Encerra();
    }
    if (parcial)
      EscreveResumo(*parcial, "Simulação: até a falha, a execução teria alterado:",
                    "Simulação: até a falha, a execução não teria alterado nada.");
    log_.Adiciona("");
    log_.Adiciona("Simulação interrompida por uma falha; nada foi alterado nos bancos de dados", Gravidade::Falha);
    throw;
  }
  simulacao->Encerra();

  EscreveResumo(resumo, "Simulação: nada foi alterado nos bancos de dados. A execução alteraria:",
                "Simulação: nada foi alterado nos bancos de dados; a execução não alteraria nada.");
  if (!LinhasResumo(resumo).empty()) {
    log_.Adiciona("Simulação: a execução registraria essas alterações no diário de cada banco (DIGITO9_DIARIO), "
                  "de onde insere9-console --desfazer as desfaria");
  }
  return fim;
}

void TExecucaoMigracao::EscreveResumo(const ResumoSimulacao& resumo, const char* cabecalho, const char* nada) {
  const std::vector<std::string> linhas = LinhasResumo(resumo);
  log_.Adiciona("");
  ui_.AnunciaResumo();
  if (linhas.empty()) {
    log_.Adiciona(nada);
    return;
  }
  log_.Adiciona(cabecalho);
  for (const std::string& linha : linhas) log_.Adiciona(linha);
}

// The four phases in their order: insertion on each database, then removal
// on each.
const TExecucaoMigracao::Fase* TExecucaoMigracao::Fases() {
  static const Fase fases[] = {
      {AlvoBanco::Principal, "Vortalinex: Verificando inserção dígito 9 em DDD 11",
       "Vortalinex: Verificando inserção dígito 9 em DDD ", true},
      {AlvoBanco::Tarifacao, "Tarifação: Verificando inserção dígito 9 em DDD 11",
       "Tarifação: Verificando inserção dígito 9 em DDD ", true},
      {AlvoBanco::Principal, "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD 11",
       "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD ", false},
      {AlvoBanco::Tarifacao, "Tarifação: Verificando remoção de prefixo celular com 8 dígitos DDD 11",
       "Tarifação: Verificando remoção de prefixo celular com 8 dígitos DDD ", false},
  };
  return fases;
}

namespace {

// A refused read's transaction is ended before the run goes on with that
// database; a rollback that fails itself changes nothing of that.
void Reverte(TIB_Transaction& transacao) noexcept {
  try {
    if (transacao.InTransaction()) transacao.Rollback();
  } catch (...) {
  }
}

// Who runs this run, for the journal; its number comes from the databases.
IdentidadeCorrida EstaCorrida() {
  IdentidadeCorrida corrida;
  const std::tm agora = Plataforma::HoraLocal(std::time(nullptr));
  char data[32];
  if (std::strftime(data, sizeof data, "%Y-%m-%d %H:%M:%S", &agora) > 0) corrida.data = data;
  corrida.maquina = NomeComputador();
  for (const char* nome : {"USER", "USERNAME", "LOGNAME"}) {
    if (const auto valor = Plataforma::Variavel(nome); valor && !valor->empty()) {
      corrida.usuario = *valor;
      break;
    }
  }
#ifndef _WIN32
  // A service or cron job may have none of them.
  if (corrida.usuario.empty()) {
    if (const passwd* conta = getpwuid(geteuid()); conta != nullptr && conta->pw_name != nullptr)
      corrida.usuario = conta->pw_name;
  }
#endif
  return corrida;
}

}  // namespace

// From the schedule check to the report.
FimExecucao TExecucaoMigracao::Executa() {
  migracao_.DefineCorrida(EstaCorrida());
  migracao_.VerificaTabelaDigito9();
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    // Notices only: the phases read the schedule again for themselves.
    try {
      migracao_.RegistraLinhasIrregulares(alvo);
    } catch (const std::exception& erro) {
      Reverte(dados_.Transacao(alvo));
      migracao_.RegistraEtapaComFalha(PrefixoLog(alvo) + "tabela DIGITO9 não lida: " + std::string(erro.what()));
    }
  }

  std::vector<std::string> ddds;
  for (int i = 0; i < 4; ++i) {
    ExecutaFase(Fases()[i], ddds);
    ddds.clear();
  }

  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao})
    if (!suspenso_[Indice(alvo)]) migracao_.VerificaPrefixos(alvo);
  const bool divergencias = RelatorioSituacao();
  try {
    NomeiaCorrida(false);
  } catch (const std::exception& erro) {
    // The work is done and journaled; only its number could not be read.
    for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) Reverte(dados_.Transacao(alvo));
    log_.Adiciona("");
    migracao_.RegistraEtapaComFalha("Não foi possível ler o número desta execução no diário (insere9-console "
                                    "--historico o mostra): " +
                                    std::string(erro.what()));
  }
  // Whoever started the run (a scheduler above all) must learn that the
  // next run has work left, not only whoever reads the log.
  return divergencias || migracao_.Pendente() ? FimExecucao::RelatorioPendente : FimExecucao::Relatorio;
}

void TExecucaoMigracao::NomeiaCorrida(bool interrompida) {
  std::optional<std::int64_t> id;
  try {
    id = migracao_.CorridaRegistrada();
  } catch (...) {
    // A failure that took the connection along leaves nothing to ask; the
    // run's number is then in --historico.
    if (!interrompida) throw;
  }
  if (!id) return;
  log_.Adiciona("");
  log_.Adiciona(std::string(interrompida ? "Alterações gravadas antes da falha" : "Alterações desta execução") +
                    " registradas no diário como execução " + std::to_string(*id) +
                    "; para desfazê-las: " + ComandoDesfazer(*id),
                interrompida ? Gravidade::Aviso : Gravidade::Informacao);
}

// The phase's due area codes, as that database's schedule gives them; none
// when its schedule could not be seeded in this run.
void TExecucaoMigracao::LeDddsDevidos(const Fase& fase, std::vector<std::string>& ddds, bool avisaInvalidos) {
  if (migracao_.AgendaIndisponivel(fase.alvo)) return;
  migracao_.Agenda(fase.alvo).DddsDevidos(fase.insercao, ddds, avisaInvalidos);
}

void TExecucaoMigracao::ExecutaFase(const Fase& fase, std::vector<std::string>& ddds) {
  // A schedule that cannot be read now (a lock, a right, a trigger of the
  // product) leaves the phase's area codes on that database as they are:
  // the other database and the later phases do not depend on it.
  // Without it the run knows neither which area codes are due there nor
  // which are converted, and the clean-up must not reach one that is not:
  // that database is left as it is for the rest of the run.
  if (suspenso_[Indice(fase.alvo)]) return;
  try {
    LeDddsDevidos(fase, ddds);
  } catch (const std::exception& erro) {
    Reverte(dados_.Transacao(fase.alvo));
    ddds.clear();
    suspenso_[Indice(fase.alvo)] = true;
    migracao_.RegistraEtapaComFalha(PrefixoLog(fase.alvo) +
                                    "tabela DIGITO9 não lida; nada mais é feito nesta base nesta execução: " +
                                    erro.what());
    return;
  }

  const auto ddd11 = std::find(ddds.begin(), ddds.end(), "11");
  if (ddd11 != ddds.end()) {
    ddds.erase(ddd11);
    log_.Adiciona(fase.linhaDdd11);
    if (fase.insercao)
      migracao_.InsereDigito9DDD11(fase.alvo);
    else
      migracao_.RemovePrefixos8DDD11(fase.alvo);
  }

  for (const std::string& ddd : ddds) {
    log_.Adiciona(fase.linhaOutrosDdd + ddd);
    if (fase.insercao)
      migracao_.InsereDigito9DDD(fase.alvo, ddd);
    else
      migracao_.RemovePrefixos8DDD(fase.alvo, ddd);
  }
}

namespace {

// Area code 11 first, as every phase takes it; the others in their order.
std::vector<std::string> OnzePrimeiro(std::vector<std::string> ddds) {
  const auto ddd11 = std::find(ddds.begin(), ddds.end(), "11");
  if (ddd11 != ddds.end()) std::rotate(ddds.begin(), ddd11, ddd11 + 1);
  return ddds;
}

bool Contem(const std::vector<std::string>& ddds, const std::string& ddd) {
  return std::find(ddds.begin(), ddds.end(), ddd) != ddds.end();
}

// Lines written to the log are turned aside into a list while it lives.
class Desvio {
 public:
  Desvio(LogDesviavel& log, std::vector<LinhaRetida>& linhas) : log_(log) { log_.Desvia(&linhas); }
  ~Desvio() { log_.Desvia(nullptr); }
  Desvio(const Desvio&) = delete;
  Desvio& operator=(const Desvio&) = delete;

 private:
  LogDesviavel& log_;
};

}  // namespace

// One area code's step of a phase, with its log line.
void TExecucaoMigracao::ExecutaDDD(const Fase& fase, const std::string& ddd) {
  const bool ddd11 = ddd == "11";
  log_.Adiciona(ddd11 ? std::string(fase.linhaDdd11) : fase.linhaOutrosDdd + ddd);
  if (fase.insercao && ddd11)
    migracao_.InsereDigito9DDD11(fase.alvo);
  else if (fase.insercao)
    migracao_.InsereDigito9DDD(fase.alvo, ddd);
  else if (ddd11)
    migracao_.RemovePrefixos8DDD11(fase.alvo);
  else
    migracao_.RemovePrefixos8DDD(fase.alvo, ddd);
}

// The preview's run (see Simulacao.h): on each database, each area code's
// road in a savepoint of its own, insertion and removal together; the
// removal's lines held back and written where a real run writes them; then
// the clean-up and the report as a real run has them.
FimExecucao TExecucaoMigracao::ExecutaSimulacao(TSimulacao& simulacao) {
  migracao_.VerificaTabelaDigito9();
  migracao_.RegistraLinhasIrregulares(AlvoBanco::Principal);
  migracao_.RegistraLinhasIrregulares(AlvoBanco::Tarifacao);

  struct Remocao {
    AlvoBanco alvo;
    std::string ddd;
    std::vector<LinhaRetida> linhas;
    bool escrita = false;
  };
  std::vector<Remocao> remocoes;
  for (int banco = 0; banco < 2; ++banco) {
    const Fase& insercao = Fases()[banco];
    const Fase& remocao = Fases()[banco + 2];
    // The insertion's read with its notices, as the phase's own; the area
    // codes due for removal only, read without them (the removal's read
    // gives them later).
    std::vector<std::string> inserir, remover;
    LeDddsDevidos(insercao, inserir);
    LeDddsDevidos(remocao, remover, false);
    std::vector<std::string> ddds = OnzePrimeiro(inserir);
    for (const std::string& ddd : OnzePrimeiro(remover))
      if (!Contem(ddds, ddd)) ddds.push_back(ddd);

    for (const std::string& ddd : ddds) {
      simulacao.IniciaDDD(insercao.alvo, ddd);
      if (Contem(inserir, ddd)) ExecutaDDD(insercao, ddd);
      simulacao.FimInsercaoDDD();
      // Due for removal as the insertion left its status, as a real run's
      // removal phase would find it.
      std::vector<std::string> devidos;
      LeDddsDevidos(remocao, devidos, false);
      Remocao feita{insercao.alvo, ddd, {}};
      const bool remove = Contem(devidos, ddd);
      if (remove) {
        Desvio desvio(log_, feita.linhas);
        ExecutaDDD(remocao, ddd);
      }
      simulacao.EncerraDDD();
      if (remove) remocoes.push_back(std::move(feita));
    }
  }

  simulacao.RepoeSituacoes(false);
  for (int banco = 0; banco < 2; ++banco) {
    const Fase& remocao = Fases()[banco + 2];
    std::vector<std::string> ddds;
    LeDddsDevidos(remocao, ddds);
    auto escreve = [&](Remocao& r) {
      for (const LinhaRetida& linha : r.linhas) log_.Adiciona(linha.texto, linha.gravidade);
      r.escrita = true;
    };
    for (const std::string& ddd : OnzePrimeiro(ddds)) {
      const auto r = std::find_if(remocoes.begin(), remocoes.end(),
                                  [&](const Remocao& x) { return x.alvo == remocao.alvo && x.ddd == ddd; });
      // Not due yet when its road ran: its end date has passed since.
      if (r == remocoes.end()) continue;
      escreve(*r);
    }
    // A removal the read no longer names (its dates changed meanwhile) still
    // happened in its road.
    for (Remocao& r : remocoes)
      if (r.alvo == remocao.alvo && !r.escrita) escreve(r);
  }
  simulacao.RepoeSituacoes(true);

  simulacao.VerificaPrefixos(AlvoBanco::Principal, log_);
  simulacao.VerificaPrefixos(AlvoBanco::Tarifacao, log_);
  const bool divergencias = RelatorioSituacao();
  return divergencias || migracao_.Pendente() ? FimExecucao::RelatorioPendente : FimExecucao::Relatorio;
}

bool TExecucaoMigracao::RelatorioSituacao() {
  log_.Adiciona("");
  log_.Adiciona("");
  log_.Adiciona("Data        DDD  Situação");
  log_.Adiciona(std::string(34, '-'));

  const std::vector<LinhaAgenda> linhas = migracao_.Agenda(AlvoBanco::Principal).LinhasRelatorio(true);

  const char separador = SeparadorDataLocal();
  double fimPendente = 0;  // end date of the first status-1 row that has one
  bool algumPendente = false;
  std::vector<std::pair<std::string, std::string>> situacoes;  // area code, status text
  for (const LinhaAgenda& linha : linhas) {
    situacoes.emplace_back(AparaControle(linha.ddd), DescricaoSituacao(linha.situacao));
    log_.Adiciona(FormataData(linha.inicio, separador) + "  " + linha.ddd + "   " + DescricaoSituacao(linha.situacao));
    if (linha.situacao == SituacaoDigito9Ok) {
      if (fimPendente == 0) fimPendente = linha.fim;
      algumPendente = true;
    }
  }

  if (algumPendente) {
    log_.Adiciona("");
    log_.Adiciona("Para remover prefixos celulares de 8 dígitos, execute este programa novamente após: " +
                  FormataData(fimPendente, separador));
  }

  return dados_.DatabaseTAR.Connected() && AvisaDivergenciasTarifacao(situacoes);
}

// The report shows the main database's schedule only, and each database is
// converted by its own; a tariffing database left behind would otherwise go
// unseen under a report that says "Finalizado".
bool TExecucaoMigracao::AvisaDivergenciasTarifacao(
    const std::vector<std::pair<std::string, std::string>>& principal) {
  std::vector<std::pair<std::string, std::string>> tarifacao;
  for (const LinhaAgenda& linha : migracao_.Agenda(AlvoBanco::Tarifacao).LinhasRelatorio(false))
    tarifacao.emplace_back(AparaControle(linha.ddd), DescricaoSituacao(linha.situacao));

  // Each area code once, in the report's order, by its first row in either
  // schedule; codes the run never takes (not two digits) are left out.
  auto primeira = [](const std::vector<std::pair<std::string, std::string>>& linhas, const std::string& ddd) {
    return std::find_if(linhas.begin(), linhas.end(), [&](const auto& l) { return l.first == ddd; });
  };
  std::vector<std::string> avisos;
  for (auto linha = principal.begin(); linha != principal.end(); ++linha) {
    const std::string& ddd = linha->first;
    if (!DddValido(ddd) || primeira(principal, ddd) != linha) continue;
    const auto outra = primeira(tarifacao, ddd);
    const std::string inicio = "Atenção: DDD " + ddd + " está \"" + linha->second + "\" na base Vortalinex e ";
    if (outra == tarifacao.end())
      avisos.push_back(inicio + "não consta na base de Tarifação");
    else if (outra->second != linha->second)
      avisos.push_back(inicio + "\"" + outra->second + "\" na base de Tarifação");
  }
  if (avisos.empty()) return false;
  log_.Adiciona("");
  for (const std::string& aviso : avisos) log_.Adiciona(aviso, Gravidade::Aviso);
  return true;
}

std::string FormataData(double dataHora, char separador) {
  // The time of day is not shown.
  const std::chrono::year_month_day data = DiaDaDataHora(dataHora);
  char texto[32];
  std::snprintf(texto, sizeof texto, "%02u%c%02u%c%04d", static_cast<unsigned>(data.day()), separador,
                static_cast<unsigned>(data.month()), separador, static_cast<int>(data.year()));
  return texto;
}

char SeparadorDataDoFormato(const std::string& formato) {
  for (std::size_t i = 0; i < formato.size(); ++i) {
    const char c = formato[i];
    if (c == '%') {
      ++i;
      while (i < formato.size() && std::string_view("EO_-0^#").find(formato[i]) != std::string_view::npos) ++i;
      if (i >= formato.size()) break;
      if (formato[i] == 'D') return '/';  // %m/%d/%y
      if (formato[i] == 'F') return '-';  // %Y-%m-%d
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 128 && u > ' ' && !std::isalnum(u)) return c;
  }
  return '/';
}

char SeparadorDataLocal() {
#ifdef _WIN32
  // The user's short date pattern ("dd/MM/yyyy"): its first punctuation.
  wchar_t padrao[80] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SSHORTDATE, padrao, 80) == 0) return '/';
  return SeparadorDataDoFormato(Plataforma::Utf8(padrao));
#else
  locale_t local = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (local == static_cast<locale_t>(nullptr)) return '/';
  const std::string formato = nl_langinfo_l(D_FMT, local);
  freelocale(local);
  return SeparadorDataDoFormato(formato);
#endif
}
