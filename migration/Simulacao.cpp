#include "Simulacao.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iterator>
#include <stdexcept>

#include "Execucao.h"
#include "TextoSql.h"

using namespace execucao;

namespace {

// The product tables a run changes, each with the column that identifies a row.
struct TabelaProduto {
  const char* nome;
  const char* chave;
};
const TabelaProduto TabelasProduto[] = {{"PREFIXO", "PRE_PREFIX"}, {"CONTATO", "CNT_CODIGO"}, {"PREFGEN", "PFG_PREF"}};

// Fields of a coded row: a flag ('N' NULL, 'V' value) and the value, the
// fields apart by a unit separator.
constexpr char Separador = '\x1f';

// The value of `coluna` in a coded row of `tabela`; "" for NULL or no such column.
std::string Valor(const TabelaEstado& tabela, const std::string& linha, const char* coluna) {
  const auto onde = std::find(tabela.colunas.begin(), tabela.colunas.end(), coluna);
  if (onde == tabela.colunas.end()) return "";
  std::size_t inicio = 0;
  for (auto i = tabela.colunas.begin(); i != onde; ++i) {
    inicio = linha.find(Separador, inicio);
    if (inicio == std::string::npos) return "";
    ++inicio;
  }
  const std::size_t fim = std::min(linha.find(Separador, inicio), linha.size());
  if (inicio >= fim || linha[inicio] != 'V') return "";
  return linha.substr(inicio + 1, fim - inicio - 1);
}

std::string DddDaLinha(const std::string& nome, const TabelaEstado& tabela, const std::string& chave,
                       const std::string& linha) {
  if (nome == "CONTATO") return AparaControle(Valor(tabela, linha, "CNT_DDD"));
  if (nome == "PREFGEN") return chave.size() > 1 ? chave.substr(1, 2) : chave;
  return chave.substr(0, 2);
}

// A row of a table and the table it was read from.
struct LinhaLida {
  const TabelaEstado* tabela;
  const std::string* linha;
  std::string Valor(const char* coluna) const { return ::Valor(*tabela, *linha, coluna); }
  bool operator<(const LinhaLida& outra) const { return *linha < *outra.linha; }
};

Mudanca Alteracao(const std::string& tabela, const LinhaLida& antes, const LinhaLida& depois) {
  if (tabela == "CONTATO") {
    return antes.Valor("PI_CODIGO") != "1" && depois.Valor("PI_CODIGO") == "1" ? Mudanca::ContatoMarcado
                                                                                : Mudanca::ContatoOutraAlteracao;
  }
  if (tabela == "PREFGEN") return Mudanca::PrefgenAlterado;
  const std::string tipoAntes = antes.Valor("PRE_TIPO"), tipoDepois = depois.Valor("PRE_TIPO");
  if (tipoDepois == "CX" && tipoAntes != "CX") return Mudanca::PrefixoMarcado;
  if (tipoDepois == "C" && tipoAntes != "C") return Mudanca::PrefixoTornadoCelular;
  if (tipoDepois == tipoAntes && antes.Valor("CID_CODIGO") != depois.Valor("CID_CODIGO"))
    return Mudanca::PrefixoCidadeAlterada;
  return Mudanca::PrefixoOutraAlteracao;
}

Mudanca Inclusao(const std::string& tabela) {
  if (tabela == "CONTATO") return Mudanca::ContatoIncluido;
  if (tabela == "PREFGEN") return Mudanca::PrefgenIncluido;
  return Mudanca::PrefixoIncluido;
}

// A prefix marked and removed in the same run was never 'CX' before it; its
// twin staying behind tells it from a clean-up deletion.
Mudanca Remocao(const std::string& tabela, const std::string& chave, const LinhaLida& antes,
                const TabelaEstado& depoisMesmaTabela) {
  if (tabela == "CONTATO") return Mudanca::ContatoRemovido;
  if (tabela == "PREFGEN") return Mudanca::PrefgenRemovido;
  const bool substituido =
      antes.Valor("PRE_TIPO") == "CX" || depoisMesmaTabela.TemChave(FormaNoveDigitos(chave));
  return substituido ? Mudanca::PrefixoOitoRemovido : Mudanca::PrefixoOutroRemovido;
}

// Rows under one key: the ones both states share are left out, the rest are
// paired in order as changes, and what is left over was inserted or deleted.
void ComparaChave(const std::string& tabela, const std::string& chave, std::vector<LinhaLida> antes,
                  std::vector<LinhaLida> depois, const TabelaEstado& depoisMesmaTabela, ResumoBanco& resumo) {
  std::sort(antes.begin(), antes.end());
  std::sort(depois.begin(), depois.end());
  std::vector<LinhaLida> soAntes, soDepois;
  std::set_difference(antes.begin(), antes.end(), depois.begin(), depois.end(), std::back_inserter(soAntes));
  std::set_difference(depois.begin(), depois.end(), antes.begin(), antes.end(), std::back_inserter(soDepois));
  std::size_t i = 0;
  for (; i < soAntes.size() && i < soDepois.size(); ++i)
    ++resumo.contagens[DddDaLinha(tabela, *soDepois[i].tabela, chave, *soDepois[i].linha)]
                      [Alteracao(tabela, soAntes[i], soDepois[i])];
  for (std::size_t j = i; j < soAntes.size(); ++j)
    ++resumo.contagens[DddDaLinha(tabela, *soAntes[j].tabela, chave, *soAntes[j].linha)]
                      [Remocao(tabela, chave, soAntes[j], depoisMesmaTabela)];
  for (std::size_t j = i; j < soDepois.size(); ++j)
    ++resumo.contagens[DddDaLinha(tabela, *soDepois[j].tabela, chave, *soDepois[j].linha)][Inclusao(tabela)];
}

// The rows of a table that meet `condicao` (all of them for ""), coded and
// sorted as every read of the preview keeps them.
TabelaEstado LeTabela(TIB_Cursor& cursor, const TabelaProduto& tabela, const std::string& condicao) {
  TabelaEstado lida;
  Define(cursor, std::string("SELECT * FROM ") + tabela.nome + (condicao.empty() ? "" : " WHERE " + condicao));
  std::vector<std::optional<std::string>> valores;
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    if (lida.colunas.empty())
      for (int i = 0; i < cursor.FieldCount(); ++i) lida.colunas.push_back(cursor.Fields(i)->FieldName());
    valores.clear();
    std::string chave;
    for (int i = 0; i < cursor.FieldCount(); ++i) {
      const TIB_Column* coluna = cursor.Fields(i);
      valores.push_back(coluna->IsNull() ? std::nullopt : std::optional(coluna->AsString()));
      if (coluna->FieldName() == tabela.chave) chave = coluna->AsString();
    }
    lida.linhas.emplace_back(std::move(chave), CodificaLinha(valores));
  }
  cursor.Close();
  std::sort(lida.linhas.begin(), lida.linhas.end());
  return lida;
}

