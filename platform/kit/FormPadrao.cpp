#include "kit/FormPadrao.h"

#include "kit/Errors.h"
#include "kit/Messages.h"
#include "Internal.h"

#include <QApplication>
#include <QMdiArea>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTimer>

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
    if (closing_)
        return;
    active_ = true;
    runGuarded([this] { FormActivate(); });
}

void TfrmPadrao::Reactivate()
{
    if (!active_)
        Activate();
}

namespace {
TfrmPadrao* screenOf(QWidget* w)
{
    if (!w)
        return nullptr;
    if (auto* s = qobject_cast<TfrmPadrao*>(w))
        return s;
    if (auto* area = w->findChild<QMdiArea*>()) {
        QMdiSubWindow* sub = area->activeSubWindow() ? area->activeSubWindow() : area->currentSubWindow();
        if (sub)
            return qobject_cast<TfrmPadrao*>(sub->widget());
    }
    return nullptr;
}
} // namespace

TfrmPadrao* TfrmPadrao::current(QWidget* hint)
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    TfrmPadrao* s = screenOf(w);
    if (!s && hint && hint->parentWidget())
        s = screenOf(hint->parentWidget()->window());
    return s;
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
    // The host's child window that held the screen goes with it.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        QTimer::singleShot(0, sub, [sub] { sub->close(); });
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

void TfrmPadrao::keyPressEvent(QKeyEvent* e)
{
    // QDialog rejects on Escape; a modeless screen would throw away its loaded list and the
    // marks not yet sent.
    if (e->key() == Qt::Key_Escape && !isModal()) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TfrmPadrao::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::WindowActivate: {
        // A child window inside the host's area hears its main window's activation; it
        // counts when it is the area's active child.
        auto* sub = qobject_cast<QMdiSubWindow*>(hookedSubWindow_.data());
        const bool activeChild = sub && sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub;
        if (!active_ && (isWindow() || activeChild))
            Activate();
        break;
    }
    case QEvent::WindowDeactivate:
        // Another window of the application took over; a message box over the screen or a
        // switch to another application leaves it the active screen.
        if (!detail::messageBoxOpen() && QApplication::activeWindow())
            active_ = false;
        break;
    case QEvent::ParentChange:
    case QEvent::Hide:
        active_ = false;   // a hidden or moved screen becomes active anew when it comes back
        hookSubWindow();
        break;
    default:
        break;
    }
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
    QObject::disconnect(subWindowStateConn_);
    hookedSubWindow_ = sub;
    if (sub) {
        subWindowConn_ = connect(sub, &QMdiSubWindow::aboutToActivate, this, [this] { Reactivate(); });
        subWindowStateConn_ = connect(sub, &QMdiSubWindow::windowStateChanged, this,
                                      [this](Qt::WindowStates, Qt::WindowStates now) {
                                          if (!(now & Qt::WindowActive) && !detail::messageBoxOpen())
                                              active_ = false;
                                      });
    }
}

void TfrmPadrao::showEvent(QShowEvent* e)
{
    Create();
    hookSubWindow();
    QDialog::showEvent(e);
}

} // namespace kit
