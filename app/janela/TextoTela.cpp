/*
 * Decodes the bytes as strict UTF-8 and falls back to Latin-1 on any invalid sequence, since
 * Latin-1 accepts every byte.
 */
#include "TextoTela.h"

#include <QByteArrayView>
#include <QStringDecoder>

QString TextoParaTela(const std::string& bytes) {
  const QByteArrayView dados(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString texto = utf8.decode(dados);
  if (utf8.hasError()) return QString::fromLatin1(dados);
  return texto;
}
