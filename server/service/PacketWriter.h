#pragma once
// Builds a data packet (see docs/architecture.md, "Data packet") row by row, appending
// JSON text; never through a document tree, so large answers stay cheap.

#include "dataset/Table.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <vector>

namespace zel::server {

class PacketWriter {
public:
    // asOkAnswer: the result is the whole service answer {"status":"ok","data":packet},
    // written in place (a large packet is never copied to wrap it).
    explicit PacketWriter(std::vector<zds::FieldDef> layout, bool asOkAnswer = false);

    // Rows only, no head and no tail: a part of a packet, joined by appendRows.
    static PacketWriter rowsOnly(std::vector<zds::FieldDef> layout);
    void appendRows(const PacketWriter& part);

    const std::vector<zds::FieldDef>& layout() const { return layout_; }

    // One row, value by value in layout order; endRow() fills missing trailing values with null.
    void beginRow();
    void null();
    void text(QStringView s);
    void textUtf8(QByteArrayView utf8);            // valid UTF-8 bytes, escaped as needed
    void number(double v);                          // null for a non-finite value
    void boolean(bool v);
    void dateTime(const QDateTime& wallClock);      // null for an invalid value
    void dateTimeText(QByteArrayView sqlText);      // a stored date-time text ("" -> null)
    void date(const QDate& d);
    void value(const QVariant& v);                  // converted by the current field's type
    void endRow();

    // One row from the current record of a query: each layout field from the column of the
    // same name (case-insensitive); a field the query lacks is null.
    void addRow(const QSqlQuery& q);

    int rows() const { return rows_; }
    QByteArray finish();                            // the whole packet; the writer is spent

private:
    struct RowsOnly {};
    PacketWriter(std::vector<zds::FieldDef> layout, RowsOnly);
    void separator();
    char* room(qsizetype n)    // space for n more bytes at the end
    {
        if (len_ + n > out_.size())
            grow(n);
        return out_.data() + len_;
    }
    void grow(qsizetype n);
    void put(const char* p, qsizetype n);
    void put(char c);
    void putQuotedUtf8(QByteArrayView utf8);
    std::vector<zds::FieldDef> layout_;
    QByteArray out_;           // capacity in use is out_.size(); the text is the first len_ bytes
    qsizetype len_ = 0;
    bool asOkAnswer_ = false;
    int rows_ = 0;
    int column_ = -1;
    std::vector<int> queryColumns_;   // layout index -> query column, -1 when absent
    bool mapped_ = false;
    QByteArray scratch_;       // one value at a time on the slower paths
};

// Every row of an executed query as a packet in the layout.
QByteArray packetFromQuery(QSqlQuery& q, const std::vector<zds::FieldDef>& layout, int* rowCount = nullptr);

// An empty packet in the layout.
QByteArray emptyPacket(const std::vector<zds::FieldDef>& layout);

// UTF-8 bytes as a JSON string literal.
void appendQuotedUtf8(QByteArray& out, QByteArrayView utf8);

} // namespace zel::server
