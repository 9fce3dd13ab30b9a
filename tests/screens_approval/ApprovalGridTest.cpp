// The closings grid: toggling marks and releases by double-click and space, the release
// upload and its failure, boAltera's wait, mark all / unmark all, and the cell painter.
#include "ScreenHarness.h"

#include "dataset/JsonScan.h"
#include "dataset/Table.h"
#include "kit/Busy.h"
#include "kit/DBGrid.h"
#include "kit/GridExport.h"
#include "screens/Cli_zel97100_Pictures.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace approvaltest;
using Cli_zel97100::Picture;
using Cli_zel97100::TfrmAprvReducZ;

namespace {

kit::TDBGrid* grid(ScreenHarness& h) { return h->dbgReducZ(); }

// The column is found by field name, so the tests do not depend on the column order. The point is
// in viewport coordinates, which is why the mouse events below go to the viewport and not to the
// grid.
QPoint cellCenter(kit::TDBGrid* g, int row, const char* field)
{
    const QModelIndex idx = g->model()->index(row, g->columnOf(QString::fromLatin1(field)));
    return g->visualRect(idx).center();
}

void doubleClick(ScreenHarness& h, int row, const char* field)
{
    kit::TDBGrid* g = grid(h);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cellCenter(g, row, field));
}

// A single click makes the cell current without toggling anything, unlike doubleClick.
void focusCell(ScreenHarness& h, int row, const char* field)
{
    kit::TDBGrid* g = grid(h);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCenter(g, row, field));
}

void clickTitle(ScreenHarness& h, const char* field)
{
    kit::TDBGrid* g = grid(h);
    const int c = g->columnOf(QString::fromLatin1(field));
    QHeaderView* hh = g->horizontalHeader();
    // The section's viewport position allows for horizontal scrolling; half its width and half the
    // header's height give the middle of the title.
    const QPoint at(hh->sectionViewportPosition(c) + hh->sectionSize(c) / 2, hh->height() / 2);
    QTest::mouseClick(hh->viewport(), Qt::LeftButton, {}, at);
}

// Reads the value stored in the table, not what is painted. An empty field compares equal to
// QString().
QString at(ScreenHarness& h, int row, const char* field)
{
    zds::Table* z = h->cdsReducaoZ();
    return z->stringAt(row, z->indexOf(QString::fromLatin1(field)));
}

// The first closing keeps the defaults, pending and not released; the second differs only in its
// caixa. The third is approved and already released by another operator, so a change to its stamp
// would show.
std::vector<Closing> threePending()
{
    Closing a, b, c;
    b.caixa = "002";
    c.caixa = "003";
    c.status = "A";
    c.liberado = "S";
    c.operLiber = "OPER09";
    return {a, b, c};
}

// Counts the entries under "changes" in an uploaded delta, which shows how much of the change log
// went up.
int changesIn(const QByteArray& delta)
{
    return int(zds::json::elements(zds::json::member(delta, "changes")).size());
}

} // namespace

TEST(ApprovalGrid, DoubleClickTogglesTheMarkWhateverTheStatus)
{
    ScreenHarness h;
    h.load(threePending());
    h.show();
    doubleClick(h, 1, "CDFILIAL");
    // The double-click also moves the table to the row clicked, so the toggle acts on that row.
    EXPECT_EQ(h->cdsReducaoZ()->recNo(), 1);
    EXPECT_EQ(at(h, 1, "STMARCADO"), QStringLiteral("S"));
    // A different column of the same row, to show that the mark is not tied to one cell.
    doubleClick(h, 1, "DTREDUCAOZ");
    EXPECT_EQ(at(h, 1, "STMARCADO"), QStringLiteral("N"));
    doubleClick(h, 2, "IDSTATUS");     // approved rows can be marked too
    EXPECT_EQ(at(h, 2, "STMARCADO"), QStringLiteral("S"));
    // Marks stay in the local change log; toggling them alone uploads nothing.
    EXPECT_EQ(h.service().count("SetReducaoZ"), 0);
    EXPECT_TRUE(h.errorTexts().isEmpty());
}

