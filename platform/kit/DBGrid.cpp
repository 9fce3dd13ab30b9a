/*
 * Keeps a Qt table view and a table's current row in step, sizes the columns, paints the
 * background and grid lines, and copies or exports the rows. Signals of the data source come in
 * through bindSignals() and lead to followTable(), which moves the view's cell; a move made in the
 * view goes out through currentChanged(), which moves the table. The flag syncing_ keeps the first
 * path from starting the second, and applyingWidths_ likewise keeps widths set by code apart from
 * widths the user drags. Columns come from the table's visible fields until a list is given. After
 * a model reset, applyColumns() has to run before followTable(), which looks for a column that is
 * not hidden.
 */
#include "kit/DBGrid.h"

#include "dataset/Display.h"
#include "GridModel.h"
#include "Internal.h"
#include "kit/Application.h"
#include "kit/DataSource.h"
#include "kit/Errors.h"
#include "kit/FormPadrao.h"
#include "kit/GridExport.h"
#include "kit/SaveLocation.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QSaveFile>
#include <QSet>
#include <QStyleFactory>
#include <QToolTip>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace kit {

TDBGrid::TDBGrid(const QString& objectName, QWidget* parent) : QTableView(parent)
{
    setObjectName(objectName);
    model_ = new TDBGridModel(this);
    setModel(model_);
    setItemDelegate(new TDBGridDelegate(this));

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    // Row n of the view has to be position n of the table: followTable() and currentChanged() pass
    // row numbers across unchanged, so the view must not order rows by itself.
    setSortingEnabled(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollBar(new TDBGridScrollBar(Qt::Vertical, this));
    // Solid grid lines are filled by paintGridLines(): the view's own pen plots them pixel by
    // pixel, which cost a page as much as all its texts. Any other line style stays the view's.
    setGridStyle(Qt::NoPen);
    // The cells fill themselves: the viewport's background is filled only where no cell is
    // (paintEvent), not under every cell first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // A fresh style instance is made, so that the application's shared one is not tied to this
    // grid. QWidget::setStyle() takes no ownership, hence the parent: the style goes when the grid
    // goes.
    auto* style = new TDBGridStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(this);
    setStyle(style);

    // Rows all alike and fixed: the header never measures a row.
    QHeaderView* vh = verticalHeader();
    vh->hide();
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setMinimumSectionSize(1);
    // One height serves the whole grid: with a font 15 px high, rows are 19 px.
    vh->setDefaultSectionSize(fontMetrics().height() + 4);

    // Grids to spreadsheets: the context menu.
    actCopiar_ = new QAction(QStringLiteral("Copiar"), this);
    actCopiar_->setObjectName(QStringLiteral("actCopiar"));
    actCopiar_->setShortcut(QKeySequence::Copy);
    // Ctrl+C acts only while this grid itself has the focus, so several grids in one window do not
    // compete for the shortcut.
    actCopiar_->setShortcutContext(Qt::WidgetShortcut);
    connect(actCopiar_, &QAction::triggered, this, [this] { runGuarded([this] { copyRows(); }); });
    actExportarCsv_ = new QAction(QStringLiteral("Exportar para CSV…"), this);
    actExportarCsv_->setObjectName(QStringLiteral("actExportarCsv"));
    connect(actExportarCsv_, &QAction::triggered, this, [this] { runGuarded([this] { exportCsv(); }); });
    addAction(actCopiar_);
    addAction(actExportarCsv_);
    // Qt builds the menu from the actions added to the widget, in the order they were added.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // The header is replaced before it is configured and connected: settings and connections
    // belong to the header object, and those made on the old one would be lost with it.
    setHorizontalHeader(new TDBGridHeader(this));
    QHeaderView* hh = horizontalHeader();
    hh->setSectionsClickable(true);
    hh->setSectionsMovable(false);
    hh->setHighlightSections(false);
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setStretchLastSection(false);
    setTextElideMode(Qt::ElideRight);   // cells and titles cut with "…" (GridModel.h)
    // A width the user gives a column (a drag, or a double-click on its divider) is kept.
    connect(hh, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Hiding a column (a size of 0) is no width of the user's.
        if (!applyingWidths_ && size > 0 && section >= 0 && section < int(columns_.size()))
            userWidths_[columns_[size_t(section)].fieldName] = size;
    });
    connect(hh, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section < 0 || section >= int(columns_.size()) || !onTitleClick)
            return;
        // A copy, not a reference: the handler may call setColumns() or addColumn(), which can
        // reallocate columns_ while it still uses its argument.
        const TColumn column = columns_[size_t(section)];
        runGuarded([&] { onTitleClick(column, section); });
    });
}

