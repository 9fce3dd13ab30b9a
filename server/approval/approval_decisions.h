#pragma once
// The small decisions of approval, cancellation and release, kept apart from the database
// so each can be tested on its own.

#include <QDate>
#include <QDateTime>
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

// ---- who changed a closing's status ------------------------------------------------------
// The last approval or cancellation of a closing, from its audit rows. A user who retries
// after a lost answer reads from it that the work is done, and by whom.
struct StatusChange {
    QString action;          // audit DSACAO: "APROVACAO" or "CANCELAMENTO"
    QString operatorCode;
    QString operatorName;    // empty when the operator is no longer registered
    QDateTime at;            // the server's wall clock
};

// "Aprovado por ADMIN (Administrador) em 18/12/2026 às 09:30." when the change explains the
// stored status (an approval of an "A"/"E" closing, a cancellation of a "P" one); else "".
QString statusChangeText(const StatusChange& change, const QString& storedStatus);

} // namespace zel::server::approval
