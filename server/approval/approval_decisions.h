#pragma once
// The small decisions of approval, cancellation and release, kept apart from the database
// so each can be tested on its own.

#include <QDate>
#include <QString>

#include <optional>

namespace zel::server::approval {

// IDAPROVEXTEMP: "S" when approved more than lateDays days after the closing date.
bool isLate(const QDate& closingDate, const QDate& approvalDate, int lateDays);

// ---- release (SetReducaoZ) ---------------------------------------------------------------
struct ReleaseValues {
    QString liberado;   // IDLIBERAPROV
    QString operador;   // CDOPERLIBERCUPOM, null as ""
};

struct ReleaseCheck {
    bool changes = false;   // the release differs between before and after
    QString error;          // non-empty: the change is refused with this text
};

// A release change is "S" stamped with the signed-on operator, or "N" with no operator.
ReleaseCheck checkReleaseChange(const ReleaseValues& before, const ReleaseValues& after,
                                const QString& signedOnOperator);

// ---- cancellation (CancRedZ) -------------------------------------------------------------
// Result codes of a cancellation: "S" done (accounting lot removed), "0" done (the closing
// had no lot), "N" refused, "Lot_Liber" lot already released, "1".."8" financial
// document blockers.
struct CancelBlock {
    QString code;
    QString text;
};

// lotReleased: the closing's accounting lot was released to accounting.
// documentBlocker: the smallest blocking code "1".."8" among the closing's documents, or
// empty. The lot is looked at first: once released nothing else can undo it.
std::optional<CancelBlock> cancelBlock(bool lotReleased, const QString& documentBlocker);

// The catalog text of a blocker code ("Lot_Liber", "1".."8"); empty for other codes.
QString blockerText(const QString& code);

bool isBlockerCode(const QString& code);   // "1".."8"

} // namespace zel::server::approval
