// The schedule DIGITO9: its seed, its definition, and the two places it
// lives in, a database's table or a preview's memory.
#include "AgendaDigito9.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "Execucao.h"
#include "Plataforma.h"
#include "TextoBytes.h"
#include "TextoSql.h"

using namespace execucao;

const std::array<std::string, 5> ComandosCriacaoDigito9 = {
    "CREATE TABLE DIGITO9 (DIG_DDD CHAR(3),DIG_DATA TIMESTAMP, DIG_DATAFIM TIMESTAMP, DIG_STATUS SMALLINT)",
    "CREATE INDEX DIGITO9_IDX1 ON DIGITO9 (DIG_DDD)",
    "CREATE INDEX DIGITO9_IDX2 ON DIGITO9 (DIG_DATA)",
    "GRANT ALL ON DIGITO9 TO BILVORTIX WITH GRANT OPTION",
    "GRANT ALL ON DIGITO9 TO PRIVORTIX WITH GRANT OPTION",
};

namespace {

constexpr std::chrono::year_month_day Dia(int ano, unsigned mes, unsigned dia) {
  return std::chrono::year{ano} / std::chrono::month{mes} / std::chrono::day{dia};
}

// "YYYY-MM-DD 00:00:00", the form the seed statements give their dates in.
std::string TextoMeiaNoite(const std::chrono::year_month_day& data) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%04d-%02u-%02u 00:00:00", static_cast<int>(data.year()),
                static_cast<unsigned>(data.month()), static_cast<unsigned>(data.day()));
  return texto;
}

// What a repeated creation statement may meet: the object it creates is
// already there. A GRANT given again is no error at all.
bool JaExiste(const EIB_ISCError& erro) {
  return erro.TemCodigo(CodigosISC::TabelaJaExiste) || erro.TemCodigo(CodigosISC::IndiceJaExiste);
}

std::string Hexadecimal(const std::string& bytes) {
  static const char digitos[] = "0123456789ABCDEF";
  std::string texto;
  for (unsigned char c : bytes) {
    texto += digitos[c >> 4];
    texto += digitos[c & 15];
  }
  return texto;
}

}  // namespace

const std::array<SementeDigito9, 14> SementesDigito9 = {{
    {"11", Dia(2012, 7, 29), Dia(2012, 10, 29), std::nullopt},
    {"12", Dia(2013, 8, 1), Dia(2013, 11, 25), SituacaoARealizar},
    {"13", Dia(2013, 8, 1), Dia(2013, 11, 25), SituacaoARealizar},
    {"14", Dia(2013, 8, 1), Dia(2013, 11, 25), SituacaoARealizar},
    {"15", Dia(2013, 8, 1), Dia(2013, 11, 25), SituacaoARealizar},
    {"16", Dia(2013, 8, 1), Dia(2013, 11, 25), SituacaoARealizar},
    {"17", Dia(2013, 8, 1), Dia(2013, 11, 25), SituacaoARealizar},
    {"18", Dia(2013, 8, 1), Dia(2013, 11, 25), SituacaoARealizar},
    {"19", Dia(2013, 8, 1), Dia(2013, 11, 25), SituacaoARealizar},
    {"21", Dia(2013, 8, 1), Dia(2013, 11, 25), SituacaoARealizar},
    {"22", Dia(2013, 8, 1), Dia(2014, 1, 27), SituacaoARealizar},
    {"24", Dia(2013, 8, 1), Dia(2014, 1, 27), SituacaoARealizar},
    {"27", Dia(2013, 8, 1), Dia(2014, 1, 27), SituacaoARealizar},
    {"28", Dia(2013, 8, 1), Dia(2014, 1, 27), SituacaoARealizar},
}};

// The texts stay byte for byte what every run has sent, odd spacing and
// all: the status decided at run time follows its comma directly, a fixed
// one comes after a blank.
std::vector<std::string> CargaDigito9(int situacao11) {
  std::vector<std::string> comandos;
  for (const SementeDigito9& semente : SementesDigito9) {
    std::string comando = std::string("INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('") +
                          semente.ddd + "', '" + TextoMeiaNoite(semente.inicio) + "','" +
                          TextoMeiaNoite(semente.fim) + "',";
    comando += semente.situacao ? " " + std::to_string(*semente.situacao) : std::to_string(situacao11);
    comando += ")";
    comandos.push_back(std::move(comando));
  }
  return comandos;
}

