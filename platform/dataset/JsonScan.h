#pragma once
// Small JSON scanner over raw bytes: values are views into the caller's buffer, nothing is
// built until asked for. The rpc layer, the server and the packet codec share it.
// Malformed input throws zds::DatasetError with a Portuguese text and the 1-based byte
// position inside the view that was passed ("JSON inválido na posição 17: ...").

#include "dataset/DatasetError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace zds::json {

QByteArrayView member(QByteArrayView object, QByteArrayView key); // raw value; null view if absent
std::vector<std::pair<QByteArrayView, QByteArrayView>> members(QByteArrayView object); // raw key (no quotes, still escaped), raw value
std::vector<QByteArrayView> elements(QByteArrayView array);
QByteArrayView trimmed(QByteArrayView raw);        // whitespace removed around one value
bool isNull(QByteArrayView raw);
bool isString(QByteArrayView raw);
bool isNumber(QByteArrayView raw);
bool isObject(QByteArrayView raw);
bool isArray(QByteArrayView raw);
QString toString(QByteArrayView rawString);        // raw includes the quotes; unescapes
double toDouble(QByteArrayView rawNumber);
void appendQuoted(QByteArray& out, QStringView s); // JSON string literal with escapes
void appendNumber(QByteArray& out, double v);      // shortest form that reads back equal
void validate(QByteArrayView raw);                 // whole text is exactly one JSON value

// The same views as member and elements, in a text validate() has accepted: found by its
// quotes and brackets alone, without checking the grammar again (a large packet is checked
// once, then cut). An escaped name that does not decode refuses as in member. On text that
// was not validated the views are unspecified but never reach outside the text.
QByteArrayView memberOfValid(QByteArrayView object, QByteArrayView key);
std::vector<QByteArrayView> elementsOfValid(QByteArrayView array);

// A value of a text that validate() has accepted: made only by validated() and by cutting one
// (its members, its elements), so a reader handed one skips the grammar check that was done.
// The text must outlive it.
class Valid {
public:
    QByteArrayView view() const { return v_; }
    operator QByteArrayView() const { return v_; }
    bool isNull() const { return v_.isNull(); }
    Valid member(QByteArrayView key) const { return Valid(memberOfValid(v_, key)); }   // null when absent
    std::vector<Valid> elements() const;
    Valid trimmed() const { return Valid(json::trimmed(v_)); }

private:
    explicit Valid(QByteArrayView v) : v_(v) {}
    friend Valid validated(QByteArrayView raw);
    QByteArrayView v_;
};

// raw checked whole by validate() (which throws), then handed out as valid.
Valid validated(QByteArrayView raw);

} // namespace zds::json
