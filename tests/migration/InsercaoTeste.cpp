#include <gtest/gtest.h>

#include <algorithm>

#include "AmbienteMigracao.h"
#include "Cenarios.h"
#include "Lotes.h"

namespace {

using Alvo = AlvoBanco;

Tabela PrefixosEsperados21(Alvo alvo) {
  const bool principal = alvo == Alvo::Principal;
  Tabela t = {
      {"21", "CX", "21", "<nulo>", "<nulo>"},
      {"219", "C", "10021", "", ""},
      {"2130", "F", "0", "<nulo>", "<nulo>"},
      {"2161", "CX", "10021", "<nulo>", "<nulo>"},
      {"21961", "C", "10021", "", ""},
      {"2188", "CX", "0", "<nulo>", "<nulo>"},
      {"21988", "C", "10021", "", ""},
      // The twin of 2197 is refused as a duplicate.
      {"2197", principal ? "CX" : "C", "5", "<nulo>", "<nulo>"},
      {"21997", "CX", "10021", "<nulo>", "<nulo>"},
      {"219997", "C", "10021", "", ""},
      {"3188", "C", "31", "<nulo>", "<nulo>"},
  };
  if (principal) t.push_back({"0912", "C", "0", "<nulo>", "<nulo>"});
  return Ordenada(t);
}

class MigracaoInsercao : public testing::TestWithParam<Alvo> {};

TEST_P(MigracaoInsercao, AreaComum) {
  const Alvo alvo = GetParam();
  const Alvo outro = alvo == Alvo::Principal ? Alvo::Tarifacao : Alvo::Principal;
  AmbienteMigracao amb;
  PreparaDDD21(amb.principal);
  PreparaDDD21(amb.tarifacao);
  const Tabela outroAntes = AmbienteMigracao::Conteudo(amb.Banco(outro));
  const Tabela contatosAntes = Contatos(amb.Banco(alvo));
  const Tabela prefgenAntes = amb.Banco(alvo).Consulta("SELECT * FROM PREFGEN ORDER BY PFG_PREF");

  amb.migracao.InsereDigito9DDD(alvo, "21");

  const BancoTemporario& banco = amb.Banco(alvo);
  EXPECT_EQ(Prefixos(banco), PrefixosEsperados21(alvo));
  EXPECT_EQ(banco.Consulta("SELECT DIG_DDD, DIG_STATUS FROM DIGITO9 ORDER BY DIG_DDD"),
            (Tabela{{"21", "1"}, {"22", "0"}}));
  if (alvo == Alvo::Principal) {
    Tabela contatos = contatosAntes;
    contatos[0][10] = "1";  // 15 flagged
    contatos.push_back({"120", "3", "2", "Ana", "", "21981234567", "981234567", "21", "0", "0", "0"});
    EXPECT_EQ(Contatos(banco), contatos);
    EXPECT_EQ(banco.Consulta("SELECT * FROM PREFGEN ORDER BY PFG_PREF"), prefgenAntes);
  } else {
    EXPECT_EQ(Contatos(banco), contatosAntes);
    EXPECT_EQ(banco.Consulta("SELECT PFG_PREF, PFG_TIPO, OPE_CODIGO FROM PREFGEN ORDER BY PFG_PREF"),
              (Tabela{{"0216", "F", ""}, {"0217", "F", ""}, {"0218", "F", ""}, {"0219", "C", "X"}, {"0316", "C", "X"}}));
    EXPECT_EQ(banco.Valor("SELECT COUNT(*) FROM PREFGEN WHERE OPE_CODIGO IS NULL"), "0");
  }
  EXPECT_EQ(AmbienteMigracao::Conteudo(amb.Banco(outro)), outroAntes);
  EXPECT_TRUE(amb.Comandos(outro).empty());
  EXPECT_FALSE(amb.dados.Transacao(alvo).InTransaction());
  EXPECT_TRUE(amb.log.entradas.empty());
}

INSTANTIATE_TEST_SUITE_P(Bases, MigracaoInsercao, testing::Values(Alvo::Principal, Alvo::Tarifacao),
                         [](const auto& info) { return std::string(NomeAlvo(info.param)); });

TEST(MigracaoInsercaoTextos, TextosExatosDasDuasBases) {
  AmbienteMigracao amb;
  // Row statements one by one, so that each is seen with its own text.
  amb.migracao.DefineLimitesLote(UmAUm);
  for (Alvo alvo : {Alvo::Principal, Alvo::Tarifacao}) {
    const BancoTemporario& banco = amb.Banco(alvo);
    banco.Executa("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('2188', 'C', 0)");
    banco.Executa(
        "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_NEXTERNO, CNT_FONE, CNT_DDD) "
        "VALUES (15, 3, 2, 'Ana', '2181234567', '81234567', '21')");
    banco.Executa("INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_FONE, CNT_DDD) "
                  "VALUES (119, 5, 1, '31234567', '31')");
    AmbienteMigracao::CriaDigito9(banco, {{"21", 0}});
  }

  amb.migracao.InsereDigito9DDD(Alvo::Principal, "21");
  amb.migracao.InsereDigito9DDD(Alvo::Tarifacao, "21");

  const std::string abertura = "UPDATE PREFIXO SET pre_tipo = 'C',CID_CODIGO=10021 WHERE pre_prefix like '216%'";
  const std::string selecao = "SELECT * FROM PREFIXO WHERE pre_prefix like '21%' and pre_tipo <> 'F'";
  const std::string gemeo =
      "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU, OPE_CODIGO) VALUES ('21988', 'C', 10021, "
      "'', '')";
  const std::string marca = "UPDATE PREFIXO SET pre_tipo='CX' where pre_prefix='2188'";
  const std::string situacao = "UPDATE DIGITO9 SET DIG_STATUS=1 WHERE DIG_DDD='21'";
  EXPECT_EQ(amb.Comandos(Alvo::Principal),
            (std::vector<std::string>{
                ConsultaLinhasDigito9, abertura, selecao, gemeo, marca, "SELECT * FROM CONTATO WHERE CNT_DDD='21'",
                "SELECT MAX(CNT_CODIGO) FROM CONTATO",
                "INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, "
                "CNT_FONE, CNT_DDD, CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO) VALUES "
                "(120,3,2,'Ana','','21981234567','981234567','21',0,0,0)",
                "UPDATE CONTATO SET PI_CODIGO=1 where CNT_CODIGO=15", situacao}));
  EXPECT_EQ(amb.Comandos(Alvo::Tarifacao),
            (std::vector<std::string>{ConsultaLinhasDigito9, abertura, selecao, gemeo, marca,
                                      "UPDATE PREFGEN SET PFG_TIPO='F',OPE_CODIGO='' WHERE PFG_PREF='0216'",
                                      "UPDATE PREFGEN SET PFG_TIPO='F',OPE_CODIGO='' WHERE PFG_PREF='0217'",
                                      "UPDATE PREFGEN SET PFG_TIPO='F',OPE_CODIGO='' WHERE PFG_PREF='0218'",
                                      "DELETE FROM PREFIXO WHERE pre_prefix like '09%'", situacao}));
}

// A failure on the way out of the procedure, in the status update, or in a
// guarded statement that may not swallow it must leave the database as it
// was; a second call then gives the same result as one call that never failed.
struct CasoFalha {
  const char* nome;
  Alvo alvo;
  bool ddd11;
  const char* comando;  // beginning of the statement that fails
  long codigo;          // the Firebird error code it fails with
  bool sai;             // the failure leaves the procedure
  bool aposMarcas;      // the marks of the twins were sent before it
  const char* motivo;   // the logged reason after "DDD nn não convertido: "; nullptr: the raw message
};

void PrintTo(const CasoFalha& caso, std::ostream* saida) { *saida << caso.nome; }

class MigracaoInsercaoAtomica : public testing::TestWithParam<CasoFalha> {};

// Refuses at the edge the statements of `conexao` that begin with `inicio`.
// A block carries its rows' statements as one request: the one whose body
// holds that statement (and, when `inicio` names a value, whose packed rows
// hold it) is refused whole, the engine splits it down to the row and runs
// that row one statement at a time, and there the statement itself is
// refused. So a failure inside a block is covered by the block's refusal
// followed by the row's failure on its own.
BordaCliente::Vigia RecusaLinha(TIB_Connection& conexao, const std::string& inicio, long codigo) {
  const std::size_t abre = inicio.find("('");
  const std::string corpo = abre == std::string::npos ? inicio : inicio.substr(0, abre + 1);
  std::string empacotado;
  if (abre != std::string::npos) {
    const std::size_t valor = abre + 2;
    EmpacotaCampo(empacotado, inicio.substr(valor, inicio.find('\'', valor) - valor));
  }
  return [&conexao, inicio, corpo, empacotado, codigo](HandleFb banco, const std::string& texto) {
    if (banco != conexao.HandleBanco()) return;
    const bool bloco = texto.rfind("EXECUTE BLOCK", 0) == 0 && texto.find(corpo) != std::string::npos &&
                       texto.find(empacotado) != std::string::npos;
    if (bloco || texto.rfind(inicio, 0) == 0) throw RecusaNaBorda{codigo};
  };
}

// The marks of the twins went out, alone or carried by a block.
bool MarcasEnviadas(const std::vector<std::string>& comandos) {
  const std::string marca = "UPDATE PREFIXO SET pre_tipo='CX'";
  return std::any_of(comandos.begin(), comandos.end(), [&](const std::string& t) {
    return t.rfind(marca, 0) == 0 || (t.rfind("EXECUTE BLOCK", 0) == 0 && t.find(marca) != std::string::npos);
  });
}

TEST_P(MigracaoInsercaoAtomica, FalhaNaoDeixaNada) {
  const CasoFalha& caso = GetParam();
  const std::string ddd = caso.ddd11 ? "11" : "21";
  auto prepara = [&](AmbienteMigracao& amb) {
    for (Alvo alvo : {Alvo::Principal, Alvo::Tarifacao}) {
      if (caso.ddd11) {
        PreparaDDD11(amb.Banco(alvo));
      } else {
        PreparaDDD21(amb.Banco(alvo));
      }
    }
  };
  auto insere = [&](AmbienteMigracao& amb) {
    if (caso.ddd11) {
      amb.migracao.InsereDigito9DDD11(caso.alvo);
    } else {
      amb.migracao.InsereDigito9DDD(caso.alvo, "21");
    }
  };

  Tabela semFalha;
  {
    AmbienteMigracao referencia;
    prepara(referencia);
    insere(referencia);
    semFalha = AmbienteMigracao::Conteudo(referencia.Banco(caso.alvo));
  }

  AmbienteMigracao amb;
  BordaCliente& borda = amb.borda;
  prepara(amb);
  const Tabela antes = AmbienteMigracao::Conteudo(amb.Banco(caso.alvo));
  borda.AntesDe(RecusaLinha(amb.dados.Conexao(caso.alvo), caso.comando, caso.codigo));
  if (caso.sai) {
    EXPECT_THROW(insere(amb), EIB_ISCError);
    EXPECT_TRUE(amb.log.entradas.empty());
  } else if (caso.motivo == nullptr) {
    EXPECT_NO_THROW(insere(amb));
    EXPECT_EQ(amb.log.entradas, std::vector<std::string>{MensagemSimulada(caso.codigo)});
  } else {
    EXPECT_NO_THROW(insere(amb));
    const std::string motivo = *caso.motivo ? caso.motivo : MensagemSimulada(caso.codigo);
    EXPECT_EQ(amb.log.entradas,
              std::vector<std::string>{PrefixoLog(caso.alvo) + "DDD " + ddd + " não convertido: " + motivo});
  }
  if (caso.aposMarcas) {
    // The twins and marks were already sent when the failure came (no case
    // with this flag refuses a block of prefixes, so one that went out ran).
    EXPECT_TRUE(MarcasEnviadas(amb.Comandos(caso.alvo)));
  }
  EXPECT_EQ(AmbienteMigracao::Conteudo(amb.Banco(caso.alvo)), antes);
  EXPECT_FALSE(amb.dados.Transacao(caso.alvo).InTransaction());

  borda.AntesDe(nullptr);
  amb.log.entradas.clear();
  insere(amb);
  EXPECT_EQ(AmbienteMigracao::Conteudo(amb.Banco(caso.alvo)), semFalha);
}

// Error codes a failed write, a lock and a conflict come with.
constexpr long EntradaSaida = 335544344;    // isc_io_error (disk full, lost file)
constexpr long Bloqueio = 335544345;        // isc_lock_conflict
constexpr long Conflito = 335544336;        // isc_deadlock
constexpr long Duplicada = CodigoFalhaSimulada;
constexpr long Gatilho = 335544517;         // isc_except: a trigger's exception
constexpr long SemDireito = 335544352;      // isc_no_priv
const char* const Bruta = "";  // the logged reason is the error's own message

INSTANTIATE_TEST_SUITE_P(
    Falhas, MigracaoInsercaoAtomica,
    testing::Values(
        // A refused read, or the opening update that makes the dd6 prefixes
        // mobile refused by a trigger or for a missing right, fails the area
        // code alone.
        CasoFalha{"LeituraContatos", Alvo::Principal, false, "SELECT * FROM CONTATO", Duplicada, false, true, Bruta},
        CasoFalha{"ProximoCodigo", Alvo::Principal, false, "SELECT MAX(CNT_CODIGO)", Duplicada, false, true, Bruta},
        CasoFalha{"LeituraPrefixos", Alvo::Tarifacao, false, "SELECT * FROM PREFIXO", Bloqueio, false, false, Bruta},
        CasoFalha{"AberturaGatilhoPrincipal", Alvo::Principal, false, "UPDATE PREFIXO SET pre_tipo = 'C'", Gatilho,
                  false, false, Bruta},
        CasoFalha{"AberturaSemDireitoTarifacao", Alvo::Tarifacao, true, "UPDATE PREFIXO SET pre_tipo = 'C'",
                  SemDireito, false, false, Bruta},
        CasoFalha{"SituacaoPrincipal", Alvo::Principal, false, "UPDATE DIGITO9", Duplicada, false, true, ""},
        CasoFalha{"SituacaoTarifacao", Alvo::Tarifacao, false, "UPDATE DIGITO9", Duplicada, false, true, ""},
        CasoFalha{"LeituraContatos11", Alvo::Principal, true, "SELECT * FROM CONTATO", Duplicada, false, true, Bruta},
        CasoFalha{"Situacao11Principal", Alvo::Principal, true, "UPDATE DIGITO9", Duplicada, false, true, ""},
        CasoFalha{"Situacao11Tarifacao", Alvo::Tarifacao, true, "UPDATE DIGITO9", Duplicada, false, true, ""},
        // Disk full or a lost file while writing: nothing of the area code stays.
        CasoFalha{"GemeoSemEspacoPrincipal", Alvo::Principal, false, "INSERT INTO PREFIXO", EntradaSaida, false,
                  false, Bruta},
        CasoFalha{"GemeoSemEspacoTarifacao", Alvo::Tarifacao, false, "INSERT INTO PREFIXO", EntradaSaida, false,
                  false, Bruta},
        CasoFalha{"CopiaSemEspaco", Alvo::Principal, false, "INSERT INTO CONTATO", EntradaSaida, false, true, Bruta},
        CasoFalha{"PrefgenSemEspaco", Alvo::Tarifacao, false, "UPDATE PREFGEN", EntradaSaida, false, true, Bruta},
        CasoFalha{"Fixo11SemEspaco", Alvo::Principal, true, "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, "
                  "PRE_DEGRAU, OPE_CODIGO) VALUES ('1178'", EntradaSaida, false, true, Bruta},
        CasoFalha{"Prefgen11SemEspaco", Alvo::Tarifacao, true, "INSERT INTO PREFGEN", EntradaSaida, false, true,
                  Bruta},
        // Marks, flags and deletions may not be lost, whatever refuses them.
        CasoFalha{"MarcaBloqueadaPrincipal", Alvo::Principal, false, "UPDATE PREFIXO SET pre_tipo='CX'", Conflito,
                  false, false, Bruta},
        CasoFalha{"MarcaRecusadaTarifacao", Alvo::Tarifacao, false, "UPDATE PREFIXO SET pre_tipo='CX'", Duplicada,
                  false, false, Bruta},
        CasoFalha{"SinalBloqueado", Alvo::Principal, false, "UPDATE CONTATO SET PI_CODIGO=1", Bloqueio, false, true,
                  Bruta},
        CasoFalha{"Remocao09", Alvo::Tarifacao, false, "DELETE FROM PREFIXO WHERE pre_prefix like '09%'", Duplicada,
                  false, true, Bruta},
        CasoFalha{"RemocaoCP", Alvo::Tarifacao, true, "DELETE FROM PREFIXO WHERE pre_prefix like '1181%'", Bloqueio,
                  false, true, Bruta},
        // A refused key that the area code's transaction cannot see is not
        // "already there": someone else is inserting it.
        CasoFalha{"GemeoRecusadoInvisivel", Alvo::Principal, false,
                  "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU, OPE_CODIGO) VALUES ('21988'",
                  Duplicada, false, false, "prefixo 21988 em inclusão por outra conexão"},
        CasoFalha{"FixoRecusadoInvisivel", Alvo::Tarifacao, true,
                  "INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU, OPE_CODIGO) VALUES ('1179'",
                  Duplicada, false, true, "prefixo 1179 em inclusão por outra conexão"},
        CasoFalha{"CodigoSempreOcupado", Alvo::Principal, false, "INSERT INTO CONTATO", Duplicada, false, true,
                  "nenhum código livre para a cópia do contato 15"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(MigracaoInsercaoAtomicaServidor, SituacaoRecusadaPeloServidorDesfazTudoERegistraAMensagem) {
  AmbienteMigracao amb;
  PreparaDDD21(amb.tarifacao);
  amb.tarifacao.Executa("CREATE EXCEPTION E_SITUACAO 'DIGITO9 somente leitura'");
  amb.tarifacao.Executa("CREATE TRIGGER T_SITUACAO FOR DIGITO9 BEFORE UPDATE AS BEGIN EXCEPTION E_SITUACAO; END");
  const Tabela antes = AmbienteMigracao::Conteudo(amb.tarifacao);

  amb.migracao.InsereDigito9DDD(Alvo::Tarifacao, "21");

  EXPECT_EQ(AmbienteMigracao::Conteudo(amb.tarifacao), antes);
  ASSERT_EQ(amb.log.entradas.size(), 1u);
  EXPECT_EQ(amb.log.entradas[0].rfind("Tarifação: DDD 21 não convertido: ", 0), 0u) << amb.log.entradas[0];
  EXPECT_NE(amb.log.entradas[0].find("DIGITO9"), std::string::npos) << amb.log.entradas[0];
  EXPECT_FALSE(amb.dados.TRTar1.InTransaction());
}

TEST(MigracaoInsercaoAtomicaServidor, TransacaoJaIniciadaPorOutroNaoEDesfeita) {
  AmbienteMigracao amb;
  PreparaDDD21(amb.principal);
  amb.dados.TR1.StartTransaction();
  amb.dados.Query1.SQL.Clear();
  amb.dados.Query1.SQL.Add("INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO) VALUES ('4188', 'C', 0)");
  amb.dados.Query1.Execute();

  EXPECT_THROW(amb.migracao.InsereDigito9DDD(Alvo::Principal, "21"), EIB_TransactionError);
  EXPECT_EQ(amb.Comandos(Alvo::Principal).size(), 1u);
  // What the other holder of the transaction did is still there to commit.
  amb.dados.TR1.Commit();
  EXPECT_EQ(amb.principal.Valor("SELECT PRE_TIPO FROM PREFIXO WHERE PRE_PREFIX = '4188'"), "C");
}

}  // namespace
