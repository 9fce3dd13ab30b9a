/*
 * Shows a report in a dialog and sends it on to the printer, a PDF, an Excel or a CSV file. The
 * constructor builds the bars and the PageView over one shared Report, then a timer lays out the
 * remaining pages while the user reads. As pages are added, pagesGrew brings the spin box, the
 * view and the label up to date. Work that needs the whole report goes through paginateAll first
 * and is dropped when that returns false. Page numbers are 0-based in the view, 1-based in
 * goToPage and the print dialog.
 */
#include "reports/ReportPreview.h"

#include "reports/CsvExport.h"
#include "reports/JobProgress.h"
#include "reports/PageView.h"
#include "reports/PdfOutput.h"
#include "reports/PreviewSettings.h"
#include "reports/Report.h"
#include "reports/ValueText.h"
#include "reports/XlsxExport.h"

#include "kit/Errors.h"
#include "kit/SaveLocation.h"
#include "kit/SearchBar.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zrep {

namespace {

// The first two entries must stay first: setZoomText takes index 0 as the page's width, index 1 as
// the whole page and other texts as percentages. A remembered zoom is restored only when it is in
// this list.
const QStringList& zoomTexts()
{
    // Every step of Ctrl+wheel (PageView::zoomStep) is in the list.
    static const QStringList t = {QStringLiteral("Largura da página"),
                                  QStringLiteral("Página inteira"),
                                  QStringLiteral("25%"),
                                  QStringLiteral("50%"),
                                  QStringLiteral("75%"),
                                  QStringLiteral("100%"),
                                  QStringLiteral("125%"),
                                  QStringLiteral("150%"),
                                  QStringLiteral("200%"),
                                  QStringLiteral("300%"),
                                  QStringLiteral("400%")};
    return t;
}

// Rounding absorbs binary fractions: 1.1 * 100 is slightly over 110 and gives "110%". A factor
// between the steps, 1.37, gives "137%".
QString zoomText(double zoom)
{
    return QStringLiteral("%1%").arg(qRound(zoom * 100));
}

// What a saved copy is about: the closing of the parameters the screen set, when it set them.
QString subjectOf(const ReportContext& c)
{
    // Ignores the case of the name, so "p_cdfilial" is found too; an invalid QVariant means the
    // parameter is absent.
    auto param = [&c](const char* name) {
        for (auto it = c.parameters.cbegin(); it != c.parameters.cend(); ++it)
            if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return it.value();
        return QVariant();
    };
    QStringList parts;
    if (const QVariant v = param("P_CDFILIAL"); v.isValid() && !v.toString().isEmpty())
        parts << QStringLiteral("Filial %1").arg(v.toString());
    if (const QVariant v = param("P_CDCAIXA"); v.isValid() && !v.toString().isEmpty())
        parts << QStringLiteral("Caixa %1").arg(v.toString());
    // Dashes, because the text goes into a proposed file name, where a slash would separate
    // folders. An invalid date is left out.
    if (const QDateTime d = valueDateTime(param("P_DATAINI")); d.isValid())
        parts << QStringLiteral("Fechamento %1").arg(d.date().toString(QStringLiteral("dd-MM-yyyy")));
    return parts.join(QLatin1Char(' '));
}

} // namespace

