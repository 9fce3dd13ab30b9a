/*
 * Turns an NFC-e XML stream into a FiscalDocument in one forward pass, then decides whether the
 * document may count. Elements with children go onto an XmlPath, text elements are read at once
 * and stored by tag and position, and the values of a det gather in an Item that closeItem sorts
 * into the tax totals at its end tag. Values that need a check wait in locals until the root
 * closes; the checks then run in a fixed order and the first failure gives the refusal. An XML
 * error stays in the reader for the caller.
 */
#include "import/NfceReader.h"

#include "import/Decimal.h"
#include "import/IcmsClass.h"
#include "import/ReceiptParts.h"
#include "import/XmlPath.h"

#include <QRegularExpression>

namespace zel::server::import {

namespace {

// The values are positions in the list of makePath plus one, with 0 for a name outside it: nfeProc
// is 1, NFe is 2. Insert a new tag at the same place in both, or the elements after it are taken
// for their neighbours.
enum Tag {
    Other,
    NfeProc,
    NFe,
    InfNFe,
    Ide,
    Mod,
    Serie,
    NNF,
    DhEmi,
    TpAmb,
    Emit,
    Cnpj,
    Dest,
    Cpf,
    XNome,
    Det,
    Prod,
    VProd,
    VDesc,
    VOutro,
    VFrete,
    VSeg,
    Imposto,
    Icms,
    Cst,
    Csosn,
    VBC,
    PIcms,
    VIcms,
    Issqn,
    VAliq,
    VIssqn,
    Total,
    IcmsTot,
    VNF,
    Pag,
    DetPag,
    TPag,
    VPag,
    VTroco,
    ProtNFe,
    InfProt,
    ChNFe,
    CStat,
    XMotivo,
};

XmlPath makePath()
{
    return XmlPath({"nfeProc", "NFe",    "infNFe", "ide",     "mod",     "serie",   "nNF",   "dhEmi",  "tpAmb",
                    "emit",    "CNPJ",   "dest",   "CPF",     "xNome",   "det",     "prod",  "vProd",  "vDesc",
                    "vOutro",  "vFrete", "vSeg",   "imposto", "ICMS",    "CST",     "CSOSN", "vBC",    "pICMS",
                    "vICMS",   "ISSQN",  "vAliq",  "vISSQN",  "total",   "ICMSTot", "vNF",   "pag",    "detPag",
                    "tPag",    "vPag",   "vTroco", "protNFe", "infProt", "chNFe",   "cStat", "xMotivo"});
}

// Values of one item (det) until its end.
struct Item {
    // Amounts and rates are integers in hundredths, as parseDecimal gives them with scale 2: 12.34
    // is 1234 and a rate of 18.00 is 1800. Fields the item lacks stay 0 and drop out of the sums.
    qint64 prod = 0, desc = 0, other = 0, freight = 0, insurance = 0;
    QString cst;
    qint64 icmsBase = 0, icmsRate = 0, icmsAmount = 0;
    // Set by vAliq or vISSQN inside ISSQN; closeItem then books the item as ISS and ignores its
    // ICMS fields.
    bool service = false;
    qint64 issBase = 0, issRate = 0, issAmount = 0;
};

// Splits the item's value among the document's totals according to its tax. It adds to doc, so it
// must run exactly once for an item, after the item's last field is read.
void closeItem(const Item& item, FiscalDocument& doc)
{
    const qint64 value = item.prod - item.desc + item.other + item.freight + item.insurance;
    if (item.service) {
        addTax(doc.taxes, QStringLiteral("ISS"), item.issRate, item.issBase, item.issAmount);
        doc.serviceTax += item.issAmount;
        // With a value of 10000 and a vBC of 8000, 2000 goes to exempt. A base at or above the
        // value adds nothing, which keeps the difference from turning negative.
        if (value > item.issBase)
            doc.exempt += value - item.issBase;
        return;
    }
    // The class comes from the CST or CSOSN and the rate. For a taxed item, a vBC of 6000 on a
    // value of 10000 gives a base of 6000 and 4000 exempt; a vBC of 0, or one not below the value,
    // makes the whole value the base and leaves nothing exempt.
    switch (icmsClass(item.cst, item.icmsRate)) {
    case IcmsClass::Taxed: {
        // A reduced base (CST 20, 70, 90) leaves the rest of the item's value exempt.
        const qint64 base = item.icmsBase > 0 && item.icmsBase < value ? item.icmsBase : value;
        addTax(doc.taxes, QStringLiteral("ICMS"), item.icmsRate, base, item.icmsAmount);
        doc.exempt += value - base;
        break;
    }
    case IcmsClass::Substitution:
        doc.substitution += value;
        break;
    case IcmsClass::Exempt:
        doc.exempt += value;
        break;
    case IcmsClass::NotTaxed:
        doc.notTaxed += value;
        break;
    }
}

}   // namespace

// The offset is matched but dropped, and the written clock is stored as if it were UTC:
// 10:15:00-03:00 stays 10:15. Converting it could move a late sale to another day.
QDateTime localIssueTime(QStringView text)
{
    thread_local const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})([+-]\\d{2}:\\d{2}|Z)?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed().toString());
    if (!m.hasMatch())
        return {};
    // The pattern checks only the shape; this parse rejects a month 13 or an hour 25 and then
    // yields an invalid QDateTime.
    const QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return t.isValid() ? QDateTime(t.date(), t.time(), Qt::UTC) : QDateTime();   // a wall clock, never moved
}