// From the seed's own rows, so that a preview works from exactly the rows a
// real run would insert.
std::vector<LinhaAgenda> AgendaSemeada(int situacao11) {
  std::vector<LinhaAgenda> agenda;
  for (const SementeDigito9& semente : SementesDigito9) {
    LinhaAgenda linha;
    linha.ddd = semente.ddd;
    linha.inicio = DataHora(std::chrono::sys_days{semente.inicio});
    linha.fim = DataHora(std::chrono::sys_days{semente.fim});
    linha.situacao = semente.situacao.value_or(situacao11);
    agenda.push_back(std::move(linha));
  }
  return agenda;
}

std::string DescricaoSituacao(int situacao) {
  switch (situacao) {
    case SituacaoFinalizado:
      return "Finalizado";
    case SituacaoDigito9Ok:
      return "Dígito 9 ok";
    default:
      return "A realizar";
  }
}

std::string PrefixoLog(AlvoBanco alvo) {
  return alvo == AlvoBanco::Principal ? "Vortalinex: " : "Tarifação: ";
}

bool DddValido(const std::string& ddd) {
  return ddd.size() == 2 && ddd[0] >= '0' && ddd[0] <= '9' && ddd[1] >= '0' && ddd[1] <= '9';
}

bool FormaPropria(const LinhaSituacao& linha) {
  std::string semBrancos = linha.bruto;
  while (!semBrancos.empty() && semBrancos.back() == ' ') semBrancos.pop_back();
  return semBrancos == linha.ddd;
}

std::vector<const LinhaSituacao*> LinhasDevidas(const std::vector<LinhaSituacao>& agenda, const std::string& ddd,
                                               bool insercao) {
  std::vector<const LinhaSituacao*> devidas;
  for (const LinhaSituacao& linha : agenda) {
    if (linha.ddd != ddd) continue;
    if (insercao ? linha.iniciada && linha.situacao == SituacaoARealizar
                 : linha.encerrada && linha.situacao == SituacaoDigito9Ok)
      devidas.push_back(&linha);
  }
  return devidas;
}

bool FaseFeita(const std::vector<LinhaSituacao>& agenda, const std::string& ddd, bool insercao) {
  for (const LinhaSituacao& linha : agenda) {
    if (linha.ddd != ddd) continue;
    if (linha.situacao == SituacaoFinalizado || (insercao && linha.situacao == SituacaoDigito9Ok)) return true;
  }
  return false;
}

