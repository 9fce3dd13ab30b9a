#pragma once
// Small fixtures shared by the kit's tests.

#include "dataset/Table.h"
#include "kit/Application.h"
#include "kit/Dialogs.h"

#include <QApplication>
#include <QWidget>
#include <QString>
#include <QStringList>

#include <memory>

namespace kittest {

// Table "cdsTeste": CODIGO text 4, NOME text 30, VALOR float, MARCA fixed 1, with the rows
// given as {code, name, value, mark} (value NaN = null; empty mark = null).
struct Row {
    QString code;
    QString name;
    double value;
    QString mark;
};

inline std::vector<zds::FieldDef> testFields()
{
    std::vector<zds::FieldDef> f(4);
    f[0].name = "CODIGO"; f[0].type = zds::FieldType::String; f[0].size = 4; f[0].displayLabel = "Código";
    f[1].name = "NOME"; f[1].type = zds::FieldType::String; f[1].size = 30; f[1].displayLabel = "Nome";
    f[2].name = "VALOR"; f[2].type = zds::FieldType::Float; f[2].displayLabel = "Valor"; f[2].displayFormat = "0.00";
    f[3].name = "MARCA"; f[3].type = zds::FieldType::FixedString; f[3].size = 1;
    return f;
}

inline QByteArray packetOf(const std::vector<Row>& rows)
{
    QByteArray p = R"({"fields":[{"name":"CODIGO","type":"string","size":4},)"
                   R"({"name":"NOME","type":"string","size":30},{"name":"VALOR","type":"float"},)"
                   R"({"name":"MARCA","type":"fixedstring","size":1}],"rows":[)";
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (i) p += ',';
        p += "[\"" + r.code.toUtf8() + "\",\"" + r.name.toUtf8() + "\",";
        p += (r.value == r.value) ? QByteArray::number(r.value) : QByteArray("null");
        p += r.mark.isEmpty() ? QByteArray(",null]") : ",\"" + r.mark.toUtf8() + "\"]";
    }
    p += "],\"changes\":[]}";
    return p;
}

inline std::unique_ptr<zds::Table> makeTable(const std::vector<Row>& rows, const QString& name = "cdsTeste")
{
    auto t = std::make_unique<zds::Table>(name);
    t->setFieldDefs(testFields());
    t->createDataSet();
    t->setData(packetOf(rows));
    return t;
}

inline std::vector<Row> numberedRows(int n)
{
    std::vector<Row> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.push_back({QString::number(i + 1).rightJustified(4, '0'), QString("Linha %1").arg(i + 1), i * 1.5, "N"});
    return rows;
}

// Records what the standard error display shows, for the test's lifetime.
class ErrorDisplaySpy {
public:
    ErrorDisplaySpy() : saved_(kit::app().showError)
    {
        kit::app().showError = [this](const QString& t) { shown << t; };
    }
    ~ErrorDisplaySpy() { kit::app().showError = saved_; }
    QStringList shown;

private:
    std::function<void(const QString&)> saved_;
};

// Top-level widgets still visible (a test leaves none behind).
inline int visibleTopLevels()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            ++n;
    return n;
}

} // namespace kittest
