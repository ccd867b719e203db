#include "Simulacao.h"

#include <algorithm>
#include <cctype>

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

bool TabelaExiste(TIB_Cursor& cursor, const std::string& nome) {
  Define(cursor,
         "select 1 from rdb$relations where rdb$view_blr is null and (rdb$system_flag is null or rdb$system_flag = 0) "
         "and rdb$relation_name = " +
             q(nome));
  cursor.First();
  const bool existe = !cursor.Eof();
  cursor.Close();
  return existe;
}

std::string Apara(const std::string& texto) {
  std::size_t inicio = 0, fim = texto.size();
  while (inicio < fim && static_cast<unsigned char>(texto[inicio]) <= ' ') ++inicio;
  while (fim > inicio && static_cast<unsigned char>(texto[fim - 1]) <= ' ') --fim;
  return texto.substr(inicio, fim - inicio);
}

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
  if (nome == "CONTATO") return Apara(Valor(tabela, linha, "CNT_DDD"));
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

std::vector<LinhaAgenda> LeDigito9(TIB_Cursor& cursor) {
  std::vector<LinhaAgenda> linhas;
  Define(cursor, "SELECT DIG_DDD, DIG_STATUS FROM DIGITO9");
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    LinhaAgenda linha;
    linha.ddd = Apara(cursor.FieldByName("DIG_DDD").AsString());
    linha.situacao = static_cast<int>(cursor.FieldByName("DIG_STATUS").AsInteger());
    linhas.push_back(std::move(linha));
  }
  cursor.Close();
  return linhas;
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

std::vector<std::string> LinhasResumo(const ResumoSimulacao& resumo) {
  std::vector<std::string> linhas;
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    const ResumoBanco& banco = alvo == AlvoBanco::Principal ? resumo.principal : resumo.tarifacao;
    const std::string prefixo = PrefixoLog(alvo);
    if (banco.digito9Criada || banco.digito9Preenchida)
      linhas.push_back(prefixo + "tabela DIGITO9 " + (banco.digito9Criada ? "criada e preenchida" : "preenchida") +
                       " com " + std::to_string(banco.linhasSemeadas) + " DDDs");
    for (const auto& [ddd, contagens] : banco.contagens)
      for (const auto& [mudanca, quantidade] : contagens)
        linhas.push_back(prefixo + "DDD " + ddd + ": " + DescricaoMudanca(mudanca) + ": " + std::to_string(quantidade));
    for (const MudancaSituacao& s : banco.situacoes)
      linhas.push_back(prefixo + "DDD " + s.ddd + ": situação de \"" + DescricaoSituacao(s.antes) + "\" para \"" +
                       DescricaoSituacao(s.depois) + "\"");
  }
  return linhas;
}

EstadoBanco LeEstadoBanco(TIB_Cursor& cursor) {
  EstadoBanco estado;
  for (const TabelaProduto& tabela : TabelasProduto) {
    if (!TabelaExiste(cursor, tabela.nome)) continue;
    TabelaEstado& lida = estado.tabelas[tabela.nome];
    Define(cursor, std::string("SELECT * FROM ") + tabela.nome);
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
  }
  if (TabelaExiste(cursor, "DIGITO9")) estado.digito9 = LeDigito9(cursor);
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

TSimulacao::TSimulacao(TMDados& dados, TMigracao& migracao) : dados_(dados), migracao_(migracao) {
  ativa_ = true;
  try {
    for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
      dados_.Transacao(alvo).IniciaSimulacao();
      antes_[alvo == AlvoBanco::Principal ? 0 : 1] = LeEstadoBanco(dados_.Cursor(alvo));
    }
    migracao_.DefineSimulacao(true);
  } catch (...) {
    Encerra();
    throw;
  }
}

TSimulacao::~TSimulacao() { Encerra(); }

ResumoSimulacao TSimulacao::Resume() {
  ResumoSimulacao resumo;
  for (AlvoBanco alvo : {AlvoBanco::Principal, AlvoBanco::Tarifacao}) {
    EstadoBanco antes = antes_[alvo == AlvoBanco::Principal ? 0 : 1];
    EstadoBanco depois = LeEstadoBanco(dados_.Cursor(alvo));
    ResumoBanco& banco = resumo.Banco(alvo);
    if (const std::vector<LinhaAgenda>* semente = migracao_.AgendaSemeadaSimulada(alvo)) {
      // A schedule the run seeds: its statuses change from the seed's.
      antes.digito9 = *semente;
      if (const std::vector<LinhaAgenda>* agenda = migracao_.AgendaSimulada(alvo)) depois.digito9 = *agenda;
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

void TSimulacao::Encerra() noexcept {
  if (!ativa_) return;
  ativa_ = false;
  dados_.Transacao(AlvoBanco::Principal).DesfazSimulacao();
  dados_.Transacao(AlvoBanco::Tarifacao).DesfazSimulacao();
  migracao_.DefineSimulacao(false);
}