double AgoraDataHora() {
  const std::time_t agora = std::time(nullptr);
  const std::tm local = Plataforma::HoraLocal(agora);
  using namespace std::chrono;
  const sys_days dia{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                     day{static_cast<unsigned>(local.tm_mday)}};
  return DataHora(dia, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

bool TabelaExiste(TIB_Cursor& cursor, const std::string& nome) {
  Define(cursor,
         "select r.rdb$relation_name from rdb$relations r where rdb$view_blr is null and "
         "(rdb$system_flag is null or rdb$system_flag = 0) and rdb$relation_name = " +
             q(nome));
  cursor.First();
  const bool existe = !cursor.Eof();
  cursor.Close();
  return existe;
}

bool TabelaExiste(TMDados& dados, AlvoBanco alvo, const std::string& nome) {
  TIB_Transaction& transacao = dados.Transacao(alvo);
  transacao.StartTransaction();
  const bool existe = TabelaExiste(dados.Cursor(alvo), nome);
  transacao.Commit();
  return existe;
}

std::optional<std::vector<LinhaAgenda>> SituacoesDigito9(TIB_Cursor& cursor) {
  if (!TabelaExiste(cursor, "DIGITO9")) return std::nullopt;
  std::vector<LinhaAgenda> linhas;
  Define(cursor, "SELECT DIG_DDD, DIG_STATUS FROM DIGITO9");
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    LinhaAgenda linha;
    linha.ddd = AparaControle(cursor.FieldByName("DIG_DDD").AsString());
    linha.situacao = static_cast<int>(cursor.FieldByName("DIG_STATUS").AsInteger());
    linhas.push_back(std::move(linha));
  }
  cursor.Close();
  return linhas;
}

// ---- The table ------------------------------------------------------------

bool TAgendaBanco::Existe() { return TabelaExiste(dados_, alvo_, "DIGITO9"); }

bool TAgendaBanco::Vazia() {
  TIB_Transaction& transacao = dados_.Transacao(alvo_);
  TIB_Cursor& cursor = dados_.Cursor(alvo_);
  return EmTransacao(transacao, [&] {
    Define(cursor, ConsultaLinhaDigito9);
    cursor.First();
    const bool vazia = cursor.Eof();
    cursor.Close();
    return vazia;
  });
}

// Each statement commits on its own (a table must be committed before an
// index or a grant can name it). A run ended half-way leaves an empty table
// that the next run finishes through here again, so an object already there
// is expected; any other refusal ends the run with its own message.
void TAgendaBanco::Cria() {
  TIB_Transaction& transacao = dados_.Transacao(alvo_);
  TIB_Cursor& cursor = dados_.Cursor(alvo_);
  for (const std::string& comando : ComandosCriacaoDigito9) {
    try {
      EmTransacao(transacao, [&] { Roda(cursor, comando); });
    } catch (const EIB_ISCError& erro) {
      if (!JaExiste(erro)) throw;
    }
  }
}

// The 14 rows in one transaction: a run ended during the seed leaves no row
// at all, never a schedule with some area codes missing.
void TAgendaBanco::Preenche(int situacao11, bool criada) {
  TIB_Transaction& transacao = dados_.Transacao(alvo_);
  TIB_Cursor& cursor = dados_.Cursor(alvo_);
  EmTransacao(transacao, [&] {
    if (criada && diario_ != nullptr) TIB_Bloco(dados_.Conexao(alvo_), transacao).ExecutaAvulso(diario_->BlocoCriacao("DIGITO9"));
    const std::vector<std::string> carga = CargaDigito9(situacao11);
    for (std::size_t i = 0; i < carga.size(); ++i) {
      RodaMudanca(dados_.Conexao(alvo_), transacao, cursor, diario_, SementesDigito9[i].ddd, ComandoSql(carga[i]));
    }
  });
}

// An empty table that is already there may belong to another account (the
// database's owner made it): it needs its rows, which are inserts, not its
// definition again, which only its owner may change. What is missing is
// made when the rights allow; a refusal is one line and, when the rows
// themselves cannot go in, that database has no due area code this run.
bool TAgendaBanco::Completa(int situacao11) {
  TIB_Transaction& transacao = dados_.Transacao(alvo_);
  TIB_Cursor& cursor = dados_.Cursor(alvo_);
  for (const std::string& comando : ComandosCriacaoDigito9) {
    if (comando.rfind("CREATE TABLE", 0) == 0) continue;
    if (comando.rfind("CREATE INDEX", 0) == 0) {
      const std::string indice = comando.substr(13, comando.find(' ', 13) - 13);
      const bool existe = EmTransacao(transacao, [&] {
        Define(cursor, "SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = " + q(indice));
        cursor.First();
        const bool achado = !cursor.Eof();
        cursor.Close();
        return achado;
      });
      if (existe) continue;
    }
    try {
      EmTransacao(transacao, [&] { Roda(cursor, comando); });
    } catch (const EIB_ISCError& erro) {
      if (!JaExiste(erro))
        log_.Adiciona(LinhaUnica(PrefixoLog(alvo_) + "DIGITO9: \"" + comando + "\" não foi feito: " + erro.what()),
                      Gravidade::Aviso);
    }
  }
  try {
    Preenche(situacao11);
    return true;
  } catch (const EIB_ISCError& erro) {
    log_.Adiciona(LinhaUnica(PrefixoLog(alvo_) + "a tabela DIGITO9 está vazia e não pôde ser preenchida: " +
                             erro.what() + "; nenhum DDD será convertido nesta base"),
                  Gravidade::Falha);
    return false;
  }
}

std::vector<LinhaSituacao> TAgendaBanco::Linhas() {
  std::vector<LinhaSituacao> linhas;
  TIB_Cursor& cursor = dados_.Cursor(alvo_);
  Define(cursor, ConsultaLinhasDigito9);
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    const TIB_Column& codigo = cursor.FieldByName("DIG_DDD");
    if (codigo.IsNull()) continue;
    LinhaSituacao linha;
    linha.chave = cursor.FieldByName("DIG_CHAVE").AsBytes();
    linha.bruto = codigo.AsBytes();
    linha.ddd = AparaControle(linha.bruto);
    const TIB_Column& situacao = cursor.FieldByName("DIG_STATUS");
    linha.situacao = situacao.IsNull() ? -1 : static_cast<int>(situacao.AsInteger());
    linha.iniciada = cursor.FieldByName("DIG_INICIADA").AsInteger() == 1;
    linha.encerrada = cursor.FieldByName("DIG_ENCERRADA").AsInteger() == 1;
    linhas.push_back(std::move(linha));
  }
  cursor.Close();
  return linhas;
}

