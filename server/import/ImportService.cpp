/*
 * Exposes the import as a service method that takes a JSON list of named texts and answers with
 * the summary as JSON. The whole list is checked before an importer exists, so a malformed call
 * changes nothing. After that a bad document is reported in the summary instead of failing the
 * call.
 */
#include "import/ImportService.h"

#include "import/Importer.h"
#include "import/ImportReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zel::server::import {

void registerMethods(MethodTable& table)
{
    table.add(kImportObject, QStringLiteral("ImportarDocumentos"), 1, ImportarDocumentos);
}

QByteArray ImportarDocumentos(ServiceContext& ctx, const Params& p)
{
    const QByteArrayView raw = p.raw(0);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw ServiceError(
            QStringLiteral("Os documentos devem vir como uma lista de objetos {\"nome\", \"conteudo\"}."));
    const QJsonArray list = doc.array();
    if (list.size() > kMaxDocumentsPerCall)
        throw ServiceError(QStringLiteral("A importação aceita no máximo %1 documentos por chamada e recebeu %2. Envie "
                                          "os documentos em lotes menores.")
                               .arg(kMaxDocumentsPerCall)
                               .arg(list.size()));
    // A pass of its own, ahead of the import: if item 3 has no text, items 1 and 2 must not be
    // imported either. An element that is not an object becomes an empty one and fails the same
    // check.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject o = list.at(i).toObject();
        if (!o.value(QLatin1String("conteudo")).isString())
            throw ServiceError(
                QStringLiteral("O documento %1 da lista não tem o texto em \"conteudo\"; nenhum documento "
                               "foi importado.")
                    .arg(i + 1));
    }
    ImportOptions options;
    options.auditOperator = ctx.op().code;
    // An operator bound to a branch limits the whole run to it; the importer refuses documents of
    // other branches one by one.
    if (ctx.op().bound)
        options.onlyBranch = ctx.op().branch;
    ImportSummary summary;
    {
        Importer importer(ctx.db(), ctx.dbKind(), options);
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QJsonObject o = list.at(i).toObject();
            QString name = o.value(QLatin1String("nome")).toString();
            // Refusals are listed by file name, so an unnamed item gets its position counted from
            // 1.
            if (name.isEmpty())
                name = QStringLiteral("documento %1").arg(i + 1);
            importer.addFile(name, o.value(QLatin1String("conteudo")).toString().toUtf8());
        }
        summary = importer.finish();
    }
    ctx.setRows(summary.documents);
    return answerOk(summaryJson(summary));
}

}   // namespace zel::server::import
