#pragma once
// The approval screen against a real appserver with a database made for each case: closings
// seeded straight into the server's file (tests/server_approval's Db), the screen created and
// activated as the host does it (the filter dialog of the first activation closed without
// confirming), the list loaded through the stored criteria, dialog boxes scripted, modal
// screens noted and closed, every call recorded on its way to the server (the kit's scripted
// transport, forwarding), where a test can make one call fail or answer in its place.
#include "ApprovalFixture.h"
#include "AppServer.h"
#include "ModalDriver.h"
#include "ScriptedTransport.h"

#include "kit/Dialogs.h"
#include "screens/Cli_zel97100.h"

#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace cmdtest {

using approvaltest::Closing;

inline const QString kOperator = QStringLiteral("OP1");
inline const QString kOther = QStringLiteral("OP2");
inline const QString kPassword = QStringLiteral("senha-dos-testes-1");
inline const QDate kDay(2024, 3, 1);

// A clean closing, the first of its printer: branch 0001, register caixa, 1 March 2024.
Closing closing(const QString& caixa, const QString& status = QStringLiteral("P"));
// The closing not released for approval: the pre-validation warns about it.
Closing unreleased(Closing z);

enum class Command { Approve, Cancel, PreValidate };

class CommandsTest : public ::testing::Test {
protected:
    CommandsTest();
    ~CommandsTest() override;

    // Seeds the closings (approved ones get an unreleased accounting lot unless lot is
    // false), starts the server and opens the screen signed on as OP1.
    void seed(const std::vector<Closing>& zs, bool lots = true);
    void open();
    // Stores criteria for March 2024 (all branches, registers, statuses, origins) and reloads.
    void load();

    int rowOf(const Closing& z) const;
    void markRow(const Closing& z, bool on = true);
    QStringList marks() const;                // STMARCADO of every row, in list order
    void moveTo(const Closing& z);

    // Runs the command by clicking its button (found by name), with a closing the button is
    // enabled for made current first (current: a row of that status).
    void run(Command c, const Closing& current);
    void clickButton(const char* name);

    QString msg(const char* key) const;       // the screen's catalog
    QStringList boxTexts();
    std::vector<kit::DialogRequest::Kind> boxKinds();
    std::vector<QString> callsSince(size_t from) const;

    // The next call of the method fails in the transport / answers this payload, without
    // reaching the server. (A service refusal: transport_->failNext.)
    void failTransportNext(const QString& method, const QString& error);
    void answerNext(const QString& method, const QByteArray& payload);

    kit::ScopedScriptedDialogs dialogs_;
    ModalDriver modals_{*dialogs_};
    zeltest::AppServer server_;
    std::unique_ptr<approvaltest::Db> db_;
    std::shared_ptr<zeltest::ScriptedTransport> transport_ = std::make_shared<zeltest::ScriptedTransport>();
    Cli_zel97100::TfrmAprvReducZ* screen_ = nullptr;
    QString token_;

private:
    QHash<QString, std::deque<std::function<QByteArray(const QByteArray& body)>>> inPlaceOfServer_;
};

// Rows of a packet (raw JSON of an argument or a payload).
int packetRows(const QByteArray& packet);

} // namespace cmdtest
