// The engine's side of the schedule DIGITO9: making sure both databases
// carry one before the phases start, and the rows it is wary of. Everything
// read from or written to the schedule goes through TAgendaDigito9.
#include <exception>
#include <ibase.h>

#include <set>

#include "Digito9.h"
#include "Execucao.h"
#include "TextoBytes.h"
#include "TextoSql.h"

using namespace execucao;

TMigracao::TMigracao(TMDados& dados, ILog& log)
    : dados_(dados),
      log_(log),
      agendaBanco_{TAgendaBanco(dados, AlvoBanco::Principal, log), TAgendaBanco(dados, AlvoBanco::Tarifacao, log)} {}

int TMigracao::SituacaoMarcadoresDDD11() {
  int situacao = SituacaoARealizar;
  TIB_Cursor& cursor = dados_.Query1;
  Define(cursor, "SELECT * FROM PREFIXO WHERE pre_prefix = " + q("111119"));
  cursor.First();
  if (!cursor.Eof()) situacao = SituacaoDigito9Ok;
  cursor.Close();
  Define(cursor, "SELECT * FROM PREFIXO WHERE pre_prefix = " + q("111118"));
  cursor.First();
  if (!cursor.Eof()) situacao = SituacaoFinalizado;
  cursor.Close();
  return situacao;
}

bool TMigracao::HaDddDevido() {
  const int situacao = SituacaoMarcadoresDDD11();
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    TAgendaBanco& tabela = agendaBanco_[Indice(alvo)];
    // A schedule still to be created or seeded will hold the seed's rows by
    // the time the phases read it.
    std::optional<TAgendaMemoria> semente;
    if (!tabela.Existe() || tabela.Vazia()) semente.emplace(AgendaSemeada(situacao));
    TAgendaDigito9& agenda = semente ? static_cast<TAgendaDigito9&>(*semente) : tabela;
    std::vector<std::string> ddds;
    agenda.DddsDevidos(true, ddds, false);
    agenda.DddsDevidos(false, ddds, false);
    if (!ddds.empty()) return true;
  }
  return false;
}

void TMigracao::VerificaTabelaDigito9() {
  // The markers live in the main database only; its findings seed the area
  // code 11 row of both schedules.
  const int situacao = SituacaoMarcadoresDDD11();

  // A table without a single row is what a run ended during the creation or
  // the seed leaves behind (the seed commits all of its rows or none), so it
  // is taken up as if it had just been created. A table with rows is never
  // touched: its statuses are the record of the work done.
  bool faltava[2] = {false, false};
  bool vazia[2] = {false, false};
  const bool comDiario = corrida_ && !simulacao_;
  if (comDiario) {
    for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
      TAgendaBanco& tabela = agendaBanco_[Indice(alvo)];
      faltava[Indice(alvo)] = !tabela.Existe();
      vazia[Indice(alvo)] = !faltava[Indice(alvo)] && tabela.Vazia();
      // The table is made before the journal reads what it looks like, so
      // that the seed is journaled like any other row.
      if (faltava[Indice(alvo)]) tabela.Cria();
      GaranteDiario(alvo);
    }
    // After every run either database has journaled, so that one number
    // names the run on both.
    std::int64_t ultima = 0;
    for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
      ultima = std::max(ultima, EmTransacao(dados_.Transacao(alvo), [&] {
                          TIB_Cursor& cursor = dados_.Cursor(alvo);
                          Define(cursor,
                                 "SELECT MAX(N) FROM (SELECT MAX(COR_ID) AS N FROM DIGITO9_CORRIDA UNION ALL "
                                 "SELECT MAX(DIA_CORRIDA) FROM DIGITO9_DIARIO)");
                          cursor.First();
                          const std::int64_t n = cursor.Eof() ? 0 : cursor.Fields(0)->AsInteger();
                          cursor.Close();
                          return n;
                        }));
    }
    corrida_->id = ultima + 1;
    for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
      const std::map<std::string, EstruturaTabela> estruturas =
          EmTransacao(dados_.Transacao(alvo), [&] { return LeEstruturas(dados_.Cursor(alvo)); });
      diario_[Indice(alvo)].emplace(*corrida_, estruturas);
      agendaBanco_[Indice(alvo)].DefineDiario(&*diario_[Indice(alvo)]);
    }
  }

  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    TAgendaBanco& tabela = agendaBanco_[Indice(alvo)];
    const bool falta = comDiario ? faltava[Indice(alvo)] : !tabela.Existe();
    if (falta || (comDiario ? vazia[Indice(alvo)] : tabela.Vazia())) {
      if (simulacao_) {
        log_.Adiciona(PrefixoLog(alvo) + (falta ? "Simulação: a tabela DIGITO9 seria criada e preenchida"
                                                : "Simulação: a tabela DIGITO9 seria preenchida"));
        tabelaFaltava_[Indice(alvo)] = falta;
        sementeSimulada_[Indice(alvo)] = AgendaSemeada(situacao);
        // The seed's rows are kept in memory, for an empty table as for a
        // missing one: the preview ends its transaction after each area
        // code's work, so that a writer waiting for one of its rows waits
        // for that area code alone, and rows it had written would go with it.
        agendaSimulada_[Indice(alvo)].emplace(AgendaSemeada(situacao));
        continue;
      }
      if (falta) {
        if (!comDiario) tabela.Cria();
        tabela.Preenche(situacao, true);
      } else if (!tabela.Completa(situacao)) {
        // A refused seed leaves that database without a due area code for
        // this run.
        agendaIndisponivel_[Indice(alvo)] = true;
      }
    }
  }
}

