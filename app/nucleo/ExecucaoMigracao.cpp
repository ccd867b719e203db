#include "ExecucaoMigracao.h"
#include "TextoBytes.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>

#include "Programa.h"
#include "Simulacao.h"

struct TExecucaoMigracao::Fase {
  AlvoBanco alvo;
  const char* selecao;
  const char* linhaDdd11;
  const char* linhaOutrosDdd;  // the area code follows it directly
  bool insercao;               // insertion phase, else removal
};

namespace {

// The engine embeds the code in its LIKE patterns and as a bare number, so
// anything but two digits would reach other area codes' rows (an empty code
// turns '216%' into '6%').
bool dddValido(const std::string& ddd) {
  return ddd.size() == 2 && ddd[0] >= '0' && ddd[0] <= '9' && ddd[1] >= '0' && ddd[1] <= '9';
}

}  // namespace

TExecucaoMigracao::TExecucaoMigracao(TMDados& dados, ILog& log, IInterfaceUsuario& ui, bool simular)
    : dados_(dados), log_(log), ui_(ui), migracao_(dados, log_), simular_(simular) {}

FimExecucao TExecucaoMigracao::TimerAtivaTimer() {
  if (simular_) {
    ui_.AnunciaSimulacao();
    log_.Adiciona("");
    log_.Adiciona("Simulação: nenhuma alteração será gravada nos bancos de dados");
    const std::filesystem::path irmao = DiretorioPrograma + ArquivoIrmao;
    std::error_code ignorado;
    if (!DiretorioPrograma.empty() && std::filesystem::is_regular_file(irmao, ignorado))
      log_.Adiciona(std::string("Simulação: o arquivo ") + ArquivoIrmao + " seria apagado");
  } else {
    // A file that cannot be deleted simply stays; the run does not mind.
    // Without the program's own directory nothing is deleted: the bare name
    // would reach a file of the current directory.
    std::error_code ignorado;
    const std::filesystem::path irmao = DiretorioPrograma + ArquivoIrmao;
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

  log_.Adiciona("Banco de dados conectado");
  ui_.ProcessaMensagens();

  if (!simular_) return Executa();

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
      {AlvoBanco::Principal, ConsultaInsercaoDigito9,
       "Vortalinex: Verificando inserção dígito 9 em DDD 11",
       "Vortalinex: Verificando inserção dígito 9 em DDD ", true},
      {AlvoBanco::Tarifacao, ConsultaInsercaoDigito9,
       "Tarifação: Verificando inserção dígito 9 em DDD 11",
       "Tarifação: Verificando inserção dígito 9 em DDD ", true},
      {AlvoBanco::Principal, ConsultaRemocaoDigito9,
       "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD 11",
       "Vortalinex: Verificando remoção de prefixo celular com 8 dígitos DDD ", false},
      {AlvoBanco::Tarifacao, ConsultaRemocaoDigito9,
       "Tarifação: Verificando remoção de prefixo celular com 8 dígitos DDD 11",
       "Tarifação: Verificando remoção de prefixo celular com 8 dígitos DDD ", false},
  };
  return fases;
}

// From the schedule check to the report.
FimExecucao TExecucaoMigracao::Executa() {
  migracao_.VerificaTabelaDigito9();
  migracao_.RegistraLinhasIrregulares(AlvoBanco::Principal);
  migracao_.RegistraLinhasIrregulares(AlvoBanco::Tarifacao);

  std::vector<std::string> ddds;
  for (int i = 0; i < 4; ++i) {
    ExecutaFase(Fases()[i], ddds);
    ddds.clear();
  }

  migracao_.VerificaPrefixos(AlvoBanco::Principal);
  migracao_.VerificaPrefixos(AlvoBanco::Tarifacao);
  const bool divergencias = RelatorioSituacao();
  // Whoever started the run (a scheduler above all) must learn that the
  // next run has work left, not only whoever reads the log.
  return divergencias || migracao_.Pendente() ? FimExecucao::RelatorioPendente : FimExecucao::Relatorio;
}

