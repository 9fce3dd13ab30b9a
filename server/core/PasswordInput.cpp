/*
 * Gets one password from the terminal, standard input or a file and hands it over as a QString.
 * readPassword picks the source: two calls of askTerminal when the argument is "-" and standard
 * input is a terminal, otherwise one bounded read through QFile. Both ways end in firstLine, which
 * cuts the line end, decodes the text and wipes the raw bytes. warnIfOthersMayRead looks at the
 * file's mode and logs; its outcome does not change what readPassword returns.
 */
#include "core/PasswordInput.h"

#include "core/Log.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdio>

#include <sys/stat.h>

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

namespace zel::server {

namespace {

// More than any password the sign-on takes (1024 characters of up to 4 bytes) and a line end.
constexpr qint64 kMaxBytes = 8192;

// The first line without its end; false when it is not UTF-8.
bool firstLine(QByteArray& bytes, QString* out)
{
    // Input without a newline counts as one whole line, and "abc\r\nxyz" gives "abc".
    const qsizetype end = bytes.indexOf('\n');
    QByteArray line = end < 0 ? bytes : bytes.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    // The decoder keeps its error state, so hasError() is asked after the conversion. By then *out
    // is already written, and a caller must not use it when the result is false.
    QStringDecoder utf8(QStringDecoder::Utf8);
    *out = utf8(line);
    sodium_memzero(line.data(), size_t(line.size()));
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return !utf8.hasError();
}

QByteArray readLine(int fd)
{
    QByteArray line;
    char c;
    // One byte per read, so nothing after the newline is taken from the descriptor and the second
    // prompt gets its own line. End of input, a read error or kMaxBytes also end the line.
    while (line.size() < kMaxBytes && ::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// One line typed at the terminal, not echoed.
QByteArray askTerminal(const char* prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // When the terminal settings cannot be read, the line is still taken, with the echo left as it
    // is.
    const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
    QByteArray line = readLine(STDIN_FILENO);
    if (quiet)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed either, so the line break is written here.
    std::fputs("\n", stderr);
    return line;
}

} // namespace

void warnIfOthersMayRead(const QString& file, const QString& what, unsigned readers)
{
    struct stat st {};
    if (file == QLatin1String("-") || ::stat(QFile::encodeName(file).constData(), &st) != 0 || !(st.st_mode & readers))
        return;
    // With the default mask, mode 0644 names every user and suggests 600; mode 0640 names the
    // group. A mask without S_IRGRP suggests o-r, which leaves the group's access alone.
    logLine(QStringLiteral("aviso: o arquivo %1, com %2, pode ser lido por %3 (modo %4); restrinja-o "
                           "(chmod %5 %1) e troque a senha se outros a viram.")
                .arg(file, what,
                     (st.st_mode & readers & S_IROTH) ? QStringLiteral("qualquer usuário da máquina")
                                                      : QStringLiteral("outros usuários do grupo"))
                .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                .arg(readers & S_IRGRP ? QStringLiteral("600") : QStringLiteral("o-r")),
            LogPriority::Warning);
}

bool readPassword(const QString& file, QString* password, QString* error)
{
    QByteArray bytes;
    if (file == QLatin1String("-") && ::isatty(STDIN_FILENO)) {
        bytes = askTerminal("Senha: ");
        QByteArray again = askTerminal("Repita a senha: ");
        const bool same = bytes == again;
        sodium_memzero(again.data(), size_t(again.size()));
        if (!same) {
            sodium_memzero(bytes.data(), size_t(bytes.size()));
            *error = QStringLiteral("As senhas digitadas não conferem.");
            return false;
        }
    } else {
        QFile f;
        // The comma expression sets the name before open() runs; its value is that of open().
        const bool open = file == QLatin1String("-") ? f.open(stdin, QIODevice::ReadOnly)
                                                     : (f.setFileName(file), f.open(QIODevice::ReadOnly));
        if (!open) {
            *error = QStringLiteral("Não foi possível ler o arquivo da senha %1: %2").arg(file, f.errorString());
            return false;
        }
        bytes = f.read(kMaxBytes);
        warnIfOthersMayRead(file, QStringLiteral("a senha"));
    }
    if (!firstLine(bytes, password)) {
        *error = QStringLiteral("A senha não é um texto UTF-8 válido.");
        return false;
    }
    return true;
}

} // namespace zel::server
