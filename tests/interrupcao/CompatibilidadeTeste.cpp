// The statements reach servers older and newer than the one that runs here:
// every statement a run, a preview, the history and an undo send, as they
// leave through the client's edge, is held against the list of what came
// after Firebird 2.1 (ConstrucoesSql.h); and the engine versions the tool
// accepts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ApoioInterrupcao.h"
#include "ConstrucoesSql.h"
#include "VersaoServidor.h"

namespace {

std::vector<std::string> Nomes(const std::vector<ConstrucaoRecente>& achadas) {
  std::vector<std::string> nomes;
  for (const ConstrucaoRecente& c : achadas) nomes.push_back(c.nome);
  return nomes;
}

struct CasoConstrucao {
  const char* sql;
  std::vector<std::string> esperadas;
};

TEST(ConstrucoesSql, AchaOQueVeioDepoisDo21ForaDeLiteraisENomesEntreAspas) {
  const CasoConstrucao casos[] = {
      {"INSERT INTO D SELECT :O + ROW_NUMBER() OVER (), X FROM T", {"ROW_NUMBER(", "OVER"}},
      {"SELECT 'ROW_NUMBER() OVER () TRUE ''OFFSET''' FROM T", {}},
      {"SELECT \"ROW\", \"WINDOW\" FROM T", {}},
      {"SELECT A FROM T -- OVER\nWHERE B = 1 /* TRUE */", {}},
      // Words older than 2.1 that look like the new ones.
      {"EXECUTE BLOCK AS BEGIN N = ROW_COUNT; SELECT FIRST 1 SKIP 2 ROWS_X FROM T ROWS 3; END", {}},
      {"EXECUTE BLOCK RETURNS (N INTEGER) AS DECLARE FUNCTION F RETURNS INTEGER AS BEGIN RETURN 1; END BEGIN END",
       {"DECLARE FUNCTION", "RETURN"}},
      {"EXECUTE BLOCK AS BEGIN WHILE (1 = 1) DO CONTINUE; END", {"CONTINUE"}},
      {"EXECUTE BLOCK AS BEGIN EXCEPTION E USING (1); END", {"EXCEPTION … USING"}},
      {"EXECUTE BLOCK AS BEGIN IF (1 = 0) THEN EXCEPTION E; INSERT INTO T SELECT * FROM U JOIN V USING (A); END", {}},
      {"SELECT * FROM T ORDER BY A OFFSET 1 ROWS FETCH NEXT 1 ROWS ONLY", {"OFFSET", "FETCH NEXT"}},
      {"UPDATE T SET B = TRUE WHERE C IS NOT FALSE", {"TRUE", "FALSE"}},
      {"SELECT RDB$ERROR(GDSCODE), x'FF', q'{a}' FROM RDB$DATABASE", {"RDB$ERROR(", "X'…'", "Q'…'"}},
      {"SELECT A FROM T WHERE A SIMILAR TO '1%'", {"SIMILAR"}},
      {"SELECT LOCAL, LOCALTIMESTAMP FROM T", {"LOCAL", "LOCALTIMESTAMP"}},
      // A function name used as a column is a name, not the function.
      {"SELECT RANK, LEAD FROM T", {}},
  };
  for (const CasoConstrucao& caso : casos) {
    EXPECT_EQ(Nomes(ConstrucoesRecentes(caso.sql)), caso.esperadas) << caso.sql;
  }
}

TEST(ConstrucoesSql, CadaPalavraDaListaEAchadaEmQualquerCaixa) {
  for (const ConstrucaoRecente& c : PalavrasListadas()) {
    std::string palavra = c.nome;
    const bool funcao = palavra.back() == '(';
    if (funcao) palavra.pop_back();
    for (char& ch : palavra) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string sql = "select a, " + palavra + (funcao ? "(1)" : "") + " from t";
    EXPECT_THAT(Nomes(ConstrucoesRecentes(sql)), testing::Contains(c.nome)) << sql;
  }
}

TEST(VersaoServidor, AceitaDo21EmDiante) {
  const std::pair<const char*, bool> casos[] = {
      {"2.1.0", true},  {"2.1.7", true},  {"2.5.9", true},  {"3.0.11", true}, {"4.0.5", true},
      {"5.0.1", true},  {"10.0.0", true}, {"2.0.7", false}, {"1.5.6", false}, {"0.9", false},
      {"", false},      {"2", false},     {"2.", false},    {"WI-V2.5.9", false}, {".5", false},
  };
  for (const auto& [versao, aceita] : casos) EXPECT_EQ(VersaoSuportada(versao), aceita) << versao;
}

std::vector<std::string> LeLinhas(const std::string& arquivo) {
  std::ifstream entrada(arquivo);
  std::vector<std::string> linhas;
  for (std::string linha; std::getline(entrada, linha);) linhas.push_back(linha);
  return linhas;
}

std::string Trecho(const std::string& sql) { return sql.size() <= 400 ? sql : sql.substr(0, 400) + " …"; }

// Preview, run, history, the undo's preview, the undo, and a run again: each
// statement as it leaves for the server, parameters written in.
TEST(Compatibilidade, CadaComandoEnviadoServeDo21Ao5) {
  const ModeloInterrupcao modelo;
  const Instalacao instalacao(modelo, std::nullopt);
  const std::vector<std::vector<std::string>> passos = {
      {"--simular"}, {}, {"--historico"}, {"--simular", "--desfazer"}, {"--desfazer"}, {}};
  std::size_t verificados = 0;
  for (const auto& opcoes : passos) {
    std::string nome = "insere9-console";
    for (const std::string& o : opcoes) nome += " " + o;
    const std::string arquivo = instalacao.Diretorio() + "/comandos.txt";
    const Resultado r = instalacao.Interrompida(0, arquivo, opcoes);
    ASSERT_EQ(r.status, 0) << nome << "\n" << r.saida << r.erros;
    const std::vector<std::string> comandos = LeLinhas(arquivo);
    EXPECT_FALSE(comandos.empty()) << nome;
    for (const std::string& comando : comandos) {
      const auto achadas = ConstrucoesRecentes(comando);
      for (const ConstrucaoRecente& c : achadas) {
        ADD_FAILURE() << nome << ": " << c.nome << " (Firebird " << c.versao << ") em\n  " << Trecho(comando);
      }
    }
    verificados += comandos.size();
  }
  // The history and the undo did read and change through the journal.
  EXPECT_GT(verificados, 100u);
}

}  // namespace
