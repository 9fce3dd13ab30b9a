// The approval screen's component tree: tables, connection, toolbar, pages, form view,
// grids and menu. Behaviour lives in Cli_zel97100.cpp.
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97106.h"

#include "data/service/ReducaoZService.h"
#include "kit/DataSource.h"
#include "kit/DBControls.h"
#include "kit/DBGrid.h"
#include "kit/DateEdit.h"
#include "kit/Messages.h"
#include "kit/NetConnection.h"
#include "kit/Strings.h"
#include "layouts/Layouts.h"
#include "screens/Cli_zel97100_Catalog.h"
#include "screens/Cli_zel97100_Icons.h"
#include "screens/Cli_zel97100_Pictures.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Cli_zel97100 {

namespace layouts = zel::data::layouts;

namespace {

// The table gets its field definitions before anyone sees it, so a lookup by field name works as
// soon as this returns. Nothing here deletes the table; it is handed its owner, and the screen
// keeps only a plain pointer.
zds::Table* makeTable(QObject* owner, const QString& name, layouts::Fields fields)
{
    auto* t = new zds::Table(name, owner);
    t->setFieldDefs(std::move(fields));
    return t;
}

// Read-only, borderless grid on the tooltip colour, with titles, resizable columns, lines,
// Tab between cells and no row indicator.
void setupGrid(kit::TDBGrid* g)
{
    g->setFrameShape(QFrame::NoFrame);
    QPalette pal = g->palette();
    const QColor info = pal.color(QPalette::ToolTipBase);
    // A Qt palette keeps separate colours for the active, inactive and disabled states. Setting
    // just one would make the grid change colour when the window loses focus or the grid is
    // disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, info);
    g->setPalette(pal);
    g->setShowGrid(true);
    g->horizontalHeader()->setVisible(true);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    g->verticalHeader()->setVisible(false);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setTabKeyNavigation(true);
    g->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Together with SelectItems this leaves one selected cell at a time, not a whole row. Marking
    // several closings therefore cannot rely on the grid's selection; it is kept in the table's
    // data.
    g->setSelectionMode(QAbstractItemView::SingleSelection);
}

// Adding the content to the page's layout also makes the page its Qt parent, so the content is
// destroyed with the page. The page must not have a layout yet, because Qt refuses a second one.
QWidget* fillPage(QWidget* page, QWidget* content)
{
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(content);
    return page;
}

// The page starts without a parent and belongs to the caller until addTab hands it to a tab
// widget. The object name lets it be found with findChild.
QWidget* namedPage(const QString& name)
{
    auto* w = new QWidget;
    w->setObjectName(name);
    return w;
}

// A width of -1 and an empty title mean "not given". Alignment has no parameter here, so a column
// that needs one is changed by the caller before it goes into setColumns.
kit::TColumn col(const QString& field, int width = -1, const QString& title = {})
{
    kit::TColumn c;
    c.fieldName = field;
    c.width = width;
    c.title = title;
    return c;
}

// Display-only edits stay disabled but keep readable text.
void keepTextReadable(QWidget* w)
{
    // Qt draws a disabled edit's text in the Disabled group's colour, usually grey. Copying the
    // active text colour there keeps the value legible while the edit still refuses input. Other
    // roles stay as they were, so this can be combined with a changed background.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Disabled, QPalette::Text, pal.color(QPalette::Active, QPalette::Text));
    w->setPalette(pal);
}

// Gives an edit the same tooltip background as the grids, to make it stand out in its column. The
// Disabled group matters most here, since the form's edits are disabled.
void setInfoColour(QWidget* w)
{
    QPalette pal = w->palette();
    const QColor info = pal.color(QPalette::ToolTipBase);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, info);
    w->setPalette(pal);
}

// One column of the form view: a caption over its display-only edit.
struct FormColumn {
    // These pointers own nothing: box and layout belong to Qt's parent tree, and the source
    // belongs to the screen. A FormColumn can therefore be a local that disappears once the form
    // is built. The order of the three fields matters, because formColumn fills them by position.
    QGroupBox* box;
    QVBoxLayout* layout;
    kit::TDataSource* source;

