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
      c.maquina = ControlesVisiveis(cursor.Fields(2)->AsString());
      c.usuario = ControlesVisiveis(cursor.Fields(3)->AsString());
      c.desfeita[i] = cursor.Fields(4)->IsNull() ? "" : cursor.Fields(4)->AsString();
      c.em[i] = true;
    }
    cursor.Close();
  });
}

// "1 incluído", "2 incluídos"; a table the run created, "criada".
std::string Contagem(char acao, std::int64_t n) {
  const char* palavra = nullptr;
  switch (acao) {
    case 'I':
      palavra = "incluído";
      break;
    case 'U':
      palavra = "alterado";
      break;
    case 'D':
      palavra = "apagado";
      break;
    case 'C':
      return "criada";
    default:
      palavra = "registro";
      break;
  }
  return std::to_string(n) + " " + palavra + (n == 1 ? "" : "s");
}

std::string Cabecalho(std::int64_t id, const Corrida& c, bool inicio = true) {
  return std::string(inicio ? "Execução " : "execução ") + std::to_string(id) + ": " + c.data + ", usuário " + c.usuario + ", máquina " + c.maquina;
}

// One journaled change, as an undo reads it: its key and images byte for
// byte (a text column read any other way loses its trailing blanks and
// control bytes, and the last column of an image would lose them with it).
struct Registro {
  std::string tabela;
  char acao = 0;
  std::optional<std::string> chave;
  std::optional<std::string> antes;
  std::optional<std::string> depois;

