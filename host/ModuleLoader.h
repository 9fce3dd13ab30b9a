#pragma once
// Loads a module library on demand, runs its start-up hook and its entry, and runs its
// shut-down hook before unloading it.

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <stdexcept>

struct ZelPackageInfo;

namespace host {

// A module library that cannot be loaded or lacks a hook; the text names the file.
class ModuleLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ModuleLoader {
public:
    explicit ModuleLoader(QString libraryPath);
    ~ModuleLoader();  // unloads (shut-down hook first)
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // The library beside the running executable.
    static QString besideExecutable(const QString& fileName);

    const QString& libraryPath() const { return path_; }
    bool loaded() const { return loaded_; }

    // Loads the library when not yet loaded and runs its start-up hook; throws ModuleLoadError.
    void load();
    // load(), then the module's entry IniProc.
    void open();
    // Shut-down hook, then unload. Safe to call when nothing is loaded.
    void unload();

    // The units the library declares, in their start-up order (empty when not loaded).
    QStringList units() const;

private:
    [[noreturn]] void fail(const QString& why);

    QString path_;
    QLibrary lib_;
    bool loaded_ = false;
    void (*initialize_)() = nullptr;
    void (*finalize_)() = nullptr;
    const ZelPackageInfo* (*packageInfo_)() = nullptr;
    void (*iniProc_)() = nullptr;
};

} // namespace host
