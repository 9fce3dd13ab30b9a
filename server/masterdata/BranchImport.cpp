/*
 * Loads branches and their registers from one CSV file into FILIAL and CAIXA, taking the whole
 * file or nothing. The header is checked first, then both tables are read into memory, and each
 * line is checked and merged over the stored row with the same key. Problems are collected as
 * refusals with their line instead of stopping at the first one. Only when there are none are the
 * planned rows written and the transaction committed. Stored rows the file does not name stay
 * untouched but still count when uniqueness is checked, and each row added or changed leaves an
 * entry in AUDITORIA.
 */
#include "masterdata/BranchImport.h"

#include "dataset/JsonScan.h"
#include "masterdata/CsvReader.h"
#include "service/Cnpj.h"
#include "service/FiscalRegisters.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <map>
#include <optional>

namespace zel::server {

namespace {

// The values index both kColumnNames and column_, so a new column goes before ColumnCount and at
// the same place in the list of names.
enum Column { Tipo, Filial, Caixa, Nome, Cnpj, Uf, SerieEcf, SerieSat, SerieNfce, ColumnCount };

const char* const kColumnNames[ColumnCount] = {"TIPO", "FILIAL",    "CAIXA",     "NOME",      "CNPJ",
                                               "UF",   "SERIE_ECF", "SERIE_SAT", "SERIE_NFCE"};

// A stored value: null is SQL NULL.
using Value = QString;

// In Qt 6 a QVariant made from a null QString is not null itself, so a null value is turned into a
// typed null variant, which is bound as SQL NULL.
QVariant bindable(const Value& v)
{
    return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v);
}

struct Branch {
    QString code;
    QString name;
    Value cnpj;
    Value state;
    // Decides in write() whether a row needs an UPDATE at all. A field added to the struct is
    // compared without further work, but it must also be added to branchFields() to show up in the
    // audit.
    bool operator==(const Branch&) const = default;
};

struct Register {
    QString branch;
    QString code;
    QString name;
    Value ecf;
    Value sat;
    Value nfce;
    bool operator==(const Register&) const = default;
};

// Register codes repeat from branch to branch, so the key holds both: branch "0001" and register
// "002" give "0001/002".
QString registerKey(const QString& branch, const QString& code)
{
    return branch + QLatin1Char('/') + code;
}

// One line of the file as it will be stored.
template <typename Row> struct Planned {
    // The line in the file, kept so that checks made after reading can still point to it.
    int line = 0;
    Row row;
    std::optional<Row> stored;   // the row before, when it exists
};

// Serves one file: the result, the hashes and the planned rows are filled and not cleared, so each
// import needs a new object.
class Importer {
public:
    Importer(QSqlDatabase& db, const QString& by) : db_(db), by_(by) {}

    // The early returns are for faults that leave nothing sensible to check line by line: an
    // unreadable file, an empty one, a bad header or a header alone. After those, everything is
    // checked before the list of refusals is looked at.
    BranchImportResult run(const QByteArray& csv)
    {
        const CsvFile file = readCsv(csv);
        if (!file.error.isEmpty()) {
            refuse(file.errorLine, file.error);
            return result_;
        }
        if (file.records.empty()) {
            refuse(0, QStringLiteral("o arquivo está vazio (falta o cabeçalho com os nomes das colunas)."));
            return result_;
        }
        if (!readHeader(file.records.front()))
            return result_;
        if (file.records.size() == 1) {
            refuse(0, QStringLiteral("o arquivo não tem nenhuma filial nem caixa depois do cabeçalho."));
            return result_;
        }
        // Comes after the header check, so a file with a bad header costs no queries, and before
        // the first readLine(), which merges with the stored rows.
        loadStored();
        for (size_t i = 1; i < file.records.size(); ++i)
            readLine(file.records[i]);
        // Done when all lines are read, so a register may stand above its branch in the file. If
        // the line of a new branch was refused, its registers are refused here too, because that
        // branch did not get into fileBranches_.
        for (auto& r : registers_)
            if (!branchKnown(r.row.branch))
                refuse(r.line, QStringLiteral("a filial %1 do caixa %2 não está cadastrada nem neste arquivo.")
                                   .arg(r.row.branch, r.row.code));
        // Runs even when lines were already refused, so one attempt shows clashes along with the
        // other faults. Refused lines are not among the planned rows and take no part.
        checkUnique();
        if (!result_.refusals.empty()) {
            // The two checks above add refusals out of line order. The stable sort puts them back
            // and keeps several refusals of one line in the order they were found.
            std::stable_sort(result_.refusals.begin(), result_.refusals.end(),
                             [](const LineRefusal& a, const LineRefusal& b) { return a.line < b.line; });
            return result_;
        }
        write();
        return result_;
    }

private:
    void refuse(int line, const QString& reason) { result_.refusals.push_back({line, reason}); }

