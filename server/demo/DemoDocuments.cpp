#include "demo/DemoDocuments.h"

#include <QDir>
#include <QFile>
#include <QTime>

#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zel::server {

namespace {

// ---- the chain ------------------------------------------------------------------------------

enum class Kind { Nfce, Sat, Printer };

struct Register {
    QString code;
    QString name;
    Kind kind;
    int series = 0;     // NFC-e
    QString serial;     // SAT (9 digits) or printer (20 characters)
};

struct Shop {
    QString code;
    QString name;
    QString legalName;
    QString cnpjBase;   // 12 digits; the check digits are computed
    QString uf;
    QString cuf;
    QString city;       // IBGE code
    QString cityName;
    std::vector<Register> registers;
};

const std::vector<Shop>& chain()
{
    static const std::vector<Shop> shops = {
        {QStringLiteral("0101"), QStringLiteral("Loja Jardins"), QStringLiteral("MERCADO ZEL JARDINS LTDA"),
         QStringLiteral("455230010001"), QStringLiteral("SP"), QStringLiteral("35"), QStringLiteral("3550308"),
         QStringLiteral("SAO PAULO"),
         {{QStringLiteral("001"), QStringLiteral("Caixa 1 (NFC-e)"), Kind::Nfce, 1, {}},
          {QStringLiteral("002"), QStringLiteral("Caixa 2 (NFC-e)"), Kind::Nfce, 2, {}},
          {QStringLiteral("003"), QStringLiteral("Caixa 3 (SAT)"), Kind::Sat, 0, QStringLiteral("900100001")}}},
        {QStringLiteral("0102"), QStringLiteral("Loja Moema"), QStringLiteral("MERCADO ZEL MOEMA LTDA"),
         QStringLiteral("455230010002"), QStringLiteral("SP"), QStringLiteral("35"), QStringLiteral("3550308"),
         QStringLiteral("SAO PAULO"),
         {{QStringLiteral("001"), QStringLiteral("Caixa 1 (NFC-e)"), Kind::Nfce, 1, {}},
          {QStringLiteral("002"), QStringLiteral("Caixa 2 (SAT)"), Kind::Sat, 0, QStringLiteral("900100002")},
          {QStringLiteral("003"), QStringLiteral("Caixa 3 (ECF)"), Kind::Printer, 0, QStringLiteral("ZL010100000000010203")}}},
        {QStringLiteral("0103"), QStringLiteral("Loja Savassi"), QStringLiteral("MERCADO ZEL SAVASSI LTDA"),
         QStringLiteral("455230010003"), QStringLiteral("MG"), QStringLiteral("31"), QStringLiteral("3106200"),
         QStringLiteral("BELO HORIZONTE"),
         {{QStringLiteral("001"), QStringLiteral("Caixa 1 (NFC-e)"), Kind::Nfce, 1, {}},
          {QStringLiteral("002"), QStringLiteral("Caixa 2 (ECF)"), Kind::Printer, 0, QStringLiteral("ZL010100000000010301")}}},
    };
    return shops;
}

// Modulo 11 with weights 2..9 from the right (CNPJ, access keys).
int modulo11(const QString& digits)
{
    int sum = 0;
    int weight = 2;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i].unicode() - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

QString cnpjOf(const Shop& s)
{
    QString c = s.cnpjBase;
    c += QString::number(modulo11(c));
    c += QString::number(modulo11(c));
    return c;
}

// CPF check digits (weights 10.., then 11..).
QString cpf(quint64 n)
{
    QString d = QStringLiteral("%1").arg(n % 1000000000ull, 9, 10, QLatin1Char('0'));
    for (int round = 0; round < 2; ++round) {
        int sum = 0;
        const int first = 10 + round;
        for (int i = 0; i < d.size(); ++i)
            sum += (d[i].unicode() - '0') * (first - i);
        const int rest = (sum * 10) % 11;
        d += QString::number(rest == 10 ? 0 : rest);
    }
    return d;
}

// ---- deterministic numbers -------------------------------------------------------------------

class Random {
public:
    explicit Random(quint64 seed) : state_(seed) {}
    quint64 next()
    {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ull);   // splitmix64: the same on every platform
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    quint64 state_;
};

// ---- goods: prices whose tax is exact to the cent ---------------------------------------------

enum class Tax { Icms18, Icms7, Substitution, Exempt, NotTaxed };

struct Product {
    const char* code;
    const char* name;
    const char* ncm;
    qint64 price;   // cents: multiples of 50 at 18 %, of 100 at 7 %
    Tax tax;
};

const Product kProducts[] = {
    {"7891000100103", "ARROZ TIPO 1 5KG", "10063021", 2500, Tax::Icms7},
    {"7891000200207", "FEIJAO CARIOCA 1KG", "07133319", 800, Tax::Icms7},
    {"7891000300301", "CAFE TORRADO MOIDO 500G", "09012100", 1850, Tax::Icms18},
    {"7891000400405", "BISCOITO RECHEADO 140G", "19053100", 450, Tax::Icms18},
    {"7891000500509", "SABAO EM PO 1KG", "34022000", 1250, Tax::Icms18},
    {"7891000600603", "AZEITE EXTRA VIRGEM 500ML", "15091000", 3200, Tax::Icms18},
    {"7891000700707", "REFRIGERANTE COLA 2L", "22021000", 900, Tax::Substitution},
    {"7891000800801", "CERVEJA LATA 350ML", "22030000", 450, Tax::Substitution},
    {"7891000900905", "LEITE UHT INTEGRAL 1L", "04012010", 550, Tax::Exempt},
    {"7891001001008", "OVOS BRANCOS DUZIA", "04072100", 1200, Tax::Exempt},
    {"7891001101104", "REVISTA SEMANAL", "49021000", 1500, Tax::NotTaxed},
};

int rateOf(Tax t)
{
    return t == Tax::Icms18 ? 18 : t == Tax::Icms7 ? 7 : 0;
}

QString money(qint64 cents)
{
    const char* sign = cents < 0 ? "-" : "";
    const qint64 a = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3").arg(QLatin1String(sign)).arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

QString digits(qint64 n, int width)
{
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// ---- one receipt ------------------------------------------------------------------------------

struct Item {
    const Product* product;
    int quantity;
    qint64 value;      // vProd
    qint64 discount;   // vDesc
    qint64 tax;        // vICMS
};

struct Payment {
    QString code;      // tPag / cMP
    qint64 amount;
};

struct Receipt {
    int number;
    QDateTime issued;
    std::vector<Item> items;
    std::vector<Payment> payments;
    qint64 change = 0;
    QString customer;   // CPF or empty
    qint64 cnf = 0;     // the key's random code
    bool cancelled = false;
    QDateTime cancelledAt;

    qint64 gross() const
    {
        qint64 s = 0;
        for (const Item& i : items)
            s += i.value;
        return s;
    }
    qint64 discounts() const
    {
        qint64 s = 0;
        for (const Item& i : items)
            s += i.discount;
        return s;
    }
    qint64 total() const { return gross() - discounts(); }
};

Receipt makeReceipt(Random& rnd, int number, const QDateTime& at, int cancelPercent)
{
    Receipt r;
    r.number = number;
    r.issued = at;
    r.cnf = 10000000 + rnd.below(89999999);
    const int n = 1 + rnd.below(5);
    for (int k = 0; k < n; ++k) {
        const Product& p = kProducts[rnd.below(int(std::size(kProducts)))];
        Item it{&p, 1 + rnd.below(3), 0, 0, 0};
        it.value = p.price * it.quantity;
        if (p.tax == Tax::Icms18 && it.value >= 100 && rnd.chance(12))
            it.discount = 50 * (1 + rnd.below(int(std::min<qint64>(4, it.value / 50 - 1))));
        it.tax = (it.value - it.discount) * rateOf(p.tax) / 100;   // exact by the prices chosen
        r.items.push_back(it);
    }
    const qint64 total = r.total();
    const int how = rnd.below(100);
    if (how < 40) {
        // Cash, handed over in whole notes of R$ 5 at most.
        const qint64 paid = (total + 499) / 500 * 500;
        r.payments.push_back({QStringLiteral("01"), paid});
        r.change = paid - total;
    } else if (how < 65) {
        r.payments.push_back({QStringLiteral("03"), total});
    } else if (how < 85) {
        r.payments.push_back({QStringLiteral("04"), total});
    } else if (how < 95 || total < 200) {
        r.payments.push_back({QStringLiteral("17"), total});
    } else {
        const qint64 cash = total / 200 * 100;
        r.payments.push_back({QStringLiteral("01"), cash});
        r.payments.push_back({QStringLiteral("04"), total - cash});
    }
    if (rnd.chance(20))
        r.customer = cpf(rnd.next());
    if (rnd.below(1000) < cancelPercent * 10) {
        r.cancelled = true;
        r.cancelledAt = at.addSecs(120 + rnd.below(600));
    }
    return r;
}

// The day's receipts of one register, spread over the opening hours, numbers going on.
std::vector<Receipt> dayOf(Random& rnd, const QDate& day, int count, int* nextNumber, int cancelPercent)
{
    std::vector<Receipt> out;
    out.reserve(size_t(count));
    const int open = 8 * 3600;
    const int span = 13 * 3600 + 1800;   // to 21:30
    for (int i = 0; i < count; ++i) {
        const int slot = span / count;
        const int second = open + i * slot + (slot > 1 ? rnd.below(slot) : 0);
        out.push_back(makeReceipt(rnd, (*nextNumber)++, QDateTime(day, QTime(0, 0).addSecs(second)), cancelPercent));
    }
    return out;
}

QString offset()
{
    return QStringLiteral("-03:00");   // SP and MG, no daylight saving since 2019
}

QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + offset();
}

QString xmlText(QString s)
{
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return s;
}

// A signature block of the documents' size (the content is not a real signature).
QString signature(const QString& uri, quint64 seed)
{
    QByteArray fake(172, Qt::Uninitialized);
    Random r(seed);
    for (char& c : fake)
        c = char('A' + r.below(26));
    const QString value = QString::fromLatin1(fake.toBase64());
    return QStringLiteral(
               "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
               "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
               "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
               "<Reference URI=\"#%1\"><Transforms>"
               "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
               "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
               "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
               "<DigestValue>%2</DigestValue></Reference></SignedInfo><SignatureValue>%3</SignatureValue>"
               "<KeyInfo><X509Data><X509Certificate>%3</X509Certificate></X509Data></KeyInfo></Signature>")
        .arg(uri, value.left(28), value);
}

// ---- NFC-e 4.00 -------------------------------------------------------------------------------

QString nfceKey(const Shop& s, const Register& reg, const Receipt& r)
{
    const QString base = s.cuf + r.issued.date().toString(QStringLiteral("yyMM")) + cnpjOf(s) + QStringLiteral("65")
                         + digits(reg.series, 3) + digits(r.number, 9) + QStringLiteral("1") + digits(r.cnf, 8);
    return base + QString::number(modulo11(base));
}

QString icmsGroup(const Item& i)
{
    const qint64 base = i.value - i.discount;
    switch (i.product->tax) {
    case Tax::Icms18:
    case Tax::Icms7:
        return QStringLiteral("<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>%1</vBC><pICMS>%2.00</pICMS>"
                              "<vICMS>%3</vICMS></ICMS00>")
            .arg(money(base))
            .arg(rateOf(i.product->tax))
            .arg(money(i.tax));
    case Tax::Substitution:
        return QStringLiteral("<ICMS60><orig>0</orig><CST>60</CST></ICMS60>");
    case Tax::Exempt:
        return QStringLiteral("<ICMS40><orig>0</orig><CST>40</CST></ICMS40>");
    case Tax::NotTaxed:
        return QStringLiteral("<ICMS40><orig>0</orig><CST>41</CST></ICMS40>");
    }
    return {};
}

QByteArray nfceXml(const Shop& s, const Register& reg, const Receipt& r, const QString& key)
{
    const QString cnpj = cnpjOf(s);
    QString x;
    x.reserve(8192);
    x += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe>");
    x += QStringLiteral("<infNFe Id=\"NFe%1\" versao=\"4.00\"><ide><cUF>%2</cUF><cNF>%3</cNF><natOp>VENDA</natOp>"
                        "<mod>65</mod><serie>%4</serie><nNF>%5</nNF><dhEmi>%6</dhEmi><tpNF>1</tpNF><idDest>1</idDest>"
                        "<cMunFG>%7</cMunFG><tpImp>4</tpImp><tpEmis>1</tpEmis><cDV>%8</cDV><tpAmb>1</tpAmb>"
                        "<finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi>"
                        "<verProc>ZEL971 1.0</verProc></ide>")
             .arg(key, s.cuf, digits(r.cnf, 8))
             .arg(reg.series)
             .arg(r.number)
             .arg(stamp(r.issued), s.city, key.right(1));
    x += QStringLiteral("<emit><CNPJ>%1</CNPJ><xNome>%2</xNome><xFant>%3</xFant><enderEmit><xLgr>RUA DAS FLORES</xLgr>"
                        "<nro>%4</nro><xBairro>CENTRO</xBairro><cMun>%5</cMun><xMun>%6</xMun><UF>%7</UF>"
                        "<CEP>01001000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderEmit>"
                        "<IE>%8</IE><CRT>3</CRT></emit>")
             .arg(cnpj, xmlText(s.legalName), xmlText(s.name.toUpper()), s.code, s.city, s.cityName, s.uf,
                  cnpj.left(12));
    if (!r.customer.isEmpty())
        x += QStringLiteral("<dest><CPF>%1</CPF><indIEDest>9</indIEDest></dest>").arg(r.customer);
    qint64 bc = 0, icms = 0;
    int n = 0;
    for (const Item& i : r.items) {
        const qint64 unit = i.product->price;
        x += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%2</cProd><cEAN>%2</cEAN><xProd>%3</xProd><NCM>%4</NCM>"
                            "<CFOP>%5</CFOP><uCom>UN</uCom><qCom>%6.0000</qCom><vUnCom>%7</vUnCom><vProd>%8</vProd>"
                            "<cEANTrib>%2</cEANTrib><uTrib>UN</uTrib><qTrib>%6.0000</qTrib><vUnTrib>%7</vUnTrib>")
                 .arg(++n)
                 .arg(QLatin1String(i.product->code), QLatin1String(i.product->name), QLatin1String(i.product->ncm),
                      i.product->tax == Tax::Substitution ? QStringLiteral("5405") : QStringLiteral("5102"))
                 .arg(i.quantity)
                 .arg(money(unit), money(i.value));
        if (i.discount)
            x += QStringLiteral("<vDesc>%1</vDesc>").arg(money(i.discount));
        x += QStringLiteral("<indTot>1</indTot></prod><imposto><ICMS>%1</ICMS>"
                            "<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS>"
                            "</imposto></det>")
                 .arg(icmsGroup(i));
        if (rateOf(i.product->tax)) {
            bc += i.value - i.discount;
            icms += i.tax;
        }
    }
    x += QStringLiteral("<total><ICMSTot><vBC>%1</vBC><vICMS>%2</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP>"
                        "<vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet>"
                        "<vProd>%3</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>%4</vDesc><vII>0.00</vII>"
                        "<vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS>"
                        "<vOutro>0.00</vOutro><vNF>%5</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp><pag>")
             .arg(money(bc), money(icms), money(r.gross()), money(r.discounts()), money(r.total()));
    for (const Payment& p : r.payments) {
        x += QStringLiteral("<detPag><tPag>%1</tPag><vPag>%2</vPag>").arg(p.code, money(p.amount));
        if (p.code == QLatin1String("03") || p.code == QLatin1String("04"))
            x += QStringLiteral("<card><tpIntegra>2</tpIntegra></card>");
        x += QStringLiteral("</detPag>");
    }
    if (r.change)
        x += QStringLiteral("<vTroco>%1</vTroco>").arg(money(r.change));
    x += QStringLiteral("</pag><infAdic><infCpl>Trib aprox R$ %1</infCpl></infAdic></infNFe>"
                        "<infNFeSupl><qrCode>https://www.nfce.fazenda.sp.gov.br/qrcode?p=%2|2|1|1|0</qrCode>"
                        "<urlChave>https://www.nfce.fazenda.sp.gov.br/consulta</urlChave></infNFeSupl>")
             .arg(money(icms), key);
    x += signature(QStringLiteral("NFe") + key, quint64(r.cnf));
    x += QStringLiteral("</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFCE_PL_009_V400</verAplic>"
                        "<chNFe>%1</chNFe><dhRecbto>%2</dhRecbto><nProt>1%3%4</nProt><digVal>%5</digVal>"
                        "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>")
             .arg(key, stamp(r.issued.addSecs(2)), s.cuf, digits(r.cnf, 12), QStringLiteral("ZGlnZXN0dmFsdWU="));
    return x.toUtf8();
}

QByteArray nfceCancelXml(const Shop& s, const Receipt& r, const QString& key)
{
    const QString id = QStringLiteral("ID110111%101").arg(key);
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                               "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                               "<evento versao=\"1.00\"><infEvento Id=\"%1\"><cOrgao>%2</cOrgao><tpAmb>1</tpAmb>"
                               "<CNPJ>%3</CNPJ><chNFe>%4</chNFe><dhEvento>%5</dhEvento><tpEvento>110111</tpEvento>"
                               "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
                               "<descEvento>Cancelamento</descEvento><nProt>1%2%6</nProt>"
                               "<xJust>Cliente desistiu da compra no caixa</xJust></detEvento></infEvento>")
                    .arg(id, s.cuf, cnpjOf(s), key, stamp(r.cancelledAt), digits(r.cnf, 12));
    x += signature(id, quint64(r.cnf) + 1);
    x += QStringLiteral("</evento><retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic>"
                        "<cOrgao>%1</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo>"
                        "<chNFe>%2</chNFe><tpEvento>110111</tpEvento><xEvento>Cancelamento registrado</xEvento>"
                        "<nSeqEvento>1</nSeqEvento><dhRegEvento>%3</dhRegEvento><nProt>2%1%4</nProt></infEvento>"
                        "</retEvento></procEventoNFe>")
             .arg(s.cuf, key, stamp(r.cancelledAt.addSecs(1)), digits(r.cnf, 12));
    return x.toUtf8();
}

