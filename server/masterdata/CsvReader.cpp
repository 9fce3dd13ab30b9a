/*
 * Turns the bytes of a CSV file into records in a single pass over the decoded text. The bytes
 * must first decode as UTF-8, then the separator is chosen from the opening line, and then each
 * character is taken according to whether it stands inside quotes. Two small closures finish a
 * field and a record, and both reset the state that the loop shares with them. A fault ends the
 * reading at once, leaving the records finished before it in the result, so callers look at the
 * error text before using them.
 */
#include "masterdata/CsvReader.h"

#include <QStringDecoder>

namespace zel::server {

namespace {

// The separator the first line uses outside quotes.
QChar detectSeparator(const QString& text)
{
    bool quoted = false;
    int semicolons = 0;
    int commas = 0;
    for (QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u',')
            ++commas;
    }
    return commas > 0 && semicolons == 0 ? QChar(u',') : QChar(u';');
}

// The first line whose bytes are not UTF-8 (0 when all are).
int firstBadUtf8Line(const QByteArray& bytes)
{
    // Splitting at the LF byte is sound because UTF-8 never uses it inside a longer sequence. The
    // loop runs one step past the end so that a last line without a line break is tested too.
    int line = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
            QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString s = d.decode(QByteArrayView(bytes).sliced(start, i - start));
            if (d.hasError())
                return line;
            ++line;
            start = i + 1;
        }
    }
    return 0;
}

}   // namespace

CsvFile readCsv(const QByteArray& raw)
{
    CsvFile out;
    QByteArray bytes = raw;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        out.errorLine = firstBadUtf8Line(bytes);
        out.error = QStringLiteral("o texto não está em UTF-8 (salve o arquivo como \"CSV UTF-8\").");
        return out;
    }
    out.separator = detectSeparator(text);

    int line = 1;
    CsvRecord record;
    record.line = 1;
    QString field;
    bool quoted = false;   // inside quotes
    bool wasQuoted = false;   // the field began with a quote
    bool any = false;   // the record has a character or a separator
    const auto endField = [&] {
        // Blanks inside quotes are data and stay; wasQuoted is cleared so the next field starts as
        // unquoted.
        record.fields << (wasQuoted ? field : field.trimmed());
        field.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        if (any) {
            endField();
            // A line of separators only is a blank line as a spreadsheet writes it.
            bool blank = true;
            for (const QString& f : record.fields)
                blank = blank && f.isEmpty();
            if (!blank)
                out.records.push_back(std::move(record));
        }
        record = CsvRecord();
        field.clear();
        wasQuoted = false;
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote stands for one: "a""b" gives a"b, and the extra step skips the
                // second quote.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                field += c;
            }
            continue;
        }
        // The CR of a CRLF is passed over so that the pair ends one record and counts as one line.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        if (c == u'\n' || c == u'\r') {
            endRecord();
            ++line;
            record.line = line;
            continue;
        }
        if (!any)
            record.line = line;
        any = true;
        if (c == out.separator) {
            // A separator at the end of a line still leaves an empty last field: a; gives two
            // fields.
            endField();
        } else if (c == u'"' && field.trimmed().isEmpty() && !wasQuoted) {
            field.clear();
            quoted = true;
            wasQuoted = true;
        } else if (wasQuoted) {
            if (!c.isSpace()) {
                out.errorLine = line;
                out.error = QStringLiteral("texto depois das aspas que fecham um campo.");
                return out;
            }
        } else {
            field += c;
        }
    }
    // Unclosed quotes swallow the rest of the text, so the line where the record began is
    // reported, not the last one.
    if (quoted) {
        out.errorLine = record.line;
        out.error = QStringLiteral("aspas abertas e não fechadas até o fim do arquivo.");
        return out;
    }
    // Closes a last line that has no line break; after a final line break it adds nothing.
    endRecord();
    return out;
}

}   // namespace zel::server