    // Finds the columns by name, so their order is free and case and outer blanks do not matter: "
    // cnpj " in third place sets column_[Cnpj] to 2. It goes on after a fault, so all faults of
    // the header are reported together.
    bool readHeader(const CsvRecord& header)
    {
        // -1 marks a column the file does not have; 0 would mean the first field.
        column_.fill(-1);
        for (int i = 0; i < header.fields.size(); ++i) {
            const QString name = header.fields[i].trimmed().toUpper();
            int found = -1;
            for (int c = 0; c < ColumnCount; ++c)
                if (name == QLatin1String(kColumnNames[c]))
                    found = c;
            if (found < 0) {
                refuse(header.line, QStringLiteral("coluna \"%1\" desconhecida no cabeçalho (colunas: TIPO, FILIAL, "
                                                   "CAIXA, NOME, CNPJ, UF, SERIE_ECF, SERIE_SAT, SERIE_NFCE).")
                                        .arg(header.fields[i]));
                continue;
            }
            if (column_[found] >= 0)
                refuse(header.line, QStringLiteral("coluna %1 repetida no cabeçalho.").arg(kColumnNames[found]));
            // A repeated column overwrites the earlier position, which has no effect because the
            // refusal already ends the import.
            column_[found] = i;
        }
        // CAIXA is not required here, since a file with branches alone can do without it. A
        // register line in such a file fails in readLine() with an empty code.
        for (Column c : {Tipo, Filial, Nome})
            if (column_[c] < 0)
                refuse(header.line, QStringLiteral("falta a coluna %1 no cabeçalho.").arg(kColumnNames[c]));
        headerWidth_ = int(header.fields.size());
        // Nothing else has been able to refuse before this point, so an empty list means the
        // header is good.
        return result_.refusals.empty();
    }

    // Tells a missing column from an empty cell: the first leaves the stored value alone, the
    // second clears it.
    bool has(Column c) const { return column_[c] >= 0; }
    // Indexing is in range only because readLine() has compared the line's width with the header's
    // before the first call.
    QString cell(const CsvRecord& r, Column c) const { return has(c) ? r.fields[column_[c]] : QString(); }
    // The cell as a stored value: empty is NULL.
    static Value valueOf(const QString& cell) { return cell.isEmpty() ? Value() : cell; }

    // Reads both tables whole, not just the rows named in the file, because checkUnique() needs
    // the values of all the others.
    void loadStored()
    {
        QSqlQuery b = sqlExec(db_, QStringLiteral("SELECT CDFILIAL, NMFILIAL, NRCNPJ, SGESTADO FROM FILIAL"));
        while (b.next())
            storedBranches_.insert(b.value(0).toString(), {b.value(0).toString(), b.value(1).toString(),
                                                           nullable(b.value(2)), nullable(b.value(3))});
        QSqlQuery r = sqlExec(
            db_, QStringLiteral("SELECT CDFILIAL, CDCAIXA, NMCAIXA, NRSERIEECF, NRSERIESAT, NRSERIENFCE FROM CAIXA"));
        while (r.next()) {
            Register reg {r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                          nullable(r.value(3)),  nullable(r.value(4)),  nullable(r.value(5))};
            storedRegisters_.insert(registerKey(reg.branch, reg.code), reg);
        }
    }

