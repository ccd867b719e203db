#include "Desfazer.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "AgendaDigito9.h"
#include "Diario.h"
#include "Execucao.h"
#include "TextoSql.h"

using namespace execucao;

namespace {

const AlvoBanco Bases[] = {AlvoBanco::Principal, AlvoBanco::Tarifacao};

bool TemDiario(TMDados& dados, AlvoBanco alvo) {
  return TabelaExiste(dados, alvo, TabelaDiario) && TabelaExiste(dados, alvo, TabelaCorridas);
}

struct Corrida {
  std::string data;
  std::string maquina;
  std::string usuario;
  std::string desfeita[2];  // per database, when undone there
  bool em[2] = {false, false};
};

// Date and time as the journal keeps them, to the second.
std::string DataHoraTexto(const std::string& coluna) {
  return "SUBSTRING(CAST(" + coluna + " AS VARCHAR(30)) FROM 1 FOR 19)";
}

void LeCorridas(TMDados& dados, AlvoBanco alvo, std::map<std::int64_t, Corrida>& corridas) {
  const std::size_t i = alvo == AlvoBanco::Principal ? 0 : 1;
  EmTransacao(dados.Transacao(alvo), [&] {
    TIB_Cursor& cursor = dados.Cursor(alvo);
    Define(cursor, "SELECT COR_ID, " + DataHoraTexto("COR_DATA") + ", COR_MAQUINA, COR_USUARIO, " +
                       DataHoraTexto("COR_DESFEITA") + " FROM DIGITO9_CORRIDA ORDER BY COR_ID");
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
      Corrida& c = corridas[cursor.Fields(0)->AsInteger()];
      c.data = cursor.Fields(1)->AsString();
      c.maquina = cursor.Fields(2)->AsString();
      c.usuario = cursor.Fields(3)->AsString();
      c.desfeita[i] = cursor.Fields(4)->IsNull() ? "" : cursor.Fields(4)->AsString();
      c.em[i] = true;
    }
    cursor.Close();
  });
}

const char* NomeAcao(char acao) {
  switch (acao) {
    case 'I':
      return "incluídos";
    case 'U':
      return "alterados";
    default:
      return "apagados";
  }
}

std::string Cabecalho(std::int64_t id, const Corrida& c, bool inicio = true) {
  return std::string(inicio ? "Execução " : "execução ") + std::to_string(id) + ": " + c.data + ", usuário " + c.usuario + ", máquina " + c.maquina;
}

// One journaled change, as an undo reads it.
struct Registro {
  std::string tabela;
  char acao = 0;
  std::optional<std::string> chave;
  std::optional<std::string> antes;
  std::optional<std::string> depois;
};

// How an undo hands a column of the row before over: its value, NULL, or
// not recorded (an update keeps only the columns it set).
enum CampoAntes : std::int64_t { Valor = 0, Nulo = 1, NaoRegistrado = 2 };

// The statement that undoes one kind of change on one table, checking first
// that the row still holds what the run left; it returns in N how many rows
// it undid (1, or 0 when the row changed since). Its parameters: the key,
// the row as the run left it, then a CampoAntes and a value per column. A
// column not recorded is neither checked nor given back.
std::string TextoInverso(const std::string& tabela, const EstruturaTabela& e, char acao) {
  std::string parametros = "K VARCHAR(255) CHARACTER SET NONE = ?, D VARCHAR(32000) CHARACTER SET NONE = ?";
  std::string conjunto, colunas, valores, imagem;
  for (std::size_t c = 0; c < e.colunas.size(); ++c) {
    const std::string& coluna = e.colunas[c];
    const std::string n = std::to_string(c + 1);
    const std::string campo = CampoSerializado(coluna);
    imagem += (imagem.empty() ? "" : " || ASCII_CHAR(31) || ") +
              (acao == 'I' ? campo : "IIF(:F" + n + " = 2, '-', " + campo + ")");
    if (acao == 'I') continue;
    parametros += ", F" + n + " BIGINT = ?, P" + n + " VARCHAR(16000) CHARACTER SET NONE = ?";
    const std::string valor = "IIF(:F" + n + " = 1, NULL, :P" + n + ")";
    if (coluna != e.chave)
      conjunto += (conjunto.empty() ? "" : ", ") + coluna + " = IIF(:F" + n + " = 2, " + coluna + ", " + valor + ")";
    colunas += (colunas.empty() ? "" : ", ") + coluna;
    valores += (valores.empty() ? "" : ", ") + valor;
  }
  const std::string identifica =
      (e.chave.empty() ? "" : e.chave + " = :K AND ") + imagem + " = :D" + (e.chave.empty() ? " ROWS 1" : "");
  std::string corpo;
  if (acao == 'I') {
    corpo = "DELETE FROM " + tabela + " WHERE " + identifica + "; N = ROW_COUNT;";
  } else if (acao == 'U') {
    corpo = "UPDATE " + tabela + " SET " + conjunto + " WHERE " + identifica + "; N = ROW_COUNT;";
  } else {
    const std::string inclui = "BEGIN INSERT INTO " + tabela + " (" + colunas + ") VALUES (" + valores + "); N = 1; END";
    corpo = e.chave.empty() ? inclui
                            : "IF (EXISTS (SELECT 1 FROM " + tabela + " WHERE " + e.chave + " = :K)) THEN N = 0; ELSE " +
                                  inclui;
  }
  return "EXECUTE BLOCK (" + parametros + ") RETURNS (N INTEGER) AS BEGIN N = 0; " + corpo + " SUSPEND; END";
}

