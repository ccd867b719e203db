// The window speaks Brazilian Portuguese only: its own texts are written so,
// and the toolkit's (standard buttons, the log's context menu) come from Qt's
// pt_BR translation whatever the machine's locale, since the people who read
// these boxes are the same wherever the program runs.
#pragma once

#include <QLibraryInfo>
#include <QString>

class QDialogButtonBox;
class QMessageBox;

// Loads qtbase_pt_BR from `diretorio` (Qt's own translations unless told
// otherwise) and installs it in place of any loaded before. False, and no
// translation installed, when the file is missing or unreadable.
bool InstalaTraducaoToolkit(
    const QString& diretorio = QLibraryInfo::path(QLibraryInfo::TranslationsPath));
bool TraducaoToolkitInstalada();

// Without the translation the standard buttons would read "Yes", "No",
// "Cancel": these name them in Portuguese themselves then.
void TextosDosBotoes(QMessageBox& caixa);
void TextosDosBotoes(QDialogButtonBox& botoes);