std::optional<std::int64_t> TMigracao::CorridaRegistrada() {
  std::exception_ptr falha;
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    const TDiarioBanco* diario = Diario(alvo);
    if (diario == nullptr) continue;
    // A transaction of its own, which sees only what was committed: one that
    // a refused statement or a failure left started may hold this run's row
    // and then be rolled back.
    // A database that cannot answer (a failure took its connection along)
    // leaves the question to the other.
    try {
      TIB_Transaction leitura(dados_.Conexao(alvo));
      TIB_Cursor cursor(dados_.Conexao(alvo), leitura);
      const bool registrada = EmTransacao(leitura, [&] {
        Define(cursor, "SELECT 1 FROM DIGITO9_CORRIDA WHERE COR_ID = " + std::to_string(diario->Corrida().id));
        cursor.First();
        const bool achada = !cursor.Eof();
        cursor.Close();
        return achada;
      });
      if (registrada) return diario->Corrida().id;
    } catch (...) {
      if (!falha) falha = std::current_exception();
    }
  }
  if (falha) std::rethrow_exception(falha);
  return std::nullopt;
}

namespace {

// The name a CREATE statement gives; empty for any other statement.
std::string LeNomeCriado(const std::string& comando) {
  for (const char* inicio : {"CREATE TABLE ", "CREATE SEQUENCE "}) {
    const std::string prefixo = inicio;
    if (comando.rfind(prefixo, 0) == 0) return comando.substr(prefixo.size(), comando.find_first_of(" (", prefixo.size()) - prefixo.size());
  }
  return "";
}

// How often a creation refused as a duplicate of the server's own records is
// tried; each refusal moves the server past one leftover.
constexpr int TentativasCriacao = 5;

bool CriacaoRepetivel(const EIB_ISCError& erro) {
  return erro.TemCodigo(isc_unique_key_violation) || erro.TemCodigo(isc_no_dup);
}

bool ObjetoExiste(TIB_Cursor& cursor, const std::string& nome) {
  Define(cursor, "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = " + q(nome) +
                     " UNION ALL SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = " + q(nome));
  cursor.First();
  const bool existe = !cursor.Eof();
  cursor.Close();
  return existe;
}

}  // namespace

