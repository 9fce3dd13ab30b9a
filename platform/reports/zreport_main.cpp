// zreport: a layout to PDF (and PNG pages) without a display.
//
//   zreport LAYOUT.xml --pdf OUT.pdf [--png DIR] [--db SQLITE-FILE|postgresql://...]
//           [--param NAME=VALUE]... [--source NAME=PACKET.json]... [--screen CODE]
//
// --source loads a data packet (JSON) as the screen's data source of that name; --param
// sets a parameter value (dates as YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS). PostgreSQL passwords
// come from PGPASSWORD or ~/.pgpass, never from the command line.

#include "reports/LayoutReader.h"
#include "reports/PdfOutput.h"
#include "reports/Report.h"
#include "reports/ReportError.h"

#include "dataset/Table.h"
#include "kit/HostDb.h"
#include "kit/Translations.h"
#include "zel/Version.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QSqlDatabase>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Printed to stdout when asked for with --help, and to stderr by usage() when the command line is
// wrong.
const char kUsage[] =
    "uso: zreport LAYOUT.xml --pdf SAIDA.pdf [opções]\n"
    "  --pdf SAIDA.pdf          o relatório em PDF\n"
    "  --png PASTA              cada página em PNG nesta pasta\n"
    "  --db BANCO               banco do host: arquivo SQLite ou postgresql://... (senha em PGPASSWORD)\n"
    "  --param NOME=VALOR       valor de um parâmetro (datas AAAA-MM-DD ou AAAA-MM-DDTHH:MM:SS)\n"
    "  --source NOME=PACOTE.json  o pacote de dados (JSON) da fonte de dados NOME\n"
    "  --screen CODIGO          código da tela que imprime (ZREPORT)\n"
    "  --version                mostra a versão e sai\n"
    "  --help                   mostra este texto e sai\n";

int usage()
{
    std::fputs(kUsage, stderr);
    // Exit code 2 means a wrong command line; main returns 1 when the work itself fails.
    return 2;
}

std::unique_ptr<zds::Table> tableFromPacket(const QString& name, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw zrep::ReportError(QStringLiteral("Não foi possível ler %1.").arg(path));
    const QByteArray packet = f.readAll();
    // Only the field list is read here; the packet goes whole to setData() below. Text that is not
    // JSON gives an empty list at this point, not an exception.
    const QJsonArray fields = QJsonDocument::fromJson(packet).object().value(QStringLiteral("fields")).toArray();
    std::vector<zds::FieldDef> defs;
    for (const QJsonValue& v : fields) {
        const QJsonObject o = v.toObject();
        zds::FieldDef d;
        d.name = o.value(QStringLiteral("name")).toString();
        const QString t = o.value(QStringLiteral("type")).toString();
        // Type names must match exactly, in lower case; any other name, or none, makes a String
        // field.
        d.type = t == QLatin1String("fixedstring") ? zds::FieldType::FixedString
                 : t == QLatin1String("datetime")  ? zds::FieldType::DateTime
                 : t == QLatin1String("date")      ? zds::FieldType::Date
                 : t == QLatin1String("float")     ? zds::FieldType::Float
                 : t == QLatin1String("boolean")   ? zds::FieldType::Boolean
                                                   : zds::FieldType::String;
        // A field without a size gets 0.
        d.size = o.value(QStringLiteral("size")).toInt();
        defs.push_back(d);
    }
    auto table = std::make_unique<zds::Table>(name);
    table->setFieldDefs(defs);
    table->createDataSet();
    table->setData(packet);
    return table;
}

// A date parameter as typed on the command line, whole: "2024-03-01" or
// "2024-03-01T08:30[:00[.000]]"; anything after it is refused, not dropped.
QVariant dateParameter(const zrep::Parameter& p, const QString& typed)
{
    // The groups are the day, hours with minutes, seconds, and one to three digits of a fraction.
    // Seconds need a time before them, and a fraction needs seconds.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:T(\\d{2}:\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?)?$"));
    const QRegularExpressionMatch m = form.match(typed);
    // The pattern checks only the shape: "2024-02-30" fits it, but gives an invalid date and is
    // refused below.
    const QDate day = m.hasMatch() ? QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd")) : QDate();
    // A day typed without a time stands for midnight.
    QTime time(0, 0);
    // Missing seconds count as 00. The fraction is filled with zeros on the right, so ".5" is 500
    // ms and ".05" is 50 ms. An hour such as 25 gives an invalid time, which adding milliseconds
    // leaves invalid.
    if (day.isValid() && !m.captured(2).isEmpty())
        time = QTime::fromString(m.captured(2) + QLatin1Char(':')
                                     + (m.captured(3).isEmpty() ? QStringLiteral("00") : m.captured(3)),
                                 QStringLiteral("HH:mm:ss"))
                   .addMSecs(m.captured(4).isEmpty() ? 0 : m.captured(4).leftJustified(3, QLatin1Char('0')).toInt());
    // Both kinds of parameter accept a time; the type only decides whether the message mentions
    // that form.
    if (!day.isValid() || !time.isValid())
        throw zrep::ReportError(
            QStringLiteral("o parâmetro \"%1\" recebeu \"%2\", que não é uma data: use AAAA-MM-DD%3.")
                .arg(p.name, typed,
                     p.type == zrep::ParamType::DateTime ? QStringLiteral(" ou AAAA-MM-DDTHH:MM:SS") : QString()));
    // UTC has no daylight-saving jumps, so each time of day exists exactly as it was typed.
    return QDateTime(day, time, Qt::UTC);   // wall-clock, as the engine binds it
}

} // namespace