  // An update that left the columns it set as they were: nothing to give back.
  bool SemEfeito() const { return acao == 'U' && antes && depois && *antes == *depois; }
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
    const std::string campo = CampoSerializado(coluna, e.tipos[c]);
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
  const std::string identifica = (e.chave.empty() ? "" : e.chave + " = :K AND ") + ImagensIguais(imagem, ":D") +
                                (e.chave.empty() ? " ROWS 1" : "");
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
struct Apagadas {
  int tabelas = 0;     // dropped (or, in a preview, that would be)
  bool falha = false;  // a drop that was due failed (a warning line says which)
};
Apagadas ApagaCriadas(TMDados& dados, ILog& log, AlvoBanco alvo, std::int64_t id, bool simular) {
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
  Apagadas apagadas;
  for (const std::string& tabela : criadas) {
    if (!TabelaExiste(dados, alvo, tabela)) continue;
    if (simular) {
      log.Adiciona("Simulação: " + prefixo + "a tabela " + tabela + ", criada pela execução, seria apagada");
      ++apagadas.tabelas;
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
      ++apagadas.tabelas;
    } catch (const EIB_Error& erro) {
      apagadas.falha = true;
      log.Adiciona(LinhaUnica(prefixo + "a tabela " + tabela + ", criada pela execução, não foi apagada: " +
                              erro.what() + "; o próximo --desfazer tenta de novo"),
                   Gravidade::Aviso);
    }
  }
  return apagadas;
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
    if (!cursor.Fields(1)->IsNull()) return std::pair(cursor.Fields(0)->AsString(), "K" + cursor.Fields(1)->AsBytes());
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

namespace {

int Indice(AlvoBanco alvo) { return alvo == AlvoBanco::Principal ? 0 : 1; }

// What an undo reserves on a database: the journaled tables it has, and
// the table of runs (so that two undos take turns).
ReservaTabelas ReservaDesfazer(TMDados& dados, AlvoBanco alvo, bool simular) {
  ReservaTabelas reserva;
  reserva.espera = EsperaReservaDesfazer;
  if (simular) return reserva;  // a preview reserves nothing and waits for the rows instead
  for (const char* tabela : TabelasDiario)
    if (TabelaExiste(dados, alvo, tabela)) reserva.tabelas.push_back(tabela);
  reserva.tabelas.push_back(TabelaCorridas);
  return reserva;
}

// A database's part of one undo: its records, newest first, and what
// applying them found.
struct ParteDesfazer {
  AlvoBanco alvo = AlvoBanco::Principal;
  std::vector<Registro> registros;
  std::vector<std::string> conflitos;  // one line per row
  std::int64_t aplicados = 0;          // records that changed something
};

// Applies, in the part's transaction, the inverse of each record of run
// `id` on that database, newest first; every row that stops it gets one
// line (a row two records name, one line).
void AplicaInversos(TMDados& dados, ParteDesfazer& parte, std::int64_t id) {
  const AlvoBanco alvo = parte.alvo;
  const std::string prefixo = PrefixoLog(alvo);
  TIB_Transaction& transacao = dados.Transacao(alvo);
  TIB_Cursor& cursor = dados.Cursor(alvo);
  const std::map<std::string, EstruturaTabela> estruturas = LeEstruturas(cursor);
  Define(cursor, "SELECT DIA_TABELA, DIA_ACAO, DIA_CHAVE, DIA_ANTES, DIA_DEPOIS FROM DIGITO9_DIARIO "
                 "WHERE DIA_CORRIDA = " + std::to_string(id) + " ORDER BY DIA_ORDEM DESC");
  auto exato = [&](int coluna) -> std::optional<std::string> {
    TIB_Column* c = cursor.Fields(coluna);
    return c->IsNull() ? std::nullopt : std::optional<std::string>(c->AsBytes());
  };
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    Registro r;
    r.tabela = AparaControle(cursor.Fields(0)->AsString());
    const std::string acao = cursor.Fields(1)->AsString();
    r.acao = acao.empty() ? '?' : acao[0];
    r.chave = exato(2);
    r.antes = exato(3);
    r.depois = exato(4);
    parte.registros.push_back(std::move(r));
  }
  cursor.Close();

  parte.conflitos = TocadasDepois(cursor, prefixo, id);
  if (!parte.conflitos.empty()) return;  // a later run's rows: nothing is tried

  std::set<std::pair<std::string, std::string>> nomeadas;  // table and key of the rows named
  auto conflito = [&](const Registro& r, const std::string& linha) {
    if (r.chave && !nomeadas.emplace(r.tabela, *r.chave).second) return;
    parte.conflitos.push_back(linha);
  };
  std::map<std::pair<std::string, char>, std::unique_ptr<TIB_Bloco>> blocos;
  for (const Registro& r : parte.registros) {
    if (r.acao == 'C' || r.SemEfeito()) continue;
    const auto estrutura = estruturas.find(r.tabela);
    std::optional<LinhaDiario> antes;
    if (estrutura != estruturas.end() && r.acao != 'I' && r.antes)
      antes = LeLinhaDiario(*r.antes, estrutura->second.colunas.size());
    // Only an update may leave columns out; a deleted row comes back whole.
    const bool incompleta = antes && r.acao == 'D' &&
                            std::any_of(antes->begin(), antes->end(), [](const CampoDiario& c) { return !c.registrado; });
    if (estrutura == estruturas.end() || (r.acao != 'I' && !antes) || (r.acao != 'D' && !r.depois) || incompleta) {
      conflito(r, prefixo + r.tabela + (r.chave ? " \"" + ControlesVisiveis(*r.chave) + "\"" : "") +
                      ": registro do diário que não pode ser desfeito");
      continue;
    }
    std::unique_ptr<TIB_Bloco>& bloco = blocos[{r.tabela, r.acao}];
    if (!bloco) {
      bloco = std::make_unique<TIB_Bloco>(dados.Conexao(alvo), transacao);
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
      conflito(r, LinhaUnica(Conflito(prefixo, id, r) + ": " + erro.what()));
      continue;
    }
    if (n.empty() || n[0] != 1) {
      conflito(r, Conflito(prefixo, id, r));
      continue;
    }
    ++parte.aplicados;
  }
}

// Lines past this many are counted, not listed.
constexpr std::size_t LinhasNomeadas = 50;

std::string Alteracoes(std::int64_t n) { return std::to_string(n) + (n == 1 ? " alteração" : " alterações"); }

}  // namespace

bool TDesfazer::Historico() {
  if (!ConcluiInterrompido(true, true)) {
    log_.Adiciona("O histórico fica para depois que insere9-console --desfazer concluir o desfazer pendente",
                  Gravidade::Aviso);
    return false;
  }
  std::map<std::int64_t, Corrida> corridas;
  // per run: per database, area code: table -> kind -> count
  std::map<std::int64_t, std::map<std::pair<int, std::string>, std::map<std::string, std::map<char, std::int64_t>>>>
      contagens;
  for (AlvoBanco alvo : Bases) {
    if (!TemDiario(dados_, alvo)) continue;
    LeCorridas(dados_, alvo, corridas);
    EmTransacao(dados_.Transacao(alvo), [&] {
      TIB_Cursor& cursor = dados_.Cursor(alvo);
      // Only the rows that changed: an update that left what it set as it
      // was is journaled, but changed nothing.
      Define(cursor,
             "SELECT DIA_CORRIDA, DIA_DDD, DIA_TABELA, DIA_ACAO, COUNT(*) FROM DIGITO9_DIARIO WHERE DIA_ACAO <> 'U' "
             "OR NOT (" + ImagensIguais("DIA_ANTES", "DIA_DEPOIS") + ") OR DIA_ANTES IS NULL OR DIA_DEPOIS IS NULL "
             "GROUP BY DIA_CORRIDA, DIA_DDD, DIA_TABELA, DIA_ACAO");
      for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        const std::string acao = cursor.Fields(3)->AsString();
        contagens[cursor.Fields(0)->AsInteger()][{Indice(alvo), cursor.Fields(1)->AsString()}]
                 [cursor.Fields(2)->AsString()][acao.empty() ? '?' : acao[0]] += cursor.Fields(4)->AsInteger();
      }
      cursor.Close();
    });
  }
  if (corridas.empty()) {
    log_.Adiciona("Nenhuma execução registrada no diário");
    return true;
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
          linha += (primeiraAcao ? " " : ", ") + Contagem(acao, n);
          primeiraAcao = false;
        }
      }
      log_.Adiciona(linha);
    }
  }
  return true;
}

