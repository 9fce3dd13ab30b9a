// SetReducaoZ against a real server: release and take back, refusals, all or nothing.

#include "ApprovalServerTest.h"

using namespace approvaltest;

namespace {

// The change of a client row's release: before as loaded, after with the new values.
std::pair<Row, Row> releaseChange(const Row& loaded, const QString& liberado, const QString& operador)
{
    // All other fields are copied, so the two rows of the pair differ only in the release fields.
    Row after = loaded;
    after["IDLIBERAPROV"] = liberado;
    after["CDOPERLIBERCUPOM"] = operador;
    return {loaded, after};
}

} // namespace

class SetReducaoZ : public ApprovalServerTest {
protected:
    // Leaves three pending closings on consecutive days, none of them released. The tests use
    // rows[i] as the client's view of zs[i], so both lists have to be in the same order. The base
    // set-up runs first because db is used right after it.
    void SetUp() override
    {
        ApprovalServerTest::SetUp();
        zs = chain("0001", "001", "000001", today().addDays(-3), 3);
        for (Closing& z : zs) {
            z.liberado = "N";
            z.operLib.clear();
        }
        db->insert(zs);
        start();
        rows = db->clientRows();
    }
    // Leaves out audit entries without a branch, which do not concern a closing and would upset
    // the exact counts below.
    int audits() { return db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE CDFILIAL IS NOT NULL").toInt(); }

    std::vector<Closing> zs;
    std::vector<Row> rows;
};

TEST_P(SetReducaoZ, ReleaseAndTakeBack)
{
    auto op1 = as("OP1");
    Answer a = op1->release(changePacket({releaseChange(rows[0], "S", "OP1")}));
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_EQ(db->field(zs[0], "IDLIBERAPROV").toString(), "S");
    EXPECT_EQ(db->field(zs[0], "CDOPERLIBERCUPOM").toString(), "OP1");
    // Read while there is only one such entry, as the query names no order. The missing operator
    // is the word null inside the JSON text, so it does not turn the whole concatenation into an
    // SQL NULL.
    EXPECT_EQ(db->scalar("SELECT DSACAO || '|' || CDOPERADOR || '|' || TXANTES || '|' || TXDEPOIS FROM AUDITORIA WHERE CDFILIAL IS NOT NULL").toString(),
              "LIBERACAO|OP1|{\"IDLIBERAPROV\":\"N\",\"CDOPERLIBERCUPOM\":null}|{\"IDLIBERAPROV\":\"S\",\"CDOPERLIBERCUPOM\":\"OP1\"}");

    // The second change has to start from the stored state. Built on rows[0] again it would go
    // from N to N, which is no change at all.
    const Row released = releaseChange(rows[0], "S", "OP1").second;   // merged on the client
    a = op1->release(changePacket({releaseChange(released, "N", "")}));
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_EQ(db->field(zs[0], "IDLIBERAPROV").toString(), "N");
    // The empty operator code of the packet ends up as NULL, not as an empty string.
    EXPECT_TRUE(db->field(zs[0], "CDOPERLIBERCUPOM").isNull());
    EXPECT_EQ(audits(), 2);
}

TEST_P(SetReducaoZ, MarksAreNotStored)
{
    Row after = rows[1];
    after["STMARCADO"] = QString("S");
    // Taken before the call: an unchanged version shows that the row was not written, which
    // comparing the release fields alone would not.
    const qint64 version = db->field(zs[1], "NRVERSAO").toLongLong();
    const Answer a = as("OP1")->release(changePacket({{rows[1], after}}));
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_EQ(db->field(zs[1], "NRVERSAO").toLongLong(), version);
    EXPECT_EQ(audits(), 0);
}

TEST_P(SetReducaoZ, RefusedChangesStoreNothing)
{
    auto op1 = as("OP1");
    struct Case { const char* name; QByteArray packet; const char* part; };
    // A valid release that also moves the row from register 001 to 002, so only the changed key
    // can be the reason for the refusal.
    Row keyMoved = releaseChange(rows[1], "S", "OP1").second;
    keyMoved["CDCAIXA"] = QString("002");
    // In "good then bad" the change of rows[1] is valid for OP1 and only rows[2] carries a foreign
    // stamp, so the refusal must also hold back the valid one.
    const Case cases[] = {
        {"another operator's stamp", changePacket({releaseChange(rows[0], "S", "OP3")}),
         "deve ser registrada com o código do operador conectado (OP1)"},
        {"release without stamp", changePacket({releaseChange(rows[0], "S", "")}), "operador conectado"},
        {"bad value", changePacket({releaseChange(rows[0], "X", "")}), "Valor de liberação inválido"},
        {"good then bad", changePacket({releaseChange(rows[1], "S", "OP1"), releaseChange(rows[2], "S", "OP2")}),
         "Nenhuma alteração foi gravada"},
        {"inserted", changePacket({releaseChange(rows[0], "S", "OP1")}, "inserted"), "inclusão ou exclusão"},
        {"key moved", changePacket({{rows[1], keyMoved}}), "não pode ser alterada"},
    };
    for (const Case& c : cases) {
        const Answer a = op1->release(c.packet);
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(c.part))) << c.name << ": " << a.message.toStdString();
    }
    // Checked once after all cases, so a single stored change from any of them shows up here.
    for (const Closing& z : zs)
        EXPECT_EQ(db->field(z, "IDLIBERAPROV").toString(), "N");
    EXPECT_EQ(audits(), 0);
}