    // Starts from the label's own font, so only the weight changes and family and size follow the
    // application. The label is returned so that the caller can tie it to the edit that comes
    // below it.
    QLabel* caption(const QString& text, bool bold, bool enabled)
    {
        auto* l = new QLabel(text, box);
        QFont f = l->font();
        f.setBold(bold);
        l->setFont(f);
        l->setEnabled(enabled);
        layout->addWidget(l);
        return l;
    }

    kit::TDBEdit* edit(const QString& name, const QString& field, bool info)
    {
        auto* e = new kit::TDBEdit(name, box);
        e->setDataSource(source);
        e->setDataField(field);
        // Disabling keeps the edit out of the tab order and closed to typing; the value shown
        // comes only from the data source's current record.
        e->setEnabled(false);
        keepTextReadable(e);
        if (info)
            setInfoColour(e);
        layout->addWidget(e);
        return e;
    }

    // Caption first, then edit, because the layout stacks widgets in the order they are added. For
    // example, the arguments "Nº do ECF", true, "dbeNrECF", "NRECFREDZ", true give a bold caption
    // above an edit on the tooltip colour. To grey a caption, info must be written out too, as
    // captionEnabled comes after it.
    void add(const QString& text, bool bold, const QString& name, const QString& field,
             bool info = false, bool captionEnabled = true)
    {
        QLabel* l = caption(text, bold, captionEnabled);
        l->setBuddy(edit(name, field, info));
    }
};

// Creates the empty group box and its vertical layout, but does not place the box: the caller must
// still put it into the page's own layout.
FormColumn formColumn(const QString& name, const QString& title, kit::TDataSource* source,
                      QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto* l = new QVBoxLayout(box);
    l->setSpacing(2);
    return {box, l, source};
}

} // namespace

// Has to run before the page builders, which pass these data sources on to grids and edits and
// would otherwise pass null. Tables come first, then the field positions and handlers that need
// them, then the sources that point at them.
void TfrmAprvReducZ::createTables()
{
    cdsReducaoZ_ = makeTable(this, QStringLiteral("cdsReducaoZ"), layouts::cdsReducaoZ());
    cdsReducaoZAux_ = makeTable(this, QStringLiteral("cdsReducaoZAux"), layouts::cdsReducaoZAux());
    cdsImposto_ = makeTable(this, QStringLiteral("cdsImposto"), layouts::cdsImposto());
    cdsFormaPag_ = makeTable(this, QStringLiteral("cdsFormaPag"), layouts::cdsFormaPag());
    cdsPedidoVenda_ = makeTable(this, QStringLiteral("cdsPedidoVenda"), layouts::cdsPedidoVenda());
    cdsTipoRece_ = makeTable(this, QStringLiteral("cdsTipoRece"), layouts::cdsTipoRece());
    cdsGetREDZ_ = makeTable(this, QStringLiteral("cdsGetREDZ"), layouts::cdsGetREDZ());
    cdsItensPreValid_ = makeTable(this, QStringLiteral("cdsItensPreValid"), layouts::cdsItensPreValid());
    cdsPreValid_ = makeTable(this, QStringLiteral("cdsPreValid"), layouts::cdsPreValid());
    cdsRetorno_ = makeTable(this, QStringLiteral("cdsRetorno"), layouts::cdsRetorno());

    // Positions are looked up once by name so that the painter need not search for each cell. They
    // hold only for the current field definitions: replacing those on cdsReducaoZ_ means looking
    // the positions up again.
    iStatus_ = cdsReducaoZ_->indexOf(QStringLiteral("IDSTATUS"));
    iMarcado_ = cdsReducaoZ_->indexOf(QStringLiteral("STMARCADO"));
    iLiberado_ = cdsReducaoZ_->indexOf(QStringLiteral("IDLIBERAPROV"));

    // Of the ten tables, only the closings table gets handlers here. Each lambda captures the
    // screen, so the table must not outlive it.
    cdsReducaoZ_->afterScroll = [this](zds::Table& t) { cdsReducaoZAfterScroll(t); };
    cdsReducaoZ_->afterPost = [this](zds::Table& t) { cdsReducaoZAfterPost(t); };
    cdsReducaoZ_->calcFields = [this](zds::Table& t) { cdsReducaoZCalcFields(t); };
    installDisplayTexts();

    // Only tables with a fixed binding get a source of their own. The sales and receipts grids use
    // the base's dtsPadrao() instead, while the sales memo reads through dtsPedidoVenda_.
    dtsReducaoZ_ = new kit::TDataSource(QStringLiteral("dtsReducaoZ"), this);
    dtsReducaoZ_->setTable(cdsReducaoZ_);
    dtsImposto_ = new kit::TDataSource(QStringLiteral("dtsImposto"), this);
    dtsImposto_->setTable(cdsImposto_);
    dtsFormaPag_ = new kit::TDataSource(QStringLiteral("dtsFormaPag"), this);
    dtsFormaPag_->setTable(cdsFormaPag_);
    dtsPedidoVenda_ = new kit::TDataSource(QStringLiteral("dtsPedidoVenda"), this);
    dtsPedidoVenda_->setTable(cdsPedidoVenda_);
}