bool TDesfazer::ConcluiInterrompido(bool simular, bool historico) {
  // An undo over both databases needs both journals.
  if (!TemDiario(dados_, AlvoBanco::Principal) || !TemDiario(dados_, AlvoBanco::Tarifacao)) return true;
  TIB_Transaction& principal = dados_.Transacao(AlvoBanco::Principal);
  TIB_Transaction& tarifacao = dados_.Transacao(AlvoBanco::Tarifacao);
  // The table of runs, as every undo reserves it: an undo of another
  // program that is between its two phases right now is waited for, and
  // only a dead program's part is taken up.
  ReservaTabelas reserva;
  reserva.espera = EsperaReservaDesfazer;
  if (!simular) reserva.tabelas = {TabelaCorridas};
  principal.StartTransaction(reserva);
  tarifacao.StartTransaction(reserva);
  bool concluido = true;
  try {
    // How a description may name each database: the client writes the
    // engine's path when embedded, and the connection string over a server.
    const std::string caminho[2] = {CaminhoNoServidor(principal), CaminhoNoServidor(tarifacao)};
    const std::string conexao[2] = {dados_.Conexao(AlvoBanco::Principal).DatabaseName(),
                                    dados_.Conexao(AlvoBanco::Tarifacao).DatabaseName()};
    auto nomeia = [&](const std::string& nome, int i) {
      return nome == caminho[i] || nome == conexao[i] ||
             (nome.size() > caminho[i].size() && nome.compare(nome.size() - caminho[i].size(), std::string::npos,
                                                               caminho[i]) == 0 &&
              nome[nome.size() - caminho[i].size() - 1] == ':');
    };
    TIB_Transaction* transacoes[2] = {&principal, &tarifacao};
    // Per database, the transactions in limbo of an undo over these two
    // databases, and their parts on the other one.
    std::vector<std::pair<std::int64_t, std::int64_t>> nossas[2];
    for (int i : {0, 1}) {
      for (const TransacaoEmLimbo& t : TransacoesEmLimbo(*transacoes[i])) {
        const auto& p = t.participantes;
        const int outro = 1 - i;
        std::optional<std::int64_t> parceira;
        if (p.size() == 2) {
          for (int k : {0, 1}) {
            if (p[k].transacao == t.id && nomeia(p[k].banco, i) && nomeia(p[1 - k].banco, outro))
              parceira = p[1 - k].transacao;
          }
        }
        if (!parceira) {
          log_.Adiciona(PrefixoLog(i == 0 ? AlvoBanco::Principal : AlvoBanco::Tarifacao) + "a transação " +
                            std::to_string(t.id) +
                            " está em limbo e não é de um desfazer deste programa; gfix -list a mostra",
                        Gravidade::Aviso);
          continue;
        }
        nossas[i].emplace_back(t.id, *parceira);
      }
    }
    // The main database was prepared first and is committed first: its part
    // in limbo with none on the tariffing database means the second was
    // never prepared (drop it); the tariffing database's alone means the
    // main one was committed (keep it). Both in limbo: both prepared, keep
    // both. A part someone already finished decides for the other.
    std::vector<std::tuple<AlvoBanco, std::int64_t, bool>> decisoes;
    std::set<std::int64_t> decididas;  // tariffing transactions decided with their main part
    for (const auto& [id, parceira] : nossas[0]) {
      const EstadoDuasFases outra = EstadoTransacao(tarifacao, parceira);
      const bool confirma = outra == EstadoDuasFases::EmLimbo || outra == EstadoDuasFases::Confirmada;
      decisoes.emplace_back(AlvoBanco::Principal, id, confirma);
      if (outra == EstadoDuasFases::EmLimbo) {
        decisoes.emplace_back(AlvoBanco::Tarifacao, parceira, confirma);
        decididas.insert(parceira);
      }
    }
    for (const auto& [id, parceira] : nossas[1]) {
      if (decididas.count(id) > 0) continue;
      decisoes.emplace_back(AlvoBanco::Tarifacao, id, EstadoTransacao(principal, parceira) != EstadoDuasFases::Desfeita);
    }
    for (const auto& [alvo, id, confirma] : decisoes) {
      const std::string prefixo = PrefixoLog(alvo);
      if (simular) {
        log_.Adiciona(std::string(historico ? "" : "Simulação: ") + prefixo +
                          "um desfazer interrompido entre as duas fases da sua confirmação " +
                          "deixou a transação " + std::to_string(id) + " pendente; o próximo --desfazer a " +
                          (confirma ? "confirma" : "descarta"),
                      Gravidade::Aviso);
        concluido = false;
        continue;
      }
      try {
        EncerraTransacaoEmLimbo(dados_.Conexao(alvo), id, confirma);
        log_.Adiciona(prefixo + "desfazer interrompido entre as duas fases da sua confirmação: transação " +
                          std::to_string(id) + (confirma ? " confirmada" : " descartada"),
                      Gravidade::Aviso);
      } catch (const EIB_Error& erro) {
        log_.Adiciona(LinhaUnica(prefixo + "desfazer interrompido entre as duas fases da sua confirmação: a " +
                                 "transação " + std::to_string(id) + " continua pendente: " + erro.what()),
                      Gravidade::Falha);
        concluido = false;
      }
    }
    principal.Commit();
    tarifacao.Commit();
  } catch (...) {
    execucao::Desfaz(principal);
    execucao::Desfaz(tarifacao);
    throw;
  }
  return concluido;
}

