// The six grid pictures: 16 x 16, olive background, the drawing each kind promises.
#include "screens/Cli_zel97100_Pictures.h"

#include <gtest/gtest.h>

#include <set>

using namespace Cli_zel97100;

namespace {

// Counts the pixels of one colour. Both sides are forced to alpha 255 first, so only red, green
// and blue decide and the image's alpha has no influence.
int countColour(const QImage& img, QRgb c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) | 0xff000000u) == (c | 0xff000000u);
    return n;
}

// qRgb() already gives an opaque value, so comparisons with olive need the alpha mask on the
// pixel's side only.
const QRgb olive = qRgb(128, 128, 0);

} // namespace

TEST(Pictures, BoxesHaveBorderFillAndTick)
{
    struct Case {
        Picture p;
        QRgb border, fill;
        bool tick;
    };
    // The tick has no colour of its own: it is drawn in the border's, so the grey tick is 128 on a
    // 192 fill.
    const Case cases[] = {
        {Picture::Check, qRgb(0, 0, 0), qRgb(255, 255, 255), true},
        {Picture::UnCheck, qRgb(0, 0, 0), qRgb(255, 255, 255), false},
        {Picture::GrayCheck, qRgb(128, 128, 128), qRgb(192, 192, 192), true},
        {Picture::Gray, qRgb(128, 128, 128), qRgb(192, 192, 192), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.p));
        const QImage img = drawPicture(c.p);
        ASSERT_EQ(img.size(), QSize(16, 16));
        EXPECT_EQ(img.pixel(0, 0) | 0xff000000u, olive);
        EXPECT_EQ(img.pixel(15, 15) | 0xff000000u, olive);
        // These points fix the box's place: its border passes through (1, 1) and (13, 7), while
        // the corners of the image stay olive. Moving the box by one pixel would fail here.
        EXPECT_EQ(img.pixel(1, 1) | 0xff000000u, c.border | 0xff000000u);
        EXPECT_EQ(img.pixel(13, 7) | 0xff000000u, c.border | 0xff000000u);
        EXPECT_EQ(img.pixel(3, 3) | 0xff000000u, c.fill | 0xff000000u);
        // the tick crosses the box's middle; an empty box has only its fill there
        const QRgb middle = img.pixel(6, 9) | 0xff000000u;
        if (c.tick)
            EXPECT_EQ(middle, c.border | 0xff000000u);
        else
            EXPECT_EQ(middle, c.fill | 0xff000000u);
    }
}

TEST(Pictures, StatusPagesShowTheirSigns)
{
    const QImage ok = drawPicture(Picture::Convertido);
    const QImage err = drawPicture(Picture::NaoConvertido);
    for (const QImage& page : {ok, err}) {
        EXPECT_EQ(page.pixel(0, 8) | 0xff000000u, olive);        // left of the sheet
        EXPECT_EQ(page.pixel(5, 14) | 0xff000000u, qRgb(255, 255, 255) | 0xff000000u);
        EXPECT_GT(countColour(page, qRgb(0, 0, 0)), 20);          // outline (and letters)
    }
    // The wanted colour has a lower bound, so small changes to the drawing pass, while the other
    // page's colour must be wholly absent. That keeps approved and failed from being confused.
    EXPECT_GT(countColour(ok, qRgb(0, 128, 0)), 8);               // the green tick
    EXPECT_EQ(countColour(ok, qRgb(255, 0, 0)), 0);
    EXPECT_GT(countColour(err, qRgb(255, 0, 0)), 12);             // the red cross
    EXPECT_EQ(countColour(err, qRgb(0, 128, 0)), 0);
}

TEST(Pictures, SixDistinctPicturesAndTransparentCopies)
{
    // Equal pixel data collapses into one entry: if two kinds were drawn alike, the set would end
    // with 5 entries instead of 6.
    std::set<QByteArray> distinct;
    for (Picture p : {Picture::Check, Picture::UnCheck, Picture::Gray, Picture::GrayCheck,
                      Picture::Convertido, Picture::NaoConvertido}) {
        const QImage img = drawPicture(p);
        // This constructor copies the bytes, so the entry stays valid after img is gone.
        distinct.insert(QByteArray(reinterpret_cast<const char*>(img.constBits()), int(img.sizeInBytes())));
        const QImage clear = withoutBackground(img);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Transparency goes by colour alone, so olive anywhere, even inside a drawing, has
                // to become clear, and every other pixel has to stay fully opaque.
                const bool isOlive = (img.pixel(x, y) | 0xff000000u) == olive;
                EXPECT_EQ(qAlpha(clear.pixel(x, y)), isOlive ? 0 : 255) << x << "," << y;
            }
    }
    EXPECT_EQ(distinct.size(), 6u);
}
