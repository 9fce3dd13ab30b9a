/*
 * Builds in memory the fiscal XML documents and the zip archives that the import tests feed in.
 * Each builder takes a Receipt, sums it in whole cents and fills an XML template, so item lines,
 * totals and payments agree unless the receipt overrides them. Documents are tied together by the
 * access key, which is computed afresh from the receipt each time. A cancellation therefore
 * matches its sale only if it is given a receipt with the same date, CNPJ, number and, for NFC-e,
 * model and series, or for SAT the same serial.
 */
#include "Documents.h"

#include <zip.h>

#include <stdexcept>

namespace importtest {

namespace {

// Check digit: the digits are weighted from the right with 2 to 9, over and over, and the sum is
// taken modulo 11. For "123" the sum is 3*2 + 2*3 + 1*4 = 16, the rest 5 and the digit 6. A rest
// of 0 or 1 would give 11 or 10, so it becomes 0. The input must be digits only.
QString modulo11(const QString& digits)
{
    int weight = 2, sum = 0;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i].unicode() - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    return QString::number(rest < 2 ? 0 : 11 - rest);
}

// Rounds instead of truncating, because 0.29 * 100 is slightly under 29 as a double. Empty text
// means zero, which lets optional amounts be left out.
qint64 cents(const QString& text)
{
    return text.isEmpty() ? 0 : qRound64(text.toDouble() * 100);
}

// The cents are padded to two digits, so 705 becomes "7.05". It is meant for amounts of zero or
// more.
QString money(qint64 c)
{
    return QStringLiteral("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0'));
}

struct Totals {
    qint64 prod = 0, desc = 0, icms = 0, nf = 0;
};

// Tax arises only on items with CST 00, on the value after discount: 10.00 less 1.00 at 18 percent
// is 900 * 18 / 100 = 162 cents. It is rounded per item before summing, just as the builders round
// each line, so the total matches the lines. A tax given in the item replaces the computed one.
Totals totals(const Receipt& r)
{
    Totals t;
    for (const Item& i : r.items) {
        t.prod += cents(i.value);
        t.desc += cents(i.discount);
        if (i.cst == QLatin1String("00"))
            t.icms += i.tax.isEmpty() ? qRound64(double(cents(i.value) - cents(i.discount)) * i.rate.toDouble() / 100.0)
                                      : cents(i.tax);
    }
    t.nf = t.prod - t.desc;
    return t;
}

// The parts add up to 2 + 4 + 14 + 2 + 3 + 9 + 1 + 8 = 43 digits, and the check digit makes 44.
// Only the number is padded here, so the callers must pass the other parts at full width. The
// number is used twice, the second time as the eight-digit code.
QString keyOf(const QString& uf, const QDate& d, const QString& cnpj, const QString& model, const QString& series,
              int number)
{
    const QString base = uf + d.toString(QStringLiteral("yyMM")) + cnpj + model + series
                         + QStringLiteral("%1").arg(number, 9, 10, QLatin1Char('0')) + QStringLiteral("1")
                         + QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
    return base + modulo11(base);
}

}   // namespace

QString accessKey(const Receipt& r)
{
    return keyOf(QStringLiteral("35"), r.issued.date(), r.cnpj, r.model,
                 QStringLiteral("%1").arg(r.series, 3, 10, QLatin1Char('0')), r.number);
}

// The model is fixed at 59 and the last three digits of the serial stand where NFC-e has its
// series, so the receipt's own model and series have no effect.
QString satKey(const Receipt& r, const QString& serial)
{
    return keyOf(QStringLiteral("35"), r.issued.date(), r.cnpj, QStringLiteral("59"), serial.right(3), r.number);
}

// With r.protocol unset the result is a bare NFe without the authorisation that wraps it, as the
// WithoutProtocol case needs.
QByteArray nfce(const Receipt& r)
{
    const Totals t = totals(r);
    const QString key = accessKey(r);
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    const bool proc = r.protocol;
    if (proc)
        x += QStringLiteral("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"%1\">").arg(r.version);
    // The namespace goes on NFe only when there is no nfeProc around it to inherit from. The arg
    // calls depend on their order, since each fills the lowest markers still open: %1 to %4, then
    // the series, the number, and %7 to %9.
    x += QStringLiteral("<NFe%1><infNFe Id=\"NFe%2\" versao=\"%3\"><ide><cUF>35</cUF><mod>%4</mod><serie>%5</serie>"
                        "<nNF>%6</nNF><dhEmi>%7%8</dhEmi><tpAmb>1</tpAmb></ide>"
                        "<emit><CNPJ>%9</CNPJ><xNome>LOJA</xNome></emit>")
             .arg(proc ? QString() : QStringLiteral(" xmlns=\"http://www.portalfiscal.inf.br/nfe\""), key, r.version,
                  r.model)
             .arg(r.series)
             .arg(r.number)
             .arg(r.issued.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), r.offset, r.cnpj);
    int n = 0;
    for (const Item& i : r.items) {
        const qint64 value = cents(i.value) - cents(i.discount);
        x += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%1</cProd><xProd>ITEM</xProd><vProd>%2</vProd>")
                 .arg(++n)
                 .arg(i.value);
        if (!i.discount.isEmpty())
            x += QStringLiteral("<vDesc>%1</vDesc>").arg(i.discount);
        x += QStringLiteral("</prod><imposto><ICMS>");
        // For any other CST the code is also part of the element name, so "40" gives ICMS40 and no
        // tax fields.
        if (i.cst == QLatin1String("00"))
            x += QStringLiteral("<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>%1</vBC><pICMS>%2</pICMS>"
                                "<vICMS>%3</vICMS></ICMS00>")
                     .arg(money(value), i.rate,
                          i.tax.isEmpty() ? money(qRound64(double(value) * i.rate.toDouble() / 100.0)) : i.tax);
        else
            x += QStringLiteral("<ICMS%1><orig>0</orig><CST>%1</CST></ICMS%1>").arg(i.cst);
        x += QStringLiteral("</ICMS></imposto></det>");
    }
    x += QStringLiteral(
             "<total><ICMSTot><vICMS>%1</vICMS><vProd>%2</vProd><vDesc>%3</vDesc><vNF>%4</vNF></ICMSTot></total>")
             .arg(money(t.icms), money(t.prod), money(t.desc), money(t.nf));
    x += QStringLiteral("<pag>");
    // A payment without an amount covers the whole total plus the change: 10.00 with 2.00 change
    // is paid as 12.00. With several payments, give the amounts, or each one will carry the full
    // sum.
    for (const Payment& p : r.payments)
        x += QStringLiteral("<detPag><tPag>%1</tPag><vPag>%2</vPag></detPag>")
                 .arg(p.code, p.amount.isEmpty() ? money(t.nf + cents(r.change)) : p.amount);
    if (!r.change.isEmpty())
        x += QStringLiteral("<vTroco>%1</vTroco>").arg(r.change);
    x += QStringLiteral("</pag></infNFe></NFe>");
    // A status other than 100 changes only the code and its text; the protocol block is still
    // there, so the import has to read cStat to tell a rejected receipt.
    if (proc)
        x += QStringLiteral(
                 "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><chNFe>%1</chNFe><nProt>1352600000%2</nProt>"
                 "<cStat>%3</cStat><xMotivo>%4</xMotivo></infProt></protNFe></nfeProc>")
                 .arg(key)
                 .arg(r.number, 5, 10, QLatin1Char('0'))
                 .arg(r.status, r.status == QLatin1String("100") ? QStringLiteral("Autorizado o uso da NF-e")
                                                                 : QStringLiteral("Rejeição: Duplicidade de NF-e"));
    return x.toUtf8();
}