// The slots are lambdas that use the members. QObject would drop the connections too, but only in
// its own destructor, after the members are gone.
TDBGrid::~TDBGrid()
{
    for (const auto& c : conns_)
        disconnect(c);
}

void TDBGrid::setDataSource(TDataSource* source)
{
    if (source == source_)
        return;
    // The old source may live on and keep emitting; without this its signals would still move a
    // grid that now shows another source.
    for (const auto& c : conns_)
        disconnect(c);
    conns_.clear();
    source_ = source;
    if (source)
        bindSignals();
    // Runs for a null source too: the model is reset and columns taken from the table's fields are
    // emptied, while an explicit list stays.
    onReset();
}

void TDBGrid::bindSignals()
{
    TDataSource* s = source_;
    conns_ << connect(s, &TDataSource::reset, this, [this] { onReset(); });
    conns_ << connect(s, &TDataSource::dataChanged, this, [this] {
        // End of suspended updates: one repaint, the current cell where the table is.
        const int before = model_->rowCount();
        // Read before the model is updated, because a model reset clears the view's current index
        // and with it the user's column.
        const int column = currentIndex().column();
        model_->allUpdated();
        if (model_->rowCount() != before)
            applyColumns();
        followTable(column);
        viewport()->update();
    });
    conns_ << connect(s, &TDataSource::tableChanged, this, [this] { onReset(); });
    conns_ << connect(s, &TDataSource::rowChanged, this, [this](int pos) {
        // The row is refreshed first. If the model's row count then differs from the table's, the
        // two do not number the same rows, so the current cell is left where it is.
        model_->rowUpdated(pos);
        if (model_->rowCount() != (source_ && source_->table() ? source_->table()->recordCount() : 0))
            return;
        followTable();
    });
    conns_ << connect(s, &TDataSource::currentChanged, this, [this](int, int) {
        zds::Table* t = source_ ? source_->table() : nullptr;
        // A differing count means that rows came or went without the model knowing; it has to
        // catch up before followTable() checks recNo() against its row count.
        if (t && t->recordCount() != model_->rowCount())
            model_->resetAll();
        followTable();
    });
    conns_ << connect(s, &QObject::destroyed, this, [this] { setDataSource(nullptr); });
}

// Brings columns, model, widths and current cell up to date, in that order: the model is reset
// over the final column list, and the header can be sized only once the model has its columns.
void TDBGrid::onReset()
{
    zds::Table* t = source_ ? source_->table() : nullptr;
    if (!explicitColumns_) {
        std::vector<TColumn> cols;
        if (t)
            for (const zds::FieldDef& f : t->fieldDefs())
                if (f.visible)
                    cols.push_back(TColumn{f.name, {}, -1, {}, {}, true});
        // Only the field names are compared. When they are the same in the same order, the present
        // columns_ stays, and with it titles, widths and visibility set since; a plain reload
        // would otherwise undo them.
        bool same = cols.size() == columns_.size();
        for (size_t i = 0; same && i < cols.size(); ++i)
            same = cols[i].fieldName == columns_[i].fieldName;
        if (!same)
            columns_ = std::move(cols);
    }
    // At least 0, since -1 would make followTable() look up the current column itself, after the
    // reset has cleared it.
    const int column = qMax(0, currentIndex().column());
    model_->resetAll();
    applyColumns();
    followTable(column);
    viewport()->update();
}