    // Keeps SQL NULL as a null value, so that bindable() and image() give it back as NULL.
    static Value nullable(const QVariant& v) { return v.isNull() ? Value() : v.toString(); }

    bool branchKnown(const QString& code) const
    {
        return storedBranches_.contains(code) || fileBranches_.contains(code);
    }

    // Reports all faults of a line it can find, and plans the row only if there were none. Nothing
    // is written to the database here.
    void readLine(const CsvRecord& r)
    {
        // The number of refusals before this line; a higher number later means this line has a
        // fault and must not be planned.
        const int before = int(result_.refusals.size());
        if (r.fields.size() != headerWidth_) {
            refuse(r.line,
                   QStringLiteral("a linha tem %1 campos e o cabeçalho, %2.").arg(r.fields.size()).arg(headerWidth_));
            return;
        }
        // Lines may spell the type in lower case; the refusal at the end quotes the cell as it was
        // written.
        const QString type = cell(r, Tipo).toUpper();
        const QString branch = cell(r, Filial);
        const QString name = cell(r, Nome);
        if (branch.isEmpty())
            refuse(r.line, QStringLiteral("código da filial vazio."));
        else if (branch.size() > 4)
            refuse(r.line, QStringLiteral("código da filial \"%1\" com mais de 4 caracteres.").arg(branch));
        if (name.isEmpty())
            refuse(r.line, QStringLiteral("nome vazio."));
        else if (name.size() > 30)
            refuse(r.line, QStringLiteral("nome \"%1\" com mais de 30 caracteres.").arg(name));

        if (type == QLatin1String("FILIAL")) {
            if (!cell(r, Caixa).isEmpty() || !cell(r, SerieEcf).isEmpty() || !cell(r, SerieSat).isEmpty()
                || !cell(r, SerieNfce).isEmpty())
                refuse(r.line, QStringLiteral("linha de filial com caixa ou série preenchidos (são de linhas CAIXA)."));
            // Stays null for an empty cell, which is allowed and skips the checks.
            Value cnpj = valueOf(cell(r, Cnpj));
            if (!cnpj.isNull()) {
                cnpj = cnpjDigits(cnpj);
                // The pattern stands beside the length because fourteen characters with a letter
                // among them would pass the length alone. The check digits are tested only once
                // there are fourteen digits, and the messages quote the cell as typed.
                if (cnpj.size() != 14 || cnpj.contains(QRegularExpression(QStringLiteral("[^0-9]"))))
                    refuse(r.line, QStringLiteral("CNPJ \"%1\" deve ter 14 dígitos.").arg(cell(r, Cnpj)));
                else if (!cnpjValid(cnpj))
                    refuse(r.line, QStringLiteral("CNPJ %1 com dígito verificador errado.").arg(cell(r, Cnpj)));
            }
            Value uf = valueOf(cell(r, Uf).toUpper());
            if (!uf.isNull() && !isBrazilianState(uf))
                refuse(r.line, QStringLiteral("UF \"%1\" inválida.").arg(cell(r, Uf)));
            // A refused line leaves before it is entered in fileBranches_, so a later correct line
            // for the same branch is not called a repetition.
            if (int(result_.refusals.size()) != before)
                return;
            if (const auto it = fileBranches_.constFind(branch); it != fileBranches_.constEnd()) {
                refuse(r.line, QStringLiteral("filial %1 repetida (já está na linha %2).").arg(branch).arg(*it));
                return;
            }
            Planned<Branch> p;
            p.line = r.line;
            if (const auto it = storedBranches_.constFind(branch); it != storedBranches_.constEnd())
                p.stored = *it;
            // Starts from the stored row, so columns the file lacks keep their values. With only
            // TIPO, FILIAL and NOME in the header, a branch gets its new name and keeps CNPJ and
            // state; with a CNPJ column and an empty cell, its CNPJ becomes NULL. A new branch
            // starts with nulls.
            p.row = p.stored.value_or(Branch {branch, {}, {}, {}});
            p.row.name = name;
            if (has(Cnpj))
                p.row.cnpj = cnpj;
            if (has(Uf))
                p.row.state = uf;
            // Also makes the branch known to the registers of this file, wherever their lines
            // stand.
            fileBranches_.insert(branch, r.line);
            branches_.push_back(p);
        } else if (type == QLatin1String("CAIXA")) {
            const QString code = cell(r, Caixa);
            if (code.isEmpty())
                refuse(r.line, QStringLiteral("código do caixa vazio."));
            else if (code.size() > 3)
                refuse(r.line, QStringLiteral("código do caixa \"%1\" com mais de 3 caracteres.").arg(code));
            if (!cell(r, Cnpj).isEmpty() || !cell(r, Uf).isEmpty())
                refuse(r.line, QStringLiteral("linha de caixa com CNPJ ou UF preenchidos (são da linha FILIAL)."));
            const Value ecf = valueOf(cell(r, SerieEcf));
            if (!ecf.isNull() && ecf.size() > 20)
                refuse(r.line, QStringLiteral("série do ECF \"%1\" com mais de 20 caracteres.").arg(ecf));
            const Value sat = valueOf(cell(r, SerieSat));
            // Fixed length, unlike the ECF series, which may have up to 20 characters of any kind.
            if (!sat.isNull() && (sat.size() != 9 || sat.contains(QRegularExpression(QStringLiteral("[^0-9]")))))
                refuse(r.line, QStringLiteral("série do SAT \"%1\" deve ter 9 dígitos.").arg(sat));
            Value nfce = valueOf(cell(r, SerieNfce));
            if (!nfce.isNull()) {
                const QString key = FiscalRegisters::nfceSeriesKey(nfce);
                if (key.isEmpty())
                    refuse(r.line, QStringLiteral("série da NFC-e \"%1\" inválida (de 1 a 999).").arg(nfce));
                // The key replaces the text of the cell, so two spellings with the same key are
                // one series in checkUnique() and in the table.
                nfce = key;
            }
            if (int(result_.refusals.size()) != before)
                return;
            // Repetition is judged by branch and code together. Whether the branch exists is left
            // to run(), since its line may still follow.
            const QString key = registerKey(branch, code);
            if (const auto it = fileRegisters_.constFind(key); it != fileRegisters_.constEnd()) {
                refuse(
                    r.line,
                    QStringLiteral("caixa %1 da filial %2 repetido (já está na linha %3).").arg(code, branch).arg(*it));
                return;
            }
            Planned<Register> p;
            p.line = r.line;
            if (const auto it = storedRegisters_.constFind(key); it != storedRegisters_.constEnd())
                p.stored = *it;
            // Merged as for branches: a series column missing from the header keeps the stored
            // series, an empty cell clears it.
            p.row = p.stored.value_or(Register {branch, code, {}, {}, {}, {}});
            p.row.name = name;
            if (has(SerieEcf))
                p.row.ecf = ecf;
            if (has(SerieSat))
                p.row.sat = sat;
            if (has(SerieNfce))
                p.row.nfce = nfce;
            fileRegisters_.insert(key, r.line);
            registers_.push_back(p);
        } else {
            refuse(r.line, QStringLiteral("tipo de linha \"%1\" desconhecido (FILIAL ou CAIXA).").arg(cell(r, Tipo)));
        }
    }