void TfrmAprvReducZ::createConnection()
{
    netAprvRedcZ_ = new kit::TNetConnection(QStringLiteral("netAprvRedcZ"), this);
    netAprvRedcZ_->setServerName(QStringLiteral("ZEL97100.rdmAprvReducZ"));
    netAprvRedcZ_->setThrowException(false);
    // Set before the service receives the connection, so the handler is in place whoever causes
    // the first connect.
    netAprvRedcZ_->BeforeConnect = [this](kit::TNetConnection& n) { netAprvRedcZBeforeConnect(n); };
    // Both pointers are dereferenced here, so the connection and the base's msgPadrao() must
    // already exist.
    service_ = std::make_unique<zel::data::ReducaoZService>(*netAprvRedcZ_, *msgPadrao(), this);
}

// Buttons of the base that have no use on this screen are disabled or hidden rather than removed,
// so base code that refers to them still finds them.
void TfrmAprvReducZ::buildToolbar()
{
    sbtImprimir()->setEnabled(false);
    sbtCancelar()->setVisible(false);
    sbtConfirmar()->setVisible(false);

    // Each command is passed as a pointer to member function and called on this screen when the
    // button is clicked. Buttons made this way start disabled, so no command can run before the
    // enabling rule has been applied.
    auto add = [this](const char* name, const QString& hint, const QIcon& icon, void (TfrmAprvReducZ::*fn)()) {
        QToolButton* b = addToolButton(QString::fromLatin1(name), hint, icon, [this, fn] { (this->*fn)(); });
        b->setEnabled(false);
        return b;
    };
    sbtFiltro_ = add("sbtFiltro", QStringLiteral("Filtrar"), icons::filtro(), &TfrmAprvReducZ::sbtFiltroClick);
    sbtAprovar_ = add("sbtAprovar", QStringLiteral("Aprovar ReduçãoZ/NFC-e/CF-e"), icons::aprovar(),
                      &TfrmAprvReducZ::sbtAprovarClick);
    sbtCancRedZ_ = add("sbtCancRedZ", QStringLiteral("Cancelar ReduçãoZ/NFC-e/CF-e"), icons::cancelar(),
                       &TfrmAprvReducZ::sbtCancRedZClick);
    sbtContabilizar_ = add("sbtContabilizar", QStringLiteral("Conferência Reduçãoz"), icons::contabilizar(),
                           &TfrmAprvReducZ::sbtContabilizarClick);
    // The button still exists and stays wired to its handler, so code that sets its enabled state
    // needs no null check. The matching menu entry is hidden as well.
    sbtContabilizar_->setVisible(false);
    sbtConfRedZ_ = add("sbtConfRedZ", QStringLiteral("Conferência Fechamento de Cupom"), icons::conferencia(),
                       &TfrmAprvReducZ::sbtConfRedZClick);
    sbtPreAprovar_ = add("sbtPreAprovar", QStringLiteral("Pré-validação"), icons::preValidacao(),
                         &TfrmAprvReducZ::sbtPreAprovarClick);
    // The month map reads the server by itself: it never depends on the list's state.
    sbtMapaMes_ = addToolButton(QStringLiteral("sbtMapaMes"), QStringLiteral("Mapa do mês"), icons::mapaMes(),
                                [] { Cli_zel97106::CriaMapaMes(); });
}

