#pragma once
// Qt's own texts (the print and file dialogs, the text edits' context menu, the standard
// buttons) in Portuguese, for every program of the client: each calls this once after
// creating its application. The translations are Debian's qt6-translations-l10n.

#include "kit/Export.h"

#include <QString>

namespace kit {

// Loads Qt's Brazilian Portuguese translations into the running application; false when
// they are not installed (the texts then stay in English; nothing else changes).
ZKIT_EXPORT bool installQtTranslations();

// Where installQtTranslations looks (Qt's translations folder).
ZKIT_EXPORT QString qtTranslationsFolder();

}   // namespace kit
