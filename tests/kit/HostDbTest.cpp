// The host database module and read-only queries.
#include "kit/DataSource.h"
#include "kit/HostDb.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
struct HostDbFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path;
    void SetUp() override
    {
        path = dir.filePath("host.db");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("CREATE TABLE FILIAL (CDFILIAL CHAR(4), NMFILIAL VARCHAR(30), CDSEGMER VARCHAR(5), CDEMPRESA VARCHAR(4))"));
            ASSERT_TRUE(q.exec("INSERT INTO FILIAL VALUES ('0002','Centro','01','1'),('0001','Matriz ''Sul''','01','1'),('0003','São João',NULL,'1')"));
        }
        QSqlDatabase::removeDatabase("seed");
        kit::dtmDBGeral().open(path);
    }
    void TearDown() override { kit::dtmDBGeral().close(); }
};

std::vector<zds::FieldDef> filialFields()
{
    std::vector<zds::FieldDef> f(4);
    f[0].name = "CDFILIAL"; f[0].size = 4; f[0].displayLabel = "Código"; f[0].displayWidth = 5;
    f[1].name = "NMFILIAL"; f[1].size = 30; f[1].displayLabel = "Nome"; f[1].displayWidth = 35;
    f[2].name = "CDSEGMER"; f[2].size = 5; f[2].visible = false;
    f[3].name = "CDEMPRESA"; f[3].visible = false;
    return f;
}
} // namespace

TEST_F(HostDbFixture, QueryReadsEveryRowIntoATable)
{
    ASSERT_TRUE(kit::dtmDBGeral().isOpen());
    kit::TADOIBQuery qry("qryFilial");
    qry.SQL() << "SELECT" << "   CDFILIAL, NMFILIAL, CDSEGMER, CDEMPRESA" << "FROM" << "   FILIAL" << " ORDER BY" << "CDFILIAL";
    qry.setFieldDefs(filialFields());
    qry.open();
    ASSERT_TRUE(qry.active());
    zds::Table& t = qry.table();
    EXPECT_EQ(t.objectName(), "qryFilial");
    ASSERT_EQ(t.recordCount(), 3);
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_EQ(t.asString("CDFILIAL"), "0001");
    EXPECT_EQ(t.asString("NMFILIAL"), "Matriz 'Sul'");
    EXPECT_EQ(t.fieldDef("NMFILIAL").displayLabel, "Nome");
    EXPECT_FALSE(t.fieldDef("CDSEGMER").visible);
    EXPECT_EQ(t.changeCount(), 0);
    t.last();
    EXPECT_EQ(t.asString("NMFILIAL"), "São João");
    EXPECT_TRUE(t.isNull("CDSEGMER"));

    // Read afresh on reopening.
    kit::TDataSource dts("dtsFilial");
    dts.setTable(&qry.table());
    qry.close();
    EXPECT_FALSE(dts.active());
    qry.open();
    EXPECT_TRUE(dts.active());
    EXPECT_EQ(dts.table()->recordCount(), 3);
}

TEST_F(HostDbFixture, OutsideValuesGoInAsParameters)
{
    kit::TADOIBQuery qry("adqPesqFil");
    qry.SQL() << "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = :CDFILIAL";
    qry.setParam("CDFILIAL", "0001' OR '1'='1");
    qry.open();
    EXPECT_EQ(qry.table().recordCount(), 0);
    qry.setParam("CDFILIAL", "0003");
    qry.open();
    EXPECT_EQ(qry.table().recordCount(), 1);
}

TEST_F(HostDbFixture, OnlyReadingIsAccepted)
{
    const QStringList refused[] = {
        {"DELETE FROM FILIAL"},
        {"SELECT 1;", "DELETE FROM FILIAL"},
        {"WITH x AS (SELECT 1) DELETE FROM FILIAL"},     // passes the text check, the connection refuses it
        {"UPDATE FILIAL SET NMFILIAL = 'x'"},
    };
    for (const QStringList& sql : refused) {
        kit::TADOIBQuery qry("qryRuim");
        qry.setSQL(sql);
        EXPECT_THROW(qry.open(), std::runtime_error) << sql.join(' ').toStdString();
    }
    kit::TADOIBQuery count("qryConta");
    count.SQL() << "SELECT COUNT(*) AS N FROM FILIAL;";
    count.open();
    EXPECT_EQ(count.table().asFloat("N"), 3);
}

TEST_F(HostDbFixture, ClearErrorsWithoutAConnectionOrAFile)
{
    kit::dtmDBGeral().close();
    kit::TADOIBQuery qry("qryFilial");
    qry.SQL() << "SELECT * FROM FILIAL";
    try {
        qry.open();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "A conexão com o banco de dados do host não está aberta.");
    }
    EXPECT_THROW(kit::dtmDBGeral().open(dir.filePath("nao_existe.db")), std::runtime_error);
    EXPECT_FALSE(kit::dtmDBGeral().isOpen());
    try {
        kit::dtmDBGeral().open("postgresql://operador:segredo@127.0.0.1:1/zel");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()).indexOf("segredo"), -1);   // no password in the text
    }
}
