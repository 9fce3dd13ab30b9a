// How a page reads: header parts that do not run into each other, long record values that
// wrap instead of being cut, and PDF text that searches and copies as typed (no ligatures).

#include "ReportsTest.h"

#include "reports/Bound.h"
#include "reports/PdfOutput.h"
#include "reports/ScreenRunner.h"

#include <QImage>
#include <QPainter>

namespace {

using reptest::context;
using reptest::layout;
using reptest::table;

// operatorLength counts the whole operator text, including the seven characters of "0001 - ", but
// not the "Operador: " label that the page puts before it.
struct HeaderCase {
    const char* name;
    const char* orientation;
    int operatorLength;
    bool cut;
};

class ReportPageHeader : public ::testing::TestWithParam<HeaderCase> {};

// The standard header's second line: screen and report left, operator centred, emission right.
TEST_P(ReportPageHeader, OperatorIsCutWithinItsThirdOnlyWhenTheLineIsFull)
{
    const HeaderCase& c = GetParam();
    const auto t = table("cds", {"A"}, {{"1"}});
    zrep::ReportContext ctx = context({{"dts", t.get()}});
    // The name is cut to fill up the wanted length: 21 gives 14 characters, "Maria Aparecid", and
    // 50 gives 43. The name has 51 characters, so 58 is the longest length a case can ask for; the
    // assertion below catches more.
    ctx.operatorText =
        QStringLiteral("0001 - ")
        + QStringLiteral("Maria Aparecida dos Santos Oliveira Figueiredo Lima").left(c.operatorLength - 7);
    ASSERT_EQ(ctx.operatorText.size(), c.operatorLength);
    const zrep::Report r(
        layout(QStringLiteral("<report title=\"Conferência do Fechamento de Cupom\" orientation=\"%1\">"
                              "<table source=\"dts\"><column field=\"A\"/></table></report>")
                   .arg(QLatin1String(c.orientation))),
        ctx);
    const QStringList texts = r.pageTexts(0);
    // The texts are read by position below, so their number is asserted first. Without a company
    // text the order is title, screen and report, operator, emission.
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts[0], "Conferência do Fechamento de Cupom");
    EXPECT_EQ(texts[1], "Tela ZEL97199 · Relatório ZEL971");
    EXPECT_EQ(texts[3], "Emissão: 05/03/2024 14:30");
    if (c.cut) {
        EXPECT_TRUE(texts[2].startsWith("Operador: 0001 - Maria")) << texts[2].toStdString();
        EXPECT_TRUE(texts[2].endsWith(QStringLiteral("…"))) << texts[2].toStdString();
        // Within its third of the line: no wider than the room between the other two.
        const QFontMetricsF fm(zrep::reportFont(8, false));
        // The page width less 24 mm, turned into layout units and divided by three. The text is
        // measured in the 8 point regular font, with its label and ellipsis included.
        const double third = (r.pageSizeMm().width() - 24) * zrep::kUnitsPerMm / 3;
        EXPECT_LE(fm.horizontalAdvance(texts[2]), third) << texts[2].toStdString();
    } else {
        EXPECT_EQ(texts[2], "Operador: " + ctx.operatorText);
    }
}

