// Change log: posts record before and after, merge, cancel-updates, change count, and the
// change log carried through packets.
#include "TestTables.h"

#include "dataset/Packet.h"

#include <gtest/gtest.h>

using namespace zds;
using namespace zds::testing;

namespace {

class ChangeLogTest : public ::testing::Test {
protected:
    // The rows come in merged, so tests start from a change count of 0. The marks are null, N and
    // S: one null, one to change and one already set.
    void SetUp() override
    {
        fillClosings(t, {{"0001", "001", "P", QVariant()}, {"0001", "002", "P", "N"}, {"0002", "001", "A", "S"}});
    }
    // One full edit and post, so two calls on the same row give two posts. The position is left as
    // the current row.
    void setAt(int pos, const char* f, const QVariant& v)
    {
        t.moveTo(pos);
        t.edit();
        t.setValue(f, v);
        t.post();
    }
    // A null turns into an empty text here, so this list cannot tell the two apart. Tests that
    // care also check isValid on the cell.
    QStringList column(const char* f)
    {
        QStringList out;
        for (int i = 0; i < t.recordCount(); ++i)
            out << t.valueAt(i, t.indexOf(f)).toString();
        return out;
    }
    Table t{"cdsReducaoZ"};
};

} // namespace

TEST_F(ChangeLogTest, ARowPostedSeveralTimesKeepsItsOriginalBefore)
{
    setAt(0, "STMARCADO", "N");
    setAt(0, "STMARCADO", "S");
    setAt(1, "STMARCADO", "S");
    // Three posts but two rows: the count is of changed rows. Row 0 went from null to N to S and
    // is reported as null to S, without the step between.
    EXPECT_EQ(t.changeCount(), 2);
    const ChangePacket p = readChangePacket(t.delta());
    ASSERT_EQ(p.changes.size(), 2u);
    EXPECT_FALSE(p.before(p.changes[0], "STMARCADO").isValid()) << "the base of row 0 was null";
    EXPECT_EQ(p.after(p.changes[0], "STMARCADO").toString(), "S");
    EXPECT_EQ(p.before(p.changes[1], "STMARCADO").toString(), "N");
    // CDCAIXA was not edited, yet it can be read from the change: an unchanged field answers with
    // its current value.
    EXPECT_EQ(p.after(p.changes[1], "CDCAIXA").toString(), "002");
}

TEST_F(ChangeLogTest, EveryPostCountsEvenWithoutAValueChange)
{
    // A post without any setValue marks the row as changed, so callers that want no change must
    // cancel instead of posting.
    t.edit();
    t.post();
    EXPECT_EQ(t.changeCount(), 1);
    t.cancel(); // nothing in editing: no effect
    EXPECT_EQ(t.changeCount(), 1);
}

TEST_F(ChangeLogTest, MergeMakesCurrentValuesTheBase)
{
    setAt(0, "STMARCADO", "S");
    t.append();
    t.setValue("CDFILIAL", "0003");
    t.post();
    EXPECT_EQ(t.changeCount(), 2);
    t.mergeChangeLog();
    EXPECT_EQ(t.changeCount(), 0);
    EXPECT_EQ(readChangePacket(t.delta()).changes.size(), 0u);
    setAt(0, "STMARCADO", "N");
    const ChangePacket p = readChangePacket(t.delta());
    EXPECT_EQ(p.before(p.changes[0], "STMARCADO").toString(), "S") << "the merged value is the new base";
    // Undoes only what came after the merge: row 0 goes back to S, not to its first null, and the
    // appended row stays as the fourth.
    t.cancelUpdates();
    EXPECT_EQ(t.recordCount(), 4) << "a merged insert is a plain row";
    EXPECT_EQ(column("STMARCADO"), (QStringList{"S", "N", "S", ""}));
}

TEST_F(ChangeLogTest, CancelUpdatesRestoresBaseValuesAndDropsInsertedRows)
{
    setAt(0, "STMARCADO", "S");
    setAt(1, "STMARCADO", "S");
    setAt(1, "IDSTATUS", "E");
    t.append();
    t.setValue("CDFILIAL", "0009");
    t.post();
    setAt(3, "CDCAIXA", "999"); // posting an inserted row again keeps it an insert
    // Five posts on three rows. The appended row counts once, and its second post does not turn it
    // into a modified one.
    EXPECT_EQ(t.changeCount(), 3);
    // The cursor is put on a row that survives. Row 3, where it was, disappears with the cancel.
    t.moveTo(1);
    t.cancelUpdates();
    EXPECT_EQ(t.changeCount(), 0);
    EXPECT_EQ(t.recordCount(), 3);
    EXPECT_EQ(column("STMARCADO"), (QStringList{"", "N", "S"}));
    EXPECT_FALSE(t.valueAt(0, t.indexOf("STMARCADO")).isValid()) << "back to null, not to an empty text";
    EXPECT_EQ(column("IDSTATUS"), (QStringList{"P", "P", "A"}));
    EXPECT_EQ(t.recNo(), 1) << "the cursor stays where it was";
}

TEST_F(ChangeLogTest, CancelUpdatesAlsoCancelsAPendingEdit)
{
    // Nothing has been posted, so there is no change to undo. The open edit alone must be given
    // up, and the table must leave Edit state.
    t.edit();
    t.setValue("CDFILIAL", "XXXX");
    t.cancelUpdates();
    EXPECT_EQ(t.state(), Table::State::Browse);
    EXPECT_EQ(t.asString("CDFILIAL"), "0001");
}