// Moves the view's current cell to the table's current row. A column of -1 means the present one;
// an invalid column becomes 0. Nothing happens without an open table, rows or columns, or when
// recNo() lies outside the model's rows.
void TDBGrid::followTable(int column)
{
    zds::Table* t = source_ ? source_->table() : nullptr;
    if (!t || !t->active() || model_->rowCount() == 0 || model_->columnCount() == 0)
        return;
    const int row = t->recNo();
    if (row < 0 || row >= model_->rowCount())
        return;
    if (column < 0)
        column = currentIndex().column();
    if (column < 0 || column >= model_->columnCount())
        column = 0;
    // A hidden column cannot show the current cell, so the next visible one to the right is taken:
    // with columns 0 and 1 hidden, 0 becomes 2. The search stops at the last column.
    while (column < model_->columnCount() - 1 && isColumnHidden(column))
        ++column;
    const QModelIndex target = model_->index(row, column);
    if (currentIndex() == target)
        return;
    // setCurrentIndex() calls currentChanged() before it returns; the flag tells it that the table
    // is the origin of the move, so it does not call moveTo() again.
    syncing_ = true;
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
    scrollTo(target);
}

// Called by Qt for moves of the user and of code alike. A move within the same row changes just
// the column, which the table knows nothing of, so it ends at the recNo() test.
void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (syncing_ || !current.isValid())
        return;
    zds::Table* t = source_ ? source_->table() : nullptr;
    if (!t || !t->active() || current.row() == t->recNo())
        return;
    // The row number is copied because moveTo() can emit signals that change the current index,
    // and the row asked for is still needed for the comparison below.
    const int row = current.row();
    runGuarded([&] { t->moveTo(row); });
    // The table may have refused or ended elsewhere: show where it is.
    if (source_ && source_->table() == t && t->recNo() != row)
        followTable();
}

// From here on the list belongs to the caller: even an empty one is kept, and onReset() no longer
// derives columns from the table's fields.
void TDBGrid::setColumns(std::vector<TColumn> columns)
{
    columns_ = std::move(columns);
    explicitColumns_ = true;
    onReset();
}

// The first call on a grid without an explicit list discards the columns derived from the table,
// so the added one becomes column 0; later calls append. Returns the new column's index.
int TDBGrid::addColumn(const TColumn& column)
{
    if (!explicitColumns_) {
        columns_.clear();
        explicitColumns_ = true;
    }
    columns_.push_back(column);
    onReset();
    return int(columns_.size()) - 1;
}

void TDBGrid::setColumnVisible(int index, bool visible)
{
    if (index < 0 || index >= int(columns_.size()))
        return;
    columns_[size_t(index)].visible = visible;
    // Showing a section again makes the header report its restored size, greater than 0, which
    // would otherwise be stored as a width the user chose.
    applyingWidths_ = true;
    setColumnHidden(index, !visible);
    applyingWidths_ = false;
}

// Changes the design width only. If the user has dragged this field's column, applyColumns() still
// prefers the user's width.
void TDBGrid::setColumnWidth(int index, int width)
{
    if (index < 0 || index >= int(columns_.size()))
        return;
    columns_[size_t(index)].width = width;
    applyColumns();
}

void TDBGrid::setColumnTitle(int index, const QString& title)
{
    if (index < 0 || index >= int(columns_.size()))
        return;
    columns_[size_t(index)].title = title;
    model_->headerUpdated();
}

int TDBGrid::columnOf(const QString& field) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].fieldName == field)
            return int(i);
    return -1;
}

QString TDBGrid::selectedField() const
{
    const int c = selectedIndex();
    return c >= 0 ? columns_[size_t(c)].fieldName : QString();
}

int TDBGrid::selectedIndex() const
{
    const int c = currentIndex().column();
    return c >= 0 && c < int(columns_.size()) ? c : -1;
}

// Keeps the row and changes the column. Without a current cell the table's own row is used, so the
// resulting currentChanged() finds nothing to move.
void TDBGrid::setSelectedIndex(int column)
{
    if (column < 0 || column >= model_->columnCount())
        return;
    const int row = currentIndex().isValid() ? currentIndex().row()
                                              : (source_ && source_->table() ? source_->table()->recNo() : -1);
    if (row < 0 || row >= model_->rowCount())
        return;
    setCurrentIndex(model_->index(row, column));
}

// The cast relies on the delegate installed by the constructor; whoever replaces it with another
// type must change this too.
void TDBGrid::setAlwaysShowSelection(bool on)
{
    static_cast<TDBGridDelegate*>(itemDelegate())->alwaysShowSelection = on;
    viewport()->update();
}

