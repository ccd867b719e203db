// The schedule table DIGITO9: its creation, its seed and the status texts.
#include <chrono>
#include <cstdlib>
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

const std::array<std::string, 14> CargaDigito9 = {
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('11', '2012-07-29 00:00:00','2012-10-29 00:00:00',",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('12', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('13', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('14', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('15', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('16', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('17', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('18', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('19', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('21', '2013-08-01 00:00:00','2013-11-25 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('22', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('24', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('27', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
    "INSERT INTO DIGITO9 (DIG_DDD, DIG_DATA, DIG_DATAFIM, DIG_STATUS) VALUES ('28', '2013-08-01 00:00:00','2014-01-27 00:00:00', 0)",
};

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

namespace {

// "YYYY-MM-DD hh:mm:ss" as a date-time value.
double DataHoraDoTexto(const std::string& texto) {
  int a = 0, m = 0, d = 0, h = 0, min = 0, s = 0;
  std::sscanf(texto.c_str(), "%d-%d-%d %d:%d:%d", &a, &m, &d, &h, &min, &s);
  using namespace std::chrono;
  const sys_days dia{year{a} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}};
  return DataHora(dia, h * 3600 + min * 60 + s);
}

// The quoted values of a seed statement, in order.
std::vector<std::string> ValoresEntreAspas(const std::string& comando) {
  std::vector<std::string> valores;
  for (std::size_t i = comando.find('\''); i != std::string::npos; i = comando.find('\'', i + 1)) {
    const std::size_t fim = comando.find('\'', i + 1);
    if (fim == std::string::npos) break;
    valores.push_back(comando.substr(i + 1, fim - i - 1));
    i = fim;
  }
  return valores;
}

}  // namespace

// Read from the seed statements themselves, so that a preview works from
// exactly the rows a real run would insert.
std::vector<LinhaAgenda> AgendaSemeada(int situacao11) {
  std::vector<LinhaAgenda> agenda;
  for (std::size_t i = 0; i < CargaDigito9.size(); ++i) {
    const std::string& comando = CargaDigito9[i];
    const std::vector<std::string> valores = ValoresEntreAspas(comando.substr(comando.find("VALUES")));
    LinhaAgenda linha;
    linha.ddd = valores.at(0);
    linha.inicio = DataHoraDoTexto(valores.at(1));
    linha.fim = DataHoraDoTexto(valores.at(2));
    if (i == 0) {
      linha.situacao = situacao11;
    } else {
      const auto virgula = comando.find_last_of(',');
      linha.situacao = std::atoi(comando.c_str() + virgula + 1);
    }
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
    for (std::size_t i = 0; i < CargaDigito9.size(); ++i) {
      Roda(cursor, i == 0 ? CargaDigito9[i] + std::to_string(situacao) + ")" : CargaDigito9[i]);
    }
    transacao.Commit();
  } catch (...) {
    Desfaz(transacao);
    throw;
  }
}
