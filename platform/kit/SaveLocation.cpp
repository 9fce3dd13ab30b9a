/*
 * Builds the path a save dialog starts from and keeps the last used folder in QSettings.
 * proposedSavePath joins saveFolder() with proposedFileName(), which passes each part through
 * cleanPart. rememberSaveFolder writes the key that the next saveFolder() reads.
 */
#include "kit/SaveLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kit {

namespace {

const QString kFolderKey = QStringLiteral("salvar/pasta");

QString cleanPart(const QString& part)
{
    QString out;
    bool blank = false;
    for (const QChar c : part.trimmed()) {
        // Tested before the control characters, so a tab counts as a blank instead of turning into
        // "_". The blank is written only when another character follows: "a\t b/c" gives "a b_c".
        if (c.isSpace()) {
            blank = true;
            continue;
        }
        if (blank)
            out += QLatin1Char(' ');
        blank = false;
        const bool refused = c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c);
        out += refused ? QLatin1Char('_') : c;
    }
    return out;
}

}   // namespace

QString proposedFileName(const QStringList& parts, const QString& extension, const QDate& day)
{
    QStringList kept;
    for (const QString& p : parts) {
        const QString c = cleanPart(p);
        if (!c.isEmpty())
            kept << c;
    }
    if (kept.isEmpty())
        kept << QStringLiteral("relatorio");
    // An invalid QDate leaves the name undated.
    if (day.isValid())
        kept << day.toString(QStringLiteral("dd-MM-yyyy"));
    QString ext = extension;
    // "pdf" and ".pdf" give the same name; one leading dot is dropped.
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    return kept.join(QStringLiteral(" - ")) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

QString saveFolder()
{
    const QString last = QSettings().value(kFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void rememberSaveFolder(const QString& chosenPath)
{
    if (chosenPath.isEmpty())
        return;
    // absolutePath() drops the last component, so chosenPath has to be the file's path.
    QSettings().setValue(kFolderKey, QFileInfo(chosenPath).absolutePath());
}

QString proposedSavePath(const QStringList& parts, const QString& extension, const QDate& day)
{
    return QDir(saveFolder()).filePath(proposedFileName(parts, extension, day));
}

}   // namespace kit
