// The preview's keys, focus and tooltips on a real X display (the test kit's private Xvfb):
// offscreen, keys go straight to a widget and there is no window-system focus.

#include "ReportsTest.h"

#include "XvfbDisplay.h"

#include "reports/PageView.h"
#include "reports/ReportPreview.h"

#include "kit/SearchBar.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

namespace {

// Through the window system: the X server gives the key to the focus widget.
void typeKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The target is the QWindow and not a widget, so the receiver is whichever widget holds the
    // focus at that moment. A caller must have settled the focus first, or the key goes to the
    // wrong widget.
    QTest::keyClick(window->windowHandle(), key, mods);
    // Handles what the key queued, so callers can check most results on the next line without a
    // wait of their own.
    QApplication::processEvents();
}

// One preview is driven from opening to closing, so the order of the steps matters: Ctrl+Home
// proves something because Ctrl+End has just moved away from the first page, and Escape comes last
// because it hides the window.
TEST(ReportPreviewKeys, NavigationKeysFocusAndTooltips)
{
    ZEL_REQUIRE_X11();
    // The report is a member of this object and the preview is built from a reference to it, so
    // the list is declared first and outlives the preview.
    const reptest::CodeListReport list(2000);
    const zrep::Report& report = list.report;
    zrep::ReportPreview preview(report);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    preview.activateWindow();   // no window manager on the display to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    zrep::PageView* view = preview.pages();
    EXPECT_EQ(QApplication::focusWidget(), view);   // the pages take the keys from the start
    const int pages = report.pageCount();

    typeKey(&preview, Qt::Key_End, Qt::ControlModifier);
    // One arg() fills both markers, because QString::arg replaces each occurrence of the
    // lowest-numbered one: with 40 pages the expected text is "Página 40 de 40".
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página %1 de %1").arg(pages));
    typeKey(&preview, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página 1 de %1").arg(pages));
    // Read just after Ctrl+Home, with the view at the start of the report, so Page Down has room
    // to raise the value.
    const int before = view->verticalScrollBar()->value();
    typeKey(&preview, Qt::Key_PageDown);
    EXPECT_GT(view->verticalScrollBar()->value(), before);

    // These are object names, looked up at run time. A renamed button stops the test at the ASSERT
    // with its name in the message.
    for (const char* name : {"btnPrimeira", "btnAnterior", "btnProxima", "btnUltima", "btnImprimir", "btnSalvarPdf", "btnFechar"}) {
        auto* b = preview.findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_FALSE(b->toolTip().isEmpty()) << name;
    }
    typeKey(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible());
}

QString textAt(const zrep::Report& r, const zrep::TextMatch& m)
{
    // The match's text member is an index into the texts of its page. An invalid match, or an
    // index out of range, gives an empty string, so a failed search shows up as a mismatch with
    // the expected text and not as a crash.
    return m.valid() ? r.pageTexts(m.page).value(m.text) : QString();
}

// The results of the two waits are kept as flags because gtest's ASSERT macros return from the
// function and cannot be used in a constructor. Each test asserts the flag it depends on right
// after building this.
struct ShownPreview {
    explicit ShownPreview(const zrep::Report& report) : preview(report)
    {
        preview.show();
        exposed = QTest::qWaitForWindowExposed(&preview);
        preview.activateWindow();   // no window manager on the display to do it
        active = QTest::qWaitForWindowActive(&preview);
    }
    zrep::ReportPreview preview;
    bool exposed = false;
    // Asserted by the tests that use the keyboard or the wheel; the one that only moves and clicks
    // the mouse asks for exposed alone.
    bool active = false;
};

// A single search session in which each step starts from the match the previous one left: Enter
// finds L01500, F3 goes to L01501 and L01502, Shift+F3 returns to L01501, and F3 from the pages
// reaches L01502 again. Moving or removing a step shifts the expected codes after it.
TEST(ReportPreviewKeys, CtrlFEnterF3ShiftF3AndEscapeSearchTheReport)
{
    ZEL_REQUIRE_X11();
    const reptest::CodeListReport list(2000);
    const zrep::Report& report = list.report;
    ShownPreview s(report);
    ASSERT_TRUE(s.active);
    zrep::ReportPreview& preview = s.preview;
    auto* edit = preview.findChild<QLineEdit*>("edtPesquisaRelatorio");
    auto* line = preview.findChild<QLabel*>("lblPesquisaRelatorio");
    ASSERT_NE(edit, nullptr);

    typeKey(&preview, Qt::Key_F, Qt::ControlModifier);
    // The focus may move a little after the key is handled, so it is waited for. Typing earlier
    // could send the letters to the pages instead of the edit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 3000)) << "Ctrl+F opens the bar";
    // The text is the common beginning of several codes (L01500, L01501, L01502), which gives F3
    // neighbours to step through, and its small l differs from the printed capital.
    for (const char c : std::string("l0150"))
        QTest::keyClick(preview.windowHandle(), c);
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral("l0150"));
    typeKey(&preview, Qt::Key_Return);
    EXPECT_EQ(textAt(report, preview.lastMatch()), "L01500") << "case aside";
    EXPECT_EQ(preview.pages()->currentPage(), preview.lastMatch().page);
    EXPECT_EQ(preview.pages()->markedPage(), preview.lastMatch().page);
    // The marked box is relative to its page, so viewportRect() turns it into viewport coordinates
    // before the comparison. Using intersects() asks only that some part of the box is visible.
    EXPECT_TRUE(preview.pages()
                    ->viewportRect(preview.lastMatch().page, preview.pages()->markedBox())
                    .intersects(preview.pages()->viewport()->rect()))
        << "in view, also once the bar's room is taken from the pages";
    typeKey(&preview, Qt::Key_F3);
    EXPECT_EQ(textAt(report, preview.lastMatch()), "L01501");
    typeKey(&preview, Qt::Key_F3);
    EXPECT_EQ(textAt(report, preview.lastMatch()), "L01502");
    typeKey(&preview, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(textAt(report, preview.lastMatch()), "L01501");
    // The message label stays empty while searches succeed; the search for "zz" further down is
    // the one that fills it.
    EXPECT_EQ(line->text(), QString());

    // F3 from the pages while the bar is open.
    preview.pages()->setFocus();
    // F3 has to arrive with the pages focused, otherwise this would repeat the earlier case in
    // which the edit had the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == preview.pages(); }, 3000));
    typeKey(&preview, Qt::Key_F3);
    EXPECT_EQ(textAt(report, preview.lastMatch()), "L01502");

    typeKey(&preview, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 3000));
    // The next letters depend on this selection: they replace "l0150" with "zz". Without it the
    // edit would hold both texts.
    EXPECT_EQ(edit->selectedText(), edit->text()) << "the text selected, to type over";
    for (const char c : std::string("zz"))
        QTest::keyClick(preview.windowHandle(), c);
    typeKey(&preview, Qt::Key_Return);
    EXPECT_EQ(line->text(), QStringLiteral("não encontrado"));

    // The same key has two meanings, depending on whether the bar is open. The first press closes
    // the bar, gives the focus back to the pages and removes the mark; only the second one, with
    // no bar left, closes the preview.
    typeKey(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.searchBar()->isVisible());
    EXPECT_TRUE(preview.isVisible()) << "Escape closed the bar only";
    EXPECT_EQ(QApplication::focusWidget(), preview.pages());
    // A marked page of -1 stands for no mark, as 0 is a real page index.
    EXPECT_EQ(preview.pages()->markedPage(), -1);
    typeKey(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible()) << "then the preview";
}