// The same page width must take 21 characters whole and cut 50, so the limit is tested from both
// sides in portrait.
INSTANTIATE_TEST_SUITE_P(Lengths, ReportPageHeader,
                         ::testing::Values(HeaderCase {"PortraitShortName", "portrait", 21, false},
                                           HeaderCase {"PortraitFiftyCharacters", "portrait", 50, true},
                                           HeaderCase {"LandscapeShortName", "landscape", 21, false}),
                         [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// Two columns leave each value about half the line, too little for the branch and the serial. The
// short status after them must still follow in order.
TEST(ReportRecord, LongValuesWrapWholeInsteadOfBeingCut)
{
    const QString branch =
        QStringLiteral("0001 - Supermercado Bom Preço da Avenida Presidente Juscelino Kubitschek de Oliveira");
    const QString serial = QStringLiteral("BE091234567890123456789012345678901234567890");
    const auto t = table("cds", {"FILIAL", "SERIE", "STATUS"}, {{branch, serial, "Pendente"}});
    const zrep::Report r(layout(QStringLiteral("<report title=\"R\"><record source=\"dts\" columns=\"2\">"
                                               "<field label=\"Filial\" name=\"FILIAL\"/>"
                                               "<field label=\"Nº de série\" name=\"SERIE\" bold=\"true\"/>"
                                               "<field label=\"Status\" name=\"STATUS\"/></record></report>")),
                         context({{"dts", t.get()}}));
    const QStringList texts = r.pageTexts(0);
    // A wrapped value comes back as several texts. Joined with nothing between them, a value
    // broken inside a word, like the serial without spaces, reads whole again.
    const QString all = texts.join(QString());
    EXPECT_FALSE(all.contains(QStringLiteral("…"))) << texts.join('|').toStdString();
    QString joined = texts.join(' ');
    EXPECT_TRUE(joined.contains("Avenida")) << joined.toStdString();
    // The branch breaks at spaces, which may be lost at the line ends, so both sides are compared
    // without any. The copy is needed because remove() changes the string it is called on.
    EXPECT_TRUE(texts.join(QString()).remove(' ').contains(QString(branch).remove(' ')))
        << texts.join('|').toStdString();
    // The tail is what cutting would lose first, so finding the last 20 characters shows that the
    // serial was printed to its end.
    EXPECT_TRUE(all.contains(serial.right(20))) << texts.join('|').toStdString();
    EXPECT_TRUE(reptest::inOrder(joined, {"Filial:", "Supermercado", "Kubitschek", "Status:", "Pendente"}))
        << joined.toStdString();
}

TEST(ReportPdfText, SearchesAndCopiesAsTypedWithoutLigatures)
{
    if (!reptest::havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The sentence is full of "fi" and "fl", the pairs that fonts like to draw as a single glyph.
    const auto t = table("cds", {"TEXTO"}, {{"Confira o cupom fiscal e a reflexão do fluxo"}});
    const zrep::Report r(layout(QStringLiteral("<report title=\"Conferência fiscal\"><table source=\"dts\">"
                                               "<column title=\"Texto\" field=\"TEXTO\"/></table></report>")),
                         context({{"dts", t.get()}}));
    const QString pdf = reptest::outputDir("engine") + "/ligaduras.pdf";
    zrep::writePdf(r, pdf);
    const QString text = reptest::pdfText(pdf);
    for (const char* word : {"Confira", "fiscal", "reflexão", "fluxo", "Conferência"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << "\n" << text.toStdString();
    // U+FB01 and U+FB02 are the single characters for the "fi" and "fl" ligatures. With them in
    // the PDF, a search for "fiscal" as typed would find nothing.
    EXPECT_FALSE(text.contains(QChar(0xFB01)) || text.contains(QChar(0xFB02))) << text.toStdString();
}

struct CompanyCase {
    const char* name;
    const char* company;
    const char* cnpj;
    const char* expected;
};

class ReportCompanyText : public ::testing::TestWithParam<CompanyCase> {};

TEST_P(ReportCompanyText, NameAndTaxIdInTheirForm)
{
    const CompanyCase& c = GetParam();
    EXPECT_EQ(zrep::companyText(QString::fromUtf8(c.company), QString::fromUtf8(c.cnpj)),
              QString::fromUtf8(c.expected));
}

// Fourteen digits are grouped 2-3-3-4-2, so 12345678000190 becomes 12.345.678/0001-90. A number
// already in that form stays the same, one such as 123 keeps its label but gets no grouping, and
// the separator appears only when both parts exist.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReportCompanyText,
    ::testing::Values(CompanyCase {"Both", "Comercial Zé Ltda", "12345678000190",
                                   "Comercial Zé Ltda · CNPJ 12.345.678/0001-90"},
                      CompanyCase {"AlreadyFormed", "Loja", "12.345.678/0001-90", "Loja · CNPJ 12.345.678/0001-90"},
                      CompanyCase {"NotFourteenDigitsAsGiven", "", "123", "CNPJ 123"},
                      CompanyCase {"NameOnly", "Loja", "", "Loja"}, CompanyCase {"Nothing", "", "", ""}),
    [](const ::testing::TestParamInfo<CompanyCase>& i) { return std::string(i.param.name); });

TEST(ReportPageHeader, CarriesTheCompanyAndItsLogoAtTheRight)
{
    const auto t = table("cds", {"A"}, {{"1"}});
    zrep::ReportContext ctx = context({{"dts", t.get()}});
    ctx.companyText = QStringLiteral("Comercial Zé Ltda · CNPJ 12.345.678/0001-90");
    // Solid blue, so that the painted logo can be found by its colour in the page image.
    ctx.logo = QImage(80, 40, QImage::Format_RGB32);
    ctx.logo.fill(QColor(0, 0, 255));
    const zrep::Report r(
        layout(QStringLiteral(
            "<report title=\"Conferência\"><table source=\"dts\"><column field=\"A\"/></table></report>")),
        ctx);
    const std::vector<zrep::TextBox> boxes = r.pageTextBoxes(0);
    // With a company text set, it comes second, directly after the title, ahead of the screen and
    // report line.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Conferência");
    EXPECT_EQ(boxes[1].text, ctx.companyText);
    EXPECT_NEAR(boxes[1].mm.top(), boxes[0].mm.top(), 0.01);   // on the title's line, at its right
    // The logo is painted at the header's right and the header's texts end left of it.
    QImage page(QSize(1240, 1754), QImage::Format_RGB32);
    // A new QImage has undefined pixels, and stray blue ones would be taken for the logo.
    page.fill(Qt::white);
    QPainter p(&page);
    r.paint(p, 0, QRectF(QPointF(0, 0), QSizeF(page.size())));
    p.end();
    const double pxPerMm = page.width() / r.pageSizeMm().width();
    // Starts at the page width, meaning nothing found, and shrinks to the leftmost blue pixel in
    // the top 40 mm. White fails the test on red and black fails it on blue, so neither paper nor
    // text counts.
    double logoLeft = page.width();
    for (int y = 0; y < int(40 * pxPerMm); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qBlue(page.pixel(x, y)) > 200 && qRed(page.pixel(x, y)) < 60)
                logoLeft = std::min(logoLeft, double(x));
    ASSERT_LT(logoLeft, page.width()) << "no logo painted";
    EXPECT_GT(logoLeft / pxPerMm, r.pageSizeMm().width() / 2);
    // Only boxes starting in the top 25 mm are compared, because the table further down may use
    // the full width. Pixels are turned back into millimetres, with 0.1 mm allowed for rounding.
    for (const zrep::TextBox& b : boxes) {
        if (b.mm.top() < 25) {
            EXPECT_LE(b.mm.right(), logoLeft / pxPerMm + 0.1) << b.text.toStdString();
        }
    }
}

}   // namespace
