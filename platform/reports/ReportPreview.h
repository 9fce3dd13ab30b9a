#pragma once
// The print preview of a report (modal dialog "frmVisualizaRelatorio"): the pages in a
// PageView, page navigation (btnPrimeira, btnAnterior, edtPagina, btnProxima, btnUltima),
// "Página N de M" (lblPagina), zoom (cbxZoom; Ctrl+wheel, actAumentarZoom Ctrl++,
// actDiminuirZoom Ctrl+-; the last one chosen is where the next preview opens), the search
// of the report's text (btnPesquisar, actPesquisar Ctrl+F: the kit's search bar
// "panPesquisaRelatorio"; actPesquisarProxima F3, actPesquisarAnterior Shift+F3), printing
// through the system's print dialog (btnImprimir; btnImprimirPagina "Imprimir esta página":
// the page shown only; the printer used last proposed), saving a PDF through a file dialog
// (btnSalvarPdf), exporting the report's rows to a spreadsheet (btnExportarExcel,
// btnExportarCsv) and closing (btnFechar).

#include "reports/ReportSearch.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QPrintDialog;
class QTimer;
class QLabel;
class QSpinBox;
class QToolButton;

namespace kit {
class TSearchBar;
}

namespace zrep {

class PageView;
class Report;

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    explicit ReportPreview(const Report& report, QWidget* parent = nullptr);

    PageView* pages() const { return view_; }
    QString pageText() const;            // "Página N de M"

    void goToPage(int page);             // 1-based
    void setZoomText(const QString& text);
    void print();                        // the system print dialog, then the printer
    void printShownPage();   // the same for the page shown only
    // How the print dialog is run (exec by default); true when the user chose to print.
    void setPrintDialogRunner(std::function<bool(QPrintDialog&)> run) { runPrintDialog_ = std::move(run); }

    // The search bar (Ctrl+F); its edit's text looked for after (before) the last match,
    // from the page shown when that match is out of view. False when there is none.
    kit::TSearchBar* searchBar() const { return searchBar_; }
    bool findText(bool forward);
    TextMatch lastMatch() const { return match_; }
    void savePdf();                      // the file dialog, then the file
    // The file the save dialog proposes: title, closing, emission day, in the last folder.
    QString proposedPdfPath() const;
    // With "página N de M" and Cancelar; false when the user stopped it (no file left).
    bool savePdf(const QString& path);

    // "Exportar para Excel" / "Exportar para CSV": the file dialog, then the file.
    void exportXlsx();
    void exportCsv();
    QString proposedExportPath(const QString& extension) const;
    // With "linha N de M" and Cancelar; false when the user stopped it (no file left).
    bool exportXlsx(const QString& path);
    bool exportCsv(const QString& path);

    // Lays out the pages not laid out yet, with "Paginando: página N" and Cancelar; false
    // when the user stopped it.
    bool paginateAll();

private:
    void printPages(bool shownPageOnly);
    void pagesGrew();
    void findFromKeys(bool forward);
    QAction* action(const QString& name, const QKeySequence& keys);
    void currentChanged(int page);
    void paginateStep();
    QString chosenPath(const QString& title, const QString& extension, const QString& filter);
    QToolButton* button(const QString& name, const QString& text, const QString& tip, QWidget* parent);

    const Report& report_;
    PageView* view_;
    QSpinBox* edtPagina_;
    QLabel* lblPagina_;
    QComboBox* cbxZoom_;
    QTimer* paging_ = nullptr;           // the pagination behind the first page
    kit::TSearchBar* searchBar_;
    ReportSearch search_;
    TextMatch match_;
    std::function<bool(QPrintDialog&)> runPrintDialog_;
};

} // namespace zrep
