#pragma once
// The approval screen as the host shows it on a real X server: a child window of the host's
// main window, whose first activation opens the filter dialog; the dialog is confirmed with
// Enter through the window system, as a user does.
#include "ClosingPackets.h"
#include "ScriptedTransport.h"

#include "dataset/Table.h"
#include "HostServices.h"
#include "kit/Application.h"
#include "kit/DBGrid.h"
#include "kit/Dialogs.h"
#include "kit/NetConnection.h"
#include "kit/Session.h"
#include "MainWindow.h"
#include "ModuleLoader.h"
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97101.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace x11test {

class HostedApproval {
public:
    explicit HostedApproval(const std::vector<approvaltest::Closing>& rows)
        : fake(std::make_shared<zeltest::ScriptedTransport>()), loader(QStringLiteral("/nonexistent/libzel971.so")),
          main(loader), services(main)
    {
        kit::Session& s = kit::session();
        s.webUrl = QStringLiteral("127.0.0.1");
        s.webPort = 7;
        s.operador = QStringLiteral("OPER01");
        s.filiProc = QStringLiteral("0001");
        s.moduFili = false;
        s.token = QStringLiteral("token-de-teste");
        fake->answerOthers("null");
        fake->answer(QStringLiteral("GetReducZ"), approvaltest::closingsPacket(rows));
        main.resize(1100, 760);
        main.show();
    }

    ~HostedApproval()
    {
        delete screen.data();
        Cli_zel97100::frmAprvReducZ = nullptr;
        Cli_zel97100::boStCriado = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Opens the screen as IniProc does and confirms the start-up filter with Enter; true when
    // the filter was seen and closed.
    bool openAndConfirmFilter()
    {
        using namespace Cli_zel97100;
        main.activateWindow();
        if (!QTest::qWaitForWindowActive(&main, 5000)) {
            failure = "the host's window never became active";
            return false;
        }
        auto* s = new TfrmAprvReducZ();
        screen = s;
        frmAprvReducZ = s;
        boStCriado = true;
        s->netAprvRedcZ()->setTransport(fake);
        s->Create();
        QTimer confirm;
        confirm.setInterval(20);
        QObject::connect(&confirm, &QTimer::timeout, [this] {
            auto* d = qobject_cast<Cli_zel97101::TfrmFiltAprRedcZ*>(QApplication::activeModalWidget());
            if (!d || filter || !d->windowHandle() || !d->isActiveWindow())
                return;
            filter = d;
            filterFlags = d->windowFlags();
            filterWinId = d->winId();
            if (beforeConfirm)
                beforeConfirm(*d);
            QTest::keyClick(d->windowHandle(), Qt::Key_Return);
        });
        confirm.start();
        kit::ShowChild(s);
        const bool closed = QTest::qWaitFor([this] { return filterWinId != 0 && !filter; }, 10000);
        confirm.stop();
        if (!closed)
            failure = filterWinId == 0 ? "no active filter dialog was seen" : "the filter dialog did not close";
        return closed;
    }

    std::shared_ptr<zeltest::ScriptedTransport> fake;
    kit::ScopedScriptedDialogs dialogs;
    host::ModuleLoader loader;
    host::MainWindow main;
    host::WindowServices services;
    QPointer<Cli_zel97100::TfrmAprvReducZ> screen;
    QPointer<QDialog> filter;
    Qt::WindowFlags filterFlags;
    WId filterWinId = 0;
    std::function<void(QDialog&)> beforeConfirm;
    const char* failure = "";
};

}   // namespace x11test
