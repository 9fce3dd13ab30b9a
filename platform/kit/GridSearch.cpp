#include "kit/GridSearch.h"

#include "kit/DBGrid.h"
#include "kit/GridExport.h"
#include "kit/Strings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace kit {

const char* const kNaoEncontrado = "não encontrado";

CellPosition findCell(int rows, int columns, CellPosition from, bool forward, const QString& text,
                      const std::function<QString(int, int)>& cellText)
{
    const QString needle = searchForm(text.trimmed());
    const qint64 n = qint64(std::max(rows, 0)) * std::max(columns, 0);
    if (needle.isEmpty() || n == 0)
        return {};
    qint64 start;
    if (from.row < 0 || from.row >= rows)
        start = forward ? -1 : n;
    else
        start = qint64(from.row) * columns + std::clamp(from.column, -1, columns - 1);
    for (qint64 k = 1; k <= n; ++k) {
        qint64 i = forward ? start + k : start - k;
        i = ((i % n) + n) % n;
        const int r = int(i / columns), c = int(i % columns);
        if (searchForm(cellText(r, c)).contains(needle))
            return {r, c};
    }
    return {};
}

CellPosition findInGrid(const TDBGrid& grid, CellPosition from, bool forward, const QString& text)
{
    const GridCells cells(grid);
    CellPosition shownFrom = from;
    if (from.row >= 0) {
        // The current column in the shown ones; a hidden one counts as the row's start.
        shownFrom.column = -1;
        for (int i = 0; i < cells.columnCount(); ++i)
            if (cells.gridColumn(i) == from.column)
                shownFrom.column = i;
    }
    const CellPosition hit = findCell(cells.rowCount(), cells.columnCount(), shownFrom, forward, text,
                                      [&cells](int r, int c) { return cells.text(r, c); });
    return hit.valid() ? CellPosition {hit.row, cells.gridColumn(hit.column)} : hit;
}

namespace {
QToolButton* barButton(QWidget* parent, const char* name, const QString& hint, const QIcon& icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setIcon(icon);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
}   // namespace

TGridSearchBar::TGridSearchBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("panPesquisaGrade"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("Pesquisar:"), this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("edtPesquisaGrade"));
    edit_->setClearButtonEnabled(true);
    edit_->setPlaceholderText(QStringLiteral("texto a procurar na grade"));
    edit_->setMaximumWidth(320);
    caption->setBuddy(edit_);
    previous_ = barButton(this, "btnPesquisaAnterior", QStringLiteral("Anterior (Shift+F3)"),
                          style()->standardIcon(QStyle::SP_ArrowUp));
    next_ = barButton(this, "btnPesquisaProxima", QStringLiteral("Próxima (F3)"),
                      style()->standardIcon(QStyle::SP_ArrowDown));
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("lblPesquisaGrade"));
    close_ = barButton(this, "btnFecharPesquisa", QStringLiteral("Fechar a pesquisa (Esc)"),
                       style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    row->addWidget(caption);
    row->addWidget(edit_, 1);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(message_);
    row->addStretch();
    row->addWidget(close_);
    edit_->installEventFilter(this);
    connect(next_, &QToolButton::clicked, this, [this] { findNext(); });
    connect(previous_, &QToolButton::clicked, this, [this] { findPrevious(); });
    connect(close_, &QToolButton::clicked, this, [this] { closeBar(); });
    connect(edit_, &QLineEdit::textEdited, this, [this] { message_->clear(); });
    hide();
}

void TGridSearchBar::openFor(TDBGrid* grid)
{
    grid_ = grid;
    message_->clear();
    show();
    edit_->setFocus(Qt::ShortcutFocusReason);
    edit_->selectAll();
}

void TGridSearchBar::closeBar()
{
    hide();
    message_->clear();
    if (grid_ && grid_->isVisible())
        grid_->setFocus(Qt::OtherFocusReason);
}

QString TGridSearchBar::message() const
{
    return message_->text();
}

bool TGridSearchBar::findNext()
{
    return find(true);
}
bool TGridSearchBar::findPrevious()
{
    return find(false);
}

bool TGridSearchBar::find(bool forward)
{
    if (!grid_ || edit_->text().trimmed().isEmpty())
        return false;
    const QModelIndex current = grid_->currentIndex();
    const CellPosition from = current.isValid() ? CellPosition {current.row(), current.column()} : CellPosition {};
    const CellPosition hit = findInGrid(*grid_, from, forward, edit_->text());
    if (!hit.valid()) {
        message_->setText(QString::fromUtf8(kNaoEncontrado));
        return false;
    }
    message_->clear();
    // The grid's current row moves the table's (and runs the screen's row handlers).
    grid_->setCurrentIndex(grid_->model()->index(hit.row, hit.column));
    grid_->scrollTo(grid_->currentIndex());
    return true;
}

bool TGridSearchBar::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != edit_ || (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool shift = k->modifiers() & Qt::ShiftModifier;
    const int key = k->key();
    const bool ours = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F3 || key == Qt::Key_Escape;
    if (!ours)
        return QWidget::eventFilter(watched, e);
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();   // the edit takes these keys before any shortcut of the screen
        return true;
    }
    if (key == Qt::Key_Escape)
        closeBar();
    else
        find(!shift);
    return true;
}

}   // namespace kit
