#pragma once
// The criteria texts of the filter, parsed into values: "T" (or empty) restricts nothing; a
// list travels as tokens, each code between underscores ("_0001__0002_", "_A_", "_IMP_");
// a single bare code ("0001") is a list of one. Values are bound as SQL parameters, never
// spliced into SQL text. A malformed or oversized criterion is a ServiceError naming it.

#include <QString>
#include <QStringList>

#include <functional>

namespace zel::server {

struct CodeList {
    bool all = true;       // "T": no restriction
    QStringList codes;     // distinct, in the order given (or the canonical order)
    QString text() const;  // "T" or the tokens joined without separators
};

struct CodeRule {
    QString criterion;     // the criterion's name in messages ("filial", "caixa")
    int maxText = 2000;    // longest accepted criterion text
    int maxCode = 4;       // longest accepted code
    QStringList allowed;   // when not empty: the only codes accepted, in canonical order
};

CodeList parseCodeList(const QString& text, const CodeRule& rule);

// A register key of the register pick list: branch (4) + register (3), "0001001"; a bare
// register code (3) stands for that register in every branch.
struct RegisterKey {
    QString branch;    // empty: any branch
    QString register_;
    QString key() const { return branch + register_; }
};
struct RegisterList {
    bool all = true;
    std::vector<RegisterKey> keys;
    QString text() const;
};
RegisterList parseRegisterList(const QString& text);

// ECF bounds: digits only; "T" in the all-ECF flag (or both bounds empty) restricts nothing.
struct EcfRange {
    bool all = true;
    QString from, to;     // as given (digits), written back
};
EcfRange parseEcfRange(const QString& from, const QString& to, const QString& allFlag);

// Numeric comparison of two digit texts of any length; false if either is not all digits.
bool ecfWithin(QStringView ecf, const EcfRange& range);

} // namespace zel::server