// Statuses per area code, compared as sorted lists.
std::vector<MudancaSituacao> ComparaSituacoes(const std::vector<LinhaAgenda>& antes,
                                              const std::vector<LinhaAgenda>& depois) {
  std::map<std::string, std::pair<std::vector<int>, std::vector<int>>> porDdd;
  for (const LinhaAgenda& l : antes) porDdd[l.ddd].first.push_back(l.situacao);
  for (const LinhaAgenda& l : depois) porDdd[l.ddd].second.push_back(l.situacao);
  std::vector<MudancaSituacao> mudancas;
  for (auto& [ddd, situacoes] : porDdd) {
    auto& [a, d] = situacoes;
    std::sort(a.begin(), a.end());
    std::sort(d.begin(), d.end());
    for (std::size_t i = 0; i < a.size() && i < d.size(); ++i)
      if (a[i] != d[i]) mudancas.push_back({ddd, a[i], d[i]});
  }
  return mudancas;
}

}  // namespace

void TabelaEstado::Inclui(std::string chave, std::string linha) {
  std::pair<std::string, std::string> nova(std::move(chave), std::move(linha));
  linhas.insert(std::upper_bound(linhas.begin(), linhas.end(), nova), std::move(nova));
}

bool TabelaEstado::TemChave(const std::string& chave) const {
  const auto onde = std::lower_bound(linhas.begin(), linhas.end(), chave,
                                     [](const auto& linha, const std::string& c) { return linha.first < c; });
  return onde != linhas.end() && onde->first == chave;
}

std::string CodificaLinha(const std::vector<std::optional<std::string>>& valores) {
  std::string linha;
  for (std::size_t i = 0; i < valores.size(); ++i) {
    if (i > 0) linha += Separador;
    linha += valores[i] ? 'V' + *valores[i] : std::string("N");
  }
  return linha;
}

std::string DescricaoMudanca(Mudanca mudanca) {
  switch (mudanca) {
    case Mudanca::PrefixoIncluido: return "prefixos incluídos";
    case Mudanca::PrefixoTornadoCelular: return "prefixos tornados celulares";
    case Mudanca::PrefixoMarcado: return "prefixos marcados 'CX'";
    case Mudanca::PrefixoCidadeAlterada: return "prefixos com código de cidade corrigido";
    case Mudanca::PrefixoOutraAlteracao: return "prefixos com outras alterações";
    case Mudanca::PrefixoOitoRemovido: return "prefixos de 8 dígitos removidos";
    case Mudanca::PrefixoOutroRemovido: return "outros prefixos removidos";
    case Mudanca::ContatoIncluido: return "cópias incluídas na agenda";
    case Mudanca::ContatoMarcado: return "entradas da agenda marcadas (PI_CODIGO=1)";
    case Mudanca::ContatoOutraAlteracao: return "entradas da agenda com outras alterações";
    case Mudanca::ContatoRemovido: return "entradas da agenda removidas";
    case Mudanca::PrefgenIncluido: return "linhas incluídas em PREFGEN";
    case Mudanca::PrefgenAlterado: return "linhas alteradas em PREFGEN";
    case Mudanca::PrefgenRemovido: return "linhas removidas de PREFGEN";
  }
  return "";
}

const char* TabelaDaMudanca(Mudanca mudanca) {
  switch (mudanca) {
    case Mudanca::ContatoIncluido:
    case Mudanca::ContatoMarcado:
    case Mudanca::ContatoOutraAlteracao:
    case Mudanca::ContatoRemovido: return "CONTATO";
    case Mudanca::PrefgenIncluido:
    case Mudanca::PrefgenAlterado:
    case Mudanca::PrefgenRemovido: return "PREFGEN";
    default: return "PREFIXO";
  }
}

const char* ColunaDaMudanca(Mudanca mudanca) {
  switch (mudanca) {
    case Mudanca::PrefixoIncluido: return "incl";
    case Mudanca::PrefixoTornadoCelular: return "cel";
    case Mudanca::PrefixoMarcado: return "CX";
    case Mudanca::PrefixoCidadeAlterada: return "cid";
    case Mudanca::PrefixoOutraAlteracao: return "outr";
    case Mudanca::PrefixoOitoRemovido: return "rem8";
    case Mudanca::PrefixoOutroRemovido: return "rem";
    case Mudanca::ContatoIncluido: return "incl";
    case Mudanca::ContatoMarcado: return "marc";
    case Mudanca::ContatoOutraAlteracao: return "outr";
    case Mudanca::ContatoRemovido: return "rem";
    case Mudanca::PrefgenIncluido: return "incl";
    case Mudanca::PrefgenAlterado: return "alt";
    case Mudanca::PrefgenRemovido: return "rem";
  }
  return "";
}