TEST(ApprovalGrid, SpaceTogglesWithAnyShiftStateAndOtherKeysDoNothing)
{
    ScreenHarness h;
    h.load(threePending());
    h.show();
    focusCell(h, 0, "CDCAIXA");
    kit::TDBGrid* g = grid(h);
    g->setFocus();
    const Qt::KeyboardModifiers states[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                            Qt::AltModifier};
    // The row became current when the list was shown, which stored "N" in its mark, so the first
    // space turns it to "S".
    QString expected = QStringLiteral("N");
    for (Qt::KeyboardModifiers m : states) {
        QTest::keyClick(g, Qt::Key_Space, m);
        // Four toggles give S, N, S, N, so the mark is back at "N" when the other keys are tried.
        expected = expected == "N" ? QStringLiteral("S") : QStringLiteral("N");
        EXPECT_EQ(at(h, 0, "STMARCADO"), expected) << int(m);
    }
    for (Qt::Key k : {Qt::Key_A, Qt::Key_Return, Qt::Key_F2})
        QTest::keyClick(g, k);
    EXPECT_EQ(at(h, 0, "STMARCADO"), expected);
    // Also checks that none of these keys moved to another row.
    EXPECT_EQ(h->cdsReducaoZ()->recNo(), 0);
}

TEST(ApprovalGrid, ReleaseOnAPendingRowIsStampedAndUploadedAtOnce)
{
    ScreenHarness h;
    h.load(threePending());
    h.show();
    h->cdsReducaoZ()->moveTo(1);        // stores the mark "N" on row 1: a change in the log
    doubleClick(h, 0, "CDFILIAL");      // and a mark on row 0
    ASSERT_EQ(at(h, 0, "STMARCADO"), QStringLiteral("S"));
    EXPECT_EQ(h.service().count("SetReducaoZ"), 0);

    doubleClick(h, 0, "IDLIBERAPROV");
    EXPECT_EQ(at(h, 0, "IDLIBERAPROV"), QStringLiteral("S"));
    EXPECT_EQ(at(h, 0, "CDOPERLIBERCUPOM"), QStringLiteral("OPER01"));
    ASSERT_EQ(h.service().count("SetReducaoZ"), 1);
    // The first parameter of the call is the delta with the changes made since the last merge.
    const QByteArray delta = h.service().last("SetReducaoZ")->params.at(0);
    EXPECT_GE(changesIn(delta), 2);      // the release and every mark changed before it
    EXPECT_EQ(h->cdsReducaoZ()->changeCount(), 0);   // merged
    EXPECT_FALSE(Cli_zel97100::boAltera);
    EXPECT_EQ(at(h, 0, "STMARCADO"), QStringLiteral("S"));
    // The service notes the state of the busy indicator during the call. Afterwards it is hidden
    // again, so this is the only way to see that it was up.
    EXPECT_TRUE(h.service().last("SetReducaoZ")->busyVisible);
    EXPECT_EQ(h.service().last("SetReducaoZ")->busyText, QStringLiteral("Atualizando dados no servidor..."));
    EXPECT_FALSE(kit::busyVisible());

    doubleClick(h, 0, "IDLIBERAPROV");
    EXPECT_EQ(at(h, 0, "IDLIBERAPROV"), QStringLiteral("N"));
    EXPECT_EQ(at(h, 0, "CDOPERLIBERCUPOM"), QString());
    ASSERT_EQ(h.service().count("SetReducaoZ"), 2);
    // Only this release is in the second delta: the first upload merged the earlier changes, so
    // they are not sent twice.
    EXPECT_EQ(changesIn(h.service().last("SetReducaoZ")->params.at(0)), 1);
    EXPECT_TRUE(h.errorTexts().isEmpty());
}

