/*
 * Translates payment codes into receipt types through one static table that both public functions
 * read. receiptTypeFor searches it row by row, and receiptTypes hands out the types alone, in the
 * same order. The table is built on first use and not changed afterwards, so the references
 * returned stay valid while the program runs.
 */
#include "import/PaymentTypes.h"

#include <utility>

namespace zel::server::import {

namespace {

struct Entry {
    const char* payment;
    ReceiptType type;
};

const std::vector<Entry>& table()
{
    // The row of 99 must stay last, because receiptTypeFor falls back on back().
    static const std::vector<Entry> t = {
        {"01", {QStringLiteral("001"), QStringLiteral("Dinheiro")}},
        {"03", {QStringLiteral("002"), QStringLiteral("Cartão de Crédito")}},
        {"04", {QStringLiteral("003"), QStringLiteral("Cartão de Débito")}},
        {"17", {QStringLiteral("004"), QStringLiteral("PIX")}},
        {"10", {QStringLiteral("005"), QStringLiteral("Vale Alimentação")}},
        {"02", {QStringLiteral("006"), QStringLiteral("Cheque")}},
        {"05", {QStringLiteral("007"), QStringLiteral("Crédito Loja")}},
        {"11", {QStringLiteral("008"), QStringLiteral("Vale Refeição")}},
        {"12", {QStringLiteral("009"), QStringLiteral("Vale Presente")}},
        {"13", {QStringLiteral("010"), QStringLiteral("Vale Combustível")}},
        {"14", {QStringLiteral("011"), QStringLiteral("Duplicata Mercantil")}},
        {"15", {QStringLiteral("012"), QStringLiteral("Boleto Bancário")}},
        {"16", {QStringLiteral("013"), QStringLiteral("Depósito Bancário")}},
        {"18", {QStringLiteral("014"), QStringLiteral("Transferência Bancária / Carteira Digital")}},
        {"19", {QStringLiteral("015"), QStringLiteral("Programa de Fidelidade / Cashback")}},
        {"90", {QStringLiteral("016"), QStringLiteral("Sem Pagamento")}},
        {"99", {QStringLiteral("017"), QStringLiteral("Outros")}},
    };
    return t;
}

}   // namespace

const ReceiptType& receiptTypeFor(const QString& paymentCode)
{
    // The text must match exactly: "01" gives type 001, while "1" or "20" matches no row and gets
    // 017.
    for (const Entry& e : table())
        if (paymentCode == QLatin1String(e.payment))
            return e.type;
    return table().back().type;
}

const std::vector<ReceiptType>& receiptTypes()
{
    // The lambda runs once, on the first call; later calls return the same vector.
    static const std::vector<ReceiptType> all = [] {
        std::vector<ReceiptType> v;
        for (const Entry& e : table())
            v.push_back(e.type);
        return v;
    }();
    return all;
}

}   // namespace zel::server::import
