#pragma once
// The progress of a long report job (a PDF, printing, pagination, an export): a window modal
// to its owner with "<what>: página N de M" ("<what>: página N" while M is not known; an
// export counts "linha") and "Cancelar" (objectName "frmProgressoRelatorio",
// button "btnCancelar"). It is called after each page; it lets the user's click through
// at most every few milliseconds, so a stop takes effect within a page.
//
//     JobProgress progress(this, QStringLiteral("Gravando o PDF"));
//     writePdf(report, path, progress.callback());

#include "reports/PdfOutput.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <QProgressDialog>
class QWidget;

namespace zrep {

class JobProgress {
public:
    // `showAfterMs` > 0: the window comes up only when the job lasts that long (a search
    // that finds at once shows nothing). `unit`: what it counts.
    JobProgress(QWidget* owner, const QString& what, int showAfterMs = 0,
                const QString& unit = QStringLiteral("página"));
    ~JobProgress();
    JobProgress(const JobProgress&) = delete;
    JobProgress& operator=(const JobProgress&) = delete;

    // Page `done` of `total` is finished; false once the user asked to stop.
    bool step(int done, int total);
    PageProgress callback()
    {
        return [this](int done, int total) { return step(done, total); };
    }
    bool cancelled() const { return cancelled_; }
    QString text() const;   // "Gravando o PDF: página 3 de 120"
    QProgressDialog* dialog() const { return dialog_; }

private:
    QString what_;
    QString unit_;
    QPointer<QProgressDialog> dialog_;
    QElapsedTimer sinceUpdate_;
    QElapsedTimer sinceStart_;
    qint64 showAfterMs_ = 0;
    bool cancelled_ = false;
};

}   // namespace zrep
