/*
 * Walks the inputs depth first and hands the content to the callbacks on the caller's thread,
 * before readInputs or readBytes returns. Paths go through readPath to readBytes, which picks the
 * route by content; readZip sends its entries back to readBytes, so a zip within a zip is opened
 * too. A failure reported for one path or entry does not stop the ones after it.
 */
#include "import/InputFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>

namespace zel::server::import {

namespace {

bool isZip(const QByteArray& bytes)
{
    // The second signature is that of an archive with no entries: it opens as a zip and yields no
    // callback, instead of being passed on as a file.
    return bytes.startsWith("PK\x03\x04") || bytes.startsWith("PK\x05\x06");
}

QString zipError(zip_error_t* e)
{
    // The text belongs to the error object, so it is copied here, before the caller runs
    // zip_error_fini.
    return QString::fromLocal8Bit(zip_error_strerror(e));
}

void readZip(const QString& name, const QByteArray& bytes, const InputCallbacks& out)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads straight from `bytes`, which must
    // outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        out.failed(name, QStringLiteral("zip ilegível: %1").arg(zipError(&error)));
        zip_error_fini(&error);
        return;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // Only a successful open takes over the source; after a failed one it is still ours to
        // free.
        zip_source_free(source);
        out.failed(name, QStringLiteral("zip ilegível: %1").arg(zipError(&error)));
        zip_error_fini(&error);
        return;
    }
    zip_error_fini(&error);
    const std::unique_ptr<zip_t, void (*)(zip_t*)> guard(archive, [](zip_t* z) { zip_discard(z); });
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
            continue;
        const QString entry = QString::fromUtf8(st.name ? st.name : "");
        if (entry.endsWith(QLatin1Char('/')))
            continue;   // a folder inside the zip: its files come as entries of their own
        const QString entryName = name + QLatin1Char('/') + entry;
        // Checked before the buffer is allocated. The limit is 67108864 bytes, and an entry of
        // exactly that size is still read.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(kMaxEntryBytes)) {
            out.failed(entryName, QStringLiteral("arquivo grande demais dentro do zip (%1 bytes; o limite é %2).")
                                      .arg(st.size)
                                      .arg(kMaxEntryBytes));
            continue;
        }
        zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!f) {
            out.failed(
                entryName,
                QStringLiteral("entrada do zip ilegível: %1").arg(QString::fromLocal8Bit(zip_strerror(archive))));
            continue;
        }
        QByteArray data;
        data.resize(qsizetype(st.size));
        const zip_int64_t n = zip_fread(f, data.data(), st.size);
        // A short read or -1 refuses the entry, so partial content is never handed on.
        const bool ok = n == zip_int64_t(st.size);
        if (!ok)
            out.failed(entryName,
                       QStringLiteral("entrada do zip ilegível: %1").arg(QString::fromLocal8Bit(zip_file_strerror(f))));
        zip_fclose(f);
        if (ok)
            readBytes(entryName, data, out);
    }
}

void readPath(const QString& path, const InputCallbacks& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.failed(path, QStringLiteral("não foi possível ler: %1").arg(f.errorString()));
        return;
    }
    readBytes(path, f.readAll(), out);
}

}   // namespace

void readBytes(const QString& name, const QByteArray& bytes, const InputCallbacks& out)
{
    if (isZip(bytes))
        readZip(name, bytes, out);
    else
        out.file(name, bytes);
}

void readInputs(const QStringList& paths, const InputCallbacks& out)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            out.failed(path, QStringLiteral("arquivo ou pasta não encontrado."));
            continue;
        }
        if (!info.isDir()) {
            readPath(path, out);
            continue;
        }
        // Hidden files count as well; links to folders are not followed.
        QDirIterator it(path, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            readPath(it.next(), out);
    }
}

}   // namespace zel::server::import