int main(int argc, char** argv)
{
    // Handled before the application object exists, so help and version need no Qt platform
    // plugin. The scan covers all arguments, wherever the option stands.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::fputs("zreport " ZEL_VERSION "\n", stdout);
            return 0;
        }
    }
    // Must be set before QGuiApplication is built, which chooses its platform then. A value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    kit::installQtTranslations();
    // Taken from Qt, which has removed the options it handles itself, such as -platform; mid(1)
    // drops the program's name.
    const QStringList args = QGuiApplication::arguments().mid(1);
    QString layoutPath, pdf, png, db, screen = QStringLiteral("ZREPORT");
    // A name given twice keeps its last value, in params and in sources alike.
    QVariantMap params;
    std::map<QString, QString> sources;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Moves i past the value it returns. At the end of the line it returns an empty text, so a
        // trailing --pdf counts as not given and a trailing --param ends in usage().
        auto next = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--pdf")) pdf = next();
        else if (a == QLatin1String("--png")) png = next();
        else if (a == QLatin1String("--db")) db = next();
        else if (a == QLatin1String("--screen")) screen = next();
        else if (a == QLatin1String("--param") || a == QLatin1String("--source")) {
            const QString kv = next();
            const qsizetype eq = kv.indexOf(QLatin1Char('='));
            // Refuses both a missing "=" and an empty name. The split is at the first "=", so
            // "filtro=a=b" sets filtro to "a=b"; an empty value is allowed.
            if (eq <= 0)
                return usage();
            if (a == QLatin1String("--param"))
                params.insert(kv.left(eq), kv.mid(eq + 1));
            else
                sources[kv.left(eq)] = kv.mid(eq + 1);
        } else if (layoutPath.isEmpty() && !a.startsWith(QLatin1String("--"))) layoutPath = a;
        else return usage();
    }
    // Either output is enough on its own, and both may be asked for.
    if (layoutPath.isEmpty() || (pdf.isEmpty() && png.isEmpty()))
        return usage();
    try {
        const zrep::Layout layout = zrep::readLayoutFile(layoutPath);
        // Declared before the context and the report and so destroyed after them: the lookup below
        // captures this map by reference and hands out plain pointers to its tables.
        std::map<QString, std::unique_ptr<zds::Table>> tables;
        for (const auto& [name, path] : sources)
            tables[name] = tableFromPacket(name, path);
        (void)QSqlDatabase::contains(QString());   // QtSql's list outlives the data module
        if (!db.isEmpty())
            kit::dtmDBGeral().open(db);
        zrep::ReportContext context;
        context.screenCode = screen;
        // The report's code is the name of the folder that holds the layout:
        // "relatorios/VENDAS/layout.xml" gives "VENDAS".
        context.reportCode = QFileInfo(layoutPath).dir().dirName();
        context.operatorText = qEnvironmentVariable("USER");
        context.source = [&tables](const QString& name) {
            // A name that no --source gave returns this default lookup, without a table.
            zrep::SourceLookup found;
            const auto it = tables.find(name);
            if (it != tables.end())
                found = {zrep::SourceLookup::State::Open, it->second.get()};
            return found;
        };
        // Values arrive as text, and only the layout knows their types, so this waits until it is
        // read. Parameters it declares as dates are replaced in place; others, and names it does
        // not declare, stay text.
        for (auto it = params.begin(); it != params.end(); ++it) {
            const zrep::Parameter* p = layout.parameter(it.key());
            if (p && (p->type == zrep::ParamType::Date || p->type == zrep::ParamType::DateTime))
                it.value() = dateParameter(*p, it.value().toString());
        }
        // Copied after the conversion; a later change to params would not reach the report.
        context.parameters = params;
        context.database = kit::dtmDBGeral().database();
        // One report serves both outputs, so the PDF and the images come from the same object.
        zrep::Report report(layout, context);
        if (!pdf.isEmpty())
            zrep::writePdf(report, pdf);
        if (!png.isEmpty()) {
            QDir().mkpath(png);
            for (int p = 0; p < report.pageCount(); ++p) {
                QImage img(QSize(1240, 1754), QImage::Format_RGB32);
                if (layout.orientation == zrep::Orientation::Landscape)
                    img = QImage(QSize(1754, 1240), QImage::Format_RGB32);
                // A new QImage has undefined pixels, so the page is filled before anything is
                // painted.
                img.fill(Qt::white);
                QPainter painter(&img);
                report.paint(painter, p, QRectF(QPointF(0, 0), QSizeF(img.size())));
                // The painter must let go of the image before it is saved.
                painter.end();
                // Numbered from 1 with three digits, as in "pagina-001.png", so that names sort in
                // page order up to 999.
                img.save(QDir(png).filePath(QStringLiteral("pagina-%1.png").arg(p + 1, 3, 10, QLatin1Char('0'))));
            }
        }
        std::printf("%d página(s)\n", report.pageCount());
    } catch (const std::exception& e) {
        // Errors go to stderr, which leaves stdout with the page count alone.
        std::fprintf(stderr, "zreport: %s\n", e.what());
        return 1;
    }
    return 0;
}
