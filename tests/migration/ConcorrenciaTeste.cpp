// The product writing while area codes are converted: another connection, in
// a thread of its own, makes prefixes fixed, changes phonebook numbers and
// adds entries and prefixes, each in a short no-wait transaction that also
// reads its area code's status before it commits. Whatever it managed to
// commit must be in the result: converted when its area code was still to be
// done at that moment, left alone when it was done already, never lost or
// converted twice.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "AmbienteMigracao.h"
#include "Cenarios.h"

namespace {

using Alvo = AlvoBanco;

const std::vector<std::string> Ddds = {"21", "22", "24", "27", "28"};
constexpr int PorDdd = 300;

void PreparaCarga(const BancoTemporario& banco) {
  std::vector<std::pair<std::string, int>> agenda;
  for (const std::string& ddd : Ddds) {
    // Prefixes dd8000..dd8299; entries coded dd000..dd299 with numbers 8ddx xxxx.
    banco.Executa("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(PorDdd) +
                  ") DO BEGIN "
                  "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('" +
                  ddd + "' || (8000 + :I), 'C', 100" + ddd + "); "
                  "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_FONE, CNT_DDD, "
                  "PI_CODIGO) VALUES (" +
                  ddd + "000 + :I, 1, 1, 'Contato', '8" + ddd + "' || (10000 + :I), '" + ddd +
                  "', 0); "
                  "I = I + 1; END END");
    agenda.emplace_back(ddd, 0);
  }
  AmbienteMigracao::CriaDigito9(banco, agenda);
}

// What the other connection committed, with the status its area code had
// in that same transaction.
struct Escrita {
  enum Tipo { PrefixoFixo, NovoNumero, NovoContato, NovoPrefixo } tipo;
  std::string chave;  // prefix, or entry code
  std::string valor;  // the entry's number
  bool dddFeito;
};

class Produto {
 public:
  Produto(const BancoTemporario& banco, bool principal) : principal_(principal) {
    conexao_.SetDatabaseName(banco.Caminho());
    conexao_.SetUsername("SYSDBA");
    conexao_.SetPassword("masterkey");
    conexao_.Connect();
  }

  // Writes until told to stop; `gravadas` counts the committed ones.
  void Trabalha(std::atomic<bool>& parar, std::atomic<int>& gravadas) {
    std::mt19937 sorte(2113);
    int novos = 0;
    while (!parar) {
      const std::string ddd = Ddds[sorte() % Ddds.size()];
      const int i = static_cast<int>(sorte() % PorDdd);
      Escrita e{};
      std::string comando;
      switch (principal_ ? sorte() % 4 : (sorte() % 2) * 3) {
        case 0:
          e = {Escrita::PrefixoFixo, ddd + std::to_string(8000 + i), "", false};
          comando = "UPDATE PREFIXO SET PRE_TIPO = 'F' WHERE PRE_PREFIX = '" + e.chave + "'";
          break;
        case 1:
          e = {Escrita::NovoNumero, std::to_string(std::stoi(ddd) * 1000 + i),
               "7" + std::to_string(1000000 + sorte() % 9000000), false};
          comando = "UPDATE CONTATO SET CNT_FONE = '" + e.valor + "' WHERE CNT_CODIGO = " + e.chave;
          break;
        case 2:
          // Below the load's codes: the copies take theirs past the highest.
          ++novos;
          e = {Escrita::NovoContato, std::to_string(5000 + novos), "6" + std::to_string(1000000 + novos), false};
          comando = "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD, PI_CODIGO) VALUES (" +
                    e.chave + ", 2, 1, '" + e.valor + "', '" + ddd + "', 0)";
          break;
        default:
          ++novos;
          e = {Escrita::NovoPrefixo, ddd + std::to_string(70000 + novos), "", false};
          comando = "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('" + e.chave + "', 'C', 100" +
                    ddd + ")";
          break;
      }
      try {
        transacao_.StartTransaction();
        Roda(comando);
        cursor_.SQL.Clear();
        cursor_.SQL.Add("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '" + ddd + "'");
        cursor_.First();
        e.dddFeito = cursor_.Fields(0)->AsInteger() != 0;
        cursor_.Close();
        transacao_.Commit();
        escritas.push_back(e);
        ++gravadas;
      } catch (const EIB_ISCError& erro) {
        // The area code's tables are reserved: the product is told at once.
        EXPECT_TRUE(erro.TemCodigo(CodigosISC::ConflitoBloqueio) || erro.TemCodigo(CodigosISC::ConflitoAtualizacao))
            << erro.what();
        ++recusadas;
        try {
          transacao_.Rollback();
        } catch (...) {
        }
      }
    }
  }

  std::vector<Escrita> escritas;
  int recusadas = 0;