const std::vector<Mudanca>& TodasAsMudancas() {
  static const std::vector<Mudanca> todas = {
      Mudanca::PrefixoIncluido,   Mudanca::PrefixoTornadoCelular, Mudanca::PrefixoMarcado,
      Mudanca::PrefixoCidadeAlterada, Mudanca::PrefixoOutraAlteracao, Mudanca::PrefixoOitoRemovido,
      Mudanca::PrefixoOutroRemovido,  Mudanca::ContatoIncluido,       Mudanca::ContatoMarcado,
      Mudanca::ContatoOutraAlteracao, Mudanca::ContatoRemovido,       Mudanca::PrefgenIncluido,
      Mudanca::PrefgenAlterado,       Mudanca::PrefgenRemovido};
  return todas;
}

namespace {

// The summary is read in a fixed-width font, in the window, on a terminal
// and in a kept log: what fits the window's log (77 characters) without
// wrapping keeps its columns.
constexpr std::size_t LarguraResumo = 76;

// Characters as a fixed-width font shows them: UTF-8 continuation bytes take
// no place of their own.
std::size_t Largura(const std::string& texto) {
  return static_cast<std::size_t>(
      std::count_if(texto.begin(), texto.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Alinha(const std::string& texto, std::size_t largura, bool aDireita) {
  const std::size_t falta = largura > Largura(texto) ? largura - Largura(texto) : 0;
  return aDireita ? std::string(falta, ' ') + texto : texto + std::string(falta, ' ');
}

std::string SemBrancosFinais(std::string texto) {
  while (!texto.empty() && texto.back() == ' ') texto.pop_back();
  return texto;
}

// `inicio` followed by the items joined by `separador`, broken before an
// item that would pass the summary's width; the lines after the first start
// under the first item.
void Quebra(std::vector<std::string>& linhas, const std::string& inicio, const std::vector<std::string>& itens,
            const std::string& separador) {
  const std::string recuo(Largura(inicio), ' ');
  std::string linha = inicio;
  bool primeiro = true;
  for (std::size_t i = 0; i < itens.size(); ++i) {
    const std::string item = itens[i] + (i + 1 < itens.size() ? separador : "");
    if (!primeiro && Largura(linha) + Largura(SemBrancosFinais(item)) > LarguraResumo) {
      linhas.push_back(SemBrancosFinais(linha));
      linha = recuo;
    }
    linha += item;
    primeiro = false;
  }
  linhas.push_back(SemBrancosFinais(linha));
}

// One database's part of the summary.
void ResumoDoBanco(std::vector<std::string>& linhas, AlvoBanco alvo, const ResumoBanco& banco) {
  std::string nome = PrefixoLog(alvo);
  nome.resize(nome.size() - 2);  // without ": "
  if (!banco.digito9Criada && !banco.digito9Preenchida && banco.contagens.empty() && banco.situacoes.empty()) {
    linhas.push_back(nome + ": nenhuma alteração");
    return;
  }
  linhas.push_back(nome);
  if (banco.digito9Criada || banco.digito9Preenchida)
    linhas.push_back(std::string("tabela DIGITO9 ") + (banco.digito9Criada ? "criada e preenchida" : "preenchida") +
                     " com " + std::to_string(banco.linhasSemeadas) + " DDDs");

  if (!banco.contagens.empty()) {
    // The columns: the categories that change somewhere in this database.
    std::map<Mudanca, long long> totais;
    for (const auto& [ddd, contagens] : banco.contagens)
      for (const auto& [mudanca, quantidade] : contagens) totais[mudanca] += quantidade;
    std::vector<Mudanca> colunas;
    for (Mudanca m : TodasAsMudancas())
      if (totais[m] != 0) colunas.push_back(m);

    // The rows: the area codes in order, the fixed rule's 09 prefixes after them.
    const bool tarifacao = alvo == AlvoBanco::Tarifacao;
    std::vector<std::pair<std::string, const std::map<Mudanca, long long>*>> rotulos;
    const std::map<Mudanca, long long>* regraFixa = nullptr;
    for (const auto& [ddd, contagens] : banco.contagens) {
      if (tarifacao && ddd == "09")
        regraFixa = &contagens;
      else
        rotulos.emplace_back(ddd, &contagens);
    }
    if (regraFixa != nullptr) rotulos.emplace_back(RotuloRegraFixa09, regraFixa);

    auto celula = [](const std::map<Mudanca, long long>& contagens, Mudanca m) {
      const auto n = contagens.find(m);
      return n == contagens.end() || n->second == 0 ? std::string("-") : std::to_string(n->second);
    };
    std::size_t larguraRotulo = std::max(Largura("DDD"), Largura("Total"));
    for (const auto& [rotulo, contagens] : rotulos) larguraRotulo = std::max(larguraRotulo, Largura(rotulo));
    std::vector<std::size_t> larguras;
    for (Mudanca m : colunas) {
      std::size_t largura = std::max(Largura(ColunaDaMudanca(m)), std::to_string(totais[m]).size());
      for (const auto& [rotulo, contagens] : rotulos) largura = std::max(largura, Largura(celula(*contagens, m)));
      larguras.push_back(largura);
    }
    // A table's name may be wider than its columns: its first one takes the rest.
    for (std::size_t i = 0; i < colunas.size();) {
      std::size_t fim = i, ocupado = 0;
      for (; fim < colunas.size() && std::string(TabelaDaMudanca(colunas[fim])) == TabelaDaMudanca(colunas[i]); ++fim)
        ocupado += larguras[fim] + (fim > i ? 2 : 0);
      const std::size_t nome = Largura(TabelaDaMudanca(colunas[i]));
      if (nome > ocupado) larguras[i] += nome - ocupado;
      i = fim;
    }

    // Columns two blanks apart, tables four.
    auto separador = [&](std::size_t i) {
      return i == 0 ? std::string(2, ' ')
                    : std::string(std::string(TabelaDaMudanca(colunas[i])) == TabelaDaMudanca(colunas[i - 1]) ? 2 : 4, ' ');
    };
    // Above the headings, each table's name over its first column.
    std::string tabelas, cabecalho = Alinha("DDD", larguraRotulo, false);
    for (std::size_t i = 0; i < colunas.size(); ++i) {
      cabecalho += separador(i);
      const bool primeiraDaTabela = i == 0 || std::string(TabelaDaMudanca(colunas[i])) != TabelaDaMudanca(colunas[i - 1]);
      if (primeiraDaTabela) tabelas = Alinha(tabelas, Largura(cabecalho), false) + TabelaDaMudanca(colunas[i]);
      cabecalho += Alinha(ColunaDaMudanca(colunas[i]), larguras[i], true);
    }
    const std::string regua(Largura(cabecalho), '-');
    linhas.push_back(SemBrancosFinais(tabelas));
    linhas.push_back(cabecalho);
    linhas.push_back(regua);
    auto linha = [&](const std::string& rotulo, const std::map<Mudanca, long long>& contagens) {
      std::string texto = Alinha(rotulo, larguraRotulo, false);
      for (std::size_t i = 0; i < colunas.size(); ++i)
        texto += separador(i) + Alinha(celula(contagens, colunas[i]), larguras[i], true);
      return texto;
    };
    for (const auto& [rotulo, contagens] : rotulos) linhas.push_back(linha(rotulo, *contagens));
    linhas.push_back(regua);
    linhas.push_back(linha("Total", totais));
  }

  if (!banco.situacoes.empty()) {
    // One line per change of status, with the area codes that make it.
    std::vector<std::pair<std::pair<int, int>, std::vector<std::string>>> transicoes;
    for (const MudancaSituacao& s : banco.situacoes) {
      const std::pair<int, int> transicao(s.antes, s.depois);
      auto t = std::find_if(transicoes.begin(), transicoes.end(), [&](const auto& x) { return x.first == transicao; });
      if (t == transicoes.end()) {
        transicoes.emplace_back(transicao, std::vector<std::string>{});
        t = std::prev(transicoes.end());
      }
      t->second.push_back(s.ddd);
    }
    if (!banco.contagens.empty()) linhas.push_back("");
    linhas.push_back("Situação em DIGITO9:");
    for (const auto& [transicao, ddds] : transicoes)
      Quebra(linhas,
             "  \"" + DescricaoSituacao(transicao.first) + "\" para \"" + DescricaoSituacao(transicao.second) +
                 "\": DDD ",
             ddds, ", ");
  }
}

}  // namespace

std::vector<std::string> LinhasResumo(const ResumoSimulacao& resumo) {
  const bool nada = [&] {
    for (const ResumoBanco* b : {&resumo.principal, &resumo.tarifacao})
      if (b->digito9Criada || b->digito9Preenchida || !b->contagens.empty() || !b->situacoes.empty()) return false;
    return true;
  }();
  std::vector<std::string> linhas;
  if (nada) return linhas;
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    linhas.push_back("");
    ResumoDoBanco(linhas, alvo, alvo == AlvoBanco::Principal ? resumo.principal : resumo.tarifacao);
  }

  // What the headings stand for: the columns shown, each table once.
  std::vector<std::pair<std::string, std::vector<std::string>>> legendas;
  for (Mudanca m : TodasAsMudancas()) {
    bool mostrada = false;
    for (const ResumoBanco* b : {&resumo.principal, &resumo.tarifacao})
      for (const auto& [ddd, contagens] : b->contagens) {
        const auto n = contagens.find(m);
        if (n != contagens.end() && n->second != 0) mostrada = true;
      }
    if (!mostrada) continue;
    if (legendas.empty() || legendas.back().first != TabelaDaMudanca(m)) legendas.push_back({TabelaDaMudanca(m), {}});
    legendas.back().second.push_back(std::string(ColunaDaMudanca(m)) + " = " + DescricaoMudanca(m));
  }
  if (!legendas.empty()) {
    linhas.push_back("");
    linhas.push_back("Colunas (\"-\" = nenhuma linha):");
    for (const auto& [tabela, itens] : legendas) Quebra(linhas, "  " + tabela + ": ", itens, "; ");
  }
  return linhas;
}

EstadoBanco LeEstadoBanco(TIB_Cursor& cursor) {
  EstadoBanco estado;
  for (const TabelaProduto& tabela : TabelasProduto) {
    if (!TabelaExiste(cursor, tabela.nome)) continue;
    estado.tabelas[tabela.nome] = LeTabela(cursor, tabela, "");
  }
  estado.digito9 = SituacoesDigito9(cursor);
  return estado;
}

ResumoBanco ComparaEstados(const EstadoBanco& antes, const EstadoBanco& depois) {
  ResumoBanco resumo;
  static const TabelaEstado nenhuma;
  for (const TabelaProduto& tabela : TabelasProduto) {
    const auto lidaAntes = antes.tabelas.find(tabela.nome);
    const auto lidaDepois = depois.tabelas.find(tabela.nome);
    const TabelaEstado& tabelaAntes = lidaAntes != antes.tabelas.end() ? lidaAntes->second : nenhuma;
    const TabelaEstado& tabelaDepois = lidaDepois != depois.tabelas.end() ? lidaDepois->second : nenhuma;
    // Both sides are sorted by key: walked together, one key at a time.
    const auto& a = tabelaAntes.linhas;
    const auto& d = tabelaDepois.linhas;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < d.size()) {
      const std::string& chave = j == d.size() || (i < a.size() && a[i].first < d[j].first) ? a[i].first : d[j].first;
      std::vector<LinhaLida> doAntes, doDepois;
      for (; i < a.size() && a[i].first == chave; ++i) doAntes.push_back({&tabelaAntes, &a[i].second});
      for (; j < d.size() && d[j].first == chave; ++j) doDepois.push_back({&tabelaDepois, &d[j].second});
      ComparaChave(tabela.nome, chave, std::move(doAntes), std::move(doDepois), tabelaDepois, resumo);
    }
  }
  resumo.situacoes = ComparaSituacoes(antes.digito9.value_or(std::vector<LinhaAgenda>{}),
                                      depois.digito9.value_or(std::vector<LinhaAgenda>{}));
  return resumo;
}

namespace {

// Where the WHERE of a statement begins; npos for none.
std::size_t OndeWhere(const std::string& comando) {
  std::string minusculo = comando;
  std::transform(minusculo.begin(), minusculo.end(), minusculo.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return minusculo.find(" where ");
}

}  // namespace

std::string RestringeComando(const std::string& comando, const std::string& restricao) {
  const std::size_t onde = OndeWhere(comando);
  if (onde == std::string::npos) return comando + " WHERE " + restricao;
  return comando.substr(0, onde) + " WHERE (" + comando.substr(onde + 7) + ") AND (" + restricao + ")";
}

std::string CondicaoDoComando(const std::string& comando) {
  const std::size_t onde = OndeWhere(comando);
  return onde == std::string::npos ? "1=1" : comando.substr(onde + 7);
}

namespace {

// Savepoints of the preview's own: one area code's road, and inside it (or
// at the end) one trial of the clean-up.
const char* const MarcaDDD = "INSERE9_DDD";
const char* const MarcaLimpeza = "INSERE9_LIMPEZA";

std::size_t Indice(AlvoBanco alvo) { return alvo == AlvoBanco::Principal ? 0 : 1; }

const TabelaProduto& Produto(const std::string& nome) {
  for (const TabelaProduto& tabela : TabelasProduto)
    if (nome == tabela.nome) return tabela;
  throw std::logic_error("tabela desconhecida: " + nome);
}

std::string CondicaoPrefixos(const std::vector<std::string>& prefixos) {
  std::string condicao;
  for (const std::string& prefixo : prefixos)
    condicao += (condicao.empty() ? "" : " OR ") + std::string("PRE_PREFIX STARTING WITH ") + q(prefixo);
  return condicao.empty() ? "1=0" : condicao;
}

bool ComecaComAlgum(const std::string& chave, const std::vector<std::string>& prefixos) {
  return std::any_of(prefixos.begin(), prefixos.end(),
                     [&](const std::string& p) { return chave.compare(0, p.size(), p) == 0; });
}

// The rows of a table that an area code's road may change: the same rows
// the engine's statements select for that code.
std::string CondicaoTabela(const std::string& tabela, const std::string& ddd,
                           const std::vector<std::string>& prefixos) {
  if (tabela == "PREFIXO") return CondicaoPrefixos(prefixos);
  if (tabela == "CONTATO") return "CNT_DDD = " + q(ddd);
  return "PFG_PREF STARTING WITH " + q("0" + ddd);
}

using Linhas = std::vector<std::string>;

// The coded rows of one key, in order.
Linhas LinhasDaChave(const TabelaEstado& tabela, const std::string& chave) {
  Linhas linhas;
  auto onde = std::lower_bound(tabela.linhas.begin(), tabela.linhas.end(), chave,
                               [](const auto& linha, const std::string& c) { return linha.first < c; });
  for (; onde != tabela.linhas.end() && onde->first == chave; ++onde) linhas.push_back(onde->second);
  return linhas;
}

// The keys whose rows differ between two reads of the same rows, each with
// its rows in the second read (none: deleted).
std::map<std::string, Linhas> Mudancas(const TabelaEstado& antes, const TabelaEstado& depois) {
  std::map<std::string, Linhas> mudancas;
  const auto& a = antes.linhas;
  const auto& d = depois.linhas;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < d.size()) {
    const std::string chave = j == d.size() || (i < a.size() && a[i].first < d[j].first) ? a[i].first : d[j].first;
    Linhas deA, deD;
    for (; i < a.size() && a[i].first == chave; ++i) deA.push_back(a[i].second);
    for (; j < d.size() && d[j].first == chave; ++j) deD.push_back(d[j].second);
    if (deA != deD) mudancas[chave] = std::move(deD);
  }
  return mudancas;
}

// One row the clean-up deletes, and which of its deletes does it.
struct LinhaApagada {
  std::string chave;
  std::string linha;
  std::size_t comando;
};

// The clean-up's deletes on some rows: what they delete, and those refused
// with their messages (the real clean-up undoes a refused delete as a whole,
// names it and goes on with the next).
struct Exclusoes {
  std::vector<LinhaApagada> apagadas;
  std::map<std::size_t, std::string> recusas;
};

// What the clean-up would do to the rows of one road, as they are at its
// end: which match its probe, what the city-code repair makes of them, and
// what its deletes delete, after the repair and without it.
struct LimpezaRegiao {
  bool calculada = false;
  std::vector<std::string> semCidade;
  std::exception_ptr falhaCorrecao;
  std::map<std::string, Linhas> corrigidas;
  Exclusoes semCorrecao, comCorrecao;
};

}  // namespace

struct EtapaDDD {
  AlvoBanco alvo;
  std::string ddd;
  std::vector<std::string> prefixos;  // PrefixosAlcancados
  // table -> key -> rows at the road's end, for the keys it changed
  std::map<std::string, std::map<std::string, Linhas>> mudancas;
  // the statuses its insertion and its removal left, to write again
  std::optional<std::vector<int>> situacaoInsercao, situacaoRemocao;
  LimpezaRegiao limpeza;
  // while the road is open
  std::map<std::string, TabelaEstado> antes;
  std::vector<int> situacoes;
  std::optional<std::vector<LinhaAgenda>> agendaGuardada;
};

namespace {

// The clean-up's deletes, in order, on the rows that meet `restricao`, which
// are `atual`. Each runs without a step of its own: a statement that fails
// is undone by the server alone, as the real clean-up undoes it, and the
// next one follows. Most of them find nothing in an
// area code's rows; one query tells whether any would, and the rows are read
// again only after a delete that deleted some.
Exclusoes Exclui(TIB_Cursor& cursor, const std::string& restricao, TabelaEstado atual) {
  Exclusoes exclusoes;
  std::string algum;
  for (const std::string& comando : ComandosLimpezaPrefixos)
    algum += (algum.empty() ? "(" : " OR (") + CondicaoDoComando(comando) + ")";
  Define(cursor, "SELECT FIRST (1) PRE_PREFIX FROM PREFIXO WHERE (" + restricao + ") AND (" + algum + ")");
  cursor.First();
  const bool acha = !cursor.Eof();
  cursor.Close();
  if (!acha) return exclusoes;

  for (std::size_t i = 0; i < ComandosLimpezaPrefixos.size(); ++i) {
    std::int64_t apagadas = 0;
    try {
      Roda(cursor, RestringeComando(ComandosLimpezaPrefixos[i], restricao));
      apagadas = cursor.RowsAffected();
    } catch (const std::exception& erro) {
      exclusoes.recusas.emplace(i, erro.what());
      continue;
    }
    if (apagadas == 0) continue;
    TabelaEstado depois = LeTabela(cursor, Produto("PREFIXO"), restricao);
    std::vector<std::pair<std::string, std::string>> foram;
    std::set_difference(atual.linhas.begin(), atual.linhas.end(), depois.linhas.begin(), depois.linhas.end(),
                        std::back_inserter(foram));
    for (auto& [chave, linha] : foram) exclusoes.apagadas.push_back({std::move(chave), std::move(linha), i});
    atual = std::move(depois);
  }
  return exclusoes;
}

// The clean-up tried on the rows that meet `restricao`, which are `base`,
// each trial undone: without the city-code repair, and with it.
LimpezaRegiao CalculaLimpeza(TIB_Transaction& transacao, TIB_Cursor& cursor, const std::string& restricao,
                             const TabelaEstado& base) {
  LimpezaRegiao limpeza;
  limpeza.calculada = true;
  Define(cursor, std::string("SELECT PRE_PREFIX FROM PREFIXO WHERE (") + CondicaoPrefixoSemCidade + ") AND (" +
                     restricao + ")");
  for (cursor.First(); !cursor.Eof(); cursor.Next()) limpeza.semCidade.push_back(cursor.Fields(0)->AsString());
  cursor.Close();

  transacao.MarcaSimulacao(MarcaLimpeza);
  limpeza.semCorrecao = Exclui(cursor, restricao, base);
  transacao.DesfazAteMarca(MarcaLimpeza);

  transacao.MarcaSimulacao(MarcaLimpeza);
  bool corrigiu = false;
  try {
    Roda(cursor, RestringeComando(CorrecaoCidadePrefixos, restricao));
    corrigiu = true;
  } catch (...) {
    // Raised at the end only if the repair is due at all.
    limpeza.falhaCorrecao = std::current_exception();
  }
  if (corrigiu) {
    TabelaEstado corrigida = LeTabela(cursor, Produto("PREFIXO"), restricao);
    limpeza.corrigidas = Mudancas(base, corrigida);
    // The same rows as without the repair: the same deletes.
    limpeza.comCorrecao = limpeza.corrigidas.empty() ? limpeza.semCorrecao
                                                     : Exclui(cursor, restricao, std::move(corrigida));
  }
  transacao.DesfazAteMarca(MarcaLimpeza);
  return limpeza;
}

// The road whose work decides where a PREFIXO key ends up: the last one
// that changed it, else the last one whose rows hold it; nullptr when no
// road reached it (the clean-up of the rest decides).
const EtapaDDD* Dono(const std::vector<const EtapaDDD*>& etapas, const std::string& chave) {
  for (auto e = etapas.rbegin(); e != etapas.rend(); ++e) {
    const auto tabela = (*e)->mudancas.find("PREFIXO");
    if (tabela != (*e)->mudancas.end() && tabela->second.count(chave) > 0) return *e;
  }
  for (auto e = etapas.rbegin(); e != etapas.rend(); ++e)
    if (ComecaComAlgum(chave, (*e)->prefixos)) return *e;
  return nullptr;
}

}  // namespace

TSimulacao::TSimulacao(TMDados& dados, TMigracao& migracao) : dados_(dados), migracao_(migracao) {
  ativa_ = true;
  try {
    for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
      // The product's own short transactions are waited out rather than
      // failing the previewed area code on a row it is writing.
      dados_.Transacao(alvo).IniciaSimulacao(migracao_.EsperaReserva());
      antes_[Indice(alvo)] = LeEstadoBanco(dados_.Cursor(alvo));
    }
    migracao_.DefineSimulacao(true);
  } catch (...) {
    Encerra();
    throw;
  }
}

