/*
 * Builds the field lists that give in-memory tables their columns: name, type, size and how each
 * is presented. Each layout function returns a fresh list by value, written with a small chaining
 * builder that converts itself to a field definition, so changing one result never alters another.
 * The list order is the column order. One more function fills the single calculated field from two
 * others of the same record.
 */
#include "layouts/Layouts.h"

namespace zel::data::layouts {

namespace {

using zds::FieldDef;
using zds::FieldType;

// Small builder so each layout reads like its table: F::text("CDFILIAL", 4).label("Filial").
struct F {
    // Open to direct writes because cdsMapaMes computes names and labels at run time, which the
    // setters, taking plain C strings, don't accept.
    FieldDef d;

    // Size stays 0 for the types that have no length, such as dates, numbers and booleans. Names
    // are read as Latin-1, so keep them plain ASCII; labels go through UTF-8 instead.
    static F make(const char* name, FieldType type, int size = 0)
    {
        F f;
        f.d.name = QString::fromLatin1(name);
        f.d.type = type;
        f.d.size = size;
        return f;
    }
    static F text(const char* name, int size) { return make(name, FieldType::String, size); }
    static F fixed(const char* name, int size) { return make(name, FieldType::FixedString, size); }
    static F dateTime(const char* name) { return make(name, FieldType::DateTime); }
    static F date(const char* name) { return make(name, FieldType::Date); }
    static F number(const char* name) { return make(name, FieldType::Float); }
    static F boolean(const char* name) { return make(name, FieldType::Boolean); }

