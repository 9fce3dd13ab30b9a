/*
 * Opens the workbook's zip and loads the tables that cells refer to by index: shared strings,
 * styles and sheet names. A sheet is parsed each time sheet() is called and returned by value, its
 * cells still holding raw indexes, which text(), numberFormat() and styleIsBold() then resolve on
 * the same Xlsx object. A file that does not open leaves all of these empty, so isOpen() should be
 * checked first.
 */
#pragma once
// Reads a workbook back for the export's tests: it is a zip (libzip) of XML parts; the
// sheets' cells (type, style, value), the shared strings, the number format of each style,
// the columns' widths, the frozen pane and the filter.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <zip.h>

#include <map>
#include <vector>

namespace reptest {

struct XlsxCell {
    QString type;   // "s" shared string, "inlineStr", "" a number
    // An index into the cellXfs list of the styles part, not a number format id; numberFormat()
    // makes that step.
    int style = 0;
    // Kept as written in the XML. For a shared string this is its index, so "3" means the fourth
    // string and not the number 3.
    QString value;   // <v>
    QString inlineText;
};

struct XlsxSheet {
    std::map<QString, XlsxCell> cells;   // by reference ("B2")
    std::map<int, double> widths;   // by column, 1-based
    QString frozenAt;   // the pane's top left cell
    QString filter;   // the autofilter's range
};

class Xlsx {
public:
    explicit Xlsx(const QString& path)
    {
        int error = 0;
        zip_ = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY, &error);
        if (!zip_)
            return;
        readStrings();
        readStyles();
        readSheetNames();
    }
    ~Xlsx()
    {
        // Closes the archive without writing anything back, as the workbook is only read.
        if (zip_)
            zip_discard(zip_);
    }
    // A copy would hold the same zip handle, and both destructors would discard it.
    Xlsx(const Xlsx&) = delete;
    Xlsx& operator=(const Xlsx&) = delete;

    bool isOpen() const { return zip_ != nullptr; }

    QByteArray entry(const QString& name) const
    {
        QByteArray out;
        zip_stat_t st;
        // A part that is not in the archive gives empty bytes. The XML loops then stop at once on
        // the parse error and leave their results empty.
        if (!zip_ || zip_stat(zip_, name.toUtf8().constData(), 0, &st) != 0)
            return out;
        zip_file_t* f = zip_fopen(zip_, name.toUtf8().constData(), 0);
        if (!f)
            return out;
        out.resize(qsizetype(st.size));
        const zip_int64_t n = zip_fread(f, out.data(), st.size);
        zip_fclose(f);
        // The buffer is cut to the bytes actually read, and a failed read, which returns a
        // negative count, gives an empty result.
        out.resize(n < 0 ? 0 : qsizetype(n));
        return out;
    }

    const QStringList& sheetNames() const { return sheetNames_; }
    const QStringList& sharedStrings() const { return strings_; }