std::string Conflito(const std::string& prefixo, std::int64_t id, const Registro& r) {
  const std::string linha = prefixo + r.tabela + (r.chave ? " \"" + ControlesVisiveis(*r.chave) + "\"" : "");
  const std::string execucao = " pela execução " + std::to_string(id);
  switch (r.acao) {
    case 'I':
      return linha + ", incluído" + execucao + ", foi alterado ou apagado depois dela";
    case 'U':
      return linha + ", alterado" + execucao + ", foi alterado ou apagado depois dela";
    default:
      return linha + ", apagado" + execucao + ", tem a chave ocupada por outra linha";
  }
}

// Drops again the tables run `id` made on that database, once no row is
// left in them (rows someone put in since keep them). Also after an undo
// that was killed between its commit and the drop.
void ApagaCriadas(TMDados& dados, ILog& log, AlvoBanco alvo, std::int64_t id, bool simular) {
  TIB_Transaction& transacao = dados.Transacao(alvo);
  TIB_Cursor& cursor = dados.Cursor(alvo);
  const std::string prefixo = PrefixoLog(alvo);
  const std::vector<std::string> criadas = EmTransacao(transacao, [&] {
    std::vector<std::string> tabelas;
    Define(cursor, "SELECT DIA_TABELA FROM DIGITO9_DIARIO WHERE DIA_CORRIDA = " + std::to_string(id) +
                       " AND DIA_ACAO = 'C'");
    for (cursor.First(); !cursor.Eof(); cursor.Next()) tabelas.push_back(cursor.Fields(0)->AsString());
    cursor.Close();
    return tabelas;
  });
  if (!criadas.empty() && !simular) {
    // The engine keeps a table this attachment has used in use until it
    // detaches; a new attachment may drop it.
    TIB_Connection& conexao = dados.Conexao(alvo);
    conexao.Disconnect();
    conexao.Connect();
  }
  for (const std::string& tabela : criadas) {
    if (!TabelaExiste(dados, alvo, tabela)) continue;
    if (simular) {
      log.Adiciona("Simulação: " + prefixo + "a tabela " + tabela + ", criada pela execução, seria apagada");
      continue;
    }
    try {
      // A statement of its own, gone before the drop: one still prepared on
      // the table keeps it in use.
      const bool vazia = EmTransacao(transacao, [&] {
        TIB_Cursor consulta(dados.Conexao(alvo), transacao);
        Define(consulta, "SELECT FIRST 1 1 FROM " + tabela);
        consulta.First();
        const bool nenhuma = consulta.Eof();
        consulta.Close();
        return nenhuma;
      });
      if (!vazia) continue;
      EmTransacao(transacao, [&] { Roda(cursor, "DROP TABLE " + tabela); });
      log.Adiciona(prefixo + "tabela " + tabela + ", criada pela execução, apagada");
    } catch (const EIB_Error& erro) {
      log.Adiciona(LinhaUnica(prefixo + "a tabela " + tabela + ", criada pela execução, não foi apagada: " +
                              erro.what()),
                   Gravidade::Aviso);
    }
  }
}

