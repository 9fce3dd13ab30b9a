/*
 * Builds a DialogRequest for each kind of box and hands it to the one installed Dialogs service,
 * whose show() answers a modal result. Captions and results travel as parallel lists, matched by
 * index. QtDialogs runs a real QMessageBox, while ScriptedDialogs records the request and answers
 * at once. Separately, a counter tracks whether a real box is open.
 */
#include "kit/Dialogs.h"

#include "kit/Application.h"
#include "Internal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace kit {

Dialogs::~Dialogs() = default;

namespace {
// A count, not a flag, because boxes can nest: with two open, closing the inner one leaves 1 and
// messageBoxOpen() stays true.
int g_boxesOpen = 0;
}

bool detail::messageBoxOpen() { return g_boxesOpen > 0; }
detail::MessageBoxOpen::MessageBoxOpen() { ++g_boxesOpen; }
detail::MessageBoxOpen::~MessageBoxOpen() { --g_boxesOpen; }

namespace {

QString captionFor(const DialogRequest& r)
{
    switch (r.type) {
    case MsgDlgType::Warning: return QStringLiteral("Aviso");
    case MsgDlgType::Error: return QStringLiteral("Erro");
    case MsgDlgType::Information: return QStringLiteral("Informação");
    case MsgDlgType::Confirmation: return QStringLiteral("Confirmação");
    case MsgDlgType::Custom: break;
    }
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Mensagem") : name;
}

QMessageBox::Icon iconFor(MsgDlgType t)
{
    switch (t) {
    case MsgDlgType::Warning: return QMessageBox::Warning;
    case MsgDlgType::Error: return QMessageBox::Critical;
    case MsgDlgType::Information: return QMessageBox::Information;
    case MsgDlgType::Confirmation: return QMessageBox::Question;
    case MsgDlgType::Custom: break;
    }
    return QMessageBox::NoIcon;
}

QWidget* boxParent()
{
    // A modal dialog comes first, so a box raised from it opens over it.
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    return MainForm();
}

std::shared_ptr<Dialogs>& installed()
{
    // Created on first use and returned by reference, so the service is replaced by assigning to
    // the result.
    static std::shared_ptr<Dialogs> service = std::make_shared<QtDialogs>();
    return service;
}

int ask(DialogRequest r)
{
    return dialogs().show(r);
}

DialogRequest okBox(DialogRequest::Kind kind, MsgDlgType type, const QString& text)
{
    DialogRequest r;
    r.kind = kind;
    r.type = type;
    r.text = text;
    r.buttons = {QStringLiteral("OK")};
    r.results = {mrOk};
    return r;
}

} // namespace

// Finds the clicked button by position and answers the result at the same index. If none was
// clicked, the results are searched from the end for a rejecting one: 6, 7, 2 gives 2, mrCancel.
int QtDialogs::show(const DialogRequest& r)
{
    QMessageBox box(boxParent());
    box.setObjectName(QStringLiteral("msgBox"));
    box.setWindowTitle(captionFor(r));
    box.setIcon(iconFor(r.type));
    box.setText(r.text);
    std::vector<QAbstractButton*> buttons;
    for (int i = 0; i < r.buttons.size(); ++i) {
        const int result = i < int(r.results.size()) ? r.results[size_t(i)] : mrNone;
        const auto role = (result == mrNo || result == mrCancel || result == mrAlert2)
                              ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons.push_back(box.addButton(r.buttons[i], role));
    }
    if (r.defaultButton >= 0 && r.defaultButton < int(buttons.size()))
        box.setDefaultButton(static_cast<QPushButton*>(buttons[size_t(r.defaultButton)]));
    ModalCursorScope pointer;
    detail::MessageBoxOpen open;
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return i < r.results.size() ? r.results[i] : mrNone;
    // Escape or the close box: the answer of a rejecting button, else none.
    for (size_t i = r.results.size(); i-- > 0;)
        if (r.results[i] == mrNo || r.results[i] == mrCancel || r.results[i] == mrAlert2)
            return r.results[i];
    // Reached with no rejecting button: a lone OK still answers mrOk, while several accepting
    // buttons give mrNone.
    return r.results.size() == 1 ? r.results[0] : int(mrNone);
}

