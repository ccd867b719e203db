// Connection strings built from VORTALINEX.INI, the computer's name, and
// where the file is looked for.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/utsname.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "AmbienteConfiguracao.h"
#include "Configuracao.h"
#include "ConfiguracaoInterna.h"

namespace {

// The host name from another system call than the one under test.
std::string NomeDoSistema() {
#ifdef _WIN32
  WSADATA wsa{};
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  char nome[256] = {};
  // sizeof nome - 1 leaves the last byte of the zeroed buffer untouched, so the name stays
  // terminated even if gethostname fills the rest: with 256 bytes, at most 255 are written.
  EXPECT_EQ(gethostname(nome, sizeof nome - 1), 0);
  // Winsock was started only for gethostname; it is shut down before returning, and EXPECT rather
  // than ASSERT lets the function still return whatever name was read.
  WSACleanup();
  return nome;
#else
  utsname u{};
  EXPECT_EQ(uname(&u), 0);
  return u.nodename;
#endif
}

// Upper-cases only ASCII a to z, byte by byte, so the bytes of multibyte UTF-8 characters pass
// unchanged, the same rule CaminhoSemArquivo expects of the code under test ("caixa-ção" becomes
// "CAIXA-çãO").
std::string NomeMaiusculo() {
  std::string s = NomeDoSistema();
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST(NomeComputador, EhONomeDoHost) {
  const std::string nome = NomeComputador();
  EXPECT_EQ(nome, NomeDoSistema());
  // A name taken from a fixed-size buffer must stop at its first NUL; a std::string holding
  // trailing NULs would differ from every expected path built from it.
  EXPECT_EQ(nome.find('\0'), std::string::npos);
}

// At most two leading backslashes go: three leave one and four leave two; backslashes later in the
// text, or after a leading space, stay as they are.
TEST(RemoveBarrasIniciais, RemoveNoMaximoDuas) {
  struct Caso {
    std::string entrada, esperado;
  };
  const std::vector<Caso> casos = {
      {"", ""},
      {"\\", ""},
      {"\\\\", ""},
      {"\\\\SERVIDOR", "SERVIDOR"},
      {"\\SERVIDOR", "SERVIDOR"},
      {"\\\\\\SERVIDOR", "\\SERVIDOR"},
      {"\\\\\\\\SERVIDOR", "\\\\SERVIDOR"},
      {"SERVIDOR\\\\", "SERVIDOR\\\\"},
      {" \\\\SERVIDOR", " \\\\SERVIDOR"},
      {"SER\\VIDOR", "SER\\VIDOR"},
  };
  // The input is printed between brackets so that empty and space-led inputs can be told apart in
  // a failure message.
  for (const Caso& c : casos) EXPECT_EQ(RemoveBarrasIniciais(c.entrada), c.esperado) << "[" << c.entrada << "]";
}

// "{HOST}" in an expected text stands for the computer's name in upper case.
const std::string Host = "{HOST}";

// Replaces only the first "{HOST}"; each expected text in these tables has at most one, at its
// start.
std::string Resolve(std::string s) {
  if (auto p = s.find(Host); p != std::string::npos) s.replace(p, Host.size(), NomeMaiusculo());
  return s;
}

// comArquivo false means no file is written at all, which is not the same as an empty file;
// conteudo is written byte for byte by Escreve.
struct CasoCaminho {
  const char* nome;
  bool comArquivo;
  std::string conteudo;
  std::string esperado;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CasoCaminho& c, std::ostream* os) { *os << c.nome; }


// Each parameter runs in its own AmbienteConfiguracao, so WINDIR points at a fresh folder and a
// file written for one case never reaches another.
class CaminhoPrincipal : public AmbienteConfiguracao,
                         public ::testing::WithParamInterface<CasoCaminho> {};

TEST_P(CaminhoPrincipal, MontaCaminhoBancoDados) {
  const CasoCaminho& c = GetParam();
  if (c.comArquivo) Escreve(c.conteudo);
  EXPECT_EQ(MontaCaminhoBancoDados(), Resolve(c.esperado));
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, CaminhoPrincipal,
    ::testing::Values(
        CasoCaminho{"SemArquivo", false, "", Host + ":VORTALINEX"},
        CasoCaminho{"SemSecao", true, "[OUTRA]\nServer=\\\\X\n", Host + ":VORTALINEX"},
        CasoCaminho{"SecaoSemChaves", true, "[BD]\n", Host + ":VORTALINEX"},
        CasoCaminho{"ServidorEAlias", true, "[BD]\nServer=\\\\SRV01\nAlias=PRODUCAO\n", "SRV01:PRODUCAO"},
        CasoCaminho{"ServidorSemAlias", true, "[BD]\nServer=\\\\SRV01\n", "SRV01:VORTALINEX"},
        CasoCaminho{"ServidorComPortaSemBarras", true, "[BD]\nServer=srv/3051\n", "srv/3051:VORTALINEX"},
        CasoCaminho{"ServidorVazio", true, "[BD]\nServer=\nAlias=A\n", "127.0.0.1:A"},
        CasoCaminho{"ServidorVazioSemAlias", true, "[BD]\nServer=\n", "127.0.0.1:VORTALINEX"},
        CasoCaminho{"AliasVazioNaoEhPadrao", true, "[BD]\nServer=\\\\SRV01\nAlias=\n", "SRV01:"},
        CasoCaminho{"TresBarrasDeixamUma", true, "[BD]\nServer=\\\\\\SRV01\n", "\\SRV01:VORTALINEX"},
        CasoCaminho{"ServidorSoDeBrancos", true, "[BD]\nServer=\"   \"\nAlias=A\n", "127.0.0.1:A"},
        CasoCaminho{"ServidorDeControles", true, "[BD]\nServer=\"\t \x01\"\n", "127.0.0.1:VORTALINEX"},
        CasoCaminho{"AdvCompleto", true,
                    "[BD]\nServer=\\\\SRV01\nAlias=A\nAdv=1\nAdvServer=\\\\SRV02\nAdvPath=C:\\Dados\\MAIN.FDB\n",
                    "SRV02:C:\\Dados\\MAIN.FDB"},
        CasoCaminho{"AdvSoCaminho", true, "[BD]\nServer=\\\\SRV01\nAdv=1\nAdvPath=/dados/main.fdb\n",
                    "/dados/main.fdb"},
        CasoCaminho{"AdvSoServidor", true, "[BD]\nServer=\\\\SRV01\nAdv=1\nAdvServer=SRV02\n", "SRV02:"},
        CasoCaminho{"AdvSemServidorNemCaminho", true, "[BD]\nServer=\\\\SRV01\nAlias=A\nAdv=1\n",
                    "127.0.0.1:A"},
        CasoCaminho{"AdvSemNada", true, "[BD]\nAdv=1\n", "127.0.0.1:VORTALINEX"},
        CasoCaminho{"AdvServidorSoDeBrancosSemDoisPontos", true,
                    "[BD]\nAdv=1\nAdvServer=\"  \"\nAdvPath=P\n", "  P"},
        CasoCaminho{"AdvHexadecimal", true, "[BD]\nServer=\\\\SRV01\nAdv=0x10\nAdvServer=SRV02\nAdvPath=P\n",
                    "SRV02:P"},
        CasoCaminho{"AdvHexadecimalMaiusculo", true, "[BD]\nAdv=0XaF\nAdvServer=SRV02\nAdvPath=P\n", "SRV02:P"},
        CasoCaminho{"AdvHexadecimalZero", true, "[BD]\nServer=\\\\SRV01\nAdv=0x0\nAdvServer=SRV02\nAdvPath=P\n",
                    "SRV01:VORTALINEX"},
        CasoCaminho{"AdvNegativo", true, "[BD]\nAdv=-1\nAdvServer=SRV02\nAdvPath=P\n", "SRV02:P"},
        CasoCaminho{"AdvZero", true, "[BD]\nServer=\\\\SRV01\nAdv=0\nAdvServer=SRV02\nAdvPath=P\n",
                    "SRV01:VORTALINEX"},
        CasoCaminho{"AdvTextoEhFalso", true, "[BD]\nServer=\\\\SRV01\nAdv=sim\nAdvServer=SRV02\nAdvPath=P\n",
                    "SRV01:VORTALINEX"},
        CasoCaminho{"AdvNumeroComLixoEhFalso", true, "[BD]\nServer=\\\\SRV01\nAdv=1x\nAdvServer=SRV02\n",
                    "SRV01:VORTALINEX"},
        CasoCaminho{"AdvHexadecimalInvalidoEhFalso", true, "[BD]\nServer=\\\\SRV01\nAdv=0xG1\nAdvServer=SRV02\n",
                    "SRV01:VORTALINEX"},
        CasoCaminho{"AdvVazioEhFalso", true, "[BD]\nServer=\\\\SRV01\nAdv=\nAdvServer=SRV02\n",
                    "SRV01:VORTALINEX"},
        CasoCaminho{"ChavesSemDistinguirCaixa", true, "[bd]\nserver=\\\\srv01\nALIAS=a\n", "srv01:a"},
        CasoCaminho{"TarifacaoNaoAfetaPrincipal", true, "[BDTARIFACAO]\nServer=\\\\T\nAlias=TA\n",
                    Host + ":VORTALINEX"}),
    [](const auto& info) { return std::string(info.param.nome); });

class CaminhoTarifas : public AmbienteConfiguracao,
                       public ::testing::WithParamInterface<CasoCaminho> {};

TEST_P(CaminhoTarifas, MontaCaminhoBancoTarifas) {
  const CasoCaminho& c = GetParam();
  if (c.comArquivo) Escreve(c.conteudo);
  EXPECT_EQ(MontaCaminhoBancoTarifas(), Resolve(c.esperado));
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, CaminhoTarifas,
    ::testing::Values(
        CasoCaminho{"SemArquivo", false, "", Host + ":TARIFACAO"},
        CasoCaminho{"SoBDComAlias", true, "[BD]\nServer=\\\\SRV01\nAlias=A\n", "SRV01:A"},
        CasoCaminho{"SoBDSemAlias", true, "[BD]\nServer=\\\\SRV01\n", "SRV01:TARIFACAO"},
        CasoCaminho{"SecaoPropria", true,
                    "[BD]\nServer=\\\\SRV01\nAlias=A\n[BDTARIFACAO]\nServer=\\\\SRV09\nAlias=TA\n", "SRV09:TA"},
        CasoCaminho{"SecaoPropriaSemAliasNaoUsaODoBD", true,
                    "[BD]\nServer=\\\\SRV01\nAlias=A\n[BDTARIFACAO]\nServer=\\\\SRV09\n", "SRV09:TARIFACAO"},
        CasoCaminho{"SecaoComServidorVazioNaoEhUsada", true,
                    "[BD]\nServer=\\\\SRV01\nAlias=A\n[BDTARIFACAO]\nServer=\nAlias=TA\nAdv=1\nAdvPath=X\n",
                    "SRV01:A"},
        CasoCaminho{"SecaoSemServidorNaoEhUsada", true,
                    "[BD]\nServer=\\\\SRV01\n[BDTARIFACAO]\nAlias=TA\n", "SRV01:TARIFACAO"},
        CasoCaminho{"SecaoComServidorDeBrancosEhUsada", true,
                    "[BD]\nServer=\\\\SRV01\n[BDTARIFACAO]\nServer=\" \"\nAlias=TA\n", "127.0.0.1:TA"},
        CasoCaminho{"AdvDaSecaoPropria", true,
                    "[BD]\nServer=\\\\SRV01\n[BDTARIFACAO]\nServer=\\\\SRV09\nAdv=1\nAdvServer=\\\\SRV08\n"
                    "AdvPath=/t/tar.fdb\n",
                    "SRV08:/t/tar.fdb"},
        CasoCaminho{"AdvDoBD", true, "[BD]\nAdv=1\nAdvServer=SRV02\nAdvPath=/m/main.fdb\n",
                    "SRV02:/m/main.fdb"},
        CasoCaminho{"AdvDoBDNaoValeNaSecaoPropria", true,
                    "[BD]\nAdv=1\nAdvServer=SRV02\nAdvPath=P\n[BDTARIFACAO]\nServer=\\\\SRV09\n",
                    "SRV09:TARIFACAO"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A computer whose name cannot be read: the default server, two backslashes
// and nothing else, ends up empty.
TEST(CaminhoSemNomeDeComputador, VaiParaOEnderecoLocal) {
  // An empty ArquivoIni gives the same result as a missing file, and an alias from the text still
  // applies when the host name is empty.
  EXPECT_EQ(MontaCaminhoDaSecao(ArquivoIni{}, "BD", "VORTALINEX", ""), "127.0.0.1:VORTALINEX");
  EXPECT_EQ(MontaCaminhoDaSecao(ArquivoIni::DeTexto("[BD]\nAlias=A\n"), "BD", "VORTALINEX", ""),
            "127.0.0.1:A");
}

// The builder upper-cases the host name it is given; the caller passes it as read.
TEST(CaminhoSemArquivo, NomeEmMaiusculasSoDeAaZ) {
  EXPECT_EQ(MontaCaminhoDaSecao(ArquivoIni{}, "BD", "VORTALINEX", "caixa01"), "CAIXA01:VORTALINEX");
  EXPECT_EQ(MontaCaminhoDaSecao(ArquivoIni{}, "BD", "VORTALINEX", "caixa-ção"), "CAIXA-çãO:VORTALINEX");
}

using ServidorConfigurado = AmbienteConfiguracao;

TEST_F(ServidorConfigurado, ServidorBancoDadosDoBD) {
  EXPECT_EQ(ServidorBancoDados(), NomeMaiusculo());
  Escreve("[BD]\nServer=\\\\\\SRV01\n[BDTARIFACAO]\nServer=SRV09\n");
  EXPECT_EQ(ServidorBancoDados(), "\\SRV01");
  Escreve("[BD]\nServer=\n");
  EXPECT_EQ(ServidorBancoDados(), "");
  // The main server does not come from "Adv" settings.
  Escreve("[BD]\nServer=srv/3051\nAdv=1\nAdvServer=SRV02\n");
  EXPECT_EQ(ServidorBancoDados(), "srv/3051");
}

// No result is cached: each call reads the file again, so rewriting or deleting it changes the
// very next result, for both databases.
TEST_F(ServidorConfigurado, ArquivoRelidoACadaChamada) {
  Escreve("[BD]\nServer=\\\\SRV01\nAlias=A\n");
  EXPECT_EQ(MontaCaminhoBancoDados(), "SRV01:A");
  EXPECT_EQ(MontaCaminhoBancoTarifas(), "SRV01:A");
  Escreve("[BD]\nServer=\\\\SRV02\nAlias=B\n[BDTARIFACAO]\nServer=T\n");
  EXPECT_EQ(MontaCaminhoBancoDados(), "SRV02:B");
  EXPECT_EQ(MontaCaminhoBancoTarifas(), "T:TARIFACAO");
  // Once the file is gone the next call falls back to the host-name default.
  std::filesystem::remove(Plataforma::Caminho(Diretorio() + Barra + "VORTALINEX.INI"));
  EXPECT_EQ(MontaCaminhoBancoDados(), NomeMaiusculo() + ":VORTALINEX");
}

using LocalDoArquivo = AmbienteConfiguracao;

// Windows itself opens the file whatever the case of its name: there the
// exact name already reaches it.
#ifdef _WIN32
const std::string NomeAchadoEmMinusculas = "VORTALINEX.INI";
#else
// Elsewhere the search gives back the name as it exists on disk, lower case here.
const std::string NomeAchadoEmMinusculas = "vortalinex.ini";
#endif

// A name differing only in case is accepted when the exact upper-case one is absent; the next
// tests show mixed case works and the exact name wins when both exist.
TEST_F(LocalDoArquivo, NomeEmMinusculasEncontrado) {
  Escreve("[BD]\nServer=\\\\MINUSCULO\n", "vortalinex.ini");
  EXPECT_EQ(CaminhoArquivoConfiguracao(), Diretorio() + Barra + NomeAchadoEmMinusculas);
  EXPECT_EQ(MontaCaminhoBancoDados(), "MINUSCULO:VORTALINEX");
}

TEST_F(LocalDoArquivo, NomeMistoEncontrado) {
  Escreve("[BD]\nServer=\\\\MISTO\n", "Vortalinex.Ini");
  EXPECT_EQ(MontaCaminhoBancoDados(), "MISTO:VORTALINEX");
}

TEST_F(LocalDoArquivo, NomeExatoTemPreferencia) {
  Escreve("[BD]\nServer=\\\\MINUSCULO\n", "vortalinex.ini");
  Escreve("[BD]\nServer=\\\\EXATO\n", "VORTALINEX.INI");
  EXPECT_EQ(CaminhoArquivoConfiguracao(), Diretorio() + Barra + "VORTALINEX.INI");
  EXPECT_EQ(MontaCaminhoBancoDados(), "EXATO:VORTALINEX");
}

// Names that merely start with the product's name do not count; when nothing matches, the path of
// the exact name in the folder is returned although no such file exists, and the defaults apply.
TEST_F(LocalDoArquivo, OutrosNomesNaoServem) {
  Escreve("[BD]\nServer=\\\\ERRADO\n", "VORTALINEX.INI.bak");
  Escreve("[BD]\nServer=\\\\ERRADO\n", "VORTALINEX");
  EXPECT_EQ(CaminhoArquivoConfiguracao(), Diretorio() + Barra + "VORTALINEX.INI");
  EXPECT_EQ(MontaCaminhoBancoDados(), NomeMaiusculo() + ":VORTALINEX");
}

// On Windows the product's file lies in the Windows folder even when WINDIR
// is missing.
TEST_F(LocalDoArquivo, SemWindirOuVazioProcuraEmEtc) {
#ifdef _WIN32
  // GetWindowsDirectoryW returns 0 on failure; the buffer holds MAX_PATH characters plus the
  // terminator.
  wchar_t pastaWindows[MAX_PATH + 1] = {};
  ASSERT_GT(GetWindowsDirectoryW(pastaWindows, MAX_PATH + 1), 0u);
  const std::filesystem::path esperada = pastaWindows;
#else
  const std::filesystem::path esperada = "/etc";
#endif
  // Unset and empty WINDIR must both lead to the fallback folder; only the file name's length is
  // compared, so any case of it found there is accepted.
  for (bool vazio : {false, true}) {
    if (vazio) DefineAmbiente("WINDIR", "");
    else RemoveAmbiente("WINDIR");
    const std::filesystem::path p = Plataforma::Caminho(CaminhoArquivoConfiguracao());
    EXPECT_EQ(p.parent_path(), esperada) << "vazio=" << vazio;
    EXPECT_EQ(p.filename().string().size(), std::string("VORTALINEX.INI").size());
  }
}

// A WINDIR naming a folder that does not exist is still used as the folder: the exact name is
// returned beneath it and, with nothing to read, the host-name default applies.
TEST_F(LocalDoArquivo, WindirInexistenteDaPadroes) {
  DefineAmbiente("WINDIR", Diretorio() + Barra + "nao-existe");
  EXPECT_EQ(CaminhoArquivoConfiguracao(), Diretorio() + Barra + "nao-existe" + Barra + "VORTALINEX.INI");
  EXPECT_EQ(MontaCaminhoBancoDados(), NomeMaiusculo() + ":VORTALINEX");
}

}  // namespace