// The status goes into the reply (retEvento) alone, so a rejected cancellation differs from an
// accepted one just by its cStat. The time is written as given with a fixed -03:00, whatever
// r.offset says.
QByteArray nfceCancel(const Receipt& r, const QDateTime& when, const QString& status)
{
    const QString key = accessKey(r);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                          "<evento versao=\"1.00\"><infEvento Id=\"ID110111%101\"><cOrgao>35</cOrgao><tpAmb>1</tpAmb>"
                          "<CNPJ>%2</CNPJ><chNFe>%1</chNFe><dhEvento>%3-03:00</dhEvento><tpEvento>110111</tpEvento>"
                          "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
                          "<descEvento>Cancelamento</descEvento><nProt>135260000000001</nProt>"
                          "<xJust>Erro na digitacao do pedido</xJust></detEvento></infEvento></evento>"
                          "<retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><cOrgao>35</cOrgao><cStat>%4</cStat>"
                          "<xMotivo>Evento registrado</xMotivo><chNFe>%1</chNFe><tpEvento>110111</tpEvento>"
                          "<nSeqEvento>1</nSeqEvento></infEvento></retEvento></procEventoNFe>")
        .arg(key, r.cnpj, when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), status)
        .toUtf8();
}

// The receipt's protocol and status are not used here, and the date and time go in separate fields
// without an offset. The register is always 002, which lets a receipt with an unknown serial still
// find its register.
QByteArray sat(const Receipt& r, const QString& serial, const QString& version)
{
    const Totals t = totals(r);
    QString x =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe Id=\"CFe%1\" versao=\"%2\" "
                       "versaoDadosEnt=\"0.08\" versaoSB=\"010000\"><ide><cUF>35</cUF><cNF>123456</cNF>"
                       "<mod>59</mod><nserieSAT>%3</nserieSAT><nCFe>%4</nCFe><dEmi>%5</dEmi><hEmi>%6</hEmi>"
                       "<cDV>1</cDV><tpAmb>1</tpAmb><numeroCaixa>002</numeroCaixa></ide>"
                       "<emit><CNPJ>%7</CNPJ><xNome>LOJA</xNome></emit><dest/>")
            .arg(satKey(r, serial), version, serial)
            .arg(r.number, 6, 10, QLatin1Char('0'))
            .arg(r.issued.toString(QStringLiteral("yyyyMMdd")), r.issued.toString(QStringLiteral("HHmmss")), r.cnpj);
    int n = 0;
    for (const Item& i : r.items) {
        const qint64 value = cents(i.value) - cents(i.discount);
        x += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%1</cProd><xProd>ITEM</xProd><vProd>%2</vProd>")
                 .arg(++n)
                 .arg(i.value);
        if (!i.discount.isEmpty())
            x += QStringLiteral("<vDesc>%1</vDesc>").arg(i.discount);
        x += QStringLiteral("<vItem>%1</vItem></prod><imposto><ICMS>").arg(money(value));
        // Unlike in nfce(), every CST other than 00 goes under the same ICMS40 element, with the
        // code only in CST.
        if (i.cst == QLatin1String("00"))
            x += QStringLiteral("<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>%1</pICMS><vICMS>%2</vICMS></ICMS00>")
                     .arg(i.rate, i.tax.isEmpty() ? money(qRound64(double(value) * i.rate.toDouble() / 100.0)) : i.tax);
        else
            x += QStringLiteral("<ICMS40><Orig>0</Orig><CST>%1</CST></ICMS40>").arg(i.cst);
        x += QStringLiteral("</ICMS></imposto></det>");
    }
    x += QStringLiteral("<total><ICMSTot><vICMS>%1</vICMS><vProd>%2</vProd><vDesc>%3</vDesc><vPIS>0.00</vPIS>"
                        "<vCOFINS>0.00</vCOFINS><vPISST>0.00</vPISST><vCOFINSST>0.00</vCOFINSST><vOutro>0.00</vOutro>"
                        "</ICMSTot><vCFe>%4</vCFe></total><pgto>")
             .arg(money(t.icms), money(t.prod), money(t.desc), money(t.nf));
    for (const Payment& p : r.payments)
        x += QStringLiteral("<MP><cMP>%1</cMP><vMP>%2</vMP></MP>")
                 .arg(p.code, p.amount.isEmpty() ? money(t.nf + cents(r.change)) : p.amount);
    x += QStringLiteral("<vTroco>%1</vTroco></pgto></infCFe></CFe>")
             .arg(r.change.isEmpty() ? QStringLiteral("0.00") : r.change);
    return x.toUtf8();
}

