#pragma once

#include "dataset/CsvText.h"

#include <QByteArrayView>

namespace zds {

// The field bytes of texts that come back as the same string (a literal, a shared copy of a
// catalogue's name): converted once per string, which is held so its memory stays its own.
// Other texts are converted each time.
class CsvTextCache {
public:
    explicit CsvTextCache(bool number) : number_(number) {}
    QByteArrayView bytes(const QString& text)
    {
        for (const Entry& e : entries_)
            if (e.text.constData() == text.constData() && e.text.size() == text.size() && !e.bytes.isNull())
                return e.bytes;
        Entry& e = entries_[next_];
        next_ = (next_ + 1) % kEntries;
        e.text = text;
        e.bytes = csvFieldUtf8(text, number_);
        return e.bytes;
    }

private:
    static constexpr int kEntries = 8;
    struct Entry {
        QString text;
        QByteArray bytes;
    };
    Entry entries_[kEntries];
    int next_ = 0;
    bool number_;
};

}   // namespace zds