// The wheel through the X server: xdotool presses Ctrl and turns the wheel (button 4 up,
// 5 down) where the pointer is.
bool ctrlWheel(int button)
{
    // Press, click and release go in one xdotool command, so Ctrl is not left held down for the
    // steps that follow. execute() blocks until the program ends and returns its exit code, or a
    // negative value if it could not start or crashed. The preview handles the wheel only when
    // events run again, which is why callers wait for the effect.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
                              QString::number(button), QStringLiteral("keyup"), QStringLiteral("ctrl")})
           == 0;
}

// The zoom is followed from 100% up one step to 125%, then down two steps through 100% to 75%.
// Both the view's factor and the combo's text are checked, since the wheel has to keep the two in
// agreement.
TEST(ReportPreviewKeys, CtrlWheelStepsTheZoomAndThePlainWheelScrolls)
{
    ZEL_REQUIRE_X11();
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    // Done before the preview is built, so that values stored by an earlier run cannot affect how
    // it starts.
    QSettings().remove(QStringLiteral("visualizacao"));
    const reptest::CodeListReport list(2000);
    const zrep::Report& report = list.report;
    ShownPreview s(report);
    ASSERT_TRUE(s.active);
    zrep::PageView* view = s.preview.pages();
    auto* zoom = s.preview.findChild<QComboBox*>("cbxZoom");
    // Fixes the starting point from which the wheel steps below are counted.
    zoom->setCurrentText(QStringLiteral("100%"));
    // xdotool turns the wheel wherever the pointer stands, so the pointer has to be over the
    // pages, and Qt has to have noticed it, before the first turn.
    QTest::mouseMove(view->viewport(), view->viewport()->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewport()->underMouse(); }, 3000));

    ASSERT_TRUE(ctrlWheel(4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(view->zoom(), 1.25); }, 3000)) << view->zoom();
    EXPECT_EQ(zoom->currentText(), QStringLiteral("125%"));
    ASSERT_TRUE(ctrlWheel(5));
    ASSERT_TRUE(ctrlWheel(5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(view->zoom(), 0.75); }, 3000)) << view->zoom();
    EXPECT_EQ(zoom->currentText(), QStringLiteral("75%"));

    // Taken after the zoom has settled, because a change of zoom can move the scroll bar too.
    const int top = view->verticalScrollBar()->value();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("5")}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->verticalScrollBar()->value() > top; }, 3000));
    EXPECT_DOUBLE_EQ(view->zoom(), 0.75) << "the wheel alone scrolls";
}