// ---- CF-e SAT 0.08 ------------------------------------------------------------------------------

QString satKey(const Shop& s, const Register& reg, const QDate& day, int number, qint64 cnf)
{
    const QString base = s.cuf + day.toString(QStringLiteral("yyMM")) + cnpjOf(s) + QStringLiteral("59") + reg.serial
                         + digits(number, 6) + digits(cnf % 1000000, 6);
    return base + QString::number(modulo11(base));
}

QString satIcms(const Item& i)
{
    switch (i.product->tax) {
    case Tax::Icms18:
    case Tax::Icms7:
        return QStringLiteral("<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>%1.00</pICMS><vICMS>%2</vICMS></ICMS00>")
            .arg(rateOf(i.product->tax))
            .arg(money(i.tax));
    case Tax::Substitution:
        return QStringLiteral("<ICMS40><Orig>0</Orig><CST>60</CST></ICMS40>");
    case Tax::Exempt:
        return QStringLiteral("<ICMS40><Orig>0</Orig><CST>40</CST></ICMS40>");
    case Tax::NotTaxed:
        return QStringLiteral("<ICMS40><Orig>0</Orig><CST>41</CST></ICMS40>");
    }
    return {};
}

QString satHeader(const Shop& s, const Register& reg, int number, const QDateTime& at, qint64 cnf, const QString& key)
{
    return QStringLiteral("<ide><cUF>%1</cUF><cNF>%2</cNF><mod>59</mod><nserieSAT>%3</nserieSAT><nCFe>%4</nCFe>"
                          "<dEmi>%5</dEmi><hEmi>%6</hEmi><cDV>%7</cDV><tpAmb>1</tpAmb><CNPJ>16716114000172</CNPJ>"
                          "<signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC>"
                          "<assinaturaQRCODE>%8</assinaturaQRCODE><numeroCaixa>%9</numeroCaixa></ide>")
        .arg(s.cuf, digits(cnf % 1000000, 6), reg.serial, digits(number, 6), at.toString(QStringLiteral("yyyyMMdd")),
             at.toString(QStringLiteral("HHmmss")), key.right(1), QStringLiteral("UVJDT0RF"), reg.code);
}

