/*
 * Builds the rows the insertion tests share and reads tables back in a form they can compare. The
 * two Prepara functions fill PREFIXO, PREFGEN and CONTATO through BancoTemporario::Executa, and
 * each ends with AmbienteMigracao::CriaDigito9 so that its area codes start at status 0. Prefixos
 * and Contatos read rows back ordered by key, and Ordenada sorts any Tabela so that results in no
 * set order still compare equal.
 */
#include "Cenarios.h"

#include <algorithm>
#include <array>

namespace {

// Each triple is prefix, kind and city code. The first two are quoted; the city is pasted as it
// stands, so it must be SQL that reads as a number.
void InserePrefixos(const BancoTemporario& banco, std::initializer_list<std::array<const char*, 3>> linhas) {
  for (const auto& p : linhas) {
    banco.Executa(std::string("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('") + p[0] + "', '" +
                  p[1] + "', " + p[2] + ")");
  }
}

// Every entry gets person 7, phone kind 1, PI_CODIGO 0 and the description "Contato <code>". The
// code is pasted unquoted, so it must be a numeric literal.
void InsereContato(const BancoTemporario& banco, const std::string& codigo, const std::string& fone,
                   const std::string& ddd) {
  banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_FONE, CNT_DDD, "
                "PI_CODIGO) VALUES (" +
                codigo + ", 7, 1, 'Contato " + codigo + "', '" + fone + "', '" + ddd + "', 0)");
}

}  // namespace

// Any value other than Principal is named "tarifacao".
const char* NomeAlvo(AlvoBanco alvo) { return alvo == AlvoBanco::Principal ? "principal" : "tarifacao"; }

void PreparaDDD21(const BancoTemporario& banco) {
  InserePrefixos(banco, {
                            {"21", "C", "21"},        // two digits: twin 219
                            {"2130", "F", "0"},       // fixed line: no twin
                            {"2161", "F", "0"},       // code + 6: made mobile, then twinned
                            {"2188", "C", "0"},
                            {"2197", "C", "5"},       // its twin 21997 already exists
                            {"21997", "C", "10021"},
                            {"3188", "C", "31"},      // another area code
                            {"0912", "C", "0"},       // removed on the tariffing database only
                        });
  for (const char* pref : {"0216", "0217", "0218", "0219", "0316"}) {
    banco.Executa(std::string("INSERT INTO PREFGEN (PFG_PREF, PFG_TIPO, OPE_CODIGO) VALUES ('") + pref +
                  "', 'C', 'X')");
  }
  // Entry 15 is written in full, with an extension and all the optional columns, unlike the rows
  // the helper inserts.
  banco.Executa(
      "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_NEXTERNO, CNT_FONE, CNT_DDD, "
      "CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO) VALUES (15, 3, 2, 'Ana', '2181234567', '81234567', '21', 0, 0, 0)");
  InsereContato(banco, "16", "32345678", "21");
  InsereContato(banco, "119", "91234567", "31");
  // Area code 22 gets a status row although this fixture gives it no prefixes or entries.
  AmbienteMigracao::CriaDigito9(banco, {{"21", 0}, {"22", 0}});
}

void PreparaDDD11(const BancoTemporario& banco) {
  InserePrefixos(banco, {
                            {"1170", "F", "555"},     // excluded, and its fixed insert is a duplicate
                            {"11701", "C", "1"},      // excluded
                            {"1177", "C", "2"},       // excluded, fixed insert a duplicate
                            {"117899", "CX", "3"},    // excluded
                            {"1171", "C", "4"},
                            {"117", "C", "5"},        // too short to be excluded
                            {"1161", "F", "0"},
                            {"11812", "CP", "6"},     // its twin 119812 exists
                            {"119812", "C", "7"},
                            {"1288", "C", "12"},
                            {"0912", "C", "0"},
                        });
  // This row sets PFG_CODIGO, which the loop below leaves out.
  banco.Executa("INSERT INTO PREFGEN (PFG_PREF, PFG_CODIGO, PFG_TIPO) VALUES ('01170', 9, 'F')");
  for (const char* pref : {"0116", "0117", "0118", "0119"}) {
    banco.Executa(std::string("INSERT INTO PREFGEN (PFG_PREF, PFG_TIPO, OPE_CODIGO) VALUES ('") + pref +
                  "', 'C', 'X')");
  }
  InsereContato(banco, "1", "71234567", "11");
  InsereContato(banco, "2", "70123456", "11");
  InsereContato(banco, "3", "52112345", "11");
  InsereContato(banco, "4", "53123456", "11");
  InsereContato(banco, "5", "77123456", "11");
  InsereContato(banco, "6", "91234567", "11");
  InsereContato(banco, "7", "71234567", "12");
  AmbienteMigracao::CriaDigito9(banco, {{"11", 0}, {"12", 0}});
}

// Sorts a copy using Tabela's own element order, so the caller's table stays as it was.
Tabela Ordenada(Tabela linhas) {
  std::sort(linhas.begin(), linhas.end());
  return linhas;
}

Tabela Prefixos(const BancoTemporario& banco) {
  // COALESCE turns NULL into "<nulo>", so a NULL no longer compares equal to an empty text.
  return banco.Consulta(
      "SELECT PRE_PREFIX, PRE_TIPO, CID_CODIGO, COALESCE(PRE_DEGRAU, '<nulo>'), COALESCE(OPE_CODIGO, '<nulo>') "
      "FROM PREFIXO ORDER BY PRE_PREFIX");
}

Tabela Contatos(const BancoTemporario& banco) {
  return banco.Consulta(
      "SELECT CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, CNT_FONE, CNT_DDD, "
      "CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO FROM CONTATO ORDER BY CNT_CODIGO");
}

std::string LiteralBinario(const std::string& bytes) {
  static const char digitos[] = "0123456789ABCDEF";
  std::string texto = "x'";
  // The byte is read as unsigned so that the shift stays in range. For example, 0xFF gives
  // digitos[15] twice ("FF"), and 0x1F gives "1F".
  for (unsigned char c : bytes) {
    texto += digitos[c >> 4];
    texto += digitos[c & 0xF];
  }
  return texto + "'";
}
