/*
 * Brings a module library into the process through QLibrary and drives its exported routines in a
 * fixed order: Initialize once after loading, IniProc on each open(), Finalize just before the
 * library is released. The loaded_ flag turns true only after the routines are resolved, the unit
 * table is accepted and Initialize has returned. It is what lets load() and unload() be repeated
 * without effect. Checks that do not pass go through fail(), which throws with the library's path
 * in the text.
 */
#include "ModuleLoader.h"

#include "frame/PackageInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace host {

ModuleLoader::ModuleLoader(QString libraryPath) : path_(std::move(libraryPath))
{
    lib_.setFileName(path_);
}

ModuleLoader::~ModuleLoader()
{
    unload();
}

QString ModuleLoader::besideExecutable(const QString& fileName)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
}

void ModuleLoader::fail(const QString& why)
{
    throw ModuleLoadError(
        QStringLiteral("Não foi possível carregar o módulo \"%1\": %2").arg(path_, why).toStdString());
}

void ModuleLoader::load()
{
    if (loaded_)
        return;
    if (!QFileInfo::exists(path_))
        fail(QStringLiteral("o arquivo não existe."));
    // Symbols resolved now, so a library with a missing dependency fails here and not
    // later in the middle of a screen.
    lib_.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!lib_.load())
        fail(QStringLiteral("a biblioteca está danificada ou incompatível (%1).").arg(lib_.errorString()));

    // On a missing routine the library is released here, before fail() throws: loaded_ is still
    // false, so unload() would return without doing it.
    auto resolve = [&](const char* name) {
        QFunctionPointer f = lib_.resolve(name);
        if (!f) {
            lib_.unload();
            fail(QStringLiteral("a biblioteca não exporta a rotina %1.").arg(QString::fromLatin1(name)));
        }
        return f;
    };
    initialize_ = reinterpret_cast<ZelInitializeProc>(resolve("Initialize"));
    finalize_ = reinterpret_cast<ZelFinalizeProc>(resolve("Finalize"));
    packageInfo_ = reinterpret_cast<ZelGetPackageInfoTableProc>(resolve("GetPackageInfoTable"));
    iniProc_ = reinterpret_cast<ZelIniProcProc>(resolve("IniProc"));

    const ZelPackageInfo* info = packageInfo_();
    if (!info || info->version != ZEL_PACKAGE_INFO_VERSION || info->unitCount < 0) {
        lib_.unload();
        fail(QStringLiteral("a tabela de unidades da biblioteca é de outra versão."));
    }
    initialize_();
    loaded_ = true;
}

void ModuleLoader::open()
{
    load();
    iniProc_();
}

void ModuleLoader::unload()
{
    if (!loaded_)
        return;
    // Finalize is code inside the library, so it has to run before lib_.unload(). The pointers are
    // cleared afterwards because they would point into released code.
    loaded_ = false;
    finalize_();
    lib_.unload();
    initialize_ = finalize_ = iniProc_ = nullptr;
    packageInfo_ = nullptr;
}

QStringList ModuleLoader::units() const
{
    QStringList names;
    if (!loaded_)
        return names;
    const ZelPackageInfo* info = packageInfo_();
    for (int i = 0; i < info->unitCount; ++i)
        names << QString::fromLatin1(info->units[i].name);
    return names;
}

} // namespace host
