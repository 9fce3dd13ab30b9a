#pragma once
// The company tax id (CNPJ): 14 digits, the last two check digits (modulo 11).

#include <QString>

namespace zel::server {

// True for 14 digits whose check digits are right (punctuation is not accepted here: the
// stored and the documents' form is digits only). All equal digits are refused.
bool cnpjValid(const QString& digits);

// "12.345.678/0001-95" -> "12345678000195"; other characters are kept, so a bad text stays bad.
QString cnpjDigits(const QString& text);

} // namespace zel::server