    // Labels hold accented letters, such as "Código", and must be decoded as UTF-8: read as
    // Latin-1, each accented letter would turn into two characters. Like the other setters, it
    // returns the same object, so a chain works on one temporary; copy the result, as a kept
    // reference would dangle after the statement.
    F& label(const char* s) { d.displayLabel = QString::fromUtf8(s); return *this; }
    F& format(const char* s) { d.displayFormat = QString::fromUtf8(s); return *this; }
    F& editFormat(const char* s) { d.editFormat = QString::fromUtf8(s); return *this; }
    F& mask(const char* s) { d.editMask = QString::fromUtf8(s); return *this; }
    F& hidden() { d.visible = false; return *this; }
    F& width(int w) { d.displayWidth = w; return *this; }
    F& readOnly() { d.readOnly = true; return *this; }
    F& calculated() { d.calculated = true; return *this; }
    // Implicit on purpose of use: it lets the braced lists and push_back take an F where a
    // FieldDef is expected. The copy is made before the temporary builder dies.
    operator FieldDef() const { return d; }
};

// The ten digit positions match the size 10 of the first and last receipt number fields that use
// it; change mask and sizes together.
const char* const kReceiptMask = "9999999999;0; ";

} // namespace

// The list of one closing's fields. IDSTATUS and STMARCADO are named in the texts of
// FilterExpressions.h, so renaming either breaks those filters. IDORIGEMREDZ has size 4 because
// the longest origin code, "NFCE", has four characters. VRGTREDZINI is marked calculated and gets
// its value from calcVRGTREDZINI, which needs VRGTREDZ and VRVENBRUREDZ to stay in this layout.
Fields cdsReducaoZ()
{
    return {
        F::fixed("IDCHECK", 1).hidden(),
        F::text("IDSTATUS", 1).label("Status").hidden(),
        F::text("CDFILIAL", 4).label("Filial"),
        F::text("CDCAIXA", 3).label("Caixa"),
        F::text("NRECFREDZ", 10).label("Nº do ECF"),
        F::dateTime("DTREDUCAOZ").label("Data"),
        F::text("NRREINIREDZ", 10).label("Reinício").hidden(),
        F::text("NRREDREDZ", 10).hidden(),
        F::text("NRLEITREDZ", 10).hidden(),
        F::text("NRGERCNFREDZ", 10).hidden(),
        F::text("NRCANCFREDZ", 10).hidden(),
        F::text("NRPRIMCFREDZ", 10).mask(kReceiptMask).hidden(),
        F::text("NRULTCFREDZ", 10).mask(kReceiptMask).hidden(),
        F::number("VRGTREDZ").format("0.00").hidden(),
        F::number("VRVENBRUREDZ").format("0.00").hidden(),
        F::number("VRISSREDZ").format("0.00").hidden(),
        F::number("VRTOTCANREDZ").format("0.00").hidden(),
        F::number("VRTOTDESREDZ").format("0.00").hidden(),
        F::number("VRVENLIQREDZ").format("0.00").hidden(),
        F::number("VRTOTACRREDZ").format("0.00").hidden(),
        F::number("VRSTRIBREDZ").format("0.00").hidden(),
        F::number("VRISENCREDZ").format("0.00").hidden(),
        F::number("VRNINCIDREDZ").format("0.00").hidden(),
        F::text("QTTEMLIGREDZ", 6).hidden(),
        F::text("QTTEMPCFREDZ", 6).hidden(),
        F::number("QTMEMRESREDZ").hidden(),
        F::number("VRGTREDZINI").calculated().format("0.00").hidden(),
        F::text("IDORIGEMREDZ", 4).label("Origem").hidden(),
        F::text("NRSERIEREDZ", 30).label("Nº de série").hidden(),
        F::fixed("STMARCADO", 1).hidden(),
        F::text("CDOPERADOR", 12).label("Operador").hidden(),
        F::text("IDLIBERAPROV", 1).label("Lib. Aprovação").hidden(),
        F::text("CDOPERLIBERCUPOM", 12).hidden(),
        F::dateTime("DTFECHCUPOM").label("Data Aprovação"),
        F::text("IDAPROVEXTEMP", 1).label("Extemporânea"),
        F::dateTime("DTREFPERIODO"),
    };
}

Fields cdsReducaoZAux()
{
    // Never shown, so presentation does not matter; it keeps the calculated field's
    // declaration but no hook computes it.
    return cdsReducaoZ();
}

// The tax lines of a closing. CDFILIAL, CDCAIXA, DTREDUCAOZ and NRECFREDZ repeat the types and
// sizes they have in cdsReducaoZ, so values that identify a closing fit both; widen them together.
Fields cdsImposto()
{
    return {
        F::text("CDFILIAL", 4).label("Código").hidden(),
        F::text("CDCAIXA", 3).label("Caixa").hidden(),
        F::dateTime("DTREDUCAOZ").label("Data").hidden(),
        F::text("SGIMPOSTO", 10).label("Imposto"),
        F::number("VRALIQIMPRZ").label("Valor Percentual").format("#,##0.00").editFormat("#,##0.00"),
        F::number("VRBCALCIMPRZ").label("Valor Base").format("#,##0.00"),
        F::number("VRIMPOSTORZ").label("Vr. Imposto").format("#,##0.00"),
        F::text("NRECFREDZ", 10).hidden(),
        F::text("CDIMPOSTO", 2).hidden(),
    };
}

// The payment lines of a closing, identified by the same four fields as the tax lines. Two code
// and name pairs stand side by side: the receipt type itself, and the type it came from.
Fields cdsFormaPag()
{
    return {
        F::text("CDFILIAL", 4).hidden(),
        F::text("CDCAIXA", 3).hidden(),
        F::dateTime("DTREDUCAOZ").hidden(),
        F::text("CDTIPORECE", 3).label("Código"),
        F::number("VRFORMPGTORZ").label("Valor").format("0.00").editFormat("0.00"),
        F::text("NMTIPORECE", 40).label("Nome"),
        F::text("CDTPRECEORIG", 3).label("Código Receb. Origem"),
        F::text("NMTPORIGEM", 40).label("Recebimento Origem"),
        F::text("NRECFREDZ", 10).hidden(),
    };
}

// Several labels occur twice, for example "Cliente" on NRINSJURCLIE and NMRAZSOCCLIE, or
// "Vendedor" on the hidden code and the visible name. Look fields up by name, since a label
// doesn't identify one. Hidden fields stay in the record and can still be read.
Fields cdsPedidoVenda()
{
    return {
        F::text("NRSEQVENDA", 10).label("Nr.Venda"),
        F::text("CDFILIAL", 4).hidden(),
        F::text("CDEMPRESA", 2).hidden(),
        F::dateTime("DTVENDA").label("Data Venda"),
        F::text("CDCLIENTE", 21).hidden(),
        F::text("CDCONSUMIDOR", 21).label("Consumidor").hidden(),
        F::text("CDVENDEDOR", 4).label("Vendedor").hidden(),
        F::dateTime("DTENTRVENDA").label("Data Entrega").hidden(),
        F::text("IDSITUVENDA", 1).label("Sit.").hidden(),
        F::text("DSENDEVENDA", 60).hidden(),
        F::text("DSREFECLIE", 30).hidden(),
        F::text("NRINSJURCLIE", 20).label("Cliente").hidden(),
        F::text("NMRAZSOCCLIE", 50).label("Cliente"),
        F::text("IDTPIJURCLIE", 1).hidden(),
        F::text("NMCONSUMIDOR", 50).label("Consumidor").hidden(),
        F::text("NMRAZSOCVEN", 50).label("Vendedor"),
        F::text("NRFONECLIE", 25).hidden(),
        F::number("VRDESCVENDA").format("0.00").hidden(),
        F::text("CDCAIXA", 3).label("Caixa").hidden(),
        F::dateTime("DTABERTUR").hidden(),
        F::text("CDFILIALTUR", 4).hidden(),
        F::text("CDCAIXATUR", 3).hidden(),
        F::text("CDSERVFILI", 5).label("Serviço").hidden(),
        F::text("NRVENDAEXT", 10).hidden(),
        F::text("IDTIPOIMPV", 1).hidden(),
        F::dateTime("DTFECHAVENDA").hidden(),
        F::text("NRCUPOMFIS", 10).label("Nr. Cupom"),
        F::text("CDLOJA", 10).hidden(),
        F::text("IDTIPOVENDA", 1).label("Tipo Venda").hidden(),
        F::text("CDCCUSCLIE", 10).hidden(),
        F::text("CDTIPOCONS", 2).hidden(),
        F::text("CDOPERADOR", 12).width(12).hidden(),
        F::text("HRVENDA", 10).label("Hora Venda").mask("99:99:99;1; "),
        F::text("NMSERVICO", 40).label("Serviço"),
        F::text("TXOBSVENDA", 2000).hidden(),
        F::text("NRORDEMVND", 20).label("Nr. de ordem"),
        F::text("NRSERIEVND", 20).label("Nr. de série"),
        F::text("NRSUBSERIEVND", 20).label("Nr. de subsérie"),
        F::text("NRINSCRCONS", 20).label("Inscrição (CPF/CNPJ)").readOnly(),
        // Shown or hidden by the approval screen after the current closing's origin.
        F::text("NRACESSONFCE", 50).label("Chave de Acesso"),
    };
}

// VRMOVIVEND is grouped by thousands for display but not while edited: 1234.5 is edited as
// 1234.50. The amount in other currencies has its own field, with the rate beside it in the hidden
// VRCOTINDOUT.
Fields cdsTipoRece()
{
    return {
        F::text("NMTIPORECE", 40).label("Nome"),
        F::text("CDTIPORECE", 3).label("Código"),
        F::number("VRMOVIVEND").label("Valor").format("#,##0.00").editFormat("0.00"),
        F::text("CDFILIAL", 4).hidden(),
        F::text("CDCAIXA", 3).hidden(),
        F::dateTime("DTABERCAIX").hidden(),
        F::dateTime("DTMOVIMCAIXA").hidden(),
        F::number("VRMOVIVEOUT").label("Valor (Outras Moedas)"),
        F::number("VRCOTINDOUT").hidden(),
        F::text("IDTIPORECE", 1).hidden(),
        F::text("CDINDICE", 4).hidden(),
        F::text("IDTIPOMOVIVE", 1).label("Tipo").hidden(),
    };
}

// The search criteria, not closings, although several names are the same. CDFILIAL, CDCAIXA and
// OPERADOR have size 2000 here, against 4 and 3 for a single branch or till code, so sizes must
// not be copied between this layout and the others. A further origin needs IDORIGEMREDZ enlarged
// by the length of its code plus two underscores.
Fields cdsGetREDZ()
{
    return {
        F::text("CDFILIAL", 2000),
        F::text("CDCAIXA", 2000),
        F::text("ECF_INI", 20).width(20),
        F::text("ECF_FIN", 20),
        F::text("ECF_T", 20),
        F::dateTime("DATAINI"),
        F::dateTime("DATAFIN"),
        F::text("OPERADOR", 2000),
        F::text("STATUS", 20),
        F::boolean("STAPROV"),
        F::boolean("STPEND"),
        F::boolean("STERRO"),
        // Holds all five origin tokens: "_IMP__KOR__VSK__NFCE__SAT_" is 26 characters.
        F::text("IDORIGEMREDZ", 26),
    };
}

// The three fields that identify a closing, without presentation. cdsItensPreValidacao has the
// same names, types and sizes with labels added; keep the two in step.
Fields cdsItensPreValid()
{
    return {
        F::text("CDFILIAL", 4),
        F::text("CDCAIXA", 3),
        F::dateTime("DTREDUCAOZ"),
    };
}

Fields cdsItensPreValidacao()
{
    return {
        F::text("CDFILIAL", 4).label("Filial"),
        F::text("CDCAIXA", 3).label("Caixa"),
        F::dateTime("DTREDUCAOZ").label("Data"),
    };
}

// The findings without presentation; cdsPreValidacao repeats the same seven fields with labels.
// IDTPVALID holds the one-letter code that the error and warning filters test.
Fields cdsPreValid()
{
    return {
        F::text("CDFILIAL", 4),
        F::text("CDCAIXA", 3),
        F::dateTime("DTREDUCAOZ"),
        F::text("NRSEQERRO", 5),
        F::text("IDTPVALID", 1),
        F::text("DSERRONFPRE", 300),
        F::text("DSAJUDA", 300),
    };
}

// The fields identifying the closing are hidden, which leaves the number, kind, description and
// help text of each finding as the visible columns.
Fields cdsPreValidacao()
{
    return {
        F::text("CDFILIAL", 4).label("Filial").hidden(),
        F::text("CDCAIXA", 3).label("Caixa").hidden(),
        F::dateTime("DTREDUCAOZ").label("Data").hidden(),
        F::text("NRSEQERRO", 5).label("Sequencial"),
        F::text("IDTPVALID", 1).label("Erro/Aviso"),
        F::text("DSERRONFPRE", 300).label("Descrição"),
        F::text("DSAJUDA", 300).label("Ajuda"),
    };
}

// Same nine field names as cdsRetornoResultado, but in another order: Retorno comes first here and
// TIPORECEB there. Copy between the two by name, never by position.
Fields cdsRetorno()
{
    return {
        F::text("Retorno", 20),
        F::text("FILIAL", 20),
        F::text("CAIXA", 20),
        F::date("DATA"),
        F::text("NMFILIAL", 20),
        F::text("NMCAIXA", 20),
        F::text("TIPORECEB", 20),
        F::text("ERROS", 20),
        F::text("IDERROCTB", 1),
    };
}

// NMFILIAL is 45 long here and 20 in cdsRetorno, so a name that fits this layout may not fit the
// other.
Fields cdsRetornoResultado()
{
    return {
        F::text("TIPORECEB", 20),
        F::text("Retorno", 20),
        F::text("FILIAL", 20),
        F::text("CAIXA", 20),
        F::date("DATA"),
        F::text("NMFILIAL", 45),
        F::text("NMCAIXA", 20),
        F::text("ERROS", 20),
        F::text("IDERROCTB", 1),
    };
}

// CHAVE has size 7, the sum of CDFILIAL's 4 and CDCAIXA's 3. A key joining the two fits exactly,
// as "0001" and "002" give "0001002"; widening either code means widening CHAVE.
Fields cdsPesqCaixa()
{
    return {
        F::fixed("IDMARCADO", 1),
        F::text("CDCAIXA", 3).label("Código"),
        F::text("NMCAIXA", 30).label("Nome"),
        F::text("CDFILIAL", 4).label("Filial").width(6),
        F::text("CHAVE", 7).hidden(),
    };
}

// Counts and totals for a till on a day. The counts are floating-point like the money values,
// since the builder offers no integer type; DTDIA is a plain date without a time.
Fields cdsDiasCaixa()
{
    return {
        F::text("CDFILIAL", 4).label("Filial"),
        F::text("NMFILIAL", 30).label("Nome da filial"),
        F::text("CDCAIXA", 3).label("Caixa"),
        F::text("NMCAIXA", 30).label("Nome do caixa"),
        F::date("DTDIA").label("Dia"),
        F::number("QTFECH").label("Fechamentos"),
        F::number("QTPEND").label("Pendentes"),
        F::number("QTLIBER").label("Liberados"),
        F::number("QTAPROV").label("Aprovados"),
        F::number("QTERRO").label("Aprovados com erro"),
        F::number("VRVENBRUREDZ").label("Venda bruta").format("#,##0.00"),
        F::number("VRVENLIQREDZ").label("Venda líquida").format("#,##0.00"),
    };
}

// A row per till with a column for each day of a month. There are always 31 day columns, so the
// layout doesn't depend on the month, and in a shorter one the last columns have no matching day.
Fields cdsMapaMes()
{
    Fields f = {
        F::text("CDFILIAL", 4).label("Filial").width(6),
        F::text("NMFILIAL", 30).label("Nome da filial").width(20),
        F::text("CDCAIXA", 3).label("Caixa").width(5),
        F::text("NMCAIXA", 30).label("Nome do caixa").width(16),
    };
    for (int day = 1; day <= 31; ++day) {
        // "D00" is only a placeholder, replaced by the next statement.
        F d = F::text("D00", 3).width(4);
        // Pads the day to two digits, so day 7 becomes "D07" and day 31 "D31", while the label
        // below stays "7". Code that addresses a day's column must pad in the same way.
        d.d.name = QStringLiteral("D%1").arg(day, 2, 10, QLatin1Char('0'));
        d.d.displayLabel = QString::number(day);
        f.push_back(d);
    }
    // Appended after the loop because position follows insertion: the four leading fields take
    // indexes 0 to 3, the days 4 to 34, and the totals start at 35.
    f.push_back(F::number("QTSEMFECH").label("Sem fechamento").width(8));
    f.push_back(F::number("QTPEND").label("Pendentes").width(8));
    f.push_back(F::number("QTLIBER").label("Liberados").width(8));
    f.push_back(F::number("QTAPROV").label("Aprovados").width(8));
    f.push_back(F::number("QTERRO").label("Com erro").width(8));
    return f;
}

// The month's counts by branch: no till field, but QTCAIXAS for the number of tills. The five
// status counts carry the same names as the totals of cdsMapaMes.
Fields cdsContagemMapa()
{
    return {
        F::text("CDFILIAL", 4).label("Filial").width(6),
        F::text("NMFILIAL", 30).label("Nome da filial").width(24),
        F::number("QTCAIXAS").label("Caixas").width(7),
        F::number("QTSEMFECH").label("Sem fechamento").width(10),
        F::number("QTPEND").label("Pendentes").width(9),
        F::number("QTLIBER").label("Liberados").width(9),
        F::number("QTAPROV").label("Aprovados").width(9),
        F::number("QTERRO").label("Com erro").width(9),
        F::date("DTPENDMAISANTIGA").label("Pendente desde").width(11),
    };
}

// Works on the table's current record, so position the table first. The initial total is the final
// one less the gross sales: 1500.00 with sales of 200.00 gives 1300.00.
void calcVRGTREDZINI(zds::Table& table)
{
    const QVariant total = table.value(QStringLiteral("VRGTREDZ"));
    const QVariant gross = table.value(QStringLiteral("VRVENBRUREDZ"));
    // Only missing values stop the calculation. A gross of zero is valid and makes the initial
    // total equal the final one.
    if (!total.isValid() || !gross.isValid())
        return; // stays null: an initial total without the gross sales would be the final one
    table.setValue(QStringLiteral("VRGTREDZINI"), total.toDouble() - gross.toDouble());
}

} // namespace zel::data::layouts