// Two of the labels are placed on panReducZ_, which buildClosingsPage creates, so that method has
// to run first.
void TfrmAprvReducZ::buildPictures()
{
    // The image components hold the pictures as drawn; the painter uses copies in which the
    // olive background lets the cell's own background through.
    auto image = [](QWidget* parent, const char* name, Picture p) {
        // The label is owned by its parent and found later by its object name, which is why the
        // returned pointer can be ignored.
        auto* l = new QLabel(parent);
        l->setObjectName(QString::fromLatin1(name));
        l->setPixmap(QPixmap::fromImage(drawPicture(p)));
        l->setFixedSize(kPictureSize, kPictureSize);
        l->setVisible(false);
        return l;
    };
    image(panMenu(), "imgCheck", Picture::Check);
    image(panMenu(), "imgUnCheck", Picture::UnCheck);
    image(panMenu(), "imgGray", Picture::Gray);
    image(panMenu(), "imgGrayCheck", Picture::GrayCheck);
    image(panReducZ_, "imgConvertido", Picture::Convertido);
    image(panReducZ_, "imgNaoConvertido", Picture::NaoConvertido);

    // The enumerator's value is the array index. Six pictures go into seven slots, so one slot
    // keeps a null QImage; a new picture needs a value below 7 or a larger array, and must be
    // added to this list.
    for (Picture p : {Picture::Check, Picture::UnCheck, Picture::Gray, Picture::GrayCheck,
                      Picture::Convertido, Picture::NaoConvertido})
        paintedPictures_[size_t(p)] = withoutBackground(drawPicture(p));
}

