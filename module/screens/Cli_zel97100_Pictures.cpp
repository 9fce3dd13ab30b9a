/*
 * Builds small status pictures pixel by pixel on an opaque background colour, and can turn that
 * colour transparent afterwards. The drawing function fills the whole square first, then the
 * chosen case combines the box, page and pixel-list helpers, later calls painting over earlier
 * ones. The coordinates are fixed and reach 15, so kPictureSize must be at least 16. Both public
 * functions return a new image and keep no state.
 */
#include "screens/Cli_zel97100_Pictures.h"

#include <initializer_list>
#include <utility>

namespace Cli_zel97100 {

namespace {

// 16-colour palette entries the pictures use.
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kSilver = qRgb(192, 192, 192);
const QRgb kGrey = qRgb(128, 128, 128);
const QRgb kGreen = qRgb(0, 128, 0);
const QRgb kRed = qRgb(255, 0, 0);

using Pixels = std::initializer_list<std::pair<int, int>>;

void plot(QImage& img, Pixels pixels, QRgb c, int dx = 0, int dy = 0)
{
    for (auto [x, y] : pixels)
        img.setPixel(x + dx, y + dy, c);
}

// Both corners are inclusive: 1, 1, 13, 13 covers 13 x 13 pixels, of which the inner 11 x 11 get
// the fill.
void box(QImage& img, int x0, int y0, int x1, int y1, QRgb border, QRgb fill)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            img.setPixel(x, y, (x == x0 || x == x1 || y == y0 || y == y1) ? border : fill);
}

// A tick three pixels thick, for the 13 x 13 box at (1,1).
const Pixels kTick = {
    {4, 6}, {4, 7}, {4, 8}, {5, 7}, {5, 8}, {5, 9}, {6, 8}, {6, 9}, {6, 10},
    {7, 7}, {7, 8}, {7, 9}, {8, 6}, {8, 7}, {8, 8}, {9, 5}, {9, 6}, {9, 7},
    {10, 4}, {10, 5}, {10, 6},
};

// Sheet of paper with a folded top-right corner, x 2..13, y 0..15.
void page(QImage& img)
{
    for (int y = 0; y <= 15; ++y)
        for (int x = 2; x <= 13; ++x) {
            // Row 0 skips x 10 to 13 and row 3 only x 13; from row 4 on nothing is cut. Skipped
            // pixels keep whatever the image held, so the background must be filled before.
            const bool corner = x - 9 > y;     // cut-off triangle of the fold
            if (corner)
                continue;
            // The last condition draws the diagonal from (9, 0) to (13, 4), which closes the
            // outline along the cut.
            const bool edge = x == 2 || y == 15 || x == 13 || y == 0 || x - 9 == y;
            img.setPixel(x, y, edge ? kBlack : kWhite);
        }
    plot(img, {{9, 1}, {9, 2}, {9, 3}, {10, 4}, {11, 4}, {12, 4}}, kBlack);   // the fold
}

} // namespace

QImage drawPicture(Picture p)
{
    QImage img(kPictureSize, kPictureSize, QImage::Format_RGB32);
    img.fill(pictureBackground());
    switch (p) {
    case Picture::None:
        break;
    case Picture::Check:
        box(img, 1, 1, 13, 13, kBlack, kWhite);
        plot(img, kTick, kBlack);
        break;
    case Picture::UnCheck:
        box(img, 1, 1, 13, 13, kBlack, kWhite);
        break;
    case Picture::GrayCheck:
        box(img, 1, 1, 13, 13, kGrey, kSilver);
        plot(img, kTick, kGrey);
        break;
    case Picture::Gray:
        box(img, 1, 1, 13, 13, kGrey, kSilver);
        break;
    case Picture::Convertido:
        page(img);
        // "O" and "K", 3 x 5 each, below the fold
        plot(img, {{4, 5}, {5, 5}, {6, 5}, {4, 6}, {6, 6}, {4, 7}, {6, 7}, {4, 8}, {6, 8},
                   {4, 9}, {5, 9}, {6, 9}}, kBlack);
        plot(img, {{8, 5}, {10, 5}, {8, 6}, {10, 6}, {8, 7}, {9, 7}, {8, 8}, {10, 8}, {8, 9},
                   {10, 9}}, kBlack);
        // the green tick under the letters
        plot(img, {{4, 11}, {4, 12}, {5, 12}, {5, 13}, {6, 13}, {6, 14}, {7, 14}, {7, 13},
                   {8, 13}, {8, 12}, {9, 12}, {9, 11}, {10, 11}, {10, 10}, {11, 10}, {11, 9},
                   {12, 9}, {12, 8}}, kGreen);
        break;
    case Picture::NaoConvertido:
        page(img);
        // Two strokes, each two pixels wide, run through rows 5 to 11 and meet at i = 3, where
        // both paint x 7 and 8 of row 8.
        for (int i = 0; i < 7; ++i) {
            plot(img, {{4 + i, 5 + i}, {5 + i, 5 + i}}, kRed);
            plot(img, {{10 - i, 5 + i}, {11 - i, 5 + i}}, kRed);
        }
        break;
    }
    return img;
}

// Works by colour alone, so any pixel of a picture that has exactly the background colour turns
// transparent too; a palette entry must therefore differ from it. The source image stays
// unchanged.
QImage withoutBackground(const QImage& picture)
{
    // Gives the pixels an alpha channel and the 32-bit layout that the QRgb cast below relies on.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb olive = pictureBackground().rgb();
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        // The alpha bits are forced on before comparing because rgb() returns an opaque value, so
        // only red, green and blue decide.
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] | 0xff000000u) == olive)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace Cli_zel97100
