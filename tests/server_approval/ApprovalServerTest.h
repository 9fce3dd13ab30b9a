#pragma once
// Base of the approval tests: a real appserver on loopback with a temporary database,
// two branches with two registers each, and three operators (OP1 and OP3 of branch 0001,
// OP2 bound to branch 0002). Each suite runs on SQLite and on a throwaway PostgreSQL cluster
// (ZEL_ON_BOTH_DATABASES; skipped when Debian's postgresql is not installed).

#include "ApprovalFixture.h"
#include "AppServer.h"
#include "Databases.h"

#include <gtest/gtest.h>

#include <memory>

namespace approvaltest {

class ApprovalServerTest : public zeltest::OnBothDatabases {
protected:
    void SetUp() override
    {
        if (skipWithoutDatabase())
            return;
        const zeltest::Backend where = backend();
        server = std::make_unique<zeltest::AppServer>(where);
        db = where.isPostgres() ? std::make_unique<Db>(where.postgresUrl, where.postgresPassword)
                                : std::make_unique<Db>(server->dbPath());
        db->branch("0001", "Loja Centro");
        db->branch("0002", "Loja Norte");
        for (const char* f : {"0001", "0002"}) {
            db->registerOf(f, "001", "Caixa 1");
            db->registerOf(f, "002", "Caixa 2");
        }
        server->addOperator("OP1", "Operador Um", "0001", false, "senha-op1");
        server->addOperator("OP2", "Operador Dois", "0002", true, "senha-op2");
        server->addOperator("OP3", "Operador Três", "0001", false, "senha-op3");
    }

    void TearDown() override
    {
        db.reset();
        server.reset();
    }

    void start(const QStringList& args = {}) { server->start(args); }

    // A service client signed on as the operator (password "senha-" + lower-case code).
    std::unique_ptr<Service> as(const QString& op)
    {
        const QString token = server->login(op, "senha-" + op.toLower());
        return std::make_unique<Service>(server->host(), server->port(), token);
    }

    static QDate today() { return QDate::currentDate(); }

    std::unique_ptr<zeltest::AppServer> server;
    std::unique_ptr<Db> db;
};

// The result row of a closing, or an empty row.
inline Row resultOf(const std::vector<Row>& rows, const Closing& z)
{
    for (const Row& r : rows)
        if (r.value("FILIAL").toString() == z.filial && r.value("CAIXA").toString() == z.caixa
            && r.value("DATA").toDate() == z.day)
            return r;
    return {};
}

} // namespace approvaltest
