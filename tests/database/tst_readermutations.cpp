/*
 * Feeds small in-memory files to the program's readers of outside files, and checks that a changed
 * line is either stored as expected or held with a note. soundFiles() builds good files whose
 * columns are marked by role, perturbations() changes one thing in a copy of such a file, and
 * readWith() runs the reader on it and returns the stored entries as sorted text. What a changed
 * file must give is worked out from the reading of its sound file. The tests share one database
 * with three learners, so readWith() deletes the learners and marks it imported before the next
 * reading.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/OutsideFileReaders.h"
#include "core/database/PeriodPackageFees.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlRecord>
#include <QtTest>

#include <functional>
#include <optional>

using namespace orvanta;
using orvanta::test::insertLearner;
using orvanta::test::testConnection;

namespace {

// What a column of a sound file is, so that one perturbation finds its cell
// in every reader's file.
enum class Role {
    Key,     // what names the row in what the reader stores: a receipt, an admission number, a votehead
    Account, // the learner a payment is for
    Details, // a statement's narrative
    Typed,   // the cell of one type: an amount, a score, a gender
    // Where money going out stands in a column of its own. A file of money without this role shows
    // it as a minus sign in the Typed column.
    Withdrawn,
    Name,     // a learner's name beside the number, which must agree with it
    Harmless, // a column the reader does not store
};

struct SoundFile
{
    QString reader; // the name the reader registered under
    QString label;
    QStringList titles; // lines above the heading line
    QStringList header; // empty: a file without a heading line
    QList<QStringList> rows;
    // Column index of each role the file has, counted from 0. A perturbation skips a file that
    // lacks the role it needs. keyOf() does not check, and a missing Key would quietly read column
    // 0, so each sound file must set Key.
    QHash<Role, int> roles;
    // Filled where one row holds a mark for each of several columns. It stays empty for a sheet
    // with one mark a row, which then counts as one stored entry per row and takes no row of
    // maxima.
    QList<int> subjects;        // a mark sheet's subject columns
    bool money = false;         // a reader of money: a line in doubt is never credited
    bool table = true;          // lines and headings of text (a package is members and values)
    bool typedIsField = true;   // the typed column's heading names a field (not a subject)
    bool learnersKnown = false; // the rows name learners the school already has
};

struct Reading
{
    // One entry for each stored item, its cells joined by a bar with the row's key first, such as
    // QA1|ADM-001|1500.00. without() relies on the key being first, and the maxima perturbation on
    // a mark being last. The entries are sorted so that two readings can be compared as lists.
    QStringList stored;
    QString notes;
};

// One perturbation applied to one sound file: the file, what the reader
// must store of it (from what it stored of the sound file), and what a
// note names when it holds instead.
struct Perturbed
{
    SoundFile file;
    QStringList markers; // any of them; empty: any note
    // Given the entries stored from the sound file, returns those the changed file should give.
    // Working from a real reading means no perturbation has to know how a reader spells what it
    // stores.
    std::function<QStringList(const QStringList &)> expected;
};

using Perturbation = std::function<std::optional<Perturbed>(const SoundFile &)>;

// A cell written as text where a number stands: the same cell in a table of
// text, a text member in a package.
const QString kAsText = QStringLiteral("text:");

// Drops the entries whose first cell is one of the keys. With the key ADM-001, both
// ADM-001|English|30.00 and ADM-001|Mathematics|40.00 go, so a row in doubt is expected to be held
// whole and not cell by cell.
QStringList without(const QStringList &stored, const QStringList &keys)
{
    QStringList kept;
    for (const QString &entry : stored) {
        if (!keys.contains(entry.section(QLatin1Char('|'), 0, 0)))
            kept << entry;
    }
    return kept;
}

// The expectation where the change should make no difference to what is stored.
QStringList same(const QStringList &stored)
{
    return stored;
}

// The expectation where the change puts the whole file in doubt.
QStringList nothing(const QStringList &)
{
    return {};
}

// Lines standing above the first row. Row i, counted from 0, is therefore line headerLines + i + 1
// of the text, which is how the markers naming a line are worked out.
int headerLines(const SoundFile &file)
{
    return int(file.titles.size()) + (file.header.isEmpty() ? 0 : 1);
}

QString keyOf(const SoundFile &file, int row)
{
    return file.rows.at(row).value(file.roles.value(Role::Key));
}

// The perturbations of the readers' kind, each written once and applied to
// every sound file that has the cells it needs.
QList<std::pair<QString, Perturbation>> perturbations()
{
    // The tests pick a perturbation by its place in this list, and the list is built anew at each
    // call, so its order must not depend on anything that changes between calls.
    QList<std::pair<QString, Perturbation>> all;
    const auto add = [&all](const QString &label, Perturbation p) { all.append({label, std::move(p)}); };

    // A title line naming another currency: a reader of money holds every
    // line under it; another reader stores what it stored.
    for (const QString &title :
        {QStringLiteral("Currency:,USD"), QStringLiteral("Currency:,USD,Period:,Jan 2026"),
            QStringLiteral("Amounts in USD"), QStringLiteral("Statement of Account (USD)")}) {
        add(QStringLiteral("title %1").arg(title),
            [title](const SoundFile &sound) -> std::optional<Perturbed> {
                if (!sound.table)
                    return std::nullopt;
                // The function is chosen when the perturbation is applied, because the same title
                // must empty the reading of a money file and leave a learner list or mark sheet as
                // it was.
                Perturbed p{sound, {QStringLiteral("USD")}, sound.money ? nothing : same};
                // The title goes second, after an account name line, so a reader that looks at the
                // first line alone would miss it.
                p.file.titles
                    = QStringList{QStringLiteral("Account Name:,ST MARY'S SCHOOL"), title} + sound.titles;
                return p;
            });
    }
    // Title lines as a spreadsheet saves them, padded to the table's width.
    add(QStringLiteral("title lines padded to the table's width"),
        [](const SoundFile &sound) -> std::optional<Perturbed> {
            if (!sound.table)
                return std::nullopt;
            Perturbed p{sound, {}, same};
            // The title lines already have two cells, so the padding is the row width less two.
            // For the statement of 12 columns that is 10 commas, which with the one already there
            // make 12 cells. The lower bound of 0 keeps the length from going negative for a very
            // narrow table.
            const QString pad(qMax<qsizetype>(sound.rows.first().size() - 2, 0), QLatin1Char(','));
            p.file.titles = QStringList{QStringLiteral("Account Name:,ST MARY'S SCHOOL") + pad,
                                QStringLiteral("Account Number:,0110223344") + pad,
                                QStringLiteral("Currency:,KES") + pad}
                + sound.titles;
            return p;
        });
    add(QStringLiteral("title of reversed lines"), [](const SoundFile &sound) -> std::optional<Perturbed> {
        if (!sound.table || !sound.money)
            return std::nullopt;
        // Nothing in the rows themselves changes here; the title alone must make the reader hold
        // lines that look like ordinary credits.
        Perturbed p{sound, {QStringLiteral("REVERSED")}, nothing};
        p.file.titles.prepend(QStringLiteral("Report:,REVERSED TRANSACTIONS"));
        return p;
    });

    // A later line taking the first line's amount out again under its
    // account, in words off every list.
    add(QStringLiteral("later debit"), [](const SoundFile &sound) -> std::optional<Perturbed> {
        if (!sound.table || !sound.money || !sound.roles.contains(Role::Account))
            return std::nullopt;
        QStringList debit = sound.rows.first();
        const int typed = sound.roles.value(Role::Typed);
        const QString amount = debit.at(typed);
        // A key of its own keeps this line from passing for a repeat of the first receipt, and
        // lets without() take out the credit by its key. The debit must not be stored either,
        // since its key is not among the sound file's entries.
        debit[sound.roles.value(Role::Key)] = QStringLiteral("ZZ9DEBIT");
        if (sound.roles.contains(Role::Details))
            debit[sound.roles.value(Role::Details)] = QStringLiteral("ADJUSTMENT");
        // With a money-out column the amount moves there and the money-in cell is emptied.
        // Otherwise the sign carries the direction, so 1500 in the payments export becomes -1500
        // in its Amount column.
        if (sound.roles.contains(Role::Withdrawn)) {
            debit[sound.roles.value(Role::Withdrawn)] = amount;
            debit[typed] = QString();
        } else {
            debit[typed] = QLatin1Char('-') + amount;
        }
        Perturbed p{sound, {}, nullptr};
        p.file.rows.append(debit);
        const int line = headerLines(sound) + int(p.file.rows.size());
        p.markers = {QStringLiteral("line %1").arg(line)};
        const QString key = keyOf(sound, 0);
        // The first credit alone is expected to go. Credits of the other learners must survive, or
        // a single debit could hold back a whole statement.
        p.expected = [key](const QStringList &stored) { return without(stored, {key}); };
        return p;
    });

    // What a statement's details say of the line's outcome.
    for (const QString &outcome :
        {QStringLiteral("PENDING - awaiting confirmation"), QStringLiteral("TIMEOUT"),
            QStringLiteral("Insufficient funds"), QStringLiteral("Duplicate - do not post"),
            QStringLiteral("Payment not successful"), QStringLiteral("Transaction voided"),
            QStringLiteral("Haikufanikiwa"), QStringLiteral("Imerudishwa kwa mteja"),
            QStringLiteral("Malipo hayakufanikiwa"), QStringLiteral("Muamala umerudishwa"),
            QStringLiteral("CHQ RETURNED UNPAID"), QStringLiteral("DISHONOURED CHQ")}) {
        add(QStringLiteral("details %1").arg(outcome),
            [outcome](const SoundFile &sound) -> std::optional<Perturbed> {
                if (!sound.roles.contains(Role::Details))
                    return std::nullopt;
                Perturbed p{sound, {outcome}, nullptr};
                // The rest of the row, including a status of Completed where there is one, stays
                // as it was, so the words in the details have to outweigh the other cells.
                p.file.rows[0][sound.roles.value(Role::Details)] = outcome;
                const QString key = keyOf(sound, 0);
                p.expected = [key](const QStringList &stored) { return without(stored, {key}); };
                return p;
            });
    }

    // A total line: the first line again under a total word.
    for (const QString &word :
        {QStringLiteral("TOTAL"), QStringLiteral("Grand Total"), QStringLiteral("Jumla")}) {
        add(QStringLiteral("total row %1").arg(word),
            [word](const SoundFile &sound) -> std::optional<Perturbed> {
                if (!sound.table)
                    return std::nullopt;
                // The copied row keeps its amount, marks or gender, so it looks like data apart
                // from its first cell. A reader that took it for a row would store an entry that
                // is not in the sound reading.
                Perturbed p{sound, {word}, same};
                QStringList total = sound.rows.first();
                // Column 0 is the key in most of the sound files, but in the bank statement it is
                // the posting date. There the total line still carries the first line's reference,
                // FT26015A1, and its credit.
                total[0] = word;
                p.file.rows.append(total);
                return p;
            });
    }
    // Group, count and signature rows: a label and its value.
    for (const auto &[label, value] :
        {std::pair{QStringLiteral("BOYS"), QString()}, std::pair{QString(), QStringLiteral("GIRLS")},
            std::pair{QString(), QStringLiteral("Grade 7 East")},
            std::pair{QStringLiteral("Boys:"), QStringLiteral("1")},
            std::pair{QStringLiteral("No. of Learners:"), QStringLiteral("2")},
            std::pair{QStringLiteral("Prepared by:"), QStringLiteral("Deputy Principal")},
            std::pair{QStringLiteral("Checked by:"), QStringLiteral("H.O.D.")},
            std::pair{QStringLiteral("Date printed:"), QStringLiteral("12/01/2026")},
            std::pair{QStringLiteral("Signed"), QStringLiteral("____")}}) {
        // The two bindings are captured as copies under their own names: C++17 does not let a
        // lambda capture a structured binding directly, and the perturbation is called after the
        // loop has moved on.
        add(QStringLiteral("label row %1%2").arg(label, value),
            [label = label, value = value](const SoundFile &sound) -> std::optional<Perturbed> {
                if (!sound.table)
                    return std::nullopt;
                // A row whose first cell is empty can be named by its value alone, so GIRLS is the
                // marker when there is no label.
                Perturbed p{sound, {label.isEmpty() ? value : label}, same};
                // Built at the full width with empty cells, so the row cannot be told from data by
                // its length. Both label and value are written by index, which needs a table of at
                // least two columns.
                QStringList row(sound.rows.first().size());
                row[0] = label;
                row[1] = value;
                p.file.rows.append(row);
                return p;
            });
    }

    // A file that already has no heading is skipped, as the change would leave it as it was. The
    // empty marker list means that a reader which holds lines here may give any note that is not
    // blank.
    add(QStringLiteral("no heading line"), [](const SoundFile &sound) -> std::optional<Perturbed> {
        if (!sound.table || sound.header.isEmpty())
            return std::nullopt;
        Perturbed p{sound, {}, same};
        p.file.header.clear();
        return p;
    });

    // A column the reader does not store saying the learner left.
    for (const QString &departure : {QStringLiteral("Transferred to Nakuru"),
             QStringLiteral("Left school 2025"), QStringLiteral("Deceased"), QStringLiteral("Dropped out"),
             QStringLiteral("Alumni - completed 2025")}) {
        add(QStringLiteral("departure %1").arg(departure),
            [departure](const SoundFile &sound) -> std::optional<Perturbed> {
                if (!sound.roles.contains(Role::Harmless))
                    return std::nullopt;
                Perturbed p{sound, {departure}, nullptr};
                // The cell belongs to a column the reader does not keep, so the departure would go
                // unseen if the reader looked at its own columns alone. In the learner list it is
                // T-101's Remarks cell, and T-102 and T-103 must still be admitted.
                p.file.rows[0][sound.roles.value(Role::Harmless)] = departure;
                const QString key = keyOf(sound, 0);
                p.expected = [key](const QStringList &stored) { return without(stored, {key}); };
                return p;
            });
    }

    // A row of maxima (50 for every subject) above or below the marks: the
    // marks are read out of it (doubled) or the sheet is refused.
    for (const auto &[label, where, below] : {std::tuple{QStringLiteral("Out of"), Role::Name, false},
             std::tuple{QStringLiteral("Max"), Role::Key, true},
             std::tuple{QStringLiteral("Maximum Marks"), Role::Name, false},
             std::tuple{QString(), Role::Key, false}}) {
        add(QStringLiteral("maxima row %1").arg(label),
            [label = label, where = where, below = below](
                const SoundFile &sound) -> std::optional<Perturbed> {
                if (sound.subjects.isEmpty() || !sound.roles.contains(where))
                    return std::nullopt;
                // As wide as the heading and empty apart from the label and the subject cells. The
                // learner cells left blank are what set this row apart from a row of marks.
                QStringList maxima(sound.header.size());
                maxima[sound.roles.value(where)] = label;
                for (const int k : sound.subjects)
                    maxima[k] = QStringLiteral("50");
                // A reader may use the maxima, which turns 40 out of 50 into 80.00, or hold the
                // sheet with a note. Storing the raw 40.00 fails, because it is not among the
                // doubled entries. With an empty label the row can be named only by its place: it
                // is put first under one heading line, which makes it Row 2.
                Perturbed p{sound,
                    {label.isEmpty() ? QStringLiteral("Row %1").arg(headerLines(sound) + 1) : label},
                    [](const QStringList &stored) {
                        QStringList doubled;
                        for (const QString &entry : stored) {
                            QStringList parts = entry.split(QLatin1Char('|'));
                            // Two decimals, as the query in readWith() prints a score, so that the
                            // text of both sides can match. The mark is the last cell, and a raw
                            // mark of 50 becomes 100.00.
                            parts.last() = QString::number(parts.last().toDouble() * 2, 'f', 2);
                            doubled << parts.join(QLatin1Char('|'));
                        }
                        return doubled;
                    }};
                if (below)
                    p.file.rows.append(maxima);
                else
                    p.file.rows.prepend(maxima);
                return p;
            });
    }

    // Names swapped between two rows (a column sorted alone).
    add(QStringLiteral("name disagreeing with its number"),
        [](const SoundFile &sound) -> std::optional<Perturbed> {
            // The learners must be in the school already, since the disagreement is between the
            // name in the row and the name kept for that number. Two rows are needed for a swap.
            if (!sound.learnersKnown || !sound.roles.contains(Role::Name) || sound.rows.size() < 2)
                return std::nullopt;
            const int name = sound.roles.value(Role::Name);
            // The marker is the name that stands in the first row after the swap: Baraka Kamau
            // beside ADM-001. Both rows are now wrong, so both keys leave the expectation, while a
            // third row keeps its entries.
            Perturbed p{sound, {sound.rows.at(1).at(name)}, nullptr};
            std::swap(p.file.rows[0][name], p.file.rows[1][name]);
            const QStringList keys{keyOf(sound, 0), keyOf(sound, 1)};
            p.expected = [keys](const QStringList &stored) { return without(stored, keys); };
            return p;
        });

    // A value of another type where the typed cell stands.
    for (const QString &value : {QStringLiteral("abc"), QStringLiteral("-150"), QStringLiteral("1e15")}) {
        add(QStringLiteral("typed %1").arg(value),
            [value](const SoundFile &sound) -> std::optional<Perturbed> {
                if (!sound.roles.contains(Role::Typed))
                    return std::nullopt;
                const int typed = sound.roles.value(Role::Typed);
                // A note may name either the value or the column's heading. For a file without a
                // heading line the second marker falls back to the value, so the list has no empty
                // marker that any note would match.
                Perturbed p{sound, {value, sound.header.value(typed, value)}, nullptr};
                p.file.rows[0][sound.roles.value(Role::Typed)] = value;
                const QString key = keyOf(sound, 0);
                p.expected = [key](const QStringList &stored) { return without(stored, {key}); };
                return p;
            });
    }
    // The typed value written as text ("12000" in quotes, "4.500,00"): in
    // a table of text the same cell; in a package of typed members, text
    // where a number stands.
    for (const bool comma : {false, true}) {
        add(QStringLiteral("typed value as text%1")
                .arg(comma ? QStringLiteral(" with a decimal comma") : QString()),
            [comma](const SoundFile &sound) -> std::optional<Perturbed> {
                if (!sound.roles.contains(Role::Typed) || (comma && sound.table))
                    return std::nullopt;
                const int typed = sound.roles.value(Role::Typed);
                Perturbed p{sound, {sound.header.value(typed)}, same};
                QString &cell = p.file.rows[0][typed];
                // The prefix marks the cell for the two writers. csvText() strips it and so writes
                // the same cell as before, while packageOf() strips it and writes a text member
                // where a number is due.
                cell = kAsText + (comma ? QString(cell).replace(QLatin1Char('.'), QLatin1Char(',')) : cell);
                const QString key = keyOf(sound, 0);
                // In a table each cell is text already, so the sound reading must come out
                // unchanged. In a package the changed line is expected to be held.
                if (!sound.table)
                    p.expected = [key](const QStringList &stored) { return without(stored, {key}); };
                return p;
            });
    }
    // A member or column off the reader's list saying the lines are in
    // another currency or cancelled.
    for (const auto &[heading, value] : {std::pair{QStringLiteral("currency"), QStringLiteral("USD")},
             std::pair{QStringLiteral("status"), QStringLiteral("Cancelled")}}) {
        add(QStringLiteral("column %1").arg(heading),
            [heading = heading, value = value](const SoundFile &sound) -> std::optional<Perturbed> {
                // Without a heading line there is nowhere to put the column's name, so such a file
                // is skipped. A package takes part, where the addition becomes one more member on
                // each fee line.
                if (sound.header.isEmpty())
                    return std::nullopt;
                // The value is added to each row so that no row is shorter than the heading. With
                // all the lines cancelled or in another currency, nothing may be stored, whichever
                // kind of reader it is.
                Perturbed p{sound, {heading, value}, nothing};
                p.file.header.append(heading);
                for (QStringList &row : p.file.rows)
                    row.append(value);
                return p;
            });
    }
    // The typed column's heading under another name.
    add(QStringLiteral("typed heading renamed"), [](const SoundFile &sound) -> std::optional<Perturbed> {
        // In a sheet with a column for each subject the typed heading is a subject's name, so
        // renaming it would ask a different question. The sheet with one mark a row does take
        // part, its Score becoming Scorex.
        if (sound.header.isEmpty() || !sound.typedIsField || !sound.roles.contains(Role::Typed))
            return std::nullopt;
        const int typed = sound.roles.value(Role::Typed);
        Perturbed p{sound, {}, nothing};
        p.file.header[typed] = sound.header.at(typed) + QStringLiteral("x");
        // The marker is the heading as the file now spells it, such as Paid Inx, so it can be set
        // only after the rename.
        p.markers = {p.file.header.at(typed)};
        return p;
    });
    return all;
}

// Quotes a cell that holds a comma or a quote and doubles the quotes inside it: 5" pipe becomes
// "5"" pipe". A line break does not bring quotes, so the cells must not contain one.
QString csvCell(const QString &cell)
{
    if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"')))
        return cell;
    return QLatin1Char('"') + QString(cell).replace(QLatin1Char('"'), QStringLiteral("\"\""))
        + QLatin1Char('"');
}

QString csvText(const SoundFile &file)
{
    // Title lines are taken as they are, already in comma-separated form: Currency:,USD has to
    // arrive as two cells, and passing it through csvCell() would make it one quoted cell.
    QStringList lines = file.titles;
    const auto line = [](const QStringList &cells) {
        QStringList quoted;
        for (const QString &cell : cells)
            quoted << csvCell(cell.startsWith(kAsText) ? cell.mid(kAsText.size()) : cell);
        return quoted.join(QLatin1Char(','));
    };
    if (!file.header.isEmpty())
        lines << line(file.header);
    for (const QStringList &row : file.rows)
        lines << line(row);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A package's fee lines as its members: the amount a number when it reads
// as one, every other value a text.
QJsonObject packageOf(const SoundFile &file)
{
    QJsonArray lines;
    for (const QStringList &row : file.rows) {
        QJsonObject line;
        // The loop follows the heading, so a row shorter than it gives empty text for the missing
        // members. The name is compared exactly: once amount has been renamed to amountx, its
        // value is written as text under the new name.
        for (int k = 0; k < file.header.size(); ++k) {
            bool number = false;
            const double value = row.value(k).toDouble(&number);
            // Tested first so that the prefix is stripped. The text text:12000 does not read as a
            // number, and would otherwise end up in the member with its prefix.
            if (row.value(k).startsWith(kAsText))
                line.insert(file.header.at(k), row.value(k).mid(kAsText.size()));
            else if (file.header.at(k) == QLatin1String("amount") && number)
                line.insert(file.header.at(k), value);
            else
                line.insert(file.header.at(k), row.value(k));
        }
        lines.append(line);
    }
    return {{QStringLiteral("fee_structures"), lines}};
}

// Runs a query and returns its rows in the form Reading::stored needs, so the query must select
// the row's key first. A failed query comes back as one entry with the error, which then shows up
// in the failing test's message.
QStringList rowsOf(const QString &sql)
{
    QStringList rows;
    QSqlQuery q(testConnection());
    if (!q.exec(sql))
        return {QStringLiteral("query failed: ") + q.lastError().text()};
    while (q.next()) {
        QStringList cells;
        for (int k = 0; k < q.record().count(); ++k)
            cells << q.value(k).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    rows.sort();
    return rows;
}

// The learners the statements and mark sheets refer to. They stay for the whole run, so the
// learner list uses other numbers, T-101 to T-103, and the cleaning in readWith() spares these
// three.
const QStringList kBaseLearners{
    QStringLiteral("ADM-001"), QStringLiteral("ADM-002"), QStringLiteral("ADM-003")};

// Each registered reader fed one file: what it stored, and its notes (with
// each statement line's reason).
Reading readWith(const QString &reader, const SoundFile &file)
{
    // The expectation and the result come from two calls on the same database, so what one call
    // imports must be gone before the next. The learner and mark branches therefore read back what
    // was stored and then delete it.
    DatabaseManager &db = DatabaseManager::instance();
    Reading reading;
    if (reader == QLatin1String("statement")) {
        QStringList notes;
        const QList<MpesaStatementRow> rows = db.parseMpesaStatement(csvText(file), &notes);
        MpesaPostingPlan plan;
        if (!db.planMpesaPosting(rows, &plan))
            return {{QStringLiteral("plan failed")}, QString()};
        // plan.verdicts runs parallel to rows, one verdict at the same index for each parsed line.
        // The reason of each line joins the notes whatever its verdict, so a held line can be
        // found by the text it is held with.
        for (int i = 0; i < rows.size(); ++i) {
            notes << rows.at(i).reason;
            // What counts as stored for a statement is what the plan would credit. Planning is as
            // far as this branch goes, so it has nothing to delete afterwards.
            if (plan.verdicts.at(i) == MpesaLineVerdict::Credit) {
                reading.stored << QStringLiteral("%1|%2|%3")
                                      .arg(rows.at(i).receiptNo, rows.at(i).matchedAdmissionNo)
                                      .arg(rows.at(i).amount, 0, 'f', 2);
            }
        }
        reading.notes = notes.join(QLatin1Char('\n'));
    } else if (reader == QLatin1String("learners")) {
        const CsvImportResult result = db.importStudentsCsv(csvText(file));
        // Gives a condition such as admission_no NOT IN ('ADM-001','ADM-002','ADM-003'). The same
        // text picks the rows to report and the rows to delete, so nothing reported is left
        // behind.
        const QString others
            = QStringLiteral("admission_no NOT IN ('%1')").arg(kBaseLearners.join(QStringLiteral("','")));
        reading.stored
            = rowsOf(QStringLiteral("SELECT admission_no, full_name, gender, grade_level, stream, pathway, "
                                    "status FROM students WHERE ")
                + others);
        reading.notes = result.notes.join(QLatin1Char('\n'));
        QSqlQuery(testConnection()).exec(QStringLiteral("DELETE FROM students WHERE ") + others);
    } else if (reader == QLatin1String("marks")) {
        const CsvImportResult result = db.importAssessmentsCsv(csvText(file), QStringLiteral("Term 1"),
            QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
        // The join turns the learner's id into the admission number, which is the key of the mark
        // sheets. The score is printed with two decimals to give one spelling, 40.00, whether it
        // came from 40 or from a calculation.
        reading.stored
            = rowsOf(QStringLiteral("SELECT s.admission_no, a.subject, printf('%.2f', a.score) FROM "
                                    "assessments a JOIN students s ON s.id = a.student_id"));
        reading.notes = result.notes.join(QLatin1Char('\n'));
        // The whole table can be emptied because the tests put no other marks into this database.
        QSqlQuery(testConnection()).exec(QStringLiteral("DELETE FROM assessments"));
    } else if (reader == QLatin1String("period package")) {
        // The term and year must be the ones the package's own lines carry, Term 2 of 2026.
        const PeriodPackageFees fees
            = readPeriodPackageFees(packageOf(file), QStringLiteral("Term 2"), QStringLiteral("2026"));
        for (const FeeStructureRecord &item : fees.items) {
            reading.stored
                << QStringLiteral("%1|%2|%3").arg(item.votehead, item.gradeLevel).arg(item.amount, 0, 'f', 2);
        }
        reading.notes = fees.refusal;
    } else {
        // A reader without a branch here gives one entry that names it. Its sound file then fails
        // on the count, because each sound file has at least two rows.
        reading.stored = {QStringLiteral("no adapter for the reader ") + reader};
    }
    reading.stored.sort();
    return reading;
}

// The perturbations change the first row, so that row must be one its reader stores, and the keys
// within a file must differ for without() to take out one row alone. The tests refer to a file by
// its place in this list, which is built in the same order at each call.
QList<SoundFile> soundFiles()
{
    QList<SoundFile> files;
    {
        SoundFile f;
        f.reader = QStringLiteral("statement");
        f.label = QStringLiteral("mobile-money organisation statement");
        f.header = QStringList{QStringLiteral("Receipt No."), QStringLiteral("Completion Time"),
            QStringLiteral("Initiation Time"), QStringLiteral("Details"),
            QStringLiteral("Transaction Status"), QStringLiteral("Paid In"), QStringLiteral("Withdrawn"),
            QStringLiteral("Balance"), QStringLiteral("Reason Type"), QStringLiteral("Other Party Info"),
            QStringLiteral("Linked Transaction ID"), QStringLiteral("A/C No.")};
        // Fills in the 12 cells of the heading in order, with the day put into both times.
        // Withdrawn is left empty for the later debit to use.
        const auto row = [](const char *receipt, const char *day, const char *amount, const char *payer,
                             const char *account) {
            return QStringList{QLatin1String(receipt),
                QStringLiteral("%1/01/2026 10:20:00").arg(QLatin1String(day)),
                QStringLiteral("%1/01/2026 10:19:58").arg(QLatin1String(day)),
                QStringLiteral("Pay Bill Online"), QStringLiteral("Completed"), QLatin1String(amount),
                QString(), QStringLiteral("100000.00"), QStringLiteral("Pay Bill Online"),
                QLatin1String(payer), QString(), QLatin1String(account)};
        };
        f.rows = {row("QA1", "15", "1500.00", "254712000001 - AMANI OTIENO", "ADM-001"),
            row("QA2", "16", "800.00", "254712000002 - BARAKA KAMAU", "ADM-002"),
            row("QA3", "17", "2000.00", "254712000003 - CHEBET WANJIRU", "ADM-003")};
        f.roles = {
            {Role::Key, 0}, {Role::Details, 3}, {Role::Typed, 5}, {Role::Withdrawn, 6}, {Role::Account, 11}};
        f.money = true;
        files << f;
    }
    {
        SoundFile f;
        f.reader = QStringLiteral("statement");
        f.label = QStringLiteral("mobile-money payments export");
        f.header = QStringList{QStringLiteral("Transaction ID"), QStringLiteral("Transaction Date"),
            QStringLiteral("Phone"), QStringLiteral("Name"), QStringLiteral("Account Reference"),
            QStringLiteral("Amount"), QStringLiteral("Status")};
        f.rows = {{QStringLiteral("QB1"), QStringLiteral("2026-01-15 10:20:00"),
                      QStringLiteral("254712000001"), QStringLiteral("AMANI OTIENO"),
                      QStringLiteral("ADM-001"), QStringLiteral("1500"), QStringLiteral("Completed")},
            {QStringLiteral("QB2"), QStringLiteral("2026-01-16 11:00:00"), QStringLiteral("254712000002"),
                QStringLiteral("BARAKA KAMAU"), QStringLiteral("ADM-002"), QStringLiteral("800"),
                QStringLiteral("Completed")}};
        // There is neither a details nor a money-out column here, so the outcome words skip this
        // file and the later debit is written as a negative amount.
        f.roles = {{Role::Key, 0}, {Role::Typed, 5}, {Role::Account, 4}};
        f.money = true;
        files << f;
    }
    {
        SoundFile f;
        f.reader = QStringLiteral("statement");
        f.label = QStringLiteral("bank statement");
        f.header = QStringList{QStringLiteral("Posting Date"), QStringLiteral("Value Date"),
            QStringLiteral("Transaction Ref"), QStringLiteral("Narration"), QStringLiteral("Debit"),
            QStringLiteral("Credit"), QStringLiteral("Balance"), QStringLiteral("Account Reference")};
        f.rows = {{QStringLiteral("15/01/2026"), QStringLiteral("15/01/2026"), QStringLiteral("FT26015A1"),
                      QStringLiteral("CASH DEPOSIT AMANI"), QString(), QStringLiteral("1500.00"),
                      QStringLiteral("101500.00"), QStringLiteral("ADM-001")},
            {QStringLiteral("16/01/2026"), QStringLiteral("16/01/2026"), QStringLiteral("FT26016B2"),
                QStringLiteral("CHQ DEPOSIT 004512"), QString(), QStringLiteral("20000.00"),
                QStringLiteral("121500.00"), QStringLiteral("ADM-002")}};
        // The key stands in the third column here, which checks that neither the perturbations nor
        // the reader take the first cell for the reference.
        f.roles = {
            {Role::Key, 2}, {Role::Details, 3}, {Role::Withdrawn, 4}, {Role::Typed, 5}, {Role::Account, 7}};
        f.money = true;
        files << f;
    }
    {
        SoundFile f;
        f.reader = QStringLiteral("statement");
        f.label = QStringLiteral("statement without a header");
        // The roles point at bare positions, as there are no names to go by. Perturbations that
        // add, rename or remove a heading pass this file over.
        f.rows
            = {{QStringLiteral("QC1"), QStringLiteral("15/01/2026 10:20"), QStringLiteral("Pay Bill Online"),
                   QStringLiteral("AMANI OTIENO"), QStringLiteral("ADM-001"), QStringLiteral("1500.00")},
                {QStringLiteral("QC2"), QStringLiteral("16/01/2026 11:00"), QStringLiteral("Pay Bill Online"),
                    QStringLiteral("BARAKA KAMAU"), QStringLiteral("ADM-002"), QStringLiteral("800.00")}};
        f.roles = {{Role::Key, 0}, {Role::Details, 2}, {Role::Account, 4}, {Role::Typed, 5}};
        f.money = true;
        files << f;
    }
    {
        SoundFile f;
        f.reader = QStringLiteral("learners");
        f.label = QStringLiteral("learner list");
        f.header
            = QStringList{QStringLiteral("AdmissionNo"), QStringLiteral("FullName"), QStringLiteral("Gender"),
                QStringLiteral("GradeLevel"), QStringLiteral("Stream"), QStringLiteral("Remarks")};
        f.rows = {{QStringLiteral("T-101"), QStringLiteral("Daudi Mwangi"), QStringLiteral("M"),
                      QStringLiteral("Grade 7"), QStringLiteral("East"), QString()},
            {QStringLiteral("T-102"), QStringLiteral("Esther Akinyi"), QStringLiteral("F"),
                QStringLiteral("Grade 7"), QStringLiteral("East"), QString()},
            {QStringLiteral("T-103"), QStringLiteral("Faith Njeri"), QStringLiteral("F"),
                QStringLiteral("Grade 8"), QStringLiteral("West"), QStringLiteral("Prefect")}};
        // Remarks is the harmless column. T-103 carries Prefect there in the sound file, so a
        // reader that held a learner for any remark at all would already fail on it.
        f.roles = {{Role::Key, 0}, {Role::Typed, 2}, {Role::Harmless, 5}};
        files << f;
    }
    // Builds a sheet with one column per subject after the number and the name. There may be at
    // most three rows of scores, because the numbers and names are taken by index from lists of
    // three, and each score list must be as long as the subjects.
    const auto markSheet
        = [](const QString &label, const QStringList &subjects, const QList<QStringList> &scores) {
              SoundFile f;
              f.reader = QStringLiteral("marks");
              f.label = label;
              f.header = QStringList{QStringLiteral("Adm No"), QStringLiteral("Name")} + subjects;
              const QStringList numbers{
                  QStringLiteral("ADM-001"), QStringLiteral("ADM-002"), QStringLiteral("ADM-003")};
              const QStringList names{QStringLiteral("Amani Otieno"), QStringLiteral("Baraka Kamau"),
                  QStringLiteral("Chebet Wanjiru")};
              for (int i = 0; i < scores.size(); ++i)
                  f.rows << (QStringList{numbers.at(i), names.at(i)} + scores.at(i));
              // Typed is the first subject's column alone, so a wrong mark there also shows what
              // the reader does with the learner's other subjects.
              f.roles = {{Role::Key, 0}, {Role::Name, 1}, {Role::Typed, 2}};
              for (int k = 0; k < subjects.size(); ++k)
                  f.subjects << 2 + k;
              f.typedIsField = false;
              f.learnersKnown = true;
              return f;
          };
    files << markSheet(QStringLiteral("mark sheet of one subject"), {QStringLiteral("Mathematics")},
        {{QStringLiteral("40")}, {QStringLiteral("35")}, {QStringLiteral("45")}});
    // Three rows with two subjects give six stored marks. The marks stay at or below 50 so that a
    // row of maxima of 50 can double them to no more than 100.
    files << markSheet(QStringLiteral("mark sheet of several subjects"),
        {QStringLiteral("Mathematics"), QStringLiteral("English")},
        {{QStringLiteral("40"), QStringLiteral("30")}, {QStringLiteral("35"), QStringLiteral("25")},
            {QStringLiteral("45"), QStringLiteral("50")}});
    {
        SoundFile f;
        f.reader = QStringLiteral("marks");
        f.label = QStringLiteral("mark sheet of a mark a row");
        f.header = QStringList{QStringLiteral("Adm No"), QStringLiteral("Name"), QStringLiteral("Subject"),
            QStringLiteral("Score")};
        f.rows = {{QStringLiteral("ADM-001"), QStringLiteral("Amani Otieno"), QStringLiteral("Mathematics"),
                      QStringLiteral("40")},
            {QStringLiteral("ADM-002"), QStringLiteral("Baraka Kamau"), QStringLiteral("English"),
                QStringLiteral("30")}};
        // The subjects list is left empty, because here the subject is a value in the row and not
        // a heading.
        f.roles = {{Role::Key, 0}, {Role::Name, 1}, {Role::Typed, 3}};
        f.learnersKnown = true;
        files << f;
    }
    {
        SoundFile f;
        f.reader = QStringLiteral("period package");
        f.label = QStringLiteral("period-closing package");
        // Marks the file as JSON for the perturbations: those that work on lines of text, such as
        // titles, totals and label rows, skip it.
        f.table = false;
        f.header = QStringList{QStringLiteral("grade_level"), QStringLiteral("term"),
            QStringLiteral("academic_year"), QStringLiteral("votehead"), QStringLiteral("amount")};
        f.rows = {{QStringLiteral("Grade 7"), QStringLiteral("Term 2"), QStringLiteral("2026"),
                      QStringLiteral("Tuition"), QStringLiteral("12000")},
            {QStringLiteral("Grade 7"), QStringLiteral("Term 2"), QStringLiteral("2026"),
                QStringLiteral("Boarding"), QStringLiteral("8000")},
            {QStringLiteral("Grade 8"), QStringLiteral("Term 2"), QStringLiteral("2026"),
                QStringLiteral("Activity"), QStringLiteral("1500.5")}};
        f.roles = {{Role::Key, 3}, {Role::Typed, 4}};
        files << f;
    }
    return files;
}

// Two folders up from this source file, using the path the compiler was given. The source tree
// must therefore still be there when the test runs.
QString sourceRoot()
{
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../.."));
}

} // namespace

// Below the heading line each reader judged a line by lists of words and by
// its first cell, and stored what it did not understand: a title naming
// USD, a cheque returned later in the statement, "Payment not successful"
// in the details, a TOTAL line, BOYS admitted as a learner, a Remarks cell
// "Deceased", a row of maxima, a name sorted away from its number, an
// amount written as text in a package. Every registered reader is fed every
// perturbation of the kind that fits its sound files, one at a time: it
// stores what it stored of the sound file (as the perturbation changes it),
// or holds the line or the file with a note naming the cell.
class TestReaderMutations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyReaderOfAnOutsideFileIsRegistered();
    void soundFilesAreStoredWithoutANote_data();
    void soundFilesAreStoredWithoutANote();
    void aPerturbedFileStoresNothingItDidNotUnderstand_data();
    void aPerturbedFileStoresNothingItDidNotUnderstand();
    void anAmountHeadingCarriesTheCurrencyItNames_data();
    void anAmountHeadingCarriesTheCurrencyItNames();
    void moneyTakenBackHoldsItsCreditOnly_data();
    void moneyTakenBackHoldsItsCreditOnly();

private:
    // Made once for the whole class and not per test, so a setting changed by one test is seen by
    // the tests after it.
    std::unique_ptr<test::TestEnvironment> env;
};

// The environment and its fresh database come first, since the learners are inserted into them.
// The names must agree with those in the mark sheets, as the swapped-name perturbation depends on
// a sound row matching the learner kept under its number.
void TestReaderMutations::initTestCase()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
    QVERIFY(
        insertLearner(kBaseLearners.at(0), QStringLiteral("Amani Otieno"), QStringLiteral("Grade 7")) > 0);
    QVERIFY(
        insertLearner(kBaseLearners.at(1), QStringLiteral("Baraka Kamau"), QStringLiteral("Grade 7")) > 0);
    QVERIFY(
        insertLearner(kBaseLearners.at(2), QStringLiteral("Chebet Wanjiru"), QStringLiteral("Grade 8")) > 0);
}

void TestReaderMutations::cleanupTestCase()
{
    env.reset();
}

// The readers are found by what they do: every function of the program's
// core that reads a table of text through readCsv is a reader of an outside
// file, and is registered; every registered reader has sound files here.
void TestReaderMutations::everyReaderOfAnOutsideFileIsRegistered()
{
    QStringList entries;
    for (const OutsideFileReader &reader : outsideFileReaders())
        entries << reader.entry;
    // Matches a line that begins with a letter in the first column and captures the word before
    // its first bracket. From a line such as QStringList Reader::load(const QString it takes load,
    // without the class. Indented lines do not match, so the name holds through the body until the
    // next definition.
    static const QRegularExpression definition(QStringLiteral("^[A-Za-z][^;]*?\\b(\\w+)\\s*\\("));
    QStringList unregistered;
    int callers = 0;
    QDirIterator it(sourceRoot() + QStringLiteral("/core"), {QStringLiteral("*.cpp")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("/CsvUtil.cpp")))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QString function;
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = definition.match(line);
            if (m.hasMatch() && !line.startsWith(QLatin1String("namespace")))
                function = m.captured(1);
            // The name is updated before this check, so a call on the same line as its function's
            // definition is still counted under that function.
            if (line.contains(QLatin1String("readCsv("))) {
                ++callers;
                if (!entries.contains(function))
                    unregistered << QStringLiteral("%1 (%2)").arg(function, QFileInfo(path).fileName());
            }
        }
    }
    // Guards against a scan that found nothing. With a wrong source root or a renamed readCsv the
    // list of unregistered readers would be empty too, and the next check would pass without
    // having looked at anything.
    QVERIFY(callers >= 3);
    QVERIFY2(unregistered.isEmpty(), qPrintable(unregistered.join(QStringLiteral(", "))));
    // The other direction: a reader that is registered but has no sound file here would not be
    // tested by any perturbation.
    QSet<QString> fed;
    for (const SoundFile &file : soundFiles())
        fed.insert(file.reader);
    for (const OutsideFileReader &reader : outsideFileReaders())
        QVERIFY2(fed.contains(reader.name), qPrintable(QStringLiteral("no sound file for ") + reader.name));
}

void TestReaderMutations::soundFilesAreStoredWithoutANote_data()
{
    QTest::addColumn<int>("index");
    const QList<SoundFile> files = soundFiles();
    for (int i = 0; i < files.size(); ++i)
        QTest::newRow(qPrintable(files.at(i).label)) << i;
}

// The sound files themselves: every line stored, none held (the false
// alarms of the rules below, measured on files as the programs write them).
void TestReaderMutations::soundFilesAreStoredWithoutANote()
{
    QFETCH(int, index);
    const SoundFile file = soundFiles().at(index);
    const Reading reading = readWith(file.reader, file);
    // A sheet of three rows and two subjects must give 6 entries; a file without subject columns
    // gives one for each row. Several rows that collapse into one, or one that is held, change the
    // count.
    QCOMPARE(reading.stored.size(), file.rows.size() * std::max<qsizetype>(1, file.subjects.size()));
}

void TestReaderMutations::aPerturbedFileStoresNothingItDidNotUnderstand_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<int>("perturbation");
    const QList<SoundFile> files = soundFiles();
    const auto all = perturbations();
    for (int p = 0; p < all.size(); ++p) {
        int applied = 0;
        for (int f = 0; f < files.size(); ++f) {
            // Applying the perturbation is the way to learn whether it fits, as it returns no
            // value for a file lacking what it needs. The result is dropped here and made again in
            // the test itself.
            if (!all.at(p).second(files.at(f)))
                continue;
            ++applied;
            QTest::addRow("%s: %s", qPrintable(files.at(f).label), qPrintable(all.at(p).first)) << f << p;
        }
        // A perturbation no sound file takes tests nothing.
        QVERIFY2(applied > 0, qPrintable(all.at(p).first));
    }
}

void TestReaderMutations::aPerturbedFileStoresNothingItDidNotUnderstand()
{
    QFETCH(int, file);
    QFETCH(int, perturbation);
    const SoundFile sound = soundFiles().at(file);
    // Dereferenced without a check, which holds because the data function lists only the pairs
    // that gave a value, and both lists keep their order between calls.
    const Perturbed perturbed = *perturbations().at(perturbation).second(sound);
    const QStringList soundStored = readWith(sound.reader, sound).stored;
    QStringList expected = perturbed.expected(soundStored);
    // Readings come back sorted, so the expectation has to be sorted as well, whatever order its
    // function left it in.
    expected.sort();
    const Reading reading = readWith(sound.reader, perturbed.file);
    // An exact match passes without a look at the notes. It follows that where nothing is
    // expected, the stored entries alone decide: an empty reading passes here and any entry fails
    // below.
    if (reading.stored == expected)
        return;
    // Held: nothing stored that the sound file would not give, and a note
    // naming the cell.
    const QSet<QString> allowed(expected.cbegin(), expected.cend());
    // A partial reading is allowed if each entry is one the expectation has. For a mark sheet with
    // a TOTAL row, storing two of the three learners is accepted with a note containing TOTAL, but
    // a mark under the total is not accepted with any note.
    for (const QString &entry : reading.stored)
        QVERIFY2(allowed.contains(entry),
            qPrintable(QStringLiteral("stored %1; expected %2; notes: %3")
                           .arg(entry, expected.join(QStringLiteral(", ")), reading.notes)));
    // One marker found in the notes is enough, in upper or lower case. Without markers the notes
    // must still hold something other than blanks, so no line is dropped in silence.
    const bool named = perturbed.markers.isEmpty()
        ? !reading.notes.trimmed().isEmpty()
        : std::any_of(perturbed.markers.cbegin(), perturbed.markers.cend(),
            [&](const QString &marker) { return reading.notes.contains(marker, Qt::CaseInsensitive); });
    QVERIFY2(named,
        qPrintable(QStringLiteral("held without naming %1: %2")
                       .arg(perturbed.markers.join(QStringLiteral(" / ")), reading.notes)));
}

void TestReaderMutations::anAmountHeadingCarriesTheCurrencyItNames_data()
{
    QTest::addColumn<QString>("school");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<int>("credited");
    // The same four headings run twice. They name Kenya shillings, so the one payment is credited
    // in a school keeping KES and not in one keeping UGX.
    for (const char *heading : {"Amount KES", "Amount Ksh", "Amount Kshs", "Paid In (Kenya Shillings)"}) {
        QTest::addRow("%s in a school keeping UGX", heading)
            << QStringLiteral("UGX") << QString::fromLatin1(heading) << 0;
        QTest::addRow("%s in a school keeping KES", heading)
            << QStringLiteral("KES") << QString::fromLatin1(heading) << 1;
    }
    QTest::newRow("Amount UGX in a school keeping UGX")
        << QStringLiteral("UGX") << QStringLiteral("Amount UGX") << 1;
    // A word after the heading that names no currency leaves it unknown.
    QTest::newRow("Amount Due") << QStringLiteral("KES") << QStringLiteral("Amount Due") << 0;
}

// "Amount KES" was read as the school's currency whatever it keeps: 1,500
// shillings credited as 1,500 Uganda shillings.
void TestReaderMutations::anAmountHeadingCarriesTheCurrencyItNames()
{
    QFETCH(QString, school);
    QFETCH(QString, heading);
    QFETCH(int, credited);
    DatabaseManager &db = DatabaseManager::instance();
    // The currency is set before parsing because neither the parser nor the plan is passed one;
    // the school's settings are the only thing that differs between the two runs of a heading.
    QVERIFY(db.setSetting(QStringLiteral("currency_code"), school));
    QVERIFY(db.setSetting(QStringLiteral("currency_symbol"), school));
    const QList<MpesaStatementRow> rows = db.parseMpesaStatement(
        QStringLiteral("Receipt No.,Completion Time,Other Party Info,Account No.,%1\n"
                       "QV1,15/01/2026 10:20,AMANI OTIENO,ADM-001,1500.00\n")
            .arg(heading.contains(QLatin1Char(',')) ? QLatin1Char('"') + heading + QLatin1Char('"')
                                                    : heading));
    MpesaPostingPlan plan;
    QVERIFY(db.planMpesaPosting(rows, &plan));
    // Put back before the comparison, since a failing QCOMPARE returns from the function at once
    // and the tests after it would then run with UGX.
    QVERIFY(db.setSetting(QStringLiteral("currency_code"), QStringLiteral("KES")));
    QVERIFY(db.setSetting(QStringLiteral("currency_symbol"), QStringLiteral("KES")));
    QCOMPARE(plan.toCredit, credited);
    // A payment that is not credited must say why. A reader may also refuse the whole file and
    // return no rows, in which case value(0) gives a default row and the second condition decides.
    if (credited == 0)
        QVERIFY(!rows.value(0).reason.isEmpty() || rows.isEmpty());
}

void TestReaderMutations::moneyTakenBackHoldsItsCreditOnly_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QStringList>("credited");
    const QString bank
        = QStringLiteral("Posting Date,Transaction Ref,Narration,Debit,Credit,Account Reference\n");
    // The returning line has no account, so the link must come from the cheque number 004512 in
    // both narrations together with the equal amount of 20000.00.
    QTest::newRow("a returned cheque naming only the cheque's number") << bank
            + QStringLiteral("16/01/2026,FT1,CHQ DEPOSIT 004512,,20000.00,ADM-002\n"
                             "18/01/2026,FT2,RETURNED CHQ 004512 REFER TO DRAWER,20000.00,,\n")
                                                                       << QStringList();
    // The two narrations share little beyond EFT, so the hold has to come from the same account,
    // ADM-001, and the same amount, 5000.00.
    QTest::newRow("an EFT recall under the account") << bank
            + QStringLiteral("16/01/2026,FT1,EFT CREDIT,,5000.00,ADM-001\n"
                             "17/01/2026,FT2,EFT RCL,5000.00,,ADM-001\n")
                                                     << QStringList();
    // No false alarm: money out of another amount, or to another account,
    // or a failed attempt before the payment that went through.
    QTest::newRow("a charge under the same account") << bank
            + QStringLiteral("16/01/2026,FT1,CHQ DEPOSIT 004512,,20000.00,ADM-002\n"
                             "16/01/2026,FT2,CHQ CHARGES 004512,50.00,,ADM-002\n")
                                                     << QStringList{QStringLiteral("FT1")};
    // The amounts are equal, but the money went out under INV-7781 and came in under ADM-002. An
    // equal amount is not enough on its own to take a credit back.
    QTest::newRow("the same amount paid out to a supplier") << bank
            + QStringLiteral("16/01/2026,FT1,CASH DEPOSIT,,20000.00,ADM-002\n"
                             "17/01/2026,FT2,PAYMENT TO SUPPLIER,20000.00,,INV-7781\n")
                                                            << QStringList{QStringLiteral("FT1")};
    // QF1 has the same amount and account as QF2, but it is a payment that failed and not money
    // going out, so it must not hold the later one.
    QTest::newRow("a failed attempt, then the payment")
        << QStringLiteral("Receipt No.,Completion Time,Details,Transaction Status,Paid In,A/C No.\n"
                          "QF1,15/01/2026 10:00,Pay Bill Online,Failed,1500.00,ADM-001\n"
                          "QF2,15/01/2026 10:05,Pay Bill Online,Completed,1500.00,ADM-001\n")
        << QStringList{QStringLiteral("QF2")};
    // Here the account column repeats the school's own number on each line, and the 3000.00 paid
    // out equals FT1's credit. An account shared by unrelated lines must not count as a link, so
    // both credits stay.
    QTest::newRow("the school's own account on every line")
        << QStringLiteral("Posting Date,Transaction Ref,Narration,Debit,Credit,Account No.\n"
                          "16/01/2026,FT1,CASH DEPOSIT ADM-001,,3000.00,0110223344\n"
                          "16/01/2026,FT2,CASH DEPOSIT ADM-002,,2000.00,0110223344\n"
                          "17/01/2026,FT3,SALARY ADVANCE,3000.00,,0110223344\n")
        << QStringList{QStringLiteral("FT1"), QStringLiteral("FT2")};
}

// A credit that a money-out line of the same statement takes back (same
// amount under the same account, reference or cheque number) is held,
// whatever the money-out line's words; money out of another amount or to
// another party holds nothing.
void TestReaderMutations::moneyTakenBackHoldsItsCreditOnly()
{
    QFETCH(QString, lines);
    QFETCH(QStringList, credited);
    DatabaseManager &db = DatabaseManager::instance();
    QStringList notes;
    const QList<MpesaStatementRow> rows = db.parseMpesaStatement(lines, &notes);
    QStringList receipts;
    // This test looks at the parsed rows without a plan. A row counts as not held if its status is
    // MATCHED or UNMATCHED, so a payment whose learner was not found still counts. Names are
    // gathered in statement order and compared as a list, so a money-out line that slipped in
    // would fail the test too.
    for (const MpesaStatementRow &row : rows) {
        if (row.matchStatus == QLatin1String("MATCHED") || row.matchStatus == QLatin1String("UNMATCHED"))
            receipts << row.receiptNo;
    }
    QVERIFY2(receipts == credited, qPrintable(notes.join(QLatin1Char('\n'))));
}

// Runs the class without a graphical application. The moc file is included below because a class
// with Q_OBJECT is defined in this source file, and its generated code needs that definition.
QTEST_GUILESS_MAIN(TestReaderMutations)
#include "tst_readermutations.moc"
