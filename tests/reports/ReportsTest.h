#pragma once
// Small fixtures of the report engine's tests: tables from rows, a context over them, a
// layout from text, the PDF's text through pdftotext, the output folder under the build.

#include "reports/LayoutReader.h"
#include "reports/Report.h"
#include "reports/ReportContext.h"

#include "dataset/Packet.h"
#include "dataset/Table.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace reptest {

// A table of text fields (and the date-time and float fields named in `types`) with rows
// of texts; "" in a row is null. Dates as "yyyy-MM-ddTHH:mm:ss".
inline std::unique_ptr<zds::Table> table(const QString& name, const QStringList& fields,
                                         const std::vector<QStringList>& rows,
                                         const std::map<QString, zds::FieldType>& types = {})
{
    std::vector<zds::FieldDef> defs;
    for (const QString& f : fields) {
        zds::FieldDef d;
        d.name = f;
        const auto it = types.find(f);
        d.type = it == types.end() ? zds::FieldType::String : it->second;
        d.size = d.type == zds::FieldType::String ? 2000 : 0;
        defs.push_back(d);
    }
    QByteArray packet;
    zds::appendFieldsHeader(packet, defs);
    packet += ",\"rows\":[";
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r)
            packet += ',';
        packet += '[';
        for (int c = 0; c < fields.size(); ++c) {
            if (c)
                packet += ',';
            const QString v = c < rows[r].size() ? rows[r][c] : QString();
            QVariant value;
            if (!v.isEmpty()) {
                switch (defs[size_t(c)].type) {
                case zds::FieldType::Float: value = v.toDouble(); break;
                case zds::FieldType::DateTime: value = QDateTime::fromString(v, Qt::ISODate); break;
                case zds::FieldType::Date: value = QDate::fromString(v, Qt::ISODate); break;
                default: value = v;
                }
            }
            zds::appendValue(packet, value, defs[size_t(c)].type);
        }
        packet += ']';
    }
    packet += "],\"changes\":[]}";
    auto t = std::make_unique<zds::Table>(name);
    t->setFieldDefs(defs);
    t->createDataSet();
    t->setData(packet);
    return t;
}

// Sources by name over tables the test keeps.
inline zrep::ReportContext context(const std::map<QString, const zds::Table*>& sources = {})
{
    zrep::ReportContext c;
    c.screenCode = QStringLiteral("ZEL97199");
    c.reportCode = QStringLiteral("ZEL971");
    c.operatorText = QStringLiteral("ADMIN - Administrador");
    c.emitted = QDateTime(QDate(2024, 3, 5), QTime(14, 30));
    c.source = [sources](const QString& name) {
        zrep::SourceLookup found;
        const auto it = sources.find(name);
        if (it != sources.end())
            found = {zrep::SourceLookup::State::Open, it->second};
        return found;
    };
    return c;
}

inline zrep::Layout layout(const QString& xml, const QString& file = QStringLiteral("teste.xml"))
{
    return zrep::readLayout(xml.toUtf8(), file);
}

// Output of the tests (PDFs, PNGs), under the build folder.
inline QString outputDir(const QString& sub)
{
    const QString bin = qEnvironmentVariable("ZEL_BIN_DIR", QCoreApplication::applicationDirPath());
    const QString dir = QDir::cleanPath(bin + QStringLiteral("/../test-output/reports/") + sub);
    QDir().mkpath(dir);
    return dir;
}

// The PDF's text (pdftotext -layout), empty when pdftotext is missing.
inline QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline bool havePdfToText()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

// A list of codes "L00001", "L00002"... (table cdsLista, field CODIGO) printed by a one-column
// layout from the source "dts": the report of the preview's tests.
inline std::unique_ptr<zds::Table> codeList(int n)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({QStringLiteral("L%1").arg(i + 1, 5, 10, QLatin1Char('0'))});
    return table(QStringLiteral("cdsLista"), {QStringLiteral("CODIGO")}, rows);
}

inline const QString kCodeListLayout =
    QStringLiteral("<report title=\"Lista\"><table source=\"dts\"><column field=\"CODIGO\"/></table></report>");

struct CodeListReport {
    explicit CodeListReport(int n, zrep::Paging paging = zrep::Paging::Whole)
        : rows(codeList(n)), report(layout(kCodeListLayout), context({{QStringLiteral("dts"), rows.get()}}), paging)
    {}
    std::unique_ptr<zds::Table> rows;
    zrep::Report report;
};

// Every text of every page, in order.
inline QStringList allTexts(const zrep::Report& r)
{
    QStringList out;
    for (int p = 0; p < r.pageCount(); ++p)
        out += r.pageTexts(p);
    return out;
}

// Positions of `needles` in `texts`, each searched after the previous one; -1 when missing.
inline bool inOrder(const QString& text, const QStringList& needles)
{
    qsizetype at = 0;
    for (const QString& n : needles) {
        at = text.indexOf(n, at);
        if (at < 0)
            return false;
        at += n.size();
    }
    return true;
}

// The path of a ZEL971 layout as the build installs it beside the binaries.
inline QString zel971Layout(const QString& file)
{
    const QString bin = qEnvironmentVariable("ZEL_BIN_DIR", QCoreApplication::applicationDirPath());
    return bin + QStringLiteral("/reports/ZEL971/") + file;
}

} // namespace reptest
