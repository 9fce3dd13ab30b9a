#include "kit/Errors.h"

#include "kit/Application.h"
#include "kit/Busy.h"
#include "kit/Dialogs.h"

#include <QThread>

#include <vector>

namespace kit {

namespace {
// Event-loop level of each running guard, innermost last.
std::vector<int>& guardLevels()
{
    static std::vector<int> levels;
    return levels;
}
} // namespace

const char* SilentAbort::what() const noexcept
{
    return "operação interrompida";
}

void Abort()
{
    throw SilentAbort();
}

void MensErro(const QString& text, bool stop)
{
    ErrorBox(text);
    if (stop)
        throw SilentAbort();
}

QString errorText(const std::exception& e)
{
    const QString text = QString::fromUtf8(e.what()).trimmed();
    return text.isEmpty() ? QStringLiteral("Ocorreu um erro inesperado.") : text;
}

bool runGuarded(const std::function<void()>& fn)
{
    if (!fn)
        return true;
    auto& levels = guardLevels();
    const int level = QThread::currentThread()->loopLevel();
    if (!levels.empty() && levels.back() == level) {
        // Same command: let the enclosing guard end it and report once.
        fn();
        return true;
    }
    levels.push_back(level);
    QString error;
    bool ok = false;
    try {
        fn();
        ok = true;
    } catch (const SilentAbort&) {
    } catch (const std::exception& e) {
        error = errorText(e);
    } catch (...) {
        error = QStringLiteral("Ocorreu um erro inesperado.");
    }
    levels.pop_back();
    if (!ok) {
        DeactiveShowAvi();
        if (!error.isEmpty())
            ShowError(error);
    }
    return ok;
}

} // namespace kit
