// TNetConnection: BeforeConnect at every connect, endpoint read afresh, token carried.
#include "ScriptedTransport.h"

#include "kit/NetConnection.h"
#include "kit/Session.h"

#include <gtest/gtest.h>

namespace {
struct NetFixture : ::testing::Test {
    std::shared_ptr<zeltest::ScriptedTransport> transport = std::make_shared<zeltest::ScriptedTransport>();
    kit::TNetConnection net{"netAprvRedcZ", nullptr, transport};
    int beforeConnects = 0;
    void SetUp() override
    {
        transport->answerOthers("null");
        kit::session().webUrl = "10.0.0.1";
        kit::session().webPort = 8080;
        kit::session().token = "tok-1";
        net.setServerName("ZEL97100.rdmAprvReducZ");
        net.BeforeConnect = [this](kit::TNetConnection& c) {
            ++beforeConnects;
            c.setHost(kit::WebURL());
            c.setPort(kit::WebPort());
        };
    }
    void TearDown() override { kit::session() = kit::Session(); }
};
} // namespace

TEST_F(NetFixture, ConnectingRunsBeforeConnectAndCallsGoToTheService)
{
    EXPECT_FALSE(net.connected());
    net.setConnected(true);
    EXPECT_TRUE(net.connected());
    EXPECT_EQ(beforeConnects, 1);
    net.setConnected(true);   // already connected
    EXPECT_EQ(beforeConnects, 1);
    const zrpc::Reply r = net.AppServer().call(net.serverName(), "GetReducZ", {});
    EXPECT_EQ(r.answer, R"({"status":"ok","data":null})");
    ASSERT_EQ(transport->calls.size(), 1u);
    EXPECT_EQ(transport->calls[0].host, "10.0.0.1");
    EXPECT_EQ(transport->calls[0].port, 8080);
    EXPECT_EQ(transport->calls[0].path, "/rpc/ZEL97100.rdmAprvReducZ");
    EXPECT_EQ(transport->calls[0].token, "tok-1");
}

TEST_F(NetFixture, HostAndPortAreReadAfreshAtEveryConnect)
{
    net.setConnected(true);
    net.call("GetVenda", {});
    kit::session().webUrl = "10.0.0.2";
    kit::session().webPort = 9090;
    net.call("GetVenda", {});             // still connected: same endpoint
    net.setConnected(false);
    EXPECT_FALSE(net.connected());
    net.call("GetVenda", {});             // AppServer() connects again: new endpoint
    EXPECT_TRUE(net.connected());
    EXPECT_EQ(beforeConnects, 2);
    ASSERT_EQ(transport->calls.size(), 3u);
    EXPECT_EQ(transport->calls[1].host, "10.0.0.1");
    EXPECT_EQ(transport->calls[2].host, "10.0.0.2");
    EXPECT_EQ(transport->calls[2].port, 9090);
}

TEST_F(NetFixture, EveryCallCarriesTheCurrentSessionToken)
{
    net.call("GetImposto", {});
    kit::session().token = "tok-2";   // signed on again
    net.call("GetImposto", {});
    ASSERT_EQ(transport->calls.size(), 2u);
    EXPECT_EQ(transport->calls[0].token, "tok-1");
    EXPECT_EQ(transport->calls[1].token, "tok-2");
}

TEST_F(NetFixture, ConnectFailuresFollowThrowException)
{
    kit::session().webUrl.clear();
    EXPECT_THROW(net.setConnected(true), zrpc::RpcError);
    EXPECT_FALSE(net.connected());
    net.setThrowException(false);
    EXPECT_NO_THROW(net.setConnected(true));
    EXPECT_FALSE(net.connected());
    // A call cannot go on without a connection, whatever ThrowException says.
    EXPECT_THROW(net.call("GetReducZ", {}), zrpc::RpcError);
    kit::session().webUrl = "10.0.0.1";
    kit::session().webPort = 0;
    EXPECT_THROW(net.call("GetReducZ", {}), zrpc::RpcError);
    EXPECT_TRUE(transport->calls.empty());
}
