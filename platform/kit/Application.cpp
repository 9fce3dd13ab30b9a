/*
 * Routes screen requests to functions the host has installed in one shared AppServices object,
 * with a local fallback when a function is empty. It also keeps the requested pointer shape and
 * mirrors it onto Qt's override-cursor stack, using at most one entry. Modal dialogs borrow the
 * default pointer through a scope object that puts the former shape back.
 */
#include "kit/Application.h"

#include "kit/Dialogs.h"
#include "Internal.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace kit {

namespace {
ScreenCursor g_cursor = ScreenCursor::Default;
bool g_overridden = false;   // an override cursor of ours is on the stack
}

AppServices& app()
{
    static AppServices services;
    return services;
}

QWidget* MainForm()
{
    return app().mainForm ? app().mainForm() : nullptr;
}

void ShowChild(QWidget* screen)
{
    if (!screen)
        return;
    if (app().showChild) {
        app().showChild(screen);
        return;
    }
    screen->showMaximized();
    screen->raise();
}

void ShowError(const QString& text)
{
    if (app().showError)
        app().showError(text);
    else
        ErrorBox(text);
}

void setScreenCursor(ScreenCursor c)
{
    // Recorded before the application check, so screenCursor() answers correctly even without a
    // GUI.
    g_cursor = c;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // Only changes touch Qt's stack: two HourGlass calls push once, and one Default call undoes
    // both.
    if (c == ScreenCursor::HourGlass && !g_overridden) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        g_overridden = true;
    } else if (c == ScreenCursor::Default && g_overridden) {
        QGuiApplication::restoreOverrideCursor();
        g_overridden = false;
    }
}

ScreenCursor screenCursor()
{
    return g_cursor;
}

ModalCursorScope::ModalCursorScope() : saved_(g_cursor)
{
    setScreenCursor(ScreenCursor::Default);
}

ModalCursorScope::~ModalCursorScope()
{
    setScreenCursor(saved_);
}

int execModal(QDialog& dialog)
{
    // The scope ends with the lambda, so the pointer is restored before overScreen continues.
    return detail::overScreen(&dialog, [&] {
        ModalCursorScope pointer;
        return dialog.exec();
    });
}

} // namespace kit
