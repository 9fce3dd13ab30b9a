// The preview's comforts, offscreen: the search of the report's text (marked, its page
// shown, "não encontrado", also while the pages are still being laid out), Ctrl+wheel and
// the zoom actions, the zoom remembered for the next preview, "Imprimir esta página" through
// the print dialog, and the printer used last proposed while it is installed.

#include "ReportsTest.h"

#include "reports/JobProgress.h"
#include "reports/PageView.h"
#include "reports/PreviewSettings.h"
#include "reports/ReportPreview.h"

#include "kit/SearchBar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// Returns the zero-based number of the first page that has the text as one whole entry, or -1. A
// longer text that merely contains it doesn't count.
int pageOf(const zrep::Report& r, const QString& text)
{
    for (int p = 0; p < r.pageCount(); ++p)
        if (r.pageTexts(p).contains(text))
            return p;
    return -1;
}

// Each test starts without a remembered zoom or printer.
class PreviewComforts : public ::testing::Test {
protected:
    // Removing a group name from QSettings drops all keys below it. The settings outlast the
    // process, so a zoom left by an earlier test or run would otherwise change where a preview
    // opens.
    void SetUp() override
    {
        QSettings().remove(QStringLiteral("visualizacao"));
        QSettings().remove(QStringLiteral("impressao"));
    }
};