 private:
  void Roda(const std::string& comando) {
    cursor_.SQL.Clear();
    cursor_.SQL.Add(comando);
    cursor_.Execute();
  }
  bool principal_;
  TIB_Connection conexao_;
  TIB_Transaction transacao_{conexao_};
  TIB_Cursor cursor_{conexao_, transacao_};
};

class ProdutoEscrevendo : public testing::TestWithParam<Alvo> {};

TEST_P(ProdutoEscrevendo, CadaEscritaDoProdutoEstaNoResultado) {
  const Alvo alvo = GetParam();
  const bool principal = alvo == Alvo::Principal;
  AmbienteMigracao amb;
  const BancoTemporario& banco = amb.Banco(alvo);
  PreparaCarga(banco);
  amb.migracao.DefineEsperaReserva(30);

  Produto produto(banco, principal);
  std::atomic<bool> parar{false};
  std::atomic<int> gravadas{0};
  std::thread escritor([&] { produto.Trabalha(parar, gravadas); });
  // Some of its work comes before the tool starts, and some after it ends.
  while (gravadas < 30) std::this_thread::yield();
  for (const std::string& ddd : Ddds) amb.migracao.InsereDigito9DDD(alvo, ddd);
  const int aoFim = gravadas;
  while (gravadas < aoFim + 30) std::this_thread::yield();
  parar = true;
  escritor.join();

  EXPECT_TRUE(amb.log.entradas.empty()) << amb.log.entradas.front();
  for (const std::string& ddd : Ddds)
    EXPECT_EQ(banco.Valor("SELECT DIG_STATUS FROM DIGITO9 WHERE DIG_DDD = '" + ddd + "'"), "1") << ddd;

  auto valor = [&](const std::string& consulta) { return banco.Valor(consulta); };
  // The last committed edit of each entry decides what its copy must be.
  std::map<std::string, const Escrita*> ultimoNumero;
  int antes = 0, depois = 0;
  for (const Escrita& e : produto.escritas) {
    (e.dddFeito ? depois : antes) += 1;
    switch (e.tipo) {
      case Escrita::PrefixoFixo:
        // Never overwritten by a mark, never twinned once fixed.
        EXPECT_EQ(valor("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '" + e.chave + "'"), "F") << e.chave;
        if (!e.dddFeito) {
          EXPECT_EQ(valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '" + e.chave.substr(0, 2) + "9" +
                          e.chave.substr(2) + "'"),
                    "0")
              << e.chave;
        }
        break;
      case Escrita::NovoNumero:
        ultimoNumero[e.chave] = &e;
        break;
      case Escrita::NovoContato:
        EXPECT_EQ(valor("SELECT PI_CODIGO FROM CONTATO WHERE CNT_CODIGO = " + e.chave), e.dddFeito ? "0" : "1")
            << e.chave;
        EXPECT_EQ(valor("SELECT COUNT(*) FROM CONTATO WHERE CNT_FONE = '9" + e.valor + "'"), e.dddFeito ? "0" : "1")
            << e.chave;
        break;
      case Escrita::NovoPrefixo:
        EXPECT_EQ(valor("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '" + e.chave + "'"), e.dddFeito ? "C" : "CX")
            << e.chave;
        EXPECT_EQ(valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX = '" + e.chave.substr(0, 2) + "9" +
                        e.chave.substr(2) + "'"),
                  e.dddFeito ? "0" : "1")
            << e.chave;
        break;
    }
  }
  for (const auto& [codigo, e] : ultimoNumero) {
    if (e->dddFeito) continue;
    // Converted after the edit: its new number is the one copied, once.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONTATO WHERE CNT_FONE = '9" + e->valor + "'"), "1") << codigo;
    EXPECT_EQ(valor("SELECT PI_CODIGO FROM CONTATO WHERE CNT_CODIGO = " + codigo), "1") << codigo;
  }
  if (principal) {
    // One copy for every flagged entry, and no copy of a copy.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONTATO WHERE CNT_FONE STARTING '99'"), "0");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONTATO WHERE PI_CODIGO = 1"),
              valor("SELECT COUNT(*) FROM CONTATO WHERE CNT_FONE STARTING '9'"));
  }
  EXPECT_EQ(valor("SELECT COUNT(*) FROM PREFIXO WHERE PRE_PREFIX SIMILAR TO '[0-9]{2}99%'"), "0");
  EXPECT_GT(antes, 0);
  EXPECT_GT(depois, 0);
  RecordProperty("escritas_antes", antes);
  RecordProperty("escritas_depois", depois);
  RecordProperty("recusadas", produto.recusadas);
}

INSTANTIATE_TEST_SUITE_P(Bases, ProdutoEscrevendo, testing::Values(Alvo::Principal, Alvo::Tarifacao),
                         [](const auto& info) { return std::string(NomeAlvo(info.param)); });

}  // namespace