std::vector<LinhaSituacao> TAgendaBanco::LinhasAParte() {
  return EmTransacao(dados_.Transacao(alvo_), [&] { return Linhas(); });
}

// The phase's own query first, then every row to see which codes another
// row shows done, both in one transaction.
void TAgendaBanco::DddsDevidos(bool insercao, std::vector<std::string>& ddds, bool avisaInvalidos) {
  TIB_Transaction& transacao = dados_.Transacao(alvo_);
  TIB_Cursor& cursor = dados_.Cursor(alvo_);
  transacao.StartTransaction();
  cursor.SQL.Clear();
  cursor.SQL.Add(insercao ? ConsultaInsercaoDigito9 : ConsultaRemocaoDigito9);
  cursor.First();
  while (!cursor.Eof()) {
    const std::string ddd = AparaControle(cursor.FieldByName("DIG_DDD").AsString());
    if (!DddValido(ddd)) {
      if (avisaInvalidos)
        log_.Adiciona(PrefixoLog(alvo_) + "DDD inválido ignorado na tabela DIGITO9: \"" + ddd + "\"",
                      Gravidade::Aviso);
    } else if (std::find(ddds.begin(), ddds.end(), ddd) == ddds.end()) {
      ddds.push_back(ddd);
    }
    cursor.Next();
  }
  cursor.Close();
  const std::vector<LinhaSituacao> linhas = Linhas();
  transacao.Commit();
  ddds.erase(std::remove_if(ddds.begin(), ddds.end(),
                            [&](const std::string& ddd) { return FaseFeita(linhas, ddd, insercao); }),
             ddds.end());
}

std::int64_t TAgendaBanco::AtualizaSituacao(const std::string& ddd, int situacao,
                                            const std::vector<LinhaSituacao>& agenda) {
  const bool insercao = situacao == SituacaoDigito9Ok;
  const std::vector<const LinhaSituacao*> devidas = LinhasDevidas(agenda, ddd, insercao);
  if (devidas.empty()) return 0;

  // The plain statement when the rows it finds are exactly the due ones;
  // otherwise the rows by their keys, so that a second row of the code that
  // was not due keeps its status.
  std::set<std::string> chavesDevidas, chavesDoTexto;
  for (const LinhaSituacao* linha : devidas) chavesDevidas.insert(linha->chave);
  for (const LinhaSituacao& linha : agenda)
    if (linha.ddd == ddd && FormaPropria(linha)) chavesDoTexto.insert(linha.chave);
  std::string comando;
  if (chavesDevidas == chavesDoTexto) {
    comando = "UPDATE DIGITO9 SET DIG_STATUS=" + std::to_string(situacao) + " WHERE DIG_DDD=" + q(ddd);
  } else {
    comando = "UPDATE DIGITO9 SET DIG_STATUS=" + std::to_string(situacao) + " WHERE DIG_STATUS=" +
              std::to_string(situacao - 1) + " AND RDB$DB_KEY IN (";
    bool primeira = true;
    for (const std::string& chave : chavesDevidas) {
      comando += (primeira ? "x'" : ", x'") + Hexadecimal(chave) + "'";
      primeira = false;
    }
    comando += ")";
  }
  return RodaMudanca(dados_.Conexao(alvo_), dados_.Transacao(alvo_), dados_.Cursor(alvo_), diario_, ddd,
                     ComandoSql(comando));
}

void TAgendaBanco::RepoeSituacao(const std::string& ddd, const std::vector<int>& situacoes) {
  const std::string codigo = AparaControle(ddd);
  const std::vector<LinhaSituacao> agenda = Linhas();
  std::size_t n = 0;
  for (std::size_t i = 0; i < agenda.size() && n < situacoes.size(); ++i) {
    if (agenda[i].ddd != codigo) continue;
    const int situacao = situacoes[n++];
    Roda(dados_.Cursor(alvo_), "UPDATE DIGITO9 SET DIG_STATUS=" + std::to_string(situacao) +
                                   " WHERE RDB$DB_KEY = x'" + Hexadecimal(agenda[i].chave) + "'");
  }
}