// The long job's window through the window system: Cancelar's tooltip as the mouse rests on
// it, and a click on it stops the PDF within a second, leaving no file.
TEST(ReportPreviewKeys, CancelarShowsItsTooltipAndTheMouseStopsTheJob)
{
    ZEL_REQUIRE_X11();
    const reptest::CodeListReport list(150000);   // long enough to rest the mouse on Cancelar
    const zrep::Report& report = list.report;
    ShownPreview s(report);
    ASSERT_TRUE(s.exposed);
    const QString pdf = reptest::outputDir("preview-x11") + "/cancelado.pdf";
    // A file left by an earlier run would make the last check fail even if this job wrote nothing.
    QFile::remove(pdf);
    QToolTip::hideText();
    QString tip;
    // Both timers are invalid until started, so they double as the state of the sequence: resting
    // is valid once the mouse is on the button, and sinceClick once the button has been clicked.
    QElapsedTimer resting, sinceClick;
    QTimer poll;
    poll.setInterval(10);
    // savePdf() returns only when the job is over, so whatever must happen during the job is done
    // from this timer while the job lets events through. Each tick takes at most one step: find
    // the button, rest the mouse on it, then read the tooltip and click.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = s.preview.findChild<QProgressDialog*>("frmProgressoRelatorio");
        if (!dialog || !dialog->isVisible() || !dialog->labelText().contains(QStringLiteral("página"))
            || sinceClick.isValid())
            return;
        auto* cancel = dialog->findChild<QPushButton*>("btnCancelar");
        if (!cancel || !cancel->isVisible())
            return;
        if (!resting.isValid()) {
            // Two moves a few pixels apart make sure that the pointer really moves over the
            // button, even if it already stood at its centre; a tooltip is set off by mouse
            // movement.
            QTest::mouseMove(cancel, cancel->rect().center() - QPoint(3, 0));
            QTest::mouseMove(cancel, cancel->rect().center());
            resting.start();
            return;
        }
        if (QToolTip::isVisible())
            tip = QToolTip::text();
        // The limit of 4 seconds keeps a missing tooltip from letting the job run to its end: the
        // click still happens, and the comparison of tip reports the failure.
        if (!tip.isEmpty() || resting.elapsed() > 4000) {
            sinceClick.start();
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    poll.start();
    EXPECT_FALSE(s.preview.savePdf(pdf));
    poll.stop();
    QToolTip::hideText();
    // Checked before elapsed(), which has no meaning on a timer that was never started. The time
    // runs from just before the click until savePdf() has returned.
    ASSERT_TRUE(sinceClick.isValid()) << "Cancelar was never on screen";
    EXPECT_LT(sinceClick.elapsed(), 1000);
    EXPECT_EQ(tip, QStringLiteral("Parar: nada do que foi feito até aqui é gravado"));
    EXPECT_FALSE(QFile::exists(pdf));
}

} // namespace
