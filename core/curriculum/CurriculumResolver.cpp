#include "core/curriculum/CurriculumCatalog.h"

#include <QVarLengthArray>

#include <algorithm>

namespace orvanta {

namespace {

// Case folding, one UTF-16 unit for one, the same folding that Qt's
// case-insensitive comparisons use. The resolver folds its input once into a
// stack buffer and compares it with texts folded at construction, so a call
// allocates nothing for the texts it is given in practice.
using FoldBuffer = QVarLengthArray<char16_t, 128>;

QStringView foldInto(QStringView text, FoldBuffer &buffer)
{
    buffer.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            buffer[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
        else
            buffer[i] = char16_t(QChar::toCaseFolded(char32_t(c)));
    }
    return QStringView(buffer.constData(), buffer.size());
}

// Case-sensitive search on folded texts. The keywords are a few letters
// long and the texts short, so a plain scan beats the general search.
bool containsFolded(QStringView haystack, QStringView needle)
{
    const qsizetype n = needle.size();
    const qsizetype h = haystack.size();
    if (n == 0)
        return true;
    if (n > h)
        return false;
    const char16_t *text = haystack.utf16();
    const char16_t *word = needle.utf16();
    for (qsizetype i = 0; i + n <= h; ++i) {
        if (text[i] == word[0] && std::equal(word + 1, word + n, text + i + 1))
            return true;
    }
    return false;
}

QString folded(const QString &text)
{
    FoldBuffer buffer;
    return foldInto(text, buffer).toString();
}

// Keywords that name a curriculum anywhere in a text, in the order they are
// tried; the first row with a hit decides. Short keywords match inside longer
// words on purpose ("IB" in "Flexible"): stored texts rely on it.
struct KeywordRow
{
    QStringList keywords; // folded
    QString id;
};

const QList<KeywordRow> &keywordRows()
{
    static const QList<KeywordRow> rows = [] {
        const QList<std::pair<QStringList, QString>> spelled = {
            {{QStringLiteral("8-4-4"), QStringLiteral("844"), QStringLiteral("KCSE"), QStringLiteral("KCPE")},
                QStringLiteral("kenyan_844")},
            {{QStringLiteral("Cambridge"), QStringLiteral("IGCSE"), QStringLiteral("British")},
                QStringLiteral("british_cambridge")},
            {{QStringLiteral("IB"), QStringLiteral("International Baccalaureate")},
                QStringLiteral("ib_international")},
            {{QStringLiteral("American"), QStringLiteral("Common Core"), QStringLiteral("K-12")},
                QStringLiteral("american_k12")},
            {{QStringLiteral("CBSE"), QStringLiteral("ICSE"), QStringLiteral("Indian")},
                QStringLiteral("indian_cbse")},
            {{QStringLiteral("Fran"), QStringLiteral("Baccalaur"), QStringLiteral("Coll")},
                QStringLiteral("french_bac")},
            {{QStringLiteral("WAEC"), QStringLiteral("WASSCE"), QStringLiteral("West African")},
                QStringLiteral("waec_west_africa")},
            {{QStringLiteral("Generic"), QStringLiteral("Universal")}, QStringLiteral("generic")},
            {{QStringLiteral("CBC"), QStringLiteral("Kenyan")}, QStringLiteral("kenyan_cbc")},
        };
        QList<KeywordRow> result;
        for (const auto &[keywords, id] : spelled) {
            KeywordRow row;
            for (const QString &keyword : keywords)
                row.keywords.append(folded(keyword));
            row.id = id;
            result.append(row);
        }
        return result;
    }();
    return rows;
}

// Grade-level hints for a text that names no curriculum. Prefixes keep their
// trailing blank ("Form " does not match "Formal"); IB prefixes have none.
struct GradeHintRow
{
    QStringList prefixes;  // folded
    QStringList contained; // folded
    QString id;
};

const QList<GradeHintRow> &gradeHintRows()
{
    static const QList<GradeHintRow> rows = [] {
        const QList<GradeHintRow> spelled = {
            {{QStringLiteral("Form "), QStringLiteral("Standard ")},
                {QStringLiteral("KCSE"), QStringLiteral("KCPE")}, QStringLiteral("kenyan_844")},
            {{QStringLiteral("Year ")},
                {QStringLiteral("IGCSE"), QStringLiteral("Key Stage"), QStringLiteral("A-Level"),
                    QStringLiteral("EYFS")},
                QStringLiteral("british_cambridge")},
            {{QStringLiteral("PYP"), QStringLiteral("MYP"), QStringLiteral("DP")}, {},
                QStringLiteral("ib_international")},
            {{QStringLiteral("Class ")}, {}, QStringLiteral("indian_cbse")},
            {{QStringLiteral("Basic "), QStringLiteral("JSS "), QStringLiteral("SSS ")}, {},
                QStringLiteral("waec_west_africa")},
        };
        QList<GradeHintRow> result;
        for (const GradeHintRow &row : spelled) {
            GradeHintRow foldedRow;
            for (const QString &prefix : row.prefixes)
                foldedRow.prefixes.append(folded(prefix));
            for (const QString &part : row.contained)
                foldedRow.contained.append(folded(part));
            foldedRow.id = row.id;
            result.append(foldedRow);
        }
        return result;
    }();
    return rows;
}

} // namespace

void CurriculumCatalog::prepareLookups()
{
    m_folded.clear();
    m_scaleOfEntry.clear();
    for (const CurriculumDefinition &definition : std::as_const(curricula)) {
        FoldedEntry entry;
        entry.id = folded(definition.id);
        entry.shortName = folded(definition.shortName);
        entry.name = folded(definition.name);
        for (const QString &grade : definition.gradeLevels)
            entry.gradeLevels.append(folded(grade));
        m_folded.append(entry);
        m_scaleOfEntry.append(scaleIndexForId(definition.id));
    }
}

QString CurriculumCatalog::resolveCurriculumId(const QString &text, const QString &gradeLevel) const
{
    const int index = resolveIndex(text, gradeLevel);
    return index >= 0 ? curricula.at(index).id : currentCurriculumId();
}

int CurriculumCatalog::resolveIndex(QStringView text, QStringView gradeLevel) const
{
    FoldBuffer buffer;
    const QStringView trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        const QStringView key = foldInto(trimmed, buffer);

        // Whole-text equality with an identifier, short name or name; the
        // three of one entry are tried before the next entry.
        for (int i = 0; i < m_folded.size(); ++i) {
            const FoldedEntry &entry = m_folded.at(i);
            if (key == entry.id || key == entry.shortName || key == entry.name)
                return i;
        }

        const QList<KeywordRow> &rows = keywordRows();
        for (const KeywordRow &row : rows) {
            for (const QString &keyword : row.keywords) {
                if (containsFolded(key, keyword))
                    return indexOfId(row.id);
            }
        }
    }

    // The text gave no answer: the grade level decides, first among the
    // curricula the school runs, then by the usual names of each system.
    const QStringView grade = gradeLevel.trimmed();
    if (grade.isEmpty())
        return currentIndex();
    const QStringView gradeKey = foldInto(grade, buffer);

    for (const QString &activeId : activeCurriculumIds()) {
        const int i = indexOfId(activeId);
        if (i >= 0 && m_folded.at(i).gradeLevels.contains(gradeKey))
            return i;
    }

    for (const GradeHintRow &row : gradeHintRows()) {
        for (const QString &prefix : row.prefixes) {
            if (gradeKey.startsWith(prefix))
                return indexOfId(row.id);
        }
        for (const QString &part : row.contained) {
            if (containsFolded(gradeKey, part))
                return indexOfId(row.id);
        }
    }
    return currentIndex();
}

} // namespace orvanta