std::vector<LinhaAgenda> TAgendaBanco::LinhasRelatorio(bool datas) {
  std::vector<LinhaAgenda> linhas;
  TIB_Cursor& cursor = dados_.Cursor(alvo_);
  cursor.SQL.Clear();
  cursor.SQL.Add(ConsultaRelatorioDigito9);
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    LinhaAgenda linha;
    if (datas) linha.inicio = cursor.FieldByName("DIG_DATA").AsDateTime();
    linha.ddd = cursor.FieldByName("DIG_DDD").AsString();
    linha.situacao = static_cast<int>(cursor.FieldByName("DIG_STATUS").AsInteger());
    if (datas && linha.situacao == SituacaoDigito9Ok) linha.fim = cursor.FieldByName("DIG_DATAFIM").AsDateTime();
    linhas.push_back(std::move(linha));
  }
  cursor.Close();
  return linhas;
}

// ---- The preview's memory -------------------------------------------------

std::vector<LinhaSituacao> TAgendaMemoria::Linhas() {
  std::vector<LinhaSituacao> linhas;
  const double agora = AgoraDataHora();
  for (const LinhaAgenda& propria : linhas_) {
    LinhaSituacao linha;
    linha.bruto = propria.ddd;
    linha.ddd = AparaControle(propria.ddd);
    linha.situacao = propria.situacao;
    linha.iniciada = propria.inicio <= agora;
    linha.encerrada = propria.fim <= agora;
    linhas.push_back(std::move(linha));
  }
  return linhas;
}

// Filtered as the phase's query would filter the table. The seed's codes are
// all valid: there is nothing to warn about.
void TAgendaMemoria::DddsDevidos(bool insercao, std::vector<std::string>& ddds, bool /*avisaInvalidos*/) {
  const double agora = AgoraDataHora();
  const std::vector<LinhaSituacao> linhas = Linhas();
  for (const LinhaAgenda& linha : linhas_) {
    const bool devido = insercao ? linha.inicio <= agora && linha.situacao == SituacaoARealizar
                                 : linha.fim <= agora && linha.situacao == SituacaoDigito9Ok;
    if (devido && !FaseFeita(linhas, linha.ddd, insercao) &&
        std::find(ddds.begin(), ddds.end(), linha.ddd) == ddds.end())
      ddds.push_back(linha.ddd);
  }
}

std::int64_t TAgendaMemoria::AtualizaSituacao(const std::string& ddd, int situacao,
                                              const std::vector<LinhaSituacao>& agenda) {
  const bool insercao = situacao == SituacaoDigito9Ok;
  // The rows of `agenda` stand in the order of linhas_, as Linhas reads them.
  std::int64_t alteradas = 0;
  for (const LinhaSituacao* linha : LinhasDevidas(agenda, ddd, insercao)) {
    const auto indice = static_cast<std::size_t>(linha - agenda.data());
    if (indice < linhas_.size()) {
      linhas_[indice].situacao = situacao;
      ++alteradas;
    }
  }
  return alteradas;
}

void TAgendaMemoria::RepoeSituacao(const std::string& ddd, const std::vector<int>& situacoes) {
  const std::string codigo = AparaControle(ddd);
  const std::vector<LinhaSituacao> agenda = Linhas();
  std::size_t n = 0;
  for (std::size_t i = 0; i < agenda.size() && n < situacoes.size(); ++i) {
    if (agenda[i].ddd != codigo) continue;
    const int situacao = situacoes[n++];
    if (i < linhas_.size()) linhas_[i].situacao = situacao;
  }
}

std::vector<LinhaAgenda> TAgendaMemoria::LinhasRelatorio(bool /*datas*/) {
  std::vector<LinhaAgenda> linhas = linhas_;
  std::stable_sort(linhas.begin(), linhas.end(), [](const LinhaAgenda& a, const LinhaAgenda& b) {
    return a.inicio != b.inicio ? a.inicio < b.inicio : a.ddd < b.ddd;
  });
  return linhas;
}
