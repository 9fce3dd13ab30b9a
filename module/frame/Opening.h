#pragma once
// The opening functions' common shape: hour-glass, create once (owned by the host
// application, stored in the unit's screen variable, created flag true), show, default
// pointer. The screen variable and the flag are cleared when that instance is destroyed, so a
// screen released by its close handling is never reached again through a stale pointer.

#include "frame/Export.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QDialog;
class QWidget;

namespace zel::frame {

namespace detail {
// Owner of every screen: the host's main form (null when the host set none).
ZEL971_EXPORT QWidget* hostOwner();
// Hour-glass for the lifetime of the scope; the default pointer on every way out.
class ZEL971_EXPORT WaitScope {
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};
// Shows the screen as a child window of the host's main window, maximised, in front.
ZEL971_EXPORT void showChildMaximized(QWidget* screen);
// Runs the screen modally; returns when it is closed. The pointer has its default shape
// while the screen is open and is the hour-glass again afterwards. Modal screens are dialogs.
ZEL971_EXPORT void runModal(QDialog* screen);
// Destroys a modal screen that is still alive after it closed (a modal screen is absent
// again before its opening function returns).
ZEL971_EXPORT void releaseModal(QWidget* screen);

template <class T>
void track(T*& screen, bool& created)
{
    T* self = screen;
    QObject::connect(self, &QObject::destroyed, [&screen, &created, self] {
        // A newer instance may already sit in the variable (close, then reopen before the
        // deferred delete ran): only the instance that goes away clears it.
        if (screen == self) {
            screen = nullptr;
            created = false;
        }
    });
}

template <class T>
T* createOnce(T*& screen, bool& created)
{
    if (!created || !screen) {
        screen = new T(hostOwner());
        created = true;
        track(screen, created);
        // Base screens run their create handling once, right after construction.
        if constexpr (requires { screen->Create(); })
            screen->Create();
    }
    return screen;
}
} // namespace detail

// wait cursor; create once (owner = host application), store in var, flag true; show child
// maximised; default cursor
template <class T>
void openChild(T*& screen, bool& created)
{
    detail::WaitScope wait;
    detail::showChildMaximized(detail::createOnce(screen, created));
}

// wait cursor; create once; optional step before showing; exec() modally; default cursor
template <class T>
void openModal(T*& screen, bool& created, const std::function<void()>& beforeShow = {})
{
    detail::WaitScope wait;
    QPointer<T> shown = detail::createOnce(screen, created);
    try {
        if (beforeShow)
            beforeShow();
        if (shown)
            detail::runModal(shown);
    } catch (...) {
        detail::releaseModal(shown);
        throw;
    }
    detail::releaseModal(shown);
}

} // namespace zel::frame
