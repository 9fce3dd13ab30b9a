#include "kit/PickList.h"

#include "Internal.h"
#include "kit/Application.h"
#include "kit/DataSource.h"
#include "kit/Dialogs.h"
#include "kit/Errors.h"
#include "kit/Strings.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QVBoxLayout>

namespace kit {

bool boPrimVez = true;

namespace {
std::function<void(TfrmPesquisaLista&)>& driver()
{
    // Created at the first call, so it can be used whatever the order in which static objects are
    // set up.
    static std::function<void(TfrmPesquisaLista&)> d;
    return d;
}
} // namespace

void setPickListDriver(std::function<void(TfrmPesquisaLista&)> d)
{
    driver() = std::move(d);
}

// The source's rows, read once (pick sources are short lists), a tick each, and the rows
// the search lets through. Column 0 carries the tick. A source field named IDMARCADO is the
// source's own mark holder: it becomes that column, showing the tick and never its raw
// value; without one the tick sits beside the first column's text. The other columns are
// the fields whose visible flag is set, titled by their display labels.
class PickListModel : public QAbstractTableModel {
public:
    PickListModel(zds::Table* table, const QString& keyField, bool single, QObject* parent)
        : QAbstractTableModel(parent), single_(single)
    {
        // Without an open table the model stays empty, with no rows and no columns.
        if (!table || !table->active())
            return;
        const int mark = table->fieldIndex(QStringLiteral("IDMARCADO"));
        markColumn_ = mark >= 0;
        // The mark column has an empty title but no entry in fields_ or in the row texts, so from
        // here titles_ is one longer than each row's texts; data() makes up for the difference.
        if (markColumn_)
            titles_ << QString();
        for (int f = 0; f < table->fieldCount(); ++f) {
            const auto& d = table->fieldDef(f);
            // Calculated fields are left out even when visible.
            if (f == mark || !d.visible || d.calculated)
                continue;
            fields_.push_back(f);
            titles_ << (d.displayLabel.isEmpty() ? d.name : d.displayLabel);
        }
        const int key = table->indexOf(keyField);
        const int n = table->recordCount();
        keys_.reserve(size_t(n));
        texts_.reserve(size_t(n));
        for (int r = 0; r < n; ++r) {
            const QVariant v = table->valueAt(r, key);
            keys_.push_back(v.isValid() ? v.toString() : QString());
            QStringList t;
            for (int f : fields_)
                t << table->displayTextAt(r, f);
            // A line break separates the fields before searchForm gets them, so "ab" beside "cd"
            // isn't joined into "abcd", where a search for "bc" would match across two columns.
            searchTexts_.push_back(searchForm(t.join(QLatin1Char('\n'))));
            texts_.push_back(t);
        }
        checked_.assign(keys_.size(), 0);
        for (int r = 0; r < n; ++r)
            shown_.push_back(r);
    }

    bool hasMarkColumn() const { return markColumn_; }

    // A valid parent is a cell, and cells of a table have no children, hence 0.
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(shown_.size()); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(titles_.size()); }

    QVariant data(const QModelIndex& i, int role) const override
    {
        if (!i.isValid() || i.row() >= int(shown_.size()))
            return {};
        const int r = shown_[size_t(i.row())];
        if (role == Qt::DisplayRole) {
            // With a mark column, grid column 0 gives -1 and shows no text, and column 1 gives
            // text 0. Without one the two numbers are equal.
            const int text = i.column() - (markColumn_ ? 1 : 0);
            return text >= 0 ? texts_[size_t(r)].value(text) : QVariant();
        }
        if (role == Qt::CheckStateRole && i.column() == 0)
            return checked_[size_t(r)] ? Qt::Checked : Qt::Unchecked;
        return {};
    }

    bool setData(const QModelIndex& i, const QVariant& v, int role) override
    {
        if (!i.isValid() || role != Qt::CheckStateRole || i.column() != 0)
            return false;
        // The view speaks of shown rows, so the row is translated before the tick is set. After a
        // search that leaves source rows 4 and 9, a click on the second line ticks 9.
        setChecked(shown_[size_t(i.row())], v.toInt() == Qt::Checked);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& i) const override
    {
        if (!i.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (i.column() == 0)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }

    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            return titles_.value(s);
        return {};
    }

    int sourceRows() const { return int(keys_.size()); }
    const QString& key(int r) const { return keys_[size_t(r)]; }
    bool checked(int r) const { return checked_[size_t(r)] != 0; }
    int shownRow(int shown) const { return shown_[size_t(shown)]; }

