// CheckResultServ over service answers.
#include "kit/ServiceResult.h"

#include "dataset/DatasetError.h"
#include "dataset/Table.h"

#include <QString>

#include <gtest/gtest.h>

TEST(ServiceResult, PayloadOfASuccessfulAnswer)
{
    struct Case { QByteArray answer; QByteArray payload; };
    const Case cases[] = {
        {R"({"status":"ok","data":{"fields":[],"rows":[]}})", R"({"fields":[],"rows":[]})"},
        {R"(  {"data" : [ {"a":1}, {"b":2}, "00012" ] , "status":"ok"}  )", R"([ {"a":1}, {"b":2}, "00012" ])"},
        {R"({"status":"ok","data":null})", "null"},
        {R"({"status":"ok","message":"ignored","data":"texto"})", R"("texto")"},
        // the server's own form, taken without walking the data: texts holding braces and
        // quotes, blanks around the value
        {R"({"status":"ok","data": {"fields":[{"name":"T","type":"string"}],"rows":[["}\"}"],["{"]]} })",
         R"({"fields":[{"name":"T","type":"string"}],"rows":[["}\"}"],["{"]]})"},
        {R"({"status":"ok","data":[1,2]}  )", R"([1,2])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit::CheckResultServ(c.answer, true, 0), c.payload) << c.answer.toStdString();
}

TEST(ServiceResult, AFailedAnswerRaisesWithTheServersMessage)
{
    try {
        kit::CheckResultServ(R"({"status":"error","message":"Redu\u00e7\u00e3o Z j\u00e1 aprovada."})", true, 0);
        FAIL() << "no error";
    } catch (const kit::ServiceError& e) {
        EXPECT_STREQ(e.what(), "Redução Z já aprovada.");
    }
    // Without a message the user still reads a sentence.
    try {
        kit::CheckResultServ(R"({"status":"error"})", true, 0);
        FAIL() << "no error";
    } catch (const kit::ServiceError& e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
    }
    // raise false: a failure comes back as a null payload
    EXPECT_TRUE(kit::CheckResultServ(R"({"status":"error","message":"x"})", false, 0).isNull());
}

TEST(ServiceResult, AnAnswerThatIsNoAnswerRaises)
{
    const QByteArray bad[] = {
        "", "   ", "[1,2]", "\"ok\"", R"({"status":"ok"})", R"({"status":"talvez","data":1})",
        R"({"data":1})", R"({"status":"ok","data":)", R"({"status":1,"data":1})", "{not json}",
    };
    for (const QByteArray& b : bad) {
        try {
            kit::CheckResultServ(b, true, 0);
            ADD_FAILURE() << "accepted: " << b.toStdString();
        } catch (const kit::ServiceError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Resposta inválida do servidor")) << e.what();
        }
        // even with raise false: a broken answer is never a silent success
        EXPECT_THROW(kit::CheckResultServ(b, false, 0), kit::ServiceError) << b.toStdString();
    }
}

// A packet taken without walking it is still checked, by its reader: a broken one in the
// server's form is refused (here or where it is read), never loaded.
TEST(ServiceResult, ABrokenPacketInTheServersFormIsRefusedByItsReader)
{
    const QByteArray bad[] = {
        R"({"status":"ok","data":{"fields":[{"name":"T","type":"string"}],"rows":[["a"],}})",
        R"({"status":"ok","data":{"fields":[{"name":"T","type":"string"}],"rows":[["a\x"]]}})",
    };
    for (const QByteArray& b : bad) {
        zds::Table t("t");
        t.setFieldDefs({zds::FieldDef{QStringLiteral("T"), zds::FieldType::String, 4}});
        bool refused = false;
        try {
            t.setData(kit::CheckResultServ(b, true, 0));
        } catch (const kit::ServiceError&) {
            refused = true;
        } catch (const zds::DatasetError&) {
            refused = true;
        }
        EXPECT_TRUE(refused) << b.toStdString();
        EXPECT_EQ(t.recordCount(), 0);
    }
}
