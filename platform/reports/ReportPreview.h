#pragma once
// The print preview of a report (modal dialog "frmVisualizaRelatorio"): the pages in a
// PageView, page navigation (btnPrimeira, btnAnterior, edtPagina, btnProxima, btnUltima),
// "Página N de M" (lblPagina), zoom (cbxZoom), printing through the system's print dialog
// (btnImprimir), saving a PDF through a file dialog (btnSalvarPdf) and closing (btnFechar).

#include <QDialog>

class QComboBox;
class QTimer;
class QLabel;
class QSpinBox;
class QToolButton;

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
    void savePdf();                      // the file dialog, then the file
    // The file the save dialog proposes: title, closing, emission day, in the last folder.
    QString proposedPdfPath() const;
    // With "página N de M" and Cancelar; false when the user stopped it (no file left).
    bool savePdf(const QString& path);

    // Lays out the pages not laid out yet, with "Paginando: página N" and Cancelar; false
    // when the user stopped it.
    bool paginateAll();

private:
    void currentChanged(int page);
    void paginateStep();
    QToolButton* button(const QString& name, const QString& text, const QString& tip, QWidget* parent);

    const Report& report_;
    PageView* view_;
    QSpinBox* edtPagina_;
    QLabel* lblPagina_;
    QComboBox* cbxZoom_;
    QTimer* paging_ = nullptr;           // the pagination behind the first page
};

} // namespace zrep
