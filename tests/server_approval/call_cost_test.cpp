// What one call may cost the server beyond its answer: the memory of the order of the packet
// it sends, and no more than its operator's share of the workers.

#include "ApprovalServerTest.h"

#include <QFile>

#include <chrono>
#include <future>
#include <thread>

using namespace approvaltest;

namespace {

// A line of /proc/<pid>/status in kB ("VmHWM:", "VmRSS:").
qint64 statusKb(qint64 pid, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key))).trimmed().split(' ').front().toLongLong();
    return -1;
}

// Peak memory is read from /proc/<pid>/status; VmHWM is reset by writing 5 to clear_refs.
bool resetPeak(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

}   // namespace

class CallCost : public ApprovalServerTest {};

// A release upload of 20,000 changes (marks only, each of its own closing) is read a change
// at a time: the server's peak grows by a few times the packet, never by every change's
// values (28 times the packet when they were all decoded first).
TEST_P(CallCost, ALargeReleaseUploadNeedsMemoryOfTheOrderOfThePacket)
{
    db->insert({clean("0001", "001", "000001", today().addDays(-3), 1, 0)});
    start();
    auto op1 = as("OP1");
    const Row loaded = db->clientRows().front();
    std::vector<std::pair<Row, Row>> changes;
    for (int i = 0; i < 20000; ++i) {
        Row before = loaded;
        before["NRECFREDZ"] = QStringLiteral("E%1").arg(i, 9, 10, QLatin1Char('0'));
        Row after = before;
        after["STMARCADO"] = QString("S");
        changes.push_back({before, after});
    }
    const QByteArray big = changePacket(changes);
    changes.clear();
    const Answer warmUp = op1->release(changePacket({}));   // the first call's own allocations
    ASSERT_TRUE(warmUp.ok) << warmUp.message.toStdString();
    const qint64 pid = server->pid();
    const qint64 rssBefore = statusKb(pid, "VmRSS:");
    const bool reset = resetPeak(pid);
    const qint64 peakBefore = statusKb(pid, "VmHWM:");
    const Answer a = op1->release(big);
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_TRUE(a.data.contains("\"applied\":0")) << a.data.constData();
    const qint64 grown = (statusKb(pid, "VmHWM:") - (reset ? rssBefore : peakBefore)) * 1024;
    const double times = double(grown) / double(big.size());
    RecordProperty("packet_bytes", std::to_string(big.size()));
    RecordProperty("peak_growth_bytes", std::to_string(grown));
    std::printf("release of %zu bytes of changes: server peak grew %.1f MB (%.2fx the packet)\n", size_t(big.size()),
                double(grown) / 1e6, times);
    EXPECT_LT(times, 5.0) << "the server's peak grew " << grown << " bytes for a packet of " << big.size();
}

// One operator's calls held on a lock take at most their share of the workers: another
// operator's read goes through meanwhile, and the waiting calls all run once the lock goes.
TEST_P(CallCost, OneOperatorsStuckCallsLeaveWorkersForTheOthers)
{
    std::vector<Closing> zs;
    for (const char* caixa : {"001", "002"})
        for (const Closing& z : chain("0001", caixa, QStringLiteral("ECF%1").arg(caixa), today().addDays(-4), 2))
            zs.push_back(z);
    db->insert(zs);
    start({"--workers", "4", "--max-calls-per-operator", "2"});
    std::vector<QString> tokens;
    for (size_t i = 0; i < zs.size(); ++i)
        tokens.push_back(server->login("OP1", "senha-op1"));
    const QString otherToken = server->login("OP3", "senha-op3");   // a sign-on writes: before the lock
    std::vector<QByteArray> packets;
    for (const Closing& z : zs) {
        auto rows = db->clientRows();
        mark(rows, {z});
        packets.push_back(packet(rows));
    }

    // Writers wait on the lock; readers do not.
    db->begin();
    db->exec(db->postgres() ? "SELECT CDFILIAL FROM REDUCAOZ FOR UPDATE" : "UPDATE FILIAL SET NMFILIAL = NMFILIAL");
    std::vector<std::future<Answer>> approvals;
    for (size_t i = 0; i < zs.size(); ++i)
        approvals.push_back(std::async(std::launch::async, [&, i] {
            Service op1(server->host(), server->port(), tokens[i]);
            return op1.approve(packets[i], "OP1");
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));   // OP1's calls are in
    const auto t0 = std::chrono::steady_clock::now();
    std::future<Answer> other = std::async(std::launch::async, [&] {
        Service s(server->host(), server->port(), otherToken);
        return s.call("PesqCaixa", {}, {"_0001_"});
    });
    const bool answered = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    db->commit();
    EXPECT_TRUE(answered) << "another operator's read waited behind OP1's calls";
    EXPECT_LT(waited, 3.0);
    const Answer read = other.get();
    EXPECT_TRUE(read.ok) << read.message.toStdString();
    for (size_t i = 0; i < zs.size(); ++i) {
        const Answer a = approvals[i].get();
        ASSERT_TRUE(a.ok) << a.message.toStdString();
        EXPECT_EQ(db->status(zs[i]), "A") << i;
    }
    RecordProperty("other_operator_wait_ms", std::to_string(int(waited * 1000)));
}

ZEL_ON_BOTH_DATABASES(CallCost);
