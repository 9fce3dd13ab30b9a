#pragma once
// Hand-made fiscal documents for the import tests: an NFC-e with its protocol, its
// cancellation event, a CF-e SAT and its cancellation, each from a few values, so a case
// table says what differs and nothing else.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace importtest {

inline const QString kCnpj = QStringLiteral("11222333000181");   // branch 0001
inline const QString kCnpj2 = QStringLiteral("11444777000161");   // branch 0002
inline const QString kSatSerial = QStringLiteral("900004019");   // register 0001/002

struct Item {
    QString cst = QStringLiteral("00");
    QString value = QStringLiteral("10.00");   // vProd
    QString discount;   // vDesc
    QString rate = QStringLiteral("18.00");   // pICMS (CST 00/20/90)
    QString tax;   // vICMS (empty: value x rate)
};

struct Payment {
    QString code = QStringLiteral("01");
    QString amount;   // empty: the total
};

struct Receipt {
    QString cnpj = kCnpj;
    int series = 1;
    int number = 1;
    QDateTime issued = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0));
    QString offset = QStringLiteral("-03:00");
    std::vector<Item> items = {Item()};
    std::vector<Payment> payments = {Payment()};
    QString change;   // vTroco
    QString status = QStringLiteral("100");   // cStat
    QString version = QStringLiteral("4.00");
    QString model = QStringLiteral("65");
    bool protocol = true;
};

// The 44-digit access key of the receipt (model 65 or 59), check digit computed.
QString accessKey(const Receipt& r);
QByteArray nfce(const Receipt& r);
QByteArray nfceCancel(const Receipt& r, const QDateTime& when, const QString& status = QStringLiteral("135"));
QByteArray sat(const Receipt& r, const QString& serial = kSatSerial, const QString& version = QStringLiteral("0.08"));
QByteArray satCancel(const Receipt& r, const QDateTime& when, const QString& serial = kSatSerial);
QString satKey(const Receipt& r, const QString& serial = kSatSerial);

// A zip of the entries (name -> bytes, "a/b.xml" makes a folder inside), stored uncompressed.
QByteArray zip(const std::vector<std::pair<QString, QByteArray>>& entries);

}   // namespace importtest