TSimulacao::~TSimulacao() { Encerra(); }

void TSimulacao::IniciaDDD(AlvoBanco alvo, const std::string& ddd) {
  if (etapaAberta_) throw std::logic_error("IniciaDDD: a road is open");
  EtapaDDD etapa;
  etapa.alvo = alvo;
  etapa.ddd = ddd;
  etapa.prefixos = PrefixosAlcancados(alvo, ddd);
  dados_.Transacao(alvo).MarcaSimulacao(MarcaDDD);
  etapaAberta_ = true;
  etapas_.push_back(std::move(etapa));
  EtapaDDD& e = etapas_.back();
  // A schedule kept in memory is not rolled back with the savepoint.
  e.agendaGuardada = migracao_.Agenda(alvo).LinhasEmMemoria();
  e.situacoes = migracao_.SituacoesDDD(alvo, ddd);
  for (const auto& [nome, lida] : antes_[Indice(alvo)].tabelas)
    e.antes[nome] = LeTabela(dados_.Cursor(alvo), Produto(nome), CondicaoTabela(nome, ddd, e.prefixos));
}

void TSimulacao::FimInsercaoDDD() {
  EtapaDDD& e = etapas_.back();
  std::vector<int> agora = migracao_.SituacoesDDD(e.alvo, e.ddd);
  if (agora != e.situacoes) e.situacaoInsercao = agora;
  e.situacoes = std::move(agora);
}

