#include "ComparaExecucao.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "Despejo.h"
#include "Digito9.h"
#include "Simulacao.h"

namespace {

// Database, table, area code, kind ('+' included, '~' changed, '-' removed).
using Chave = std::tuple<std::string, std::string, std::string, char>;
using Contagens = std::map<Chave, long long>;

std::vector<std::string> Campos(const std::string& linha) {
  std::vector<std::string> campos;
  std::string campo;
  std::istringstream entrada(linha);
  while (std::getline(entrada, campo, '|')) campos.push_back(campo);
  if (!linha.empty() && linha.back() == '|') campos.push_back("");
  return campos;
}

std::string Apara(std::string texto) {
  while (!texto.empty() && texto.back() == ' ') texto.pop_back();
  while (!texto.empty() && texto.front() == ' ') texto.erase(texto.begin());
  return texto;
}

// database ("Vortalinex"/"Tarifação") -> table -> rows as dumped
using Tabelas = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

Tabelas LeDespejo(const std::string& despejo) {
  Tabelas tabelas;
  std::string banco, tabela;
  std::istringstream entrada(despejo);
  for (std::string linha; std::getline(entrada, linha);) {
    if (linha.rfind("=== ", 0) == 0) {
      banco = linha.find("principal") != std::string::npos ? "Vortalinex" : "Tarifação";
      tabela.clear();
    } else if (linha.rfind("== ", 0) == 0) {
      tabela = linha.substr(3);
      tabelas[banco][tabela];
    } else if (!tabela.empty()) {
      tabelas[banco][tabela].push_back(linha);
    }
  }
  return tabelas;
}

// The area code of a dumped row: the key's first two digits, CNT_DDD, or
// the second and third characters of PFG_PREF.
std::string Ddd(const std::string& tabela, const std::vector<std::string>& campos) {
  if (tabela == "CONTATO") return Apara(campos.at(7));
  if (tabela == "PREFGEN") return campos.at(0).substr(1, 2);
  return campos.at(0).substr(0, 2);
}

Contagens DiferencaDosDespejos(const Tabelas& antes, const Tabelas& depois) {
  Contagens contagens;
  for (const char* banco : {"Vortalinex", "Tarifação"}) {
    for (const char* tabela : {"PREFIXO", "CONTATO", "PREFGEN"}) {
      std::map<std::string, std::vector<std::string>> a, d;  // key -> fields
      auto le = [&](const Tabelas& t, std::map<std::string, std::vector<std::string>>& porChave) {
        const auto b = t.find(banco);
        if (b == t.end()) return;
        const auto linhas = b->second.find(tabela);
        if (linhas == b->second.end()) return;
        for (const std::string& l : linhas->second) {
          const auto campos = Campos(l);
          porChave[campos.at(0)] = campos;
        }
      };
      le(antes, a);
      le(depois, d);
      for (const auto& [chave, campos] : a) {
        const auto outra = d.find(chave);
        if (outra == d.end())
          ++contagens[{banco, tabela, Ddd(tabela, campos), '-'}];
        else if (outra->second != campos)
          ++contagens[{banco, tabela, Ddd(tabela, outra->second), '~'}];
      }
      for (const auto& [chave, campos] : d)
        if (a.count(chave) == 0) ++contagens[{banco, tabela, Ddd(tabela, campos), '+'}];
    }
  }
  return contagens;
}

// The tables and kinds each category of the summary counts in.
const std::map<std::string, std::pair<std::string, char>>& Categorias() {
  static const std::map<std::string, std::pair<std::string, char>> categorias = {
      {DescricaoMudanca(Mudanca::PrefixoIncluido), {"PREFIXO", '+'}},
      {DescricaoMudanca(Mudanca::PrefixoTornadoCelular), {"PREFIXO", '~'}},
      {DescricaoMudanca(Mudanca::PrefixoMarcado), {"PREFIXO", '~'}},
      {DescricaoMudanca(Mudanca::PrefixoCidadeAlterada), {"PREFIXO", '~'}},
      {DescricaoMudanca(Mudanca::PrefixoOutraAlteracao), {"PREFIXO", '~'}},
      {DescricaoMudanca(Mudanca::PrefixoOitoRemovido), {"PREFIXO", '-'}},
      {DescricaoMudanca(Mudanca::PrefixoOutroRemovido), {"PREFIXO", '-'}},
      {DescricaoMudanca(Mudanca::ContatoIncluido), {"CONTATO", '+'}},
      {DescricaoMudanca(Mudanca::ContatoMarcado), {"CONTATO", '~'}},
      {DescricaoMudanca(Mudanca::ContatoOutraAlteracao), {"CONTATO", '~'}},
      {DescricaoMudanca(Mudanca::ContatoRemovido), {"CONTATO", '-'}},
      {DescricaoMudanca(Mudanca::PrefgenIncluido), {"PREFGEN", '+'}},
      {DescricaoMudanca(Mudanca::PrefgenAlterado), {"PREFGEN", '~'}},
      {DescricaoMudanca(Mudanca::PrefgenRemovido), {"PREFGEN", '-'}},
  };
  return categorias;
}

const std::string CabecalhoResumo = "Simulação: nada foi alterado nos bancos de dados";

std::string Texto(const Chave& c) {
  return std::get<0>(c) + " " + std::get<1>(c) + " DDD " + std::get<2>(c) + " " + std::get<3>(c);
}

}  // namespace

std::string DespejoDasBases(const std::string& principal, const std::string& tarifacao) {
  return "=== principal.fdb\n" + DespejaBanco(principal) + "=== tarifacao.fdb\n" + DespejaBanco(tarifacao);
}