// Creates the inner pages and the closings grid. The form view and the detail grids are built into
// these pages, so their builders have to run after this one.
void TfrmAprvReducZ::buildClosingsPage()
{
    // The base's own grid panel gives way to the inner pages.
    panPadrao()->setVisible(false);
    // Detached so that the hidden grid does not follow a table along with the visible ones.
    dbgPadrao()->setDataSource(nullptr);
    pgcPadrao()->setTabText(pgcPadrao()->indexOf(tshPadrao()), QStringLiteral("Redução Z / NFC-e / CF-e"));

    pgcReducZ_ = new QTabWidget(tshPadrao());
    pgcReducZ_->setObjectName(QStringLiteral("pgcReducZ"));
    tshPadraoLayout()->addWidget(pgcReducZ_);

    tshFolhaDados_ = namedPage(QStringLiteral("tshFolhaDados"));
    tshForm_ = namedPage(QStringLiteral("tshForm"));
    tshImposto_ = namedPage(QStringLiteral("tshImposto"));
    tshPagamento_ = namedPage(QStringLiteral("tshPagamento"));

    // Has no parent at first. It gets one through fillPage below, and addTab then takes the whole
    // page into pgcReducZ_.
    panReducZ_ = new QWidget;
    panReducZ_->setObjectName(QStringLiteral("panReducZ"));
    auto* panLayout = new QVBoxLayout(panReducZ_);
    panLayout->setContentsMargins(0, 0, 0, 0);

    dbgReducZ_ = new kit::TDBGrid(QStringLiteral("dbgReducZ"), panReducZ_);
    setupGrid(dbgReducZ_);
    dbgReducZ_->setAlwaysShowSelection(true);
    dbgReducZ_->setDataSource(dtsReducaoZ_);
    // Kept as a variable because its alignments must be set before the column list copies it;
    // later changes to marker would not reach the grid.
    kit::TColumn marker = col(QStringLiteral("IDCHECK"), 22, QStringLiteral("\u2713"));
    marker.titleAlignment = Qt::AlignCenter;
    marker.alignment = Qt::AlignCenter;
    dbgReducZ_->setColumns({
        marker,
        col(QStringLiteral("DTREDUCAOZ")),
        col(QStringLiteral("NRECFREDZ")),
        col(QStringLiteral("CDFILIAL"), 50),
        col(QStringLiteral("CDCAIXA"), 37),
        col(QStringLiteral("IDORIGEMREDZ"), 232),
        col(QStringLiteral("IDSTATUS")),
        col(QStringLiteral("IDLIBERAPROV"), 79),
        col(QStringLiteral("DTFECHCUPOM")),
        col(QStringLiteral("IDAPROVEXTEMP"), 81),
    });
    // Done for the two main lists, closings and sales, but not for the tax, payment and receipt
    // grids.
    routeKeysToBase(dbgReducZ_);
    dbgReducZ_->onDblClick = [this] { dbgReducZDblClick(); };
    dbgReducZ_->onKeyUp = [this](int key, Qt::KeyboardModifiers m) { dbgReducZKeyUp(key, m); };
    dbgReducZ_->onTitleClick = [this](const kit::TColumn& c, int) { dbgReducZTitleClick(c); };
    dbgReducZ_->onDrawColumnCell = [this](const kit::TDrawCell& cell) { dbgReducZDrawColumnCell(cell); };
    // Copied and exported, the picture cells say what they show.
    dbgReducZ_->onCellText = [this](int row, const kit::TColumn& c) {
        // Reads the values of the row asked for, not of the current record, so copying or
        // exporting many rows need not move the current closing. The field positions are the same
        // ones the painter uses.
        const zds::Table& t = *cdsReducaoZ_;
        return pictureText(c.fieldName, t.stringAt(row, iStatus_), t.stringAt(row, iMarcado_),
                           t.stringAt(row, iLiberado_));
    };
    panLayout->addWidget(dbgReducZ_);
    fillPage(tshFolhaDados_, panReducZ_);

    pgcReducZ_->addTab(tshFolhaDados_, QStringLiteral("Folha de Dados"));
    pgcReducZ_->addTab(tshForm_, QStringLiteral("Formulário"));
    pgcReducZ_->addTab(tshImposto_, QStringLiteral("Imposto"));
    pgcReducZ_->addTab(tshPagamento_, QStringLiteral("Forma de Pagamento"));
}