void TSimulacao::EncerraDDD() {
  EtapaDDD& e = etapas_.back();
  TIB_Transaction& transacao = dados_.Transacao(e.alvo);
  TIB_Cursor& cursor = dados_.Cursor(e.alvo);
  const std::vector<int> agora = migracao_.SituacoesDDD(e.alvo, e.ddd);
  if (agora != e.situacoes) e.situacaoRemocao = agora;

  std::int64_t proximoCodigo = 0;
  for (const auto& [nome, antes] : e.antes) {
    const TabelaEstado depois = LeTabela(cursor, Produto(nome), CondicaoTabela(nome, e.ddd, e.prefixos));
    std::map<std::string, Linhas> mudancas = Mudancas(antes, depois);
    if (nome == "CONTATO") {
      // The copies' codes, which the next road's copies must pass.
      for (const auto& [chave, linhas] : mudancas)
        if (!linhas.empty() && !antes.TemChave(chave) && LiteralInteiro(chave))
          proximoCodigo = std::max<std::int64_t>(proximoCodigo, std::stoll(chave) + 1);
    }
    // Not on the rows of an area code that failed: the real clean-up
    // leaves them alone until a run converts it.
    if (nome == "PREFIXO" && migracao_.DddsComFalha(e.alvo).count(e.ddd) == 0)
      e.limpeza = CalculaLimpeza(transacao, cursor, CondicaoPrefixos(e.prefixos), depois);
    if (!mudancas.empty()) e.mudancas[nome] = std::move(mudancas);
  }
  e.antes.clear();

  transacao.DesfazAteMarca(MarcaDDD);
  // The savepoint's rollback frees the rows for writers that come after;
  // one that met a row meanwhile and waits for it waits for the
  // transaction, so that ends too. Nothing before the road is kept in it:
  // the schedule's seed is in memory, and the statuses are written again
  // only after every road.
  transacao.RecomecaSimulacao();
  etapaAberta_ = false;
  if (e.agendaGuardada) migracao_.Agenda(e.alvo).RepoeLinhasEmMemoria(*e.agendaGuardada);
  e.agendaGuardada.reset();
  if (proximoCodigo > 0) migracao_.DefineCodigoMinimoContato(proximoCodigo);
}