TEST_P(SetReducaoZ, AllOrNothingWhenOneRowChangedMeanwhile)
{
    // Another user released zs[2] after this client loaded the list.
    ASSERT_TRUE(as("OP3")->release(changePacket({releaseChange(rows[2], "S", "OP3")})).ok);

    // The third row still says N as its value before, while the database holds the S of OP3. This
    // one mismatch must keep back the two good rows.
    const Answer a = as("OP1")->release(changePacket({releaseChange(rows[0], "S", "OP1"),
                                                      releaseChange(rows[1], "S", "OP1"),
                                                      releaseChange(rows[2], "S", "OP1")}));
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.message.contains("foi alterado por outro usuário")) << a.message.toStdString();
    EXPECT_TRUE(a.message.contains("Nenhuma alteração foi gravada")) << a.message.toStdString();
    EXPECT_EQ(db->field(zs[0], "IDLIBERAPROV").toString(), "N");
    EXPECT_EQ(db->field(zs[1], "IDLIBERAPROV").toString(), "N");
    EXPECT_EQ(db->field(zs[2], "CDOPERLIBERCUPOM").toString(), "OP3");   // the other user's release stays
    // The one entry is that of OP3; the refused call leaves none.
    EXPECT_EQ(audits(), 1);
}

TEST_P(SetReducaoZ, OnlyPendingClosingsAndOwnBranch)
{
    db->exec("UPDATE REDUCAOZ SET IDSTATUS = 'A', NRVERSAO = NRVERSAO + 1 WHERE DTREDUCAOZ = ?", {sqlDay(zs[0].day)});
    // The client row gets the new status too, so the packet agrees with the database on it and the
    // refusal is about the status itself.
    Row approvedRow = rows[0];
    approvedRow["IDSTATUS"] = QString("A");
    Answer a = as("OP1")->release(changePacket({releaseChange(approvedRow, "S", "OP1")}));
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.message.contains("não está pendente")) << a.message.toStdString();

    // rows[1] is still pending, which leaves the branch as the reason to refuse.
    a = as("OP2")->release(changePacket({releaseChange(rows[1], "S", "OP2")}));   // bound to 0002
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.message.contains("vinculado à filial 0002")) << a.message.toStdString();
    EXPECT_EQ(db->field(zs[1], "IDLIBERAPROV").toString(), "N");
    EXPECT_EQ(audits(), 0);
}

ZEL_ON_BOTH_DATABASES(SetReducaoZ);
