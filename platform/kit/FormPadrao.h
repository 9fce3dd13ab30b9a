#pragma once
// Common ground of the base screens: a QDialog that runs modally (exec, through
// kit::execModal) or modelessly as a child window of the host (kit::ShowChild).
//
// Lifecycle hooks, each run through the handler guard; a derived screen overrides them and
// calls the base's step where its own description says so:
//   FormCreate()   once, right after construction: create screens with kit::createForm<T>(...)
//                  (or call Create() after the constructor); the first show runs it if
//                  nobody did.
//   FormActivate() each time the screen becomes the active screen: its window (or the host's
//                  child window holding it) is activated from another window of the
//                  application, and again when a modal screen or a pick list opened over it
//                  closes (kit::execModal and PesquisaLista run it before they return, on every
//                  platform). A message box closing over it and a return from another
//                  application do not count. Activate() runs it by hand.
//   Escape         closes a modal screen (as its close box does); a screen shown modelessly
//                  (the host's child window) stays open: the user closes it on purpose.
//   FormClose()    when the screen closes (close box, close(), accept/reject/done). The
//                  base step releases the screen (deleteLater), so the screen is gone after
//                  the event loop's next turn.
//
// Parts every base screen has: the screen-code label lblCodTela and the catalogue msgPadrao.

#include "kit/Export.h"

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <utility>

class QLabel;

namespace kit {

class TMessages;

// What a file saved from a screen is named after (kit/SaveLocation.h): the screen's name and
// what it shows (a period), and the day when what it shows has no period of its own.
struct SaveName {
    QStringList parts;
    QDate day = QDate::currentDate();
};

class ZKIT_EXPORT TfrmPadrao : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPadrao(QWidget* owner = nullptr);
    ~TfrmPadrao() override;

    void Create();          // runs FormCreate once (guarded)
    void Activate();        // runs FormActivate (guarded)
    bool created() const { return created_; }

    // The active screen: that of the top modal window, else of the active window (or of the
    // active child window of the host's child-window area); hint's window when neither.
    static TfrmPadrao* current(QWidget* hint = nullptr);
    bool isActiveScreen() const { return active_; }
    // For the kit's modal loops: the screen below loses the activation while the loop runs
    // and gets it back (FormActivate) when it ends.
    void markInactive() { active_ = false; }
    void Reactivate();      // Activate() unless the screen is the active one already

    TMessages* msgPadrao() const { return msgPadrao_; }
    QLabel* lblCodTela() const { return lblCodTela_; }
    void setCodTela(const QString& code);     // the screen code, e.g. "ZEL97100"

    // The name its saved files propose: by default the screen's own caption and today.
    virtual SaveName saveName() const { return {{windowTitle()}}; }

    void done(int r) override;

protected:
    virtual void FormCreate() {}
    virtual void FormActivate() {}
    virtual void FormClose();                 // base: release the screen

    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    TMessages* msgPadrao_;
    QLabel* lblCodTela_;

private:
    void runClose();
    void hookSubWindow();
    bool created_ = false;
    bool closing_ = false;
    bool active_ = false;
    QPointer<QWidget> hookedSubWindow_;
    QMetaObject::Connection subWindowConn_;
    QMetaObject::Connection subWindowStateConn_;
};

// Creates a screen and runs its creation step.
template <class T, class... A>
T* createForm(A&&... args)
{
    T* f = new T(std::forward<A>(args)...);
    f->Create();
    return f;
}

} // namespace kit
