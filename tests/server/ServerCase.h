#pragma once
// A wire-level test case: a real appserver with the small seed on SQLite or on a throwaway
// PostgreSQL cluster, a signed-on rpc client, and helpers to read service answers.

#include "AppServer.h"
#include "Databases.h"
#include "Seed.h"
#include "dataset/JsonScan.h"
#include "dataset/Table.h"
#include "layouts/Layouts.h"
#include "rpc/RpcClient.h"

#include <gtest/gtest.h>

#include <memory>

namespace zeltest {

// What a service answer says.
struct Answer {
    bool ok = false;
    QString message;     // status error
    QByteArray data;     // raw payload
};
Answer readAnswer(const QByteArray& raw);

class ServerCase : public OnBothDatabases {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the server (not started); tests that need other options call it themselves.
    void makeServer();
    void startSeeded(const QStringList& extraArgs = {});

    zrpc::Reply call(const QString& method, const std::vector<zrpc::Arg>& args);
    zrpc::Reply callAs(const QString& token, const QString& method, const std::vector<zrpc::Arg>& args);
    Answer service(const QString& method, const std::vector<zrpc::Arg>& args);
    // Loads a packet into a table of the client's layout (proves the packet fits it).
    std::unique_ptr<zds::Table> load(const QByteArray& packet, const zel::data::layouts::Fields& layout);
    // The ten GetReducZ criteria.
    static std::vector<zrpc::Arg> criteria(const QString& branch, const QString& reg, const QDate& from,
                                           const QDate& to, const QString& ecfFrom, const QString& ecfTo,
                                           const QString& ecfAll, const QString& oper, const QString& status,
                                           const QString& origin);
    static double ole(const QDate& d);
    qint64 scalar(const QString& sql);

    std::unique_ptr<AppServer> server;
    zrpc::Client client;
    QString token;
};

} // namespace zeltest