// Finds the search field and its message line by object name and drives them as a user would. The
// widgets belong to the preview, so a Bar must not be used after it.
struct Bar {
    explicit Bar(zrep::ReportPreview& p)
        : edit(p.findChild<QLineEdit*>("edtPesquisaRelatorio")), line(p.findChild<QLabel*>("lblPesquisaRelatorio"))
    {}
    void lookFor(const QString& text)
    {
        // keyClicks types into what is already there, so the previous search text has to go first.
        // Return then starts the search.
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QLineEdit* edit;
    QLabel* line;
};

// One preview is taken through a whole session, each step relying on the page, mark and zoom left
// by the one before: a hit, zoom changes, stepping with F3, a miss and closing the bar.
TEST_F(PreviewComforts, SearchMarksTheMatchShowsItsPageAndSaysWhenThereIsNone)
{
    const reptest::CodeListReport list(3000);
    const zrep::Report& report = list.report;
    zrep::ReportPreview preview(report);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    kit::TSearchBar* bar = preview.searchBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), "panPesquisaRelatorio");
    EXPECT_FALSE(bar->isVisible());
    auto* find = preview.findChild<QAction*>("actPesquisar");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->shortcut(), QKeySequence(QKeySequence::Find));
    preview.findChild<QToolButton*>("btnPesquisar")->click();
    ASSERT_TRUE(bar->isVisible());
    Bar b(preview);
    ASSERT_NE(b.edit, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), b.edit);

    const int page = pageOf(report, "L02500");
    // Well past the first pages, so arriving there can only come from the search.
    ASSERT_GT(page, 5);
    // Typed in lower case while the rows have a capital L: the search ignores case. An empty
    // message line means that something was found.
    b.lookFor("l02500");
    EXPECT_EQ(b.line->text(), QString());
    EXPECT_EQ(preview.pages()->currentPage(), page);
    // Pages count from 0 in the view and from 1 in the text shown to the user.
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página %1 de %2").arg(page + 1).arg(report.pageCount()));
    EXPECT_EQ(preview.pages()->markedPage(), page);
    const zrep::TextMatch m = preview.lastMatch();
    // A match is a page and an index into that page's texts; the same index gives the box to mark,
    // in millimetres on the page.
    EXPECT_EQ(preview.pages()->markedBox(), report.pageTextBoxes(page)[size_t(m.text)].mm);
    // viewportRect turns the page box into viewport coordinates at the current zoom and scroll
    // position, so an overlap with the viewport means that the match can be seen.
    EXPECT_TRUE(preview.pages()
                    ->viewportRect(page, preview.pages()->markedBox())
                    .intersects(preview.pages()->viewport()->rect()))
        << "the match is in view";
    // A zoom or a fit that changes (the bar's room taken from the pages) keeps a match in
    // view, the last line of its page too.
    const QString low = report.pageTexts(page).filter(QRegularExpression("^L\\d{5}$")).last();
    // The last row code of the page sits lowest, so it is the match most easily pushed out of view
    // when the zoom grows.
    b.lookFor(low);
    ASSERT_EQ(preview.pages()->markedPage(), page);
    // The fit to the width comes between two fixed zooms, so both kinds of change are covered, and
    // each step moves the page from a different scale.
    for (const char* zoom : {"200%", "Largura da página", "400%"}) {
        preview.findChild<QComboBox*>("cbxZoom")->setCurrentText(zoom);
        EXPECT_TRUE(preview.pages()
                        ->viewportRect(page, preview.pages()->markedBox())
                        .intersects(preview.pages()->viewport()->rect()))
            << zoom;
    }
    preview.findChild<QComboBox*>("cbxZoom")->setCurrentText("Largura da página");

    // The next match of "L0250" after L02500 is L02501; back again with Shift+F3.
    b.lookFor("L0250");
    const zrep::TextMatch l02500 = preview.lastMatch();
    // L02500 to L02509 all contain "L0250". The mark was on the last code of the page, yet a new
    // text starts again from the top of the page shown and not behind that mark.
    EXPECT_EQ(report.pageTexts(l02500.page)[l02500.text], "L02500") << "from the page shown";
    QTest::keyClick(b.edit, Qt::Key_F3);
    EXPECT_EQ(report.pageTexts(preview.lastMatch().page)[preview.lastMatch().text], "L02501");
    QTest::keyClick(b.edit, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(preview.lastMatch(), l02500);

    // A miss removes the mark, so markedPage is -1, but doesn't scroll anywhere.
    b.lookFor("nada disso");
    EXPECT_EQ(b.line->text(), QStringLiteral("não encontrado"));
    EXPECT_EQ(preview.pages()->markedPage(), -1);
    EXPECT_EQ(preview.pages()->currentPage(), page) << "the page stays";

    // Every control of the window and of its bar by its name.
    for (QWidget* w : preview.findChildren<QWidget*>()) {
        QWidget* owner = w->parentWidget();
        // Children of a line edit, spin box or combo box are created by Qt and have names of its
        // own choosing or none, so they are left out of the check.
        if (qobject_cast<QLineEdit*>(owner) || qobject_cast<QAbstractSpinBox*>(owner)
            || qobject_cast<QComboBox*>(owner))
            continue;   // Qt's own parts of a control (a clear button, a spin box's edit)
        if (qobject_cast<QToolButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w)
            || qobject_cast<QComboBox*>(w) || qobject_cast<QSpinBox*>(w)) {
            // Only the control types listed are checked; on failure the class and text identify
            // the nameless one.
            EXPECT_FALSE(w->objectName().isEmpty())
                << w->metaObject()->className() << " " << w->property("text").toString().toStdString();
        }
    }
    for (QAction* a : preview.actions())
        EXPECT_FALSE(a->objectName().isEmpty()) << a->shortcut().toString().toStdString();

    // A new hit sets a mark again after the miss; without it the check that Escape removes the
    // mark would prove nothing.
    b.lookFor("L00002");
    EXPECT_EQ(preview.pages()->currentPage(), 0);
    QTest::keyClick(b.edit, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(preview.isVisible()) << "Escape closes the bar only";
    EXPECT_EQ(preview.pages()->markedPage(), -1);
}

// The searched code is far behind what is laid out when the preview opens, so the search has to
// lay out pages itself up to the match.
TEST_F(PreviewComforts, SearchWorksWhileThePagesAreStillBeingLaidOut)
{
    const reptest::CodeListReport list(60000, zrep::Paging::Stepwise);
    const zrep::Report& report = list.report;
    // The same rows and layout paginated in full, as the reference for the page number and the
    // final page count. The stepwise report can't give them yet.
    const zrep::Report whole(reptest::layout(reptest::kCodeListLayout), reptest::context({{"dts", list.rows.get()}}));
    zrep::ReportPreview preview(report);
    preview.show();
    // A precondition: had the pages been finished by now, the test would pass without covering the
    // case it is for.
    ASSERT_FALSE(report.paginated());
    preview.searchBar()->open();
    Bar b(preview);
    b.lookFor("L45000");
    const int page = pageOf(whole, "L45000");
    EXPECT_EQ(b.line->text(), QString());
    EXPECT_EQ(preview.lastMatch().page, page);
    EXPECT_EQ(preview.pages()->currentPage(), page);
    // The spin box counts from 1, so the zero-based page of the match is reachable once the
    // maximum is above it.
    EXPECT_GT(preview.findChild<QSpinBox*>("edtPagina")->maximum(), page) << "the pages laid out on the way are there";
    // Waiting runs the event loop, which lets the remaining pages be laid out. The 60 seconds are
    // an upper limit; it returns as soon as the last page is there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return report.paginated(); }, 60000)) << "and the rest goes on behind";
    // Gives events still queued at the end of the layout a turn, so the page text is read with the
    // final count.
    QTest::qWait(10);
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página %1 de %2").arg(page + 1).arg(whole.pageCount()));
}