// The rows of run `id` that a later run, not undone, changed as well: the
// same table and key, or for a table without a key the same area code.
// Matched here, not by the engine: a join of the journal with itself grows
// with the product of both runs' records.
std::vector<std::string> TocadasDepois(TIB_Cursor& cursor, const std::string& prefixo, std::int64_t id) {
  const std::string n = std::to_string(id);
  std::vector<std::string> linhas;
  Define(cursor, "SELECT FIRST 1 1 FROM DIGITO9_CORRIDA WHERE COR_ID > " + n + " AND COR_DESFEITA IS NULL");
  cursor.First();
  const bool posteriores = !cursor.Eof();
  cursor.Close();
  if (!posteriores) return linhas;
  // What identifies a row across runs: its table, then "K" and its key or
  // "D" and its area code; nullopt when a record has neither.
  auto identidade = [&]() -> std::optional<std::pair<std::string, std::string>> {
    if (!cursor.Fields(1)->IsNull()) return std::pair(cursor.Fields(0)->AsString(), "K" + cursor.Fields(1)->AsString());
    if (!cursor.Fields(2)->IsNull()) return std::pair(cursor.Fields(0)->AsString(), "D" + cursor.Fields(2)->AsString());
    return std::nullopt;
  };
  std::map<std::pair<std::string, std::string>, std::set<std::int64_t>> depois;
  Define(cursor, "SELECT D.DIA_TABELA, D.DIA_CHAVE, D.DIA_DDD, D.DIA_CORRIDA FROM DIGITO9_DIARIO D JOIN "
                 "DIGITO9_CORRIDA C ON C.COR_ID = D.DIA_CORRIDA WHERE D.DIA_CORRIDA > " + n +
                     " AND C.COR_DESFEITA IS NULL");
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    if (const auto chave = identidade()) depois[*chave].insert(cursor.Fields(3)->AsInteger());
  }
  cursor.Close();
  std::set<std::tuple<std::string, std::string, std::int64_t>> tocadas;
  Define(cursor, "SELECT DISTINCT DIA_TABELA, DIA_CHAVE, DIA_DDD FROM DIGITO9_DIARIO WHERE DIA_CORRIDA = " + n +
                     " AND DIA_ACAO <> 'C'");
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    const auto chave = identidade();
    const auto achada = chave ? depois.find(*chave) : depois.end();
    if (achada == depois.end()) continue;
    for (const std::int64_t corrida : achada->second) tocadas.emplace(chave->first, chave->second.substr(1), corrida);
  }
  cursor.Close();
  for (const auto& [tabela, chave, corrida] : tocadas) {
    linhas.push_back(prefixo + tabela + " \"" + ControlesVisiveis(chave) + "\", da execução " + n +
                     ", foi alterado depois pela execução " + std::to_string(corrida));
  }
  return linhas;
}

}  // namespace