QString satEmitter(const Shop& s)
{
    const QString cnpj = cnpjOf(s);
    return QStringLiteral("<emit><CNPJ>%1</CNPJ><xNome>%2</xNome><xFant>%3</xFant><enderEmit><xLgr>RUA DAS FLORES</xLgr>"
                          "<nro>%4</nro><xBairro>CENTRO</xBairro><xMun>%5</xMun><CEP>01001000</CEP></enderEmit>"
                          "<IE>%6</IE><cRegTrib>3</cRegTrib><indRatISSQN>N</indRatISSQN></emit>")
        .arg(cnpj, xmlText(s.legalName), xmlText(s.name.toUpper()), s.code, s.cityName, cnpj.left(12));
}

QByteArray satXml(const Shop& s, const Register& reg, const Receipt& r, const QString& key)
{
    QString x;
    x.reserve(8192);
    x += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe Id=\"CFe%1\" versao=\"0.08\" "
                        "versaoDadosEnt=\"0.08\" versaoSB=\"010000\">")
             .arg(key);
    x += satHeader(s, reg, r.number, r.issued, r.cnf, key);
    x += satEmitter(s);
    x += r.customer.isEmpty() ? QStringLiteral("<dest/>") : QStringLiteral("<dest><CPF>%1</CPF></dest>").arg(r.customer);
    qint64 icms = 0;
    int n = 0;
    for (const Item& i : r.items) {
        x += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%2</cProd><cEAN>%2</cEAN><xProd>%3</xProd><NCM>%4</NCM>"
                            "<CFOP>%5</CFOP><uCom>UN</uCom><qCom>%6.0000</qCom><vUnCom>%7</vUnCom><vProd>%8</vProd>"
                            "<indRegra>A</indRegra>")
                 .arg(++n)
                 .arg(QLatin1String(i.product->code), QLatin1String(i.product->name), QLatin1String(i.product->ncm),
                      i.product->tax == Tax::Substitution ? QStringLiteral("5405") : QStringLiteral("5102"))
                 .arg(i.quantity)
                 .arg(money(i.product->price), money(i.value));
        if (i.discount)
            x += QStringLiteral("<vDesc>%1</vDesc>").arg(money(i.discount));
        x += QStringLiteral("<vItem>%1</vItem></prod><imposto><ICMS>%2</ICMS><PIS><PISNT><CST>07</CST></PISNT></PIS>"
                            "<COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS></imposto></det>")
                 .arg(money(i.value - i.discount), satIcms(i));
        icms += i.tax;
    }
    x += QStringLiteral("<total><ICMSTot><vICMS>%1</vICMS><vProd>%2</vProd><vDesc>%3</vDesc><vPIS>0.00</vPIS>"
                        "<vCOFINS>0.00</vCOFINS><vPISST>0.00</vPISST><vCOFINSST>0.00</vCOFINSST><vOutro>0.00</vOutro>"
                        "</ICMSTot><vCFe>%4</vCFe></total><pgto>")
             .arg(money(icms), money(r.gross()), money(r.discounts()), money(r.total()));
    for (const Payment& p : r.payments)
        x += QStringLiteral("<MP><cMP>%1</cMP><vMP>%2</vMP></MP>").arg(p.code, money(p.amount));
    x += QStringLiteral("<vTroco>%1</vTroco></pgto><infAdic><infCpl>Trib aprox R$ %2</infCpl></infAdic></infCFe>")
             .arg(money(r.change), money(icms));
    x += signature(QStringLiteral("CFe") + key, quint64(r.cnf));
    x += QStringLiteral("</CFe>");
    return x.toUtf8();
}

