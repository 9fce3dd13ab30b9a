/*
 * Finds the layout files of a report code and makes a list entry of each, with its title, path and
 * first data source. The first root that has the code's folder settles the list, even if the
 * folder holds no layout; roots are not merged. Each file is read in full for this, so a listing
 * costs one parse per file.
 */
#include "reports/LayoutFolders.h"

#include "reports/LayoutReader.h"
#include "reports/ReportError.h"

#include <QCoreApplication>
#include <QDir>

namespace zrep {

QStringList defaultReportRoots()
{
    const QString app = QCoreApplication::applicationDirPath();
    return {app + QStringLiteral("/reports"), QDir::cleanPath(app + QStringLiteral("/../reports"))};
}

std::vector<kit::ReportLayout> listLayouts(const QString& code, const QStringList& roots)
{
    for (const QString& root : roots) {
        const QDir dir(root + QLatin1Char('/') + code);
        // An empty code would name the root itself, so it matches no folder and ends in the
        // exception below.
        if (code.isEmpty() || !dir.exists())
            continue;
        std::vector<kit::ReportLayout> out;
        for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
            // The file name stands in as the entry's name until the title has been read.
            kit::ReportLayout entry{f.completeBaseName(), f.absoluteFilePath()};
            try {
                const Layout l = readLayoutFile(f.absoluteFilePath());
                entry.name = l.title;
                // The base screen refuses a layout whose data source it has not open.
                for (const Band& b : l.bands)
                    if (!b.source.isEmpty()) {
                        entry.dataSource = b.source;
                        break;
                    }
            } catch (const ReportError&) {
                // Listed under its file name; printing it tells what is wrong.
            }
            out.push_back(entry);
        }
        return out;
    }
    const QString looked = roots.isEmpty() ? code : QDir::toNativeSeparators(roots.front() + QLatin1Char('/') + code);
    throw kit::LayoutFolderMissing(code, looked);
}

kit::LayoutProvider folderProvider(const QStringList& roots)
{
    // The roots are copied into the function, and the folder is read again at each call.
    return [roots](const QString& code) { return listLayouts(code, roots); };
}

} // namespace zrep