    // What the stored rows and the file's rows hold together must stay unique.
    void checkUnique()
    {
        // Who holds a value: a phrase for the message, and the line in the file, or 0 for a row
        // that is only in the database.
        struct Owner {
            QString what;
            int line;
        };
        QHash<QString, Owner> cnpjs;
        // The first to claim a value keeps it and the next one is refused at its own line. Empty
        // values are passed over, as many rows may go without one. A clash reads like "Série do
        // SAT X já pertence ao caixa 002 da filial 0001 (linha 3)."
        const auto claim = [&](QHash<QString, Owner>& owners, const QString& value, const Owner& owner,
                               const QString& label) {
            if (value.isEmpty())
                return;
            const auto it = owners.constFind(value);
            if (it == owners.constEnd()) {
                owners.insert(value, owner);
                return;
            }
            const QString where = it->line > 0 ? QStringLiteral(" (linha %1)").arg(it->line) : QString();
            refuse(owner.line, QStringLiteral("%1 já pertence %2%3.").arg(label, it->what, where));
        };
        // Stored branches go first, so a clash is reported at the line of the file. Those the file
        // replaces are left out, since their old values are about to go: two branches may swap
        // their CNPJ in one file.
        for (const Branch& b : storedBranches_)
            if (!fileBranches_.contains(b.code))
                claim(cnpjs, b.cnpj, {QStringLiteral("à filial %1").arg(b.code), 0}, QString());
        for (const auto& p : branches_)
            claim(cnpjs, p.row.cnpj, {QStringLiteral("à filial %1").arg(p.row.code), p.line},
                  QStringLiteral("CNPJ %1").arg(p.row.cnpj));

        QHash<QString, Owner> ecf, sat, nfce;
        const auto claimRegister = [&](const Register& r, int line) {
            const Owner o {QStringLiteral("ao caixa %1 da filial %2").arg(r.code, r.branch), line};
            claim(ecf, r.ecf, o, QStringLiteral("Série do ECF %1").arg(r.ecf));
            claim(sat, r.sat, o, QStringLiteral("Série do SAT %1").arg(r.sat));
            // An NFC-e series is unique within its branch only, so "0001/5" and "0002/5" can both
            // exist, while the ECF and SAT series are claimed across all branches. Without the
            // test for empty, registers with no series would all claim "0001/" and clash.
            claim(nfce, r.nfce.isEmpty() ? QString() : r.branch + QLatin1Char('/') + r.nfce, o,
                  QStringLiteral("Série da NFC-e %1 da filial %2").arg(r.nfce, r.branch));
        };
        // As with the branches, a register named in the file counts with its new series, not with
        // the stored one.
        for (const Register& r : storedRegisters_)
            if (!fileRegisters_.contains(registerKey(r.branch, r.code)))
                claimRegister(r, 0);
        for (const auto& p : registers_)
            claimRegister(p.row, p.line);
    }

