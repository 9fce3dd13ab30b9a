#pragma once
// The files an import reads: the files named, every file under a folder named (sub-folders
// too), and every entry of a zip (found by its content, wherever it is; folders inside it
// too). One file's bytes at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace zel::server::import {

// A zip entry larger than this is refused rather than read into memory.
inline constexpr qint64 kMaxEntryBytes = 64ll << 20;

struct InputCallbacks {
    // name: the path, or "archive.zip/folder/entry.xml" for a zip entry.
    std::function<void(const QString& name, const QByteArray& bytes)> file;
    // A path that cannot be read, a broken zip or entry: named with the reason.
    std::function<void(const QString& name, const QString& reason)> failed;
};

void readInputs(const QStringList& paths, const InputCallbacks& out);

// A zip (or a file handed over whole): its entries, or the file itself when it is no zip.
void readBytes(const QString& name, const QByteArray& bytes, const InputCallbacks& out);

}   // namespace zel::server::import