TEST(ApprovalGrid, ReleaseOnRowsThatAreNotPendingDoesNothing)
{
    ScreenHarness h;
    Closing a; a.status = "A";
    Closing e; e.status = "E"; e.caixa = "002";
    h.load({a, e});
    h.show();
    for (int row : {0, 1}) {
        doubleClick(h, row, "IDLIBERAPROV");
        EXPECT_EQ(at(h, row, "IDLIBERAPROV"), QStringLiteral("N")) << row;
        // The mark must stay "N" as well: a double-click on the release column does not turn into
        // a mark when the release is refused.
        EXPECT_EQ(at(h, row, "STMARCADO"), QStringLiteral("N")) << row;
    }
    EXPECT_FALSE(Cli_zel97100::boAltera);
    EXPECT_EQ(h.service().count("SetReducaoZ"), 0);
    // The refusal is silent, with no message box.
    EXPECT_TRUE(h.dialogs().boxes().empty());
}

TEST(ApprovalGrid, FailedUploadCancelsEveryPendingChangeAndShowsTheError)
{
    ScreenHarness h;
    h.load(threePending());
    h.show();
    // Leaves an unrelated change pending, to show that the failure undoes more than the release
    // that caused the upload.
    doubleClick(h, 1, "CDFILIAL");      // mark row 1
    ASSERT_EQ(at(h, 1, "STMARCADO"), QStringLiteral("S"));
    // Must be set before the double-click, because the upload runs within it.
    h.service().failNext("SetReducaoZ", QStringLiteral("Fechamento alterado por outro usuário."));
    doubleClick(h, 0, "IDLIBERAPROV");

    EXPECT_EQ(h.service().count("SetReducaoZ"), 1);
    ASSERT_EQ(h.errorTexts().size(), 1);
    EXPECT_TRUE(h.errorTexts()[0].contains(QStringLiteral("Fechamento alterado por outro usuário.")));
    EXPECT_FALSE(kit::busyVisible());
    zds::Table* z = h->cdsReducaoZ();
    EXPECT_EQ(z->changeCount(), 0);
    // back to the values of the load: release, stamp and marks alike
    EXPECT_EQ(at(h, 0, "IDLIBERAPROV"), QStringLiteral("N"));
    EXPECT_EQ(at(h, 0, "CDOPERLIBERCUPOM"), QString());
    // Empty, not "N": cancelling also undoes the "N" that was stored when the row became current.
    EXPECT_EQ(at(h, 1, "STMARCADO"), QString());
    EXPECT_FALSE(Cli_zel97100::boAltera);     // nothing is retried

    // The next release goes through again.
    doubleClick(h, 0, "IDLIBERAPROV");
    // The refused attempt counts too, so the successful one is the second.
    EXPECT_EQ(h.service().count("SetReducaoZ"), 2);
    EXPECT_EQ(at(h, 0, "IDLIBERAPROV"), QStringLiteral("S"));
}

TEST(ApprovalGrid, AnEmptyReleaseValueLeavesBoAlteraWaitingForTheNextPost)
{
    ScreenHarness h;
    // An empty release is neither "S" nor "N", so the double-click has no value to turn round and
    // posts nothing, yet boAltera is already set.
    Closing odd; odd.liberado = "";
    Closing other; other.caixa = "002";
    h.load({odd, other});
    h.show();
    doubleClick(h, 0, "IDLIBERAPROV");
    EXPECT_TRUE(Cli_zel97100::boAltera);
    EXPECT_EQ(at(h, 0, "IDLIBERAPROV"), QString());
    EXPECT_EQ(h.service().count("SetReducaoZ"), 0);

    // The "N" stored on the next current row is that next post: everything goes up.
    h->cdsReducaoZ()->moveTo(1);
    // The upload hangs on a post, not on the row that asked for it: storing the mark of row 1 is
    // enough to set it off.
    EXPECT_EQ(h.service().count("SetReducaoZ"), 1);
    EXPECT_FALSE(Cli_zel97100::boAltera);
    EXPECT_EQ(h->cdsReducaoZ()->changeCount(), 0);
}

