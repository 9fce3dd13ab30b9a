/*
 * Validates a CNPJ and strips its punctuation; formatted text has to go through cnpjDigits first,
 * because cnpjValid refuses any character that is not a digit.
 */
#include "service/Cnpj.h"

namespace zel::server {

namespace {

int checkDigit(const QString& digits, int length)
{
    // Weights 2..9 from the right, repeating.
    int sum = 0;
    int weight = 2;
    for (int i = length - 1; i >= 0; --i) {
        sum += (digits.at(i).unicode() - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    // For 123456780001 the weighted sum is 222, the rest 2 and the digit 9; rests 0 and 1 give 0.
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

} // namespace

bool cnpjValid(const QString& digits)
{
    if (digits.size() != 14)
        return false;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    if (digits.count(digits.at(0)) == 14)
        return false;
    // The second digit's sum includes the first check digit.
    return checkDigit(digits, 12) == digits.at(12).unicode() - '0'
           && checkDigit(digits, 13) == digits.at(13).unicode() - '0';
}

QString cnpjDigits(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text.trimmed())
        if (c != u'.' && c != u'/' && c != u'-')
            out.append(c);
    return out;
}

} // namespace zel::server