void TDesfazer::Historico() {
  std::map<std::int64_t, Corrida> corridas;
  // per run: per database, area code: table -> kind -> count
  std::map<std::int64_t, std::map<std::pair<int, std::string>, std::map<std::string, std::map<char, std::int64_t>>>>
      contagens;
  for (AlvoBanco alvo : Bases) {
    if (!TemDiario(dados_, alvo)) continue;
    LeCorridas(dados_, alvo, corridas);
    EmTransacao(dados_.Transacao(alvo), [&] {
      TIB_Cursor& cursor = dados_.Cursor(alvo);
      Define(cursor,
             "SELECT DIA_CORRIDA, DIA_DDD, DIA_TABELA, DIA_ACAO, COUNT(*) FROM DIGITO9_DIARIO "
             "GROUP BY DIA_CORRIDA, DIA_DDD, DIA_TABELA, DIA_ACAO");
      for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        const std::string acao = cursor.Fields(3)->AsString();
        contagens[cursor.Fields(0)->AsInteger()][{alvo == AlvoBanco::Principal ? 0 : 1,
                                                  cursor.Fields(1)->AsString()}][cursor.Fields(2)->AsString()]
                 [acao.empty() ? '?' : acao[0]] += cursor.Fields(4)->AsInteger();
      }
      cursor.Close();
    });
  }
  if (corridas.empty()) {
    log_.Adiciona("Nenhuma execução registrada no diário");
    return;
  }
  for (const auto& [id, corrida] : corridas) {
    std::string cabecalho = Cabecalho(id, corrida);
    for (int i : {0, 1}) {
      if (!corrida.desfeita[i].empty())
        cabecalho += std::string("; desfeita ") + (i == 0 ? "no Vortalinex" : "na Tarifação") + " em " +
                     corrida.desfeita[i];
    }
    log_.Adiciona(cabecalho);
    for (const auto& [onde, tabelas] : contagens[id]) {
      std::string linha = "  " + PrefixoLog(onde.first == 0 ? AlvoBanco::Principal : AlvoBanco::Tarifacao) +
                          (onde.second.empty() ? "limpeza e tabela" : "DDD " + onde.second) + ": ";
      bool primeira = true;
      for (const auto& [tabela, acoes] : tabelas) {
        linha += (primeira ? "" : "; ") + tabela;
        primeira = false;
        bool primeiraAcao = true;
        for (const auto& [acao, n] : acoes) {
          linha += (primeiraAcao ? " " : ", ") + std::to_string(n) + " " + NomeAcao(acao);
          primeiraAcao = false;
        }
      }
      log_.Adiciona(linha);
    }
  }
}