int ScriptedDialogs::show(const DialogRequest& r)
{
    // Recorded before anything is answered, so single-button boxes appear in boxes() too.
    boxes_.push_back(Box{r.kind, r.text, r.buttons, r.type});
    if (r.results.size() == 1)
        return r.results[0];   // nothing to choose: the queue is for questions
    if (!answers_.empty()) {
        // The queued number is returned as it is, not matched against r.results.
        const int a = answers_.front();
        answers_.pop_front();
        return a;
    }
    ++unanswered_;
    return mrNone;
}

Dialogs& dialogs()
{
    return *installed();
}

void setDialogs(std::shared_ptr<Dialogs> service)
{
    // Null brings back QtDialogs, so installed() stays non-null and dialogs() can dereference it
    // without a test.
    installed() = service ? std::move(service) : std::make_shared<QtDialogs>();
}

// previous_ copies the current service before the body replaces it. Nested scopes must end in
// reverse order for each to restore the right one.
ScopedScriptedDialogs::ScopedScriptedDialogs()
    : scripted_(std::make_shared<ScriptedDialogs>()), previous_(installed())
{
    installed() = scripted_;
}

ScopedScriptedDialogs::~ScopedScriptedDialogs()
{
    installed() = previous_;
}

void ErrorBox(const QString& text)
{
    ask(okBox(DialogRequest::Kind::Error, MsgDlgType::Error, text));
}

void MessageBox(const QString& text)
{
    ask(okBox(DialogRequest::Kind::Message, MsgDlgType::Custom, text));
}

void InformationBox(const QString& text)
{
    ask(okBox(DialogRequest::Kind::Information, MsgDlgType::Information, text));
}

int ConfirmationBox(const QString& text)
{
    DialogRequest r;
    r.kind = DialogRequest::Kind::Confirmation;
    r.type = MsgDlgType::Confirmation;
    r.text = text;
    r.buttons = {QStringLiteral("Sim"), QStringLiteral("Não")};
    r.results = {mrYes, mrNo};
    return ask(r);
}

int MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons set, int help)
{
    DialogRequest r;
    r.kind = DialogRequest::Kind::Question;
    r.type = type;
    r.text = text;
    r.help = help;
    // These tests fix the button order, whatever the caller wrote: mbCancel | mbYes is 9 and gives
    // Sim, Cancelar with results 6 and 2.
    if (set & mbYes) { r.buttons << QStringLiteral("Sim"); r.results.push_back(mrYes); }
    if (set & mbNo) { r.buttons << QStringLiteral("Não"); r.results.push_back(mrNo); }
    if (set & mbOK) { r.buttons << QStringLiteral("OK"); r.results.push_back(mrOk); }
    if (set & mbCancel) { r.buttons << QStringLiteral("Cancelar"); r.results.push_back(mrCancel); }
    // A set with no known bit still gets one button, so the box can be answered.
    if (r.buttons.isEmpty()) { r.buttons << QStringLiteral("OK"); r.results.push_back(mrOk); }
    return ask(r);
}

int MsgAlertEx(const QString& text, int type, const QString& caption1, const QString& caption2,
               int a, int b, int c)
{
    (void)b;
    (void)c;
    DialogRequest r;
    r.kind = DialogRequest::Kind::AlertEx;
    // Only 0 to 4 name a type; a value such as 7 is shown as Information.
    r.type = (type >= 0 && type <= 4) ? MsgDlgType(type) : MsgDlgType::Information;
    r.text = text;
    r.buttons = {caption1, caption2};
    r.results = {mrAlert1, mrAlert2};
    // a counts from 1 and defaultButton from 0: 2 becomes 1, and other values pick the first
    // caption.
    r.defaultButton = a == 2 ? 1 : 0;
    return ask(r);
}

} // namespace kit
