/*
 * Builds a FiscalDocument from a CF-e SAT or from its cancellation. Both readers share readBody,
 * which walks the XML once from the root's start tag, writes plain fields straight into the
 * document, keeps those that need a check in a Reading, and has closeItem book an item at the end
 * of its det. The callers then test the Reading in a fixed order and return at the first refusal.
 * readBody returns nothing, so a caller must look at xml.hasError() before using the results.
 */
#include "import/SatReader.h"

#include "import/Decimal.h"
#include "import/IcmsClass.h"
#include "import/ReceiptParts.h"
#include "import/XmlPath.h"

#include <QRegularExpression>

namespace zel::server::import {

namespace {

// A value here is the name's position in the list of makePath plus one, and 0 stands for an
// unlisted name: infCFe is 1, ide is 2. Both must keep the same order.
enum Tag {
    Other,
    InfCFe,
    Ide,
    Mod,
    NSerieSat,
    NCFe,
    DEmi,
    HEmi,
    NumeroCaixa,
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
    VItem,
    VRatDesc,
    VRatAcr,
    Imposto,
    Icms,
    Cst,
    Csosn,
    PIcms,
    VIcms,
    Issqn,
    VBC,
    VAliq,
    VIssqn,
    Total,
    IcmsTot,
    VCFe,
    DescAcrEntr,
    VDescSubtot,
    VAcresSubtot,
    Pgto,
    MP,
    CMP,
    VMP,
    VTroco,
};

XmlPath makePath()
{
    return XmlPath({"infCFe",      "ide",         "mod",          "nserieSAT", "nCFe",   "dEmi",    "hEmi",
                    "numeroCaixa", "tpAmb",       "emit",         "CNPJ",      "dest",   "CPF",     "xNome",
                    "det",         "prod",        "vProd",        "vDesc",     "vOutro", "vItem",   "vRatDesc",
                    "vRatAcr",     "imposto",     "ICMS",         "CST",       "CSOSN",  "pICMS",   "vICMS",
                    "ISSQN",       "vBC",         "vAliq",        "vISSQN",    "total",  "ICMSTot", "vCFe",
                    "DescAcrEntr", "vDescSubtot", "vAcresSubtot", "pgto",      "MP",     "cMP",     "vMP",
                    "vTroco"});
}

// Names the containers; the other tags are read as text. A container added to Tag but not listed
// here would go to readElementText, which raises an error at its first child.
bool isLeaf(int tag)
{
    switch (tag) {
    // Unlisted names count as containers because they may have children: the walk passes through
    // them and still finds known tags inside, such as infCFe below the root.
    case Other:
    case InfCFe:
    case Ide:
    case Emit:
    case Dest:
    case Det:
    case Prod:
    case Imposto:
    case Icms:
    case Issqn:
    case Total:
    case IcmsTot:
    case DescAcrEntr:
    case Pgto:
    case MP:
        return false;
    default:
        return true;
    }
}

struct Item {
    // -1 in value means that no vItem was read, which closeItem must tell apart from an item worth
    // 0.
    qint64 prod = 0, desc = 0, other = 0, value = -1, ratDesc = 0, ratAcr = 0;
    QString cst;
    qint64 icmsRate = 0, icmsAmount = 0;
    bool service = false;
    // -1 means that no vBC was read, while a vBC of 0 counts as a real base.
    qint64 issBase = -1, issRate = 0, issAmount = 0;
};

void closeItem(const Item& item, FiscalDocument& doc)
{
    // vItem, when present, replaces the sum of prod, desc and other; ratDesc and ratAcr apply in
    // both cases. With prod 10000, desc 1000, ratDesc 500 and no vItem, the value is 9000 - 500 =
    // 8500.
    const qint64 value =
        (item.value >= 0 ? item.value : item.prod - item.desc + item.other) - item.ratDesc + item.ratAcr;
    if (item.service) {
        // The base is capped at the item's value and the rest becomes exempt: a value of 10000
        // with vBC 6000 gives 6000 and 4000. A vBC of 0 makes the whole value exempt; without a
        // vBC the whole value is the base.
        const qint64 base = item.issBase >= 0 && item.issBase < value ? item.issBase : value;
        addTax(doc.taxes, QStringLiteral("ISS"), item.issRate, base, item.issAmount);
        doc.serviceTax += item.issAmount;
        doc.exempt += value - base;
        return;
    }
    switch (icmsClass(item.cst, item.icmsRate)) {
    case IcmsClass::Taxed:
        // The whole value is the base, since this pass reads vBC only under ISSQN; nothing goes to
        // exempt here.
        addTax(doc.taxes, QStringLiteral("ICMS"), item.icmsRate, value, item.icmsAmount);
        break;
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

// An empty answer means that the version is accepted; otherwise the text is the reason to refuse.
QString versionRefusal(const QString& version)
{
    if (version == QLatin1String("0.07") || version == QLatin1String("0.08"))
        return {};
    return QStringLiteral("versão de leiaute do CF-e %1 não suportada (aceitas: 0.07 e 0.08).")
        .arg(version.isEmpty() ? QStringLiteral("(sem versão)") : version);
}

// Joins both fields before parsing, so a time of 101500 becomes 10:15:00 on the given day. If
// either is missing the text does not fit the format and the result is invalid, which callers must
// test.
QDateTime satTime(const QString& day, const QString& time)
{
    const QDateTime t = QDateTime::fromString(day + time, QStringLiteral("yyyyMMddHHmmss"));
    return t.isValid() ? QDateTime(t.date(), t.time(), Qt::UTC) : QDateTime();   // a wall clock, never moved
}

// Returns the 44 digits without the CFe prefix, or an empty string for another form; callers take
// an empty key as the sign of a bad Id.
QString keyOf(const QString& id)
{
    thread_local const QRegularExpression form(QStringLiteral("^CFe(\\d{44})$"));
    const QRegularExpressionMatch m = form.match(id);
    return m.hasMatch() ? m.captured(1) : QString();
}

struct Reading {
    QString id, version, cancels, model, environment, day, time;
    // -1 marks the two totals that a receipt must have; the other amounts count as 0 when absent.
    qint64 totProd = -1, totDesc = 0, subtotalDesc = 0, subtotalAcr = 0, totCfe = -1, change = 0;
    bool bad = false;
    QString badField;
};

// The pass shared by the CF-e and its cancellation (which carries only ide, emit and total).
void readBody(QXmlStreamReader& xml, FiscalDocument& d, Reading& g)
{
    XmlPath path = makePath();
    // The caller has already consumed the root's start tag, so it is pushed here; its end tag
    // empties the path and ends the pass.
    path.push(xml.name());
    Item item;
    // Reading goes on after a bad number, so the identifying fields are still filled and a refusal
    // can name the receipt. A later bad field overwrites the name of an earlier one.
    const auto money = [&](const QString& text, qint64* out, const char* field) {
        if (!parseDecimal(text, 2, out)) {
            g.bad = true;
            g.badField = QString::fromLatin1(field);
        }
    };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) {
            // Must run before pop, while at(0) is still the det being closed.
            if (path.at(0) == Det)
                closeItem(item, d);
            path.pop();
            if (path.depth() == 0)
                return;
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        const int tag = path.tagOf(xml.name());
        const int parent = path.at(0);
        // Attributes can be had only while the reader stands on the start tag, so they are taken
        // before the next read.
        if (tag == InfCFe) {
            g.id = xml.attributes().value(QLatin1String("Id")).toString();
            g.version = xml.attributes().value(QLatin1String("versao")).toString();
            g.cancels = xml.attributes().value(QLatin1String("chCanc")).toString();
        } else if (tag == Det) {
            // Clears the previous item, whose amounts would otherwise be booked again with this
            // one.
            item = Item();
        }
        // An element pushed here is popped at its own end tag. A text element does not reach the
        // path, because readElementText below consumes its end tag.
        if (!isLeaf(tag)) {
            path.push(xml.name());
            continue;
        }
        const QString text = xml.readElementText().trimmed();
        if (xml.hasError())
            return;
        const bool inDet = path.inside(Det);
        switch (tag) {
        case Mod:
            if (parent == Ide)
                g.model = text;
            break;
        case NSerieSat:
            if (parent == Ide)
                d.series = text;
            break;
        case NCFe:
            if (parent == Ide)
                d.number = text;
            break;
        case DEmi:
            if (parent == Ide)
                g.day = text;
            break;
        case HEmi:
            if (parent == Ide)
                g.time = text;
            break;
        case NumeroCaixa:
            if (parent == Ide)
                d.registerNumber = text;
            break;
        case TpAmb:
            if (parent == Ide)
                g.environment = text;
            break;
        case Cnpj:
            if (parent == Emit)
                d.cnpj = text;
            else if (parent == Dest)
                d.customerId = text;
            break;
        case Cpf:
            if (parent == Dest)
                d.customerId = text;
            break;
        case XNome:
            if (parent == Dest)
                d.customerName = text;
            break;
        case VProd:
            if (parent == Prod)
                money(text, &item.prod, "vProd");
            else if (parent == IcmsTot)
                money(text, &g.totProd, "vProd");
            break;
        case VDesc:
            if (parent == Prod)
                money(text, &item.desc, "vDesc");
            else if (parent == IcmsTot)
                money(text, &g.totDesc, "vDesc");
            break;
        case VOutro:
            if (parent == Prod)
                money(text, &item.other, "vOutro");
            break;
        case VItem:
            if (parent == Prod)
                money(text, &item.value, "vItem");
            break;
        case VRatDesc:
            if (parent == Prod)
                money(text, &item.ratDesc, "vRatDesc");
            break;
        case VRatAcr:
            if (parent == Prod)
                money(text, &item.ratAcr, "vRatAcr");
            break;
        case Cst:
        case Csosn:
            // The code lies in a group under ICMS and not directly in it, hence the test on the
            // whole path instead of the parent. The same names under other taxes are left out.
            if (inDet && path.inside(Icms))
                item.cst = text;
            break;
        case PIcms:
            if (inDet && path.inside(Icms) && !parseDecimal(text, 2, &item.icmsRate)) {
                g.bad = true;
                g.badField = QStringLiteral("pICMS");
            }
            break;
        case VIcms:
            if (inDet && path.inside(Icms))
                money(text, &item.icmsAmount, "vICMS");
            break;
        case VBC:
            if (inDet && parent == Issqn)
                money(text, &item.issBase, "vBC");
            break;
        case VAliq:
            if (inDet && parent == Issqn) {
                // Either vAliq or vISSQN makes the item a service; a vBC alone does not.
                item.service = true;
                if (!parseDecimal(text, 2, &item.issRate)) {
                    g.bad = true;
                    g.badField = QStringLiteral("vAliq");
                }
            }
            break;
        case VIssqn:
            if (inDet && parent == Issqn) {
                item.service = true;
                money(text, &item.issAmount, "vISSQN");
            }
            break;
        case VCFe:
            if (parent == Total)
                money(text, &g.totCfe, "vCFe");
            break;
        case VDescSubtot:
            if (parent == DescAcrEntr)
                money(text, &g.subtotalDesc, "vDescSubtot");
            break;
        case VAcresSubtot:
            if (parent == DescAcrEntr)
                money(text, &g.subtotalAcr, "vAcresSubtot");
            break;
        case CMP:
            // Starts a payment whose amount the following vMP fills in, so cMP has to come before
            // its vMP.
            if (parent == MP)
                d.payments.push_back({text, 0});
            break;
        case VMP:
            if (parent == MP && !d.payments.empty())
                money(text, &d.payments.back().amount, "vMP");
            break;
        case VTroco:
            if (parent == Pgto)
                money(text, &g.change, "vTroco");
            break;
        default:
            break;
        }
    }
}

}   // namespace

ReadResult readSatCfe(QXmlStreamReader& xml)
{
    ReadResult r;
    FiscalDocument& d = r.doc;
    d.kind = DocumentKind::Sat;
    Reading g;
    readBody(xml, d, g);
    if (xml.hasError())
        return r;
    const auto refuse = [&](const QString& reason) {
        r.ok = false;
        r.reason = reason;
        return r;
    };
    // An Id of the wrong form gives an empty key, which is refused further down. Until then the
    // label falls back on the receipt number, so a refusal for version or model still names the
    // receipt.
    d.key = keyOf(g.id);
    bool numeric = false;
    // Text that does not convert is kept as written.
    if (const qint64 n = d.number.toLongLong(&numeric); numeric)
        d.number = QString::number(n);   // "000123": the receipt number 123
    r.document = d.key.isEmpty() ? QStringLiteral("CF-e nº %1").arg(d.number) : d.key;
    if (const QString v = versionRefusal(g.version); !v.isEmpty())
        return refuse(v);
    if (g.model != QLatin1String("59"))
        return refuse(QStringLiteral("modelo %1 não é CF-e SAT (modelo 59).")
                          .arg(g.model.isEmpty() ? QStringLiteral("(vazio)") : g.model));
    if (d.key.isEmpty())
        return refuse(QStringLiteral("chave do CF-e inválida no Id: \"%1\".").arg(g.id));
    if (g.environment == QLatin1String("2"))
        return refuse(QStringLiteral("CF-e emitido em ambiente de testes (tpAmb 2): sem valor fiscal."));
    // Comes after the checks on version, model, key and environment, so a receipt from the test
    // environment is refused for that and not for a bad amount.
    if (g.bad)
        return refuse(QStringLiteral("valor inválido em %1.").arg(g.badField));
    d.issued = satTime(g.day, g.time);
    if (!d.issued.isValid())
        return refuse(QStringLiteral("data e hora de emissão (dEmi, hEmi) inválidas: \"%1 %2\".").arg(g.day, g.time));
    if (d.cnpj.isEmpty())
        return refuse(QStringLiteral("CF-e sem o CNPJ do emitente."));
    if (d.series.isEmpty())
        return refuse(QStringLiteral("CF-e sem o número de série do SAT (nserieSAT)."));
    if (g.totProd < 0 || g.totCfe < 0)
        return refuse(QStringLiteral("CF-e sem os totais (ICMSTot vProd e vCFe)."));
    d.gross = g.totProd;
    // The discount has two sources, the one in ICMSTot and the one on the subtotal: vDesc 500 and
    // vDescSubtot 1000 give 1500.
    d.discount = g.totDesc + g.subtotalDesc;
    d.total = g.totCfe;
    // The remainder between vCFe and the net: with gross 10000, discount 1500 and vCFe 9000 it is
    // 9000 - 8500 = 500, so that gross - discount + surcharge gives total again.
    d.surcharge = g.totCfe - (d.gross - d.discount);
    // Needs the full list of payments, so it cannot run during the pass.
    takeChange(d.payments, g.change);
    r.ok = true;
    return r;
}

// Gross, discount and total are not set here; what matters is cancelsKey, which names the receipt
// that is cancelled.
ReadResult readSatCancel(QXmlStreamReader& xml)
{
    ReadResult r;
    FiscalDocument& d = r.doc;
    d.kind = DocumentKind::SatCancel;
    Reading g;
    readBody(xml, d, g);
    if (xml.hasError())
        return r;
    const auto refuse = [&](const QString& reason) {
        r.ok = false;
        r.reason = reason;
        return r;
    };
    d.key = keyOf(g.id);
    d.cancelsKey = keyOf(g.cancels);
    // The label shows chCanc as written when it is not a well-formed key, so the refusal below
    // still points to something.
    r.document = QStringLiteral("cancelamento do CF-e %1").arg(d.cancelsKey.isEmpty() ? g.cancels : d.cancelsKey);
    // Unlike a receipt, a cancellation may lack versao; if it has one, the same two versions are
    // accepted.
    if (!g.version.isEmpty())
        if (const QString v = versionRefusal(g.version); !v.isEmpty())
            return refuse(v);
    if (d.cancelsKey.isEmpty())
        return refuse(QStringLiteral("chave do CF-e cancelado inválida (chCanc): \"%1\".").arg(g.cancels));
    // A cancellation without a usable Id gets a key made from the receipt's, with CANC in front so
    // that the two differ. The check above ensures that cancelsKey is not empty here.
    if (d.key.isEmpty())
        d.key = QStringLiteral("CANC") + d.cancelsKey;
    if (g.environment == QLatin1String("2"))
        return refuse(QStringLiteral("cancelamento emitido em ambiente de testes (tpAmb 2): sem valor fiscal."));
    d.issued = satTime(g.day, g.time);
    if (!d.issued.isValid())
        return refuse(
            QStringLiteral("data e hora do cancelamento (dEmi, hEmi) inválidas: \"%1 %2\".").arg(g.day, g.time));
    r.ok = true;
    return r;
}

}   // namespace zel::server::import
