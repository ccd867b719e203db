// A private configuration directory per test: WINDIR points at a fresh
// temporary directory, and is put back as it was afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Plataforma.h"

// What joins a folder and a file name in the paths the program gives back.
#ifdef _WIN32
inline const std::string Barra = "\\";
#else
inline const std::string Barra = "/";
#endif

// The environment as the program reads it (UTF-8, wide on Windows).
inline void DefineAmbiente(const char* nome, const std::string& valor) {
#ifdef _WIN32
  _wputenv_s(Plataforma::Largo(nome).c_str(), Plataforma::Largo(valor).c_str());
#else
  setenv(nome, valor.c_str(), 1);
#endif
}

inline void RemoveAmbiente(const char* nome) {
#ifdef _WIN32
  _wputenv_s(Plataforma::Largo(nome).c_str(), L"");
#else
  unsetenv(nome);
#endif
}

// A new empty folder under the system's temporary one; "" when none could be made.
inline std::string PastaTemporaria(const std::string& prefixo) {
#ifdef _WIN32
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  for (unsigned i = 0; i < 1000 && !ec; ++i) {
    const fs::path p = base / Plataforma::Caminho(prefixo + std::to_string(std::rand()) + "-" + std::to_string(i));
    if (fs::create_directory(p, ec)) return Plataforma::Texto(p);
  }
  return "";
#else
  std::string modelo = "/tmp/" + prefixo + "XXXXXX";
  return mkdtemp(modelo.data()) != nullptr ? modelo : "";
#endif
}

class AmbienteConfiguracao : public ::testing::Test {
 protected:
  void SetUp() override {
    windirAnterior_ = Plataforma::Variavel("WINDIR");
    diretorio_ = PastaTemporaria("insere9-cfg-");
    ASSERT_NE(diretorio_, "");
    DefineAmbiente("WINDIR", diretorio_);
  }

  void TearDown() override {
    if (windirAnterior_) DefineAmbiente("WINDIR", *windirAnterior_);
    else RemoveAmbiente("WINDIR");
    std::error_code ec;
    std::filesystem::remove_all(Plataforma::Caminho(diretorio_), ec);
  }

  // Writes the file byte for byte (no line-end translation).
  void Escreve(const std::string& conteudo, const std::string& nome = "VORTALINEX.INI") {
    std::ofstream f(Plataforma::Caminho(diretorio_ + Barra + nome), std::ios::binary | std::ios::trunc);
    f << conteudo;
    ASSERT_TRUE(f.good());
  }

  const std::string& Diretorio() const { return diretorio_; }

 private:
  std::string diretorio_;
  std::optional<std::string> windirAnterior_;
};