TEST_F(ChangeLogTest, MarkAllKeepsEveryChange)
{
    // Posting must not move the cursor, or the loop would skip rows or stay on one. The return to
    // the first row comes before the controls are enabled, so views wake up on a settled position.
    t.disableControls();
    for (t.first(); !t.eof(); t.next()) {
        t.edit();
        t.setValue("STMARCADO", "S");
        t.post();
    }
    t.first();
    t.enableControls();
    EXPECT_EQ(t.changeCount(), 3);
    EXPECT_EQ(column("STMARCADO"), (QStringList{"S", "S", "S"}));
    t.cancelUpdates();
    EXPECT_EQ(column("STMARCADO"), (QStringList{"", "N", "S"}));
}

TEST_F(ChangeLogTest, PendingChangesTravelInTheTablesPacket)
{
    setAt(2, "STMARCADO", "N");
    t.append();
    t.setValue("CDFILIAL", "0004");
    t.post();
    // Given no layout, so it takes the fields from the packet. Equal deltas then show that both
    // the modified row and the insert arrived with their bases.
    Table copy("cdsReducaoZAux");
    copy.setData(t.data());
    EXPECT_EQ(copy.changeCount(), 2);
    EXPECT_EQ(copy.delta(), t.delta());
    copy.cancelUpdates();
    EXPECT_EQ(copy.recordCount(), 3);
    EXPECT_EQ(copy.valueAt(2, copy.indexOf("STMARCADO")).toString(), "S");
}

TEST_F(ChangeLogTest, DeletedChangesFromAPacketComeBackOnCancel)
{
    QByteArray packet = t.data();
    // Works only while the change list is empty, as SetUp leaves it; with a pending change the
    // text would not be found. The before list has seven values in field order, so index 3 is the
    // 1.5 read at the end.
    packet.replace("\"changes\":[]",
                   "\"changes\":[{\"kind\":\"deleted\",\"before\":[\"0005\",\"005\",null,1.5,null,\"P\",\"N\"]}]");
    Table copy("cdsCopia");
    copy.setData(packet);
    EXPECT_EQ(copy.recordCount(), 3);
    EXPECT_EQ(copy.changeCount(), 1);
    EXPECT_TRUE(copy.delta().contains("\"kind\":\"deleted\""));
    // Byte for byte: a deleted row must be written out again just as it came, although the table
    // does not show it.
    EXPECT_EQ(copy.data(), packet);
    copy.cancelUpdates();
    // The row comes back at the end, at position 3 after the three present ones; its old position
    // is not in the packet.
    EXPECT_EQ(copy.recordCount(), 4);
    EXPECT_EQ(copy.valueAt(3, 0).toString(), "0005");
    EXPECT_DOUBLE_EQ(copy.valueAt(3, 3).toDouble(), 1.5);
}

TEST_F(ChangeLogTest, UploadFailureInAfterPostRollsBack)
{
    // The release upload runs in after-post: delta, then merge on success or cancel on failure.
    bool fail = true;
    QByteArray sent;
    // Runs inside post, so the row is already rolled back or merged when setAt returns. The delta
    // is taken first because both outcomes empty the change log.
    t.afterPost = [&](Table& tb) {
        sent = tb.delta();
        if (fail)
            tb.cancelUpdates();
        else
            tb.mergeChangeLog();
    };
    setAt(1, "STMARCADO", "S");
    EXPECT_TRUE(sent.contains("\"after\""));
    EXPECT_EQ(t.changeCount(), 0);
    EXPECT_EQ(column("STMARCADO"), (QStringList{"", "N", "S"}));
    // The callback holds fail by reference, so the next post takes the other branch with the same
    // handler.
    fail = false;
    setAt(1, "STMARCADO", "S");
    EXPECT_EQ(t.changeCount(), 0);
    EXPECT_EQ(column("STMARCADO"), (QStringList{"", "S", "S"}));
}

TEST_F(ChangeLogTest, BaseValuesOfEveryChangedCellSurviveLaterPostsAndPackets)
{
    setAt(1, "STMARCADO", "S");
    setAt(1, "IDSTATUS", "E");
    setAt(1, "STMARCADO", QVariant());
    setAt(1, "IDSTATUS", "P"); // back to its base value: still a change, before unchanged
    // The table and its reloaded copy go through the same checks, so a base kept in memory but
    // lost in the packet would fail on the second round.
    Table copy("cdsCopia");
    copy.setData(t.data());
    for (Table* x : {&t, &copy}) {
        const ChangePacket p = readChangePacket(x->delta());
        ASSERT_EQ(p.changes.size(), 1u);
        EXPECT_EQ(p.before(p.changes[0], "STMARCADO").toString(), "N");
        EXPECT_EQ(p.before(p.changes[0], "IDSTATUS").toString(), "P");
        // A field that did not change also answers for its before value, so a reader of the delta
        // gets the full old row.
        EXPECT_EQ(p.before(p.changes[0], "CDCAIXA").toString(), "002");
        EXPECT_FALSE(p.after(p.changes[0], "STMARCADO").isValid());
        x->cancelUpdates();
        EXPECT_EQ(x->valueAt(1, x->indexOf("STMARCADO")).toString(), "N");
        EXPECT_EQ(x->valueAt(1, x->indexOf("IDSTATUS")).toString(), "P");
    }
}
