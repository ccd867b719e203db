// A private configuration directory per test: WINDIR points at a fresh
// temporary directory, and is put back as it was afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

class AmbienteConfiguracao : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("WINDIR")) windirAnterior_ = v;
    char modelo[] = "/tmp/insere9-cfg-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    diretorio_ = modelo;
    setenv("WINDIR", diretorio_.c_str(), 1);
  }

  void TearDown() override {
    if (windirAnterior_) setenv("WINDIR", windirAnterior_->c_str(), 1);
    else unsetenv("WINDIR");
    std::error_code ec;
    std::filesystem::remove_all(diretorio_, ec);
  }

  // Writes the file byte for byte (no line-end translation).
  void Escreve(const std::string& conteudo, const std::string& nome = "VORTALINEX.INI") {
    std::ofstream f(diretorio_ + "/" + nome, std::ios::binary | std::ios::trunc);
    f << conteudo;
    ASSERT_TRUE(f.good());
  }

  const std::string& Diretorio() const { return diretorio_; }

 private:
  std::string diretorio_;
  std::optional<std::string> windirAnterior_;
};