std::vector<std::string> LogSemSimulacao(const std::vector<std::string>& log) {
  std::vector<std::string> linhas;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const std::string& l = log[i];
    if (l.rfind(CabecalhoResumo, 0) == 0) {
      if (!linhas.empty() && linhas.back().empty()) linhas.pop_back();
      break;
    }
    if (l == "Simulação: nenhuma alteração será gravada nos bancos de dados") {
      if (!linhas.empty() && linhas.back().empty()) linhas.pop_back();
      continue;
    }
    if (l.find(": Simulação: ") != std::string::npos) continue;
    linhas.push_back(l);
  }
  return linhas;
}

std::vector<std::string> ResumoDoLog(const std::vector<std::string>& log) {
  std::vector<std::string> resumo;
  bool dentro = false;
  for (const std::string& l : log) {
    if (dentro) resumo.push_back(l);
    if (l.rfind(CabecalhoResumo, 0) == 0) dentro = true;
  }
  return resumo;
}

std::string ComparaResumoComDespejos(const std::vector<std::string>& resumo, const std::string& antes,
                                     const std::string& depois) {
  const Tabelas tabelasAntes = LeDespejo(antes), tabelasDepois = LeDespejo(depois);
  std::string diferencas;
  Contagens simuladas;
  const std::regex contagem("^(Vortalinex|Tarifação): DDD (\\S+): (.+): ([0-9]+)$");
  const std::regex situacao("^(Vortalinex|Tarifação): DDD (\\S+): situação de \"(.*)\" para \"(.*)\"$");
  const std::regex tabela("^(Vortalinex|Tarifação): tabela DIGITO9 .* com ([0-9]+) DDDs$");
  for (const std::string& linha : resumo) {
    std::smatch m;
    if (std::regex_match(linha, m, situacao)) {
      // The status the real run left for that area code.
      std::vector<std::string> finais;
      const auto b = tabelasDepois.find(m[1].str());
      if (b != tabelasDepois.end() && b->second.count("DIGITO9"))
        for (const std::string& l : b->second.at("DIGITO9")) {
          const auto campos = Campos(l);
          if (Apara(campos.at(0)) == m[2].str())
            finais.push_back(DescricaoSituacao(std::stoi(campos.back())));
        }
      if (finais.empty() || std::count(finais.begin(), finais.end(), m[4].str()) == 0)
        diferencas += "situação que a execução não deixou: " + linha + "\n";
    } else if (std::regex_match(linha, m, tabela)) {
      const auto a = tabelasAntes.find(m[1].str());
      const auto d = tabelasDepois.find(m[1].str());
      const bool tinhaLinhas = a != tabelasAntes.end() && a->second.count("DIGITO9") && !a->second.at("DIGITO9").empty();
      const std::size_t linhasDepois =
          d != tabelasDepois.end() && d->second.count("DIGITO9") ? d->second.at("DIGITO9").size() : 0;
      if (tinhaLinhas || std::to_string(linhasDepois) != m[2].str())
        diferencas += "DIGITO9 não foi criada assim pela execução: " + linha + "\n";
    } else if (std::regex_match(linha, m, contagem)) {
      const auto categoria = Categorias().find(m[3].str());
      if (categoria == Categorias().end()) {
        diferencas += "categoria desconhecida: " + linha + "\n";
        continue;
      }
      simuladas[{m[1].str(), categoria->second.first, m[2].str(), categoria->second.second}] += std::stoll(m[4].str());
    } else {
      diferencas += "linha inesperada no resumo: " + linha + "\n";
    }
  }

  const Contagens reais = DiferencaDosDespejos(tabelasAntes, tabelasDepois);
  for (const auto& [chave, n] : reais) {
    const auto s = simuladas.find(chave);
    const long long previstas = s != simuladas.end() ? s->second : 0;
    if (previstas != n)
      diferencas += Texto(chave) + ": execução " + std::to_string(n) + ", simulação " + std::to_string(previstas) + "\n";
  }
  for (const auto& [chave, n] : simuladas)
    if (reais.count(chave) == 0) diferencas += Texto(chave) + ": execução 0, simulação " + std::to_string(n) + "\n";

  // Every status the real run changed in a table that was there is told.
  for (const char* banco : {"Vortalinex", "Tarifação"}) {
    const auto a = tabelasAntes.find(banco), d = tabelasDepois.find(banco);
    if (a == tabelasAntes.end() || !a->second.count("DIGITO9") || a->second.at("DIGITO9").empty()) continue;
    std::map<std::string, std::vector<std::string>> porDdd;
    for (const std::string& l : a->second.at("DIGITO9")) porDdd[Apara(Campos(l).at(0))].push_back("a" + Campos(l).back());
    for (const std::string& l : d->second.at("DIGITO9")) porDdd[Apara(Campos(l).at(0))].push_back("d" + Campos(l).back());
    for (auto& [ddd, v] : porDdd) {
      std::multiset<std::string> as, ds;
      for (const std::string& x : v) (x[0] == 'a' ? as : ds).insert(x.substr(1));
      if (as == ds) continue;
      const std::string inicio = std::string(banco) + ": DDD " + ddd + ": situação de ";
      if (std::none_of(resumo.begin(), resumo.end(), [&](const std::string& l) { return l.rfind(inicio, 0) == 0; }))
        diferencas += std::string(banco) + " DDD " + ddd + ": a execução mudou a situação e a simulação não disse\n";
    }
  }
  return diferencas;
}
