/*
 * Reads a fiscal printer's record file line by line and hands over one ReadResult for each Z
 * reduction. An R02 opens a reduction in z, the R03 lines after it add their totals, and the next
 * R02 or the end of the file flushes it into a list. R07 payments wait in a second list, because
 * the reduction that owns one is known only when the operation counters of all reductions have
 * been read. The callback runs after both lists are complete, so a file refused as a whole
 * delivers nothing.
 */
#include "import/PrinterFileReader.h"

#include "import/Decimal.h"

#include <QDate>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace zel::server::import {

namespace {

// start counts from 0. Columns past the end of a short line give an empty or shortened text, not
// an error, so callers must check what they get.
QString field(const QString& line, int start, int width)
{
    return line.mid(start, width).trimmed();
}

bool digitsOnly(const QString& s)
{
    // An empty field is not a number: a blank column fails the check instead of passing as zero.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

// One Z reduction while its R03 records come.
struct Pending {
    // False until the first R02 and again after a flush, so an R03 without a reduction is skipped
    // and no reduction is stored twice.
    bool open = false;
    ReadResult r;
    int line = 0;
};

// The printer's name of a means of payment (as its set-up names it) to the standard code.
QString paymentCodeOf(const QString& name)
{
    // Splitting accents from their letters lets the pattern drop them along with digits and signs:
    // "Cartão Débito" becomes "CARTAO DEBITO" and gives 04. The first test that fits wins.
    QString n = name.normalized(QString::NormalizationForm_D).toUpper();
    n.remove(QRegularExpression(QStringLiteral("[^A-Z ]")));
    if (n.startsWith(QLatin1String("DINHEIRO")))
        return QStringLiteral("01");
    if (n.startsWith(QLatin1String("CHEQUE")))
        return QStringLiteral("02");
    if (n.contains(QLatin1String("CREDITO")))
        return QStringLiteral("03");
    if (n.contains(QLatin1String("DEBITO")))
        return QStringLiteral("04");
    if (n.contains(QLatin1String("PIX")))
        return QStringLiteral("17");
    if (n.contains(QLatin1String("VALE")))
        return QStringLiteral("10");
    return QStringLiteral("99");
}

// A partial total into the document: "01T1800" (ICMS 18,00%), "02S0500" (ISS), F/I/N (FS, IS,
// NS for services), Can-T/Can-S, DT/DS, AT/AS; others (OPNF, ...) are not sales.
bool addTotal(FiscalDocument& d, const QString& name, qint64 value)
{
    // The shape is two digits above 00, T or S, then the rate in four digits, in hundredths of a
    // percent. Names of another shape go on to the prefix tests below.
    if (name.size() == 7 && name.left(2).toInt() > 0 && (name[2] == QLatin1Char('T') || name[2] == QLatin1Char('S'))
        && digitsOnly(name.mid(3))) {
        const bool iss = name[2] == QLatin1Char('S');
        const qint64 rate = name.mid(3).toLongLong();
        // Adding 5000, half the divisor, rounds to the nearest cent: 1237 at rate 1800 is 2226600,
        // plus 5000 is 2231600, and the division gives 223.
        const qint64 amount = (value * rate + 5000) / 10000;   // the printer's total times its rate, to the cent
        for (TaxPart& t : d.taxes)
            if (t.tax == (iss ? QLatin1String("ISS") : QLatin1String("ICMS")) && t.rate == rate) {
                t.base += value;
                t.amount += amount;
                return true;
            }
        d.taxes.push_back({iss ? QStringLiteral("ISS") : QStringLiteral("ICMS"), rate, value, amount});
        if (iss)
            d.serviceTax += amount;
        return true;
    }
    const auto is = [&](const char* prefix) { return name.startsWith(QLatin1String(prefix)); };
    // These totals may carry a number after the letters, so they match by prefix: F1 and FS1 both
    // count as substitution. The discount and surcharge names further down must match whole.
    if (is("FS") || is("F"))
        d.substitution += value;
    else if (is("IS") || is("I"))
        d.exempt += value;
    else if (is("NS") || is("N"))
        d.notTaxed += value;
    else if (is("Can-"))
        d.cancelled += value;
    else if (name == QLatin1String("DT") || name == QLatin1String("DS"))
        d.discount += value;
    else if (name == QLatin1String("AT") || name == QLatin1String("AS"))
        d.surcharge += value;
    else
        return false;
    return true;
}

}   // namespace

QString readPrinterFile(const QByteArray& bytes, const std::function<void(ReadResult&&)>& each)
{
    // Latin-1 turns each byte into one character, which keeps the fixed columns in place when a
    // name has accented letters. The lines are views into text, so text must outlive them.
    const QString text = QString::fromLatin1(bytes);
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    QString serial, cnpj;
    Pending z;
    std::vector<ReadResult> reductions;   // a file holds one printer's month: a few dozen
    struct Paid {
        qint64 coo;
        QString code;
        qint64 amount;
    };
    std::vector<Paid> paid;
    // The total can only be worked out here, when the R03 lines are in: gross 100000, cancelled
    // 5000, discount 2000 and surcharge 500 give 93500. Refused reductions are stored too, with
    // their reason.
    const auto flush = [&] {
        if (!z.open)
            return;
        z.open = false;
        FiscalDocument& d = z.r.doc;
        d.total = d.gross - d.cancelled - d.discount + d.surcharge;
        reductions.push_back(std::move(z.r));
    };
    int number = 0;
    for (QStringView view : lines) {
        // Blank lines are counted as well, so that the numbers in the messages match the file.
        ++number;
        if (view.endsWith(QLatin1Char('\r')))
            view.chop(1);
        if (view.trimmed().isEmpty())
            continue;
        const QString line = view.toString();
        const QString type = line.left(3);
        if (number == 1 && type != QLatin1String("R01"))
            return QStringLiteral("arquivo do ECF sem o registro R01 na primeira linha.");
        if (type == QLatin1String("R01")) {
            if (number != 1)
                return QStringLiteral("registro R01 repetido na linha %1.").arg(number);
            serial = field(line, 3, 20);
            cnpj = field(line, 98, 14);
            if (serial.isEmpty())
                return QStringLiteral("registro R01 sem o número de fabricação do ECF.");
            continue;
        }
        if (type == QLatin1String("R02")) {
            // Stores the previous reduction before z is overwritten.
            flush();
            z = Pending();
            z.open = true;
            z.line = number;
            FiscalDocument& d = z.r.doc;
            d.kind = DocumentKind::PrinterZ;
            d.cnpj = cnpj;
            d.series = field(line, 3, 20);
            d.number = field(line, 46, 6);
            d.operationCounter = field(line, 52, 9);
            d.restartCounter = field(line, 61, 6);
            const QString day = field(line, 67, 8);
            // The counters and the day: a CRZ repeated on another day is a Z reduction of its own,
            // which the pre-validation then finds (RZ03).
            d.key = QStringLiteral("ECF %1 CRZ %2 %3").arg(d.series, d.number, day);
            z.r.document = QStringLiteral("Redução Z CRZ %1 do ECF %2 (linha %3)").arg(d.number, d.series).arg(number);
            const QDate date = QDate::fromString(day, QStringLiteral("yyyyMMdd"));
            const auto refuse = [&](const QString& reason) {
                z.r.ok = false;
                z.r.reason = reason;
            };
            z.r.ok = true;
            // The gross sales end at offset 102, so 103 characters hold what is read here. The
            // tests form one chain, and only the first failure becomes the reason.
            if (line.size() < 103)
                refuse(
                    QStringLiteral("registro R02 curto demais (%1 caracteres; o leiaute tem 104).").arg(line.size()));
            else if (d.series != serial)
                refuse(
                    QStringLiteral("o registro R02 é do ECF %1, não do ECF %2 do registro R01.").arg(d.series, serial));
            else if (!digitsOnly(d.number) || !digitsOnly(d.restartCounter) || !digitsOnly(d.operationCounter))
                refuse(QStringLiteral("contadores (CRZ, COO, CRO) inválidos no registro R02."));
            else if (!date.isValid())
                refuse(QStringLiteral("data do movimento inválida no registro R02: \"%1\".").arg(day));
            else if (!parseDecimal(field(line, 89, 12) + QLatin1Char('.') + field(line, 101, 2), 2, &d.gross))
                refuse(QStringLiteral("venda bruta diária inválida no registro R02."));
            d.issued = QDateTime(date, QTime(0, 0), Qt::UTC);
            continue;
        }
        if (type == QLatin1String("R03")) {
            // Once a reduction is refused its remaining R03 lines are skipped, which keeps the
            // first reason.
            if (!z.open || !z.r.ok)
                continue;
            if (field(line, 46, 6) != z.r.doc.number) {
                z.r.ok = false;
                z.r.reason = QStringLiteral("registro R03 da linha %1 não é da Redução Z de CRZ %2.")
                                 .arg(number)
                                 .arg(z.r.doc.number);
                continue;
            }
            const QString name = field(line, 52, 7);
            qint64 value = 0;
            // The file has no decimal point; the last two digits are cents. 0000000012345 becomes
            // 00000000123.45, stored as 12345.
            const QString amount = field(line, 59, 13);
            if (!digitsOnly(amount)
                || !parseDecimal(amount.left(amount.size() - 2) + QLatin1Char('.') + amount.right(2), 2, &value)) {
                z.r.ok = false;
                z.r.reason = QStringLiteral("valor inválido no totalizador %1 (linha %2).").arg(name).arg(number);
                continue;
            }
            // A name that addTotal does not know is no sale, so its answer is ignored.
            addTotal(z.r.doc, name, value);
            continue;
        }
        if (type == QLatin1String("R07")) {
            // A payment of a receipt: its COO places it in the Z reduction that closed it.
            const QString coo = field(line, 46, 9), amount = field(line, 85, 13), back = field(line, 99, 13);
            qint64 value = 0, reversed = 0;
            // A broken R07 refuses the whole file, while a broken R03 refuses only its reduction.
            if (!digitsOnly(coo) || !digitsOnly(amount)
                || !parseDecimal(amount.left(amount.size() - 2) + QLatin1Char('.') + amount.right(2), 2, &value))
                return QStringLiteral("registro R07 inválido na linha %1 do arquivo do ECF.").arg(number);
            // An S at offset 98 announces an amount to take off again: 5000 paid with 2000 back
            // counts as 3000.
            if (field(line, 98, 1) == QLatin1String("S") && digitsOnly(back))
                parseDecimal(back.left(back.size() - 2) + QLatin1Char('.') + back.right(2), 2, &reversed);
            paid.push_back({coo.toLongLong(), paymentCodeOf(field(line, 70, 15)), value - reversed});
            continue;
        }
        if (type.size() == 3 && type[0] == QLatin1Char('R') && type[1].isDigit() && type[2].isDigit())
            continue;   // R04, R05, R06: receipts and other documents, not read
        return QStringLiteral("registro desconhecido \"%1\" na linha %2 do arquivo do ECF.").arg(type).arg(number);
    }
    // No R02 follows the last reduction, so it has to be stored here.
    flush();
    for (const Paid& p : paid) {
        ReadResult* owner = nullptr;   // the first Z reduction after the payment
        for (ReadResult& r : reductions) {
            const qint64 coo = r.doc.operationCounter.toLongLong();
            // The smallest counter above the payment's COO wins: with reductions at 120 and 250, a
            // payment at 130 goes to 250 and one at 100 goes to 120. A counter that is not a
            // number converts to 0 and so never owns a payment.
            if (coo > p.coo && (!owner || coo < owner->doc.operationCounter.toLongLong()))
                owner = &r;
        }
        if (!owner)
            continue;   // a receipt after the file's last Z reduction: its day is in the next file
        std::vector<PaymentPart>& pays = owner->doc.payments;
        auto it = std::find_if(pays.begin(), pays.end(), [&](const PaymentPart& x) { return x.code == p.code; });
        if (it == pays.end())
            pays.push_back({p.code, p.amount});
        else
            it->amount += p.amount;
    }
    for (ReadResult& r : reductions)
        each(std::move(r));
    return {};
}

}   // namespace zel::server::import