namespace {
// The letters' average width of the font the screens' widths were drawn for (a small UI font
// of 8 points at 96 dpi).
constexpr double kDesignLetterWidth = 5.6;
const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
} // namespace

// Letters averaging 7 px give 7 / 5.6 = 1.25, so a design width of 80 becomes 100 px in
// widthFor().
double TDBGrid::fontScale(const QFont& font)
{
    const QFontMetricsF fm(font);
    return fm.horizontalAdvance(kLetters) / kLetters.size() / kDesignLetterWidth;
}

// The first that is not empty wins: the column's own title, the field's display label, the field
// name. The last one also serves when there is no table or it lacks the field.
QString TDBGrid::titleOf(const TColumn& c) const
{
    if (!c.title.isEmpty())
        return c.title;
    zds::Table* t = source_ ? source_->table() : nullptr;
    const int f = t ? t->fieldIndex(c.fieldName) : -1;
    if (f >= 0 && !t->fieldDef(f).displayLabel.isEmpty())
        return t->fieldDef(f).displayLabel;
    return c.fieldName;
}

int TDBGrid::titleWidth(const TColumn& c) const
{
    // The header's own measure: text, margins and the room a style keeps for a sort arrow.
    QHeaderView* hh = horizontalHeader();
    const int margin = hh->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, hh);
    // With a header margin of 4, a title of 60 px needs 60 + 16 + 4 = 80 px.
    return hh->fontMetrics().horizontalAdvance(titleOf(c)) + 4 * margin + 4;
}

int TDBGrid::derivedWidth(const TColumn& c) const
{
    // The field's display width in digits (digits and capitals are wider than the font's
    // average), dates and date-times by their own display, and never narrower than the title.
    zds::Table* t = source_ ? source_->table() : nullptr;
    const int f = t ? t->fieldIndex(c.fieldName) : -1;
    const QFontMetrics fm = fontMetrics();
    // The wider of the two, since in some fonts the digit is narrower than the average character.
    const int digit = qMax(fm.horizontalAdvance(QLatin1Char('0')), fm.averageCharWidth());
    int cell = digit * 10;
    if (f >= 0) {
        const zds::FieldDef& d = t->fieldDef(f);
        if (d.displayWidth > 0)
            cell = digit * d.displayWidth;
        else switch (d.type) {
            case zds::FieldType::String:
            // Bounded to 1..40 characters: a size of 0 still gives a width, and a field of 200
            // does not fill the screen. With digits of 7 px, size 200 gives 280 px, and 290 with
            // the margin added below.
            case zds::FieldType::FixedString: cell = digit * qBound(1, d.size, 40); break;
            // As the table shows them (the locale's formats), with wide digits.
            case zds::FieldType::DateTime:
                cell = fm.horizontalAdvance(zds::dateTimeText(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58))));
                break;
            case zds::FieldType::Date: cell = fm.horizontalAdvance(zds::dateText(QDate(2000, 12, 28))); break;
            case zds::FieldType::Float: cell = digit * 12; break;
            case zds::FieldType::Boolean: cell = digit * 5; break;
        }
    }
    return qMax(cell + 10, titleWidth(c));
}

// A negative width means derived. Otherwise the design width is scaled and raised to the title's,
// so a width of 0 gives exactly the title's width.
int TDBGrid::widthFor(const TColumn& c) const
{
    if (c.width < 0)
        return derivedWidth(c);
    return qMax(qRound(c.width * fontScale(font())), titleWidth(c));
}

bool TDBGrid::hasUserWidth(int index) const
{
    return index >= 0 && index < int(columns_.size()) && userWidths_.contains(columns_[size_t(index)].fieldName);
}

// Puts widths and visibility of columns_ into the header. A width the user set wins over the
// column's own; it is looked up by field name, so it survives a reordered or replaced list.
void TDBGrid::applyColumns()
{
    applyingWidths_ = true;
    for (int i = 0; i < int(columns_.size()); ++i) {
        const TColumn& c = columns_[size_t(i)];
        const auto user = userWidths_.constFind(c.fieldName);
        // The base method is named on purpose: TDBGrid's own setColumnWidth() ends in
        // applyColumns() and would recurse without end.
        QTableView::setColumnWidth(i, user != userWidths_.cend() ? *user : widthFor(c));
        setColumnHidden(i, !c.visible);
    }
    applyingWidths_ = false;
}

