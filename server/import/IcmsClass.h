#pragma once
// Where an item's value goes in a day's totals, by its ICMS situation (CST of the normal
// regime, CSOSN of the Simples Nacional): under a rate, under tax substitution, exempt or not
// taxed. The table is in server/import/README.md.

#include <QString>

namespace zel::server::import {

enum class IcmsClass { Taxed, Substitution, Exempt, NotTaxed };

IcmsClass icmsClass(const QString& cst, qint64 rate);

}   // namespace zel::server::import
