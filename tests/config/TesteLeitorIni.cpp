// How values are read from the configuration file: the private-profile rules
// that real VORTALINEX.INI files depend on.
#include <string>
#include <vector>

#include "AmbienteConfiguracao.h"
#include "Configuracao.h"

namespace {

struct CasoLeitura {
  const char* nome;
  std::string conteudo;
  std::string secao;
  std::string chave;
  std::string esperado;  // read with the default "<padrão>"
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CasoLeitura& c, std::ostream* os) { *os << c.nome; }


const std::string Padrao = "<padrão>";

std::vector<CasoLeitura> CasosLeitura() {
  const std::string longo(3000, 'x');
  return {
      {"ChavePresente", "[BD]\nServer=\\\\CAIXA\n", "BD", "Server", "\\\\CAIXA"},
      {"ChaveAusenteDaPadrao", "[BD]\nAlias=A\n", "BD", "Server", Padrao},
      {"SecaoAusenteDaPadrao", "[OUTRA]\nServer=X\n", "BD", "Server", Padrao},
      {"ValorVazioNaoEhPadrao", "[BD]\nServer=\n", "BD", "Server", ""},
      {"LinhaSemIgualEhValorVazio", "[BD]\nServer\n", "BD", "Server", ""},
      {"SecaoSemDistinguirCaixa", "[bd]\nServer=X\n", "BD", "Server", "X"},
      {"ChaveSemDistinguirCaixa", "[BD]\nSERVER=X\n", "BD", "Server", "X"},
      {"BrancosEmVoltaIgnorados", "  [ BD ]  \n\t Server \t=  X Y \t\n", "BD", "Server", "X Y"},
      {"PrimeiraChaveVence", "[BD]\nServer=1\nServer=2\n", "BD", "Server", "1"},
      {"PrimeiraSecaoVence", "[BD]\nServer=1\n[BD]\nServer=2\n", "BD", "Server", "1"},
      {"SegundaSecaoRepetidaNaoEhLida", "[BD]\nAlias=A\n[BD]\nServer=2\n", "BD", "Server", Padrao},
      {"ChaveDeOutraSecaoNaoVaza", "[BDTARIFACAO]\nAlias=T\n[BD]\nServer=X\n", "BD", "Alias", Padrao},
      {"LinhaAntesDeSecaoIgnorada", "Server=fora\n[BD]\n", "BD", "Server", Padrao},
      {"AspasDuplasRemovidas", "[BD]\nAlias=\"  A B  \"\n", "BD", "Alias", "  A B  "},
      {"AspasSimplesRemovidas", "[BD]\nAlias='A'\n", "BD", "Alias", "A"},
      {"SoUmParDeAspas", "[BD]\nAlias=\"\"A\"\"\n", "BD", "Alias", "\"A\""},
      {"AspasDiferentesFicam", "[BD]\nAlias=\"A'\n", "BD", "Alias", "\"A'"},
      {"AspaSozinhaFica", "[BD]\nAlias=\"\n", "BD", "Alias", "\""},
      {"ComentarioIgnorado", "[BD]\n;Server=comentado\n  ; outro\n", "BD", "Server", Padrao},
      {"PontoEVirgulaNoValorFica", "[BD]\nAlias=A;B ; C\n", "BD", "Alias", "A;B ; C"},
      {"BarrasSemEscape", "[BD]\nAdvPath=C:\\\\Dados\\nome.fdb\n", "BD", "AdvPath", "C:\\\\Dados\\nome.fdb"},
      {"FinsDeLinhaCrLf", "[BD]\r\nServer=X\r\nAlias=A\r\n", "BD", "Server", "X"},
      {"FinsDeLinhaCrLfUltimaChave", "[BD]\r\nServer=X\r\nAlias=A\r\n", "BD", "Alias", "A"},
      {"UltimaLinhaSemFim", "[BD]\nAlias=A", "BD", "Alias", "A"},
      {"IgualNoValorFica", "[BD]\nAlias=a=b\n", "BD", "Alias", "a=b"},
      {"ValorCortadoEm2047", "[BD]\nAlias=" + longo + "\n", "BD", "Alias", std::string(2047, 'x')},
      {"ValorCom2047Inteiro", "[BD]\nAlias=" + std::string(2047, 'y') + "\n", "BD", "Alias",
       std::string(2047, 'y')},
      {"BytesUtf8Intactos", "[BD]\nAlias=Tarifação\n", "BD", "Alias", "Tarifação"},
      {"MarcaDeOrdemUtf8", "\xEF\xBB\xBF[BD]\nAlias=A\n", "BD", "Alias", "A"},
      {"ArquivoVazio", "", "BD", "Alias", Padrao},
  };
}

class LeituraConfiguracao : public AmbienteConfiguracao,
                            public ::testing::WithParamInterface<CasoLeitura> {};

TEST_P(LeituraConfiguracao, LeValorComoOsPerfisPrivados) {
  const CasoLeitura& c = GetParam();
  Escreve(c.conteudo);
  EXPECT_EQ(LeTextoConfiguracao(c.secao, c.chave, Padrao), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(Regras, LeituraConfiguracao, ::testing::ValuesIn(CasosLeitura()),
                         [](const auto& info) { return std::string(info.param.nome); });

using LeituraSemArquivo = AmbienteConfiguracao;

TEST_F(LeituraSemArquivo, ArquivoAusenteDaPadrao) {
  EXPECT_EQ(LeTextoConfiguracao("BD", "Server", "x"), "x");
}

TEST_F(LeituraSemArquivo, DiretorioNoLugarDoArquivoDaPadrao) {
  std::filesystem::create_directory(Diretorio() + "/VORTALINEX.INI");
  EXPECT_EQ(LeTextoConfiguracao("BD", "Server", "x"), "x");
}

}  // namespace
