#pragma once
// Which branch and register a fiscal document belongs to: the branch by the emitter's CNPJ
// (FILIAL.NRCNPJ), the register by the branch and NFC-e series (CAIXA.NRSERIENFCE), by the
// SAT's serial (NRSERIESAT) or by the fiscal printer's serial (NRSERIEECF).
//
// Read once from the database (a chain has a few hundred registers at most), then looked up
// in memory, so an import of many documents asks the database nothing per document. Load it
// inside the import's transaction to see the registers that transaction sees.

#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace zel::server {

struct RegisterRef {
    QString branch;     // CDFILIAL
    QString reg;        // CDCAIXA
    bool operator==(const RegisterRef&) const = default;
};

class FiscalRegisters {
public:
    // DbError when the tables cannot be read.
    static FiscalRegisters load(QSqlDatabase& db);

    // `cnpj` as the documents carry it (digits; punctuation tolerated).
    std::optional<QString> branchByCnpj(const QString& cnpj) const;
    // `series` as the document carries it ("1", "001": leading zeros do not matter).
    std::optional<RegisterRef> registerByNfceSeries(const QString& branch, const QString& series) const;
    std::optional<RegisterRef> registerBySatSerial(const QString& serial) const;
    std::optional<RegisterRef> registerByEcfSerial(const QString& serial) const;

    // The stored form of an NFC-e series: "001" -> "1"; empty when not 1..999.
    static QString nfceSeriesKey(const QString& series);

private:
    QHash<QString, QString> branchByCnpj_;
    QHash<QString, RegisterRef> byNfce_;    // branch + '\n' + series
    QHash<QString, RegisterRef> bySat_;
    QHash<QString, RegisterRef> byEcf_;
};

} // namespace zel::server
