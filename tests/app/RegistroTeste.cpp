// Where the runs are kept: the folder chosen from the environment, and
// what happens when the system's folder cannot be used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ApoioApp.h"
#include "Registro.h"

namespace fs = std::filesystem;

namespace {

// Unset (nullopt) or set for the life of the object, put back afterwards.
class Ambiente {
 public:
  Ambiente(const char* nome, const std::optional<std::string>& valor) : nome_(nome) {
    if (const char* v = std::getenv(nome)) anterior_ = v;
    if (valor)
      setenv(nome, valor->c_str(), 1);
    else
      unsetenv(nome);
  }
  ~Ambiente() {
    if (anterior_)
      setenv(nome_.c_str(), anterior_->c_str(), 1);
    else
      unsetenv(nome_.c_str());
  }
  Ambiente(const Ambiente&) = delete;
  Ambiente& operator=(const Ambiente&) = delete;

 private:
  std::string nome_;
  std::optional<std::string> anterior_;
};

TEST(PastaRegistro, DaVariavelDoSistemaOuDoUsuario) {
  DiretorioTemporario raiz;
  const std::string sistema = raiz.Caminho() + "/log/insere9";       // its parent is there to make it in
  const std::string impossivel = raiz.Caminho() + "/nada/insere9";  // its parent is not
  fs::create_directory(raiz.Caminho() + "/log");
  struct Caso {
    const char* nome;
    std::optional<std::string> variavel, xdg;
    std::string pastaSistema, esperado;
  };
  const std::string casa = raiz.Caminho() + "/casa";
  const Caso casos[] = {
      {"Variavel", raiz.Caminho() + "/outra", std::nullopt, sistema, raiz.Caminho() + "/outra"},
      {"VariavelVaziaNaoConta", std::string(), std::nullopt, sistema, sistema},
      {"PastaDoSistema", std::nullopt, "/estado", sistema, sistema},
      {"EstadoDoUsuario", std::nullopt, raiz.Caminho() + "/estado", impossivel, raiz.Caminho() + "/estado/insere9"},
      {"EstadoRelativoNaoConta", std::nullopt, std::string("relativo"), impossivel, casa + "/.local/state/insere9"},
      {"SemEstado", std::nullopt, std::nullopt, impossivel, casa + "/.local/state/insere9"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Ambiente variavel(VariavelPastaRegistro, c.variavel), xdg("XDG_STATE_HOME", c.xdg), home("HOME", casa);
    EXPECT_EQ(PastaRegistro(c.pastaSistema), c.esperado);
  }
  // The system's folder was made where it could be, and only there.
  EXPECT_TRUE(fs::is_directory(sistema));
  EXPECT_FALSE(fs::exists(raiz.Caminho() + "/nada"));
}

}  // namespace