    // Builds the JSON object kept in the audit, such as
    // {"NMFILIAL":"Centro","NRCNPJ":null,"por":"ana"}. The keys are written without escaping, so
    // they must stay plain literals; values and the operator's name are quoted properly.
    QByteArray image(const std::vector<std::pair<const char*, Value>>& fields, bool withBy) const
    {
        QByteArray out = "{";
        for (const auto& [key, value] : fields) {
            // A size above 1 means a field already follows the opening brace, so a comma is due.
            if (out.size() > 1)
                out += ',';
            out += '"';
            out += key;
            out += "\":";
            if (value.isNull())
                out += "null";
            else
                zds::json::appendQuoted(out, value);
        }
        if (withBy) {
            out += out.size() > 1 ? ",\"por\":" : "\"por\":";
            zds::json::appendQuoted(out, by_);
        }
        out += '}';
        return out;
    }

    // A branch has no register, so its callers pass a null `reg`. An empty `before` marks an added
    // row and is stored as NULL.
    void audit(const QString& action, const QString& branch, const QVariant& reg, const QByteArray& before,
               const QByteArray& after)
    {
        sqlExec(
            db_,
            QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, CDFILIAL, CDCAIXA, TXANTES, TXDEPOIS)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {sqlNow(), kBranchImportAuditor, action, branch, reg,
             before.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString::fromUtf8(before)),
             QVariant(QString::fromUtf8(after))});
    }

    using Fields = std::vector<std::pair<const char*, Value>>;

    static Fields branchFields(const Branch& b)
    {
        return {{"NMFILIAL", b.name}, {"NRCNPJ", b.cnpj}, {"SGESTADO", b.state}};
    }
    static Fields registerFields(const Register& r)
    {
        return {{"NMCAIXA", r.name}, {"NRSERIEECF", r.ecf}, {"NRSERIESAT", r.sat}, {"NRSERIENFCE", r.nfce}};
    }
    // The fields that differ, before and after.
    static std::pair<Fields, Fields> changed(const Fields& before, const Fields& after)
    {
        std::pair<Fields, Fields> out;
        // Pairs the fields by position, so both lists must come from the same function. isNull()
        // is compared as well because QString treats a null and an empty text as equal.
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i].second != after[i].second || before[i].second.isNull() != after[i].second.isNull()) {
                out.first.push_back(before[i]);
                out.second.push_back(after[i]);
            }
        return out;
    }

    // Called only when nothing was refused, so it relies on the checks and makes none. It frees
    // the values that move, then writes branches, then registers.
    void write()
    {
        // A value moving from one row to another: free it first, so the unique indexes never
        // see it twice on the way.
        for (const auto& p : branches_)
            if (p.stored && p.stored->cnpj != p.row.cnpj && !p.stored->cnpj.isNull())
                sqlExec(db_, QStringLiteral("UPDATE FILIAL SET NRCNPJ = NULL WHERE CDFILIAL = ?"), {p.row.code});
        // All three series are cleared even if one changed; the UPDATE further down writes all
        // three again. If registers 001 and 002 swap series 5 and 7, both are NULL first, and then
        // 7 and 5 go in without meeting.
        for (const auto& p : registers_)
            if (p.stored && (p.stored->ecf != p.row.ecf || p.stored->sat != p.row.sat || p.stored->nfce != p.row.nfce))
                sqlExec(db_,
                        QStringLiteral("UPDATE CAIXA SET NRSERIEECF = NULL, NRSERIESAT = NULL, NRSERIENFCE = NULL"
                                       " WHERE CDFILIAL = ? AND CDCAIXA = ?"),
                        {p.row.branch, p.row.code});

        // Branches go before registers, so a register of a new branch finds its FILIAL row in
        // place.
        for (const auto& p : branches_) {
            const Branch& b = p.row;
            if (!p.stored) {
                sqlExec(db_,
                        QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, NRCNPJ, SGESTADO) VALUES (?, ?, ?, ?)"),
                        {b.code, b.name, bindable(b.cnpj), bindable(b.state)});
                audit(kBranchAdded, b.code, QVariant(QMetaType(QMetaType::QString)), {}, image(branchFields(b), true));
                ++result_.branchesAdded;
            } else if (!(*p.stored == b)) {
                sqlExec(db_,
                        QStringLiteral("UPDATE FILIAL SET NMFILIAL = ?, NRCNPJ = ?, SGESTADO = ? WHERE CDFILIAL = ?"),
                        {b.name, bindable(b.cnpj), bindable(b.state), b.code});
                // The audit holds only the fields that differ. write() gets here only for unequal
                // rows, so there is at least one.
                const auto [before, after] = changed(branchFields(*p.stored), branchFields(b));
                audit(kBranchChanged, b.code, QVariant(QMetaType(QMetaType::QString)), image(before, false),
                      image(after, true));
                ++result_.branchesChanged;
            } else {
                // A row equal to the stored one is only counted: no UPDATE and no audit entry.
                ++result_.branchesUnchanged;
            }
        }
        for (const auto& p : registers_) {
            const Register& r = p.row;
            if (!p.stored) {
                sqlExec(
                    db_,
                    QStringLiteral("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIEECF, NRSERIESAT, NRSERIENFCE)"
                                   " VALUES (?, ?, ?, ?, ?, ?)"),
                    {r.branch, r.code, r.name, bindable(r.ecf), bindable(r.sat), bindable(r.nfce)});
                // An added register is audited with all its fields, null ones included, and
                // without a state before.
                audit(kRegisterAdded, r.branch, r.code, {}, image(registerFields(r), true));
                ++result_.registersAdded;
            } else if (!(*p.stored == r)) {
                sqlExec(db_,
                        QStringLiteral("UPDATE CAIXA SET NMCAIXA = ?, NRSERIEECF = ?, NRSERIESAT = ?, NRSERIENFCE = ?"
                                       " WHERE CDFILIAL = ? AND CDCAIXA = ?"),
                        {r.name, bindable(r.ecf), bindable(r.sat), bindable(r.nfce), r.branch, r.code});
                const auto [before, after] = changed(registerFields(*p.stored), registerFields(r));
                audit(kRegisterChanged, r.branch, r.code, image(before, false), image(after, true));
                ++result_.registersChanged;
            } else {
                ++result_.registersUnchanged;
            }
        }
    }

    // Held by reference, so the connection must outlive the importer.
    QSqlDatabase& db_;
    QString by_;
    BranchImportResult result_;
    // Position of each column in the header, indexed by Column. It is meaningful only after
    // readHeader() has set the missing ones to -1.
    std::array<int, ColumnCount> column_ {};
    int headerWidth_ = 0;
    QHash<QString, Branch> storedBranches_;
    QHash<QString, Register> storedRegisters_;
    QHash<QString, int> fileBranches_;   // code -> line
    QHash<QString, int> fileRegisters_;   // branch/code -> line
    // The accepted lines in file order, with the values as they will be stored.
    std::vector<Planned<Branch>> branches_;
    std::vector<Planned<Register>> registers_;
};

}   // namespace

