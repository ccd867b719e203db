// Saves the X display's screen, or a rectangle of it, as a PNG:
//   insere9-captura-tela FILE [X Y WIDTH HEIGHT]
// Used under Xvfb for the README's picture of the window.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QGuiApplication aplicacao(argc, argv);
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "uso: %s ARQUIVO.png [X Y LARGURA ALTURA]\n", argv[0]);
    return 2;
  }
  QScreen* tela = QGuiApplication::primaryScreen();
  if (tela == nullptr) return 1;
  int x = 0, y = 0, largura = -1, altura = -1;
  if (argc == 6) {
    x = std::atoi(argv[2]);
    y = std::atoi(argv[3]);
    largura = std::atoi(argv[4]);
    altura = std::atoi(argv[5]);
  }
  const QPixmap imagem = tela->grabWindow(0, x, y, largura, altura);
  if (imagem.isNull() || !imagem.save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
  return 0;
}
