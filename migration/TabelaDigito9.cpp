// The schedule table DIGITO9: its creation, its seed and the status texts.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

#include "Digito9.h"
#include "Execucao.h"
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

TMigracao::TMigracao(TMDados& dados, ILog& log) : dados_(dados), log_(log) {}

namespace {

// What a repeated creation statement may meet: the object it creates is
// already there. A GRANT given again is no error at all.
bool JaExiste(const EIB_ISCError& erro) {
  return erro.TemCodigo(CodigosISC::TabelaJaExiste) || erro.TemCodigo(CodigosISC::IndiceJaExiste);
}

}  // namespace

void TMigracao::VerificaTabelaDigito9() {
  // The markers live in the main database only; its findings seed the area
  // code 11 row of both schedules.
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

  // A table without a single row is what a run ended during the creation or
  // the seed leaves behind (the seed commits all of its rows or none), so it
  // is taken up as if it had just been created. A table with rows is never
  // touched: its statuses are the record of the work done.
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    const bool falta = !TabelaExiste(alvo, "DIGITO9");
    if (falta || TabelaVaziaDigito9(alvo)) {
      if (simulacao_) {
        log_.Adiciona(PrefixoLog(alvo) + (falta ? "Simulação: a tabela DIGITO9 seria criada e preenchida"
                                                : "Simulação: a tabela DIGITO9 seria preenchida"));
        tabelaFaltava_[Indice(alvo)] = falta;
        sementeSimulada_[Indice(alvo)] = AgendaSemeada(situacao);
        // A table that is there takes the creation and the seed inside the
        // preview's transaction, as a real run would do them; only a missing
        // one must be stood in for.
        if (falta) {
          agendaSimulada_[Indice(alvo)] = AgendaSemeada(situacao);
          continue;
        }
      }
      if (falta) {
        CriaTabelaDigito9(alvo);
        PreencheTabelaDigito9(alvo, situacao);
      } else {
        CompletaTabelaDigito9(alvo, situacao);
      }
    }
  }
}

// An empty table that is already there may belong to another account (the
// database's owner made it): it needs its rows, which are inserts, not its
// definition again, which only its owner may change. What is missing is
// made when the rights allow; a refusal is one line and, when the rows
// themselves cannot go in, that database has no due area code this run.
void TMigracao::CompletaTabelaDigito9(AlvoBanco alvo, int situacao) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  for (const std::string& comando : ComandosCriacaoDigito9) {
    if (comando.rfind("CREATE TABLE", 0) == 0) continue;
    if (comando.rfind("CREATE INDEX", 0) == 0) {
      const std::string indice = comando.substr(13, comando.find(' ', 13) - 13);
      transacao.StartTransaction();
      bool existe = false;
      try {
        Define(cursor, "SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = " + q(indice));
        cursor.First();
        existe = !cursor.Eof();
        cursor.Close();
        transacao.Commit();
      } catch (...) {
        Desfaz(transacao);
        throw;
      }
      if (existe) continue;
    }
    transacao.StartTransaction();
    try {
      Roda(cursor, comando);
      transacao.Commit();
    } catch (const EIB_ISCError& erro) {
      Desfaz(transacao);
      if (!JaExiste(erro))
        log_.Adiciona(LinhaUnica(PrefixoLog(alvo) + "DIGITO9: \"" + comando + "\" não foi feito: " + erro.what()),
                      Gravidade::Aviso);
    } catch (...) {
      Desfaz(transacao);
      throw;
    }
  }
  try {
    PreencheTabelaDigito9(alvo, situacao);
  } catch (const EIB_ISCError& erro) {
    agendaIndisponivel_[Indice(alvo)] = true;
    log_.Adiciona(LinhaUnica(PrefixoLog(alvo) + "a tabela DIGITO9 está vazia e não pôde ser preenchida: " +
                             erro.what() + "; nenhum DDD será convertido nesta base"),
                  Gravidade::Falha);
  }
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

