#pragma once
// The six 16 x 16 pictures of the closings grid, drawn pixel by pixel in the 16-colour
// palette on an olive background, and the copy that the cell painter uses, in which olive
// lets the cell's background through.
#include "screens/Cli_zel97100_Rules.h"

#include <QColor>
#include <QImage>

namespace Cli_zel97100 {

inline constexpr int kPictureSize = 16;
inline QColor pictureBackground() { return QColor(128, 128, 0); }

// The picture as stored in its image component: olive background, opaque.
QImage drawPicture(Picture p);

// The same picture with every olive pixel transparent.
QImage withoutBackground(const QImage& picture);

} // namespace Cli_zel97100
