#pragma once
// The packets the approval screen's tests answer with (through zeltest::ScriptedTransport):
// closings as the service sends them, and one line of each detail table.
#include <QByteArray>
#include <QDate>
#include <QString>

#include <vector>

namespace approvaltest {

// One closing of a test list.
struct Closing {
    QString filial = QStringLiteral("0001");
    QString caixa = QStringLiteral("001");
    QString ecf = QStringLiteral("ECF0000001");
    QDate data = QDate(2026, 11, 3);
    QString status = QStringLiteral("P");
    QString origem = QStringLiteral("IMP");
    QString marcado;                    // empty as the service sends it
    QString liberado = QStringLiteral("N");
    QString operLiber;
    QString extemp = QStringLiteral("N");
    bool nullVendaBruta = false;
};

QByteArray closingsPacket(const std::vector<Closing>& rows);
// n closings with repeating branches, registers, statuses and origins.
QByteArray manyClosingsPacket(int n);
QByteArray taxesPacket(const QString& sigla, double valor);
QByteArray paymentsPacket(const QString& nome);
QByteArray salesPacket(const QString& situ, const QString& tipo, const QString& chave);
QByteArray receiptsPacket(const QString& nome);

} // namespace approvaltest