std::vector<LinhaSituacao> TMigracao::LeLinhasDigito9(AlvoBanco alvo) {
  std::vector<LinhaSituacao> linhas;
  if (const std::vector<LinhaAgenda>* agenda = AgendaSimulada(alvo)) {
    const double agora = AgoraDataHora();
    for (const LinhaAgenda& propria : *agenda) {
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
  TIB_Cursor& cursor = dados_.Cursor(alvo);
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

namespace {

// The form in which the seed and the status statements name a code: what
// "WHERE DIG_DDD='21'" finds, as CHAR values compare (trailing blanks apart).
bool FormaPropria(const LinhaSituacao& linha) {
  std::string semBrancos = linha.bruto;
  while (!semBrancos.empty() && semBrancos.back() == ' ') semBrancos.pop_back();
  return semBrancos == linha.ddd;
}

// A stored code as the log can show it: control characters as \xNN.
std::string Visivel(const std::string& bruto) {
  std::string semBrancos = bruto;
  while (!semBrancos.empty() && semBrancos.back() == ' ') semBrancos.pop_back();
  return ControlesVisiveis(semBrancos);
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

void TMigracao::RegistraLinhasIrregulares(AlvoBanco alvo) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  std::vector<LinhaSituacao> agenda;
  if (AgendaSimulada(alvo) != nullptr) {
    agenda = LeLinhasDigito9(alvo);
  } else {
    transacao.StartTransaction();
    try {
      agenda = LeLinhasDigito9(alvo);
      transacao.Commit();
    } catch (...) {
      Desfaz(transacao);
      throw;
    }
  }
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

std::int64_t TMigracao::AtualizaSituacao(AlvoBanco alvo, const std::string& ddd, int situacao,
                                         const std::vector<LinhaSituacao>& agenda) {
  const bool insercao = situacao == SituacaoDigito9Ok;
  const std::vector<const LinhaSituacao*> devidas = LinhasDevidas(agenda, ddd, insercao);
  if (std::vector<LinhaAgenda>* propria = AgendaSimulada(alvo)) {
    // The preview's rows, read in this order by LeLinhasDigito9.
    std::int64_t alteradas = 0;
    for (const LinhaSituacao* linha : devidas) {
      const auto indice = static_cast<std::size_t>(linha - agenda.data());
      if (indice < propria->size()) {
        (*propria)[indice].situacao = situacao;
        ++alteradas;
      }
    }
    return alteradas;
  }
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
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  Roda(cursor, comando);
  return cursor.RowsAffected();
}

std::vector<int> TMigracao::SituacoesDDD(AlvoBanco alvo, const std::string& ddd) {
  const std::string codigo = AparaControle(ddd);
  std::vector<int> situacoes;
  for (const LinhaSituacao& linha : LeLinhasDigito9(alvo))
    if (linha.ddd == codigo) situacoes.push_back(linha.situacao);
  return situacoes;
}

void TMigracao::RepoeSituacao(AlvoBanco alvo, const std::string& ddd, const std::vector<int>& situacoes) {
  const std::string codigo = AparaControle(ddd);
  const std::vector<LinhaSituacao> agenda = LeLinhasDigito9(alvo);
  std::vector<LinhaAgenda>* propria = AgendaSimulada(alvo);
  std::size_t n = 0;
  for (std::size_t i = 0; i < agenda.size() && n < situacoes.size(); ++i) {
    if (agenda[i].ddd != codigo) continue;
    const int situacao = situacoes[n++];
    if (propria) {
      if (i < propria->size()) (*propria)[i].situacao = situacao;
    } else {
      Roda(dados_.Cursor(alvo), "UPDATE DIGITO9 SET DIG_STATUS=" + std::to_string(situacao) +
                                    " WHERE RDB$DB_KEY = x'" + Hexadecimal(agenda[i].chave) + "'");
    }
  }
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

double AgoraDataHora() {
  const std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  using namespace std::chrono;
  const sys_days dia{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                     day{static_cast<unsigned>(local.tm_mday)}};
  return DataHora(dia, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

bool TMigracao::TabelaExiste(AlvoBanco alvo, const std::string& nome) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  transacao.StartTransaction();
  Define(cursor,
         "select r.rdb$relation_name from rdb$relations r where rdb$view_blr is null and "
         "(rdb$system_flag is null or rdb$system_flag = 0) and rdb$relation_name = " +
             q(nome));
  cursor.First();
  const bool existe = !cursor.Eof();
  cursor.Close();
  transacao.Commit();
  return existe;
}

bool TMigracao::TabelaVaziaDigito9(AlvoBanco alvo) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  transacao.StartTransaction();
  try {
    Define(cursor, ConsultaLinhaDigito9);
    cursor.First();
    const bool vazia = cursor.Eof();
    cursor.Close();
    transacao.Commit();
    return vazia;
  } catch (...) {
    Desfaz(transacao);
    throw;
  }
}

// Each statement commits on its own (a table must be committed before an
// index or a grant can name it). A run ended half-way leaves an empty table
// that the next run finishes through here again, so an object already there
// is expected; any other refusal ends the run with its own message.
void TMigracao::CriaTabelaDigito9(AlvoBanco alvo) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  for (const std::string& comando : ComandosCriacaoDigito9) {
    transacao.StartTransaction();
    try {
      Roda(cursor, comando);
      transacao.Commit();
    } catch (const EIB_ISCError& erro) {
      Desfaz(transacao);
      if (!JaExiste(erro)) throw;
    } catch (...) {
      Desfaz(transacao);
      throw;
    }
  }
}

// The 14 rows in one transaction: a run ended during the seed leaves no row
// at all, never a schedule with some area codes missing.
void TMigracao::PreencheTabelaDigito9(AlvoBanco alvo, int situacao) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  transacao.StartTransaction();
  try {
    for (const std::string& comando : CargaDigito9(situacao)) Roda(cursor, comando);
    transacao.Commit();
  } catch (...) {
    Desfaz(transacao);
    throw;
  }
}
