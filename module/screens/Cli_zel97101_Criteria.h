#pragma once
// The filter dialog's criteria texts: how the ticked boxes become tokens, how a stored
// origin criterion ticks the boxes again, and what an ECF edit accepts. Pure functions, so
// the dialog's handlers only move values between controls and variables.

#include "frame/Export.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zds {
class Table;
}

namespace Cli_zel97101::criteria {

// "T" means that a criterion does not restrict the list.
inline constexpr char16_t kTodos[] = u"T";

struct StatusTicks {
    bool aprovado = false;
    bool pendente = false;
    bool erro = false;
};

// "_A_", "_P_", "_E_" in this order; none or all three ticked give "T".
ZEL971_EXPORT QString statusTokens(const StatusTicks& ticks);

struct OriginTicks {
    bool fis = false;   // "_IMP_"
    bool kor = false;   // "_KOR_"
    bool vsk = false;   // "_VSK_"
    bool nfce = false;  // "_NFCE_"
    bool sat = false;   // "_SAT_"
    friend bool operator==(const OriginTicks&, const OriginTicks&) = default;
};

// The ticked origins' tokens in their fixed order; none ticked gives "T". All five are sent
// token by token (26 characters), never folded into "T".
ZEL971_EXPORT QString originTokens(const OriginTicks& ticks);

// A stored origin criterion back to the boxes: a box is ticked when its code occurs in the
// text; "T" ticks none.
ZEL971_EXPORT OriginTicks originTicksFrom(const QString& criterion);

// Characters an ECF edit lets through: digits, Backspace and Enter.
ZEL971_EXPORT bool ecfKeyAccepted(QChar c);

// The whole number an ECF edit holds, or nothing when its text is not made of digits only
// (pasted text bypasses the key filter).
ZEL971_EXPORT std::optional<qint64> ecfNumber(const QString& text);

// What a confirmation leaves in the criteria record cdsGetREDZ (one row): the ten criteria
// as the server wrote them back, and the status boxes as they were ticked.
struct CriteriaRecord {
    QString filial, caixa, ecfIni, ecfFin, ecfT, oper, status, origem;
    QDateTime dataIni, dataFin;
    bool stAprov = false, stPend = false, stErro = false;
};

// Creates the record at the first confirmation and overwrites it later; on a refused value
// the record stays as it was.
ZEL971_EXPORT void writeCriteriaRecord(zds::Table& record, const CriteriaRecord& c);

// The codes of a list as the pick list writes it ("_0002__0008_" gives 0002 and 0008; the
// branch-binding form "_0001_" reads alike); "T" and an empty text hold none.
ZEL971_EXPORT QStringList listCodes(const QString& list);

// What a group shows of the list it holds: up to three codes joined by ", ", more as their
// count and the plural ("5 filiais"); the tooltip names every code. Nothing for no code.
struct ListSummary {
    QString text;
    QString toolTip;
    friend bool operator==(const ListSummary&, const ListSummary&) = default;
};
ZEL971_EXPORT ListSummary listSummary(const QStringList& codes, const QString& plural);

} // namespace Cli_zel97101::criteria