// report_ refers to the caller's object, as a Report cannot be copied, so the report must outlive
// the dialog. Printing asks runPrintDialog_ instead of calling exec itself, and goes on only when
// it returns true.
ReportPreview::ReportPreview(const Report& report, QWidget* parent)
    : QDialog(parent), report_(report), search_(report),
      runPrintDialog_([](QPrintDialog& dialog) { return dialog.exec() == QDialog::Accepted; })
{
    setObjectName(QStringLiteral("frmVisualizaRelatorio"));
    setWindowTitle(QStringLiteral("Visualização - %1").arg(report.layout().title));
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    main->addLayout(bar);

    auto* first = button(QStringLiteral("btnPrimeira"), QStringLiteral("|◀"), QStringLiteral("Primeira página"), this);
    auto* prior = button(QStringLiteral("btnAnterior"), QStringLiteral("◀"), QStringLiteral("Página anterior"), this);
    edtPagina_ = new QSpinBox(this);
    edtPagina_->setObjectName(QStringLiteral("edtPagina"));
    edtPagina_->setRange(1, std::max(1, report.pageCount()));
    edtPagina_->setToolTip(QStringLiteral("Ir para a página"));
    auto* next = button(QStringLiteral("btnProxima"), QStringLiteral("▶"), QStringLiteral("Próxima página"), this);
    auto* last = button(QStringLiteral("btnUltima"), QStringLiteral("▶|"), QStringLiteral("Última página"), this);
    lblPagina_ = new QLabel(this);
    lblPagina_->setObjectName(QStringLiteral("lblPagina"));
    cbxZoom_ = new QComboBox(this);
    cbxZoom_->setObjectName(QStringLiteral("cbxZoom"));
    // Filled before currentTextChanged is connected: the first item added becomes current and
    // emits that signal, and setZoomText would then use view_ before it exists.
    cbxZoom_->addItems(zoomTexts());
    cbxZoom_->setToolTip(QStringLiteral("Zoom"));
    auto* findButton = button(QStringLiteral("btnPesquisar"), QStringLiteral("Pesquisar..."),
                              QStringLiteral("Pesquisar no relatório (Ctrl+F)"), this);
    auto* printButton = button(QStringLiteral("btnImprimir"), QStringLiteral("Imprimir..."), QStringLiteral("Imprimir o relatório"), this);
    auto* pageButton = button(QStringLiteral("btnImprimirPagina"), QStringLiteral("Imprimir esta página..."),
                              QStringLiteral("Imprimir só a página mostrada"), this);
    auto* pdfButton = button(QStringLiteral("btnSalvarPdf"), QStringLiteral("Salvar PDF..."), QStringLiteral("Salvar o relatório em PDF"), this);
    auto* excelButton = button(QStringLiteral("btnExportarExcel"), QStringLiteral("Exportar para Excel..."),
                               QStringLiteral("Exportar as linhas do relatório para uma planilha do Excel"), this);
    auto* csvButton = button(QStringLiteral("btnExportarCsv"), QStringLiteral("Exportar para CSV..."),
                             QStringLiteral("Exportar as linhas do relatório para um arquivo CSV"), this);
    auto* closeButton = button(QStringLiteral("btnFechar"), QStringLiteral("Fechar"), QStringLiteral("Fechar a visualização"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{first, prior, edtPagina_, next, last, lblPagina_})
        bar->addWidget(w);
    bar->addSpacing(16);
    bar->addWidget(cbxZoom_);
    bar->addWidget(findButton);
    bar->addStretch(1);
    bar->addWidget(printButton);
    bar->addWidget(pageButton);
    bar->addWidget(pdfButton);
    bar->addWidget(excelButton);
    bar->addWidget(csvButton);
    bar->addWidget(closeButton);

    searchBar_ =
        new kit::TSearchBar(QStringLiteral("Relatorio"), QStringLiteral("texto a procurar no relatório"), this);
    searchBar_->setSearch([this](bool forward, const QString&) {
        bool found = false;
        kit::runGuarded([&] { found = findText(forward); });
        return found;
    });
    main->addWidget(searchBar_);
    view_ = new PageView(report, this);
    main->addWidget(view_, 1);

    connect(first, &QToolButton::clicked, this, kit::guarded([this] { goToPage(1); }));
    // currentPage() is 0-based and goToPage 1-based, so the index itself names the page before: on
    // page 3 the index is 2, and the next button asks for 2 + 2 = 4.
    connect(prior, &QToolButton::clicked, this, kit::guarded([this] { goToPage(view_->currentPage()); }));
    connect(next, &QToolButton::clicked, this, kit::guarded([this] { goToPage(view_->currentPage() + 2); }));
    // pageCount() counts only the pages laid out so far, so the rest comes first; if the user
    // stops it, no jump is made.
    connect(last, &QToolButton::clicked, this, kit::guarded([this] {
                if (paginateAll())
                    goToPage(report_.pageCount());
            }));
    connect(edtPagina_, &QSpinBox::valueChanged, this, kit::guarded([this](int page) {
                if (page != view_->currentPage() + 1)
                    goToPage(page);
            }));
    connect(cbxZoom_, &QComboBox::currentTextChanged, this, kit::guarded([this](const QString& t) { setZoomText(t); }));
    connect(printButton, &QToolButton::clicked, this, kit::guarded([this] { print(); }));
    connect(pageButton, &QToolButton::clicked, this, kit::guarded([this] { printShownPage(); }));
    QAction* find = action(QStringLiteral("actPesquisar"), QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] { searchBar_->open(); });
    connect(findButton, &QToolButton::clicked, find, &QAction::trigger);
    connect(action(QStringLiteral("actPesquisarProxima"), QKeySequence(Qt::Key_F3)), &QAction::triggered, this,
            [this] { findFromKeys(true); });
    connect(action(QStringLiteral("actPesquisarAnterior"), QKeySequence(Qt::SHIFT | Qt::Key_F3)), &QAction::triggered,
            this, [this] { findFromKeys(false); });
    connect(searchBar_, &kit::TSearchBar::closed, this, [this] {
        view_->markText(-1, {});
        view_->setFocus(Qt::OtherFocusReason);
    });
    // textEdited comes from typing, not from setText. Forgetting the match makes the new text be
    // sought from the page in view, not from where the old one was found.
    connect(searchBar_->edit(), &QLineEdit::textEdited, this, [this] { match_ = {}; });
    QAction* zoomIn = action(QStringLiteral("actAumentarZoom"), QKeySequence::ZoomIn);
    // setShortcuts replaces the key set by action(), so ZoomIn is listed again beside Ctrl+=,
    // which needs no Shift on many keyboards.
    zoomIn->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(zoomIn, &QAction::triggered, this, [this] { view_->zoomBy(1); });
    connect(action(QStringLiteral("actDiminuirZoom"), QKeySequence::ZoomOut), &QAction::triggered, this,
            [this] { view_->zoomBy(-1); });
    connect(view_, &PageView::zoomChanged, this, [this](double zoom) { setZoomText(zoomText(zoom)); });
    connect(pdfButton, &QToolButton::clicked, this, kit::guarded([this] { savePdf(); }));
    connect(excelButton, &QToolButton::clicked, this, kit::guarded([this] { exportXlsx(); }));
    connect(csvButton, &QToolButton::clicked, this, kit::guarded([this] { exportCsv(); }));
    connect(closeButton, &QToolButton::clicked, this, &QDialog::reject);
    connect(view_, &PageView::currentPageChanged, this, [this](int page) { currentChanged(page); });
    auto* pageDown = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_End), this);
    connect(pageDown, &QShortcut::activated, this, kit::guarded([this] {
                if (paginateAll())
                    goToPage(report_.pageCount());
            }));
    auto* pageUp = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home), this);
    connect(pageUp, &QShortcut::activated, this, kit::guarded([this] { goToPage(1); }));

    // The first page is there; the rest is laid out in steps while the user reads it.
    if (!report_.paginated()) {
        paging_ = new QTimer(this);
        paging_->setObjectName(QStringLiteral("tmrPaginacao"));
        // An interval of 0 fires once the pending events are handled, so clicks and painting get
        // their turn between steps.
        paging_->setInterval(0);
        connect(paging_, &QTimer::timeout, this, [this] { paginateStep(); });
        paging_->start();
    }
    currentChanged(0);
    // Where the last preview was left; the page's width the first time.
    if (const QString zoom = rememberedZoom(); zoomTexts().contains(zoom))
        setZoomText(zoom);
    // A page's width readable at once, within the screen the owner is on.
    QSize size(900, 1000);
    // The limit is 90% of the free area: with 1366 x 728 free it is 1229 x 655, and the dialog
    // opens at 900 x 655. Without a screen the size stays.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
    view_->setFocus();
}

