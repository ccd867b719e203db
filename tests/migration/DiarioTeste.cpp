// How the journal reads a statement and a row it wrote: what an update sets
// decides which columns its records keep, and a row that cannot be read
// back whole is refused rather than guessed at.
#include <gtest/gtest.h>

#include "Diario.h"

namespace {

struct CasoConjunto {
  const char* texto;
  std::vector<std::string> conjunto;
};

TEST(DiarioLeMudanca, ColunasQueUmaAlteracaoDefine) {
  const CasoConjunto casos[] = {
      {"UPDATE CONTATO SET PI_CODIGO=1 where CNT_CODIGO=CAST(:AN AS BIGINT)", {"PI_CODIGO"}},
      {"UPDATE PREFIXO SET pre_tipo = 'C',CID_CODIGO=10012 WHERE pre_prefix like '126%'", {"PRE_TIPO", "CID_CODIGO"}},
      // Commas inside a literal or a call and a WHERE inside a literal do
      // not end an assignment.
      {"UPDATE PREFGEN SET PFG_TIPO='F, WHERE',OPE_CODIGO=COALESCE(OPE_CODIGO, ',') WHERE PFG_PREF='1'",
       {"PFG_TIPO", "OPE_CODIGO"}},
      {"update digito9 set dig_status=2", {"DIG_STATUS"}},
  };
  for (const CasoConjunto& caso : casos) {
    const std::optional<MudancaLinha> m = LeMudanca(caso.texto);
    ASSERT_TRUE(m) << caso.texto;
    EXPECT_EQ(m->acao, 'U') << caso.texto;
    EXPECT_EQ(m->conjunto, caso.conjunto) << caso.texto;
  }
  EXPECT_EQ(LeMudanca("UPDATE PREFGEN SET PFG_TIPO='F, WHERE' WHERE PFG_PREF='1'")->condicao, "PFG_PREF='1'");
}

TEST(DiarioLeLinha, CamposRegistradosNulosEDeixados) {
  const std::optional<LinhaDiario> linha = LeLinhaDiario("V21988\x1f" "N\x1f-\x1fV", 4);
  ASSERT_TRUE(linha);
  ASSERT_EQ(linha->size(), 4u);
  EXPECT_TRUE((*linha)[0].registrado);
  EXPECT_EQ((*linha)[0].valor, "21988");
  EXPECT_TRUE((*linha)[1].registrado);
  EXPECT_FALSE((*linha)[1].valor);
  EXPECT_FALSE((*linha)[2].registrado);
  EXPECT_EQ((*linha)[3].valor, "");
  // A value holding the separator gives a field too many; an unknown marker
  // is no row either.
  EXPECT_FALSE(LeLinhaDiario("Va\x1f" "b\x1fN", 2));
  EXPECT_FALSE(LeLinhaDiario("Va\x1fX", 2));
  EXPECT_FALSE(LeLinhaDiario("Va\x1fQb", 2));
}

// Every value comes back from its field as its bytes: one that holds the
// separator is written escaped ("X"), any other as it is ("V"), so that a
// journal written before the escape reads as it did.
TEST(DiarioLeLinha, CadaByteVoltaDoCampo) {
  const std::string valores[] = {"",
                                 "CEL ",
                                 "OP\t",
                                 "\t\x01",
                                 std::string("a\0b", 3),
                                 "\x1f",
                                 "a\x1f" "b",
                                 "\x1e",
                                 "\x1e" "1",
                                 "\x1e\x1f\x1e" "0",
                                 "X\x1e" "1",
                                 "\xff\x80",
                                 std::string(80, '\x1f'),
                                 std::string(80, '\x1e')};
  for (const std::string& valor : valores) {
    const std::string campo = CampoDeValor(valor);
    EXPECT_EQ(campo[0], valor.find('\x1f') == std::string::npos ? 'V' : 'X') << valor;
    EXPECT_EQ(campo.find('\x1f'), std::string::npos) << valor;
    EXPECT_LE(campo.size(), 1 + 2 * valor.size()) << valor;
    const std::optional<LinhaDiario> linha = LeLinhaDiario("N\x1f" + campo + "\x1f-", 3);
    ASSERT_TRUE(linha) << valor;
    EXPECT_EQ((*linha)[1].valor, valor);
  }
  EXPECT_EQ(CampoDeValor(std::nullopt), "N");
  // An escaped field must hold the separator, and each escape must be one
  // of the two the journal writes.
  EXPECT_FALSE(LeLinhaDiario("Xab", 1));
  EXPECT_FALSE(LeLinhaDiario("Xa\x1e" "0", 1));
  EXPECT_FALSE(LeLinhaDiario("Xa\x1e" "1\x1e", 1));
  EXPECT_FALSE(LeLinhaDiario("Xa\x1e" "2\x1e" "1", 1));
  EXPECT_EQ((*LeLinhaDiario("Va\x1e" "1", 1))[0].valor, "a\x1e" "1");
}

}  // namespace

