// A file holding a secret that others may read still works, with a warning that says who may
// read it; a file only its owner reads gives none.
#include "AppServer.h"
#include "Seed.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zeltest;

namespace {

// The mode is set with chmod after writing, because the umask does not alter it there as it would
// at creation. The same name is used again for each case; that works because all the modes here
// leave the owner the right to write.
QString writeSecret(const AppServer& server, const QString& name, const QByteArray& text, mode_t mode)
{
    const QString path = QDir(server.dir()).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

struct ModeCase {
    const char* name;
    mode_t mode;
    const char* says;   // nullptr: no warning
};
// Each wider mode has its own wording, with the octal mode in the text, so the group case cannot
// pass with the message for everyone.
const ModeCase kModes[] = {
    {"the owner's only", 0600, nullptr},
    {"the group's too", 0640, "pode ser lido por outros usuários do grupo (modo 0640)"},
    {"everyone's", 0644, "pode ser lido por qualquer usuário da máquina (modo 0644)"},
};

}   // namespace

TEST(SecretFiles, APasswordFileOthersMayReadIsUsedWithAWarning)
{
    AppServer server;
    server.seedSmall();
    for (const ModeCase& c : kModes) {
        const QString file = writeSecret(server, QStringLiteral("senha.txt"), "Senha-Nova-Longa\n", c.mode);
        const auto r = server.command({"--set-password", "LOJA0002", "--password-file", file});
        // The exit code is 0 for all the modes: a readable file is warned about, never refused.
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err.toStdString();
        if (c.says) {
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.name << ": " << r.err.toStdString();
            // The warning has to name the file, so that the administrator knows which one to
            // restrict.
            EXPECT_TRUE(r.err.contains(file)) << c.name;
        } else {
            // Looks for the word for a warning and not for one of the two texts, so a warning of
            // another wording fails too.
            EXPECT_FALSE(r.err.contains(QStringLiteral("aviso"))) << c.name << ": " << r.err.toStdString();
        }
        // The output must not repeat the secret it warns about.
        EXPECT_FALSE(r.err.contains(QStringLiteral("Senha-Nova-Longa"))) << c.name;
    }
}

TEST(SecretFiles, ASettingsFileWithTheDatabasePasswordWarnsOnlyWhenEveryoneMayReadIt)
{
    AppServer server;
    // The service's group reads its settings by design (root:zel971 0640).
    const struct {
        const char* name;
        mode_t mode;
        bool warns;
    } cases[] = {{"the service's group", 0640, false}, {"everyone", 0644, true}};
    for (const auto& c : cases) {
        const QString file =
            writeSecret(server, QStringLiteral("appserver.conf"), "db-password = segredo-do-banco\n", c.mode);
        // Listing the operators is a command that reads the settings and then ends.
        const auto r = server.command({"--config", file, "--list-operators"});
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err.toStdString();
        // Compared with the expected flag, so a warning too many at 0640 fails as surely as a
        // missing one at 0644.
        EXPECT_EQ(r.err.contains(QStringLiteral("qualquer usuário da máquina")), c.warns)
            << c.name << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("segredo-do-banco"))) << c.name;
    }
}
