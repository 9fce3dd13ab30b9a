#include "kit/HostDb.h"

#include "dataset/Packet.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <stdexcept>

namespace kit {

namespace {
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}
} // namespace

// ---- TdtmDBGeral ---------------------------------------------------------------------------------

TdtmDBGeral::TdtmDBGeral(QObject* parent)
    : QObject(parent), connectionName_(QStringLiteral("dtmDBGeral"))
{
    setObjectName(QStringLiteral("dtmDBGeral"));
}

TdtmDBGeral::~TdtmDBGeral()
{
    close();
}

void TdtmDBGeral::open(const QString& target)
{
    close();
    const QString s = target.trimmed();
    if (s.isEmpty())
        fail(QStringLiteral("Banco de dados do host não informado."));
    const bool pg = s.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
                    || s.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
    {
        QSqlDatabase db;
        if (pg) {
            const QUrl url(s);
            const QString name = url.path().mid(1);
            if (!url.isValid() || url.host().isEmpty() || name.isEmpty())
                fail(QStringLiteral("Endereço do banco de dados do host inválido (esperado postgresql://usuário@servidor:porta/banco)."));
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName_);
            db.setHostName(url.host());
            db.setPort(url.port(5432));
            db.setDatabaseName(name);
            db.setUserName(url.userName());
            if (!url.password().isEmpty())
                db.setPassword(url.password());
        } else {
            if (s != QLatin1String(":memory:") && !QFileInfo::exists(s))
                fail(QStringLiteral("Banco de dados do host não encontrado: %1").arg(s));
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
            db.setDatabaseName(s);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        }
        if (!db.open()) {
            const QString why = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName_);
            // The URL (and its password) is never part of the text.
            fail(QStringLiteral("Não foi possível abrir o banco de dados do host: %1").arg(why));
        }
        // The screens only read: make the connection refuse writes.
        QSqlQuery q(db);
        q.exec(pg ? QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")
                  : QStringLiteral("PRAGMA query_only = ON"));
    }
}

void TdtmDBGeral::close()
{
    if (!QSqlDatabase::contains(connectionName_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

bool TdtmDBGeral::isOpen() const
{
    return QSqlDatabase::contains(connectionName_) && QSqlDatabase::database(connectionName_, false).isOpen();
}

QSqlDatabase TdtmDBGeral::database() const
{
    return QSqlDatabase::contains(connectionName_) ? QSqlDatabase::database(connectionName_, false)
                                                   : QSqlDatabase();
}

QString TdtmDBGeral::driverName() const
{
    return database().driverName();
}

TdtmDBGeral& dtmDBGeral()
{
    static TdtmDBGeral module;
    return module;
}

// ---- TADOIBQuery ---------------------------------------------------------------------------------

TADOIBQuery::TADOIBQuery(const QString& objectName, QObject* parent)
    : QObject(parent), table_(std::make_unique<zds::Table>(objectName))
{
    setObjectName(objectName);
}

TADOIBQuery::~TADOIBQuery() = default;

void TADOIBQuery::setParam(const QString& name, const QVariant& value)
{
    params_.insert(name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name, value);
}

void TADOIBQuery::setDatabase(const QSqlDatabase& db)
{
    connection_ = db.connectionName();
}

bool TADOIBQuery::active() const
{
    return table_->active();
}

void TADOIBQuery::close()
{
    table_->close();
}

namespace {

// One SELECT (or WITH ... SELECT), nothing after it.
void checkReadOnly(const QString& text)
{
    static const QRegularExpression start(QStringLiteral("^\\s*(SELECT|WITH)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (!start.match(text).hasMatch())
        fail(QStringLiteral("Consulta recusada: só são aceitas consultas de leitura (SELECT)."));
    int semicolon = -1;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (c == QLatin1Char(';') && !quoted) {
            semicolon = i;
            break;
        }
    }
    if (semicolon >= 0 && !text.mid(semicolon + 1).trimmed().isEmpty())
        fail(QStringLiteral("Consulta recusada: só uma instrução é aceita."));
}

zds::FieldType typeOf(QMetaType::Type t)
{
    switch (t) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
        return zds::FieldType::Float;
    case QMetaType::QDate: return zds::FieldType::Date;
    case QMetaType::QDateTime: return zds::FieldType::DateTime;
    case QMetaType::Bool: return zds::FieldType::Boolean;
    default: return zds::FieldType::String;
    }
}

} // namespace

void TADOIBQuery::open()
{
    const QString text = sql_.join(QLatin1Char('\n'));
    checkReadOnly(text);
    const QSqlDatabase db = connection_.isEmpty() ? dtmDBGeral().database()
                                                  : QSqlDatabase::database(connection_, false);
    if (!db.isValid() || !db.isOpen())
        fail(QStringLiteral("A conexão com o banco de dados do host não está aberta."));

    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(text))
        fail(QStringLiteral("Erro na consulta %1: %2").arg(objectName(), q.lastError().text()));
    for (auto it = params_.cbegin(); it != params_.cend(); ++it)
        q.bindValue(it.key(), it.value());
    if (!q.exec())
        fail(QStringLiteral("Erro na consulta %1: %2").arg(objectName(), q.lastError().text()));

    // The layout: declared fields by column name, the others typed from the driver.
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    std::vector<zds::FieldDef> defs;
    std::vector<int> width(size_t(n), -1);   // texts without a declared width: the widest value read
    for (int i = 0; i < n; ++i) {
        const QString name = rec.fieldName(i);
        const zds::FieldDef* declared = nullptr;
        for (const auto& d : declared_)
            if (d.name.compare(name, Qt::CaseInsensitive) == 0)
                declared = &d;
        zds::FieldDef def;
        if (declared) {
            def = *declared;
            def.name = name.toUpper() == declared->name.toUpper() ? declared->name : name;
        } else {
            def.name = name;
            def.type = typeOf(QMetaType::Type(rec.field(i).metaType().id()));
        }
        if ((def.type == zds::FieldType::String || def.type == zds::FieldType::FixedString) && def.size <= 0)
            width[size_t(i)] = 1;
        defs.push_back(def);
    }

    // Client-side cursor: every row is read now, straight into the packet the table loads
    // (one load: the table's content is replaced whole or not at all).
    QByteArray rows;
    while (q.next()) {
        if (!rows.isEmpty())
            rows += ',';
        rows += '[';
        bool first = true;
        for (int i = 0; i < n; ++i) {
            const zds::FieldDef& def = defs[size_t(i)];
            if (def.calculated)   // never travels: the table computes it
                continue;
            if (!first)
                rows += ',';
            first = false;
            const QVariant v = q.value(i);
            zds::appendValue(rows, v, def.type);
            if (width[size_t(i)] >= 0)
                width[size_t(i)] = qMax(width[size_t(i)], int(v.toString().size()));
        }
        rows += ']';
    }
    for (int i = 0; i < n; ++i)
        if (width[size_t(i)] >= 0)
            defs[size_t(i)].size = width[size_t(i)];

    QByteArray packet;
    packet.reserve(rows.size() + 64 * n + 64);
    zds::appendFieldsHeader(packet, defs);
    packet += ",\"rows\":[";
    packet += rows;
    packet += "],\"changes\":[]}";

    table_->close();
    table_->setFieldDefs(std::move(defs));
    table_->createDataSet();
    table_->setData(packet);
}

} // namespace kit