TEST(ApprovalGrid, MarkAllAndUnmarkAllFromTheMarkerTitle)
{
    ScreenHarness h;
    // Two pending rows, one approved and one with an error, so marking all is checked across the
    // statuses.
    Closing p;
    Closing a; a.status = "A"; a.caixa = "002";
    Closing e; e.status = "E"; e.caixa = "003";
    Closing q; q.caixa = "004";
    h.load({p, a, e, q});
    h.show();
    zds::Table* z = h->cdsReducaoZ();

    // another title: nothing, no question
    clickTitle(h, "CDFILIAL");
    EXPECT_TRUE(h.dialogs().boxes().empty());

    // "Não": nothing changes, nothing is said
    h.dialogs().queue(kit::mrAlert2);
    clickTitle(h, "IDCHECK");
    ASSERT_EQ(h.dialogs().boxes().size(), 1u);
    EXPECT_EQ(h.dialogs().boxes()[0].kind, kit::DialogRequest::Kind::AlertEx);
    EXPECT_EQ(h.dialogs().boxes()[0].text, QStringLiteral("Deseja marcar todas as ReduçãoZ/Cupom?"));
    EXPECT_EQ(h.dialogs().boxes()[0].buttons, (QStringList{"Sim", "Não"}));
    // Compared with "S" and not with "N", because rows that were never current still have an empty
    // mark.
    for (int r = 0; r < 4; ++r)
        EXPECT_NE(at(h, r, "STMARCADO"), QStringLiteral("S")) << r;
    EXPECT_EQ(h.dialogs().boxes().size(), 1u);

    // "Sim": every row marked, approved and error rows included; first row current; the
    // busy indicator is up and the grid's updates suspended while rows are posted
    z->moveTo(2);
    // Moving to row 2 just above already stored its "N", before the hook is set, so that post is
    // not counted.
    QStringList busyDuring;
    int suspendedPosts = 0;
    // The hook sees each post as it happens, the only moment when the indicator and the suspended
    // updates can be observed.
    z->beforePost = [&](zds::Table& t) {
        busyDuring << (kit::busyVisible() ? kit::busyText() : QString());
        suspendedPosts += t.controlsDisabled();
    };
    h.dialogs().queue(kit::mrAlert1);
    clickTitle(h, "IDCHECK");
    // The hook refers to local variables of this test and must not stay on the table for later
    // posts.
    z->beforePost = nullptr;
    // four marks, and the "N" stored on the two rows that became current for the first time
    ASSERT_EQ(busyDuring.size(), 6);
    EXPECT_EQ(busyDuring.count(QStringLiteral("Marcando ReduçãoZ/Cupom...")), 6);
    EXPECT_EQ(suspendedPosts, 6);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(at(h, r, "STMARCADO"), QStringLiteral("S")) << r;
    EXPECT_EQ(z->recNo(), 0);
    EXPECT_FALSE(z->controlsDisabled());
    EXPECT_FALSE(kit::busyVisible());
    // Even six posts upload nothing while no release is waiting.
    EXPECT_EQ(h.service().count("SetReducaoZ"), 0);
    // the scratch copy keeps its filter
    EXPECT_EQ(h->cdsReducaoZAux()->filter(), QStringLiteral("STMARCADO ='S'"));
    EXPECT_TRUE(h->cdsReducaoZAux()->filtered());

    // one marked row is enough to offer unmark all
    h.show();
    // All four rows are marked here; these double-clicks unmark three and leave only row 0.
    doubleClick(h, 1, "CDFILIAL");
    doubleClick(h, 2, "CDFILIAL");
    doubleClick(h, 3, "CDFILIAL");
    ASSERT_EQ(at(h, 0, "STMARCADO"), QStringLiteral("S"));
    h.dialogs().queue(kit::mrAlert1);
    clickTitle(h, "IDCHECK");
    EXPECT_EQ(h.dialogs().boxes().back().text, QStringLiteral("Deseja desmarcar todas as ReduçãoZ/Cupom?"));
    // Rows 1 to 3 were already unmarked and must stay "N" instead of being toggled back.
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(at(h, r, "STMARCADO"), QStringLiteral("N")) << r;
    EXPECT_EQ(h.dialogs().unanswered(), 0);
    EXPECT_TRUE(h.errorTexts().isEmpty());
}

