#include "kit/FormPadrao.h"

#include "kit/Errors.h"
#include "kit/Messages.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiSubWindow>

namespace kit {

TfrmPadrao::TfrmPadrao(QWidget* owner) : QDialog(owner)
{
    msgPadrao_ = new TMessages(QStringLiteral("msgPadrao"), this);
    lblCodTela_ = new QLabel(this);
    lblCodTela_->setObjectName(QStringLiteral("lblCodTela"));
    QFont f = lblCodTela_->font();
    f.setBold(true);
    lblCodTela_->setFont(f);
    lblCodTela_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

TfrmPadrao::~TfrmPadrao() = default;

void TfrmPadrao::setCodTela(const QString& code)
{
    lblCodTela_->setText(code);
}

void TfrmPadrao::Create()
{
    if (created_)
        return;
    created_ = true;
    runGuarded([this] { FormCreate(); });
}

void TfrmPadrao::Activate()
{
    if (!closing_)
        runGuarded([this] { FormActivate(); });
}

void TfrmPadrao::FormClose()
{
    deleteLater();
}

void TfrmPadrao::runClose()
{
    if (closing_)
        return;
    closing_ = true;
    runGuarded([this] { FormClose(); });
}

void TfrmPadrao::done(int r)
{
    runClose();
    QDialog::done(r);
}

void TfrmPadrao::closeEvent(QCloseEvent* e)
{
    // A child window (no modal loop) closes here; a modal one goes through done().
    runClose();
    QDialog::closeEvent(e);
    e->accept();
}

bool TfrmPadrao::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && isWindow())
        Activate();
    else if (e->type() == QEvent::ParentChange)
        hookSubWindow();
    return QDialog::event(e);
}

void TfrmPadrao::hookSubWindow()
{
    // Inside the host's child-window area the screen is no window of its own: its
    // activation is the sub-window's.
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (sub == hookedSubWindow_)
        return;
    QObject::disconnect(subWindowConn_);
    hookedSubWindow_ = sub;
    if (sub)
        subWindowConn_ = connect(sub, &QMdiSubWindow::aboutToActivate, this, [this] { Activate(); });
}

void TfrmPadrao::showEvent(QShowEvent* e)
{
    Create();
    hookSubWindow();
    QDialog::showEvent(e);
}

} // namespace kit
