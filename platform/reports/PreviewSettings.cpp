#include "reports/PreviewSettings.h"

#include <QSettings>

namespace zrep {

namespace {
const QString kZoomKey = QStringLiteral("visualizacao/zoom");
const QString kPrinterKey = QStringLiteral("impressao/impressora");
}   // namespace

QString rememberedZoom()
{
    return QSettings().value(kZoomKey).toString();
}

void rememberZoom(const QString& zoomText)
{
    if (!zoomText.isEmpty())
        QSettings().setValue(kZoomKey, zoomText);
}

QString proposedPrinter(const QStringList& installed)
{
    const QString last = QSettings().value(kPrinterKey).toString();
    return !last.isEmpty() && installed.contains(last) ? last : QString();
}

void rememberPrinter(const QString& printerName)
{
    // Printing to a file has no printer name: the printer chosen before stays proposed.
    if (!printerName.isEmpty())
        QSettings().setValue(kPrinterKey, printerName);
}

}   // namespace zrep
