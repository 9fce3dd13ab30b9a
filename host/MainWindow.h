#pragma once
// The host's main window: a child-window area for the module's screens and the menu entry
// that opens the module (loading its library at the first opening).

#include <QMainWindow>

#include <functional>

class QAction;
class QMdiArea;
class QWidget;

namespace host {

class ModuleLoader;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(ModuleLoader& loader, QWidget* parent = nullptr);

    QMdiArea* childArea() const { return mdi_; }
    QAction* openModuleAction() const { return actModulo_; }

    // Shows a screen in the child-window area, maximised and in front (kit's ShowChild).
    void showChild(QWidget* screen);

    // Opens the module: loads the library at the first opening, then IniProc. Errors go to
    // the standard error display (the module's, or the loader's naming the file).
    void openModule();

    // Closes every child window and lets the released screens go. False when one refused.
    bool closeChildren();

    // Runs before the library is unloaded at exit.
    std::function<void()> beforeUnload;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    ModuleLoader& loader_;
    QMdiArea* mdi_;
    QAction* actModulo_;
};

} // namespace host
