#pragma once
// The screens' help ("Ajuda", F1): one HTML page per screen code, shipped beside the
// binaries (help/<code>.html, as the report layouts are), shown in a plain text browser.
//
// The page may show pictures that live only in the program: each is given by name
// (helpPictures) and the page names it as <img src="tela:NAME">; the toolbar's buttons are
// there as "tela:botao-<objectName>" (their icons as the screen shows them).
//
// The viewer is modal and, like a message box, its closing is no activation of the screen
// below (which would set its tabs back).
#include "kit/Export.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QDialog;
class QWidget;

namespace kit {

using HelpPictures = std::vector<std::pair<QString, QImage>>;

// Folders looked in, in order: <binaries>/help, <binaries>/../help; tests may set their own
// (an empty list puts the default back).
ZKIT_EXPORT QStringList helpFolders();
ZKIT_EXPORT void setHelpFolders(const QStringList& folders);

// The page of the code, "" when none is shipped.
ZKIT_EXPORT QString helpPageFor(const QString& screenCode);

// Shows the page (objectNames "frmAjuda", text browser "txbAjuda"); false when there is no
// page for the code (the caller says so).
ZKIT_EXPORT bool showHelpPage(QWidget* owner, const QString& screenCode, const HelpPictures& pictures);

// Tests: a function that receives the viewer, filled and shown modeless, in place of its
// modal loop (it is closed after). Clear it with {}.
ZKIT_EXPORT void setHelpViewerDriver(std::function<void(QDialog&)> driver);

}   // namespace kit
