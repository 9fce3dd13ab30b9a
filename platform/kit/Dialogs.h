#pragma once
// One service for every dialog box a screen shows: the error box with OK, the plain message
// box, the information box, the Yes/No confirmation, the catalogue question (ShowMsg) and the
// two-caption question (MsgAlertEx).
//
// The product uses QtDialogs (real QMessageBoxes, Portuguese button texts, default pointer
// while open). Tests install ScriptedDialogs, which records every box and answers from a
// queue, so no modal loop ever runs in a test.

#include "kit/Export.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace kit {

// Dialog types (numeric values as the callers pass them: 2 = information).
enum class MsgDlgType { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

// Button set of ShowMsg / MessageDlg.
enum MsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using MsgDlgButtons = unsigned;

// Modal results.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7,
                         mrAlert1 = 10, mrAlert2 = 11 };

struct DialogRequest {
    enum class Kind { Error, Message, Information, Confirmation, Question, AlertEx };
    Kind kind = Kind::Message;
    QString text;
    MsgDlgType type = MsgDlgType::Information;
    QStringList buttons;            // captions in order, e.g. {"OK"}, {"Sim", "Não"}
    std::vector<int> results;       // the modal result of each button, same order
    int help = 0;
    int defaultButton = 0;          // index into buttons
};

class ZKIT_EXPORT Dialogs {
public:
    virtual ~Dialogs();
    // Shows the box modally; answers the modal result of the chosen button.
    virtual int show(const DialogRequest& request) = 0;
};

// Real QMessageBoxes over the active window.
class ZKIT_EXPORT QtDialogs : public Dialogs {
public:
    int show(const DialogRequest& request) override;
};

// Records each box and answers from a queue. A box with a single button (error, message,
// information) answers that button's result and leaves the queue alone; a question takes the
// next queued answer, or with an empty queue answers mrNone and counts as unanswered.
class ZKIT_EXPORT ScriptedDialogs : public Dialogs {
public:
    struct Box {
        DialogRequest::Kind kind;
        QString text;
        QStringList buttons;
        MsgDlgType type;
    };
    int show(const DialogRequest& request) override;

    void queue(int answer) { answers_.push_back(answer); }
    const std::vector<Box>& boxes() const { return boxes_; }
    int unanswered() const { return unanswered_; }
    void clear() { boxes_.clear(); answers_.clear(); unanswered_ = 0; }

private:
    std::vector<Box> boxes_;
    std::deque<int> answers_;
    int unanswered_ = 0;
};

// The installed service (QtDialogs until something else is installed).
ZKIT_EXPORT Dialogs& dialogs();
ZKIT_EXPORT void setDialogs(std::shared_ptr<Dialogs> service);

// Installs a ScriptedDialogs for its lifetime and restores the previous service after.
class ZKIT_EXPORT ScopedScriptedDialogs {
public:
    ScopedScriptedDialogs();
    ~ScopedScriptedDialogs();
    ScriptedDialogs& operator*() { return *scripted_; }
    ScriptedDialogs* operator->() { return scripted_.get(); }
private:
    std::shared_ptr<ScriptedDialogs> scripted_;
    std::shared_ptr<Dialogs> previous_;
};

// ---- the boxes -----------------------------------------------------------------------------
ZKIT_EXPORT void ErrorBox(const QString& text);         // refusal: error, OK
ZKIT_EXPORT void MessageBox(const QString& text);       // plain message box, OK
ZKIT_EXPORT void InformationBox(const QString& text);   // success: information, OK
ZKIT_EXPORT int ConfirmationBox(const QString& text);   // question: Sim / Não -> mrYes / mrNo
// Generic box with a button set (the catalogue's ShowMsg goes through it).
ZKIT_EXPORT int MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int help = 0);
// Two-caption question: answers 10 for caption1, 11 for caption2. The three trailing numbers
// are accepted for the callers' sake: a is the default button (1 = first, 2 = second),
// b and c are unused.
ZKIT_EXPORT int MsgAlertEx(const QString& text, int type, const QString& caption1,
                           const QString& caption2, int a = 1, int b = 0, int c = 0);

} // namespace kit