int TDBGrid::sizeHintForColumn(int column) const
{
    if (column < 0 || column >= int(columns_.size()))
        return -1;
    // Every row's text, each distinct one measured once.
    const QFontMetrics fm(font());
    int widest = 0;
    // Long lists tend to repeat values, and a set lookup costs less than measuring a text.
    QSet<QString> seen;
    for (int r = 0, n = model_->rowCount(); r < n; ++r) {
        const QString text = model_->cellText(r, column);
        if (text.isEmpty() || seen.contains(text))
            continue;
        seen.insert(text);
        widest = qMax(widest, fm.horizontalAdvance(text));
    }
    // The painter's margins (3 px each side) and the grid line.
    return qMax(widest + 8, titleWidth(columns_[size_t(column)]));
}

// Rows in ascending order without duplicates: selected cells in rows 5, 2 and 2 give 2, 5.
// unique() removes only neighbours, so the sort must come first. With no selection the current row
// stands in, then the table's; the result is empty when neither lies within the model.
std::vector<int> TDBGrid::selectedRows() const
{
    std::vector<int> rows;
    if (selectionModel())
        for (const QModelIndex& i : selectionModel()->selectedIndexes())
            rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) {
        const zds::Table* t = source_ ? source_->table() : nullptr;
        const int current = currentIndex().isValid() ? currentIndex().row() : (t && t->active() ? t->recNo() : -1);
        if (current >= 0 && current < model_->rowCount())
            rows.push_back(current);
    }
    return rows;
}

void TDBGrid::copyRows()
{
    QGuiApplication::clipboard()->setText(gridRowsText(*this, selectedRows()));
}

// Asks for a path, then writes through a temporary file. Failures to create or store the file are
// thrown, so a caller other than the menu action has to expect exceptions.
void TDBGrid::exportCsv()
{
    // The screen's name and what it shows, in the last folder saved to: never the host
    // window's caption (the grid's window is the host's main window there).
    SaveName name {{objectName()}};
    // The nearest enclosing screen supplies the name; a grid outside any screen keeps its object
    // name.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* screen = qobject_cast<TfrmPadrao*>(w)) {
            name = screen->saveName();
            break;
        }
    const QString suggested = proposedSavePath(name.parts, QStringLiteral("csv"), name.day);
    QString path;
    {
        // Like a message box: the screen below does not count its closing as an activation.
        detail::MessageBoxOpen boxOpen;
        ModalCursorScope pointer;
        // When a driver is set it answers in place of the dialog, so no window opens.
        if (auto& driver = detail::saveFileDriver())
            path = driver(suggested);
        else
            path = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar para CSV"), suggested,
                                                QStringLiteral("Arquivos CSV (*.csv)"));
    }
    if (path.isEmpty())
        return;
    rememberSaveFolder(path);
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        path += QStringLiteral(".csv");

    // Written whole or not at all: a cancel or a failure leaves no half file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível criar o arquivo \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(path), file.errorString()).toStdString());
    const int rows = model_->rowCount();
    // Lives until the method returns, so it covers the progress dialog as well as the writing.
    detail::MessageBoxOpen boxOpen;
    std::unique_ptr<QProgressDialog> progress;
    // Up to 4999 rows are written without a dialog.
    if (rows >= 5000 && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Exportando para CSV..."),
                                                     QStringLiteral("Cancelar"), 0, rows, this);
        progress->setObjectName(QStringLiteral("frmExportandoCsv"));
        progress->setWindowTitle(QStringLiteral("Exportar para CSV"));
        progress->setWindowModality(Qt::WindowModal);
        // Qt would otherwise wait some seconds before showing the dialog.
        progress->setMinimumDuration(0);
        progress->setValue(0);
    }
    const bool done = writeGridCsv(*this, file, [&](int written, int) {
        if (!progress)
            return true;
        // For a modal dialog setValue() also processes pending events; that is how a click on the
        // cancel button gets through during the loop. Returning false asks the writer to stop.
        progress->setValue(written);
        return !progress->wasCanceled();
    });
    // Closed before the file is committed, so no progress dialog stands behind an error raised
    // below.
    progress.reset();
    if (!done) {
        file.cancelWriting();
        return;
    }
    // QSaveFile remembers write errors, so commit() fails for an earlier one as well; on success
    // the finished file replaces the one at the path.
    if (!file.commit())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(path), file.errorString()).toStdString());
}