    // Takes a source row and ignores one out of range. In single mode a new tick first clears any
    // other, going through all rows and not just those shown, so a tick hidden by the search can't
    // remain as a second choice.
    void setChecked(int r, bool on)
    {
        if (r < 0 || r >= sourceRows())
            return;
        if (single_ && on)
            for (size_t k = 0; k < checked_.size(); ++k)
                if (checked_[k] && int(k) != r) {
                    checked_[k] = 0;
                    notify(int(k));
                }
        checked_[size_t(r)] = on;
        notify(r);
    }

    void markShown(bool on)
    {
        for (int r : shown_)
            checked_[size_t(r)] = on;
        // One signal covers the whole tick column instead of one per row. With nothing shown there
        // is no last row to name, so none is sent.
        if (!shown_.empty())
            emit dataChanged(index(0, 0), index(int(shown_.size()) - 1, 0), {Qt::CheckStateRole});
    }

    // Rebuilds shown_ from all source rows, so a shorter text brings rows back. checked_ isn't
    // touched: ticks survive on rows the search hides. Blank text shows everything.
    void search(const QString& text)
    {
        beginResetModel();
        shown_.clear();
        const QString needle = searchForm(text.trimmed());
        for (int r = 0; r < sourceRows(); ++r)
            if (needle.isEmpty() || searchTexts_[size_t(r)].contains(needle))
                shown_.push_back(r);
        endResetModel();
    }

    // How many of the rows shown are ticked: none, some or all.
    Qt::CheckState shownState() const
    {
        size_t ticked = 0;
        for (int r : shown_)
            ticked += checked_[size_t(r)] ? 1 : 0;
        // Tested before the comparison below, since with no rows shown 0 == 0 would otherwise read
        // as all ticked. With 3 rows shown, 1 ticked gives partly and 3 give checked.
        if (ticked == 0)
            return Qt::Unchecked;
        return ticked == shown_.size() ? Qt::Checked : Qt::PartiallyChecked;
    }

private:
    // Translates a source row back to its shown row for the view. A row hidden by the search sends
    // no signal; it has no cell to repaint and doesn't count in shownState.
    void notify(int r)
    {
        for (size_t s = 0; s < shown_.size(); ++s)
            if (shown_[s] == r) {
                emit dataChanged(index(int(s), 0), index(int(s), 0), {Qt::CheckStateRole});
                return;
            }
    }

    bool single_;
    bool markColumn_ = false;
    std::vector<int> fields_;
    QStringList titles_;
    // keys_, texts_, searchTexts_ and checked_ run in parallel, one entry per source row, and keep
    // their length once the constructor has filled them.
    std::vector<QString> keys_;
    std::vector<QStringList> texts_;
    std::vector<QString> searchTexts_;     // per row: its shown texts in search form
    std::vector<char> checked_;
    // Source row numbers in ascending order, at the position where the grid shows them.
    std::vector<int> shown_;
};

TfrmPesquisaLista::TfrmPesquisaLista(TDataSource* source, const QString& keyField, const QString& title,
                                     bool single, const QString& list, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPesquisaLista"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("Pesquisa") : title);
    model_ = new PickListModel(source ? source->table() : nullptr, keyField, single, this);
    // The key is looked for with its underscores, so "1" doesn't match in "_0001_". Empty keys are
    // skipped because "__" would be found wherever two entries meet, as in "_0001__0002_". In
    // single mode each match clears the one before, so the last matching row keeps the tick.
    for (int r = 0; r < model_->sourceRows(); ++r)
        if (!model_->key(r).isEmpty() && list.contains(QLatin1Char('_') + model_->key(r) + QLatin1Char('_')))
            model_->setChecked(r, true);

    auto* lay = new QVBoxLayout(this);
    edtPesquisa_ = new QLineEdit(this);
    edtPesquisa_->setObjectName(QStringLiteral("edtPesquisa"));
    edtPesquisa_->setPlaceholderText(QStringLiteral("Pesquisar..."));
    edtPesquisa_->setClearButtonEnabled(true);
    lay->addWidget(edtPesquisa_);

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("grdPesquisa"));
    grid_->setModel(model_);
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setWordWrap(false);
    if (model_->hasMarkColumn()) {
        // Just wide enough for the tick.
        QStyleOptionViewItem opt;
        opt.initFrom(grid_);
        const int box = grid_->style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, grid_);
        grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        grid_->setColumnWidth(0, box + 16);
    }
    lay->addWidget(grid_, 1);

    chkMarcarTodos_ = new QCheckBox(QStringLiteral("Marcar todos"), this);
    chkMarcarTodos_->setObjectName(QStringLiteral("chkMarcarTodos"));
    // Ticking every row makes no sense where one tick is allowed, so the box is hidden then.
    chkMarcarTodos_->setVisible(!single);
    lay->addWidget(chkMarcarTodos_);

    auto* buttons = new QDialogButtonBox(this);
    btnOk_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOk_->setObjectName(QStringLiteral("btnOk"));
    btnCancelar_ = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    btnCancelar_->setObjectName(QStringLiteral("btnCancelar"));
    lay->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(edtPesquisa_, &QLineEdit::textChanged, this, guarded([this](const QString& t) { search(t); }));
    // A click ticks every row shown, or unticks them when all are ticked; the box itself
    // always says how many of the rows shown are ticked (none, some, all).
    connect(chkMarcarTodos_, &QCheckBox::clicked, this,
            guarded([this] { markAll(model_->shownState() != Qt::Checked); }));
    // Both signals are needed: ticks arrive as dataChanged, while a search changes which rows
    // count and arrives as modelReset.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { showTickState(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { showTickState(); });
    // The ticks taken from list were set before the signals were connected, so the box is brought
    // up to date once by hand.
    showTickState();
    connect(grid_, &QTableView::doubleClicked, this, guarded([this](const QModelIndex& i) {
        if (i.isValid()) {
            // A double click anywhere in a line flips its tick; the index holds the shown row and
            // must be translated first.
            const int r = model_->shownRow(i.row());
            model_->setChecked(r, !model_->checked(r));
        }
    }));
    resize(520, 420);
}

