/*
 * Checks how a client's copy of a closing is compared with the stored record. The first test
 * covers single values, which may differ in type or form and still be equal; the second covers
 * whole records, where the first differing field is reported by name.
 */
#include "approval_compare.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace zel::server::approval;

TEST(ApprovalCompare, ValuesTheTwoSidesCarryDifferently)
{
    struct Case { ValueKind kind; QVariant a, b; bool same; };
    const QDateTime midnight(QDate(2026, 12, 5), QTime(0, 0), Qt::UTC);
    // Equality depends on the kind: a null text equals an empty one, but a null number differs
    // from 0. In the cents case 0.1 + 0.2 is slightly more than 0.3 as a double, yet both round to
    // 30 cents, while 10.00 and 10.01 are 1000 and 1001.
    const Case cases[] = {
        {ValueKind::Text, QVariant(), QString(""), true},              // null and empty
        {ValueKind::Text, QString("S"), QString("S "), true},          // fixed-width padding
        {ValueKind::Text, QString("S"), QString("s"), false},          // case counts
        {ValueKind::Text, QString("N"), QVariant(), false},
        {ValueKind::Number, 0.1 + 0.2, 0.3, true},                    // in cents
        {ValueKind::Number, 10.0, 10.01, false},
        {ValueKind::Number, QVariant(), 0.0, false},                   // null is not zero
        {ValueKind::Number, QVariant(), QVariant(), true},
        {ValueKind::Number, QString("987.5"), 987.5, true},           // text from SQLite
        {ValueKind::DateTime, midnight, QString("2026-12-05"), true},
        {ValueKind::DateTime, midnight, QString("2026-12-05 00:00:00"), true},
        {ValueKind::DateTime, midnight, QString("2026-12-05T00:00:00.000"), true},
        {ValueKind::DateTime, midnight, QDate(2026, 12, 5), true},
        {ValueKind::DateTime, midnight, QString("2026-12-05 00:00:01"), false},
        {ValueKind::DateTime, QVariant(), QString(), true},
        {ValueKind::DateTime, midnight, QVariant(), false},
        {ValueKind::DateTime, QDateTime(QDate(2026, 12, 5), QTime(10, 0, 0, 250), Qt::LocalTime),
                              QString("2026-12-05T10:00:00.250"), true},   // zone is only a carrier
    };
    int i = 0;
    for (const Case& c : cases)
        EXPECT_EQ(sameValue(c.kind, c.a, c.b), c.same) << "case " << i++;
}

TEST(ApprovalCompare, FirstDifferenceNamesTheField)
{
    QHash<QString, QVariant> db;
    // Fills each compared field by its kind, so a field added to the list is covered without
    // changing this test. The date fields are then overwritten, since x is no date.
    for (const ComparedField& f : closingFields())
        db.insert(QString::fromLatin1(f.name), f.kind == ValueKind::Number ? QVariant(1.0) : QVariant(QString("x")));
    db["DTREDUCAOZ"] = QString("2026-12-05");
    db["DTFECHCUPOM"] = QVariant();
    db["DTREFPERIODO"] = QVariant();
    QHash<QString, QVariant> client = db;
    // Same day in another type, which must not count as a difference.
    client["DTREDUCAOZ"] = QDateTime(QDate(2026, 12, 5), QTime(0, 0), Qt::UTC);
    client["STMARCADO"] = QString("S");     // marks are not compared

    // The lambdas capture the maps by reference, so the edits below are seen by the later calls.
    auto c = [&](size_t i) { return client.value(QString::fromLatin1(closingFields()[i].name)); };
    auto d = [&](size_t i) { return db.value(QString::fromLatin1(closingFields()[i].name)); };
    EXPECT_EQ(firstDifference(closingFields(), c, d), QString());

    // Two fields now differ and VRVENLIQREDZ is the one reported; once IDSTATUS differs too, it
    // takes precedence. Reordering closingFields() can therefore change these expectations.
    client["IDLIBERAPROV"] = QString("S");
    client["VRVENLIQREDZ"] = 2.0;
    EXPECT_EQ(firstDifference(closingFields(), c, d), QString("VRVENLIQREDZ"));
    client["IDSTATUS"] = QString("A");
    EXPECT_EQ(firstDifference(closingFields(), c, d), QString("IDSTATUS"));
    EXPECT_EQ(fieldCaption("IDSTATUS"), "Status");
}
