#pragma once
// Services of the host application that screens use: the main form, the child-window area,
// the standard error display and the application-wide mouse pointer.
//
// The host installs its own functions at start-up. Without a host (tests, tools) the kit
// falls back to sensible defaults: no main form, a child shown maximised as a top-level
// window, errors shown through the dialog service (kit/Dialogs.h) as an error box.

#include "kit/Export.h"

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace kit {

struct AppServices {
    std::function<QWidget*()> mainForm;                 // the host's main window
    std::function<void(QWidget*)> showChild;            // show in the child-window area, maximised
    std::function<void(const QString&)> showError;      // standard error display
};

// The installed services (the host assigns the members it provides).
ZKIT_EXPORT AppServices& app();

ZKIT_EXPORT QWidget* MainForm();
ZKIT_EXPORT void ShowChild(QWidget* screen);
// The standard error display; used by the handler guard for every error but the silent stop.
ZKIT_EXPORT void ShowError(const QString& text);

// Application-wide mouse pointer. While a modal screen or box is open the pointer has its
// default shape; when it closes the pointer returns to what it was (hour-glass).
enum class ScreenCursor { Default, HourGlass };
ZKIT_EXPORT void setScreenCursor(ScreenCursor c);
ZKIT_EXPORT ScreenCursor screenCursor();
inline void SetWaitCursor() { setScreenCursor(ScreenCursor::HourGlass); }
inline void SetDefaultCursor() { setScreenCursor(ScreenCursor::Default); }

// Default pointer for its lifetime, the previous shape again afterwards. execModal() and the
// real dialog service use it; use it around any other modal loop.
class ZKIT_EXPORT ModalCursorScope {
public:
    ModalCursorScope();
    ~ModalCursorScope();
    ModalCursorScope(const ModalCursorScope&) = delete;
    ModalCursorScope& operator=(const ModalCursorScope&) = delete;
private:
    ScreenCursor saved_;
};

// dialog.exec() under the modal pointer rule; returns exec()'s result. The screen below
// (kit::TfrmPadrao::current) gets its FormActivate when the dialog closes, before this returns.
ZKIT_EXPORT int execModal(QDialog& dialog);

} // namespace kit
