// Saves the whole screen of the X display as a PNG: insere9-captura-tela FILE.
// Used under Xvfb for the README's picture of the window.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication aplicacao(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s ARQUIVO.png\n", argv[0]);
    return 2;
  }
  QScreen* tela = QGuiApplication::primaryScreen();
  if (tela == nullptr) return 1;
  const QPixmap imagem = tela->grabWindow(0);
  if (imagem.isNull() || !imagem.save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
  return 0;
}
