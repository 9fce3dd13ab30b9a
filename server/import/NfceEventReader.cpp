/*
 * Reads the cancellation event of an NFC-e in one forward pass over the XML, then judges what it
 * gathered. The loop only collects text, telling the request (evento) from the answer (retEvento)
 * by the enclosing elements; the checks after it run in order, and the first that fails gives the
 * reason. The result is ok only when all of them pass, and it carries the cancelled document's key
 * in cancelsKey.
 */
#include "import/NfceReader.h"

#include "import/XmlPath.h"

#include <QRegularExpression>

namespace zel::server::import {

namespace {

// The order matters: after Other it follows the name list given to XmlPath, and the containers
// come before TpEvento, which is where the leaf elements begin.
enum Tag { Other, ProcEvento, Evento, RetEvento, InfEvento, TpEvento, DhEvento, CStat, ChNFe, Cnpj, TpAmb, XMotivo };

}   // namespace

ReadResult readNfceEvent(QXmlStreamReader& xml)
{
    ReadResult r;
    FiscalDocument& d = r.doc;
    d.kind = DocumentKind::NfceCancel;
    // Returns a copy of r as filled so far, so a refusal keeps the keys and document name already
    // set.
    const auto refuse = [&](const QString& reason) {
        r.ok = false;
        r.reason = reason;
        return r;
    };
    const QString version = xml.attributes().value(QLatin1String("versao")).toString();
    if (version != QLatin1String("1.00"))
        return refuse(QStringLiteral("versão de leiaute de evento %1 não suportada (aceita: 1.00).")
                          .arg(version.isEmpty() ? QStringLiteral("(sem versão)") : version));
    XmlPath path({"procEventoNFe", "evento", "retEvento", "infEvento", "tpEvento", "dhEvento", "cStat", "chNFe", "CNPJ",
                  "tpAmb", "xMotivo"});
    // The reader must already stand on the root's start tag; pushing it here lets its end tag
    // bring the depth to 0 and end the loop.
    path.push(xml.name());
    QString id, type, when, status, motive, key, retKey, environment;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) {
            path.pop();
            if (path.depth() == 0)
                break;
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        const int tag = path.tagOf(xml.name());
        if (tag == InfEvento && path.at(0) == Evento)
            id = xml.attributes().value(QLatin1String("Id")).toString();
        // Containers and unknown elements are entered, not read, so that what they hold is seen
        // with its true parent.
        if (tag < TpEvento) {
            path.push(xml.name());
            continue;
        }
        // This consumes the end tag too, so a leaf is never pushed and needs no pop. A child
        // element inside it is an XML error.
        const QString text = xml.readElementText().trimmed();
        // No reason is set for broken XML; the error stays in the reader.
        if (xml.hasError())
            return r;
        // Only direct children of infEvento count; the same name deeper down is passed over.
        if (path.at(0) != InfEvento)
            continue;
        // Both halves have an infEvento with names in common, such as chNFe, so the grandparent
        // decides whose value this is.
        const bool request = path.at(1) == Evento;
        const bool answer = path.at(1) == RetEvento;
        switch (tag) {
        case TpEvento:
            if (request)
                type = text;
            break;
        case DhEvento:
            if (request)
                when = text;
            break;
        case CStat:
            if (answer)
                status = text;
            break;
        case XMotivo:
            if (answer)
                motive = text;
            break;
        case ChNFe:
            if (request)
                key = text;
            else if (answer)
                retKey = text;
            break;
        case Cnpj:
            if (request)
                d.cnpj = text;
            break;
        case TpAmb:
            if (request)
                environment = text;
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return r;
    // Filled before the checks so that a refusal can name its document.
    d.cancelsKey = key;
    d.key = id.isEmpty() ? QStringLiteral("ID110111") + key : id;
    r.document = QStringLiteral("cancelamento da NFC-e %1").arg(key);
    if (type != QLatin1String("110111"))
        return refuse(QStringLiteral("evento %1 não é um cancelamento (110111).")
                          .arg(type.isEmpty() ? QStringLiteral("(vazio)") : type));
    // One compiled pattern per thread, with no sharing between threads. The text was trimmed, so
    // no line break can slip in before the end anchor.
    thread_local const QRegularExpression keyForm(QStringLiteral("^\\d{44}$"));
    if (!keyForm.match(key).hasMatch())
        return refuse(QStringLiteral("chave de acesso inválida no cancelamento: \"%1\".").arg(key));
    // An answer without a key is accepted; one that names another key is not.
    if (!retKey.isEmpty() && retKey != key)
        return refuse(QStringLiteral("o retorno do evento é da chave %1, não desta.").arg(retKey));
    // A missing answer leaves the status empty and is refused here as "ausente": the request alone
    // does not cancel anything.
    if (status != QLatin1String("135") && status != QLatin1String("155"))
        return refuse(QStringLiteral("cancelamento não homologado (cStat %1%2).")
                          .arg(status.isEmpty() ? QStringLiteral("ausente") : status,
                               motive.isEmpty() ? QString() : QStringLiteral(": ") + motive));
    if (environment == QLatin1String("2"))
        return refuse(QStringLiteral("evento em ambiente de homologação (tpAmb 2): sem valor fiscal."));
    // The time of the cancellation itself, not of the sale it cancels.
    d.issued = localIssueTime(when);
    if (!d.issued.isValid())
        return refuse(QStringLiteral("data do evento (dhEvento) inválida: \"%1\".").arg(when));
    r.ok = true;
    return r;
}

}   // namespace zel::server::import