FimDesfazer TDesfazer::Desfaz(std::optional<std::int64_t> pedido, bool simular) {
  if (!ConcluiInterrompido(simular)) {
    log_.Adiciona("Nada foi desfeito: um desfazer anterior está pendente", Gravidade::Falha);
    return FimDesfazer::Conflitos;
  }
  std::map<std::int64_t, Corrida> corridas;
  bool diario[2] = {false, false};
  for (AlvoBanco alvo : Bases) {
    diario[Indice(alvo)] = TemDiario(dados_, alvo);
    if (diario[Indice(alvo)]) LeCorridas(dados_, alvo, corridas);
  }
  // The latest run undone on one database and standing on the other (an
  // undo of before undos over both at once), else the latest run standing.
  std::optional<std::int64_t> id = pedido;
  auto emPe = [](const Corrida& c, int i) { return c.em[i] && c.desfeita[i].empty(); };
  for (auto c = corridas.rbegin(); c != corridas.rend() && !id; ++c) {
    const Corrida& k = c->second;
    if ((emPe(k, 0) && k.em[1] && !emPe(k, 1)) || (emPe(k, 1) && k.em[0] && !emPe(k, 0))) id = c->first;
  }
  for (auto c = corridas.rbegin(); c != corridas.rend() && !id; ++c) {
    if (emPe(c->second, 0) || emPe(c->second, 1)) id = c->first;
  }
  if (!id) {
    // The latest run undone everywhere may still have a table it made and
    // its undo did not drop (a drop refused, or a program killed before
    // it): that is finished here.
    Apagadas apagadas;
    if (!corridas.empty()) {
      const auto& [ultima, c] = *corridas.rbegin();
      for (AlvoBanco alvo : Bases) {
        if (!c.em[Indice(alvo)]) continue;
        const Apagadas agora = ApagaCriadas(dados_, log_, alvo, ultima, simular);
        apagadas.tabelas += agora.tabelas;
        apagadas.falha = apagadas.falha || agora.falha;
      }
    }
    if (apagadas.tabelas == 0 && !apagadas.falha) log_.Adiciona("Nenhuma execução a desfazer no diário");
    if (apagadas.falha) return FimDesfazer::Conflitos;
    return apagadas.tabelas == 0 ? FimDesfazer::Nada : FimDesfazer::Feito;
  }
  const auto achada = corridas.find(*id);
  if (achada == corridas.end()) {
    log_.Adiciona("Execução " + std::to_string(*id) + " não encontrada no diário", Gravidade::Falha);
    return FimDesfazer::Conflitos;
  }
  const Corrida& corrida = achada->second;
  const std::string n = std::to_string(*id);
  log_.Adiciona(std::string(simular ? "Simulação: desfazendo a " : "Desfazendo a ") + Cabecalho(*id, corrida, false));

  std::vector<ParteDesfazer> partes;
  std::vector<AlvoBanco> desfeitas;  // undone before: only their tables are left to drop
  for (AlvoBanco alvo : Bases) {
    const int i = Indice(alvo);
    const std::string prefixo = PrefixoLog(alvo);
    if (!diario[i] || !corrida.em[i]) {
      log_.Adiciona(prefixo + "a execução " + n + " não alterou este banco");
    } else if (!corrida.desfeita[i].empty()) {
      log_.Adiciona(prefixo + "a execução " + n + " já foi desfeita em " + corrida.desfeita[i]);
      desfeitas.push_back(alvo);
    } else {
      partes.push_back({alvo, {}, {}, 0});
    }
  }

  bool tabelas = true;
  if (!partes.empty()) {
    // Both databases' tables reserved, in one transaction over both, before
    // anything is tried: each row on either that stops the undo is named,
    // and the undo commits on both or on neither.
    std::vector<TIB_TransacaoDistribuida::Parte> reservas;
    for (const ParteDesfazer& parte : partes) {
      reservas.push_back({&dados_.Transacao(parte.alvo), ReservaDesfazer(dados_, parte.alvo, simular)});
    }
    TIB_TransacaoDistribuida transacao(std::move(reservas));
    for (ParteDesfazer& parte : partes) AplicaInversos(dados_, parte, *id);

    std::size_t total = 0;
    for (const ParteDesfazer& parte : partes) total += parte.conflitos.size();
    if (total > 0) {
      std::size_t nomeadas = 0;
      for (const ParteDesfazer& parte : partes) {
        for (const std::string& linha : parte.conflitos) {
          if (nomeadas++ < LinhasNomeadas) log_.Adiciona(LinhaUnica(linha), Gravidade::Falha);
        }
      }
      if (total > LinhasNomeadas)
        log_.Adiciona("… e mais " + std::to_string(total - LinhasNomeadas) +
                          (total - LinhasNomeadas == 1 ? " linha" : " linhas"),
                      Gravidade::Falha);
      std::string resumo = std::string(simular ? "Simulação: execução " : "Execução ") + n + " não desfeita: " +
                           std::to_string(total) + (total == 1 ? " linha mudou" : " linhas mudaram") +
                           " depois dela (";
      bool primeira = true;
      for (const ParteDesfazer& parte : partes) {
        if (parte.conflitos.empty()) continue;
        resumo += std::string(primeira ? "" : ", ") + (parte.alvo == AlvoBanco::Principal ? "Vortalinex " : "Tarifação ") +
                  std::to_string(parte.conflitos.size());
        primeira = false;
      }
      log_.Adiciona(resumo + "); nada foi alterado em nenhum dos bancos", Gravidade::Falha);
      transacao.Desfaz();
      return FimDesfazer::Conflitos;
    }

    for (const ParteDesfazer& parte : partes) {
      Roda(dados_.Cursor(parte.alvo),
           "UPDATE DIGITO9_CORRIDA SET COR_DESFEITA = CURRENT_TIMESTAMP WHERE COR_ID = " + n);
    }
    if (simular) {
      transacao.Desfaz();
      for (const ParteDesfazer& parte : partes)
        log_.Adiciona("Simulação: " + PrefixoLog(parte.alvo) + Alteracoes(parte.aplicados) + " seriam desfeitas");
    } else {
      // The first phase writes both parts for good; from the second a
      // killed program leaves what it had not committed in limbo, which the
      // next --desfazer (or run) finishes the same way.
      transacao.Prepara();
      try {
        transacao.Confirma();
      } catch (const EIB_Error&) {
        log_.Adiciona("A confirmação do desfazer ficou pendente entre as suas duas fases; o próximo --desfazer a "
                      "conclui",
                      Gravidade::Falha);
        throw;
      }
      for (const ParteDesfazer& parte : partes)
        log_.Adiciona(PrefixoLog(parte.alvo) + Alteracoes(parte.aplicados) + " desfeitas");
    }
    for (const ParteDesfazer& parte : partes) tabelas = !ApagaCriadas(dados_, log_, parte.alvo, *id, simular).falha && tabelas;
  }
  for (AlvoBanco alvo : desfeitas) tabelas = !ApagaCriadas(dados_, log_, alvo, *id, simular).falha && tabelas;
  return tabelas ? FimDesfazer::Feito : FimDesfazer::Conflitos;
}
