// Where a saved file goes: the proposed name from its parts and the day, the folder of the
// last save (kept in the settings) or the documents folder; and Qt's own texts in Portuguese.

#include "kit/SaveLocation.h"
#include "kit/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row of the table. The name becomes the suffix of the generated test's name, so it must be
// unique and hold just letters, digits or underscores; the other fields are the input and the
// exact result.
struct NameCase {
    const char* name;
    QStringList parts;
    const char* extension;
    const char* expected;
};

class KitProposedFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(KitProposedFileName, SaysWhatTheFileHoldsAndTheDay)
{
    const NameCase& c = GetParam();
    // The day is passed in, so the expected names do not depend on the clock. The extension may
    // come with or without its dot: "pdf" and ".csv" both end in a name with a single dot.
    EXPECT_EQ(kit::proposedFileName(c.parts, QString::fromUtf8(c.extension), QDate(2026, 12, 18)),
              QString::fromUtf8(c.expected));
}

// Slashes in "20/09/2026" become underscores, giving "20_09_2026". In the second case each refused
// character turns into one underscore, outer blanks go and the three blanks inside become one. A
// part that is empty or blank adds no separator, and with no parts at all the name starts with
// "relatorio".
INSTANTIATE_TEST_SUITE_P(
    Names, KitProposedFileName,
    ::testing::Values(
        NameCase {"ReportAndClosing",
                  {"Pré-Validação - Fechamento de Cupom", "Filial 0001 Caixa 001 20/09/2026"},
                  "pdf",
                  "Pré-Validação - Fechamento de Cupom - Filial 0001 Caixa 001 20_09_2026 - 18-12-2026.pdf"},
        NameCase {"RefusedCharactersAndBlanks",
                  {"  a/b\\c:d*e?f\"g<h>i|j  ", "dois   espaços"},
                  ".csv",
                  "a_b_c_d_e_f_g_h_i_j - dois espaços - 18-12-2026.csv"},
        NameCase {"EmptyPartsLeftOut", {"", "Mês do Caixa", "  "}, "pdf", "Mês do Caixa - 18-12-2026.pdf"},
        NameCase {"NothingGiven", {}, "pdf", "relatorio - 18-12-2026.pdf"}),
    [](const ::testing::TestParamInfo<NameCase>& i) { return std::string(i.param.name); });

class KitSaveFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setPath must run before a QSettings object is built, because it does not affect existing
        // ones. An invalid temporary directory would give it no usable path, hence the ASSERT.
        ASSERT_TRUE(settings_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        QSettings().remove("salvar");
    }
    QTemporaryDir settings_;
};

TEST_F(KitSaveFolder, DocumentsFirstThenTheFolderOfTheLastSave)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A machine without a documents folder gets the home folder, so the expectation is worked out
    // here rather than fixed.
    const QString expectedFirst = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    EXPECT_EQ(kit::saveFolder(), expectedFirst);
    EXPECT_NE(kit::saveFolder(), QDir::currentPath());

    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    // The full path of the saved file goes in, and what comes back is its folder without
    // "conferencia.pdf".
    kit::rememberSaveFolder(chosen.filePath("conferencia.pdf"));
    EXPECT_EQ(kit::saveFolder(), chosen.path());
    EXPECT_EQ(kit::proposedSavePath({"Mês do Caixa"}, "pdf", QDate(2026, 12, 1)),
              chosen.path() + "/Mês do Caixa - 01-12-2026.pdf");
}

TEST_F(KitSaveFolder, AFolderThatIsGoneFallsBackToTheDocuments)
{
    QString gone;
    {
        // The inner block ends the life of this directory: its destructor deletes it from disk,
        // while the remembered path stays in the settings.
        QTemporaryDir chosen;
        gone = chosen.path();
        kit::rememberSaveFolder(chosen.filePath("x.pdf"));
        EXPECT_EQ(kit::saveFolder(), gone);
    }
    EXPECT_NE(kit::saveFolder(), gone);
}

TEST(KitTranslations, QtsOwnTextsComeInPortuguese)
{
    // Without the installed translator, translate() would hand back the English source text, so
    // the checks below make sense only after this succeeds.
    ASSERT_TRUE(kit::installQtTranslations())
        << "Qt's Portuguese translations (qt6-translations-l10n) are missing from "
        << kit::qtTranslationsFolder().toStdString();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancelar");
    EXPECT_EQ(QCoreApplication::translate("QWidgetTextControl", "&Copy"), "&Copiar");
}

}   // namespace
