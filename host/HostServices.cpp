/*
 * Plugs the host's error box, main form and child-window area into the kit as callbacks.
 */
#include "HostServices.h"

#include "MainWindow.h"

#include "kit/Application.h"
#include "kit/Dialogs.h"

namespace host {

void installErrorDisplay()
{
    kit::app().showError = [](const QString& text) { kit::ErrorBox(text); };
}

WindowServices::WindowServices(MainWindow& window)
{
    // Both callbacks hold the window by reference, so this guard must be destroyed before the
    // window.
    kit::app().mainForm = [&window] { return static_cast<QWidget*>(&window); };
    kit::app().showChild = [&window](QWidget* screen) { window.showChild(screen); };
}

WindowServices::~WindowServices()
{
    kit::app().mainForm = nullptr;
    kit::app().showChild = nullptr;
}

} // namespace host
