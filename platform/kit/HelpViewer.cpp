/*
 * Finds a screen's help page on disk and shows it in a viewer built anew for each call. The folder
 * list and the viewer driver are process-wide settings that stand in for the default folders and
 * the modal loop while they are set. showHelpPage gets the path from helpPageFor, reads the whole
 * page as UTF-8, registers the caller's pictures with the browser's document and then sets the
 * HTML.
 */
#include "kit/HelpViewer.h"

#include "Internal.h"
#include "kit/Application.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kit {

namespace {
QStringList& customFolders()
{
    static QStringList f;
    return f;
}

std::function<void(QDialog&)>& driver()
{
    static std::function<void(QDialog&)> d;
    return d;
}
}   // namespace

QStringList helpFolders()
{
    if (!customFolders().isEmpty())
        return customFolders();
    const QString app = QCoreApplication::applicationDirPath();
    return {app + QStringLiteral("/help"), QDir::cleanPath(app + QStringLiteral("/../help"))};
}

void setHelpFolders(const QStringList& folders)
{
    customFolders() = folders;
}

void setHelpViewerDriver(std::function<void(QDialog&)> d)
{
    driver() = std::move(d);
}

QString helpPageFor(const QString& screenCode)
{
    // A screen code is letters and digits; anything else never names a file.
    if (screenCode.isEmpty())
        return {};
    // "ZEL97100" passes; "../x" is refused at its first dot, so the code cannot lead out of the
    // help folders.
    for (const QChar c : screenCode)
        if (!c.isLetterOrNumber())
            return {};
    // The first folder holding the page wins, so the order of helpFolders() is the order of
    // precedence.
    for (const QString& folder : helpFolders()) {
        const QString path = QDir(folder).filePath(screenCode + QStringLiteral(".html"));
        if (QFile::exists(path))
            return path;
    }
    return {};
}

bool showHelpPage(QWidget* owner, const QString& screenCode, const HelpPictures& pictures)
{
    const QString path = helpPageFor(screenCode);
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString html = QString::fromUtf8(file.readAll());

    // The dialog lives on the stack and owns its child widgets, so the whole viewer is gone when
    // this function returns.
    QDialog dialog(owner ? owner->window() : MainForm());
    dialog.setObjectName(QStringLiteral("frmAjuda"));
    dialog.setWindowTitle(QStringLiteral("Ajuda - %1").arg(screenCode));
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* lay = new QVBoxLayout(&dialog);
    auto* browser = new QTextBrowser(&dialog);
    browser->setObjectName(QStringLiteral("txbAjuda"));
    browser->setOpenExternalLinks(false);
    // setHtml gives the browser no file to resolve relative names against, so the page's own
    // folder is named as the search path for its pictures and links.
    browser->setSearchPaths({QFileInfo(path).absolutePath()});
    // The registered address must equal the one in the page: a picture named "botao-x" answers
    // "tela:botao-x".
    for (const auto& [name, image] : pictures)
        browser->document()->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("tela:") + name), image);
    browser->setHtml(html);
    lay->addWidget(browser);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("btnFechar"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    lay->addWidget(buttons);
    dialog.resize(760, 620);

    // Like a message box: the screen below does not count its closing as an activation.
    detail::MessageBoxOpen boxOpen;
    // The driver's reference to the dialog is good only during the call, since the dialog is
    // closed and destroyed right after it.
    if (driver()) {
        dialog.show();
        driver()(dialog);
        dialog.close();
    } else {
        ModalCursorScope pointer;
        dialog.exec();
    }
    return true;
}

}   // namespace kit
