#pragma once
// Small helpers of the screens.

#include "kit/Export.h"

#include <QString>

class QWidget;

namespace kit {

class TDBGrid;

// True when the text holds nothing but blanks (spaces, tabs, line breaks): a blank text is
// not information, so a criterion, an edit or a list variable that holds only blanks counts
// as not filled in.
ZKIT_EXPORT bool EmptyString(const QString& text);

// The text left-padded with "0" to the width ("7", 3 -> "007"). A longer text stays whole, so
// a criterion is never changed by cutting; width <= 0 leaves the text as it is.
ZKIT_EXPORT QString Ajusta(const QString& text, int width);

// The form in which the searches compare texts (the pick list's, the grids' search bar):
// without accents, case folded, so "Loja Estação" and "estacao" meet.
ZKIT_EXPORT QString searchForm(const QString& text);

// Index of the grid column bound to the field (exact name), -1 when none.
ZKIT_EXPORT int IndiceCol(const TDBGrid* grid, const QString& field);

// Enables or disables every widget inside the container (the container itself unchanged).
ZKIT_EXPORT void SetChildEnabled(QWidget* container, bool on);

} // namespace kit