// The three boxes share dtsReducaoZ_, so moving to another closing in the grid refills the form
// without any code here.
void TfrmAprvReducZ::buildFormView()
{
    auto* grid = new QGridLayout(tshForm_);

    FormColumn first = formColumn(QStringLiteral("gbrDtReinicio"), QString(), dtsReducaoZ_, tshForm_);
    {
        // Built by hand because FormColumn::add creates only plain edits and this field needs a
        // date control. The steps are the same: caption, disabled edit with readable text, then
        // buddy.
        QLabel* l = first.caption(QStringLiteral("Data Redução Z "), true, false);
        depReducaoZ_ = new kit::TDBDateEditPlus(QStringLiteral("depReducaoZ"), first.box);
        depReducaoZ_->setSaveTime(false);
        depReducaoZ_->setWeekdayNames({QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                                       QStringLiteral("Terça"), QStringLiteral("Quarta"),
                                       QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                                       QStringLiteral("Sábado")});
        depReducaoZ_->setValidDateColor(Qt::blue);
        QPalette pal = depReducaoZ_->palette();
        // The Button colour makes the field blend with its surroundings. It is read from the
        // palette's current group, which is why this comes before setEnabled(false): afterwards it
        // would be the disabled shade.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, QPalette::Base, pal.color(QPalette::Button));
        depReducaoZ_->setPalette(pal);
        depReducaoZ_->setDataSource(dtsReducaoZ_);
        depReducaoZ_->setDataField(QStringLiteral("DTREDUCAOZ"));
        depReducaoZ_->setEnabled(false);
        keepTextReadable(depReducaoZ_);
        first.layout->addWidget(depReducaoZ_);
        l->setBuddy(depReducaoZ_);
    }
    first.add(QStringLiteral("Nº do ECF"), true, QStringLiteral("dbeNrECF"), QStringLiteral("NRECFREDZ"), true);
    first.add(QStringLiteral("Reinício"), true, QStringLiteral("dbeReInicio"), QStringLiteral("NRREINIREDZ"));
    first.add(QStringLiteral("Nº de Série"), true, QStringLiteral("dbeSerieRedZ"), QStringLiteral("NRSERIEREDZ"));
    // The stretch takes the spare height and keeps the fields together at the top, so it must stay
    // the last item of the column.
    first.layout->addStretch();

    FormColumn totals = formColumn(QStringLiteral("gbrTotalizadores"), QStringLiteral("Totalizadores Fiscais"),
                                   dtsReducaoZ_, tshForm_);
    totals.add(QStringLiteral("Grande Total Inicial"), false, QStringLiteral("dbeGranTotIni"),
               QStringLiteral("VRGTREDZINI"), false, false);
    totals.add(QStringLiteral("Grande Total Final"), false, QStringLiteral("dbeGranTotal"), QStringLiteral("VRGTREDZ"));
    totals.add(QStringLiteral("Venda Bruta"), false, QStringLiteral("dbeVendBruta"), QStringLiteral("VRVENBRUREDZ"), true);
    totals.add(QStringLiteral("Total de ISS"), false, QStringLiteral("debTotIss"), QStringLiteral("VRISSREDZ"));
    totals.add(QStringLiteral("Total de Cancelamentos"), false, QStringLiteral("dbeTotCancel"),
               QStringLiteral("VRTOTCANREDZ"), true);
    totals.add(QStringLiteral("Total de Descontos"), false, QStringLiteral("dbeTotDesc"), QStringLiteral("VRTOTDESREDZ"));
    totals.add(QStringLiteral("Venda Líquida"), false, QStringLiteral("dbeVendLiq"), QStringLiteral("VRVENLIQREDZ"), true);
    totals.add(QStringLiteral("Total Acréscimos"), false, QStringLiteral("dbeTotAcre"), QStringLiteral("VRTOTACRREDZ"));
    totals.add(QStringLiteral("Origem Redução"), false, QStringLiteral("dbeOrigemRed"), QStringLiteral("IDORIGEMREDZ"));
    totals.layout->addStretch();

    FormColumn counters = formColumn(QStringLiteral("gbrContadores"), QStringLiteral("Contadores"), dtsReducaoZ_, tshForm_);
    counters.add(QStringLiteral("Redução"), false, QStringLiteral("dbeReducao"), QStringLiteral("NRREDREDZ"));
    counters.add(QStringLiteral("Leitura X"), false, QStringLiteral("dbeLeituraX"), QStringLiteral("NRLEITREDZ"));
    counters.add(QStringLiteral("Comprovante não Fiscal"), false, QStringLiteral("dbeComprNFiscal"),
                 QStringLiteral("NRGERCNFREDZ"));
    counters.add(QStringLiteral("Canc. de Cupom Fiscal"), false, QStringLiteral("dbeCancelamento"),
                 QStringLiteral("NRCANCFREDZ"));
    counters.add(QStringLiteral("Cupom Fiscal Inicial"), false, QStringLiteral("dbePrimCFiscal"),
                 QStringLiteral("NRPRIMCFREDZ"), true);
    counters.add(QStringLiteral("Cupom Fiscal Final"), false, QStringLiteral("dbeUltCFiscal"),
                 QStringLiteral("NRULTCFREDZ"), true);
    counters.layout->addStretch();

    for (QGroupBox* b : {first.box, totals.box, counters.box})
        b->setFixedWidth(260);
    grid->addWidget(first.box, 0, 0);
    grid->addWidget(counters.box, 1, 0);
    // Spans two rows, so the long totals column stands beside the two shorter boxes stacked in
    // column 0.
    grid->addWidget(totals.box, 0, 1, 2, 1);
    // Column 2 and row 2 hold nothing. Giving them all the stretch keeps the boxes in the top left
    // corner when the window grows.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(2, 1);
}

