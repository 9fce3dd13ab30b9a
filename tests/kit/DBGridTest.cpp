// The data grid: model over the table's visible rows, current row both ways, suspended
// updates, events and the painting hook.
#include "KitTest.h"

#include "kit/DBGrid.h"
#include "kit/DataSource.h"
#include "kit/Strings.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

using namespace kittest;

namespace {
// Members are destroyed in reverse order: the tester goes before the grid whose model it watches,
// and the grid before its source and table. Keep the table first when adding members.
struct GridFixture : ::testing::Test {
    std::unique_ptr<zds::Table> table = makeTable(numberedRows(50));
    kit::TDataSource source{"dtsTeste"};
    kit::TDBGrid grid{"dbgTeste"};
    std::unique_ptr<QAbstractItemModelTester> tester;

    void SetUp() override
    {
        // The tester is attached while the model is still empty, so it also checks the signals of
        // the first load. Fatal mode aborts the run on a model that breaks its contract, which
        // makes every test of this fixture a model test too.
        tester = std::make_unique<QAbstractItemModelTester>(grid.model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        source.setTable(table.get());
        grid.setDataSource(&source);
        // An empty title takes the field's label, and a width of -1 is derived from the field. The
        // tests below rely on these positions: 0 CODIGO, 1 NOME, 2 VALOR, 3 MARCA.
        grid.setColumns({{"CODIGO", "Código", 60}, {"NOME", {}, 150}, {"VALOR", {}, -1}, {"MARCA", "4", 22}});
        grid.resize(500, 300);
    }
    int currentRow() const { return grid.currentIndex().row(); }
};
} // namespace

TEST_F(GridFixture, ModelShowsTheTablesRowsAndColumns)
{
    QAbstractItemModel* m = grid.model();
    EXPECT_EQ(m->rowCount(), 50);
    EXPECT_EQ(m->columnCount(), 4);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Código");
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Nome");   // the field's label
    EXPECT_EQ(m->index(2, 0).data().toString(), "0003");
    EXPECT_EQ(m->index(2, 2).data().toString(), "3.00") ;             // display format 0.00, C locale
    EXPECT_TRUE(m->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
    // The given 60 is a design width: it is scaled by the grid's font, and the title's width is
    // its lower limit. The wider of the two must be the result exactly.
    EXPECT_EQ(grid.columnWidth(0), qMax(qRound(60 * kit::TDBGrid::fontScale(grid.font())),
                                        grid.horizontalHeader()->fontMetrics().horizontalAdvance("Código")));
    EXPECT_GT(grid.columnWidth(2), 20);   // derived from the field
}

TEST_F(GridFixture, TheGridFollowsTheTable)
{
    EXPECT_EQ(currentRow(), 0);
    table->moveTo(17);
    EXPECT_EQ(currentRow(), 17);
    table->last();
    EXPECT_EQ(currentRow(), 49);
    table->first();
    EXPECT_EQ(currentRow(), 0);
    // The focused column is kept while the row follows the table.
    grid.setSelectedIndex(1);
    table->moveTo(5);
    EXPECT_EQ(grid.currentIndex().column(), 1);
    EXPECT_EQ(grid.selectedField(), "NOME");
}

TEST_F(GridFixture, TheTableFollowsTheGrid)
{
    // Setting the current index moves both ways at once: row 12 becomes the table's record, and
    // column 3 the selected field.
    grid.setCurrentIndex(grid.model()->index(12, 3));
    EXPECT_EQ(table->recNo(), 12);
    EXPECT_EQ(grid.selectedField(), "MARCA");
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(table->recNo(), 13);
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(table->recNo(), 49);
    // A move to the side changes no row.
    int scrolls = 0;
    // The hook is set only now, after the row moves above, so the counter sees nothing but the
    // step from MARCA to VALOR. A scroll here would run the table's handlers again for a record
    // that did not change.
    table->afterScroll = [&](zds::Table&) { ++scrolls; };
    QTest::keyClick(&grid, Qt::Key_Left);
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(grid.selectedField(), "VALOR");
}

TEST_F(GridFixture, PostsAndFilteringReachTheGrid)
{
    table->moveTo(3);
    table->edit();
    table->setValue("NOME", "Alterado");
    table->post();
    EXPECT_EQ(grid.model()->index(3, 1).data().toString(), "Alterado");

    // No numbered row has "S" in MARCA, so the filter hides all 50. Taking it off must bring them
    // back, as filtering hides rows and does not delete them.
    table->setFilter("MARCA = 'S'");
    table->setFiltered(true);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    table->setFiltered(false);
    EXPECT_EQ(grid.model()->rowCount(), 50);

    // Another table on the data source: the grid shows it.
    auto other = makeTable(numberedRows(3), "cdsOutra");
    source.setTable(other.get());
    EXPECT_EQ(grid.model()->rowCount(), 3);
    // The source still points at this table when it is destroyed, so the grid has to learn of the
    // end by itself and drop to 0 rows.
    other.reset();   // the table goes away: the grid shows nothing, no crash
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

TEST_F(GridFixture, SuspendedUpdatesGiveOneRepaintAtTheEnd)
{
    // Both signals are counted and later added up, so the grid may report the end of the
    // suspension as a reset or as a data change, but not as both.
    QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(grid.model(), &QAbstractItemModel::dataChanged);
    table->disableControls();
    table->first();
    // Each of the 50 rounds edits, posts and moves. Without the suspension these would reach the
    // grid one by one; here the count must still be 0 after the loop.
    while (!table->eof()) {
        table->edit();
        table->setValue("MARCA", "S");
        table->post();
        table->next();
    }
    // Leaving the loop at the end of the table would put the grid on the last row. Going back
    // first, while still suspended, makes row 0 the one it finds when updates resume.
    table->first();
    EXPECT_EQ(resets.count() + changes.count(), 0);
    table->enableControls();
    EXPECT_EQ(resets.count() + changes.count(), 1);
    EXPECT_EQ(grid.model()->index(49, 3).data().toString(), "S");
    EXPECT_EQ(currentRow(), 0);
}

TEST_F(GridFixture, EventsReachTheHandlersWithTheColumn)
{
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    int dbl = 0;
    QString fieldAtDbl;
    // The handler reads the selected field while it runs, so the test also proves that the clicked
    // cell is current before the handler is called.
    grid.onDblClick = [&] { ++dbl; fieldAtDbl = grid.selectedField(); };
    QList<int> ups;
    grid.onKeyUp = [&](int key, Qt::KeyboardModifiers) { ups << key; };
    QStringList titles;
    grid.onTitleClick = [&](const kit::TColumn& c, int) { titles << c.fieldName; };

    const QRect cell = grid.visualRect(grid.model()->index(2, 1));
    // The plain click makes row 2 current, as the first half of a user's double-click would. It
    // must not count as a double-click: the total stays at 1.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(dbl, 1);
    EXPECT_EQ(fieldAtDbl, "NOME");
    EXPECT_EQ(table->recNo(), 2);

    QTest::keyClick(&grid, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(ups.contains(Qt::Key_Space));   // the Shift key's own release comes too
    EXPECT_EQ(ups.count(Qt::Key_Space), 1);

    QHeaderView* header = grid.horizontalHeader();
    // Five pixels from its left edge is inside the MARCA title. The handler gets the column
    // itself, so it can read the field name without looking up an index.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
    EXPECT_EQ(titles, QStringList{"MARCA"});
    EXPECT_EQ(table->recNo(), 2);   // a title click selects nothing
}

TEST_F(GridFixture, KeyHandlersCanSwallowKeysAndErrorsStayInTheGuard)
{
    ErrorDisplaySpy errors;
    // The key comes by reference: a handler that sets it to 0 swallows it. The Down key then never
    // moves the grid, and the table stays on record 0.
    grid.onKeyDown = [](int& key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Down)
            key = 0;
    };
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(table->recNo(), 0);
    // An exception from a handler must not leave the event code, since Qt does not carry
    // exceptions through its event loop. The grid catches it and its message is shown, which the
    // spy records.
    grid.onKeyPress = [](QChar& c) {
        if (c == 'x')
            throw std::runtime_error("tecla recusada");
    };
    QTest::keyClick(&grid, Qt::Key_X);
    EXPECT_EQ(errors.shown, QStringList{"tecla recusada"});
    grid.onDblClick = [] { throw std::runtime_error("duplo clique falhou"); };
    // The second error comes from a mouse event, so the guard has to surround mouse handlers as
    // well as key handlers. The spy then holds two messages.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(1, 0)).center());
    EXPECT_EQ(errors.shown.size(), 2);
}

TEST_F(GridFixture, ColumnsCanBeHiddenAndRetitled)
{
    // The column is looked up by its field name, which gives 1 for NOME here. Code that does so
    // keeps working when the column order changes.
    grid.setColumnVisible(kit::IndiceCol(&grid, "NOME"), false);
    EXPECT_TRUE(grid.isColumnHidden(1));
    grid.setColumnTitle(2, "Valor Imposto");
    EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal).toString(), "Valor Imposto");
    // A reload keeps the column settings.
    const int width = grid.columnWidth(0);
    // New data with 10 rows replaces the 50. The row count follows, but the hidden column and the
    // width belong to the grid and must survive the load.
    table->setData(packetOf(numberedRows(10)));
    EXPECT_TRUE(grid.isColumnHidden(1));
    EXPECT_EQ(grid.columnWidth(0), width);
    EXPECT_EQ(grid.model()->rowCount(), 10);
}

TEST(DBGrid, PaintsOnlyTheRowsOnScreen)
{
    auto table = makeTable(numberedRows(100000));
    kit::TDataSource source("dtsTeste");
    source.setTable(table.get());
    kit::TDBGrid grid("dbgTeste");
    grid.setDataSource(&source);
    grid.resize(600, 400);
    std::set<int> rowsPainted;
    int cells = 0;
    QColor selectedBackground;
    // The handler is called once for each cell that is painted, so the set of rows and the cell
    // count measure how much work one repaint does.
    grid.onDrawColumnCell = [&](const kit::TDrawCell& c) {
        rowsPainted.insert(c.row);
        ++cells;
        if (c.state & QStyle::State_Selected)
            selectedBackground = c.background;
    };
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QCoreApplication::processEvents();
    // The paints caused by showing the window are thrown away first. What is counted afterwards
    // comes from grab(), which paints the grid at once.
    rowsPainted.clear();
    cells = 0;
    grid.grab();
    // The division gives the rows that fit in full, and the 2 allows for rows cut at the top and
    // the bottom. A viewport 370 pixels high with rows of 20 gives 18 + 2 = 20, far from the
    // 100,000 in the table.
    const int visibleRows = grid.viewport()->height() / grid.verticalHeader()->defaultSectionSize() + 2;
    EXPECT_GT(rowsPainted.size(), 5u);
    EXPECT_LE(int(rowsPainted.size()), visibleRows);
    EXPECT_LE(cells, visibleRows * 4);
    EXPECT_EQ(*rowsPainted.begin(), 0);
    // The colour is expected from the palette's Active group, although nothing here makes sure
    // that the window is the active one.
    EXPECT_EQ(selectedBackground, grid.palette().color(QPalette::Active, QPalette::Highlight));

    rowsPainted.clear();
    table->last();
    grid.grab();
    EXPECT_TRUE(rowsPainted.count(99999));
    // After the jump to the end the first painted row must be close to the last: with 20 visible
    // rows it may not lie before 99979. Painting the rows passed over would break this.
    EXPECT_GE(*rowsPainted.begin(), 99999 - visibleRows);
}

// Over 100,000 rows a one-row move leaves the slider on its pixels: the bar is not painted
// again. A move the slider shows (far away, or to either end) is.
TEST(DBGrid, TheScrollBarPaintsOnlyWhenTheSliderMoves)
{
    auto table = makeTable(numberedRows(100000));
    kit::TDataSource source("dtsTeste");
    source.setTable(table.get());
    kit::TDBGrid grid("dbgTeste");
    grid.setDataSource(&source);
    grid.resize(600, 400);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QScrollBar* bar = grid.verticalScrollBar();
    // The filter counts the bar's paint events and returns false, so the bar still handles them
    // and its picture stays correct.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    bar->installEventFilter(&counter);
    QCoreApplication::processEvents();
    // This picture of the untouched bar is compared again at the very end, after the table has
    // been to its last row and back.
    const QImage atTop = bar->grab().toImage();
    // Handling one event can post another, such as a repaint after a scroll. A few rounds let
    // these follow-ups run before the counter is read.
    auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    table->moveTo(100);   // past the first screen: the grid scrolls from here on
    settle();
    const QImage atStart = bar->grab().toImage();
    // grab() paints the bar too and so raises the counter. It therefore has to be cleared after
    // each picture, never before it.
    counter.paints = 0;
    const int before = bar->value();
    // The bar is less than 400 pixels high for 100,000 rows, so one pixel stands for more than 250
    // rows. Twenty steps are less than a tenth of a pixel, and the slider has no reason to be
    // painted again.
    for (int i = 0; i < 20; ++i) {
        table->next();
        settle();
    }
    // Without this check the next one could pass for the wrong reason: a grid that had not
    // scrolled would not paint its bar either.
    EXPECT_GT(bar->value(), before) << "the grid scrolled";
    EXPECT_EQ(counter.paints, 0) << "the slider stayed on its pixels";
    EXPECT_EQ(bar->grab().toImage(), atStart);

    table->moveTo(50000);
    settle();
    EXPECT_GT(counter.paints, 0) << "the slider moved";
    const QImage midway = bar->grab().toImage();
    // The counter only proves that a paint took place. Comparing the pictures proves that the
    // slider was painted in another position.
    EXPECT_NE(midway, atStart);
    counter.paints = 0;
    table->last();
    settle();
    EXPECT_GT(counter.paints, 0) << "at the end";
    table->first();
    settle();
    EXPECT_EQ(bar->value(), 0);
    // The same pixels as at the start: skipping paints may not leave an outdated slider on the
    // screen.
    EXPECT_EQ(bar->grab().toImage(), atTop) << "back at the top, painted as such";
}

TEST(DBGrid, GivenWidthsScaleWithTheFontAndEveryTitleFits)
{
    auto table = makeTable(numberedRows(3));
    kit::TDataSource s("dtsTeste");
    s.setTable(table.get());
    struct Case {
        const char* name;
        int pointSize;
    };
    // A point size of 0 leaves the grid's own font in place, so the middle case tests whatever the
    // application uses by default.
    for (const Case& c : {Case{"small", 7}, Case{"default", 0}, Case{"large", 16}}) {
        SCOPED_TRACE(c.name);
        kit::TDBGrid grid("dbgTeste");
        if (c.pointSize) {
            QFont f = grid.font();
            f.setPointSize(c.pointSize);
            grid.setFont(f);
            // The header has a font of its own. Both are set before the columns, because cell
            // widths depend on the grid's font and titles are measured with the header's.
            grid.horizontalHeader()->setFont(f);
        }
        grid.setDataSource(&s);
        // The first column has a title of one letter, so its scaled width decides. The second has
        // a long title over a width of 20, so the title decides. The third has no given width.
        grid.setColumns({{"NOME", "N", 200}, {"CODIGO", "Valor (Outras Moedas)", 20}, {"VALOR", "Lib. Aprovação", -1}});
        // The mean width of the 52 letters stands for the font's size. A mean of 5.6 pixels leaves
        // 200 as it is, and a mean of 7 gives 200 * 7 / 5.6 = 250.
        const double letter = QFontMetricsF(grid.font()).horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") / 52;
        EXPECT_NEAR(grid.columnWidth(0), 200 * letter / 5.6, 1.0) << "the design width, by the letters' width";
        const QFontMetrics titles = grid.horizontalHeader()->fontMetrics();
        for (int col = 0; col < 3; ++col) {
            const QString title = grid.model()->headerData(col, Qt::Horizontal).toString();
            EXPECT_GE(grid.columnWidth(col), titles.horizontalAdvance(title) + 8) << title.toStdString();
        }
    }
}

TEST(DBGrid, AWidthTheUserSetsStaysOverLoadsAndColumnListsAndTheDividerFitsTheContents)
{
    auto table = makeTable(numberedRows(30));
    kit::TDataSource s("dtsTeste");
    s.setTable(table.get());
    kit::TDBGrid grid("dbgTeste");
    grid.setDataSource(&s);
    const std::vector<kit::TColumn> columns{{"CODIGO", "Código", 40}, {"NOME", "Nome", 30}, {"VALOR", {}, -1}};
    grid.setColumns(columns);
    grid.resize(600, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QHeaderView* header = grid.horizontalHeader();

    header->resizeSection(0, 140);   // what a drag of the divider does
    EXPECT_TRUE(grid.hasUserWidth(0));
    table->setData(packetOf(numberedRows(5)));      // a load
    EXPECT_EQ(grid.columnWidth(0), 140);
    // With no table the grid has no fields to show. The user's width must outlive this gap and be
    // there when the table returns.
    s.setTable(nullptr);
    s.setTable(table.get());                        // the source switched away and back
    EXPECT_EQ(grid.columnWidth(0), 140);
    grid.setColumns(columns);                       // the column list given again
    EXPECT_EQ(grid.columnWidth(0), 140);
    // Only the first column was dragged. Widths the grid works out itself, as for "Nome", may not
    // be taken for the user's, or they would no longer adapt.
    EXPECT_FALSE(grid.hasUserWidth(1));

    // A double-click on the right divider of "Nome" fits its widest text, not just the title.
    std::vector<Row> rows = numberedRows(5);
    rows[3].name = "Uma loja de nome bastante comprido";
    table->setData(packetOf(rows));
    // This is the last pixel that still belongs to the section: a start of 140 and a size of 50
    // give 189. A double-click there hits the divider, not the title.
    const int right = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(right, header->height() / 2));
    EXPECT_GE(grid.columnWidth(1), grid.fontMetrics().horizontalAdvance(rows[3].name) + 6);
    // The lower limit is the text plus 3 pixels of margin on each side. The upper one shows that
    // the column was fitted to the text and not merely made very wide.
    EXPECT_LE(grid.columnWidth(1), grid.fontMetrics().horizontalAdvance(rows[3].name) + 30);
    const int fitted = grid.columnWidth(1);
    table->setData(packetOf(numberedRows(5)));
    EXPECT_EQ(grid.columnWidth(1), fitted) << "a fitted width is the user's too";
}

TEST(DBGrid, ACutCellOrTitleShowsItsWholeTextAsATooltip)
{
    auto table = makeTable({{"0001", "Nota Fiscal de Consumidor Eletrônica (NFC-e)", 1, "S"}, {"0002", "Curto", 2, "N"}});
    kit::TDataSource s("dtsTeste");
    s.setTable(table.get());
    kit::TDBGrid grid("dbgTeste");
    grid.setDataSource(&s);
    grid.setColumns({{"CODIGO", "Código", 60}, {"NOME", "Origem da Redução Z", 60}});
    grid.resize(500, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // The column list asks for 60, but the grid widens a column until its title fits. Resizing
    // through the header is what makes it narrow enough to cut the title.
    grid.horizontalHeader()->resizeSection(1, 60);   // the user narrows it

    // Asks a widget for its tooltip at a point and returns the text, or an empty string if none
    // appears. An earlier tooltip must be gone first, or it would be taken for the answer. The
    // help event is sent directly, which spares the wait of a hovering mouse.
    auto tipAt = [](QWidget* w, QPoint at) {
        QToolTip::hideText();   // goes after a short fade
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const QRect cut = grid.visualRect(grid.model()->index(0, 1));
    // "Curto" stands in the same narrow column as the long text, so the tooltip has to be decided
    // cell by cell and not for the column as a whole.
    const QRect whole = grid.visualRect(grid.model()->index(1, 1));
    const QRect code = grid.visualRect(grid.model()->index(0, 0));
    EXPECT_EQ(tipAt(grid.viewport(), cut.center()), "Nota Fiscal de Consumidor Eletrônica (NFC-e)");
    EXPECT_EQ(tipAt(grid.viewport(), whole.center()), QString()) << "a text that fits has no tooltip";
    EXPECT_EQ(tipAt(grid.viewport(), code.center()), QString());
    QHeaderView* header = grid.horizontalHeader();
    const QPoint title(header->sectionViewportPosition(1) + 20, header->height() / 2);
    EXPECT_EQ(tipAt(header->viewport(), title), "Origem da Redução Z");
    EXPECT_EQ(tipAt(header->viewport(), QPoint(10, header->height() / 2)), QString());
    QToolTip::hideText();
}

TEST(DBGrid, DerivedWidthsShowTheWholeValue)
{
    zds::Table t("cdsReducaoZ");
    // The field definitions come before createDataSet, and the packet below repeats the same names
    // and types for its rows.
    std::vector<zds::FieldDef> f(2);
    f[0].name = "NRECFREDZ"; f[0].size = 10;
    f[1].name = "DTFECHCUPOM"; f[1].type = zds::FieldType::DateTime;
    t.setFieldDefs(f);
    t.createDataSet();
    t.setData(R"({"fields":[{"name":"NRECFREDZ","type":"string","size":10},{"name":"DTFECHCUPOM","type":"datetime"}],)"
              R"("rows":[["ECF0000001","2026-01-02T09:30:00.000"]],"changes":[]})");
    kit::TDataSource s("dts");
    s.setTable(&t);
    kit::TDBGrid grid("dbg");
    grid.setDataSource(&s);
    grid.setColumns({{"NRECFREDZ", "Nº do ECF", -1}, {"DTFECHCUPOM", "Data Aprovação", -1}});
    const QFontMetrics fm = grid.fontMetrics();
    for (int c = 0; c < 2; ++c) {
        // The measure is the text as shown, not the stored value: a date and time is formatted
        // first, and the 6 pixels are the margins of the cell.
        const QString text = grid.model()->index(0, c).data().toString();
        EXPECT_GE(grid.columnWidth(c), fm.horizontalAdvance(text) + 6) << text.toStdString();
    }
}

namespace {
// A paint device that keeps the texts drawn on it and where they start.
class TextEngine : public QPaintEngine {
public:
    // The engine claims all features, so QPainter hands it texts and transforms as they are
    // instead of emulating what is missing.
    TextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& st) override
    {
        // Texts arrive in the painter's coordinates. The transform is kept to turn them into
        // positions on the device: a text at 3, drawn after a shift of 60, starts at 63.
        if (st.state() & QPaintEngine::DirtyTransform)
            transform = st.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        texts << item.text();
        starts << transform.map(at).x();
    }
    Type type() const override { return QPaintEngine::User; }
    QStringList texts;
    QList<qreal> starts;
    QTransform transform;
};

// Gives QPainter a size and a resolution to work with but no pixels. After painting, the results
// are read from its engine.
class TextDevice : public QPaintDevice {
public:
    TextDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    // paintEngine() is const but must return a pointer that can be changed, hence the mutable
    // engine.
    mutable TextEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        // A fixed 96 dpi and a pixel ratio of 1 keep the measured positions independent of the
        // screen the test runs on.
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize size_;
};
} // namespace

TEST(DBGrid, AnEmptyGridShowsItsLineAndAGridWithRowsDoesNot)
{
    auto table = makeTable({});
    kit::TDataSource s("dtsTeste");
    s.setTable(table.get());
    kit::TDBGrid grid("dbgTeste");
    grid.setDataSource(&s);
    grid.resize(500, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // Renders the viewport on a fresh device each time, so the list holds the texts of one
    // painting only. The painter ends before the list is read.
    auto painted = [&] {
        TextDevice dev(grid.viewport()->size());
        QPainter p(&dev);
        grid.viewport()->render(&p);
        p.end();
        return dev.engine.texts;
    };
    EXPECT_TRUE(painted().isEmpty()) << "no line unless one is given";
    grid.setEmptyText("Nenhum fechamento encontrado para os critérios informados.");
    // Comparing the whole list also shows that the line is drawn once and in one piece, with no
    // other text beside it.
    EXPECT_EQ(painted(), QStringList{"Nenhum fechamento encontrado para os critérios informados."});
    table->setData(packetOf(numberedRows(1)));
    EXPECT_FALSE(painted().contains("Nenhum fechamento encontrado para os critérios informados."));
}

TEST(DBGrid, CutTextsEndInAnEllipsisAndKeepTheirBeginning)
{
    auto table = makeTable({{"0001", "Lib. Aprovação muito longa", 123456789.5, "S"}});
    kit::TDataSource s("dtsTeste");
    s.setTable(table.get());
    kit::TDBGrid grid("dbgTipoRece");
    grid.setDataSource(&s);
    grid.setColumns({{"NOME", "Lib. Aprovação", 60}, {"VALOR", "Valor (Outras Moedas)", 50, {}, Qt::AlignRight}});
    grid.resize(300, 120);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // Titles fit as given; the user narrows both columns.
    grid.horizontalHeader()->resizeSection(0, 60);
    grid.horizontalHeader()->resizeSection(1, 50);

    // cells: the name and the right-aligned number are cut with "…", from their beginning
    for (int c = 0; c < 2; ++c) {
        TextDevice dev(QSize(400, 100));
        QPainter p(&dev);
        // The delegate is called directly with a cell that starts at 0, so the recorded starts are
        // distances from the cell's own left edge.
        QStyleOptionViewItem opt;
        opt.initFrom(grid.viewport());
        opt.rect = QRect(0, 0, grid.columnWidth(c), 20);
        grid.itemDelegate()->paint(&p, opt, grid.model()->index(0, c));
        p.end();
        ASSERT_EQ(dev.engine.texts.size(), 1) << c;
        const QString shown = dev.engine.texts[0];
        const QString full = grid.model()->index(0, c).data().toString();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Without its ellipsis the shown text must be the start of the full one. For a
        // right-aligned number this is not a matter of course: the lost part has to be the end, so
        // that 123456789.50 keeps its leading digits.
        EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_GE(dev.engine.starts[0], 3.0) << c;                 // inside the cell's margin
        // The room for text is the column less 3 pixels on each side, with one pixel allowed for
        // rounding: in a column of 60 the text may be 55 wide at most.
        EXPECT_LE(QFontMetrics(opt.font).horizontalAdvance(shown), grid.columnWidth(c) - 6 + 1);
    }
    // a text that fits is drawn whole
    {
        TextDevice dev(QSize(400, 100));
        QPainter p(&dev);
        QStyleOptionViewItem opt;
        opt.initFrom(grid.viewport());
        opt.rect = QRect(0, 0, 400, 20);
        grid.itemDelegate()->paint(&p, opt, grid.model()->index(0, 0));
        p.end();
        EXPECT_EQ(dev.engine.texts, QStringList{"Lib. Aprovação muito longa"});
    }

    // titles: "…" at the end, and the right-aligned one keeps its beginning
    QHeaderView* header = grid.horizontalHeader();
    EXPECT_EQ(header->textElideMode(), Qt::ElideRight);
    TextDevice dev(header->size());
    QPainter p(&dev);
    header->render(&p);
    p.end();
    // One text for each title. A title drawn in several pieces would make the comparison by
    // position below meaningless.
    ASSERT_EQ(dev.engine.texts.size(), 2) << dev.engine.texts.join('|').toStdString();
    for (int c = 0; c < 2; ++c) {
        const QString title = grid.model()->headerData(c, Qt::Horizontal).toString();
        const QString shown = dev.engine.texts[c];
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(title.startsWith(shown.chopped(1))) << shown.toStdString();
        // A right-aligned title that was too long and not shortened would begin left of its
        // section, over the neighbouring title.
        EXPECT_GE(dev.engine.starts[c], header->sectionViewportPosition(c)) << c;
    }
}

// The kit fills the solid grid lines itself (the view's pen plots them pixel by pixel), the
// viewport's background only where no cell is, and draws no panel under the cells: every pixel
// must be the one the view's own lines, a background filled under everything and the
// application's style give, whole pages and parts of them alike.
TEST(DBGrid, ItsLinesBackgroundAndPanelsAreTheViewsOwnPixelForPixel)
{
    // Each case arranges a grid and names the part to be painted. lines is false where no grid
    // lines are expected: without rows, and while updates are suspended.
    struct Case {
        const char* name;
        int rows;
        std::function<void(kit::TDBGrid&, zds::Table&)> arrange;
        QRect part;   // a null rect: the whole grid
        bool lines = true;
    };
    const std::vector<Case> cases = {
        {"the first page", 50, [](kit::TDBGrid&, zds::Table&) {}, {}},
        {"scrolled down and to the right", 50,
         [](kit::TDBGrid& g, zds::Table& t) {
             // Row 37 scrolls the page down, and 25 pixels sideways cut a column at the left edge,
             // so lines have to be right for cells that are partly visible too.
             t.moveTo(37);
             g.horizontalScrollBar()->setValue(25);
         },
         {}},
        {"a hidden column", 50, [](kit::TDBGrid& g, zds::Table&) { g.setColumnVisible(1, false); }, {}},
        {"fewer rows than the grid is high", 3, [](kit::TDBGrid&, zds::Table&) {}, {}},
        {"no rows", 0, [](kit::TDBGrid&, zds::Table&) {}, {}, false},
        {"right to left", 50, [](kit::TDBGrid& g, zds::Table&) { g.setLayoutDirection(Qt::RightToLeft); }, {}},
        {"right to left with few rows", 3, [](kit::TDBGrid& g, zds::Table&) { g.setLayoutDirection(Qt::RightToLeft); },
         {}},
        {"a part across rows and columns", 50, [](kit::TDBGrid&, zds::Table& t) { t.moveTo(4); },
         QRect(13, 25, 170, 47)},
        {"a part beyond the last column", 3, [](kit::TDBGrid&, zds::Table&) {}, QRect(200, 20, 110, 100)},
        {"updates suspended", 50, [](kit::TDBGrid&, zds::Table& t) { t.disableControls(); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = makeTable(numberedRows(c.rows));
        kit::TDataSource source("dtsTeste");
        source.setTable(table.get());
        kit::TDBGrid grid("dbgTeste");
        grid.setDataSource(&source);
        grid.setColumns({{"CODIGO", "Código", 60}, {"NOME", {}, 150}, {"VALOR", {}, -1}, {"MARCA", "4", 22}});
        grid.resize(330, 260);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        // The arrangement follows the showing, so that scrolling and hiding work on the final
        // sizes of the viewport.
        c.arrange(grid, *table);
        // The scroll bars settle (a hidden column can take the horizontal one away).
        QTest::qWait(30);
        QWidget* vp = grid.viewport();
        auto shot = [&] {
            QImage image(vp->size(), QImage::Format_RGB32);
            image.fill(Qt::magenta);   // shows through wherever nothing is painted
            // The part's corner is also the target offset, so a partial picture lands where it
            // would be in the whole one and the coordinates below hold for both.
            const QRect part = c.part.isNull() ? vp->rect() : c.part;
            vp->render(&image, part.topLeft(), QRegion(part));
            return image;
        };
        // These two conditions give the comparisons their meaning: if the kit's own painting were
        // off, the pictures would be compared with themselves.
        ASSERT_EQ(grid.gridStyle(), Qt::NoPen) << "the kit's own lines";
        ASSERT_TRUE(vp->testAttribute(Qt::WA_OpaquePaintEvent)) << "the kit's own background";
        const QImage ours = shot();
        grid.setGridStyle(Qt::SolidLine);   // the view's own lines
        const QImage viewsLines = shot();
        // Each change is taken back before the next one, so every picture differs from the first
        // in a single respect and a failure names its cause.
        grid.setGridStyle(Qt::NoPen);
        vp->setAttribute(Qt::WA_OpaquePaintEvent, false);   // the background under everything
        const QImage filledUnder = shot();
        vp->setAttribute(Qt::WA_OpaquePaintEvent, true);
        // setStyle does not take ownership, so the grid's own style lives on while the
        // application's is in use and can be put back afterwards.
        QStyle* own = grid.style();
        grid.setStyle(QApplication::style());   // the panel under each cell drawn again
        const QImage panels = shot();
        grid.setStyle(own);
        ASSERT_EQ(ours.size(), viewsLines.size());
        EXPECT_TRUE(ours == viewsLines) << "lines";
        EXPECT_TRUE(ours == filledUnder) << "background";
        EXPECT_TRUE(ours == panels) << "panels";
        // The lines are there: the view's colour shows in the picture.
        QStyleOptionViewItem option;
        option.initFrom(vp);
        const QRgb line = QRgb(grid.style()->styleHint(QStyle::SH_Table_GridLineColor, &option, &grid));
        int linePixels = 0, unpainted = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                // The mask drops the alpha byte: pixels of this image are opaque, while the
                // style's colour value may carry another alpha.
                linePixels += (ours.pixel(x, y) & 0xffffff) == (line & 0xffffff);
                unpainted += ours.pixel(x, y) == QColor(Qt::magenta).rgb();
            }
        // More than 100 pixels are asked for, because a few of the same colour can also come from
        // the edges of letters.
        EXPECT_EQ(linePixels > 100, c.lines);
        // A whole picture may show no magenta at all. For a part, exactly the pixels outside it
        // must be untouched: the part of 170 by 47 leaves all but 7990 of them.
        EXPECT_EQ(unpainted, c.part.isNull() ? 0 : ours.width() * ours.height() - c.part.width() * c.part.height());
    }
}
