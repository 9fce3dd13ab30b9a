/*
 * Lists the layouts of a report code and runs the chosen one. Activation calls loadLayouts, which
 * takes the list from the installed provider or from the report folders and fills the combo box so
 * that row i is layouts_[i]; the selection functions rely on that match. Printing checks the
 * selection, then the data source the layout names, then hands both screen and layout to the
 * installed runner. Provider and runner are shared by all screens, while the list belongs to one.
 */
#include "kit/TfrmDadosGerRel.h"

#include "kit/DataSource.h"
#include "kit/Dialogs.h"
#include "kit/Errors.h"
#include "kit/Icons.h"
#include "kit/Messages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace kit {

namespace {

// A static inside a function is built on first use, so a library may install its provider during
// its own start-up without depending on the order of static initialisation. It is empty until
// then, which loadLayouts tests.
LayoutProvider& provider()
{
    static LayoutProvider p;
    return p;
}

ReportRunner& runner()
{
    static ReportRunner r;
    return r;
}

// The second folder is tried when the first is missing or holds no files; the two are never
// merged. A folder that exists but is empty gives an empty list, and only the absence of both
// throws, naming the first folder.
std::vector<ReportLayout> layoutFiles(const QString& code)
{
    std::vector<ReportLayout> out;
    const QString app = QCoreApplication::applicationDirPath();
    const QString folders[] = {app + QStringLiteral("/reports/") + code,
                               app + QStringLiteral("/../reports/") + code};
    bool found = false;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        found = true;
        const auto files = dir.entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& f : files)
            out.push_back(ReportLayout{f.completeBaseName(), f.absoluteFilePath()});
        if (!out.empty())
            break;
    }
    if (!found)
        throw LayoutFolderMissing(code, QDir::cleanPath(folders[0]));
    return out;
}

// The catalog's texts take their arguments as "%s", in order.
QString formatCatalogText(QString text, const QStringList& args)
{
    int from = 0;
    for (const QString& a : args) {
        const int at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        text.replace(at, 2, a);
        // The next search starts after the inserted text, so a "%s" inside an argument is not
        // taken for a placeholder. Arguments left over once the placeholders run out are ignored.
        from = at + int(a.size());
    }
    return text;
}

} // namespace

// The code and folder are kept apart from the what() text so that loadLayouts can put them into
// the catalog's own wording.
LayoutFolderMissing::LayoutFolderMissing(const QString& code, const QString& folder)
    : std::runtime_error(QStringLiteral("Pasta de relatórios do código %1 não encontrada: %2")
                             .arg(code, folder).toStdString()),
      code_(code), folder_(folder)
{
}

QStringList TfrmDadosGerRel::catalogRows()
{
    return {
        QStringLiteral("Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' não foi encontrado no diretório '%s'."),
        QStringLiteral("NovoCaption|Título do relatório"),
        QStringLiteral("NovoPrompt|Informe o título do relatório:"),
        QStringLiteral("VD_TRAD|Validando tradução de relatórios"),
    };
}

