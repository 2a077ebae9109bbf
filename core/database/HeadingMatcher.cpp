/*
 * Builds a table from normalised headings to field and rank, then uses it to decide which column
 * of a heading line supplies which field. Registration through add and addLesser comes first, with
 * add before addLesser for a given field, because the second continues from the rank the first
 * stored. After that, layout passes its headings one by one to read, groups the answers by field
 * and lets the lowest rank win. Matching reads the table without changing it, so one filled
 * matcher can serve many heading lines.
 */
#include "core/database/HeadingMatcher.h"

#include <QMap>

#include <algorithm>
#include <limits>

namespace orvanta {

void HeadingMatcher::add(
    int field, const QString &what, std::initializer_list<const char *> headings, bool repeatable)
{
    // Both inserts replace an earlier entry, so adding a field number again changes its name and
    // repeatable flag but leaves its earlier headings in the table.
    m_what.insert(field, what);
    m_repeatable.insert(field, repeatable);
    int rank = 0;
    for (const char *heading : headings) {
        const QString folded = key(QString::fromLatin1(heading));
        // An empty key is kept out of the table, which lets read look up an empty text and simply
        // find nothing.
        if (!folded.isEmpty() && !m_headings.contains(folded))
            m_headings.insert(folded, Known{field, rank});
        // Set even when the first heading was skipped as already taken, so a later one is not
        // promoted to rank 0.
        rank = 1;
    }
    // Holds 1 after a list of one heading as well, so the first addLesser call for the field gives
    // rank 2 and the next call 3.
    m_lowestRank.insert(field, rank);
}

void HeadingMatcher::addLesser(int field, std::initializer_list<const char *> headings)
{
    // Headings passed in one call share this rank, so two columns under two of them conflict;
    // separate calls are needed to order them.
    const int rank = m_lowestRank.value(field) + 1;
    for (const char *heading : headings) {
        const QString folded = key(QString::fromLatin1(heading));
        if (!folded.isEmpty() && !m_headings.contains(folded))
            m_headings.insert(folded, Known{field, rank});
    }
    m_lowestRank.insert(field, rank);
}

// Splits the qualifier at whatever is not a letter or digit and compares whole words:
// "Parent/Guardian" gives "parent" and "guardian", while "parental" does not match.
bool HeadingMatcher::namesAnotherPerson(const QString &qualifier)
{
    static const QStringList people{QStringLiteral("parent"), QStringLiteral("parents"),
        QStringLiteral("guardian"), QStringLiteral("guardians"), QStringLiteral("father"),
        QStringLiteral("fathers"), QStringLiteral("mother"), QStringLiteral("mothers"),
        QStringLiteral("teacher"), QStringLiteral("teachers"), QStringLiteral("sponsor"),
        QStringLiteral("sponsors"), QStringLiteral("sibling"), QStringLiteral("siblings"),
        QStringLiteral("brother"), QStringLiteral("sister"), QStringLiteral("kin"), QStringLiteral("uncle"),
        QStringLiteral("aunt"), QStringLiteral("grandparent"), QStringLiteral("grandmother"),
        QStringLiteral("grandfather"), QStringLiteral("relative"), QStringLiteral("caregiver"),
        QStringLiteral("principal"), QStringLiteral("headteacher"), QStringLiteral("mzazi"),
        QStringLiteral("mlezi"), QStringLiteral("mama"), QStringLiteral("baba"), QStringLiteral("mum"),
        QStringLiteral("mom"), QStringLiteral("dad"), QStringLiteral("emergency"), QStringLiteral("contact"),
        QStringLiteral("person"), QStringLiteral("spouse"), QStringLiteral("husband"), QStringLiteral("wife"),
        QStringLiteral("stepmother"), QStringLiteral("stepfather"), QStringLiteral("stepparent"),
        QStringLiteral("step"), QStringLiteral("foster"), QStringLiteral("nok"), QStringLiteral("referee"),
        QStringLiteral("payer"), QStringLiteral("driver"), QStringLiteral("doctor"),
QStringLiteral("shangazi"), QStringLiteral("mjomba"),
        QStringLiteral("bibi"), QStringLiteral("babu"), QStringLiteral("kaka"), QStringLiteral("dada")};
    QString word;
    bool found = false;
    // "Guardian1", "Parent 2": a person numbered among several is that person.
    const auto endWord = [&] {
        // A word of digits alone shrinks to nothing and matches no entry.
        while (!word.isEmpty() && word.back().isDigit())
            word.chop(1);
        found = found || people.contains(word);
        word.clear();
    };
    for (const QChar c : qualifier) {
        if (c.isLetterOrNumber())
            word.append(c.toLower());
        else
            endWord();
    }
    // The last word has no separator after it, so it is tested here.
    endWord();
    return found;
}

QString HeadingMatcher::fold(QStringView heading)
{
    QString folded;
    folded.reserve(heading.size());
    for (const QChar c : heading) {
        if (c.isLetterOrNumber())
            folded.append(c.toLower());
    }
    return folded;
}

QString HeadingMatcher::key(const QString &heading)
{
    const QString folded = fold(heading);
    if (!folded.isEmpty())
        return folded;
    // A heading of symbols alone ("#") is compared as written.
    QString symbols = heading;
    symbols.removeIf([](QChar c) { return c.isSpace(); });
    return symbols;
}

QString HeadingMatcher::shown(const QString &heading)
{
    constexpr int kShown = 60;
    const QString text = heading.simplified();
    if (text.size() <= kShown)
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    // The count is that of the simplified text. It is filled into the literal before the joining,
    // so a "%1" inside the heading stays as written.
    return QLatin1Char('\'') + text.left(kShown) + QStringLiteral("\u2026' (%1 characters)").arg(text.size());
}

HeadingMatcher::Reading HeadingMatcher::read(const QString &heading) const
{
    Reading reading;
    // No list holds a heading this long: a hostile cell costs nothing more
    // than its length.
    if (heading.size() > kLongestHeading)
        return reading;
    // The whole heading is tried first, so a listed heading that has brackets of its own keeps its
    // plain rank and yields no qualifier.
    const auto whole = m_headings.constFind(key(heading));
    if (whole != m_headings.constEnd()) {
        reading.field = whole->field;
        reading.rank = whole->rank;
        return reading;
    }
    // "Name (as per Birth Certificate)", "Date of Birth [DD/MM/YYYY]": the
    // heading before one bracketed qualifier at its end.
    const QString trimmed = heading.trimmed();
    if (trimmed.isEmpty() || (!trimmed.endsWith(QLatin1Char(')')) && !trimmed.endsWith(QLatin1Char(']'))))
        return reading;
    const QChar open = trimmed.endsWith(QLatin1Char(')')) ? QLatin1Char('(') : QLatin1Char('[');
    const qsizetype start = trimmed.indexOf(open);
    // Refuses a heading with no matching opening bracket, with nothing before it, or with a second
    // one, as in "Name (a) (b)".
    if (start <= 0 || trimmed.indexOf(open, start + 1) >= 0)
        return reading;
    // Drops both brackets: "Age (yrs)" has 9 characters and its bracket at 4, so 9 - 4 - 2 = 3
    // characters are taken, "yrs".
    const QString qualifier = trimmed.mid(start + 1, trimmed.size() - start - 2).trimmed();
    const QString before = fold(QStringView(trimmed).left(start));
    // "Name (Parent/Guardian)" is the parent's name: read as "Parent
    // Guardian Name", or no field at all, never the heading before it.
    if (namesAnotherPerson(qualifier)) {
        // The qualifier goes in front: "Name (Parent/Guardian)" is looked up as
        // "parentguardianname".
        const auto whose = m_headings.constFind(fold(qualifier) + before);
        if (whose != m_headings.constEnd()) {
            reading.field = whose->field;
            reading.rank = kQualified + whose->rank;
        }
        return reading;
    }
    const auto base = m_headings.constFind(before);
    if (base == m_headings.constEnd())
        return reading;
    reading.field = base->field;
    // An own heading read this way gets 100 + 0, so it loses to a column whose whole heading
    // matched with a rank below 100.
    reading.rank = kQualified + base->rank;
    reading.qualifier = qualifier;
    return reading;
}

HeadingMatcher::Layout HeadingMatcher::layout(const QStringList &headings) const
{
    Layout result;
    result.fieldOfColumn.fill(kUnknown, headings.size());
    struct Candidate
    {
        int column;
        Reading reading;
    };
    // By field, in field order, so the notes come out the same every time.
    QMap<int, QList<Candidate>> candidates;
    // Indexed by column, because the losers are found field by field further down and the final
    // list must follow column order.
    QList<QString> notReadAt(headings.size());
    for (int i = 0; i < headings.size(); ++i) {
        const Reading reading = read(headings.at(i));
        if (reading.field == kUnknown) {
            // A blank heading leaves its column unknown without being reported.
            if (!headings.at(i).trimmed().isEmpty()) {
                notReadAt[i] = shown(headings.at(i));
                result.unknown.append(notReadAt.at(i));
            }
            continue;
        }
        // Repeatable fields skip the contest, so they get no entry in columnOfField and has() is
        // false for them.
        if (m_repeatable.value(reading.field)) {
            result.fieldOfColumn[i] = reading.field;
            continue;
        }
        candidates[reading.field].append(Candidate{i, reading});
    }
    QStringList conflicts;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        int best = std::numeric_limits<int>::max();
        for (const Candidate &c : it.value())
            best = std::min(best, c.reading.rank);
        // The best rank must be known before ties can be collected, hence a second pass. Ranks 0,
        // 1 and 1 give one winner; 1 and 1 give a conflict.
        QList<int> bestColumns;
        for (const Candidate &c : it.value()) {
            if (c.reading.rank == best)
                bestColumns.append(c.column);
        }
        if (bestColumns.size() > 1) {
            conflicts.append(QStringLiteral("columns %1 %2 and %3 %4 both name %5")
                                 .arg(bestColumns.at(0) + 1)
                                 .arg(shown(headings.at(bestColumns.at(0))))
                                 .arg(bestColumns.at(1) + 1)
                                 .arg(shown(headings.at(bestColumns.at(1))), m_what.value(it.key())));
            // The columns of a conflicting field stay kUnknown and are not listed in notRead; the
            // conflict text is what reports them. Other fields are still resolved, so several
            // conflicts can be gathered.
            continue;
        }
        for (const Candidate &c : it.value()) {
            if (c.column == bestColumns.first()) {
                result.fieldOfColumn[c.column] = it.key();
                result.columnOfField.insert(it.key(), c.column);
                // The qualifier kept is the winning column's; one on a losing column is dropped.
                if (!c.reading.qualifier.isEmpty())
                    result.qualifierOfField.insert(it.key(), c.reading.qualifier);
            } else {
                // Known, so never read as anything else, but not read.
                result.fieldOfColumn[c.column] = it.key();
                notReadAt[c.column] = shown(headings.at(c.column))
                    + QStringLiteral(" (column %1 names %2 more exactly)")
                          .arg(bestColumns.first() + 1)
                          .arg(m_what.value(it.key()));
            }
        }
    }
    for (const QString &heading : std::as_const(notReadAt)) {
        if (!heading.isEmpty())
            result.notRead.append(heading);
    }
    if (!conflicts.isEmpty()) {
        result.conflict = conflicts.join(QStringLiteral("; "));
        // The joined text is not empty here, so index 0 exists.
        result.conflict[0] = result.conflict.at(0).toUpper();
    }
    return result;
}

} // namespace orvanta
