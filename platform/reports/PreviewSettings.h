#pragma once
// What the preview remembers between reports (the user's settings, QSettings as the kit's
// save location keeps its folder): the zoom chosen last and the printer printed on last.

#include <QString>
#include <QStringList>

namespace zrep {

// The zoom's text as the preview's list shows it ("Largura da página", "150%"); empty when
// none was chosen yet.
QString rememberedZoom();
void rememberZoom(const QString& zoomText);

// The printer to propose: the one printed on last, when it is still installed (`installed`,
// the system's printers); else empty (the system's default stays).
QString proposedPrinter(const QStringList& installed);
void rememberPrinter(const QString& printerName);

}   // namespace zrep
