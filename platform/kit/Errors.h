#pragma once
// Errors and the handler guard.
//
// Every handler a user action runs (clicks, key events, menu actions, activation, tab
// changes, grid events, data-source events) runs through the guard:
//   - SilentAbort (MensErro with the stop flag, "No" to a bulk question) ends it quietly;
//   - any other exception ends it, closes the busy indicator and goes to the host's standard
//     error display (kit::ShowError) exactly once;
//   - nothing ever crosses the Qt event loop.
// A guard entered inside another guard at the same event-loop level (a handler run by another
// handler through Qt: a menu entry clicking its button, a row move made in code that runs the
// grid's handler) ends its own handler and answers false; the error never travels through
// the Qt code in between (Qt's widget code is not built to be unwound). The enclosing
// command goes on after the call that ran it and reports that first error once, at its end.
// Code calling a handler method directly (no Qt in between) simply lets the exception travel:
// prefer sbtFiltroClick() to sbtFiltro->click(). A handler running in a nested event loop
// (inside a modal screen) is guarded on its own.
//
// The kit's own widgets (grid events, base screens' buttons and menu entries, activation,
// close) already call their handlers through the guard. Screens that connect their own
// signals wrap the slot: connect(b, &QToolButton::clicked, this, kit::guarded([this]{ ... }));

#include "kit/Export.h"

#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace kit {

// The silent stop: ends the running command without a message.
class ZKIT_EXPORT SilentAbort : public std::exception {
public:
    const char* what() const noexcept override;
};

[[noreturn]] ZKIT_EXPORT void Abort();

// Error box with the text; with stop true the running command ends after it (SilentAbort).
ZKIT_EXPORT void MensErro(const QString& text, bool stop);

// Runs fn under the guard. Answers true when fn ran to its end, false when it was ended by
// SilentAbort or an error (reported, or handed to the enclosing guard). Never throws.
ZKIT_EXPORT bool runGuarded(const std::function<void()>& fn);

// Text shown for an exception: what() as UTF-8, or a generic Portuguese text.
ZKIT_EXPORT QString errorText(const std::exception& e);

// Wraps a callable for QObject::connect: the slot runs under the guard. The wrapper passes
// the signal's arguments when fn takes them and calls fn() otherwise.
template <class F>
auto guarded(F fn)
{
    return [fn = std::move(fn)](auto&&... args) mutable {
        runGuarded([&] {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                fn(std::forward<decltype(args)>(args)...);
            else
                fn();
        });
    };
}

} // namespace kit
