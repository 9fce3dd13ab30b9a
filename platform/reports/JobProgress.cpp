#include "reports/JobProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>

namespace zrep {

JobProgress::JobProgress(QWidget* owner, const QString& what) : what_(what)
{
    dialog_ = new QProgressDialog(owner);
    dialog_->setObjectName(QStringLiteral("frmProgressoRelatorio"));
    dialog_->setWindowTitle(what);
    dialog_->setWindowModality(Qt::WindowModal);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), dialog_);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    cancel->setToolTip(QStringLiteral("Parar: nada do que foi feito até aqui é gravado"));
    dialog_->setCancelButton(cancel);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(0);
    dialog_->setLabelText(what + QStringLiteral("..."));
    QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, [this] { cancelled_ = true; });
    dialog_->show();
    QCoreApplication::processEvents();
    sinceUpdate_.start();
}

JobProgress::~JobProgress()
{
    delete dialog_.data();
}

QString JobProgress::text() const
{
    return dialog_ ? dialog_->labelText() : QString();
}

bool JobProgress::step(int done, int total)
{
    if (cancelled_ || !dialog_)
        return false;
    // A page takes milliseconds: the window is brought up to date about 30 times a second.
    if (done == total || sinceUpdate_.elapsed() >= 30) {
        sinceUpdate_.restart();
        // An unknown total (pages still being laid out) shows a running bar.
        dialog_->setMaximum(total > 0 ? total : 0);
        dialog_->setValue(total > 0 ? done : 0);
        dialog_->setLabelText(total > 0 ? QStringLiteral("%1: página %2 de %3").arg(what_).arg(done).arg(total)
                                        : QStringLiteral("%1: página %2").arg(what_).arg(done));
        QCoreApplication::processEvents();
    }
    return !cancelled_;
}

}   // namespace zrep