QByteArray satCancelXml(const Shop& s, const Register& reg, const Receipt& r, const QString& key, int number,
                        const QString& cancelKey)
{
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc><infCFe Id=\"CFe%1\" chCanc=\"CFe%2\" "
                               "versao=\"0.08\"><dEmi>%3</dEmi><hEmi>%4</hEmi>")
                    .arg(cancelKey, key, r.issued.toString(QStringLiteral("yyyyMMdd")),
                         r.issued.toString(QStringLiteral("HHmmss")));
    x += satHeader(s, reg, number, r.cancelledAt, r.cnf + 1, cancelKey);
    x += satEmitter(s);
    x += QStringLiteral("<dest/><total><vCFe>%1</vCFe></total><infAdic><obsFisco xCampo=\"xCampo\"><xTexto>cancelamento"
                        "</xTexto></obsFisco></infAdic></infCFe>")
             .arg(money(r.total()));
    x += signature(QStringLiteral("CFe") + cancelKey, quint64(r.cnf) + 1);
    x += QStringLiteral("</CFeCanc>");
    return x.toUtf8();
}

// ---- PAF-ECF electronic file --------------------------------------------------------------------

QString alpha(const QString& s, int width)
{
    return s.left(width).leftJustified(width, QLatin1Char(' '));
}