TfrmDadosGerRel::TfrmDadosGerRel(QWidget* owner) : TfrmPadrao(owner)
{
    setObjectName(QStringLiteral("frmDadosGerRel"));
    msgPadrao()->setLines(catalogRows());
    auto* main = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Relatório:"), this);
    caption->setObjectName(QStringLiteral("lblRelatorio"));
    top->addWidget(caption);
    cbxRelatorios_ = new QComboBox(this);
    cbxRelatorios_->setObjectName(QStringLiteral("cbxRelatorios"));
    cbxRelatorios_->setMinimumWidth(260);
    cbxRelatorios_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    top->addWidget(cbxRelatorios_, 1);
    lblCodRel_ = new QLabel(this);
    lblCodRel_->setObjectName(QStringLiteral("lblCodRel"));
    top->addWidget(lblCodRel_);
    top->addWidget(lblCodTela_);
    main->addLayout(top);

    panDados_ = new QWidget(this);
    panDados_->setObjectName(QStringLiteral("panDados"));
    main->addWidget(panDados_, 1);

    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    auto makeButton = [this](const QString& name, const QString& text, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(text);
        b->setIcon(withDisabledLook(style()->standardIcon(icon)));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return b;
    };
    sbtImprimir_ = makeButton(QStringLiteral("sbtImprimir"), QStringLiteral("Imprimir"), QStyle::SP_FileIcon);
    sbtFechar_ = makeButton(QStringLiteral("sbtFechar"), QStringLiteral("Fechar"), QStyle::SP_DialogCloseButton);
    bar->addWidget(sbtImprimir_);
    bar->addWidget(sbtFechar_);
    main->addLayout(bar);

    // The whole name of the chosen layout, even when the list cuts it (or is disabled).
    connect(cbxRelatorios_, &QComboBox::currentIndexChanged, this,
            [this] { cbxRelatorios_->setToolTip(cbxRelatorios_->currentText()); });
    // sbtImprimirClick reports failure by throwing, and Qt does not support exceptions leaving a
    // slot, hence runGuarded.
    connect(sbtImprimir_, &QToolButton::clicked, this, [this] { runGuarded([this] { sbtImprimirClick(); }); });
    connect(sbtFechar_, &QToolButton::clicked, this, [this] { close(); });
}

TfrmDadosGerRel::~TfrmDadosGerRel() = default;

// The label itself stores the code, and codRel() reads it back. Changing it does not refresh the
// list; that waits for the next loadLayouts().
void TfrmDadosGerRel::setCodRel(const QString& code)
{
    lblCodRel_->setText(code);
}

QString TfrmDadosGerRel::codRel() const
{
    return lblCodRel_->text();
}

void TfrmDadosGerRel::loadLayouts()
{
    QString missing;
    try {
        // Another kind of exception leaves this method before anything changes, so the old
        // layouts_ and the old rows still match.
        layouts_ = provider() ? provider()(codRel()) : layoutFiles(codRel());
    } catch (const LayoutFolderMissing& e) {
        layouts_.clear();
        const QString key = QStringLiteral("Arq_Rel_Err");
        // A screen may have replaced the catalog rows, so the built-in text is the fallback. It is
        // taken from the first row, everything after the first "|", so "Arq_Rel_Err" must stay
        // first in catalogRows().
        const QString text = msgPadrao()->contains(key) ? msgPadrao()->Msg(key)
                                                        : catalogRows().constFirst().section(QLatin1Char('|'), 1);
        missing = formatCatalogText(text, {e.code(), e.folder()});
    }
    {
        // Each activation reloads the list (a layout may have been added); the user's choice
        // stays, else the first layout this screen can print.
        const QString chosen = cbxRelatorios_->currentData().toString();
        // clear() and addItem() would emit currentIndexChanged for passing selections. With
        // signals blocked the constructor's tooltip handler does not run either, so the tooltip is
        // set by hand at the end.
        const QSignalBlocker block(cbxRelatorios_);
        cbxRelatorios_->clear();
        int keep = -1, firstHere = -1;
        auto* model = qobject_cast<QStandardItemModel*>(cbxRelatorios_->model());
        for (size_t i = 0; i < layouts_.size(); ++i) {
            const ReportLayout& l = layouts_[i];
            cbxRelatorios_->addItem(l.name, l.path);
            const int row = int(i);
            if (printsHere(l)) {
                if (firstHere < 0)
                    firstHere = row;
                // The earlier choice is recognised by its path, because rows may have moved. It is
                // looked for only among layouts this screen can print, so one that is now greyed
                // loses the selection.
                if (keep < 0 && !chosen.isEmpty() && l.path == chosen)
                    keep = row;
                cbxRelatorios_->setItemData(row, l.name, Qt::ToolTipRole);
            } else if (model) {
                // Listed in its position, greyed: it prints the data of another screen.
                if (QStandardItem* item = model->item(row))
                    item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
                cbxRelatorios_->setItemData(
                    row, QStringLiteral("%1 — imprime os dados de outra tela; não disponível nesta.").arg(l.name),
                    Qt::ToolTipRole);
            }
        }
        // With rows A (greyed), B and C: an earlier choice of C gives 2, no earlier choice gives
        // 1. If all rows are greyed, row 0 is selected and printing refuses it later; an empty
        // list gives -1.
        cbxRelatorios_->setCurrentIndex(keep >= 0 ? keep : firstHere >= 0 ? firstHere : layouts_.empty() ? -1 : 0);
        cbxRelatorios_->setToolTip(cbxRelatorios_->currentText());
    }
    // The screen stays usable (its own activation goes on): the list is simply empty.
    if (!missing.isEmpty())
        ErrorBox(missing);
}