QByteArray satCancel(const Receipt& r, const QDateTime& when, const QString& serial)
{
    // The cancellation is a document with a key of its own, so its number is moved by 500000:
    // receipt 2 is cancelled by 500002. The copy keeps the sale's issue date in that key, while
    // dEmi and hEmi come from when. chCanc names the sale being cancelled.
    Receipt c = r;
    c.number = r.number + 500000;
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc><infCFe Id=\"CFe%1\" chCanc=\"CFe%2\">"
               "<dEmi>%3</dEmi><hEmi>%4</hEmi><ide><cUF>35</cUF><mod>59</mod><nserieSAT>%5</nserieSAT>"
               "<nCFe>%6</nCFe><dEmi>%3</dEmi><hEmi>%4</hEmi><tpAmb>1</tpAmb><numeroCaixa>002</numeroCaixa></ide>"
               "<emit><CNPJ>%7</CNPJ></emit><total><vCFe>0.00</vCFe></total></infCFe></CFeCanc>")
        .arg(satKey(c, serial), satKey(r, serial), when.toString(QStringLiteral("yyyyMMdd")),
             when.toString(QStringLiteral("HHmmss")), serial)
        .arg(c.number % 1000000, 6, 10, QLatin1Char('0'))
        .arg(r.cnpj)
        .toUtf8();
}

QByteArray zip(const std::vector<std::pair<QString, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!z)
        throw std::runtime_error("zip_open_from_source");
    // zip_close releases the archive's hold on the source. This extra reference keeps the buffer
    // alive so that it can be read back, and zip_source_free gives it up at the end.
    zip_source_keep(out);
    std::vector<QByteArray> kept;   // libzip reads the buffers at close
    kept.reserve(entries.size());
    for (const auto& [name, bytes] : entries) {
        // Adds an entry for the folder itself: "dezembro/16/a.xml" gives "dezembro/16". A second
        // file in that folder makes this call fail because the entry exists, which does no harm,
        // so the result is not checked.
        if (name.contains(QLatin1Char('/')))
            zip_dir_add(z, name.section(QLatin1Char('/'), 0, -2).toUtf8().constData(), ZIP_FL_ENC_UTF_8);
        kept.push_back(bytes);
        // The last argument 0 leaves the bytes owned by kept, which must therefore outlive
        // zip_close.
        zip_source_t* s = zip_source_buffer(z, kept.back().constData(), zip_uint64_t(kept.back().size()), 0);
        zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (zip_close(z) != 0)
        throw std::runtime_error("zip_close");
    // Only after zip_close does the source hold the finished archive. It is opened anew, and its
    // size is found by seeking to the end, before going back to the start to read.
    zip_source_open(out);
    zip_source_seek(out, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(out);
    zip_source_seek(out, 0, SEEK_SET);
    QByteArray result(qsizetype(size), Qt::Uninitialized);
    zip_source_read(out, result.data(), zip_uint64_t(size));
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&error);
    return result;
}

}   // namespace importtest