QString num(qint64 n, int width)
{
    return digits(n, width);
}

// One payment of a receipt (R07): what the receipt keeps of it, the change already off the cash.
struct PrinterPayment {
    int coo;
    int ccf;
    const char* means;
    qint64 amount;
};

struct PrinterDay {
    QDate day;
    int crz;
    int coo;
    qint64 t18 = 0, t07 = 0, substitution = 0, exempt = 0, notTaxed = 0, cancelled = 0, discounts = 0;
    std::vector<PrinterPayment> payments;
    qint64 gross() const { return t18 + t07 + substitution + exempt + notTaxed + cancelled + discounts; }
};

// The means as a printer is set up to name them.
const char* printerMeans(const QString& code)
{
    if (code == QLatin1String("01"))
        return "Dinheiro";
    if (code == QLatin1String("03"))
        return "Cartao Credito";
    if (code == QLatin1String("04"))
        return "Cartao Debito";
    return "PIX";
}

PrinterDay printerDay(Random& rnd, const QDate& day, int receipts, int crz, int* coo, int* ccf)
{
    PrinterDay d{day, crz, 0};
    for (int i = 0; i < receipts; ++i) {
        const Receipt r = makeReceipt(rnd, 0, QDateTime(day, QTime(12, 0)), 2);
        ++*coo;
        ++*ccf;
        if (r.cancelled) {
            d.cancelled += r.gross();
        } else {
            qint64 change = r.change;
            for (const Payment& p : r.payments) {
                const qint64 kept = p.code == QLatin1String("01") ? p.amount - std::exchange(change, 0) : p.amount;
                d.payments.push_back({*coo, *ccf, printerMeans(p.code), kept});
            }
            d.discounts += r.discounts();
            for (const Item& it : r.items) {
                const qint64 net = it.value - it.discount;
                switch (it.product->tax) {
                case Tax::Icms18: d.t18 += net; break;
                case Tax::Icms7: d.t07 += net; break;
                case Tax::Substitution: d.substitution += net; break;
                case Tax::Exempt: d.exempt += net; break;
                case Tax::NotTaxed: d.notTaxed += net; break;
                }
            }
        }
    }
    d.coo = ++*coo;   // the Z reduction's own counter
    return d;
}

