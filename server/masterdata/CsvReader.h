#pragma once
// A CSV file as spreadsheets and exports write it: UTF-8 with or without a BOM, ";" or ","
// between fields (whichever the header line uses outside quotes; ";" when both), CRLF or LF
// lines, fields in double quotes with "" for a quote (a quoted field may hold a line break).
// Blank lines (and lines of separators only) are skipped; unquoted fields are trimmed.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace zel::server {

struct CsvRecord {
    int line = 0;   // 1-based line where the record starts
    QStringList fields;
};

struct CsvFile {
    QChar separator;
    std::vector<CsvRecord> records;   // the header first
    // A fault that stops the reading: the line and what is wrong; empty when read.
    int errorLine = 0;
    QString error;
};

CsvFile readCsv(const QByteArray& bytes);

}   // namespace zel::server