// Reads the phase's due area codes. The schedule table has no unique key, so
// a code may come back more than once, or stored with a blank or a control
// character around it; it is kept once, and not at all when another row of
// it shows the phase done: a second pass of the insertion would give the
// nine-digit twins twins of their own.
void TExecucaoMigracao::LeDddsDevidos(const Fase& fase, std::vector<std::string>& ddds, bool avisaInvalidos) {
  if (migracao_.AgendaIndisponivel(fase.alvo)) return;
  if (const std::vector<LinhaAgenda>* agenda = migracao_.AgendaSimulada(fase.alvo)) {
    // The preview's own schedule, filtered as the phase's query would.
    const double agora = AgoraDataHora();
    const std::vector<LinhaSituacao> linhas = migracao_.LeLinhasDigito9(fase.alvo);
    for (const LinhaAgenda& linha : *agenda) {
      const bool devido = fase.insercao ? linha.inicio <= agora && linha.situacao == SituacaoARealizar
                                        : linha.fim <= agora && linha.situacao == SituacaoDigito9Ok;
      if (devido && !FaseFeita(linhas, linha.ddd, fase.insercao) &&
          std::find(ddds.begin(), ddds.end(), linha.ddd) == ddds.end())
        ddds.push_back(linha.ddd);
    }
    return;
  }
  TIB_Transaction& transacao = dados_.Transacao(fase.alvo);
  TIB_Cursor& cursor = dados_.Cursor(fase.alvo);
  transacao.StartTransaction();
  cursor.SQL.Clear();
  cursor.SQL.Add(fase.selecao);
  cursor.First();
  while (!cursor.Eof()) {
    const std::string ddd = AparaControle(cursor.FieldByName("DIG_DDD").AsString());
    if (!dddValido(ddd)) {
      if (avisaInvalidos)
        log_.Adiciona(PrefixoLog(fase.alvo) + "DDD inválido ignorado na tabela DIGITO9: \"" + ddd + "\"",
                      Gravidade::Aviso);
    } else if (std::find(ddds.begin(), ddds.end(), ddd) == ddds.end()) {
      ddds.push_back(ddd);
    }
    cursor.Next();
  }
  cursor.Close();
  const std::vector<LinhaSituacao> linhas = migracao_.LeLinhasDigito9(fase.alvo);
  transacao.Commit();
  ddds.erase(std::remove_if(ddds.begin(), ddds.end(),
                            [&](const std::string& ddd) { return FaseFeita(linhas, ddd, fase.insercao); }),
             ddds.end());
}

void TExecucaoMigracao::ExecutaFase(const Fase& fase, std::vector<std::string>& ddds) {
  LeDddsDevidos(fase, ddds);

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

  // Read in the transaction's automatic mode: no explicit transaction here.
  std::vector<LinhaAgenda> linhas;
  if (const std::vector<LinhaAgenda>* agenda = migracao_.AgendaSimulada(AlvoBanco::Principal)) {
    linhas = *agenda;
    std::stable_sort(linhas.begin(), linhas.end(), [](const LinhaAgenda& a, const LinhaAgenda& b) {
      return a.inicio != b.inicio ? a.inicio < b.inicio : a.ddd < b.ddd;
    });
  } else {
    TIB_Cursor& cursor = dados_.Query1;
    cursor.SQL.Clear();
    cursor.SQL.Add(ConsultaRelatorioDigito9);
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
      LinhaAgenda linha;
      linha.inicio = cursor.FieldByName("DIG_DATA").AsDateTime();
      linha.ddd = cursor.FieldByName("DIG_DDD").AsString();
      linha.situacao = static_cast<int>(cursor.FieldByName("DIG_STATUS").AsInteger());
      if (linha.situacao == SituacaoDigito9Ok) linha.fim = cursor.FieldByName("DIG_DATAFIM").AsDateTime();
      linhas.push_back(std::move(linha));
    }
    cursor.Close();
  }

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
  if (const std::vector<LinhaAgenda>* agenda = migracao_.AgendaSimulada(AlvoBanco::Tarifacao)) {
    for (const LinhaAgenda& linha : *agenda) tarifacao.emplace_back(linha.ddd, DescricaoSituacao(linha.situacao));
  } else {
    TIB_Cursor& cursor = dados_.QueryTar1;
    cursor.SQL.Clear();
    cursor.SQL.Add(ConsultaRelatorioDigito9);
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
      const std::string ddd = AparaControle(cursor.FieldByName("DIG_DDD").AsString());
      const auto situacao = cursor.FieldByName("DIG_STATUS").AsInteger();
      tarifacao.emplace_back(ddd, DescricaoSituacao(static_cast<int>(situacao)));
    }
    cursor.Close();
  }

  // Each area code once, in the report's order, by its first row in either
  // schedule; codes the run never takes (not two digits) are left out.
  auto primeira = [](const std::vector<std::pair<std::string, std::string>>& linhas, const std::string& ddd) {
    return std::find_if(linhas.begin(), linhas.end(), [&](const auto& l) { return l.first == ddd; });
  };
  std::vector<std::string> avisos;
  for (auto linha = principal.begin(); linha != principal.end(); ++linha) {
    const std::string& ddd = linha->first;
    if (!dddValido(ddd) || primeira(principal, ddd) != linha) continue;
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
  locale_t local = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (local == static_cast<locale_t>(nullptr)) return '/';
  const std::string formato = nl_langinfo_l(D_FMT, local);
  freelocale(local);
  return SeparadorDataDoFormato(formato);
}
