#pragma once
// Closes every modal screen that opens while it lives, after noting which one it was (by
// component name), how many dialog boxes had been shown before it, and what the screens it
// opens from were handing over: the findings of the approval screen for the viewer, Dados
// for the result screen. onOpen may act while the screen is up (another user, say).
#include "kit/Dialogs.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QDialog;

namespace cmdtest {

class ModalDriver {
public:
    struct Opened {
        QString name;          // objectName of the screen
        size_t boxesBefore;    // dialog boxes shown before it opened
        int itens = -1;        // cdsItensPreValid / cdsPreValid rows of the approval screen
        int findings = -1;
        QByteArray dados;      // Cli_zel97103::Dados while the result screen was up
    };

    explicit ModalDriver(kit::ScriptedDialogs& boxes);

    std::vector<Opened> opened;
    std::function<void(QDialog&)> onOpen;

    std::vector<QString> names() const;
    void clear() { opened.clear(); }

private:
    kit::ScriptedDialogs& boxes_;
    QTimer timer_;
};

} // namespace cmdtest
