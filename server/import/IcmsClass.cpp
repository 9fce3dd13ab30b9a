#include "import/IcmsClass.h"

namespace zel::server::import {

IcmsClass icmsClass(const QString& cst, qint64 rate)
{
    // Normal regime (two digits).
    if (cst == QLatin1String("00") || cst == QLatin1String("20"))
        return IcmsClass::Taxed;
    if (cst == QLatin1String("10") || cst == QLatin1String("30") || cst == QLatin1String("60")
        || cst == QLatin1String("70") || cst == QLatin1String("02") || cst == QLatin1String("15")
        || cst == QLatin1String("53") || cst == QLatin1String("61"))
        return IcmsClass::Substitution;
    if (cst == QLatin1String("40") || cst == QLatin1String("50"))
        return IcmsClass::Exempt;
    if (cst == QLatin1String("41") || cst == QLatin1String("51"))
        return IcmsClass::NotTaxed;
    // Simples Nacional (three digits).
    if (cst == QLatin1String("201") || cst == QLatin1String("202") || cst == QLatin1String("203")
        || cst == QLatin1String("500"))
        return IcmsClass::Substitution;
    if (cst == QLatin1String("300"))
        return IcmsClass::Exempt;
    // 90 / 900 (others): under its rate when it carries one.
    if ((cst == QLatin1String("90") || cst == QLatin1String("900")) && rate > 0)
        return IcmsClass::Taxed;
    // 101, 102, 103, 400, 90/900 without a rate, or no ICMS group at all.
    return IcmsClass::NotTaxed;
}

}   // namespace zel::server::import
