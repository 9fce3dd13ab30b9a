// CheckResultServ over service answers.
#include "kit/ServiceResult.h"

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