bool TfrmDadosGerRel::printsHere(const ReportLayout& layout) const
{
    // Only the presence of a TDataSource with that object name among the screen's descendants
    // counts here. Whether it is open is tested at print time, since data may be loaded after the
    // list is filled.
    return layout.dataSource.isEmpty() || findChild<TDataSource*>(layout.dataSource) != nullptr;
}

void TfrmDadosGerRel::FormActivate()
{
    loadLayouts();
}

void TfrmDadosGerRel::setPosicao(int position)
{
    // With five rows, position 3 selects row 2, while 0 and 6 select nothing. Greyed rows count as
    // positions and can be selected this way.
    cbxRelatorios_->setCurrentIndex(position >= 1 && position <= cbxRelatorios_->count() ? position - 1 : -1);
}

int TfrmDadosGerRel::Posicao() const
{
    // No selection is index -1, which becomes 0.
    return cbxRelatorios_->currentIndex() + 1;
}

const ReportLayout* TfrmDadosGerRel::selectedLayout() const
{
    const int i = cbxRelatorios_->currentIndex();
    // The pointer leads into layouts_, so it must not be kept across a loadLayouts() call, which
    // replaces the vector.
    return i >= 0 && i < int(layouts_.size()) ? &layouts_[size_t(i)] : nullptr;
}

// Throws instead of returning null, with separate texts for a source the screen does not have and
// one that is not open yet. An empty name is refused without searching.
TDataSource& TfrmDadosGerRel::ReportDataSource(const ReportLayout& layout, const QString& name) const
{
    // The user text names the layout and the screen, never the component.
    auto* source = name.isEmpty() ? nullptr : findChild<TDataSource*>(name);
    if (!source)
        throw std::runtime_error(
            QStringLiteral("O relatório \"%1\" imprime os dados de outra tela e não pode ser emitido "
                           "nesta (%2). Escolha outro relatório da lista.")
                .arg(layout.name, lblCodTela()->text())
                .toStdString());
    if (!source->active())
        throw std::runtime_error(
            QStringLiteral("O relatório \"%1\" imprime dados que ainda não foram carregados nesta tela (%2).")
                .arg(layout.name, lblCodTela()->text())
                .toStdString());
    return *source;
}

void TfrmDadosGerRel::sbtImprimirClick()
{
    const ReportLayout* layout = selectedLayout();
    if (!layout)
        MensErro(QStringLiteral("Nenhum relatório do código %1 foi encontrado ou escolhido.").arg(codRel()), true);
    if (!layout->dataSource.isEmpty()) {
        try {
            (void)ReportDataSource(*layout, layout->dataSource);
        } catch (const std::exception& e) {
            // The texts were stored with toStdString(), which writes UTF-8, so they are read back
            // the same way to keep the accents.
            MensErro(QString::fromUtf8(e.what()), true);
        }
    }
    // Calling an empty std::function would throw bad_function_call, whose text means nothing to
    // the user.
    if (!runner())
        throw std::runtime_error("O gerador de relatórios não está disponível.");
    runner()(*this, *layout);
}

// Takes effect at the next loadLayouts(); a screen already showing a list keeps it until then.
void TfrmDadosGerRel::setLayoutProvider(LayoutProvider p)
{
    provider() = std::move(p);
}

void TfrmDadosGerRel::setReportRunner(ReportRunner r)
{
    runner() = std::move(r);
}

} // namespace kit
