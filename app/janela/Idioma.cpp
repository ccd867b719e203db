/*
 * Installs Qt's pt_BR translation under the application, and names the standard buttons of message
 * boxes and button boxes in Portuguese itself when no translation is installed. The QPointer is
 * the shared state: InstalaTraducaoToolkit replaces it, TraducaoToolkitInstalada reads it, and
 * nomeia does nothing when it is set.
 */
#include "Idioma.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTranslator>

namespace {

// The QPointer turns null if the application deletes the translator, so TraducaoToolkitInstalada
// then reports none.
QPointer<QTranslator> traducao;  // a child of the application

struct TextoBotao {
  QDialogButtonBox::StandardButton botao;
  const char* texto;  // UTF-8, with the translation's accelerators
};

// The texts Qt's pt_BR translation gives these buttons.
const TextoBotao TextosPadrao[] = {
    {QDialogButtonBox::Ok, "OK"},
    {QDialogButtonBox::Yes, "&Sim"},
    {QDialogButtonBox::No, "&Não"},
    {QDialogButtonBox::Cancel, "Cancelar"},
};

template <class Caixa, class Botao>
void nomeia(Caixa& caixa) {
  if (TraducaoToolkitInstalada()) return;
  for (const TextoBotao& t : TextosPadrao)
    if (QAbstractButton* b = caixa.button(static_cast<Botao>(t.botao))) b->setText(QString::fromUtf8(t.texto));
}

}  // namespace

bool InstalaTraducaoToolkit(const QString& diretorio) {
  if (traducao) {
    QCoreApplication::removeTranslator(traducao);
    delete traducao;
  }
  auto* nova = new QTranslator(QCoreApplication::instance());
  // A failed load or install deletes the new translator and leaves traducao null, because any
  // earlier translator was already removed above.
  if (!nova->load(QStringLiteral("qtbase_pt_BR"), diretorio) || !QCoreApplication::installTranslator(nova)) {
    delete nova;
    return false;
  }
  traducao = nova;
  return true;
}

bool TraducaoToolkitInstalada() { return !traducao.isNull(); }

void TextosDosBotoes(QMessageBox& caixa) { nomeia<QMessageBox, QMessageBox::StandardButton>(caixa); }

void TextosDosBotoes(QDialogButtonBox& botoes) {
  nomeia<QDialogButtonBox, QDialogButtonBox::StandardButton>(botoes);
}
