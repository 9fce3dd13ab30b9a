/*
 * Turns one finished import summary into text for people and into JSON for callers. The JSON
 * object embeds the same summary line that the command prints, so a change to its wording reaches
 * both. The functions just format the counts and lists they are given and keep no state.
 */
#include "import/ImportReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zel::server::import {

QString summaryLine(const ImportSummary& s)
{
    // Each arg call fills the lowest placeholder still left, so the calls must stay in the order
    // of the numbers %1 to %8.
    return QStringLiteral("importação: %1 arquivo(s) (%2 sem documento fiscal), %3 documento(s) (%4 já importado(s)); "
                          "fechamentos: %5 criado(s), %6 atualizado(s), %7 sem alteração; %8 recusado(s).")
        .arg(s.files)
        .arg(s.notDocuments)
        .arg(s.documents)
        .arg(s.alreadyImported)
        .arg(s.closingsCreated)
        .arg(s.closingsUpdated)
        .arg(s.closingsUnchanged)
        .arg(s.refused);
}

QStringList listingLines(const ImportSummary& s)
{
    QStringList out;
    // Files without a document come first and are not refusals: they do not add to the refused
    // count.
    for (const ImportRefusal& r : s.notDocumentFiles)
        out << QStringLiteral("não é documento: %1 (%2)").arg(r.file, r.reason);
    // A refusal of a whole file has no document name and gets the shorter form. The strings go in
    // through one arg call, so a "%1" inside a file name is not taken for a placeholder.
    for (const ImportRefusal& r : s.refusals)
        out << (r.document.isEmpty() ? QStringLiteral("recusado: %1: %2").arg(r.file, r.reason)
                                     : QStringLiteral("recusado: %1: %2: %3").arg(r.file, r.document, r.reason));
    return out;
}

QByteArray summaryJson(const ImportSummary& s)
{
    QJsonArray refusals;
    for (const ImportRefusal& r : s.refusals)
        refusals.append(QJsonObject {{QStringLiteral("arquivo"), r.file},
                                     {QStringLiteral("documento"), r.document},
                                     {QStringLiteral("motivo"), r.reason}});
    QJsonArray others;
    // These entries carry no "documento" key, unlike the refusals, since no document was found in
    // the file.
    for (const ImportRefusal& r : s.notDocumentFiles)
        others.append(QJsonObject {{QStringLiteral("arquivo"), r.file}, {QStringLiteral("motivo"), r.reason}});
    const QJsonObject o {{QStringLiteral("arquivos"), s.files},
                         {QStringLiteral("naoDocumentos"), s.notDocuments},
                         {QStringLiteral("documentos"), s.documents},
                         {QStringLiteral("jaImportados"), s.alreadyImported},
                         {QStringLiteral("fechamentosCriados"), s.closingsCreated},
                         {QStringLiteral("fechamentosAtualizados"), s.closingsUpdated},
                         {QStringLiteral("fechamentosInalterados"), s.closingsUnchanged},
                         {QStringLiteral("recusados"), s.refused},
                         {QStringLiteral("recusas"), refusals},
                         {QStringLiteral("semDocumento"), others},
                         {QStringLiteral("resumo"), summaryLine(s)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}   // namespace zel::server::import