void TSimulacao::RepoeSituacoes(bool remocao) {
  for (const EtapaDDD& e : etapas_) {
    const std::optional<std::vector<int>>& situacao = remocao ? e.situacaoRemocao : e.situacaoInsercao;
    if (situacao) migracao_.RepoeSituacao(e.alvo, e.ddd, *situacao);
  }
}

std::vector<const EtapaDDD*> TSimulacao::Etapas(AlvoBanco alvo) const {
  std::vector<const EtapaDDD*> etapas;
  for (const EtapaDDD& e : etapas_)
    if (e.alvo == alvo) etapas.push_back(&e);
  return etapas;
}

void TSimulacao::VerificaPrefixos(AlvoBanco alvo, ILog& log) {
  TIB_Transaction& transacao = dados_.Transacao(alvo);
  TIB_Cursor& cursor = dados_.Cursor(alvo);
  log.Adiciona(PrefixoLog(alvo) + "Verificando prefixos");
  // A step a failed removal left open keeps the clean-up from starting.
  if (transacao.InTransaction()) transacao.StartTransaction();

  const std::vector<const EtapaDDD*> etapas = Etapas(alvo);
  std::vector<std::string> alcancados;
  for (const EtapaDDD* e : etapas) alcancados.insert(alcancados.end(), e->prefixos.begin(), e->prefixos.end());
  std::sort(alcancados.begin(), alcancados.end());
  alcancados.erase(std::unique(alcancados.begin(), alcancados.end()), alcancados.end());
  const std::string resto =
      alcancados.empty() ? "1=1" : "PRE_PREFIX IS NULL OR NOT (" + CondicaoPrefixos(alcancados) + ")";

  transacao.MarcaSimulacao(MarcaLimpeza);
  transacao.StartTransaction();
  Define(cursor, std::string("SELECT FIRST (1) PRE_PREFIX FROM PREFIXO WHERE (") + CondicaoPrefixoSemCidade +
                     ") AND (" + resto + ")");
  cursor.First();
  bool semCidade = !cursor.Eof();
  cursor.Close();
  for (const EtapaDDD* e : etapas)
    for (const std::string& chave : e->limpeza.semCidade)
      if (!semCidade && Dono(etapas, chave) == e) semCidade = true;
  if (semCidade) {
    // The real repair is one statement over all of these rows: refused on
    // any of them, it is refused on all, and it stops the run unless the
    // refusal is another connection's lock (Limpeza.cpp).
    try {
      Roda(cursor, RestringeComando(CorrecaoCidadePrefixos, resto));
      for (const EtapaDDD* e : etapas)
        if (e->limpeza.falhaCorrecao) std::rethrow_exception(e->limpeza.falhaCorrecao);
    } catch (const EIB_ISCError& erro) {
      if (!ConflitoDeBloqueio(erro)) throw;
      transacao.Rollback();
      transacao.StartTransaction();
      semCidade = false;
      migracao_.RegistraEtapaComFalha(LinhaCorrecaoNaoFeita(alvo, erro.what()));
    }
  }
  transacao.Commit();

  std::map<std::size_t, std::string> recusadas;
  for (const EtapaDDD* e : etapas) {
    const Exclusoes& exclusoes = semCidade ? e->limpeza.comCorrecao : e->limpeza.semCorrecao;
    recusadas.insert(exclusoes.recusas.begin(), exclusoes.recusas.end());
  }
  for (std::size_t i = 0; i < ComandosLimpezaPrefixos.size(); ++i) {
    if (recusadas.count(i) > 0) continue;
    try {
      transacao.StartTransaction();
      Roda(cursor, RestringeComando(ComandosLimpezaPrefixos[i], resto));
      transacao.Commit();
    } catch (const std::exception& erro) {
      if (transacao.InTransaction()) transacao.Rollback();
      recusadas.emplace(i, erro.what());
    }
  }
  for (const auto& [i, mensagem] : recusadas)
    migracao_.RegistraEtapaComFalha(LinhaExclusaoNaoFeita(alvo, ComandosLimpezaPrefixos[i], mensagem));

  estadoFinal_[Indice(alvo)] = LeEstadoBanco(cursor);
  corrigeCidades_[Indice(alvo)] = semCidade;
  std::set<std::size_t> indices;
  for (const auto& [i, mensagem] : recusadas) indices.insert(i);
  exclusoesRecusadas_[Indice(alvo)] = std::move(indices);
  transacao.DesfazAteMarca(MarcaLimpeza);
}