namespace {

// PREFIXO as the product has it: a text key, texts and an integer city.
TDiarioBanco DiarioPrefixos(bool gatilho = false) {
  EstruturaTabela prefixo;
  prefixo.colunas = {"PRE_PREFIX", "PRE_TIPO", "CID_CODIGO", "PRE_DEGRAU", "OPE_CODIGO"};
  prefixo.tipos = {TipoColuna::Texto, TipoColuna::Texto, TipoColuna::Inteiro, TipoColuna::Texto, TipoColuna::Outro};
  prefixo.chave = "PRE_PREFIX";
  prefixo.gatilhoAntes = gatilho;
  return TDiarioBanco(IdentidadeCorrida{1, "2026-01-01 00:00:00", "m", "u"}, {{"PREFIXO", prefixo}});
}

struct CasoImagem {
  const char* nome;
  ComandoSql comando;
  std::optional<std::string> imagem;
};

// The row an insertion writes, foreseen from its text exactly as the engine
// would serialize it, or not at all: a wrong image would make every undo of
// that row a conflict.
TEST(DiarioImagem, InclusaoPrevistaDoTexto) {
  const TDiarioBanco diario = DiarioPrefixos();
  const std::string ins = "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU, OPE_CODIGO) VALUES (";
  const CasoImagem casos[] = {
      {"Literais", ComandoSql(ins).Valor("21988").Sql(", 'C', 10021, '', NULL)"),
       std::string("V21988\x1f" "VC\x1f" "V10021\x1f" "V\x1f" "N")},
      {"AspasDobradas", ComandoSql(ins).Valor("2'1").Sql(", 'C', -5, 'a''b', NULL)"),
       std::string("V2'1\x1f" "VC\x1f" "V-5\x1f" "Va'b\x1f" "N")},
      // A text into an integer column, an integer the engine would write
      // otherwise, a value into a column of another kind: read back instead.
      {"TextoEmInteiro", ComandoSql(ins).Valor("21988").Sql(", 'C', '10021', '', NULL)"), std::nullopt},
      {"ZeroAEsquerda", ComandoSql(ins).Valor("21988").Sql(", 'C', 010021, '', NULL)"), std::nullopt},
      {"OutroTipo", ComandoSql(ins).Valor("21988").Sql(", 'C', 10021, '', '')"), std::nullopt},
      {"Expressao", ComandoSql(ins).Valor("21988").Sql(", 'C', 10000 + 21, '', NULL)"), std::nullopt},
      {"ColunaDeFora",
       ComandoSql("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU) VALUES ('1', 'C', 1, '')"),
       std::nullopt},
      {"Alteracao", ComandoSql("UPDATE PREFIXO SET PRE_TIPO = 'CX' WHERE PRE_PREFIX = '1'"), std::nullopt},
  };
  for (const CasoImagem& caso : casos) EXPECT_EQ(diario.ImagemInclusao(caso.comando), caso.imagem) << caso.nome;
  // A literal holding the separator is foreseen escaped, as the engine's
  // expression writes it.
  EXPECT_EQ(diario.ImagemInclusao(ComandoSql(ins + "'21988', 'C ', 10021, 'a\x1f" "b', NULL)")),
            std::string("V21988\x1f" "VC \x1f" "V10021\x1f" "Xa\x1e" "1b\x1f" "N"));
  EXPECT_FALSE(DiarioPrefixos(true).ImagemInclusao(casos[0].comando)) << "tabela com gatilho";
}

TEST(DiarioImagem, AlteracaoPrevistaSoComLiterais) {
  const TDiarioBanco diario = DiarioPrefixos();
  EXPECT_EQ(diario.ImagemConjunto(*LeMudanca("UPDATE PREFIXO SET pre_tipo = 'C',CID_CODIGO=10012 WHERE pre_prefix "
                                             "like '126%'")),
            std::string("-\x1f" "VC\x1f" "V10012\x1f-\x1f-"));
  EXPECT_FALSE(diario.ImagemConjunto(*LeMudanca(
      "update prefixo set cid_codigo=10000+cast(substring (pre_prefix from 1 for 2) as integer) where pre_tipo = 'C'")));
  EXPECT_FALSE(DiarioPrefixos(true).ImagemConjunto(*LeMudanca("UPDATE PREFIXO SET pre_tipo='CX' where pre_prefix='1'")));
}

}  // namespace
