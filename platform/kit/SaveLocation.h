#pragma once
// Where a file the user saves goes: a proposed name that says what it holds (the report or
// grid, what it covers, the day) in the folder the user saved to last, else their
// documents folder. The reports' "Salvar PDF" and the grids' CSV export share it.
//
//     const QString path = QFileDialog::getSaveFileName(owner, title,
//                              kit::proposedSavePath({"Pré-Validação", "0001-001"}, "pdf"), filter);
//     if (!path.isEmpty()) kit::rememberSaveFolder(path);

#include "kit/Export.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace kit {

// A file name from its parts: accents kept, each character a file system refuses (/ \ : * ?
// " < > | and control characters) becomes "_", runs of blanks one blank; parts joined by
// " - ", the day (dd-MM-yyyy) last, then the extension. "relatorio" when every part is empty.
ZKIT_EXPORT QString proposedFileName(const QStringList& parts, const QString& extension,
                                     const QDate& day = QDate::currentDate());

// The folder of the last save (QSettings "salvar/pasta"), when it still exists; otherwise
// the user's documents folder (QStandardPaths), else their home.
ZKIT_EXPORT QString saveFolder();

// Remembers the folder of a path the user chose.
ZKIT_EXPORT void rememberSaveFolder(const QString& chosenPath);

// saveFolder() joined with proposedFileName().
ZKIT_EXPORT QString proposedSavePath(const QStringList& parts, const QString& extension,
                                     const QDate& day = QDate::currentDate());

}   // namespace kit
