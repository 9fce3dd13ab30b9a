#include "reports/JobProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace zrep {

JobProgress::JobProgress(QWidget* owner, const QString& what, int showAfterMs, const QString& unit)
    : what_(what), unit_(unit)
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
    // A later window is shown here, not by Qt's own timer (its estimate restarts while the
    // total is unknown).
    dialog_->setMinimumDuration(showAfterMs > 0 ? std::numeric_limits<int>::max() : 0);
    showAfterMs_ = std::max(0, showAfterMs);
    dialog_->setLabelText(what + QStringLiteral("..."));
    QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, [this] { cancelled_ = true; });
    if (showAfterMs <= 0) {
        dialog_->show();
        QCoreApplication::processEvents();
    }
    sinceUpdate_.start();
    sinceStart_.start();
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
        if (!dialog_->isVisible() && sinceStart_.elapsed() >= showAfterMs_)
            dialog_->show();
        // An unknown total (pages still being laid out) shows a running bar.
        dialog_->setMaximum(total > 0 ? total : 0);
        dialog_->setValue(total > 0 ? done : 0);
        dialog_->setLabelText(total > 0 ? QStringLiteral("%1: %2 %3 de %4").arg(what_, unit_).arg(done).arg(total)
                                        : QStringLiteral("%1: %2 %3").arg(what_, unit_).arg(done));
        QCoreApplication::processEvents();
    }
    return !cancelled_;
}

}   // namespace zrep
