// The approval screen's help page as a clerk opens it (Ajuda / F1): shipped beside the
// binaries, it explains every status and picture of the grid, every finding of the
// pre-validation and every cancellation blocker, and every picture it shows is there.
#include "ScreenHarness.h"

#include "kit/HelpViewer.h"
#include "kit/Messages.h"

#include <QAction>
#include <QDialog>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace approvaltest;

namespace {

// What one opening of the help gave. shown counts how often the driver was handed a dialog, so a
// test can tell no dialog (0) from exactly one (1); if there were several, html and text keep the
// last one's.
struct ShownPage {
    int shown = 0;
    QString html;
    QString text;
};

// Opens the help through the given action, or by clicking sbtAjuda when trigger is null. The
// driver fills page while trigger() or click() is still running, so the result is complete when
// they return.
ShownPage openHelp(ScreenHarness& h, QAction* trigger)
{
    ShownPage page;
    kit::setHelpViewerDriver([&](QDialog& d) {
        ++page.shown;
        auto* browser = d.findChild<QTextBrowser*>(QStringLiteral("txbAjuda"));
        // A fatal assertion leaves just this lambda: shown is already counted and the texts stay
        // empty, and the caller carries on with its own checks.
        ASSERT_NE(browser, nullptr);
        page.text = browser->toPlainText();
        page.html = browser->toHtml();
    });
    if (trigger)
        trigger->trigger();
    else
        h.find<QToolButton>("sbtAjuda")->click();
    // The driver refers to the local page, so it has to be removed before that variable goes out
    // of scope.
    kit::setHelpViewerDriver({});
    return page;
}

}   // namespace

TEST(ApprovalHelp, AjudaAndF1ShowThePageShippedBesideTheBinaries)
{
    ScreenHarness h;
    // Checked before anything is opened, so that a page missing from the build stops the test with
    // this hint instead of looking like a broken button or key.
    ASSERT_FALSE(kit::helpPageFor(QStringLiteral("ZEL97100")).isEmpty())
        << "help/ZEL97100.html is copied beside the binaries";
    const ShownPage byButton = openHelp(h, nullptr);
    EXPECT_EQ(byButton.shown, 1);
    EXPECT_TRUE(byButton.text.contains(QStringLiteral("Fechamento de Cupom (ZEL97100)")));
    const ShownPage byKey = openHelp(h, h->actAjuda());
    EXPECT_EQ(byKey.shown, 1);
    EXPECT_TRUE(h.dialogs().boxes().empty()) << "no \"no help\" box";
}

TEST(ApprovalHelp, ThePageExplainsEveryStatusFindingAndBlocker)
{
    ScreenHarness h;
    const ShownPage page = openHelp(h, nullptr);
    ASSERT_EQ(page.shown, 1);
    // Decoded as UTF-8 because several of these words carry accents; the plain ASCII codes below
    // can do with Latin-1.
    for (const char* word : {"Pendente", "Aprovado", "Com Erro", "Lib. Aprovação", "Extemporânea", "Pré-validação",
                             "Pesquisar", "não encontrado"})
        EXPECT_TRUE(page.text.contains(QString::fromUtf8(word))) << word;
    for (const char* code : {"RZ01", "RZ02", "RZ03", "RZ04", "RZ05", "RZ06", "RZ07", "RZ08", "RZ90", "RZ91", "RZ92"})
        EXPECT_TRUE(page.text.contains(QLatin1String(code))) << code;
    // The blockers as the result report shows them: the screen's own catalog texts.
    for (const char* key : {"Lot_Liber", "1", "2", "3", "4", "5", "6", "7", "8"}) {
        const QString text = h->msgPadrao()->Msg(QLatin1String(key)).trimmed();
        // contains() is true for an empty string, so a key without a text would pass the next
        // check unnoticed; this assertion stops it first.
        ASSERT_FALSE(text.isEmpty()) << key;
        EXPECT_TRUE(page.text.contains(text)) << key << ": " << text.toStdString();
    }
}

TEST(ApprovalHelp, EveryPictureThePageShowsIsTheScreensOwn)
{
    ScreenHarness h;
    kit::setHelpFolders({});
    QStringList names;
    QTextDocument* shownDoc = nullptr;
    QStringList missing;
    kit::setHelpViewerDriver([&](QDialog& d) {
        auto* browser = d.findChild<QTextBrowser*>(QStringLiteral("txbAjuda"));
        ASSERT_NE(browser, nullptr);
        shownDoc = browser->document();
        // Captures the URL with its scheme: src="tela:imgCheck" gives tela:imgCheck. Pictures
        // under another scheme are neither listed nor checked.
        const QRegularExpression src(QStringLiteral("src=\"(tela:[^\"]+)\""));
        for (auto it = src.globalMatch(browser->toHtml()); it.hasNext();) {
            const QString url = it.next().captured(1);
            names << url;
            // Asked for inside the driver, while the dialog and its browser are alive. Both an
            // unanswered resource and a null image count as missing.
            const QVariant img = shownDoc->resource(QTextDocument::ImageResource, QUrl(url));
            if (!img.isValid() || img.value<QImage>().isNull())
                missing << url;
        }
    });
    h.find<QToolButton>("sbtAjuda")->click();
    kit::setHelpViewerDriver({});
    // An empty missing list would also come from a page with no tela: picture at all; the expected
    // names rule that out.
    for (const char* expected :
         {"tela:imgCheck", "tela:imgUnCheck", "tela:imgGray", "tela:imgGrayCheck", "tela:imgConvertido",
          "tela:imgNaoConvertido", "tela:botao-sbtAprovar", "tela:botao-sbtPreAprovar"})
        EXPECT_TRUE(names.contains(QLatin1String(expected))) << expected;
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
}
