/*
 * Builds one approval screen on a scripted transport and takes it down again, so that tests can
 * drive it without a server. The constructor fills the shared session and the default answers,
 * then creates and activates the screen; the load methods replace the standing GetReducZ answer
 * and reload. The screen is also published through the host's global pointer and created flag, so
 * only one may live at a time, and closeScreen() resets both.
 */
#include "ScreenHarness.h"

#include "dataset/Table.h"
#include "kit/NetConnection.h"
#include "kit/Session.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

namespace approvaltest {

ModalCloser::ModalCloser()
{
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // A modal dialog's own event loop still delivers this timer, so the dialog is rejected
        // from inside the call that opened it, which would otherwise wait forever. Each tick
        // closes one, the active one first.
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            d->reject();
            ++closed_;
        }
    });
    timer_.start();
}

ScreenHarness::ScreenHarness() : fake_(std::make_shared<zeltest::ScriptedTransport>())
{
    kit::Session& s = kit::session();
    s.webUrl = QStringLiteral("127.0.0.1");
    s.webPort = 7;
    s.operador = QStringLiteral("OPER01");
    s.filiProc = QStringLiteral("0001");
    s.token = QStringLiteral("token-de-teste");
    // The default answers and the session have to be ready before the screen can make its first
    // call, hence ahead of Create() and Activate().
    fake_->answerOthers("null");
    fake_->answer(QStringLiteral("GetReducZ"), closingsPacket({}));

    using namespace Cli_zel97100;
    screen_ = new TfrmAprvReducZ();
    frmAprvReducZ = screen_;
    boStCriado = true;
    // Must come before Create(), so that no request goes to the address set in the session.
    screen_->netAprvRedcZ()->setTransport(fake_);
    screen_->Create();
    screen_->Activate();
}

ScreenHarness::~ScreenHarness()
{
    closeScreen(screen_);
}

void closeScreen(Cli_zel97100::TfrmAprvReducZ* screen)
{
    delete screen;
    Cli_zel97100::frmAprvReducZ = nullptr;
    Cli_zel97100::boStCriado = false;
    // Lets events still queued at the deletion run now rather than during the next test.
    QApplication::processEvents();
}

void ScreenHarness::load(const std::vector<Closing>& rows)
{
    loadPacket(closingsPacket(rows));
}

void ScreenHarness::loadPacket(const QByteArray& packet)
{
    fake_->answer(QStringLiteral("GetReducZ"), packet);
    screen_->Atualizar();
}

void ScreenHarness::show()
{
    screen_->resize(1280, 720);
    screen_->show();
    (void)QTest::qWaitForWindowExposed(screen_);
    QApplication::processEvents();
}

QStringList ScreenHarness::errorTexts()
{
    QStringList out;
    // Other kinds of box are skipped; dialogs() still has them all.
    for (const auto& b : dialogs_->boxes())
        if (b.kind == kit::DialogRequest::Kind::Error)
            out << b.text;
    return out;
}

} // namespace approvaltest
