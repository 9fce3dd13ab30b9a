#pragma once
// SIGINT and SIGTERM end the event loops (a modal dialog returns as if cancelled); main then
// closes the window as the user would (screens closed, session ended, module shut down and
// unloaded) instead of the process dying mid-way.

class QWidget;

namespace host {

void quitOnTerminationSignals(QWidget& window);

} // namespace host
