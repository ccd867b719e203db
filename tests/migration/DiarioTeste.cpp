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
}

}  // namespace