// Only binds the two grids to their sources; no rows are loaded here, so both stay empty until
// their tables are filled.
void TfrmAprvReducZ::buildDetailGrids()
{
    dbgImposto_ = new kit::TDBGrid(QStringLiteral("dbgImposto"), tshImposto_);
    setupGrid(dbgImposto_);
    dbgImposto_->setDataSource(dtsImposto_);
    dbgImposto_->setColumns({
        col(QStringLiteral("SGIMPOSTO")),
        col(QStringLiteral("VRALIQIMPRZ"), 109),
        col(QStringLiteral("VRBCALCIMPRZ"), 87),
        col(QStringLiteral("VRIMPOSTORZ"), 71, QStringLiteral("Valor Imposto")),
    });
    fillPage(tshImposto_, dbgImposto_);

    dbgFormPag_ = new kit::TDBGrid(QStringLiteral("dbgFormPag"), tshPagamento_);
    setupGrid(dbgFormPag_);
    dbgFormPag_->setDataSource(dtsFormaPag_);
    dbgFormPag_->setColumns({
        col(QStringLiteral("CDTIPORECE"), 54),
        col(QStringLiteral("NMTIPORECE")),
        col(QStringLiteral("VRFORMPGTORZ"), 95),
        col(QStringLiteral("NMTPORIGEM"), 160),
    });
    fillPage(tshPagamento_, dbgFormPag_);
}

void TfrmAprvReducZ::buildSalesAndReceiptsPages()
{
    tshVenda_ = namedPage(QStringLiteral("tshVenda"));
    tshRecebe_ = namedPage(QStringLiteral("tshRecebe"));

    splVenda_ = new QSplitter(Qt::Vertical, tshVenda_);
    splVenda_->setObjectName(QStringLiteral("splVenda"));
    dbgVenda_ = new kit::TDBGrid(QStringLiteral("dbgVenda"), splVenda_);
    setupGrid(dbgVenda_);
    dbgVenda_->setAlwaysShowSelection(true);
    // The receipts grid uses this same source, so whichever table dtsPadrao() points to feeds both
    // grids. It has to be switched to the matching table when the outer tab changes.
    dbgVenda_->setDataSource(dtsPadrao());
    dbgVenda_->setColumns({
        col(QStringLiteral("IDSITUVENDA"), 78),
        col(QStringLiteral("CDCAIXA"), 39),
        col(QStringLiteral("NRSEQVENDA"), 70),
        col(QStringLiteral("NRCUPOMFIS"), 76),
        col(QStringLiteral("NRACESSONFCE"), 284),
        col(QStringLiteral("DTENTRVENDA"), 90, QStringLiteral("Data Mov. Venda")),
        col(QStringLiteral("HRVENDA")),
        col(QStringLiteral("NRINSJURCLIE")),
        col(QStringLiteral("CDCONSUMIDOR")),
        col(QStringLiteral("NRINSCRCONS")),
        col(QStringLiteral("IDTIPOVENDA"), 130),
        col(QStringLiteral("CDVENDEDOR"), 78),
        col(QStringLiteral("CDSERVFILI"), 66),
        col(QStringLiteral("NRORDEMVND"), 82),
        col(QStringLiteral("NRSERIEVND"), 82),
        col(QStringLiteral("NRSUBSERIEVND"), 82),
    });
    routeKeysToBase(dbgVenda_);
    memObs_ = new kit::TDBMemo(QStringLiteral("memObs"), splVenda_);
    memObs_->setDataSource(dtsPedidoVenda_);
    memObs_->setDataField(QStringLiteral("TXOBSVENDA"));
    memObs_->setMaxLength(2000);
    memObs_->setReadOnly(false);
    // The explicit order puts the grid at index 0 and the memo at index 1, which the stretch
    // factors below rely on. With 4 and 1, about 80 of 100 extra pixels in height go to the grid
    // and 20 to the memo.
    splVenda_->addWidget(dbgVenda_);
    splVenda_->addWidget(memObs_);
    splVenda_->setStretchFactor(0, 4);
    splVenda_->setStretchFactor(1, 1);
    fillPage(tshVenda_, splVenda_);
    setAccessKeyVisible(false);

    dbgTipoRece_ = new kit::TDBGrid(QStringLiteral("dbgTipoRece"), tshRecebe_);
    setupGrid(dbgTipoRece_);
    dbgTipoRece_->setDataSource(dtsPadrao());
    kit::TColumn outras = col(QStringLiteral("VRMOVIVEOUT"), 120);
    // An alignment value replaces both directions at once, so the vertical centre has to be
    // repeated next to the right alignment.
    outras.titleAlignment = Qt::AlignRight | Qt::AlignVCenter;
    dbgTipoRece_->setColumns({
        col(QStringLiteral("IDTIPOMOVIVE"), 42),
        col(QStringLiteral("CDTIPORECE")),
        col(QStringLiteral("NMTIPORECE")),
        col(QStringLiteral("VRMOVIVEND")),
        outras,
    });
    fillPage(tshRecebe_, dbgTipoRece_);

    QTabWidget* outer = pgcPadrao();
    outer->addTab(tshVenda_, QStringLiteral("Venda"));
    outer->addTab(tshRecebe_, QStringLiteral("Recebimento"));
    // The index is asked for by page, since the base's own tabs come first and their number may
    // change. This works only after addTab: for a page not yet added indexOf gives -1 and the call
    // does nothing.
    outer->setTabEnabled(outer->indexOf(tshVenda_), false);
    outer->setTabEnabled(outer->indexOf(tshRecebe_), false);
}