// The roads' rows put in place of the rows as read: for every key, the rows
// the last road that changed it left, and for PREFIXO what the clean-up
// makes of them in the road that decides the key.
void TSimulacao::AplicaEtapas(AlvoBanco alvo, EstadoBanco& estado) const {
  const std::vector<const EtapaDDD*> etapas = Etapas(alvo);
  const bool corrige = corrigeCidades_[Indice(alvo)];
  const std::optional<std::set<std::size_t>>& recusadas = exclusoesRecusadas_[Indice(alvo)];
  for (auto& [nome, tabela] : estado.tabelas) {
    std::map<std::string, Linhas> finais;
    for (const EtapaDDD* e : etapas) {
      const auto mudancas = e->mudancas.find(nome);
      if (mudancas == e->mudancas.end()) continue;
      for (const auto& [chave, linhas] : mudancas->second) finais[chave] = linhas;
    }
    if (nome == "PREFIXO") {
      for (const EtapaDDD* e : etapas) {
        if (!e->limpeza.calculada) continue;
        if (corrige)
          for (const auto& [chave, linhas] : e->limpeza.corrigidas)
            if (Dono(etapas, chave) == e) finais[chave] = linhas;
        const Exclusoes& exclusoes = corrige ? e->limpeza.comCorrecao : e->limpeza.semCorrecao;
        for (const LinhaApagada& apagada : exclusoes.apagadas) {
          if (!recusadas || recusadas->count(apagada.comando) > 0 || Dono(etapas, apagada.chave) != e) continue;
          auto onde = finais.find(apagada.chave);
          if (onde == finais.end()) onde = finais.emplace(apagada.chave, LinhasDaChave(tabela, apagada.chave)).first;
          const auto linha = std::find(onde->second.begin(), onde->second.end(), apagada.linha);
          if (linha != onde->second.end()) onde->second.erase(linha);
        }
      }
    }
    if (finais.empty()) continue;
    std::vector<std::pair<std::string, std::string>> linhas;
    for (auto& linha : tabela.linhas)
      if (finais.count(linha.first) == 0) linhas.push_back(std::move(linha));
    for (auto& [chave, doFim] : finais)
      for (auto& linha : doFim) linhas.emplace_back(chave, std::move(linha));
    std::sort(linhas.begin(), linhas.end());
    tabela.linhas = std::move(linhas);
  }
}

