#pragma once
// Shared state between the kit's own parts; not for screens.

#include "kit/FormPadrao.h"

#include <QApplication>
#include <QPointer>
#include <QString>

#include <functional>

namespace kit::detail {

// A kit message box is open: activation changes meanwhile are no screen activations.
bool messageBoxOpen();

// The save-file driver of "Exportar para CSV…" (kit/GridExport.h).
std::function<QString(const QString&)>& saveFileDriver();

class MessageBoxOpen {
public:
    MessageBoxOpen();
    ~MessageBoxOpen();
    MessageBoxOpen(const MessageBoxOpen&) = delete;
    MessageBoxOpen& operator=(const MessageBoxOpen&) = delete;
};

// Runs a modal loop over the active screen: the screen loses the activation meanwhile and
// gets it back (its FormActivate runs) when the loop ends, before the caller goes on.
template <class Loop>
auto overScreen(QWidget* dialog, Loop&& loop)
{
    QPointer<TfrmPadrao> below = TfrmPadrao::current(dialog);
    if (below.data() == dialog)
        below = nullptr;
    // The window to give the activation back to, also when no screen is found below (a
    // child window's first activation runs before its area makes it the active child).
    QPointer<QWidget> before = QApplication::activeWindow();
    if (before.data() == dialog)
        before = nullptr;
    if (below)
        below->markInactive();
    auto result = loop();
    if (below)
        below->Reactivate();
    // The window system gives the activation back on its own where a window manager runs;
    // ask for it everywhere, so the screen's window is the active one again after the loop.
    QWidget* back = below && below->isVisible() ? below->window() : before.data();
    if (back && back->isVisible())
        back->activateWindow();
    return result;
}

} // namespace kit::detail
