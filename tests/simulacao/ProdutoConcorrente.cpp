/*
 * Builds the bulk fixture the concurrency tests share and the product that writes while a preview
 * runs. PreencheEmMassa seeds both databases with 8 area codes of 1200 mobile and 400 fixed
 * prefixes each, plus 400 phonebook rows per area code on the main one and a pending DIGITO9 row
 * per area code. ProdutoAtualizando updates the prefixes PrefixosDevidosAlternados picks, one
 * short transaction each, on its own thread between Inicia and Para. VerificaRecusas reads its
 * counters, so it must come after Para has joined that thread.
 */
#include "ProdutoConcorrente.h"

#include <gtest/gtest.h>

#include <chrono>

#include "ApoioApp.h"
#include "Digito9.h"

namespace {

const std::vector<std::string> DddsDevidos = {"21", "22", "24", "27", "28", "31", "32", "33"};
constexpr int CelularesPorDdd = 1200;
constexpr int FixosPorDdd = 400;
constexpr int ContatosPorDdd = 400;

// The SQL reads code k back as SUBSTRING FROM 2k+1 FOR 2, so every code must be two characters: k
// = 2 takes characters 5 and 6 of "2122242728313233", giving "24".
std::string Juntos(const std::vector<std::string>& ddds) {
  std::string juntos;
  for (const std::string& d : ddds) juntos += d;
  return juntos;
}

void InserePrefixos(const BancoTemporario& banco) {
  // Mobile prefix d || (70000 + j) with city 10000 + d (j = 3 in area code 21 gives "2170003",
  // city 10021). Fixed prefix d || (20000 + j) with city d * 100 + 1 ("2120003", city 2101).
  banco.Executa(
      "EXECUTE BLOCK AS DECLARE k INTEGER = 0; DECLARE j INTEGER; DECLARE d VARCHAR(2); BEGIN "
      "WHILE (k < " + std::to_string(DddsDevidos.size()) + ") DO BEGIN "
      "  d = SUBSTRING('" + Juntos(DddsDevidos) + "' FROM 2 * k + 1 FOR 2); "
      "  j = 0; "
      "  WHILE (j < " + std::to_string(CelularesPorDdd) + ") DO BEGIN "
      "    INSERT INTO PREFIXO VALUES (:d || (70000 + :j), 'C', 10000 + CAST(:d AS INTEGER), '', 'CEL'); "
      "    j = j + 1; END "
      "  j = 0; "
      "  WHILE (j < " + std::to_string(FixosPorDdd) + ") DO BEGIN "
      "    INSERT INTO PREFIXO VALUES (:d || (20000 + :j), 'F', CAST(:d AS INTEGER) * 100 + 1, '1', 'TEL'); "
      "    j = j + 1; END "
      "  k = k + 1; END END");
}

}  // namespace

void PreencheEmMassa(const BancoTemporario& principal, const BancoTemporario& tarifacao) {
  InserePrefixos(principal);
  InserePrefixos(tarifacao);
  // Contact codes k * 100000 + j + 1 stay unique across area codes while ContatosPorDdd is under
  // 100000. The phone is '9' plus j padded to seven digits, so j = 5 gives "90000005".
  principal.Executa(
      "EXECUTE BLOCK AS DECLARE k INTEGER = 0; DECLARE j INTEGER; DECLARE d VARCHAR(2); BEGIN "
      "WHILE (k < " + std::to_string(DddsDevidos.size()) + ") DO BEGIN "
      "  d = SUBSTRING('" + Juntos(DddsDevidos) + "' FROM 2 * k + 1 FOR 2); "
      "  j = 0; "
      "  WHILE (j < " + std::to_string(ContatosPorDdd) + ") DO BEGIN "
      "    INSERT INTO CONTATO VALUES (:k * 100000 + :j + 1, :j, 1, 'Conceição ' || :j, '', '', "
      "      '9' || LPAD(:j, 7, '0'), :d, 0, 0, 0); "
      "    j = j + 1; END "
      "  k = k + 1; END END");
  std::vector<LinhaDigito9> agenda;
  // A start date already past and an end far ahead make every area code due for its insertion and
  // not yet for its removal.
  for (const std::string& d : DddsDevidos) agenda.push_back({d, "2013-08-01", "2099-01-01", SituacaoARealizar});
  CriaDigito9(principal, agenda);
  CriaDigito9(tarifacao, agenda);
}

std::vector<std::string> PrefixosDevidosAlternados() {
  std::vector<std::string> prefixos;
  // The inner loop runs over the area codes, so consecutive prefixes differ in area code:
  // "2170000", "2270000" … "3370000", then "2170007". j takes 172 values (0 to 1197), giving 1376
  // prefixes.
  for (int j = 0; j < CelularesPorDdd; j += 7)
    for (const std::string& d : DddsDevidos) prefixos.push_back(d + std::to_string(70000 + j));
  return prefixos;
}

ProdutoAtualizando::ProdutoAtualizando(const std::string& banco, const std::string& senha,
                                       std::vector<std::string> prefixos)
    : prefixos_(std::move(prefixos)) {
  conexao_.SetDatabaseName(banco);
  conexao_.SetUsername("SYSDBA");
  conexao_.SetPassword(senha);
  // The connection opens here on the caller's thread, and the worker thread started by Inicia then
  // uses it.
  conexao_.Connect();
}

ProdutoAtualizando::~ProdutoAtualizando() { Para(); }

void ProdutoAtualizando::Inicia() {
  fio_ = std::thread([this] {
    // i wraps around the list through the modulo. The 1 ms pause spaces the updates while the
    // preview works.
    for (std::size_t i = 0; !parar_; ++i) {
      Atualiza(prefixos_[i % prefixos_.size()], i);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

void ProdutoAtualizando::Para() {
  // Safe to call twice: the destructor calls it again, and by then the thread is no longer
  // joinable.
  parar_ = true;
  if (fio_.joinable()) fio_.join();
}

void ProdutoAtualizando::Atualiza(const std::string& prefixo, std::size_t i) {
  ++tentativas;
  try {
    transacao_.StartTransaction();
    cursor_.SQL.Clear();
    cursor_.SQL.Add("UPDATE PREFIXO SET PRE_DEGRAU = '" + std::to_string(i % 100) + "' WHERE PRE_PREFIX = '" +
                    prefixo + "'");
    cursor_.Execute();
    transacao_.Commit();
  } catch (const EIB_ISCError& erro) {
    // The rollback ends the failed transaction, so the next StartTransaction begins fresh.
    transacao_.Rollback();
    // Either of these two codes counts as a refusal. Any other error's text is kept for
    // VerificaRecusas to report.
    if (erro.TemCodigo(335544336) || erro.TemCodigo(335544345))
      ++recusas;
    else
      outrasFalhas.push_back(erro.what());
  }
}

void VerificaRecusas(const ProdutoAtualizando& produto) {
  // The message after << is built only when the expectation fails, so front() is reached only on a
  // non-empty vector.
  EXPECT_TRUE(produto.outrasFalhas.empty()) << produto.outrasFalhas.front();
  ASSERT_GE(produto.tentativas, 200);
  const double parcela = static_cast<double>(produto.recusas) / static_cast<double>(produto.tentativas);
  // For example, 30 refusals in 200 tries (0.15) pass, while 41 in 200 (0.205) fail.
  EXPECT_LE(parcela, 0.20) << produto.recusas << " of " << produto.tentativas << " updates refused";
  ::testing::Test::RecordProperty("recusas",
                                  std::to_string(produto.recusas) + " de " + std::to_string(produto.tentativas));
}