ResumoSimulacao TSimulacao::Resume() {
  ResumoSimulacao resumo;
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    EstadoBanco antes = antes_[Indice(alvo)];
    std::optional<EstadoBanco>& lido = estadoFinal_[Indice(alvo)];
    EstadoBanco depois = lido ? std::move(*lido) : LeEstadoBanco(dados_.Cursor(alvo));
    lido.reset();
    AplicaEtapas(alvo, depois);
    ResumoBanco& banco = resumo.Banco(alvo);
    if (const std::vector<LinhaAgenda>* semente = migracao_.AgendaSemeadaSimulada(alvo)) {
      // A schedule the run seeds: its statuses change from the seed's.
      antes.digito9 = *semente;
      if (std::optional<std::vector<LinhaAgenda>> agenda = migracao_.Agenda(alvo).LinhasEmMemoria())
        depois.digito9 = std::move(*agenda);
      banco = ComparaEstados(antes, depois);
      banco.digito9Criada = migracao_.TabelaFaltavaNaSimulacao(alvo);
      banco.digito9Preenchida = !banco.digito9Criada;
      banco.linhasSemeadas = semente->size();
    } else {
      banco = ComparaEstados(antes, depois);
    }
  }
  return resumo;
}

ResumoSimulacao TSimulacao::ResumeAteAFalha() {
  // The road the failure cut short counts for nothing, as a real run's area
  // code whose step fails is undone.
  if (etapaAberta_) {
    EtapaDDD& e = etapas_.back();
    dados_.Transacao(e.alvo).DesfazAteMarca(MarcaDDD);
    if (e.agendaGuardada) migracao_.Agenda(e.alvo).RepoeLinhasEmMemoria(*e.agendaGuardada);
    etapas_.pop_back();
    etapaAberta_ = false;
  }
  RepoeSituacoes(false);
  RepoeSituacoes(true);
  return Resume();
}

void TSimulacao::Encerra() noexcept {
  if (!ativa_) return;
  ativa_ = false;
  dados_.Transacao(AlvoBanco::Principal).DesfazSimulacao();
  dados_.Transacao(AlvoBanco::Tarifacao).DesfazSimulacao();
  migracao_.DefineSimulacao(false);
  migracao_.DefineCodigoMinimoContato(0);
}
