/*
 * Table-driven cases fix the behaviour of the migration's text helpers: quoting for SQL, inserting
 * the ninth digit, the integer-literal check, status descriptions and the two mobile-number tests.
 * Each case streams its input into the failure message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "Digito9.h"
#include "TextoSql.h"

namespace {

TEST(MigracaoTexto, AspasDobradasEBytesIntactos) {
  // Covers empty input, input made only of apostrophes (each one doubled inside the outer pair)
  // and non-ASCII bytes, which must come out unchanged.
  const std::pair<std::string, std::string> casos[] = {
      {"", "''"},
      {"21", "'21'"},
      {"O'Brien", "'O''Brien'"},
      {"''", "''''''"},
      {"Jo\xC3\xA3o; filial", "'Jo\xC3\xA3o; filial'"},
  };
  for (const auto& [texto, esperado] : casos) EXPECT_EQ(q(texto), esperado) << texto;
}

TEST(MigracaoTexto, FormaNoveDigitos) {
  // A 9 goes after the first two characters, so "2188" becomes "21988". Inputs of two characters
  // or fewer get it appended, and "" yields "9".
  const std::pair<std::string, std::string> casos[] = {
      {"2188", "21988"}, {"21", "219"}, {"2", "29"}, {"", "9"}, {"2181234567", "21981234567"},
  };
  for (const auto& [texto, esperado] : casos) EXPECT_EQ(FormaNoveDigitos(texto), esperado) << texto;
}

TEST(MigracaoTexto, SoInteirosFicamSemAspas) {
  for (const char* aceito : {"0", "42", "-7", "007"}) EXPECT_TRUE(LiteralInteiro(aceito)) << aceito;
  // Only one optional leading minus followed by at least one digit is accepted, and leading zeros
  // are allowed. A plus sign, trailing space, decimal point, operator or parenthesis is refused.
  for (const char* recusado : {"", "-", "+5", "1.0", "1 ", "1+1", "3,4", "--1", "abc", "1)--", "(SELECT 1)"}) {
    EXPECT_FALSE(LiteralInteiro(recusado)) << recusado;
  }
}

TEST(MigracaoTexto, DescricaoSituacao) {
  EXPECT_EQ(DescricaoSituacao(SituacaoARealizar), "A realizar");
  EXPECT_EQ(DescricaoSituacao(SituacaoDigito9Ok), "D\xC3\xADgito 9 ok");
  EXPECT_EQ(DescricaoSituacao(SituacaoFinalizado), "Finalizado");
  // Codes other than the three named ones, such as 3, -1 and 100, fall back to the first
  // description.
  for (int outro : {3, -1, 100}) EXPECT_EQ(DescricaoSituacao(outro), "A realizar") << outro;
}

struct CasoFone {
  const char* numero;
  bool geral;
  bool ddd11;
};

TEST(MigracaoTexto, TestesDeCelular) {
  // Both tests ignore surrounding whitespace, including tabs and line breaks. Numbers beginning 52
  // (third digit 0 to 2), 54 and 57 pass only the area-code-11 test, and 70, 77, 78 and 79 pass
  // only the general one.
  const CasoFone casos[] = {
      {"61234567", true, true},    {"71234567", true, true},    {"76123456", true, true},
      {"70123456", true, false},   {"77123456", true, false},   {"78123456", true, false},
      {"79123456", true, false},   {"81234567", true, true},    {"91234567", true, true},
      {"991234567", true, true},   {"7", true, false},          {"51234567", false, false},
      {"52012345", false, true},   {"52112345", false, true},   {"52212345", false, true},
      {"52312345", false, false},  {"52", false, false},        {"53123456", false, false},
      {"54123456", false, true},   {"57123456", false, true},   {"31234567", false, false},
      {"", false, false},          {"   ", false, false},        {"  81234567", true, true},
      {"\t\r 71234567 \n", true, true}, {" 52112345", false, true}, {"x8123", false, false},
  };
  for (const CasoFone& caso : casos) {
    EXPECT_EQ(FoneCelular(caso.numero), caso.geral) << '"' << caso.numero << '"';
    EXPECT_EQ(FoneCelularDDD11(caso.numero), caso.ddd11) << '"' << caso.numero << '"';
  }
}

}  // namespace
