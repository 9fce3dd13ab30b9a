// TfrmFiltAprRedcZ: construction of the controls, pick sources and connections.

#include "screens/Cli_zel97101.h"

#include "screens/Cli_zel97101_Catalog.h"

#include "dataset/Table.h"
#include "kit/DataSource.h"
#include "kit/DateEdit.h"
#include "kit/Errors.h"
#include "kit/HostDb.h"
#include "kit/Icons.h"
#include "kit/Messages.h"
#include "layouts/HostReads.h"
#include "layouts/Layouts.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace Cli_zel97101 {

namespace {

QGroupBox* groupBox(const char* name, const QString& caption, QWidget* parent)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Bold caption only: the controls inside keep the dialog's normal font.
void boldCaption(QGroupBox* box)
{
    QFont bold = box->font();
    bold.setBold(true);
    QFont normal = bold;
    normal.setBold(false);
    // Qt hands a parent's font down to children that have none of their own, so making the box
    // bold would make its controls bold too. The loop below gives them an explicit normal font.
    // Call this after the group's controls are created: a child added later takes the bold font
    // from the box.
    box->setFont(bold);
    // Direct children are enough, because widgets nested deeper inherit the normal font from them.
    for (QWidget* child : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setFont(normal);
}

// The object name set here is what pickButton() stores as its "associate" property, so a radio
// button has to exist and be named before its pick button is built.
QRadioButton* radio(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QRadioButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QCheckBox* check(const char* name, const QString& caption, QWidget* parent)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// The pick button of a "Lista" radio button: disabled until its list is selected.
QToolButton* pickButton(const char* name, QRadioButton* associate, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(QStringLiteral("Pesquisar"));
    b->setIcon(kit::withDisabledLook(parent->style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    b->setFixedSize(23, 22);
    b->setEnabled(false);
    // Links the button to its radio button by object name rather than by pointer; "btpListFil",
    // for example, carries "rbtListFil".
    b->setProperty("associate", associate->objectName());
    return b;
}

// A radio group: "Todos", "Lista" and the pick button on one line.
QGroupBox* radioGroup(const char* name, const QString& caption, QWidget* parent,
                      QRadioButton*& todos, const char* todosName, QRadioButton*& lista,
                      const char* listaName, QToolButton*& pick, const char* pickName)
{
    // The three controls come back through the reference parameters, which are the dialog's own
    // members. Radio buttons with the same parent exclude each other, so making the box their
    // parent keeps the choice in one group independent of the other groups. Neither button is
    // checked here.
    QGroupBox* box = groupBox(name, caption, parent);
    todos = radio(todosName, QStringLiteral("Todos"), box);
    lista = radio(listaName, QStringLiteral("Lista"), box);
    pick = pickButton(pickName, lista, box);
    auto* row = new QHBoxLayout(box);
    row->addWidget(todos);
    row->addWidget(lista);
    row->addWidget(pick);
    row->addStretch();
    boldCaption(box);
    return box;
}

QLabel* label(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

kit::TDateEditPlus* dateEdit(const char* name, QWidget* parent)
{
    auto* e = new kit::TDateEditPlus(QLatin1String(name), parent);
    e->setSaveTime(false);
    e->setValidDateColor(Qt::blue);
    // The names start with Sunday, whereas QDate::dayOfWeek() counts from Monday as 1; keep this
    // order when editing the list.
    e->setWeekdayNames({QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                        QStringLiteral("Terça"), QStringLiteral("Quarta"),
                        QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                        QStringLiteral("Sábado")});
    QPalette pal = e->palette();
    // Only the background role changes; the rest of the palette is the widget's own, copied above.
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));   // information colour
    e->setPalette(pal);
    return e;
}

} // namespace

// Creates the groups one by one inside the base's filter area, then arranges them in two columns
// and chains the tab order. The control members used by setTabOrder() and connectHandlers() get
// their values here, so this has to run before either of them.
void TfrmFiltAprRedcZ::buildControls()
{
    QWidget* area = grbFiltroPadrao();

    grbFilial = radioGroup("grbFilial", QStringLiteral("Filial"), area, rtbTodFil, "rtbTodFil",
                           rbtListFil, "rbtListFil", btpListFil, "btpListFil");
    // Branch mode names the fixed branch here (the group itself is disabled).
    lblFilialUso = new QLabel(grbFilial);
    lblFilialUso->setObjectName(QStringLiteral("lblFilialUso"));
    {
        QPalette pal = lblFilialUso->palette();
        // A disabled group greys the text of its children. Copying the active text colour into the
        // disabled palette group keeps the branch name readable while the group around it is
        // disabled.
        pal.setColor(QPalette::Disabled, QPalette::WindowText, pal.color(QPalette::Active, QPalette::WindowText));
        lblFilialUso->setPalette(pal);
    }
    // Starts hidden, so outside branch mode the label takes no room in the row.
    lblFilialUso->setVisible(false);
    // The cast relies on radioGroup() having installed a QHBoxLayout on the box. Index 3 is the
    // place just before the stretch.
    static_cast<QHBoxLayout*>(grbFilial->layout())->insertWidget(3, lblFilialUso);
    auto listLabel = [](const char* name, QGroupBox* box) {
        auto* l = new QLabel(box);
        l->setObjectName(QLatin1String(name));
        // The minimum width reserves the space while the label is still empty, so a short text
        // does not shift the row.
        l->setMinimumWidth(90);
        static_cast<QHBoxLayout*>(box->layout())->insertWidget(3, l);
        return l;
    };
    lblListaFil = listLabel("lblListaFil", grbFilial);
    grbCaixa = radioGroup("grbCaixa", QStringLiteral("Caixa"), area, rbtTodCaix, "rbtTodCaix",
                          rbtListCaix, "rbtListCaix", btpListCaix, "btpListCaix");
    grbResponsa = radioGroup("grbResponsa", QStringLiteral("Responsável"), area, rbtTodResp,
                             "rbtTodResp", rbtListResp, "rbtListResp", btpResp, "btpResp");
    // A hidden widget takes no space in a layout, so the group can stay in the left column and in
    // the tab order without leaving a gap.
    grbResponsa->setVisible(false);   // the operator criterion works but is never shown
    lblListaCaix = listLabel("lblListaCaix", grbCaixa);
    lblListaResp = listLabel("lblListaResp", grbResponsa);

    grbECF = groupBox("grbECF", QStringLiteral("Nr.ECF"), area);
    EdtEcfDe = new QLineEdit(grbECF);
    EdtEcfDe->setObjectName(QStringLiteral("EdtEcfDe"));
    EdtEcfAte = new QLineEdit(grbECF);
    EdtEcfAte->setObjectName(QStringLiteral("EdtEcfAte"));
    for (QLineEdit* e : {EdtEcfDe, EdtEcfAte}) {
        // Seven characters allow at most 9999999, well inside the 18 digits that
        // criteria::ecfNumber() accepts. The limit also cuts pasted text, which does not pass
        // through the key filter.
        e->setMaxLength(7);
        e->setFixedWidth(70);
    }
    {
        auto* row = new QHBoxLayout(grbECF);
        row->addWidget(label(QStringLiteral("De"), EdtEcfDe, grbECF));
        row->addWidget(EdtEcfDe);
        row->addSpacing(8);
        row->addWidget(label(QStringLiteral("Até"), EdtEcfAte, grbECF));
        row->addWidget(EdtEcfAte);
        row->addStretch();
    }
    // Runs after the row is filled, so the two "De" and "Até" labels get the normal font as well
    // as the edits.
    boldCaption(grbECF);

    grbPeriodo = groupBox("grbPeriodo", QStringLiteral("Periodo"), area);
    DepPeriodDe = dateEdit("DepPeriodDe", grbPeriodo);
    depPeriodAte = dateEdit("depPeriodAte", grbPeriodo);
    {
        auto* row = new QHBoxLayout(grbPeriodo);
        row->addWidget(label(QStringLiteral("De"), DepPeriodDe, grbPeriodo));
        row->addWidget(DepPeriodDe);
        row->addSpacing(8);
        row->addWidget(label(QStringLiteral("Até"), depPeriodAte, grbPeriodo));
        row->addWidget(depPeriodAte);
    }
    boldCaption(grbPeriodo);

    grbStatus = groupBox("grbStatus", QStringLiteral("Status"), area);
    chkAprovado = check("chkAprovado", QStringLiteral("Aprovado"), grbStatus);
    chkPendente = check("chkPendente", QStringLiteral("Pendente"), grbStatus);
    chkErro = check("chkErro", QStringLiteral("Com Erro"), grbStatus);
    {
        auto* col = new QVBoxLayout(grbStatus);
        // The order of this list is the order on screen, top to bottom; setTabOrder() names the
        // same boxes in the same order, so change both together.
        for (QCheckBox* c : {chkAprovado, chkPendente, chkErro})
            col->addWidget(c);
    }
    boldCaption(grbStatus);

    GroupBox1 = groupBox("GroupBox1", QStringLiteral("Origem"), area);
    chkKor = check("chkKor", QStringLiteral("Digitada no KOR"), GroupBox1);
    chkVsk = check("chkVsk", QStringLiteral("Digitada no Vesko"), GroupBox1);
    chkFis = check("chkFis", QStringLiteral("Impressora Fiscal"), GroupBox1);
    chkNFCe = check("chkNFCe", QStringLiteral("NFC-e"), GroupBox1);
    ckcCFeSAT = check("ckcCFeSAT", QStringLiteral("CF-e SAT"), GroupBox1);
    {
        auto* col = new QVBoxLayout(GroupBox1);
        for (QCheckBox* c : {chkKor, chkVsk, chkFis, chkNFCe, ckcCFeSAT})
            col->addWidget(c);
    }
    boldCaption(GroupBox1);

    // The grid is installed on the area itself, whose children the groups already are; the two
    // column layouts become the grid's when they are added to it.
    auto* grid = new QGridLayout(area);
    auto* left = new QVBoxLayout;
    for (QGroupBox* b : {grbFilial, grbCaixa, grbResponsa, grbECF, grbPeriodo})
        left->addWidget(b);
    // The stretch takes the spare height, so the groups stay at the top instead of spreading over
    // the column.
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(grbStatus);
    right->addWidget(GroupBox1);
    right->addStretch();
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);

    // Comes last, because the chain needs the controls to exist already.
    setTabOrder();
}

// This member hides the static function of the same name in QWidget, which is why the call in the
// loop is qualified.
void TfrmFiltAprRedcZ::setTabOrder()
{
    // Hidden or disabled controls may stand in the list: Tab passes over them and reaches them
    // once they are shown and enabled. A new filter control needs an entry here to get a defined
    // place.
    const QList<QWidget*> order{rtbTodFil,   rbtListFil,   btpListFil,  rbtTodCaix, rbtListCaix,
                                btpListCaix, rbtTodResp,   rbtListResp, btpResp,    EdtEcfDe,
                                EdtEcfAte,   DepPeriodDe,  depPeriodAte, chkAprovado, chkPendente,
                                chkErro,     chkKor,       chkVsk,      chkFis,     chkNFCe,
                                ckcCFeSAT};
    // Each call links one neighbouring pair, so the loop starts at 1; the 21 controls give 20
    // links.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TfrmFiltAprRedcZ::buildPickSources()
{
    // The host database's reads, from the contract the server shares (it serves them to a
    // desktop without a database of its own).
    const auto hostRead = [this](const zel::data::layouts::HostRead& r) {
        // The query is a child of the dialog and is deleted with it. It gets its SQL, its field
        // definitions and the name of the server method from one contract entry, so the two ways
        // of reading cannot drift apart here. Nothing is opened at this point.
        auto* q = new kit::TADOIBQuery(r.component, this);
        q->setSQL(r.sql);
        q->setFieldDefs(r.fields);
        q->setServerQuery(r.method);
        return q;
    };
    qryFilial = hostRead(zel::data::layouts::qryFilial());
    dtsFilial = new kit::TDataSource(QStringLiteral("dtsFilial"), this);
    dtsFilial->setTable(&qryFilial->table());

    adqPesqOper = hostRead(zel::data::layouts::adqPesqOper());
    dtsPesqOper = new kit::TDataSource(QStringLiteral("dtsPesqOper"), this);
    dtsPesqOper->setTable(&adqPesqOper->table());

    // Unlike the two reads above, the register list has no SQL or server method, only its field
    // definitions; its rows have to be put into the table by other code.
    cdsPesqCaixa = new zds::Table(QStringLiteral("cdsPesqCaixa"), this);
    cdsPesqCaixa->setFieldDefs(zel::data::layouts::cdsPesqCaixa());
    dtsPesqCaixa = new kit::TDataSource(QStringLiteral("dtsPesqCaixa"), this);
    dtsPesqCaixa->setTable(cdsPesqCaixa);
}

void TfrmFiltAprRedcZ::connectHandlers()
{
    // Radio buttons react to becoming selected, by a click, the keyboard or the program,
    // so a pick button always follows its pair.
    auto onSelect = [this](QRadioButton* b, void (TfrmFiltAprRedcZ::*handler)()) {
        connect(b, &QRadioButton::toggled, this, kit::guarded([this, handler](bool on) {
                    if (on)
                        (this->*handler)();
                }));
    };
    onSelect(rtbTodFil, &TfrmFiltAprRedcZ::rtbTodFilClick);
    onSelect(rbtListFil, &TfrmFiltAprRedcZ::rbtListFilClick);
    onSelect(rbtTodCaix, &TfrmFiltAprRedcZ::rbtTodCaixClick);
    onSelect(rbtListCaix, &TfrmFiltAprRedcZ::rbtListCaixClick);
    onSelect(rbtTodResp, &TfrmFiltAprRedcZ::rbtTodRespClick);
    onSelect(rbtListResp, &TfrmFiltAprRedcZ::rbtListRespClick);

    connect(btpListFil, &QToolButton::clicked, this, kit::guarded([this] { btpListFilClick(); }));
    connect(btpListCaix, &QToolButton::clicked, this, kit::guarded([this] { btpListCaixClick(); }));
    connect(btpResp, &QToolButton::clicked, this, kit::guarded([this] { btpRespClick(); }));

    // "Leave" is the focus moving to another control of this dialog; a box or another window
    // taking the focus is not leaving (the check's own box would otherwise re-run it).
    auto onLeave = [this](void (TfrmFiltAprRedcZ::*handler)()) {
        return kit::guarded([this, handler] {
            // Looks at where the focus is now. It is null when no window of the application has
            // the focus, and belongs to another window when a message box has it; in both cases
            // the check is skipped.
            QWidget* next = QApplication::focusWidget();
            if (next && next->window() == this)
                (this->*handler)();
        });
    };
    // Both ends of the period have their own handler, run under the same focus rule, so moving
    // from one date to the other counts as leaving the first.
    connect(DepPeriodDe, &kit::TDateEditPlus::exited, this, onLeave(&TfrmFiltAprRedcZ::DepPeriodDeExit));
    connect(depPeriodAte, &kit::TDateEditPlus::exited, this, onLeave(&TfrmFiltAprRedcZ::depPeriodAteExit));
    // Typed characters of the ECF edits reach their key-press handlers through the base's
    // form-level key filter (eventFilter).
}

} // namespace Cli_zel97101