    XlsxSheet sheet(int number) const   // 1-based
    {
        XlsxSheet out;
        QXmlStreamReader xml(entry(QStringLiteral("xl/worksheets/sheet%1.xml").arg(number)));
        QString ref;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto a = xml.attributes();
            if (xml.name() == u"c") {
                // The value and text elements come inside their cell and do not repeat its
                // reference, so it is remembered here for the branches below.
                ref = a.value("r").toString();
                XlsxCell& c = out.cells[ref];
                c.type = a.value("t").toString();
                c.style = a.value("s").toInt();
            } else if (xml.name() == u"v") {
                out.cells[ref].value = xml.readElementText();
            } else if (xml.name() == u"t" && !ref.isEmpty()) {
                // Appended, because a formatted inline text can be split over several t elements.
                out.cells[ref].inlineText += xml.readElementText();
            } else if (xml.name() == u"col") {
                // One col element can cover a range: min 2 and max 4 set the same width for
                // columns 2, 3 and 4.
                for (int c = a.value("min").toInt(); c <= a.value("max").toInt(); ++c)
                    out.widths[c] = a.value("width").toDouble();
            } else if (xml.name() == u"pane") {
                // A pane that is merely split has another state and leaves the field empty.
                out.frozenAt = a.value("state") == u"frozen" ? a.value("topLeftCell").toString() : QString();
            } else if (xml.name() == u"autoFilter") {
                out.filter = a.value("ref").toString();
            }
        }
        return out;
    }

    // A cell's text: its shared string or its inline text.
    QString text(const XlsxCell& c) const
    {
        if (c.type == u"s") {
            const int i = c.value.toInt();
            return i >= 0 && i < strings_.size() ? strings_[i] : QString();
        }
        return c.inlineText;
    }

    // The number format of a style: its code, "General" for the built-in 0.
    QString numberFormat(int style) const
    {
        if (style < 0 || style >= int(styleFormats_.size()))
            return {};
        const int id = styleFormats_[size_t(style)];
        if (id == 0)
            return QStringLiteral("General");
        const auto it = formatCodes_.find(id);
        // Built-in formats are known by id and need not be listed in the file, so one without a
        // code reads as, say, "builtin 4" and a failed comparison shows which it was.
        return it == formatCodes_.end() ? QStringLiteral("builtin %1").arg(id) : it->second;
    }

    bool styleIsBold(int style) const
    {
        // Goes from style to font and from font to its bold flag. A negative font id becomes a
        // huge size_t and fails the bound check, giving false.
        return style >= 0 && style < int(styleFonts_.size()) && size_t(styleFonts_[size_t(style)]) < boldFonts_.size()
               && boldFonts_[size_t(styleFonts_[size_t(style)])];
    }

private:
    void readStrings()
    {
        QXmlStreamReader xml(entry(QStringLiteral("xl/sharedStrings.xml")));
        while (!xml.atEnd()) {
            // Each si adds an entry even when it has no text, which keeps the indexes in step; its
            // t elements are joined into that entry.
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                strings_ << QString();
            else if (xml.tokenType() == QXmlStreamReader::StartElement && xml.name() == u"t")
                strings_.last() += xml.readElementText();
        }
    }

    void readStyles()
    {
        QXmlStreamReader xml(entry(QStringLiteral("xl/styles.xml")));
        // The styles part has xf and font elements in other sections as well. Counting those would
        // shift the indexes that cells use, so they are taken just inside cellXfs and fonts.
        bool inXfs = false, inFonts = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
                inXfs = false;
            if (token == QXmlStreamReader::EndElement && xml.name() == u"fonts")
                inFonts = false;
            if (token != QXmlStreamReader::StartElement)
                continue;
            const auto a = xml.attributes();
            if (xml.name() == u"numFmt")
                formatCodes_[a.value("numFmtId").toInt()] = a.value("formatCode").toString();
            else if (xml.name() == u"cellXfs")
                inXfs = true;
            else if (xml.name() == u"fonts")
                inFonts = true;
            else if (inFonts && xml.name() == u"font")
                boldFonts_.push_back(false);
            else if (inFonts && xml.name() == u"b")
                boldFonts_.back() = true;
            else if (inXfs && xml.name() == u"xf") {
                // Both lists grow together, so one style index is valid for either.
                styleFormats_.push_back(a.value("numFmtId").toInt());
                styleFonts_.push_back(a.value("fontId").toInt());
            }
        }
    }

    void readSheetNames()
    {
        QXmlStreamReader xml(entry(QStringLiteral("xl/workbook.xml")));
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet")
                sheetNames_ << xml.attributes().value("name").toString();
    }

    zip_t* zip_ = nullptr;
    QStringList strings_;
    QStringList sheetNames_;
    std::map<int, QString> formatCodes_;
    std::vector<int> styleFormats_;
    std::vector<int> styleFonts_;
    std::vector<bool> boldFonts_;
};

}   // namespace reptest