TfrmPesquisaLista::~TfrmPesquisaLista() = default;

void TfrmPesquisaLista::showTickState()
{
    // Keeps the box from announcing a state that the model already holds.
    const QSignalBlocker quiet(chkMarcarTodos_);
    chkMarcarTodos_->setCheckState(model_->shownState());
}

int TfrmPesquisaLista::rowCount() const { return model_->sourceRows(); }
QString TfrmPesquisaLista::keyAt(int row) const
{
    // The row is a source row, whatever the search shows; out of range gives an empty key.
    return row >= 0 && row < rowCount() ? model_->key(row) : QString();
}
bool TfrmPesquisaLista::isChecked(int row) const
{
    return row >= 0 && row < rowCount() && model_->checked(row);
}
void TfrmPesquisaLista::setChecked(int row, bool on) { model_->setChecked(row, on); }
void TfrmPesquisaLista::setChecked(const QString& key, bool on)
{
    // Goes on after a match, so all rows sharing the key are set; in single mode just the last of
    // them ends up ticked.
    for (int r = 0; r < rowCount(); ++r)
        if (model_->key(r) == key)
            model_->setChecked(r, on);
}
void TfrmPesquisaLista::markAll(bool on) { model_->markShown(on); }
void TfrmPesquisaLista::search(const QString& text)
{
    // Keeps the box and the grid in step when called from code. New text goes into the box, whose
    // textChanged calls this again; the texts are then equal and the model is searched, which also
    // ends the recursion.
    if (edtPesquisa_->text() != text)
        edtPesquisa_->setText(text);   // comes back here through textChanged
    else
        model_->search(text);
}
int TfrmPesquisaLista::shownCount() const { return model_->rowCount(); }

QString TfrmPesquisaLista::chosenList() const
{
    QString out;
    // Goes through the source rows, so ticked rows hidden by the search are included. Rows 0001
    // and 0007 ticked give "_0001__0007_".
    for (int r = 0; r < rowCount(); ++r)
        if (model_->checked(r))
            out += QLatin1Char('_') + model_->key(r) + QLatin1Char('_');
    return out;
}

bool PesquisaLista(TDataSource* source, const QString& keyField, const QString& texts, bool single,
                   QString& list)
{
    const QString title = texts.section(QLatin1Char('|'), 0, 0);
    // Everything after the first bar, so the empty text may hold bars itself: "Itens|a|b" gives
    // "a|b".
    const QString emptyText = texts.section(QLatin1Char('|'), 1);
    zds::Table* table = source ? source->table() : nullptr;
    if (!table || !table->active() || table->isEmpty()) {
        InformationBox(emptyText.isEmpty() ? QStringLiteral("Não há registros para escolher.") : emptyText);
        return false;
    }
    // An open modal dialog comes first as parent, so the list opens above it; then the active
    // window, and the main form as the last choice.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    if (!parent)
        parent = MainForm();
    TfrmPesquisaLista dialog(source, keyField, title, single, list, parent);
    if (driver()) {
        detail::overScreen(&dialog, [&] {
            // The starting answer is Cancel, so a driver that ends without accept() leaves list
            // unchanged.
            dialog.setResult(QDialog::Rejected);
            dialog.show();
            driver()(dialog);
            // A driver that returned without closing the dialog is treated as Cancel.
            if (dialog.isVisible())
                dialog.reject();
            // overScreen stores what the loop returns in a variable, so the lambda needs a value;
            // this one isn't used.
            return 0;
        });
    } else {
        execModal(dialog);
    }
    if (dialog.result() != QDialog::Accepted)
        return false;
    list = dialog.chosenList();
    return true;
}

} // namespace kit