// Sets ok to true only at the very end, after the checks below the loop. A refusal returns a copy
// of r with whatever was read so far, so r.doc may be half filled.
ReadResult readNfceProc(QXmlStreamReader& xml)
{
    ReadResult r;
    FiscalDocument& d = r.doc;
    d.kind = DocumentKind::Nfce;
    const auto refuse = [&](const QString& reason) {
        r.ok = false;
        r.reason = reason;
        return r;
    };
    if (xml.name() == QLatin1String("NFe"))
        return refuse(QStringLiteral("NFC-e sem o protocolo de autorização (nfeProc): só notas autorizadas contam."));
    const QString procVersion = xml.attributes().value(QLatin1String("versao")).toString();
    if (procVersion != QLatin1String("4.00"))
        return refuse(QStringLiteral("versão de leiaute %1 não suportada (aceita: 4.00).")
                          .arg(procVersion.isEmpty() ? QStringLiteral("(sem versão)") : procVersion));

    XmlPath path = makePath();
    // The root is pushed by hand because its start tag was consumed before the call; the loop ends
    // when its end tag brings the depth back to 0.
    path.push(xml.name());
    QString id, infVersion, model, environment, protEnvironment, protKey, status, motive, emissionText;
    bool sawInf = false, sawProt = false;
    // -1 marks vProd and vNF as not seen, because 0 is a valid total. A missing vDesc means no
    // discount, so it starts at 0.
    qint64 change = 0, totProd = -1, totDesc = 0, totNF = -1;
    Item item;
    bool bad = false;
    QString badField;
    // A bad number does not stop the pass. It is reported only after the checks on authorisation
    // and environment, so an unauthorised note is refused for that reason first. With several bad
    // fields the last one is named.
    const auto money = [&](const QString& text, qint64* out, const char* field) {
        if (!parseDecimal(text, 2, out)) {
            bad = true;
            badField = QString::fromLatin1(field);
        }
    };

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) {
            // at(0) is the innermost open element, here the one being closed, so this test must
            // come before pop.
            if (path.at(0) == Det)
                closeItem(item, d);
            path.pop();
            if (path.depth() == 0)
                break;
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        const int tag = path.tagOf(xml.name());
        const int parent = path.at(0);
        if (tag == InfNFe) {
            sawInf = true;
            id = xml.attributes().value(QLatin1String("Id")).toString();
            infVersion = xml.attributes().value(QLatin1String("versao")).toString();
        } else if (tag == Det) {
            // Without a fresh Item, a field absent from this det would keep the value of the one
            // before.
            item = Item();
        } else if (tag == InfProt) {
            sawProt = true;
        }
        // Only the tags listed here have their text read. A new text tag must be added here as
        // well as in the switch, or it is pushed as a container and its text is skipped.
        const bool leaf = tag == Mod || tag == Serie || tag == NNF || tag == DhEmi || tag == TpAmb || tag == Cnpj
                          || tag == Cpf || tag == XNome || tag == VProd || tag == VDesc || tag == VOutro
                          || tag == VFrete || tag == VSeg || tag == Cst || tag == Csosn || tag == VBC || tag == PIcms
                          || tag == VIcms || tag == VAliq || tag == VIssqn || tag == VNF || tag == TPag || tag == VPag
                          || tag == VTroco || tag == ChNFe || tag == CStat || tag == XMotivo;
        if (!leaf) {
            // Unknown elements are pushed too, so that their end tags have something to pop and
            // the depth stays right.
            path.push(xml.name());
            continue;
        }
        // readElementText also consumes the end tag, so a text element is not pushed and the loop
        // sees no EndElement for it. A child element inside it raises an XML error.
        const QString text = xml.readElementText();
        if (xml.hasError())
            break;
        const bool inDet = path.inside(Det);
        // The same name occurs in several places, such as CNPJ in emit and in dest, so the cases
        // check where the element sits before they store it. Elsewhere it has no effect.
        switch (tag) {
        case Mod:
            if (parent == Ide)
                model = text;
            break;
        case Serie:
            if (parent == Ide)
                d.series = text.trimmed();
            break;
        case NNF:
            if (parent == Ide)
                d.number = text.trimmed();
            break;
        case DhEmi:
            if (parent == Ide)
                emissionText = text;
            break;
        case TpAmb:
            if (parent == Ide)
                environment = text.trimmed();
            else if (parent == InfProt)
                protEnvironment = text.trimmed();
            break;
        case Cnpj:
            if (parent == Emit)
                d.cnpj = text.trimmed();
            else if (parent == Dest)
                d.customerId = text.trimmed();
            break;
        case Cpf:
            if (parent == Dest)
                d.customerId = text.trimmed();
            break;
        case XNome:
            if (parent == Dest)
                d.customerName = text.trimmed();
            break;
        case VProd:
            if (parent == Prod)
                money(text, &item.prod, "vProd");
            else if (parent == IcmsTot)
                money(text, &totProd, "vProd");
            break;
        case VDesc:
            if (parent == Prod)
                money(text, &item.desc, "vDesc");
            else if (parent == IcmsTot)
                money(text, &totDesc, "vDesc");
            break;
        case VOutro:
            if (parent == Prod)
                money(text, &item.other, "vOutro");
            break;
        case VFrete:
            if (parent == Prod)
                money(text, &item.freight, "vFrete");
            break;
        case VSeg:
            if (parent == Prod)
                money(text, &item.insurance, "vSeg");
            break;
        case Cst:
        case Csosn:
            // CST and CSOSN sit in a group below ICMS, such as ICMS00, so their parent is not ICMS
            // itself and the test must look further up. It also keeps out the CST of PIS and
            // COFINS.
            if (inDet && path.inside(Icms))
                item.cst = text.trimmed();
            break;
        case VBC:
            if (inDet && path.inside(Icms))
                money(text, &item.icmsBase, "vBC");
            else if (inDet && parent == Issqn)
                money(text, &item.issBase, "vBC");
            break;
        case PIcms:
            if (inDet && path.inside(Icms) && !parseDecimal(text, 2, &item.icmsRate)) {
                bad = true;
                badField = QStringLiteral("pICMS");
            }
            break;
        case VIcms:
            if (inDet && path.inside(Icms))
                money(text, &item.icmsAmount, "vICMS");
            break;
        case VAliq:
            if (inDet && parent == Issqn) {
                item.service = true;
                if (!parseDecimal(text, 2, &item.issRate)) {
                    bad = true;
                    badField = QStringLiteral("vAliq");
                }
            }
            break;
        case VIssqn:
            if (inDet && parent == Issqn) {
                item.service = true;
                money(text, &item.issAmount, "vISSQN");
            }
            break;
        case VNF:
            if (parent == IcmsTot)
                money(text, &totNF, "vNF");
            break;
        case TPag:
            // tPag opens a payment with amount 0 and vPag fills the last one opened, so tPag must
            // come first within a detPag.
            if (parent == DetPag)
                d.payments.push_back({text.trimmed(), 0});
            break;
        case VPag:
            if (parent == DetPag && !d.payments.empty())
                money(text, &d.payments.back().amount, "vPag");
            break;
        case VTroco:
            if (parent == Pag)
                money(text, &change, "vTroco");
            break;
        case ChNFe:
            if (parent == InfProt)
                protKey = text.trimmed();
            break;
        case CStat:
            if (parent == InfProt)
                status = text.trimmed();
            break;
        case XMotivo:
            if (parent == InfProt)
                motive = text.trimmed();
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return r;   // the caller names the XML error

    // The Id is the key behind the letters NFe. The label in r.document is set before the refusals
    // below, so they can name the note even when no key was read.
    const QString idKey = id.startsWith(QLatin1String("NFe")) ? id.mid(3) : id;
    d.key = !protKey.isEmpty() ? protKey : idKey;
    r.document = d.key.isEmpty() ? QStringLiteral("NFC-e nº %1").arg(d.number) : d.key;
    if (!sawInf)
        return refuse(QStringLiteral("nfeProc sem a nota (NFe/infNFe)."));
    if (infVersion != QLatin1String("4.00"))
        return refuse(QStringLiteral("versão de leiaute %1 não suportada (aceita: 4.00).")
                          .arg(infVersion.isEmpty() ? QStringLiteral("(sem versão)") : infVersion));
    if (model != QLatin1String("65"))
        return refuse(QStringLiteral("modelo %1 não é NFC-e (modelo 65).")
                          .arg(model.isEmpty() ? QStringLiteral("(vazio)") : model));
    thread_local const QRegularExpression keyForm(QStringLiteral("^\\d{44}$"));
    if (!keyForm.match(idKey).hasMatch())
        return refuse(QStringLiteral("chave de acesso inválida no Id da nota: \"%1\".").arg(id));
    if (!sawProt)
        return refuse(QStringLiteral("NFC-e sem o protocolo de autorização (protNFe): não autorizada."));
    // Past this check d.key equals idKey, whether it was taken from chNFe or from the Id.
    if (!protKey.isEmpty() && protKey != idKey)
        return refuse(QStringLiteral("o protocolo é da chave %1, não desta nota.").arg(protKey));
    if (status != QLatin1String("100") && status != QLatin1String("150"))
        return refuse(QStringLiteral("NFC-e não autorizada (cStat %1%2).")
                          .arg(status.isEmpty() ? QStringLiteral("ausente") : status,
                               motive.isEmpty() ? QString() : QStringLiteral(": ") + motive));
    // tpAmb stands both in ide and in the protocol; a 2 in either is enough to refuse.
    if (environment == QLatin1String("2") || protEnvironment == QLatin1String("2"))
        return refuse(QStringLiteral("NFC-e emitida em ambiente de homologação (tpAmb 2): sem valor fiscal."));
    if (bad)
        return refuse(QStringLiteral("valor inválido em %1.").arg(badField));
    d.issued = localIssueTime(emissionText);
    if (!d.issued.isValid())
        return refuse(QStringLiteral("data de emissão (dhEmi) inválida: \"%1\".").arg(emissionText));
    if (d.cnpj.isEmpty())
        return refuse(QStringLiteral("NFC-e sem o CNPJ do emitente."));
    if (totProd < 0 || totNF < 0)
        return refuse(QStringLiteral("NFC-e sem os totais (ICMSTot vProd e vNF)."));
    d.gross = totProd;
    d.discount = totDesc;
    d.total = totNF;
    // Derived so that gross - discount + surcharge equals total: vProd 10000, vDesc 1000 and vNF
    // 9500 give 9500 - 9000 = 500. Freight, insurance and other charges contained in vNF therefore
    // end up here.
    d.surcharge = totNF - (totProd - totDesc);
    // Runs once, after the payments are complete, so that they add up to what was kept for the
    // sale and not to what was handed over.
    takeChange(d.payments, change);
    r.ok = true;
    return r;
}

}   // namespace zel::server::import