QToolButton* ReportPreview::button(const QString& name, const QString& text, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

QAction* ReportPreview::action(const QString& name, const QKeySequence& keys)
{
    auto* a = new QAction(this);
    a->setObjectName(name);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    // A QAction's shortcut works only once the action belongs to a widget; the window context then
    // lets it answer whichever child has the focus.
    addAction(a);
    return a;
}

// One slice of about 25 ms keeps the window answering. When the layout is complete paginateFor
// returns at once, so paginateAll can call this just to refresh the view and the counts.
void ReportPreview::paginateStep()
{
    report_.paginateFor(25);
    pagesGrew();
}

void ReportPreview::pagesGrew()
{
    // The range grows before currentChanged sets the value, as a spin box clamps to its maximum:
    // page 30 would show as 20 under an old maximum of 20.
    edtPagina_->setRange(1, std::max(1, report_.pageCount()));
    view_->pagesChanged();
    currentChanged(view_->currentPage());
    if (report_.paginated() && paging_)
        paging_->stop();
}

void ReportPreview::findFromKeys(bool forward)
{
    // As on the grids: F3 repeats the search while its bar is open, and does nothing else.
    if (searchBar_->isVisible())
        forward ? searchBar_->findNext() : searchBar_->findPrevious();
}

bool ReportPreview::findText(bool forward)
{
    // From the last match while it is in view; else from the page the user is looking at.
    TextMatch from {view_->currentPage(), -1};
    // The search goes on from the last match only if the view still marks its page and part of its
    // box is on screen. After scrolling from a match on page 2 to page 9, it starts on page 9.
    if (match_.valid() && view_->markedPage() == match_.page
        && view_->viewportRect(match_.page, view_->markedBox()).intersects(view_->viewport()->rect()))
        from = match_;
    TextMatch found;
    {
        // Nothing shows when the match is near; a long search shows its pages and Cancelar.
        JobProgress progress(this, QStringLiteral("Pesquisando"), 400);
        found = search_.find(searchBar_->edit()->text(), from, forward, progress.callback());
    }
    // Must come before markText: the match may lie on a page the view has not been told of yet.
    pagesGrew();   // the search may have laid out more pages
    if (!found.valid()) {
        view_->markText(-1, {});
        return false;
    }
    match_ = found;
    view_->markText(found.page, search_.box(found));
    currentChanged(view_->currentPage());
    return true;
}

// False when the user stopped the layout; callers then drop what they were about to do. The pages
// already done are kept, and the timer goes on with the rest.
bool ReportPreview::paginateAll()
{
    if (report_.paginated())
        return true;
    bool done = false;
    {
        JobProgress progress(this, QStringLiteral("Paginando"));
        done = report_.paginateAll(progress.callback());
    }
    paginateStep();
    return done;
}

QString ReportPreview::pageText() const
{
    return lblPagina_->text();
}

void ReportPreview::currentChanged(int page)
{
    const int pages = report_.pageCount();
    // While the rest is laid out the count grows: "Página 1 de 37…".
    lblPagina_->setText(QStringLiteral("Página %1 de %2%3")
                            .arg(pages ? page + 1 : 0)
                            .arg(pages)
                            .arg(report_.paginated() ? QString() : QStringLiteral("…")));
    // Unblocked, setValue would emit valueChanged, and a page merely shown would come back as a
    // request to go there.
    const QSignalBlocker block(edtPagina_);
    edtPagina_->setValue(page + 1);
}

void ReportPreview::goToPage(int page)
{
    view_->showPage(page - 1);
    currentChanged(view_->currentPage());
}

// Called by the list, by a zoom made in the view and with the remembered setting. Beyond the two
// fits the text must be a percentage: "150%" gives 1.5, while a text that is no number would give
// 0.
void ReportPreview::setZoomText(const QString& text)
{
    if (text == zoomTexts()[0])
        view_->setFit(PageView::Fit::Width);
    else if (text == zoomTexts()[1])
        view_->setFit(PageView::Fit::Page);
    else
        view_->setZoom(QString(text).remove(QLatin1Char('%')).toDouble() / 100.0);
    const int i = cbxZoom_->findText(text);
    // The indexes differ when the zoom came from the view or the settings; it is already applied,
    // so the signal is blocked.
    if (i >= 0 && i != cbxZoom_->currentIndex()) {
        const QSignalBlocker block(cbxZoom_);
        cbxZoom_->setCurrentIndex(i);
    }
    // A zoom between the steps, such as "137%", is applied but not remembered, as the constructor
    // would not restore it.
    if (i >= 0)
        rememberZoom(text);
    currentChanged(view_->currentPage());
}

void ReportPreview::print()
{
    printPages(false);
}

void ReportPreview::printShownPage()
{
    printPages(true);
}

void ReportPreview::printPages(bool shownPageOnly)
{
    // Read before paginateAll, which refreshes the view, so it is the page shown when printing was
    // asked for; 1-based, as QPageRanges counts.
    const int shown = view_->currentPage() + 1;
    if (!paginateAll())
        return;
    QPrinter printer(QPrinter::HighResolution);
    // The printer first: choosing it sets its own paper, which the layout's then replaces.
    if (const QString last = proposedPrinter(QPrinterInfo::availablePrinterNames()); !last.isEmpty())
        printer.setPrinterName(last);
    preparePrinter(report_, printer);
    QPrintDialog dialog(&printer, this);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintCollateCopies
                                                       | QAbstractPrintDialog::PrintShowPageSize
                                                       | QAbstractPrintDialog::PrintToFile;
    if (shownPageOnly) {
        dialog.setWindowTitle(QStringLiteral("Imprimir esta página (%1 de %2)").arg(shown).arg(report_.pageCount()));
    } else {
        dialog.setWindowTitle(QStringLiteral("Imprimir"));
        // Offered only for the whole report: for the shown page, a range chosen in the dialog
        // would be overwritten below.
        options |= QAbstractPrintDialog::PrintPageRange;
        dialog.setMinMax(1, std::max(1, report_.pageCount()));
    }
    dialog.setOptions(options);
    if (!runPrintDialog_(dialog))
        return;
    // A PDF output is no printer to propose next time, so only native printing is remembered.
    if (printer.outputFormat() == QPrinter::NativeFormat)
        rememberPrinter(printer.printerName());
    // Set after the dialog, which may write its own range to the printer. With the view at index 4
    // the range is "5", and pagesToPrint answers index 4 alone.
    if (shownPageOnly) {
        QPageRanges page;
        page.addPage(shown);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setPageRanges(page);
    }
    JobProgress progress(this, QStringLiteral("Imprimindo"));
    printReport(report_, printer, progress.callback());
}

QString ReportPreview::proposedPdfPath() const
{
    return proposedExportPath(QStringLiteral("pdf"));
}

// Dated by the emission, not the day of saving, so the PDF, Excel and CSV copies of one report are
// proposed under matching names.
QString ReportPreview::proposedExportPath(const QString& extension) const
{
    return kit::proposedSavePath({report_.layout().title, subjectOf(report_.context())}, extension,
                                 report_.context().emitted.date());
}

QString ReportPreview::chosenPath(const QString& title, const QString& extension, const QString& filter)
{
    const QString path = QFileDialog::getSaveFileName(this, title, proposedExportPath(extension), filter);
    if (path.isEmpty())
        return {};
    kit::rememberSaveFolder(path);
    // Added only when the name lacks it, in either case: "vendas.1" becomes "vendas.1.pdf", while
    // "vendas.PDF" stays as typed.
    const QString suffix = QLatin1Char('.') + extension;
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

void ReportPreview::savePdf()
{
    if (const QString path =
            chosenPath(QStringLiteral("Salvar PDF"), QStringLiteral("pdf"), QStringLiteral("Arquivos PDF (*.pdf)"));
        !path.isEmpty())
        savePdf(path);
}

void ReportPreview::exportXlsx()
{
    if (const QString path = chosenPath(QStringLiteral("Exportar para Excel"), QStringLiteral("xlsx"),
                                        QStringLiteral("Pastas de trabalho do Excel (*.xlsx)"));
        !path.isEmpty())
        exportXlsx(path);
}

void ReportPreview::exportCsv()
{
    if (const QString path = chosenPath(QStringLiteral("Exportar para CSV"), QStringLiteral("csv"),
                                        QStringLiteral("Arquivos CSV (*.csv)"));
        !path.isEmpty())
        exportCsv(path);
}

// No paginateAll here: an export reads the rows of the report's tables, not its pages, and counts
// its progress in rows.
bool ReportPreview::exportXlsx(const QString& path)
{
    JobProgress progress(this, QStringLiteral("Exportando para o Excel"), 0, QStringLiteral("linha"));
    return writeXlsx(report_, path, progress.callback());
}

bool ReportPreview::exportCsv(const QString& path)
{
    JobProgress progress(this, QStringLiteral("Exportando para CSV"), 0, QStringLiteral("linha"));
    return writeCsvFile(report_, path, progress.callback());
}

// writePdf needs every page laid out. If the user stops the layout it is not called, so a file
// already at the path stays as it was.
bool ReportPreview::savePdf(const QString& path)
{
    if (!paginateAll())
        return false;
    JobProgress progress(this, QStringLiteral("Gravando o PDF"));
    return writePdf(report_, path, progress.callback());
}

} // namespace zrep
