// The busy indicator's "Cancelar": offered after its delay, it ends a waiting remote call as
// cancelled, and while it is offered no other window takes input.
#include "kit/Busy.h"
#include "kit/NetConnection.h"
#include "rpc/RpcClient.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

TEST(BusyCancel, CancelarEndsAWaitingCallAndOnlyTheIndicatorTakesInput)
{
    QTcpServer silent;   // takes the call and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QWidget owner;
    owner.resize(400, 300);
    auto* other = new QPushButton(QStringLiteral("Outra ação"), &owner);
    int otherClicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicks; });
    owner.show();

    kit::setBusyCancelDelayMs(200);
    kit::ActiveShowAvi(&owner, 0, QStringLiteral("Recebendo cupons do servidor..."));
    bool offeredEarly = true, offeredLater = false;
    QTimer::singleShot(50, [&] { offeredEarly = kit::busyCancelOffered(); });
    QTimer::singleShot(500, [&] {
        offeredLater = kit::busyCancelOffered();
        QTest::mouseClick(other, Qt::LeftButton);   // swallowed: the call is still on
        auto* cancel = kit::busyWindow()->findChild<QPushButton*>(QStringLiteral("btnCancelar"));
        if (cancel && cancel->isVisible())
            QTest::mouseClick(cancel, Qt::LeftButton);
    });

    zrpc::Client client(zrpc::makeHttpTransport(kit::httpOptions()));
    client.setEndpoint(QStringLiteral("127.0.0.1"), silent.serverPort());
    client.setTimeouts(2000, 30000);
    QElapsedTimer clock;
    clock.start();
    std::string error;
    try {
        client.call(QStringLiteral("ZEL97100.rdmAprvReducZ"), QStringLiteral("GetReducZ"), {});
    } catch (const zrpc::RpcError& e) {
        error = e.what();
    }
    kit::DeactiveShowAvi();
    EXPECT_FALSE(offeredEarly);
    EXPECT_TRUE(offeredLater);
    EXPECT_NE(error.find("cancelada pelo usuário"), std::string::npos) << error;
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(otherClicks, 0);
    EXPECT_FALSE(kit::busyCancelOffered());

    // Once the indicator is gone the other window takes input again, and a new indicator
    // starts without a cancel.
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(otherClicks, 1);
    kit::ActiveShowAvi(&owner, 0, QStringLiteral("x"));
    EXPECT_FALSE(kit::busyCancelRequested());
    kit::DeactiveShowAvi();
    kit::setBusyCancelDelayMs(3000);
}
