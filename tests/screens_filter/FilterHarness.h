#pragma once
// What the filter dialog tests share: one QApplication, a transport that records every call
// on its way to the real appserver (and can answer in its place), and a stand-in for the
// approval screen holding the parts the dialog reaches by name.

#include "layouts/Layouts.h"
#include "SentCall.h"
#include "dataset/JsonScan.h"
#include "dataset/Table.h"
#include "kit/Busy.h"
#include "kit/Messages.h"
#include "kit/NetConnection.h"
#include "kit/Session.h"
#include "rpc/RpcClient.h"
#include "screens/Cli_zel97100_Catalog.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace filtertest {

inline QApplication& qtApp()
{
    static int argc = 1;
    static char name[] = "test-screens-filter";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

using zeltest::SentCall;

// Forwards to the real HTTP transport and records each call; `answer` may reply instead of
// the server (a service refusal, for instance).
class RecordingTransport : public zrpc::Transport {
public:
    std::vector<SentCall> calls;
    std::function<std::optional<QByteArray>(const SentCall&, const QByteArray& body)> answer;
    // Changes the server's reply before the client reads it (what a service may write back).
    std::function<void(const SentCall&, QByteArray& reply)> rewriteReply;

    QByteArray post(const QString& host, quint16 port, const QString& path, const QByteArray& body,
                    const QString& token, int connectMs, int readMs) override
    {
        const SentCall c = SentCall::of(path, body);
        calls.push_back(c);
        if (answer) {
            if (std::optional<QByteArray> a = answer(c, body))
                return *a;
        }
        QByteArray reply = real_->post(host, port, path, body, token, connectMs, readMs);
        if (rewriteReply)
            rewriteReply(c, reply);
        return reply;
    }

    std::vector<SentCall> callsOf(const QString& method) const
    {
        std::vector<SentCall> out;
        for (const SentCall& c : calls)
            if (c.method == method)
                out.push_back(c);
        return out;
    }

    // A JSON-RPC reply whose service answer is a refusal with the message.
    static QByteArray refusal(const QByteArray& requestBody, const QString& message)
    {
        QByteArray r = "{\"jsonrpc\":\"2.0\",\"id\":";
        r += zds::json::trimmed(zds::json::member(requestBody, "id")).toByteArray();
        r += ",\"result\":{\"answer\":{\"status\":\"error\",\"message\":";
        zds::json::appendQuoted(r, message);
        r += "}}}";
        return r;
    }

private:
    std::shared_ptr<zrpc::Transport> real_ = zrpc::makeHttpTransport();
};

// The approval screen as the filter dialog sees it: its connection, catalogue, closings,
// criteria record and grid, each under its component name.
class ApprovalStandIn : public QWidget {
public:
    explicit ApprovalStandIn(std::shared_ptr<RecordingTransport> transport)
    {
        setObjectName(QStringLiteral("frmAprvReducZ"));
        net = new kit::TNetConnection(QStringLiteral("netAprvRedcZ"), this, transport);
        net->setServerName(QStringLiteral("ZEL97100.rdmAprvReducZ"));
        net->setThrowException(false);
        net->BeforeConnect = [](kit::TNetConnection& c) {
            c.setHost(kit::WebURL());
            c.setPort(kit::WebPort());
        };
        catalog = new kit::TMessages(QStringLiteral("msgPadrao"), this);
        catalog->setLines(Cli_zel97100::catalogRows());
        cdsReducaoZ = new zds::Table(QStringLiteral("cdsReducaoZ"), this);
        cdsReducaoZ->setFieldDefs(zel::data::layouts::cdsReducaoZ());
        cdsReducaoZ->calcFields = zel::data::layouts::calcVRGTREDZINI;
        cdsReducaoZ->createDataSet();
        cdsGetREDZ = new zds::Table(QStringLiteral("cdsGetREDZ"), this);
        cdsGetREDZ->setFieldDefs(zel::data::layouts::cdsGetREDZ());
        cdsGetREDZ->createDataSet();
        dbgReducZ = new QWidget(this);
        dbgReducZ->setObjectName(QStringLiteral("dbgReducZ"));
        dbgReducZ->setFocusPolicy(Qt::StrongFocus);
    }

    kit::TNetConnection* net;
    kit::TMessages* catalog;
    zds::Table* cdsReducaoZ;
    zds::Table* cdsGetREDZ;
    QWidget* dbgReducZ;
};

} // namespace filtertest
