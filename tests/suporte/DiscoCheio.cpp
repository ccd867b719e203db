/*
 * Gives tests a small tmpfs to grow, make read-only or fill, and fills a database's disk row by
 * row until the engine refuses one. If the temporary directory or the mount fails, Montado() stays
 * false. The destructor detaches the mount and removes the directory.
 */
#include "DiscoCheio.h"

#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "BancoTeste.h"
#include "IBErros.h"

SistemaArquivosPequeno::SistemaArquivosPequeno() {
  std::string modelo = (std::filesystem::temp_directory_path() / "insere9-cheio.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in `modelo` in place. On failure `diretorio_` stays empty, so the
  // destructor removes nothing.
  if (mkdtemp(modelo.data()) == nullptr) return;
  diretorio_ = modelo;
  montado_ = mount("tmpfs", diretorio_.c_str(), "tmpfs", 0, "size=4m") == 0;
}

SistemaArquivosPequeno::~SistemaArquivosPequeno() {
  // MNT_DETACH unmounts lazily, so files still open there do not make the unmount fail.
  if (montado_) umount2(diretorio_.c_str(), MNT_DETACH);
  if (!diretorio_.empty()) std::filesystem::remove(diretorio_);
}

bool SistemaArquivosPequeno::Aumenta() {
  return mount("tmpfs", diretorio_.c_str(), "tmpfs", MS_REMOUNT, "size=64m") == 0;
}

bool SistemaArquivosPequeno::SomenteLeitura() {
  return mount("tmpfs", diretorio_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
}

bool SistemaArquivosPequeno::Enche() {
  std::FILE* arquivo = std::fopen((diretorio_ + "/enche").c_str(), "wb");
  if (arquivo == nullptr) return false;
  const std::string bloco(4096, 'x');
  // Flushing after each 4096-byte block makes a full disk show up here as a short write or a
  // failed flush, which ends the loop.
  while (std::fwrite(bloco.data(), 1, bloco.size(), arquivo) == bloco.size() && std::fflush(arquivo) == 0) {
  }
  std::fclose(arquivo);
  std::error_code ec;
  // Succeeds only if `space` itself reported no error and saw 0 bytes available.
  return std::filesystem::space(diretorio_, ec).available == 0 && !ec;
}

long EncheDisco(const BancoTemporario& banco) {
  banco.Executa("CREATE TABLE ENCHE (S VARCHAR(2000))");
  try {
    banco.Executa(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 4000) DO BEGIN "
        "IN AUTONOMOUS TRANSACTION DO INSERT INTO ENCHE VALUES (LPAD('', 2000, UUID_TO_CHAR(GEN_UUID()))); "
        "I = I + 1; END END");
  } catch (const EIB_ISCError& erro) {
    return erro.ERRCODE;
  }
  return 0;
}
