#pragma once
// The busy indicator: a modeless, frameless window centred over its owner with an
// animation and a text. ActiveShowAvi shows it and paints it before it returns, so it is on
// screen before the work starts; while a remote call waits (local event loop without user
// input) it keeps animating. One indicator at a time: a second ActiveShowAvi moves it and
// changes its text. The handler guard closes it on every error.
//
// Kinds pick the animation: 0 plain spinner, 1 upload (arrow up), 6 search (magnifier);
// any other kind shows the spinner.
//
// After a few seconds (busyCancelDelayMs) the indicator offers "Cancelar": from then on a
// waiting remote call lets user input through to the indicator only (input to every other
// window is swallowed), and a click ends the call as cancelled (busyCancelRequested, read
// by the transport through httpOptions()).

#include "kit/Export.h"

#include <QString>

class QWidget;

namespace kit {

ZKIT_EXPORT void ActiveShowAvi(QWidget* owner, int kind, const QString& text);
ZKIT_EXPORT void DeactiveShowAvi();

ZKIT_EXPORT bool busyVisible();
ZKIT_EXPORT QString busyText();
ZKIT_EXPORT QWidget* busyWindow();   // objectName "frmShowAvi"; null before the first use

ZKIT_EXPORT void setBusyCancelDelayMs(int ms);   // default 3000
ZKIT_EXPORT bool busyCancelOffered();            // "Cancelar" (objectName "btnCancelar") is shown
ZKIT_EXPORT bool busyCancelRequested();          // clicked since the indicator was shown

// Shows the indicator for its lifetime; every path out of the scope closes it.
class ZKIT_EXPORT BusyScope {
public:
    BusyScope(QWidget* owner, int kind, const QString& text);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    void close();   // close early (idempotent)
private:
    bool open_ = true;
};

} // namespace kit