TEST(ApprovalGrid, AMarkAllEndingOnAFailedUploadLeavesTheScreenFollowingTheCurrentClosing)
{
    ScreenHarness h;
    Closing pending; pending.liberado = "";                  // a release that waits for a post
    // Chosen to differ from the pending row in everything checked below: the approve and cancel
    // buttons, the form tab and the access key column.
    Closing approved; approved.status = "A"; approved.origem = "NFCE"; approved.caixa = "002";
    h.load({pending, approved});
    h.show();
    TfrmAprvReducZ& s = h.screen();
    zds::Table* z = s.cdsReducaoZ();
    z->moveTo(1);
    doubleClick(h, 0, "IDLIBERAPROV");   // boAltera set, nothing posted
    ASSERT_TRUE(Cli_zel97100::boAltera);
    z->moveTo(1);                        // an approved NFC-e closing is current
    // Widgets are looked up by name each time, so these checks read the state at the moment they
    // are called.
    auto enabled = [&](const char* b) { return h.find<QToolButton>(b)->isEnabled(); };
    auto formEnabled = [&] { return s.pgcReducZ()->isTabEnabled(s.pgcReducZ()->indexOf(s.tshForm())); };
    const int accessKey = s.dbgVenda()->columnOf("NRACESSONFCE");
    // The state for the approved closing is asserted first; without it, the checks after the
    // failure could pass on a screen that had never changed.
    ASSERT_FALSE(enabled("sbtAprovar"));
    ASSERT_TRUE(enabled("sbtCancRedZ"));
    ASSERT_FALSE(formEnabled());
    ASSERT_FALSE(s.dbgVenda()->isColumnHidden(accessKey));

    // Mark all: the first post uploads the waiting release, and the server refuses it.
    h.service().failNext("SetReducaoZ", QStringLiteral("Fechamento alterado por outro usuário."));
    h.dialogs().queue(kit::mrAlert1);
    clickTitle(h, "IDCHECK");
    ASSERT_EQ(h.errorTexts().size(), 1);
    // The suspended updates and the busy indicator must be undone on the error path too, or the
    // grid would stay frozen.
    EXPECT_FALSE(z->controlsDisabled());
    EXPECT_FALSE(kit::busyVisible());

    // The screen shows the closing that is current now, the pending fiscal-printer one.
    ASSERT_EQ(z->recNo(), 0);
    EXPECT_TRUE(enabled("sbtAprovar"));
    EXPECT_FALSE(enabled("sbtCancRedZ"));
    EXPECT_FALSE(enabled("sbtConfRedZ"));
    EXPECT_TRUE(formEnabled());
    // The access key column is on show for the NFC-e closing and hidden for this one.
    EXPECT_TRUE(s.dbgVenda()->isColumnHidden(accessKey));
}

