// Both connection procedures when the embedded engine cannot use its lock
// folder. Its own process: the engine reads FIREBIRD_LOCK once, at the first
// local attach, so the folder is set before any test runs.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ApoioDados.h"

namespace {

// A lock folder whose path runs through a regular file: refused to root too.
class PastaTravasImpossivel : public ::testing::Environment {
 public:
  void SetUp() override {
    base_ = std::filesystem::temp_directory_path() / ("insere9-travas-" + std::to_string(getpid()));
    std::filesystem::create_directories(base_);
    std::ofstream(base_ / "arquivo") << "";
    setenv("FIREBIRD_LOCK", Pasta().c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignorado;
    std::filesystem::remove_all(base_, ignorado);
  }
  static std::string Pasta() { return (base_ / "arquivo" / "sub").string(); }

 private:
  static inline std::filesystem::path base_;
};

const auto* const ambiente = ::testing::AddGlobalTestEnvironment(new PastaTravasImpossivel);

std::string Linha() {
  return "A pasta dos arquivos de trava do Firebird \"" + PastaTravasImpossivel::Pasta() +
         "\" não pôde ser usada (parte do caminho não é uma pasta); indique em FIREBIRD_LOCK uma pasta em que "
         "este usuário possa escrever.";
}

// The engine fails before it looks at the file, so the database need not be
// there; what matters is that no not-found question is asked about it.
const char* const ConfiguracaoLocal =
    "[BD]\nAdv=1\nAdvPath=/tmp/insere9-sem-banco/VORTALINEX.FDB\n"
    "[BDTARIFACAO]\nServer=x\nAdv=1\nAdvPath=/tmp/insere9-sem-banco/TARIFACAO.FDB\n";

// The program connects at its start and again for the run: the line is
// shown the first time only, and nobody is asked for another path.
TEST(PastaTravas, ConexaoPrincipalNomeiaAPastaUmaVezSemPergunta) {
  DiretorioConfiguracao cfg;
  cfg.Escreve(ConfiguracaoLocal);
  UsuarioRoteirizado ui;
  TMDados md(ui);
  std::string erro;

  EXPECT_FALSE(md.ConectaBancoDados(erro));
  EXPECT_FALSE(md.ConectaBancoDados(erro));

  EXPECT_EQ(ui.eventos, (std::vector<std::string>{"caixa:Aviso"}));
  ASSERT_EQ(ui.caixas.size(), 1u);
  EXPECT_EQ(ui.caixas[0].texto, Linha());
  EXPECT_EQ(ui.caixas[0].botoes, BotoesMensagem::Ok);
  EXPECT_EQ(erro, Linha());
}

// The tariffing database is tried in silence when it is merely missing; a
// lock folder the engine cannot use is named, or nothing would say why.
TEST(PastaTravas, ConexaoTarifasNomeiaAPasta) {
  DiretorioConfiguracao cfg;
  cfg.Escreve(ConfiguracaoLocal);
  UsuarioRoteirizado ui;
  TMDados md(ui);
  std::string erro;

  EXPECT_FALSE(md.ConectaBancoDadosTarifas(erro));

  ASSERT_EQ(ui.caixas.size(), 1u);
  EXPECT_EQ(ui.caixas[0].texto, Linha());
  EXPECT_EQ(erro, Linha());
}

}  // namespace
