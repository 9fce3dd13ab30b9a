// TfrmFiltAprRedcZ: defaults, restore, radio coupling, pick lists, keys, validators and the
// confirmation that queries the closings and stores the criteria.

#include "screens/Cli_zel97101.h"

#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97101_Catalog.h"
#include "screens/Cli_zel97101_Criteria.h"

#include "data/service/ReducaoZService.h"
#include "dataset/Table.h"
#include "frame/Opening.h"
#include "kit/Application.h"
#include "kit/DataSource.h"
#include "kit/DateEdit.h"
#include "kit/Errors.h"
#include "kit/HostDb.h"
#include "kit/Messages.h"
#include "kit/NetConnection.h"
#include "kit/PickList.h"
#include "kit/Session.h"
#include "kit/Strings.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QShowEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include <stdexcept>

namespace Cli_zel97101 {

bool boStCriado = false;
TfrmFiltAprRedcZ* frmFiltAprRedcZ = nullptr;
// The branch and register criteria each have two variables: the list the user picked and the value
// that is sent. Switching to all writes "T" only to the second, so the picked list is still there
// when the user goes back to it.
QString stFilial;
QString stFilialUso;
QString stCaixa;
QString stCaixaUso;
QString StECFini;
QString stECFFin;
QString stTodEcf;
// The operator criterion has one variable for both roles: the pick list works on it and the
// confirmation sends it.
QString stOper;
QString stStatus;
QString stIdOrigemRedZ;
QDateTime DtInicial;
QDateTime DtFinal;

void CriaFiltAprRedcZ()
{
    zel::frame::openModal(frmFiltAprRedcZ, boStCriado);
}

// Clears the texts only; the two dates, the dialog pointer and boStCriado keep their values.
void finalizeUnit()
{
    for (QString* s : {&stFilial, &stFilialUso, &stCaixa, &stCaixaUso, &StECFini, &stECFFin,
                       &stTodEcf, &stOper, &stStatus, &stIdOrigemRedZ})
        s->clear();
}

namespace {

// The criterion value for no restriction. The validators write it and restoreFrom compares the
// stored record with it to choose the radio button, so both sides must use the same text.
const QString kT = QStringLiteral("T");

// Checks the wanted button rather than unchecking the other, because Qt does not let the checked
// button of an exclusive group be unchecked directly. The pick button follows the list choice, so
// no list can be opened while all is selected.
void setPair(QRadioButton* todos, QRadioButton* lista, QToolButton* pick, bool listSelected)
{
    (listSelected ? lista : todos)->setChecked(true);
    pick->setEnabled(listSelected);
}

// Ends the running command, so nothing after a call to it is executed. Callers that move the focus
// to the offending control must do so first.
[[noreturn]] void fail(const QString& text)
{
    kit::MensErro(text, true);
    throw kit::SilentAbort();   // MensErro with stop never returns; keeps the compiler sure
}

} // namespace

TfrmFiltAprRedcZ::TfrmFiltAprRedcZ(QWidget* owner)
    : kit::TfrmFiltroPadrao(owner)
{
    setObjectName(QStringLiteral("frmFiltAprRedcZ"));
    setWindowTitle(QStringLiteral("Filtro de Fechamento de Cupom"));
    setCodTela(QStringLiteral("ZEL97101"));
    // Fixed single border, only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // msg() reads its texts from this catalog, so the rows have to be loaded before any handler
    // asks for one.
    msgPadrao()->setLines(catalogRows());

    btfSaveOpc()->setEnabled(false);
    btfSaveOpc()->setVisible(false);
    btfLoadOpc()->setEnabled(false);
    btfLoadOpc()->setVisible(false);
    removeFormKeyPress();

    buildControls();
    buildPickSources();
    connectHandlers();
    // SetFixedSize ties the window to the layout's size hint. The user cannot resize it, and it
    // adapts by itself when the list labels written by showLists grow or shrink.
    if (layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TfrmFiltAprRedcZ::~TfrmFiltAprRedcZ() = default;

QWidget* TfrmFiltAprRedcZ::approvalScreen() const
{
    // approvalScreen_ is a QPointer, so it turns null when the screen it points to is destroyed,
    // and the lookup then falls back to the global screen.
    if (approvalScreen_)
        return approvalScreen_;
    return Cli_zel97100::frmAprvReducZ;
}

// Looks the parts up anew on each call instead of caching them, so no pointer outlives a screen
// that was closed in between. Each part is found by both type and object name; renaming a
// component or changing its class makes the lookup throw with that name.
TfrmFiltAprRedcZ::ApprovalParts TfrmFiltAprRedcZ::approval() const
{
    ApprovalParts p;
    p.screen = approvalScreen();
    if (!p.screen)
        throw std::runtime_error("A tela de aprovação (ZEL97100) não está aberta.");
    auto need = [&](auto* part, const char* name) {
        if (!part)
            throw std::runtime_error(
                QStringLiteral("A tela de aprovação não tem o componente %1.")
                    .arg(QLatin1String(name)).toStdString());
        return part;
    };
    p.net = need(p.screen->findChild<kit::TNetConnection*>(QStringLiteral("netAprvRedcZ")), "netAprvRedcZ");
    p.catalog = need(p.screen->findChild<kit::TMessages*>(QStringLiteral("msgPadrao")), "msgPadrao");
    p.cdsReducaoZ = need(p.screen->findChild<zds::Table*>(QStringLiteral("cdsReducaoZ")), "cdsReducaoZ");
    p.cdsGetREDZ = need(p.screen->findChild<zds::Table*>(QStringLiteral("cdsGetREDZ")), "cdsGetREDZ");
    p.dbgReducZ = need(p.screen->findChild<QWidget*>(QStringLiteral("dbgReducZ")), "dbgReducZ");
    return p;
}

// Unlike approval(), gives null instead of throwing when the screen or the record is missing.
// Opening the dialog without stored criteria is a normal case, in which the defaults of FormCreate
// stay in place.
zds::Table* TfrmFiltAprRedcZ::storedCriteria() const
{
    QWidget* screen = approvalScreen();
    if (!screen)
        return nullptr;
    auto* record = screen->findChild<zds::Table*>(QStringLiteral("cdsGetREDZ"));
    return record && record->active() && !record->isEmpty() ? record : nullptr;
}

QString TfrmFiltAprRedcZ::msg(const QString& key) const
{
    return msgPadrao()->Msg(key);
}

// ---- lifecycle ---------------------------------------------------------------------------------

void TfrmFiltAprRedcZ::FormCreate()
{
    kit::TfrmFiltroPadrao::FormCreate();
    kit::boPrimVez = true;

    // All three groups start with all selected and their pick buttons disabled; branch mode
    // changes the branch group further down.
    setPair(rtbTodFil, rbtListFil, btpListFil, false);
    setPair(rbtTodCaix, rbtListCaix, btpListCaix, false);
    setPair(rbtTodResp, rbtListResp, btpResp, false);

    // One reading of the clock serves both edits, so the default period starts and ends on the
    // same day even when the dialog is created around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    DepPeriodDe->SetDate(now);
    depPeriodAte->SetDate(now);

    // In branch mode the choice is fixed to the session's branch: the list button is checked so
    // that Vd_Filial takes its value from stFilial, and the whole group is disabled so that the
    // user cannot change it.
    if (kit::ModuFili()) {
        rbtListFil->setChecked(true);
        rtbTodFil->setEnabled(false);
        rbtListFil->setEnabled(false);
        btpListFil->setEnabled(false);
        grbFilial->setEnabled(false);
        stFilialUso = kit::FiliProc();
        stFilial = kit::FiliProc();
        showFixedBranch();
    }
    showLists();
}

// In branch mode the disabled branch group says which branch it is fixed to: its code and,
// from the host database, its name (the code alone when the name cannot be read).
void TfrmFiltAprRedcZ::showFixedBranch()
{
    const QString code = kit::FiliProc();
    QString name;
    try {
        // Closing first makes open run the query again instead of keeping the rows of an earlier
        // pick list.
        qryFilial->close();
        qryFilial->open();
        const zds::Table& t = qryFilial->table();
        const int cd = t.indexOf(QStringLiteral("CDFILIAL")), nm = t.indexOf(QStringLiteral("NMFILIAL"));
        for (int r = 0; r < t.recordCount(); ++r)
            if (t.stringAt(r, cd) == code) {
                name = t.stringAt(r, nm).trimmed();
                break;
            }
    } catch (const std::exception&) {
        // no host database here: the code says enough
    }
    // Code 0003 with the name Centro shows as "0003 - Centro"; without a name only 0003 is shown.
    const QString text = name.isEmpty() ? code : code + QStringLiteral(" - ") + name;
    lblFilialUso->setText(text);
    lblFilialUso->setVisible(true);
    btpListFil->setToolTip(QStringLiteral("Filial: %1").arg(text));
}

void TfrmFiltAprRedcZ::FormActivate()
{
    repaint();

    if (!kit::boPrimVez) {
        stFilial = kT;
        stCaixa = kT;
        kit::boPrimVez = false;
    }

    // Applied again on every activation, which also puts the branch into list form: code 0003
    // becomes _0003_. Vd_Filial later copies this wrapped value into stFilialUso, replacing the
    // bare code set by FormCreate.
    if (kit::ModuFili()) {
        kit::SetChildEnabled(grbFilial, false);
        rbtListFil->setChecked(true);
        btpListFil->setEnabled(false);
        stFilial = QLatin1Char('_') + kit::FiliProc() + QLatin1Char('_');
    }

    // Once per showing: a later activation (a pick list closing over the dialog) must not
    // put back the stored criteria over what the user has entered since.
    if (restorePending_) {
        // Cleared before the restore, so a restore that ends in an exception is not tried again at
        // the next activation.
        restorePending_ = false;
        if (const zds::Table* record = storedCriteria())
            restoreFrom(*record);
    }
    // Runs after the restore because the labels depend on which radio buttons are checked.
    showLists();
}

void TfrmFiltAprRedcZ::showLists()
{
    // A group set to all gets an empty summary, which clears both its text and its tooltip, even
    // though the picked list itself is still held.
    auto show = [](QLabel* label, QRadioButton* lista, const QStringList& codes, const QString& plural) {
        const criteria::ListSummary s =
            lista->isChecked() ? criteria::listSummary(codes, plural) : criteria::ListSummary {};
        label->setText(s.text);
        label->setToolTip(s.toolTip);
    };
    // Branch mode names its fixed branch in lblFilialUso.
    if (kit::ModuFili())
        show(lblListaFil, rbtListFil, {}, QString());
    else
        show(lblListaFil, rbtListFil, criteria::listCodes(stFilial), QStringLiteral("filiais"));
    // Register keys are turned into captions for display only; stCaixa keeps the keys, which are
    // what the confirmation sends.
    QStringList registers;
    for (const QString& key : criteria::listCodes(stCaixa))
        registers << registerCaption(key);
    show(lblListaCaix, rbtListCaix, registers, QStringLiteral("caixas"));
    show(lblListaResp, rbtListResp, criteria::listCodes(stOper), QStringLiteral("responsáveis"));
}

// A register key as branch and register ("0003/001") when the last register list read knows
// it; the key itself otherwise.
QString TfrmFiltAprRedcZ::registerCaption(const QString& key) const
{
    // The table is filled by btpListCaixClick, so until the user has opened the register list in
    // this dialog the bare keys are shown.
    const zds::Table& t = *cdsPesqCaixa;
    if (!t.active())
        return key;
    const int k = t.indexOf(QStringLiteral("CHAVE")), f = t.indexOf(QStringLiteral("CDFILIAL")),
              c = t.indexOf(QStringLiteral("CDCAIXA"));
    for (int r = 0; r < t.recordCount(); ++r)
        if (t.stringAt(r, k) == key)
            return t.stringAt(r, f).trimmed() + QLatin1Char('/') + t.stringAt(r, c).trimmed();
    return key;
}

void TfrmFiltAprRedcZ::showEvent(QShowEvent* e)
{
    // The flag is set before the base handler runs, so that an activation started from there
    // already finds it.
    if (!e->spontaneous())
        restorePending_ = true;   // a new showing (not a window coming back from minimised)
    kit::TfrmFiltroPadrao::showEvent(e);
}

// Any stored value other than "T" selects the list button, an empty one included. The branch is
// left alone in branch mode, because a record saved with another choice must not override the
// fixed branch.
void TfrmFiltAprRedcZ::restoreFrom(const zds::Table& r)
{
    if (!kit::ModuFili()) {
        setPair(rtbTodFil, rbtListFil, btpListFil, r.asString(QStringLiteral("CDFILIAL")) != kT);
        stFilialUso = r.asString(QStringLiteral("CDFILIAL"));
    }
    setPair(rbtTodCaix, rbtListCaix, btpListCaix, r.asString(QStringLiteral("CDCAIXA")) != kT);
    stCaixaUso = r.asString(QStringLiteral("CDCAIXA"));
    setPair(rbtTodResp, rbtListResp, btpResp, r.asString(QStringLiteral("OPERADOR")) != kT);
    stOper = r.asString(QStringLiteral("OPERADOR"));

    // These are the bounds as Vd_ECF adjusted them, so the edits may show a different form from
    // what was typed.
    EdtEcfDe->setText(r.asString(QStringLiteral("ECF_INI")));
    EdtEcfAte->setText(r.asString(QStringLiteral("ECF_FIN")));
    stTodEcf = r.asString(QStringLiteral("ECF_T"));

    DepPeriodDe->SetDate(r.asDateTime(QStringLiteral("DATAINI")));
    depPeriodAte->SetDate(r.asDateTime(QStringLiteral("DATAFIN")));

    // The status boxes come from their own boolean fields, whereas the origin boxes below are
    // worked out from the stored token text.
    chkAprovado->setChecked(r.asBoolean(QStringLiteral("STAPROV")));
    chkPendente->setChecked(r.asBoolean(QStringLiteral("STPEND")));
    chkErro->setChecked(r.asBoolean(QStringLiteral("STERRO")));

    const criteria::OriginTicks o =
        criteria::originTicksFrom(r.asString(QStringLiteral("IDORIGEMREDZ")));
    chkFis->setChecked(o.fis);
    chkKor->setChecked(o.kor);
    chkVsk->setChecked(o.vsk);
    chkNFCe->setChecked(o.nfce);
    ckcCFeSAT->setChecked(o.sat);
}

void TfrmFiltAprRedcZ::FormClose()
{
    kit::TfrmFiltroPadrao::FormClose();
    // CriaFiltAprRedcZ hands this flag to openModal together with the dialog pointer, so it has to
    // drop back once the dialog closes.
    boStCriado = false;
}

// ---- radio coupling ----------------------------------------------------------------------------

// The radio buttons of a pair are exclusive: selecting one has already unselected the other.

void TfrmFiltAprRedcZ::rtbTodFilClick()
{
    // Only the button is disabled; stFilial is not cleared, so returning to the list brings back
    // the earlier choice.
    btpListFil->setEnabled(false);
    showLists();
}

void TfrmFiltAprRedcZ::rbtListFilClick()
{
    // In branch mode the button stays disabled, since the branch is not open to choice there.
    if (!kit::ModuFili())
        btpListFil->setEnabled(true);
    showLists();
}

void TfrmFiltAprRedcZ::rbtTodCaixClick()
{
    setPair(rbtTodCaix, rbtListCaix, btpListCaix, false);
    showLists();
}

void TfrmFiltAprRedcZ::rbtListCaixClick()
{
    setPair(rbtTodCaix, rbtListCaix, btpListCaix, true);
    showLists();
}

void TfrmFiltAprRedcZ::rbtTodRespClick()
{
    setPair(rbtTodResp, rbtListResp, btpResp, false);
    showLists();
}

void TfrmFiltAprRedcZ::rbtListRespClick()
{
    setPair(rbtTodResp, rbtListResp, btpResp, true);
    showLists();
}

// ---- pick lists --------------------------------------------------------------------------------

void TfrmFiltAprRedcZ::btpListFilClick()
{
    // The query is reopened on each click so that the list shows the branches as they are now.
    qryFilial->close();
    qryFilial->open();
    kit::PesquisaLista(dtsFilial, QStringLiteral("CDFILIAL"),
                       msg(QStringLiteral("FILIAL")) + QLatin1Char('|') + msg(QStringLiteral("FILIAL_N_CAD")),
                       false, stFilial);
    showLists();
    rbtListFil->setFocus();
}

void TfrmFiltAprRedcZ::btpListCaixClick()
{
    // The registers offered depend on the branch criterion, so it is brought up to date first.
    // With the branch list selected but empty, Vd_Filial ends the command here and no request is
    // made.
    Vd_Filial();
    const ApprovalParts p = approval();
    zel::data::ReducaoZService service(*p.net, *p.catalog, p.screen);
    service.PesqCaixa(stFilialUso, *cdsPesqCaixa);
    kit::PesquisaLista(dtsPesqCaixa, QStringLiteral("CHAVE"),
                       msg(QStringLiteral("CAIXA")) + QLatin1Char('|') + msg(QStringLiteral("CAIXA_N_CAD")),
                       false, stCaixa);
    showLists();
}

void TfrmFiltAprRedcZ::btpRespClick()
{
    // Operators come from the dialog's own query, so this list needs neither a branch criterion
    // nor an open approval screen.
    adqPesqOper->close();
    adqPesqOper->open();
    kit::PesquisaLista(dtsPesqOper, QStringLiteral("CDOPERADOR"),
                       msg(QStringLiteral("OPERADOR")) + QLatin1Char('|') + msg(QStringLiteral("OPERADOR_N_CAD")),
                       false, stOper);
    showLists();
}

// ---- keys and leaving the date edits -----------------------------------------------------------

void TfrmFiltAprRedcZ::EdtEcfDeKeyPress(QChar& key)
{
    // A null character is the signal to discard the key; eventFilter tests for it after the call.
    if (!criteria::ecfKeyAccepted(key))
        key = QChar();
}

void TfrmFiltAprRedcZ::EdtEcfAteKeyPress(QChar& key)
{
    if (!criteria::ecfKeyAccepted(key))
        key = QChar();
}

bool TfrmFiltAprRedcZ::eventFilter(QObject* watched, QEvent* e)
{
    // Every key of the dialog comes here once, through the base's form-level filter: the
    // form's key handling first, then the digit filter of the ECF edits.
    if (kit::TfrmFiltroPadrao::eventFilter(watched, e))
        return true;
    if (e->type() != QEvent::KeyPress || (watched != EdtEcfDe && watched != EdtEcfAte))
        return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const QString text = k->text();
    // Shortcuts such as Ctrl+V go to the edit untouched. Pasted text therefore bypasses this
    // filter and is checked only in ecfBound.
    const bool shortcut = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (text.size() != 1 || shortcut)
        return false;
    // Only typed characters (and Backspace and Enter) pass the filter; editing keys such as
    // Delete, which carries the text 0x7F on X11, and navigation keys always work.
    QChar c = text.at(0);
    if (!c.isPrint() && c.unicode() != 8 && c.unicode() != 13)
        return false;
    bool discard = false;
    kit::runGuarded([&] {
        if (watched == EdtEcfDe)
            EdtEcfDeKeyPress(c);
        else
            EdtEcfAteKeyPress(c);
        // The handler changes only the local copy of the character, so its verdict has to be
        // carried out as a flag. Returning true then keeps the event from reaching the edit.
        discard = c.isNull();
    });
    return discard;
}

void TfrmFiltAprRedcZ::FormKeyDown(int& key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The key is marked as handled before the click, because the click can run the whole
        // confirmation and close the dialog. Both the main Return key and the keypad Enter
        // confirm.
        key = 0;
        sbtConfirma()->click();
    }
}

void TfrmFiltAprRedcZ::DepPeriodDeExit()
{
    // Checks the date as soon as the user leaves the edit. Vd_Datas checks again, because
    // confirming with Enter does not move the focus and so never triggers this handler.
    DepPeriodDe->CheckValidDate();
}

void TfrmFiltAprRedcZ::depPeriodAteExit()
{
    depPeriodAte->CheckValidDate();
}

// ---- validators --------------------------------------------------------------------------------

void TfrmFiltAprRedcZ::Vd_Filial()
{
    if (rtbTodFil->isChecked()) {
        stFilialUso = kT;
    } else if (rbtListFil->isChecked()) {
        // The message text comes from the approval screen's catalog, so without that screen the
        // command ends with the error of approval() instead. In both cases stFilialUso keeps its
        // previous value.
        if (kit::EmptyString(stFilial)) {
            const QString text = approval().catalog->Msg(QStringLiteral("Filial_inf"));
            rbtListFil->setFocus();
            fail(text);
        }
        stFilialUso = stFilial;
    }
}

void TfrmFiltAprRedcZ::Vd_Caixa()
{
    if (rbtTodCaix->isChecked()) {
        stCaixaUso = kT;
    } else if (rbtListCaix->isChecked()) {
        // Only emptiness is tested; whether the picked registers belong to the currently chosen
        // branches is not checked here.
        if (kit::EmptyString(stCaixa)) {
            const QString text = approval().catalog->Msg(QStringLiteral("Caixa_inf"));
            rbtListCaix->setFocus();
            fail(text);
        }
        stCaixaUso = stCaixa;
    }
}

void TfrmFiltAprRedcZ::Vd_Resp()
{
    if (rbtTodResp->isChecked()) {
        // Overwrites the operator list picked earlier, unlike the branch and register validators,
        // which leave the picked list alone.
        stOper = kT;
    } else if (rbtListResp->isChecked() && kit::EmptyString(stOper)) {
        rbtListResp->setFocus();
        fail(msg(QStringLiteral("Resp_inf")));
    }
}

// The ECF number an edit holds, as a whole number; pasted text that is not made of digits
// ends the command with a message and the focus in the edit.
QString TfrmFiltAprRedcZ::ecfBound(QLineEdit* edit, const char* which) const
{
    const QString text = edit->text();
    if (!criteria::ecfNumber(text)) {
        edit->setFocus();
        fail(QStringLiteral("O ECF %1 \"%2\" não é um número válido: informe somente dígitos.")
                 .arg(QLatin1String(which), text));
    }
    // The text is returned rather than the number because Vd_ECF still has to pass it to
    // kit::Ajusta.
    return text;
}

void TfrmFiltAprRedcZ::Vd_ECF()
{
    // The range is all or nothing: both bounds empty means every ECF, both filled means a range,
    // and one alone is refused with the focus on the missing one.
    const bool fromEmpty = kit::EmptyString(EdtEcfDe->text());
    const bool toEmpty = kit::EmptyString(EdtEcfAte->text());
    if (fromEmpty && !toEmpty) {
        EdtEcfDe->setFocus();
        fail(msg(QStringLiteral("ECFIni_Inf")));
    }
    if (!fromEmpty && toEmpty) {
        EdtEcfAte->setFocus();
        fail(msg(QStringLiteral("ECFFin_Inf")));
    }
    if (fromEmpty && toEmpty) {
        stTodEcf = kT;
        StECFini.clear();
        stECFFin.clear();
        return;
    }
    const QString from = ecfBound(EdtEcfDe, "inicial");
    const QString to = ecfBound(EdtEcfAte, "final");
    // Compared as numbers, not as text: from 9 to 10 is accepted, while a text comparison would
    // put "10" before "9" and refuse it. Equal bounds are accepted and select a single ECF.
    if (*criteria::ecfNumber(from) > *criteria::ecfNumber(to))
        fail(msg(QStringLiteral("Ecf_fin_ini")));
    // The variables are written only after every check has passed, so a refused range leaves the
    // previous criteria intact.
    StECFini = kit::Ajusta(from, 3);
    stECFFin = kit::Ajusta(to, 3);
    stTodEcf.clear();
}

void TfrmFiltAprRedcZ::Vd_Datas()
{
    // The checks go from empty to unreal to out of order, because comparing the two dates makes
    // sense only once both are known to be real.
    if (kit::EmptyString(DepPeriodDe->text())) {
        DepPeriodDe->setFocus();
        fail(msg(QStringLiteral("DataIni_Inf")));
    }
    if (kit::EmptyString(depPeriodAte->text())) {
        depPeriodAte->setFocus();
        fail(msg(QStringLiteral("DataFin_Inf")));
    }
    // A text that is no real date is refused by the edit's own check (message, focus, stop).
    for (kit::TDateEditPlus* e : {DepPeriodDe, depPeriodAte}) {
        if (!e->hasValidDate()) {
            e->setFocus();
            e->CheckValidDate();
        }
    }
    // Only the days are compared. With the start at 15:00 and the end at 09:00 of the same day the
    // period is accepted, whereas comparing the full values would refuse it.
    if (depPeriodAte->GetDate().date() < DepPeriodDe->GetDate().date()) {
        depPeriodAte->setFocus();
        fail(msg(QStringLiteral("DataIni>Fin")));
    }
    DtInicial = DepPeriodDe->GetDate();
    DtFinal = depPeriodAte->GetDate();
}

void TfrmFiltAprRedcZ::Vd_Status()
{
    // This validator has no refusal of its own: any combination of the three boxes is turned into
    // a criterion.
    stStatus = criteria::statusTokens(
        {chkAprovado->isChecked(), chkPendente->isChecked(), chkErro->isChecked()});
}

// ---- confirmation ------------------------------------------------------------------------------

void TfrmFiltAprRedcZ::sbtConfirmaClick()
{
    // The first validator that fails ends the confirmation, so the user sees one message at a time
    // and nothing is sent. Criteria written by the validators before it keep their new values.
    Vd_Filial();
    Vd_Caixa();
    Vd_Resp();
    Vd_ECF();
    Vd_Datas();
    Vd_Status();

    stIdOrigemRedZ = criteria::originTokens({chkFis->isChecked(), chkKor->isChecked(),
                                             chkVsk->isChecked(), chkNFCe->isChecked(),
                                             ckcCFeSAT->isChecked()});

    // All parts are resolved before the call, so a missing grid or record stops the command before
    // the list is reloaded.
    const ApprovalParts p = approval();
    zel::data::ReducaoZService service(*p.net, *p.catalog, p.screen);
    // Busy indicator, call, result check and load; on failure the list stays as it was and
    // the error ends the confirmation here, before the record is touched.
    service.GetReducZ(stFilialUso, stCaixaUso, DtInicial, DtFinal, StECFini, stECFFin, stTodEcf,
                      stOper, stStatus, stIdOrigemRedZ, *p.cdsReducaoZ);

    // Written only after a successful load, so the stored criteria keep describing the closings
    // that are in the list.
    writeCriteria(*p.cdsGetREDZ);
    p.dbgReducZ->setFocus();
    close();
}

// The criteria record: what the variables hold after the call.
void TfrmFiltAprRedcZ::writeCriteria(zds::Table& r) const
{
    // The status goes in twice, as token text and as three ticks, because restoreFrom sets the
    // boxes from the ticks. The origins go in as tokens only and are turned back into ticks on
    // restore.
    criteria::CriteriaRecord c;
    c.filial = stFilialUso;
    c.caixa = stCaixaUso;
    c.ecfIni = StECFini;
    c.ecfFin = stECFFin;
    c.ecfT = stTodEcf;
    c.dataIni = DtInicial;
    c.dataFin = DtFinal;
    c.oper = stOper;
    c.status = stStatus;
    c.stAprov = chkAprovado->isChecked();
    c.stPend = chkPendente->isChecked();
    c.stErro = chkErro->isChecked();
    c.origem = stIdOrigemRedZ;
    criteria::writeCriteriaRecord(r, c);
}

} // namespace Cli_zel97101
