#pragma once
// What the host installs into the kit: the standard error display and, while its main
// window lives, the main form and the child-window area.

namespace host {

class MainWindow;

// The standard error display: a message box with the error's text (kit dialog service).
void installErrorDisplay();

// Main form and child windows of this window; cleared by the guard's destructor.
class WindowServices {
public:
    explicit WindowServices(MainWindow& window);
    ~WindowServices();
    WindowServices(const WindowServices&) = delete;
    WindowServices& operator=(const WindowServices&) = delete;
};

} // namespace host