void TMigracao::GaranteDiario(AlvoBanco alvo) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  // Both tables with both accounts' rights: a run killed between the
  // statements below leaves a part, which the next one finishes.
  const bool completo = EmTransacao(transacao, [&] {
    Define(cursor,
           "SELECT (SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('DIGITO9_CORRIDA', "
           "'DIGITO9_DIARIO')) + (SELECT COUNT(DISTINCT TRIM(RDB$RELATION_NAME) || '.' || TRIM(RDB$USER)) FROM "
           "RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME IN ('DIGITO9_CORRIDA', 'DIGITO9_DIARIO') AND RDB$USER IN "
           "('BILVORTIX', 'PRIVORTIX')) FROM RDB$DATABASE");
    cursor.First();
    const bool tudo = !cursor.Eof() && cursor.Fields(0)->AsInteger() == 6;
    cursor.Close();
    return tudo;
  });
  const std::size_t necessaria = EmTransacao(transacao, [&] { return LarguraNecessariaDiario(cursor); });
  // Each statement on its own, as the schedule's: a table must be committed
  // before a grant names it, and a run ended half-way finishes it next time.
  if (!completo) {
    for (const std::string& comando : ComandosCriacaoDiario(necessaria)) {
      for (int tentativa = 1;; ++tentativa) {
        try {
          EmTransacao(transacao, [&] { Roda(cursor, comando); });
          break;
        } catch (const EIB_ISCError& erro) {
          // Made by a run that ended before the rest: passed over.
          const std::string objeto = LeNomeCriado(comando);
          if (!objeto.empty() && EmTransacao(transacao, [&] { return ObjetoExiste(cursor, objeto); })) break;
          // A run killed while the server was creating the table leaves
          // what the server writes outside any transaction (the new
          // table's pages) under the number the next creation takes again,
          // and that one is refused as a duplicate; the refusal itself
          // moves the number on, so the creation is simply tried again.
          if (!CriacaoRepetivel(erro) || tentativa == TentativasCriacao) throw;
        }
      }
    }
  }
  // Images as wide as the tables need now: a table widened since an earlier
  // run widens the journal's images too. Only the journal's owner may; for
  // anyone else a row that does not fit fails its area code, and the log
  // says why beforehand.
  const std::size_t atual = EmTransacao(transacao, [&] { return LarguraDiario(cursor); });
  if (atual >= necessaria) return;
  try {
    for (const std::string& comando : ComandosAlargaDiario(necessaria)) EmTransacao(transacao, [&] { Roda(cursor, comando); });
  } catch (const EIB_ISCError& erro) {
    log_.Adiciona(LinhaUnica(PrefixoLog(alvo) + "o diário guarda linhas de até " + std::to_string(atual) +
                             " bytes e não pôde ser alargado para " + std::to_string(necessaria) +
                             "; um DDD com linha maior falhará: " + erro.what()),
                  Gravidade::Aviso);
  }
}

namespace {

// A stored code as the log can show it: control characters as \xNN.
std::string Visivel(const std::string& bruto) {
  std::string semBrancos = bruto;
  while (!semBrancos.empty() && semBrancos.back() == ' ') semBrancos.pop_back();
  return ControlesVisiveis(semBrancos);
}

}  // namespace

void TMigracao::RegistraLinhasIrregulares(AlvoBanco alvo) {
  const std::vector<LinhaSituacao> agenda = Agenda(alvo).LinhasAParte();
  // The row that stands for a code: its first row in the proper form, else
  // its first row. Every other row of the code is named.
  for (std::size_t i = 0; i < agenda.size(); ++i) {
    const LinhaSituacao& linha = agenda[i];
    if (linha.ddd.empty()) continue;
    std::size_t principal = agenda.size();
    for (std::size_t j = 0; j < agenda.size() && principal == agenda.size(); ++j)
      if (agenda[j].ddd == linha.ddd && FormaPropria(agenda[j])) principal = j;
    for (std::size_t j = 0; j < agenda.size() && principal == agenda.size(); ++j)
      if (agenda[j].ddd == linha.ddd) principal = j;
    const std::string situacao = linha.situacao < 0 ? "nula" : std::to_string(linha.situacao);
    if (i != principal) {
      log_.Adiciona(PrefixoLog(alvo) + "DIGITO9 tem outra linha do DDD " + linha.ddd + " (\"" + Visivel(linha.bruto) +
                    "\", situação " + situacao + "); o DDD é convertido uma só vez",
                    Gravidade::Aviso);
    } else if (!FormaPropria(linha)) {
      log_.Adiciona(PrefixoLog(alvo) + "DIGITO9 guarda o DDD " + linha.ddd + " como \"" + Visivel(linha.bruto) +
                    "\" (situação " + situacao + ")",
                    Gravidade::Aviso);
    }
  }
}

std::vector<int> TMigracao::SituacoesDDD(AlvoBanco alvo, const std::string& ddd) {
  const std::string codigo = AparaControle(ddd);
  std::vector<int> situacoes;
  for (const LinhaSituacao& linha : LeLinhasDigito9(alvo))
    if (linha.ddd == codigo) situacoes.push_back(linha.situacao);
  return situacoes;
}

ReservaTabelas TMigracao::Reserva(AlvoBanco alvo) const {
  ReservaTabelas reserva;
  reserva.tabelas = alvo == AlvoBanco::Principal ? std::vector<std::string>{"PREFIXO", "CONTATO", "DIGITO9"}
                                                 : std::vector<std::string>{"PREFIXO", "PREFGEN", "DIGITO9"};
  reserva.espera = esperaReserva_;
  return reserva;
}

void TMigracao::RegistraFalha(AlvoBanco alvo, const std::string& ddd, const std::string& linha) {
  dddsComFalha_[Indice(alvo)].insert(ddd);
  log_.Adiciona(LinhaUnica(linha), Gravidade::Falha);
}

void TMigracao::RegistraEtapaComFalha(const std::string& linha) {
  ++etapasComFalha_;
  log_.Adiciona(LinhaUnica(linha), Gravidade::Falha);
}