TEST(ApprovalGrid, CopiedRowsSayWhatThePicturesShow)
{
    ScreenHarness h;
    h.load(threePending());   // pending not released, pending not released, approved released
    h.show();
    doubleClick(h, 1, "CDFILIAL");   // mark the second
    // The text has one line per row under a line of titles, with tabs between the columns.
    const QStringList lines = kit::gridRowsText(*h->dbgReducZ(), {0, 1, 2}).split(QLatin1Char('\n'));
    // One title line and three rows make four; the fifth piece is what split gives after the last
    // line break.
    ASSERT_EQ(lines.size(), 5);
    const QStringList titles = lines[0].split(QLatin1Char('\t'));
    // Columns are found by title rather than by position. A missing title gives -1, which is
    // checked before it is used as an index.
    const int mark = int(titles.indexOf(QStringLiteral("\u2713"))), status = int(titles.indexOf(QStringLiteral("Status"))),
              release = int(titles.indexOf(QStringLiteral("Lib. Aprovação")));
    ASSERT_TRUE(mark >= 0 && status >= 0 && release >= 0) << lines[0].toStdString();
    const QStringList first = lines[1].split(QLatin1Char('\t')), second = lines[2].split(QLatin1Char('\t')),
                      third = lines[3].split(QLatin1Char('\t'));
    // The copied text must hold words for the cells that show a picture, not the stored "S", "N"
    // or status letters.
    EXPECT_EQ(first[mark], QStringLiteral("Não"));
    EXPECT_EQ(second[mark], QStringLiteral("Sim"));
    EXPECT_EQ(first[status], QStringLiteral("Pendente"));
    EXPECT_EQ(third[status], QStringLiteral("Aprovado"));
    EXPECT_EQ(first[release], QStringLiteral("Não"));
    EXPECT_EQ(third[release], QStringLiteral("Sim"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Redução Z - Impressora Fiscal"))) << "display texts as shown";
}

TEST(ApprovalGrid, EmptyListAsksToMarkAllAndChangesNothing)
{
    // Nothing is loaded, so the table is empty from the start.
    ScreenHarness h;
    h.show();
    h.dialogs().queue(kit::mrAlert1);
    clickTitle(h, "IDCHECK");
    ASSERT_EQ(h.dialogs().boxes().size(), 1u);
    // With no marked row the question is to mark all, and "Sim" then has no rows to post.
    EXPECT_EQ(h.dialogs().boxes()[0].text, QStringLiteral("Deseja marcar todas as ReduçãoZ/Cupom?"));
    EXPECT_TRUE(h->cdsReducaoZ()->isEmpty());
    EXPECT_FALSE(kit::busyVisible());
    EXPECT_EQ(h->cdsReducaoZ()->changeCount(), 0);

    // double-click and space on an empty list change nothing and still refresh the buttons
    h->dbgReducZDblClick();
    // The handlers are called directly, as an empty list has no cell to click.
    h->dbgReducZKeyUp(Qt::Key_Space, Qt::NoModifier);
    EXPECT_TRUE(h->findChild<QWidget*>("sbtFiltro")->isEnabled());
    EXPECT_TRUE(h.errorTexts().isEmpty());
}

namespace {

// Colour the painter should leave at picture pixel (x, y) over the given background.
QRgb expectedPixel(const QImage& picture, int x, int y, QRgb background)
{
    // Olive, RGB 128, 128, 0, is the transparent colour of the pictures: the cell's background
    // must show there, and other pixels keep their own colour. The alpha byte is forced to opaque
    // so that only the colour is compared.
    const QRgb p = picture.pixel(x, y);
    return (p | 0xff000000u) == qRgb(128, 128, 0) ? background : p;
}

// The offset runs from the cell's top left corner to that of the picture and is the same for all
// rows of a column.
struct CellCheck {
    int row;
    const char* field;
    Picture picture;     // None: no picture (a filled cell stays blank)
    QPoint offset;
};

} // namespace

TEST(ApprovalGrid, PainterDrawsThePictureOfEachCellOverItsBackground)
{
    ScreenHarness h;
    Closing p;                                  // pending, release N
    Closing a; a.status = "A"; a.caixa = "002"; a.liberado = "S";
    Closing e; e.status = "E"; e.caixa = "003";
    Closing r; r.caixa = "004"; r.liberado = "S"; r.marcado = "S";
    Closing x; x.caixa = "005"; x.liberado = "";
    h.load({p, a, e, r, x});
    h.show();
    kit::TDBGrid* g = grid(h);
    // Marking by double-click also makes row 1 current, as the painter would find it in use.
    doubleClick(h, 1, "CDFILIAL");              // row 1 marked "S"
    // Puts the selection on a cell that is not in the table below, so all the cells checked there
    // have the plain background.
    g->setCurrentIndex(g->model()->index(0, g->columnOf("CDFILIAL")));
    QApplication::processEvents();

    // For the release, the status chooses the style and the value the tick: pending rows get
    // UnCheck or Check, approved and error rows Gray or GrayCheck, and an empty value no picture.
    // For the status, pending is blank and the other two have their own picture.
    const CellCheck checks[] = {
        {0, "IDCHECK", Picture::UnCheck, {4, 0}},
        {1, "IDCHECK", Picture::Check, {4, 0}},
        {3, "IDCHECK", Picture::Check, {4, 0}},
        {4, "IDCHECK", Picture::None, {4, 0}},          // never current: mark still empty
        {0, "IDSTATUS", Picture::None, {2, 1}},
        {1, "IDSTATUS", Picture::Convertido, {2, 1}},
        {2, "IDSTATUS", Picture::NaoConvertido, {2, 1}},
        {0, "IDLIBERAPROV", Picture::UnCheck, {30, 0}},
        {1, "IDLIBERAPROV", Picture::GrayCheck, {30, 0}},
        {2, "IDLIBERAPROV", Picture::Gray, {30, 0}},
        {3, "IDLIBERAPROV", Picture::Check, {30, 0}},
        {4, "IDLIBERAPROV", Picture::None, {30, 0}},
    };
    const QImage shot = g->viewport()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // Cell rectangles are used directly as pixel positions in the image, which holds only at a
    // ratio of 1.
    ASSERT_EQ(dpr, 1.0);
    const QRgb base = g->palette().color(QPalette::Active, QPalette::Base).rgb();
    for (const CellCheck& c : checks) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.field);
        const QRect cell = g->visualRect(g->model()->index(c.row, g->columnOf(QString::fromLatin1(c.field))));
        ASSERT_TRUE(cell.isValid());
        // Every third pixel is enough to find a stray letter or picture, and the margin keeps
        // clear of the lines at the cell's edge.
        if (c.picture == Picture::None) {
            // blank: the cell's background all over (a status cell shows no letter)
            for (int y = cell.top() + 1; y < cell.bottom() - 1; y += 3)
                for (int x = cell.left() + 1; x < cell.right() - 1; x += 3)
                    ASSERT_EQ(shot.pixel(x, y) | 0xff000000u, base | 0xff000000u) << x << "," << y;
            continue;
        }
        const QImage pic = Cli_zel97100::drawPicture(c.picture);
        // A picture is 16 pixels high, but a low cell cuts it off. In a 15 pixel cell with offset
        // 1 only 14 rows are compared; the contains check below does the same for the width.
        const int rows = qMin(16, cell.height() - c.offset.y());
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 16; ++x) {
                const QPoint at = cell.topLeft() + c.offset + QPoint(x, y);
                if (!cell.contains(at))
                    continue;
                // ASSERT stops at the first wrong pixel; EXPECT could report up to 256 failures
                // for one misplaced picture.
                ASSERT_EQ(shot.pixel(at) | 0xff000000u, expectedPixel(pic, x, y, base) | 0xff000000u)
                    << "picture pixel " << x << "," << y;
            }
    }

    // The selected cell's picture sits on the selection colour.
    g->setCurrentIndex(g->model()->index(1, g->columnOf("IDCHECK")));
    QApplication::processEvents();
    // A new grab is needed, since the first image was taken before the selection moved.
    const QImage sel = g->viewport()->grab().toImage();
    const QRect cell = g->visualRect(g->model()->index(1, g->columnOf("IDCHECK")));
    const QRgb highlight = g->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    // Picture pixel 0, 0 is olive, so the selection colour must show through it, not the plain
    // base colour.
    EXPECT_EQ(sel.pixel(cell.topLeft() + QPoint(4, 0)) | 0xff000000u, highlight | 0xff000000u);   // olive corner
    // Picture pixel 1, 1 belongs to the black border and must stay black: the selection changes
    // only the background.
    EXPECT_EQ(sel.pixel(cell.topLeft() + QPoint(4 + 1, 1)) | 0xff000000u, qRgb(0, 0, 0) | 0xff000000u); // border
}
