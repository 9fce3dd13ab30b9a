// ZEL97100.Importacao / ImportarDocumentos: the import for other programs, over the wire,
// signed on; a bound operator imports only its own branch.

#include "ImportCase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace importtest;

namespace {

const QString kPassword = QStringLiteral("senha-de-teste-1");

// Date and items stay at the defaults of Receipt, so receipts of one CNPJ fall on the same day and
// share a closing; the number tells them apart.
Receipt receipt(int number, const QString& cnpj = kCnpj)
{
    Receipt r;
    r.number = number;
    r.cnpj = cnpj;
    return r;
}

// Builds a JSON-RPC 2.0 request whose params hold one argument, the list of documents, each with
// its name and content. The content travels as a JSON string, and fromUtf8 replaces bytes that are
// not valid UTF-8, so binary files such as a zip would not survive this helper.
QByteArray body(const std::vector<std::pair<QString, QByteArray>>& docs)
{
    QJsonArray list;
    for (const auto& [name, text] : docs)
        list.append(
            QJsonObject {{QStringLiteral("nome"), name}, {QStringLiteral("conteudo"), QString::fromUtf8(text)}});
    return QJsonDocument(QJsonObject {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                      {QStringLiteral("id"), 1},
                                      {QStringLiteral("method"), QStringLiteral("ImportarDocumentos")},
                                      {QStringLiteral("params"), QJsonArray {list}}})
        .toJson(QJsonDocument::Compact);
}

// The service answer's data (status ok), or the error text.
QJsonObject answer(const QByteArray& response)
{
    // A missing level turns into an empty object, so a response with no result gives {} and the
    // caller fails on the status or the counts it expects, not on a null.
    const QJsonObject r = QJsonDocument::fromJson(response).object();
    return r.value(QLatin1String("result")).toObject().value(QLatin1String("answer")).toObject();
}

class ImportService : public ImportCase {
protected:
    void SetUp() override
    {
        // The base class has to run first, as the operators are added to the server it sets up.
        ImportCase::SetUp();
        if (!server)
            return;
        server->addOperator(QStringLiteral("ADMIN"), QStringLiteral("Administrador"), QStringLiteral("0001"), false,
                            kPassword);
        // The true flag binds this operator to branch 0002, which the refusal test relies on;
        // ADMIN has it off.
        server->addOperator(QStringLiteral("LOJA0002"), QStringLiteral("Gerente Norte"), QStringLiteral("0002"), true,
                            kPassword);
        server->start();
    }
};

}   // namespace

TEST_P(ImportService, ImportsTheDocumentsOfABatchAndAnswersTheSummary)
{
    if (!server)
        return;
    const QString token = server->login(QStringLiteral("ADMIN"), kPassword);
    // The third file is no XML at all: it must count under naoDocumentos and not as a refusal, and
    // must not stop the two receipts, which share one closing.
    const Files docs = {{"a.xml", nfce(receipt(1))}, {"b.xml", nfce(receipt(2))}, {"c.xml", "não é xml"}};
    const QJsonObject a = answer(server->post(QStringLiteral("ZEL97100.Importacao"), body(docs), token));
    ASSERT_EQ(a.value(QLatin1String("status")).toString(), QStringLiteral("ok"))
        << QJsonDocument(a).toJson().toStdString();
    const QJsonObject s = a.value(QLatin1String("data")).toObject();
    EXPECT_EQ(s.value(QLatin1String("documentos")).toInt(), 2);
    EXPECT_EQ(s.value(QLatin1String("naoDocumentos")).toInt(), 1);
    EXPECT_EQ(s.value(QLatin1String("fechamentosCriados")).toInt(), 1);
    EXPECT_EQ(s.value(QLatin1String("recusados")).toInt(), 0);
    // The audit names the operator of the session, as the request body carries none.
    EXPECT_EQ(value(QStringLiteral("SELECT CDOPERADOR FROM AUDITORIA WHERE DSACAO = 'IMPORTACAO'")),
              QStringLiteral("ADMIN"));
    // The same batch again changes nothing.
    const QJsonObject again = answer(server->post(QStringLiteral("ZEL97100.Importacao"), body(docs), token))
                                  .value(QLatin1String("data"))
                                  .toObject();
    EXPECT_EQ(again.value(QLatin1String("fechamentosInalterados")).toInt(), 1);
    EXPECT_EQ(again.value(QLatin1String("jaImportados")).toInt(), 2);
}

TEST_P(ImportService, ABoundOperatorIsRefusedAnotherBranch)
{
    if (!server)
        return;
    const QString token = server->login(QStringLiteral("LOJA0002"), kPassword);
    const Files docs = {{"centro.xml", nfce(receipt(1))}, {"norte.xml", nfce(receipt(1, kCnpj2))}};
    // A refusal does not fail the call: the answer still has its data, with norte.xml imported and
    // centro.xml listed among the recusas.
    const QJsonObject s = answer(server->post(QStringLiteral("ZEL97100.Importacao"), body(docs), token))
                              .value(QLatin1String("data"))
                              .toObject();
    EXPECT_EQ(s.value(QLatin1String("fechamentosCriados")).toInt(), 1);
    ASSERT_EQ(s.value(QLatin1String("recusados")).toInt(), 1);
    const QJsonObject r = s.value(QLatin1String("recusas")).toArray().at(0).toObject();
    EXPECT_EQ(r.value(QLatin1String("arquivo")).toString(), QStringLiteral("centro.xml"));
    EXPECT_EQ(r.value(QLatin1String("motivo")).toString(),
              QStringLiteral("Operador vinculado à filial 0002 não pode importar documentos da filial 0001."));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE CDFILIAL = '0001'")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE CDFILIAL = '0002'")), QStringLiteral("1"));
}

TEST_P(ImportService, NeedsASession)
{
    if (!server)
        return;
    // No token is passed. The response is read without answer() because a JSON-RPC error sits at
    // the top level, in place of result. The count that follows shows that the call stored no
    // closing.
    const QJsonObject r = QJsonDocument::fromJson(
                              server->post(QStringLiteral("ZEL97100.Importacao"), body({{"a.xml", nfce(receipt(1))}})))
                              .object();
    EXPECT_EQ(r.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt(), -32001);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ")), QStringLiteral("0"));
}

// TEST_P bodies run only for an instantiated suite, so without this line none of the tests above
// would run.
ZEL_ON_BOTH_DATABASES(ImportService);
