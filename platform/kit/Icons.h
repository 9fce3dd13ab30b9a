#pragma once
// Icons of the kit's buttons. A button's icon goes through withDisabledLook so a disabled
// button is plainly greyed: the style's own disabled form leaves grey line drawings (most of
// the standard pixmaps) looking the same as enabled.

#include "kit/Export.h"

#include <QIcon>

namespace kit {

// The icon with explicit disabled pixmaps: a washed-out grey copy at part opacity, for the
// sizes the kit's buttons use (16, 20, 24 and 32 pixels).
ZKIT_EXPORT QIcon withDisabledLook(const QIcon& icon);

// The greyed copy of one pixmap (what withDisabledLook uses).
ZKIT_EXPORT QPixmap disabledPixmap(const QPixmap& normal);

ZKIT_EXPORT QIcon helpIcon();       // a white "?" on a blue disc
ZKIT_EXPORT QIcon calendarIcon();   // a calendar page: red header, two rings, a grid of days

} // namespace kit