// Menu entries call the same handlers as the toolbar buttons, so the two must be enabled and
// disabled together. The one exception is pre-validation, which has its own handler.
void TfrmAprvReducZ::buildMenu()
{
    mnuCancelar()->setVisible(false);
    mnuConfirmar()->setVisible(false);

    mnuFiltro_ = insertMenuAction(6, QStringLiteral("mnuFiltro"), QStringLiteral("&Filtro"),
                                  [this] { sbtFiltroClick(); });
    mnuFiltro_->setToolTip(QStringLiteral("Filtro"));
    mnuFiltro_->setStatusTip(QStringLiteral("Filtro"));
    // Qt ignores the shortcut of a disabled action, so Ctrl+L does nothing until the filter
    // command is enabled.
    mnuFiltro_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));

    mnuAprovar_ = appendMenuAction(QStringLiteral("mnuAprovar"), QStringLiteral("Ap&rovar Redução Z"),
                                   [this] { sbtAprovarClick(); });
    mnuCancRedZ_ = appendMenuAction(QStringLiteral("mnuCancRedZ"), QStringLiteral("Cance&lar Redução Z"),
                                    [this] { sbtCancRedZClick(); });
    mnuContabilizar_ = appendMenuAction(QStringLiteral("mnuContabilizar"), QStringLiteral("Recontabilizar"),
                                        [this] { sbtContabilizarClick(); });
    mnuContabilizar_->setToolTip(QStringLiteral("Contabilizar"));
    mnuContabilizar_->setStatusTip(QStringLiteral("Contabilizar"));
    mnuContabilizar_->setVisible(false);
    mnuConfRedZ_ = appendMenuAction(QStringLiteral("mnuConfRedZ"), QStringLiteral("Conferência"),
                                    [this] { sbtConfRedZClick(); });
    // Hidden in the menu only; the toolbar button for the same command stays visible.
    mnuConfRedZ_->setVisible(false);
    // Runs the toolbar's pre-validation and follows that button's enabled state.
    mnuPreValidar_ = appendMenuAction(QStringLiteral("mnuPreValidar"), QStringLiteral("Pré-Validação"),
                                      [this] { mnuPreValidarClick(); });
    mnuMapaMes_ = appendMenuAction(QStringLiteral("mnuMapaMes"), QStringLiteral("&Mapa do Mês"),
                                   [] { Cli_zel97106::CriaMapaMes(); });

    // Gives these entries the same disabled start as their buttons. The month map is left out
    // because it can be used at any time. The loop must come after the last of these entries is
    // created, as it would otherwise dereference a null pointer.
    for (QAction* a : {mnuAprovar_, mnuCancRedZ_, mnuFiltro_, mnuContabilizar_, mnuPreValidar_})
        a->setEnabled(false);
}

} // namespace Cli_zel97100
