#include "kit/Errors.h"

#include "kit/Application.h"
#include "kit/Busy.h"
#include "kit/Dialogs.h"

#include <QThread>

#include <vector>

namespace kit {

namespace {
// The running guards, innermost last: the event-loop level each runs at and the first error
// of a handler it ran through another guard at the same level.
struct Frame {
    int level;
    std::exception_ptr pending;
};

std::vector<Frame>& frames()
{
    static std::vector<Frame> f;
    return f;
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
    auto& stack = frames();
    const int level = QThread::currentThread()->loopLevel();
    if (!stack.empty() && stack.back().level == level) {
        // Run by another handler of the same command (a click, a row move made in code): the
        // error stays on this side of the Qt code in between and is reported once, by the
        // command's own guard.
        try {
            fn();
            return true;
        } catch (...) {
            if (!stack.back().pending)
                stack.back().pending = std::current_exception();
            return false;
        }
    }
    stack.push_back(Frame{level, nullptr});
    std::exception_ptr error;
    try {
        fn();
    } catch (...) {
        error = std::current_exception();
    }
    if (stack.back().pending)
        error = stack.back().pending;   // the first error of the command
    stack.pop_back();
    if (!error)
        return true;
    DeactiveShowAvi();
    try {
        std::rethrow_exception(error);
    } catch (const SilentAbort&) {
    } catch (const std::exception& e) {
        ShowError(errorText(e));
    } catch (...) {
        ShowError(QStringLiteral("Ocorreu um erro inesperado."));
    }
    return false;
}

} // namespace kit
