#include "frame/Opening.h"

#include "kit/Application.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace zel::frame::detail {

QWidget* hostOwner()
{
    return kit::MainForm();
}

WaitScope::WaitScope()
{
    kit::SetWaitCursor();
}

WaitScope::~WaitScope()
{
    kit::SetDefaultCursor();
}

void showChildMaximized(QWidget* screen)
{
    if (screen)
        kit::ShowChild(screen);
}

namespace {

// Ends a local loop when the watched screen is hidden or destroyed.
class CloseWatcher : public QObject {
public:
    CloseWatcher(QWidget* w, QEventLoop& loop) : loop_(loop) { w->installEventFilter(this); }
protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide)
            loop_.quit();
        return false;
    }
private:
    QEventLoop& loop_;
};

} // namespace

void runModal(QWidget* screen)
{
    if (!screen)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(screen)) {
        kit::execModal(*dialog);
        return;
    }
    // A screen that is not a dialog (a grid screen shown modally): an application-modal window
    // with its own loop, as exec() would run.
    kit::ModalCursorScope cursor;
    QPointer<QWidget> guard(screen);
    QEventLoop loop;
    CloseWatcher watcher(screen, loop);
    QObject::connect(screen, &QObject::destroyed, &loop, &QEventLoop::quit);
    screen->setWindowFlag(Qt::Window, true);
    screen->setWindowModality(Qt::ApplicationModal);
    screen->show();
    if (guard && guard->isVisible())
        loop.exec(QEventLoop::DialogExec);
}

void releaseModal(QWidget* screen)
{
    // Deleting the instance runs the tracking that clears the screen variable and the flag.
    delete screen;
}

} // namespace zel::frame::detail
