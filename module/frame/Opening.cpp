#include "frame/Opening.h"

#include "kit/Application.h"

#include <QDialog>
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

void runModal(QDialog* screen)
{
    if (screen)
        kit::execModal(*screen);
}

void releaseModal(QWidget* screen)
{
    // Deleting the instance runs the tracking that clears the screen variable and the flag.
    delete screen;
}

} // namespace zel::frame::detail
