/*
 * Checks a preview's log summary against what a real run did to the two databases, using text
 * dumps taken before and after. LeDespejo parses a dump into rows per database and table.
 * DiferencaDosDespejos turns two parsed dumps into counts of included, changed and removed rows
 * per table and area code. ResumoDoLog rewrites the summary's tables and status lists into one
 * normalized line per fact. ComparaResumoComDespejos sums those lines by the same keys, compares
 * both sides and returns one text line per disagreement, so an empty result means they match.
 */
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

// Only spaces are removed; tabs and other whitespace stay.
std::string Apara(std::string texto) {
  while (!texto.empty() && texto.back() == ' ') texto.pop_back();
  while (!texto.empty() && texto.front() == ' ') texto.erase(texto.begin());
  return texto;
}

// database ("Vortalinex"/"Tarifação") -> table -> rows as dumped
using Tabelas = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// A row before any "== " line of its database is dropped, because tabela is cleared at each "=== "
// line.
Tabelas LeDespejo(const std::string& despejo) {
  Tabelas tabelas;
  std::string banco, tabela;
  std::istringstream entrada(despejo);
  for (std::string linha; std::getline(entrada, linha);) {
    if (linha.rfind("=== ", 0) == 0) {
      // Any database header containing "principal" maps to Vortalinex, and every other header maps
      // to Tarifação.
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
  // at throws std::out_of_range when a CONTATO row has fewer than eight fields.
  if (tabela == "CONTATO") return Apara(campos.at(7));
  if (tabela == "PREFGEN") return campos.at(0).substr(1, 2);
  return campos.at(0).substr(0, 2);
}

// Rows are matched by their first field. A key missing after the run counts as '-' under the old
// row's area code, a key that only appears after counts as '+', and a key whose fields differ
// counts as '~' under the new row's area code. A table or database absent from a dump acts as
// empty.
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
          // If two rows share a key, the later one replaces the earlier.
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
  // Several categories share one table and kind; for example, four PREFIXO categories all add into
  // '~'. The comparison therefore checks totals per table, kind and area code, not per category.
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
// A preview that a failure ended: what it had worked out before the failure.
const std::string CabecalhoResumoParcial = "Simulação: até a falha, a execução ";
const std::string LinhaInterrompida = "Simulação interrompida por uma falha; nada foi alterado nos bancos de dados";

// True only when texto begins with inicio; an empty inicio always matches.
bool ComecaCom(const std::string& texto, const std::string& inicio) { return texto.rfind(inicio, 0) == 0; }

std::vector<std::string> Palavras(const std::string& linha) {
  std::vector<std::string> palavras;
  std::istringstream entrada(linha);
  for (std::string p; entrada >> p;) palavras.push_back(p);
  return palavras;
}

// Where each word of a heading line begins.
std::vector<std::pair<std::size_t, std::string>> PalavrasComPosicao(const std::string& linha) {
  std::vector<std::pair<std::size_t, std::string>> palavras;
  for (std::size_t i = 0; i < linha.size();) {
    if (linha[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t fim = std::min(linha.find(' ', i), linha.size());
    palavras.emplace_back(i, linha.substr(i, fim - i));
    i = fim;
  }
  return palavras;
}

// The category of a column: its table's name above it, its own heading.
std::string DescricaoDaColuna(const std::string& tabela, const std::string& coluna) {
  for (Mudanca m : TodasAsMudancas())
    if (tabela == TabelaDaMudanca(m) && coluna == ColunaDaMudanca(m)) return DescricaoMudanca(m);
  // An empty result marks a heading that no Mudanca has; LeTabela reports it.
  return "";
}

// Reads one database's table of the summary, from its two heading lines on,
// into one line per area code and category that changes, as "<database>:
// DDD 21: prefixos incluídos: 2" (the fixed rule's row keeps its label).
// Lines it cannot place come out as they are, and a total that is not the
// sum of its column as a line of its own: either way the comparison shows
// them as unexpected.
std::size_t LeTabela(const std::vector<std::string>& linhas, std::size_t i, const std::string& banco,
                     std::vector<std::string>& saida) {
  const auto tabelas = PalavrasComPosicao(linhas[i]);
  const auto cabecalho = PalavrasComPosicao(linhas[i + 1]);
  std::vector<std::string> descricoes;
  // Column 0 is the area-code label, so c starts at 1. A heading belongs to the last table name
  // that starts at or before it: with PREFIXO at 10 and CONTATO at 40, a heading at 45 falls under
  // CONTATO.
  for (std::size_t c = 1; c < cabecalho.size(); ++c) {
    std::string tabela;
    for (const auto& [inicio, nome] : tabelas)
      if (inicio <= cabecalho[c].first) tabela = nome;
    descricoes.push_back(DescricaoDaColuna(tabela, cabecalho[c].second));
    if (descricoes.back().empty()) saida.push_back("coluna desconhecida: " + tabela + " " + cabecalho[c].second);
  }
  i += 2;
  // Skips the dashed rule under the headings.
  if (i < linhas.size() && linhas[i].find_first_not_of('-') == std::string::npos) ++i;
  std::vector<long long> somas(descricoes.size(), 0);
  // The table ends at the first empty line, and its index is returned so the caller resumes there.
  for (; i < linhas.size() && !linhas[i].empty(); ++i) {
    const std::string& linha = linhas[i];
    if (linha.find_first_not_of('-') == std::string::npos) continue;
    const std::vector<std::string> palavras = Palavras(linha);
    if (palavras.size() < descricoes.size() + 1) {
      saida.push_back(linha);
      continue;
    }
    std::string rotulo;
    // The label is every word before the last descricoes.size() words. With three columns, "09
    // (regra fixa) 1 - 2" gives the label "09 (regra fixa)" and the values 1, - and 2.
    for (std::size_t p = 0; p + descricoes.size() < palavras.size(); ++p) rotulo += (rotulo.empty() ? "" : " ") + palavras[p];
    for (std::size_t c = 0; c < descricoes.size(); ++c) {
      const std::string& valor = palavras[palavras.size() - descricoes.size() + c];
      // A dash means the category did not change for that row, so nothing is emitted.
      if (valor == "-") continue;
      // A value that is not all digits sends the whole line out unchanged and stops reading its
      // other columns; a minus sign is refused too.
      if (valor.find_first_not_of("0123456789") != std::string::npos) {
        saida.push_back(linha);
        break;
      }
      const long long n = std::stoll(valor);
      if (rotulo == "Total") {
        if (n != somas[c]) saida.push_back("total diferente da soma da coluna: " + banco + " " + descricoes[c]);
        somas[c] = -1;  // checked
        continue;
      }
      somas[c] += n;
      saida.push_back(banco + ": " + (rotulo == RotuloRegraFixa09 ? rotulo : "DDD " + rotulo) + ": " + descricoes[c] +
                      ": " + valor);
    }
  }
  for (std::size_t c = 0; c < somas.size(); ++c)
    if (somas[c] != -1) saida.push_back("coluna sem total: " + banco + " " + descricoes[c]);
  return i;
}

// Formats a key for messages, for example "Vortalinex PREFIXO DDD 21 +".
std::string Texto(const Chave& c) {
  return std::get<0>(c) + " " + std::get<1>(c) + " DDD " + std::get<2>(c) + " " + std::get<3>(c);
}

}  // namespace

std::string DespejoDasBases(const std::string& principal, const std::string& tarifacao) {
  // The "=== " headers are what LeDespejo splits databases on, and the first contains "principal"
  // so it reads as Vortalinex.
  return "=== principal.fdb\n" + DespejaBanco(principal) + "=== tarifacao.fdb\n" + DespejaBanco(tarifacao);
}

// Copies the log up to the summary header, dropping the preview's announcement line, any line
// containing ": Simulação: " and the blank line just before either header. What remains can be set
// beside the log of a run without preview.
std::vector<std::string> LogSemSimulacao(const std::vector<std::string>& log) {
  std::vector<std::string> linhas;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const std::string& l = log[i];
    if (ComecaCom(l, CabecalhoResumo) || ComecaCom(l, CabecalhoResumoParcial)) {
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
  std::vector<std::string> linhas;
  bool dentro = false;
  for (const std::string& l : log) {
    // The stop check comes before the push and the header check after it, so neither the header
    // nor the closing line lands in linhas.
    if (dentro && (l == LinhaInterrompida || ComecaCom(l, "Simulação: a execução registraria"))) break;
    if (dentro) linhas.push_back(l);
    if (ComecaCom(l, CabecalhoResumo) || ComecaCom(l, CabecalhoResumoParcial)) dentro = true;
  }
  // A blank line before the failure's line belongs to that line.
  if (!linhas.empty() && linhas.back().empty()) linhas.pop_back();

  std::vector<std::string> resumo;
  std::string banco;
  for (std::size_t i = 0; i < linhas.size();) {
    const std::string& l = linhas[i];
    if (l.empty()) {
      ++i;
    } else if (l == "Vortalinex" || l == "Tarifação") {
      banco = l;
      ++i;
    } else if (l == "Vortalinex: nenhuma alteração" || l == "Tarifação: nenhuma alteração") {
      banco.clear();
      ++i;
    } else if (!banco.empty() && ComecaCom(l, "tabela DIGITO9 ")) {
      resumo.push_back(banco + ": " + l);
      ++i;
    } else if (!banco.empty() && i + 1 < linhas.size() && ComecaCom(linhas[i + 1], "DDD ")) {
      i = LeTabela(linhas, i, banco, resumo);
    } else if (!banco.empty() && l == "Situação em DIGITO9:") {
      // "  \"A realizar\" para \"Finalizado\": DDD 11, 12," and the area codes
      // that did not fit, on the lines below.
      for (++i; i < linhas.size() && ComecaCom(linhas[i], "  ");) {
        const std::string& transicao = linhas[i];
        const std::size_t ddd = transicao.find(": DDD ");
        std::string codigos = ddd == std::string::npos ? "" : transicao.substr(ddd + 6);
        // Indented lines that do not start with a quote after trimming continue the area-code
        // list; a quoted one begins the next transition.
        for (++i; i < linhas.size() && ComecaCom(linhas[i], "  ") && !ComecaCom(Apara(linhas[i]), "\"");
             ++i)
          codigos += " " + Apara(linhas[i]);
        // A transition without ": DDD " stays as it is and is later reported as unexpected.
        if (ddd == std::string::npos) {
          resumo.push_back(transicao);
          continue;
        }
        const std::string de = Apara(transicao.substr(0, ddd));
        for (std::string codigo : Palavras(codigos)) {
          if (!codigo.empty() && codigo.back() == ',') codigo.pop_back();
          resumo.push_back(banco + ": DDD " + codigo + ": situação de " + de.substr(0, de.find(" para ")) + " para " +
                           de.substr(de.find(" para ") + 6));
        }
      }
    } else if (ComecaCom(l, "Colunas (")) {
      // What the headings stand for, to the end.
      for (++i; i < linhas.size() && ComecaCom(linhas[i], "  "); ++i) {
      }
      // The legend ends the database's section.
      banco.clear();
    } else {
      // Unrecognized lines pass through, and ComparaResumoComDespejos reports them as unexpected.
      resumo.push_back(l);
      ++i;
    }
  }
  return resumo;
}

std::string ComparaResumoComDespejos(const std::vector<std::string>& resumo, const std::string& antes,
                                     const std::string& depois) {
  const Tabelas tabelasAntes = LeDespejo(antes), tabelasDepois = LeDespejo(depois);
  std::string diferencas;
  Contagens simuladas;
  // The fixed rule's row stands for the 09 prefixes it deletes.
  const std::regex contagem("^(Vortalinex|Tarifação): (?:DDD (\\S+)|(09) \\(regra fixa\\)): (.+): ([0-9]+)$");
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
          // Every DIGITO9 row of that area code after the run is gathered, and the line passes if
          // any of them holds the target status. The status is the last field read as an integer.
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
      // A creation line holds only if DIGITO9 had no rows before the run and has exactly the
      // stated number after it.
      if (tinhaLinhas || std::to_string(linhasDepois) != m[2].str())
        diferencas += "DIGITO9 não foi criada assim pela execução: " + linha + "\n";
    } else if (std::regex_match(linha, m, contagem)) {
      const auto categoria = Categorias().find(m[4].str());
      if (categoria == Categorias().end()) {
        diferencas += "categoria desconhecida: " + linha + "\n";
        continue;
      }
      // The fixed rule's counts go under area code 09, matching rows whose key begins with 09 in
      // DiferencaDosDespejos.
      const std::string ddd = m[2].matched ? m[2].str() : m[3].str();
      simuladas[{m[1].str(), categoria->second.first, ddd, categoria->second.second}] += std::stoll(m[5].str());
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
    // Status codes are tagged by side and compared as multisets per area code, so duplicate rows
    // count.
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
