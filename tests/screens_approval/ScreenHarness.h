#pragma once
// One approval screen for a test: created and activated like the host does it, talking to a
// scripted service, with scripted dialog boxes and the filter dialog of the first
// activation closed without confirming.
#include "ClosingPackets.h"
#include "ScriptedTransport.h"
#include "kit/Dialogs.h"
#include "screens/Cli_zel97100.h"

#include <QTimer>

#include <memory>
#include <vector>

class QDialog;

namespace approvaltest {

// Deletes a screen made for a test and clears the host's pointer and created flag to it.
void closeScreen(Cli_zel97100::TfrmAprvReducZ* screen);

// Rejects every modal dialog that opens while it lives (the filter dialog).
class ModalCloser {
public:
    ModalCloser();
    int closed() const { return closed_; }
private:
    QTimer timer_;
    int closed_ = 0;
};

class ScreenHarness {
public:
    ScreenHarness();
    ~ScreenHarness();

    Cli_zel97100::TfrmAprvReducZ& screen() { return *screen_; }
    Cli_zel97100::TfrmAprvReducZ* operator->() { return screen_; }
    zeltest::ScriptedTransport& service() { return *fake_; }
    kit::ScriptedDialogs& dialogs() { return *dialogs_; }
    int filterDialogsClosed() const { return closer_.closed(); }

    // Loads the closings through the reload, as the verify command does.
    void load(const std::vector<Closing>& rows);
    void loadPacket(const QByteArray& packet);
    // Shows the screen (offscreen) at a fixed size, for painting and input.
    void show();

    template <class T> T* find(const char* name)
    {
        return screen_->findChild<T*>(QString::fromLatin1(name));
    }

    // Errors the guard showed (error boxes), in order.
    QStringList errorTexts();

private:
    std::shared_ptr<zeltest::ScriptedTransport> fake_;
    kit::ScopedScriptedDialogs dialogs_;
    ModalCloser closer_;
    Cli_zel97100::TfrmAprvReducZ* screen_ = nullptr;
};

} // namespace approvaltest
