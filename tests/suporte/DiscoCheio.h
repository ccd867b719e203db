// A database whose disk fills up: a small file system of its own, and the
// rows that take its last room.
#pragma once

#include <string>

class BancoTemporario;

// A 4 MB tmpfs in a fresh temporary directory. Mounting needs the privilege
// to do so (root in CI's container); Montado() tells whether it was given.
class SistemaArquivosPequeno {
 public:
  SistemaArquivosPequeno();
  ~SistemaArquivosPequeno();
  SistemaArquivosPequeno(const SistemaArquivosPequeno&) = delete;
  SistemaArquivosPequeno& operator=(const SistemaArquivosPequeno&) = delete;

  bool Montado() const { return montado_; }
  // Room made: the file system grows to 64 MB.
  bool Aumenta();
  // Nothing may be written there any more, by anyone.
  bool SomenteLeitura();
  // Its last byte taken, by a file of its own.
  bool Enche();
  const std::string& Diretorio() const { return diretorio_; }

 private:
  std::string diretorio_;
  bool montado_ = false;
};

// Fills the file system under `banco` with rows committed one by one (each
// in an autonomous transaction, so the refused one leaves the others), until
// the engine refuses one for lack of room. Returns the refusal's error code,
// 0 when the disk never filled.
long EncheDisco(const BancoTemporario& banco);