FimDesfazer TDesfazer::Desfaz(std::optional<std::int64_t> pedido, bool simular) {
  std::map<std::int64_t, Corrida> corridas;
  bool diario[2] = {false, false};
  for (AlvoBanco alvo : Bases) {
    diario[alvo == AlvoBanco::Principal ? 0 : 1] = TemDiario(dados_, alvo);
    if (diario[alvo == AlvoBanco::Principal ? 0 : 1]) LeCorridas(dados_, alvo, corridas);
  }
  // The latest run still standing on some database.
  std::optional<std::int64_t> id = pedido;
  if (!id) {
    for (auto c = corridas.rbegin(); c != corridas.rend() && !id; ++c) {
      for (int i : {0, 1})
        if (c->second.em[i] && c->second.desfeita[i].empty()) id = c->first;
    }
    if (!id) {
      log_.Adiciona("Nenhuma execução a desfazer no diário");
      return FimDesfazer::Nada;
    }
  }
  const auto achada = corridas.find(*id);
  if (achada == corridas.end()) {
    log_.Adiciona("Execução " + std::to_string(*id) + " não encontrada no diário", Gravidade::Falha);
    return FimDesfazer::Conflitos;
  }
  const Corrida& corrida = achada->second;
  log_.Adiciona(std::string(simular ? "Simulação: desfazendo a " : "Desfazendo a ") + Cabecalho(*id, corrida, false));

  bool conflitos = false;
  for (AlvoBanco alvo : Bases) {
    const std::size_t i = alvo == AlvoBanco::Principal ? 0 : 1;
    const std::string prefixo = PrefixoLog(alvo);
    if (!diario[i] || !corrida.em[i]) {
      log_.Adiciona(prefixo + "a execução " + std::to_string(*id) + " não alterou este banco");
      continue;
    }
    if (!corrida.desfeita[i].empty()) {
      log_.Adiciona(prefixo + "a execução " + std::to_string(*id) + " já foi desfeita em " + corrida.desfeita[i]);
      ApagaCriadas(dados_, log_, alvo, *id, simular);
      continue;
    }
    TIB_Transaction& transacao = dados_.Transacao(alvo);
    TIB_Cursor& cursor = dados_.Cursor(alvo);
    transacao.StartTransaction();
    try {
      const std::map<std::string, EstruturaTabela> estruturas = LeEstruturas(cursor);
      std::vector<Registro> registros;
      Define(cursor, "SELECT DIA_TABELA, DIA_ACAO, DIA_CHAVE, DIA_ANTES, DIA_DEPOIS FROM DIGITO9_DIARIO "
                     "WHERE DIA_CORRIDA = " + std::to_string(*id) + " ORDER BY DIA_ORDEM DESC");
      auto opcional = [&](int coluna) -> std::optional<std::string> {
        TIB_Column* c = cursor.Fields(coluna);
        return c->IsNull() ? std::nullopt : std::optional<std::string>(c->AsString());
      };
      for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        Registro r;
        r.tabela = cursor.Fields(0)->AsString();
        const std::string acao = cursor.Fields(1)->AsString();
        r.acao = acao.empty() ? '?' : acao[0];
        r.chave = opcional(2);
        r.antes = opcional(3);
        r.depois = opcional(4);
        registros.push_back(std::move(r));
      }
      cursor.Close();

      std::map<std::pair<std::string, char>, std::unique_ptr<TIB_Bloco>> blocos;
      std::vector<std::string> linhas = TocadasDepois(cursor, prefixo, *id);
      for (const Registro& r : registros) {
        if (!linhas.empty()) break;  // a later run's rows: nothing is tried
        if (r.acao == 'C') continue;
        const auto estrutura = estruturas.find(r.tabela);
        std::optional<LinhaDiario> antes;
        if (estrutura != estruturas.end() && r.acao != 'I' && r.antes)
          antes = LeLinhaDiario(*r.antes, estrutura->second.colunas.size());
        // Only an update may leave columns out; a deleted row comes back whole.
        const bool incompleta = antes && r.acao == 'D' &&
                                std::any_of(antes->begin(), antes->end(), [](const CampoDiario& c) { return !c.registrado; });
        if (estrutura == estruturas.end() || (r.acao != 'I' && !antes) || (r.acao != 'D' && !r.depois) || incompleta) {
          linhas.push_back(prefixo + r.tabela + (r.chave ? " \"" + ControlesVisiveis(*r.chave) + "\"" : "") +
                           ": registro do diário que não pode ser desfeito");
          continue;
        }
        std::unique_ptr<TIB_Bloco>& bloco = blocos[{r.tabela, r.acao}];
        if (!bloco) {
          bloco = std::make_unique<TIB_Bloco>(dados_.Conexao(alvo), transacao);
          bloco->Prepara(TextoInverso(r.tabela, estrutura->second, r.acao));
        }
        std::vector<ValorBloco> parametros = {r.chave.value_or(""), r.depois.value_or("")};
        if (r.acao != 'I') {
          for (const CampoDiario& campo : *antes) {
            parametros.emplace_back(std::int64_t{!campo.registrado ? NaoRegistrado : campo.valor ? Valor : Nulo});
            parametros.emplace_back(campo.valor.value_or(""));
          }
        }
        std::vector<std::int64_t> n;
        try {
          n = bloco->Executa(parametros);
        } catch (const EIB_Error& erro) {
          linhas.push_back(LinhaUnica(Conflito(prefixo, *id, r) + ": " + erro.what()));
          continue;
        }
        if (n.empty() || n[0] != 1) linhas.push_back(Conflito(prefixo, *id, r));
      }

      if (!linhas.empty()) {
        for (const std::string& linha : linhas) log_.Adiciona(LinhaUnica(linha), Gravidade::Falha);
        log_.Adiciona(prefixo + "execução " + std::to_string(*id) + " não desfeita: " + std::to_string(linhas.size()) +
                          (linhas.size() == 1 ? " linha mudou" : " linhas mudaram") +
                          " depois dela; nada foi alterado neste banco",
                      Gravidade::Falha);
        execucao::Desfaz(transacao);
        conflitos = true;
        continue;
      }
      Roda(cursor, "UPDATE DIGITO9_CORRIDA SET COR_DESFEITA = CURRENT_TIMESTAMP WHERE COR_ID = " + std::to_string(*id));
      const std::string quantas = std::to_string(std::count_if(
          registros.begin(), registros.end(), [](const Registro& r) { return r.acao != 'C'; }));
      if (simular) {
        execucao::Desfaz(transacao);
        log_.Adiciona("Simulação: " + prefixo + quantas + " alterações seriam desfeitas");
      } else {
        blocos.clear();
        transacao.Commit();
        log_.Adiciona(prefixo + quantas + " alterações desfeitas");
      }
      ApagaCriadas(dados_, log_, alvo, *id, simular);
    } catch (...) {
      execucao::Desfaz(transacao);
      throw;
    }
  }
  return conflitos ? FimDesfazer::Conflitos : FimDesfazer::Feito;
}