QByteArray printerFile(const Shop& s, const Register& reg, const QDate& first, const QDate& last,
                       const std::vector<PrinterDay>& days)
{
    const QString head = alpha(reg.serial, 20) + QStringLiteral(" ");
    const QString model = alpha(QStringLiteral("ZL-FISCAL 1000"), 20);
    QString f;
    f += QStringLiteral("R01") + head + alpha(QStringLiteral("ECF-IF"), 7) + alpha(QStringLiteral("ZEL"), 20) + model
         + alpha(QStringLiteral("01.00.00"), 10) + QStringLiteral("20240102") + QStringLiteral("090000") + num(1, 3)
         + cnpjOf(s) + alpha(cnpjOf(s).left(12), 14) + QStringLiteral("11222333000181") + alpha(QStringLiteral("111111111111"), 14)
         + alpha(QStringLiteral("1234567"), 14) + alpha(QStringLiteral("ZEL SISTEMAS LTDA"), 40)
         + alpha(QStringLiteral("ZEL PDV"), 40) + alpha(QStringLiteral("1.0"), 10)
         + alpha(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), 32) + first.toString(QStringLiteral("yyyyMMdd"))
         + last.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("0105\r\n");
    const QString user = num(1, 2);
    for (const PrinterDay& d : days) {
        f += QStringLiteral("R02") + head + model + user + num(d.crz, 6) + num(d.coo, 9) + num(3, 6)
             + d.day.toString(QStringLiteral("yyyyMMdd")) + d.day.toString(QStringLiteral("yyyyMMdd"))
             + QStringLiteral("223000") + num(d.gross(), 14) + QStringLiteral("N\r\n");
        const auto total = [&](const char* name, qint64 value) {
            f += QStringLiteral("R03") + head + model + user + num(d.crz, 6) + alpha(QLatin1String(name), 7)
                 + num(value, 13) + QStringLiteral("\r\n");
        };
        total("01T1800", d.t18);
        total("02T0700", d.t07);
        total("F1", d.substitution);
        total("I1", d.exempt);
        total("N1", d.notTaxed);
        total("Can-T", d.cancelled);
        total("DT", d.discounts);
        total("AT", 0);
        for (const PrinterPayment& p : d.payments)
            f += QStringLiteral("R07") + head + model + user + num(p.coo, 9) + num(p.ccf, 9) + num(0, 6)
                 + alpha(QLatin1String(p.means), 15) + num(p.amount, 13) + QStringLiteral("N") + num(0, 13)
                 + QStringLiteral("\r\n");
    }
    return f.toLatin1();
}