// Matches exactly, so the caller passes capitals, as readLine() does: "SP" is found, "sp" is not.
// The set holds the 26 states and DF and is built once, on the first call.
bool isBrazilianState(const QString& uf)
{
    static const QSet<QString> states = {
        QStringLiteral("AC"), QStringLiteral("AL"), QStringLiteral("AP"), QStringLiteral("AM"), QStringLiteral("BA"),
        QStringLiteral("CE"), QStringLiteral("DF"), QStringLiteral("ES"), QStringLiteral("GO"), QStringLiteral("MA"),
        QStringLiteral("MT"), QStringLiteral("MS"), QStringLiteral("MG"), QStringLiteral("PA"), QStringLiteral("PB"),
        QStringLiteral("PR"), QStringLiteral("PE"), QStringLiteral("PI"), QStringLiteral("RJ"), QStringLiteral("RN"),
        QStringLiteral("RS"), QStringLiteral("RO"), QStringLiteral("RR"), QStringLiteral("SC"), QStringLiteral("SP"),
        QStringLiteral("SE"), QStringLiteral("TO")};
    return states.contains(uf);
}

// The result carries either refusals, with nothing written, or the counts of rows added, changed
// and unchanged.
BranchImportResult importBranches(QSqlDatabase& db, DbKind kind, const QByteArray& csv, const QString& by)
{
    // Opened before the importer reads the stored rows, so the checks and the writes that rest on
    // them belong to one transaction.
    Transaction tx(db, kind);
    Importer importer(db, by);
    BranchImportResult result = importer.run(csv);
    if (result.refusals.empty())
        tx.commit();
    return result;
}

}   // namespace zel::server
