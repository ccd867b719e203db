// The window's dialogs on their own, for tests/windows/janela-wine.sh to
// answer with the keyboard under Xvfb: each mode opens one dialog and prints
// the answer it gave the program, so that the script sees the answer rather
// than the picture.
//   teste_dialogos.exe pergunta | aviso | administrador
#include <windows.h>

#include <cstdio>
#include <string>

#include "Dialogos.h"

namespace {

const char* nome(RespostaMensagem r) {
  switch (r) {
    case RespostaMensagem::Ok: return "OK";
    case RespostaMensagem::Sim: return "Sim";
    case RespostaMensagem::Nao: return "Não";
    case RespostaMensagem::Cancelar: break;
  }
  return "Cancelar";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string modo = argc > 1 ? argv[1] : "";
  if (modo == "pergunta") {
    std::printf("%s\n", nome(CaixaMensagem(nullptr, "Pergunta do teste",
                                           "Banco de dados não localizado.\rDeseja informar outro caminho?",
                                           IconeMensagem::Aviso, BotoesMensagem::SimNao)));
  } else if (modo == "aviso") {
    std::printf("%s\n", nome(CaixaMensagem(nullptr, "Aviso do teste", "Só uma informação.", IconeMensagem::Informacao,
                                           BotoesMensagem::Ok)));
  } else if (modo == "administrador") {
    const auto credenciais = DialogoAdministrador(nullptr, "SYSDBA");
    if (credenciais)
      std::printf("usuário %s, senha %s\n", credenciais->usuario.c_str(), credenciais->senha.c_str());
    else
      std::printf("cancelado\n");
  } else {
    std::fprintf(stderr, "uso: teste_dialogos.exe pergunta | aviso | administrador\n");
    return 64;
  }
  return 0;
}