// Sends a wheel turn to the middle of the viewport and returns once it is handled. The delta goes
// in as an angle with no pixel delta, as from an ordinary mouse: 120 is one notch, positive away
// from the user.
void wheel(QWidget* viewport, int delta, Qt::KeyboardModifiers mods)
{
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(viewport, &e);
}

// Wheel, actions and combo box share one zoom: each change is read back from the view or from the
// combo box's text, and each part starts from the zoom left by the one before.
TEST_F(PreviewComforts, CtrlWheelAndTheZoomActionsStepTheZoomAndThePlainWheelScrolls)
{
    const reptest::CodeListReport list(500);
    const zrep::Report& report = list.report;
    zrep::ReportPreview preview(report);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    zrep::PageView* view = preview.pages();
    auto* zoom = preview.findChild<QComboBox*>("cbxZoom");
    zoom->setCurrentText("100%");
    ASSERT_DOUBLE_EQ(view->zoom(), 1.0);

    wheel(view->viewport(), 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.25);
    EXPECT_EQ(zoom->currentText(), "125%");
    // Two notches in one event are two steps: 125% to 100% to 75%.
    wheel(view->viewport(), -240, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 0.75);
    EXPECT_EQ(zoom->currentText(), "75%");
    // A fine wheel's small turns add up to a notch.
    wheel(view->viewport(), 60, Qt::ControlModifier);
    // Half a notch is kept but changes nothing yet; the next 60 makes 120 and gives one step, from
    // 75% to 100%.
    EXPECT_DOUBLE_EQ(view->zoom(), 0.75);
    wheel(view->viewport(), 60, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);

    // Without Ctrl the same wheel leaves the zoom at 100% and moves the scroll bar down.
    const int top = view->verticalScrollBar()->value();
    wheel(view->viewport(), -120, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    EXPECT_GT(view->verticalScrollBar()->value(), top);

    auto* in = preview.findChild<QAction*>("actAumentarZoom");
    auto* out = preview.findChild<QAction*>("actDiminuirZoom");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    // Zooming in may have more than one shortcut, so the standard one only has to be among them;
    // zooming out is checked on its main shortcut.
    EXPECT_TRUE(in->shortcuts().contains(QKeySequence(QKeySequence::ZoomIn)));
    EXPECT_EQ(out->shortcut(), QKeySequence(QKeySequence::ZoomOut));
    in->trigger();
    EXPECT_EQ(zoom->currentText(), "125%");
    // Two steps down from 125%, passing 100%.
    out->trigger();
    out->trigger();
    EXPECT_EQ(zoom->currentText(), "75%");

    // From a fit between two steps the wheel goes to the next one; the ends hold.
    zoom->setCurrentText("Largura da página");
    // The fit depends on the window's width, so the zoom expected after the wheel is computed with
    // zoomStep instead of being written as a number.
    const double fit = view->zoom();
    wheel(view->viewport(), 120, Qt::ControlModifier);
    EXPECT_GT(view->zoom(), fit);
    EXPECT_DOUBLE_EQ(view->zoom(), zrep::PageView::zoomStep(fit, 1));
    // At 400% and 25% a further step stays put. From 0.9, which is no step itself, going down
    // lands on 0.75, the next step below, rather than on a fixed amount less.
    EXPECT_DOUBLE_EQ(zrep::PageView::zoomStep(4.0, 1), 4.0);
    EXPECT_DOUBLE_EQ(zrep::PageView::zoomStep(0.25, -1), 0.25);
    EXPECT_DOUBLE_EQ(zrep::PageView::zoomStep(0.9, -1), 0.75);
}

// The previews are built one after another, each in a scope that ends before the next begins, so
// the zoom can only have travelled through the settings.
TEST_F(PreviewComforts, TheNextPreviewOpensAtTheZoomChosenLast)
{
    const reptest::CodeListReport list(100);
    const zrep::Report& report = list.report;
    {
        zrep::ReportPreview first(report);
        EXPECT_EQ(first.findChild<QComboBox*>("cbxZoom")->currentText(), "Largura da página") << "the first time";
        first.findChild<QComboBox*>("cbxZoom")->setCurrentText("150%");
    }
    {
        zrep::ReportPreview second(report);
        EXPECT_EQ(second.findChild<QComboBox*>("cbxZoom")->currentText(), "150%");
        EXPECT_DOUBLE_EQ(second.pages()->zoom(), 1.5);
        second.show();
        // One notch up from 150% gives 200%, which the third preview opens with. A zoom set by the
        // wheel is thus remembered like one picked in the list.
        wheel(second.pages()->viewport(), 120, Qt::ControlModifier);   // Ctrl+wheel's choice too
    }
    zrep::ReportPreview third(report);
    EXPECT_DOUBLE_EQ(third.pages()->zoom(), 2.0);
    EXPECT_EQ(zrep::rememberedZoom(), "200%");
}

TEST_F(PreviewComforts, ImprimirEstaPaginaPrintsThePageShownThroughThePrintDialog)
{
    const reptest::CodeListReport list(3000, zrep::Paging::Stepwise);
    const zrep::Report& report = list.report;
    zrep::ReportPreview preview(report);
    preview.show();
    auto* button = preview.findChild<QToolButton*>("btnImprimirPagina");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Imprimir esta página...");
    const QString dir = reptest::outputDir("preview");
    QString title;
    QAbstractPrintDialog::PrintDialogOptions options;
    QString pdf;
    // Runs in place of the modal dialog and answers as if the user had accepted. It captures pdf
    // by reference, so assigning a new path before a click decides where that print goes.
    preview.setPrintDialogRunner([&](QPrintDialog& dialog) {
        title = dialog.windowTitle();
        options = dialog.options();
        QPrinter* p = dialog.printer();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        p->setPageOrientation(QPageLayout::Landscape);   // the user's choice in the dialog
        return true;
    });
    // While the rest is still being laid out: it is laid out first, so the footer has the count.
    ASSERT_FALSE(report.paginated());
    pdf = dir + "/primeira-pagina.pdf";
    // A file left from an earlier run would satisfy the exists check, so it is deleted before each
    // print.
    QFile::remove(pdf);
    button->click();
    ASSERT_TRUE(report.paginated());
    ASSERT_TRUE(QFile::exists(pdf));
    if (reptest::havePdfToText()) {
        // The footer carries the total, which is known only once all pages are laid out; the print
        // must therefore finish the layout before painting even the first page.
        EXPECT_TRUE(reptest::pdfText(pdf).contains(QStringLiteral("Página 1 de %1").arg(report.pageCount())));
    }

    // goToPage counts from 1, so page 7 here is pageTexts(6) below and the page before it is
    // pageTexts(5).
    preview.goToPage(7);
    pdf = dir + "/esta-pagina.pdf";
    QFile::remove(pdf);
    button->click();
    EXPECT_EQ(title, QStringLiteral("Imprimir esta página (7 de %1)").arg(report.pageCount()));
    // With a single page fixed by the button, a page range in the dialog would contradict it, so
    // the option is off; printing to a file stays available.
    EXPECT_FALSE(options & QAbstractPrintDialog::PrintPageRange) << "the page is the one shown";
    EXPECT_TRUE(options & QAbstractPrintDialog::PrintToFile);
    ASSERT_TRUE(QFile::exists(pdf));
    if (reptest::havePdfToText()) {
        const QString text = reptest::pdfText(pdf);
        // pdftotext ends each page with a form feed, so counting them counts the pages.
        EXPECT_EQ(text.count(QLatin1Char('\f')), 1) << "one page";
        EXPECT_TRUE(text.contains(QStringLiteral("Página 7 de %1").arg(report.pageCount()))) << text.toStdString();
        const QStringList shown = report.pageTexts(6).filter(QRegularExpression("^L\\d{5}$"));
        const QStringList before = report.pageTexts(5).filter(QRegularExpression("^L\\d{5}$"));
        ASSERT_FALSE(shown.isEmpty());
        ASSERT_FALSE(before.isEmpty());
        EXPECT_TRUE(text.contains(shown.first()));
        EXPECT_TRUE(text.contains(shown.last()));
        // Together with the first and last code of the page being there, the missing last code of
        // the page before shows that exactly the page shown was printed.
        EXPECT_FALSE(text.contains(before.last()));
    }

    // The whole report through the same path: the dialog offers the range.
    pdf = dir + "/todas.pdf";
    QFile::remove(pdf);
    preview.findChild<QToolButton*>("btnImprimir")->click();
    // The same runner serves both buttons; only the title and the range option tell the two jobs
    // apart.
    EXPECT_EQ(title, "Imprimir");
    EXPECT_TRUE(options & QAbstractPrintDialog::PrintPageRange);
    ASSERT_TRUE(QFile::exists(pdf));
    if (reptest::havePdfToText()) {
        EXPECT_EQ(reptest::pdfText(pdf).count(QLatin1Char('\f')), report.pageCount());
    }

    // Cancelled in the dialog: nothing printed.
    pdf = dir + "/cancelada.pdf";
    QFile::remove(pdf);
    // A runner that returns false stands for the dialog being cancelled, and then no file may
    // appear.
    preview.setPrintDialogRunner([](QPrintDialog&) { return false; });
    button->click();
    EXPECT_FALSE(QFile::exists(pdf));
}

// The search's progress window: none for a search that ends at once, "Pesquisando: página N"
// with Cancelar once it lasts.
TEST(PreviewSearchProgress, ComesOnlyOnceTheJobLastsAndCancelarStopsIt)
{
    QWidget owner;
    owner.show();
    // The window may come only after 200 ms. The step at about 40 ms must leave it hidden, and the
    // one after a further 200 ms must show it.
    zrep::JobProgress progress(&owner, QStringLiteral("Pesquisando"), 200);
    EXPECT_TRUE(progress.step(1, 0));
    QTest::qSleep(40);
    EXPECT_TRUE(progress.step(2, 0));
    EXPECT_FALSE(progress.dialog()->isVisible()) << "a quick search shows nothing";
    QTest::qSleep(200);
    // The window is shown from within step(), not by a timer in the background: the job has to
    // keep calling it for the window to appear and its page number to advance.
    EXPECT_TRUE(progress.step(3, 0));
    ASSERT_TRUE(progress.dialog()->isVisible());
    EXPECT_EQ(progress.text(), QStringLiteral("Pesquisando: página 3"));
    auto* cancel = progress.dialog()->findChild<QPushButton*>("btnCancelar");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // Cancelling doesn't interrupt anything by itself. The next step() returns false, and the job
    // has to stop on that answer.
    EXPECT_FALSE(progress.step(4, 0));
}

// proposed is "" when no printer is to be suggested.
struct PrinterCase {
    const char* name;
    const char* remembered;   // "" none
    QStringList installed;
    const char* proposed;
};

// Takes the clean settings from PreviewComforts and only the parameter from the interface.
// TestWithParam would bring in a second ::testing::Test base and make the fixture ambiguous.
class PreviewLastPrinter : public PreviewComforts, public ::testing::WithParamInterface<PrinterCase> {};

TEST_P(PreviewLastPrinter, IsProposedWhileItIsInstalled)
{
    const PrinterCase& c = GetParam();
    if (*c.remembered)
        zrep::rememberPrinter(QString::fromUtf8(c.remembered));
    // Called with an empty name in every case: it must neither erase a remembered printer nor
    // create one where none was remembered.
    zrep::rememberPrinter(QString());   // printing to a file leaves the choice as it was
    EXPECT_EQ(zrep::proposedPrinter(c.installed), QString::fromUtf8(c.proposed));
}

// When the remembered printer is no longer installed, nothing is proposed, even though another one
// such as "Balcao" is there.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewLastPrinter,
                         ::testing::Values(PrinterCase {"RememberedAndInstalled",
                                                        "Laser_Financeiro",
                                                        {"Balcao", "Laser_Financeiro"},
                                                        "Laser_Financeiro"},
                                           PrinterCase {"RememberedButRemoved", "Laser_Financeiro", {"Balcao"}, ""},
                                           PrinterCase {"NoneRemembered", "", {"Balcao"}, ""},
                                           PrinterCase {"NoPrinters", "Balcao", {}, ""}),
                         [](const ::testing::TestParamInfo<PrinterCase>& i) { return std::string(i.param.name); });

}   // namespace