void TDBGrid::setEmptyText(const QString& text)
{
    if (text == emptyText_)
        return;
    emptyText_ = text;
    viewport()->update();
}

bool TDBGrid::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        // A cell whose text is cut shows it whole.
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex index = indexAt(help->pos());
        const QString text = index.isValid() ? model_->cellText(index.row(), index.column()) : QString();
        // The 6 px in the test are the text margins, 3 on each side: in a cell of 80 px a text of
        // 74 fits and one of 75 gets the tip. Off the cells the index is invalid and the text
        // empty, so an open tip is hidden.
        const QRect cell = visualRect(index);
        if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > cell.width() - 6)
            QToolTip::showText(help->globalPos(), text, viewport(), cell);
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(e);
}

// Two handlers can stop a key before the view acts on it: onKeyDown first, then onKeyPress if the
// key yields text, which arrow keys do not. A failed handler stops the key like a swallowed one,
// and accepting the event keeps it from reaching the parent widget.
void TDBGrid::keyPressEvent(QKeyEvent* e)
{
    int key = e->key();
    if (onKeyDown) {
        const bool ok = runGuarded([&] { onKeyDown(key, e->modifiers()); });
        if (!ok || key == 0) {
            e->accept();
            return;
        }
    }
    const QString text = e->text();
    if (onKeyPress && !text.isEmpty()) {
        QChar ch = text.at(0);
        const bool ok = runGuarded([&] { onKeyPress(ch); });
        if (!ok || ch.isNull()) {
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void TDBGrid::keyReleaseEvent(QKeyEvent* e)
{
    QTableView::keyReleaseEvent(e);
    // A held key sends repeated releases; skipping them leaves one onKeyUp for the real one.
    if (onKeyUp && !e->isAutoRepeat()) {
        const int key = e->key();
        runGuarded([&] { onKeyUp(key, e->modifiers()); });
    }
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTableView::mouseDoubleClickEvent(e);
    if (onDblClick)
        runGuarded([&] { onDblClick(); });
}

void TDBGrid::paintEvent(QPaintEvent* e)
{
    // While the table's controls are disabled the grid keeps what it showed; the end of the
    // suspension resets and repaints it once.
    zds::Table* t = source_ ? source_->table() : nullptr;
    if (t && t->controlsDisabled()) {
        // Qt does not clear an opaque viewport, so the exposed region must be filled even here;
        // the background does it without reading a row.
        paintBackground(e->region());
        return;
    }
    // The order counts: background outside the cells, then the cells, then the lines over them,
    // and the empty text last.
    paintBackground(e->region() - cellsArea());
    QTableView::paintEvent(e);
    paintGridLines(e->region());
    if (model_->rowCount() == 0 && !emptyText_.isEmpty()) {
        // Inside the empty grid, below the titles: why there is nothing to see.
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::Disabled, QPalette::Text).darker(150));
        const QRect line(0, 8, viewport()->width(), fontMetrics().height() + 8);
        p.drawText(line.adjusted(8, 0, -8, 0), Qt::AlignHCenter | Qt::AlignVCenter, emptyText_);
    }
}

QRect TDBGrid::cellsArea() const
{
    // What the cells and their lines cover (as the view bounds its painting): the rest of the
    // viewport shows its background.
    if (model_->rowCount() == 0 || model_->columnCount() == 0 || !itemDelegate())
        return {};
    const QHeaderView* hh = horizontalHeader();
    const QHeaderView* vh = verticalHeader();
    // length() is the height of the rows together and offset() the part scrolled away: 100 rows of
    // 19 px scrolled by 1710 leave 190 px, and the viewport below that is background.
    const int height = vh->length() - vh->offset();
    if (isRightToLeft()) {
        const int width = hh->length() - hh->offset();
        return QRect(viewport()->width() - width, 0, width, height);
    }
    return QRect(0, 0, hh->length() - hh->offset(), height);
}

void TDBGrid::paintBackground(const QRegion& region)
{
    if (region.isEmpty())
        return;
    QWidget* vp = viewport();
    QPainter p(vp);
    const QBrush brush = vp->palette().brush(vp->backgroundRole());
    for (const QRect& r : region)
        p.fillRect(r, brush);
}

void TDBGrid::paintGridLines(const QRegion& region)
{
    // The view's geometry for its lines (QTableView::paintEvent): per dirty rectangle, each
    // shown row's bottom line and each shown column's right line, over the cells only.
    if (gridStyle() != Qt::NoPen || !showGrid() || model_->rowCount() == 0 || model_->columnCount() == 0)
        return;
    QHeaderView* hh = horizontalHeader();
    QHeaderView* vh = verticalHeader();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor color = QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const bool leftTop = style()->styleHint(QStyle::SH_Table_AlwaysDrawLeftTopGridLines, &option, this);
    const bool rtl = isRightToLeft();
    // The last pixel of the cells from left to right: 500 px unscrolled give 499. From right to
    // left it is their full width, which the loop subtracts from the viewport's to find the
    // leftmost cell pixel.
    const int x = hh->length() - hh->offset() - (rtl ? 0 : 1);
    const int y = vh->length() - vh->offset() - 1;
    QPainter p(viewport());
    auto hline = [&](int x0, int x1, int at) { p.fillRect(QRect(QPoint(x0, at), QPoint(x1, at)), color); };
    auto vline = [&](int at, int y0, int y1) { p.fillRect(QRect(QPoint(at, y0), QPoint(at, y1)), color); };
    for (QRect dirty : region) {
        dirty.setBottom(qMin(dirty.bottom(), y));
        if (rtl)
            dirty.setLeft(qMax(dirty.left(), viewport()->width() - x));
        else
            dirty.setRight(qMin(dirty.right(), x));
        if (!dirty.isValid())
            continue;
        // visualIndexAt() gives -1 beyond the sections, which the tests below turn into the first
        // or last column. From right to left the left pixel belongs to the higher index, hence the
        // swap.
        int left = hh->visualIndexAt(dirty.left()), right = hh->visualIndexAt(dirty.right());
        if (rtl)
            std::swap(left, right);
        if (left == -1)
            left = 0;
        if (right == -1)
            right = hh->count() - 1;
        int bottom = vh->visualIndexAt(dirty.bottom());
        if (bottom == -1)
            bottom = vh->count() - 1;
        const int top = vh->visualIndexAt(dirty.top());
        if (top == -1 || top > bottom)
            continue;
        // Hidden rows at the end have no line of their own, so the range is shortened to the last
        // visible one.
        while (bottom > 0 && vh->isSectionHidden(vh->logicalIndex(bottom)))
            --bottom;
        for (int v = top; v <= bottom; ++v) {
            const int row = vh->logicalIndex(v);
            if (!vh->isSectionHidden(row))
                hline(dirty.left(), dirty.right(), rowViewportPosition(row) + rowHeight(row) - 1);
        }
        for (int h = left; h <= right; ++h) {
            const int col = hh->logicalIndex(h);
            if (hh->isSectionHidden(col))
                continue;
            // A column's line is its last pixel in reading direction: a column at 100, 50 wide,
            // has it at 149, or at 100 from right to left.
            const int at = columnViewportPosition(col) + (rtl ? 0 : columnWidth(col) - 1);
            vline(at, dirty.top(), dirty.bottom());
        }
        // Some styles want an outer line at the top and left as well. It is drawn here only when
        // the header on that side is hidden, and only if the dirty rectangle starts exactly at the
        // row's edge.
        if (leftTop && hh->isHidden()) {
            const int row = vh->logicalIndex(top);
            if (!vh->isSectionHidden(row) && rowViewportPosition(row) == dirty.top())
                hline(dirty.left(), dirty.right(), dirty.top());
        }
        if (leftTop && vh->isHidden()) {
            const int col = hh->logicalIndex(left);
            if (!hh->isSectionHidden(col)) {
                const int at = columnViewportPosition(col) + (rtl ? columnWidth(left) - 1 : 0);
                if (at == (rtl ? dirty.right() : dirty.left()))
                    vline(at, dirty.top(), dirty.bottom());
            }
        }
    }
}

} // namespace kit