// ---- writing ------------------------------------------------------------------------------------

class Writer {
public:
    explicit Writer(QString root) : root_(std::move(root)) {}
    void write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = root_ + QLatin1Char('/') + relative;
        const QString folder = path.section(QLatin1Char('/'), 0, -2);
        if (folder != lastFolder_) {
            if (!QDir().mkpath(folder))
                throw std::runtime_error(QStringLiteral("não foi possível criar a pasta %1").arg(folder).toStdString());
            lastFolder_ = folder;
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            throw std::runtime_error(
                QStringLiteral("não foi possível gravar %1: %2").arg(path, f.errorString()).toStdString());
        bytes_ += bytes.size();
    }
    qint64 bytes() const { return bytes_; }

private:
    QString root_;
    QString lastFolder_;
    qint64 bytes_ = 0;
};

QByteArray branchesCsv()
{
    QString csv = QStringLiteral("TIPO;FILIAL;CAIXA;NOME;CNPJ;UF;SERIE_ECF;SERIE_SAT;SERIE_NFCE\r\n");
    for (const Shop& s : chain()) {
        csv += QStringLiteral("FILIAL;%1;;%2;%3;%4;;;\r\n").arg(s.code, s.name, cnpjOf(s), s.uf);
        for (const Register& r : s.registers)
            csv += QStringLiteral("CAIXA;%1;%2;%3;;;%4;%5;%6\r\n")
                       .arg(s.code, r.code, r.name, r.kind == Kind::Printer ? r.serial : QString(),
                            r.kind == Kind::Sat ? r.serial : QString(),
                            r.kind == Kind::Nfce ? QString::number(r.series) : QString());
    }
    return QByteArray("\xEF\xBB\xBF") + csv.toUtf8();
}

QString dayText(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

DemoDocumentsReport writeDemoDocuments(const QString& dir, const DemoDocumentsPlan& plan)
{
    DemoDocumentsReport report;
    const QDate first = plan.month.isValid() ? QDate(plan.month.year(), plan.month.month(), 1)
                                             : QDate::currentDate().addMonths(-1).addDays(1 - QDate::currentDate().day());
    const QDate last = first.addMonths(1).addDays(-1);
    Writer out(dir);
    out.write(QStringLiteral("filiais.csv"), branchesCsv());

    // Where the plan's mistakes go (day of the month).
    const QDate taxSlip = first.addDays(9);
    const QDate missingZ = first.addDays(14);
    const QDate repeatedZ = first.addDays(19);

    for (const Shop& s : chain()) {
        for (const Register& reg : s.registers) {
            if (plan.nfceOnly && reg.kind != Kind::Nfce)
                continue;
            // One stream per register: a register's documents do not change when another's count does.
            Random rnd(plan.seed * 1000003ull + quint64(s.code.toInt()) * 101 + quint64(reg.code.toInt()));
            const QString folder = QStringLiteral("%1/%2-%3")
                                       .arg(reg.kind == Kind::Nfce ? QStringLiteral("nfce") : QStringLiteral("sat"),
                                            s.code, reg.code);
            if (reg.kind == Kind::Printer) {
                std::vector<PrinterDay> days;
                int crz = 1200 + s.code.toInt() % 100 * 10;
                int coo = 250000;
                int ccf = 180000;
                for (QDate d = first; d <= last; d = d.addDays(1)) {
                    const bool repeat = plan.mistakes && d == repeatedZ && reg.code == QLatin1String("002");
                    if (!repeat)
                        ++crz;
                    PrinterDay day = printerDay(rnd, d, plan.printerPerDay, crz, &coo, &ccf);
                    if (plan.mistakes && d == missingZ && s.code == QLatin1String("0102")) {
                        report.cases << QStringLiteral("RZ03 %1 %2 %3 IMP: falta no arquivo a Redução Z de %4 (CRZ %5); "
                                                       "a do dia seguinte pula de %6 para %7")
                                            .arg(s.code, reg.code, dayText(d.addDays(1)), dayText(d))
                                            .arg(crz)
                                            .arg(crz - 1)
                                            .arg(crz + 1);
                        continue;
                    }
                    if (repeat)
                        report.cases << QStringLiteral("RZ03 %1 %2 %3 IMP: a Redução Z repete o CRZ %4 do dia anterior")
                                            .arg(s.code, reg.code, dayText(d))
                                            .arg(crz);
                    days.push_back(day);
                }
                out.write(QStringLiteral("ecf/%1-%2.txt").arg(reg.serial, first.toString(QStringLiteral("yyyyMM"))),
                          printerFile(s, reg, first, last, days));
                ++report.printerFiles;
                report.zReductions += int(days.size());
                continue;
            }
            const bool nfce = reg.kind == Kind::Nfce;
            int number = nfce ? 1 + s.code.toInt() % 100 * 1000 : 1;
            int cancelNumber = 900000;
            for (QDate d = first; d <= last; d = d.addDays(1)) {
                std::vector<Receipt> receipts = dayOf(rnd, d, nfce ? plan.nfcePerDay : plan.satPerDay, &number, 3);
                const bool slip = plan.mistakes && nfce && d == taxSlip && s.code == QLatin1String("0101")
                                  && reg.code == QLatin1String("001");
                if (slip) {
                    // The first receipt's first item: at 18 %, with R$ 0,05 more ICMS than its base gives.
                    Receipt& r = receipts.front();
                    r.cancelled = false;
                    r.items.front().product = &kProducts[2];
                    r.items.front().discount = 0;
                    r.items.front().value = kProducts[2].price * r.items.front().quantity;
                    r.items.front().tax = r.items.front().value * 18 / 100 + 5;
                    r.payments = {{QStringLiteral("03"), r.total()}};
                    r.change = 0;
                    report.cases << QStringLiteral("RZ06 %1 %2 %3 NFCE: a NFC-e nº %4 declara R$ 0,05 de ICMS a 18% a mais "
                                                   "do que a base dá (aviso)")
                                        .arg(s.code, reg.code, dayText(d))
                                        .arg(r.number);
                }
                for (const Receipt& r : receipts) {
                    if (nfce) {
                        const QString key = nfceKey(s, reg, r);
                        out.write(QStringLiteral("%1/%2-procNFe.xml").arg(folder, key), nfceXml(s, reg, r, key));
                        ++report.nfce;
                        if (r.cancelled) {
                            out.write(QStringLiteral("%1/ID110111%2-procEventoNFe.xml").arg(folder, key),
                                      nfceCancelXml(s, r, key));
                            ++report.nfceCancelled;
                        }
                    } else {
                        const QString key = satKey(s, reg, d, r.number, r.cnf);
                        out.write(QStringLiteral("%1/AD%2.xml").arg(folder, key), satXml(s, reg, r, key));
                        ++report.sat;
                        if (r.cancelled) {
                            const int n = cancelNumber++;
                            const QString cancelKey = satKey(s, reg, d, n, r.cnf + 1);
                            out.write(QStringLiteral("%1/ADC%2.xml").arg(folder, cancelKey),
                                      satCancelXml(s, reg, r, key, n, cancelKey));
                            ++report.satCancelled;
                        }
                    }
                }
            }
        }
    }
    QString text = QStringLiteral("documentos de demonstração de %1 a %2 (semente %3)\n")
                       .arg(first.toString(QStringLiteral("dd/MM/yyyy")), last.toString(QStringLiteral("dd/MM/yyyy")))
                       .arg(plan.seed);
    text += QStringLiteral("filiais e caixas: filiais.csv (appserver --db BANCO --import-branches filiais.csv)\n");
    text += QStringLiteral("nfce %1 (canceladas %2)\nsat %3 (cancelados %4)\necf %5 arquivo(s), %6 redução(ões) Z\n")
                .arg(report.nfce)
                .arg(report.nfceCancelled)
                .arg(report.sat)
                .arg(report.satCancelled)
                .arg(report.printerFiles)
                .arg(report.zReductions);
    for (const QString& c : report.cases)
        text += QStringLiteral("case %1\n").arg(c);
    text += QStringLiteral("Os demais fechamentos passam em todas as regras da pré-validação (RZ08, \"não liberado\", "
                           "até serem liberados).\n");
    out.write(QStringLiteral("demo-report.txt"), text.toUtf8());
    report.bytes = out.bytes();
    return report;
}

int runDemoDocuments(const QString& dir, int nfcePerDay)
{
    DemoDocumentsPlan plan;
    if (nfcePerDay > 0)
        plan.nfcePerDay = nfcePerDay;
    try {
        const DemoDocumentsReport r = writeDemoDocuments(dir, plan);
        QFile report(dir + QStringLiteral("/demo-report.txt"));
        if (report.open(QIODevice::ReadOnly))
            std::fwrite(report.readAll().constData(), 1, size_t(report.size()), stdout);
        std::fprintf(stderr, "appserver: %d documento(s) e %d arquivo(s) de ECF gravados em %s.\n",
                     r.nfce + r.nfceCancelled + r.sat + r.satCancelled, r.printerFiles, dir.toLocal8Bit().constData());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "appserver: %s\n", e.what());
        return 1;
    }
}

} // namespace zel::server
