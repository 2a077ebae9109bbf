#include "core/records/SubjectMatch.h"

#include "core/records/IdentityKey.h"

#include <QHash>
#include <QStringList>

namespace orvanta {

QString subjectMatchKey(const QString &text)
{
    return identityKey(IdentityKind::SubjectName, text);
}

QString subjectWordsKey(const QString &text)
{
    QString key;
    QString word;
    const auto endWord = [&] {
        if (!word.isEmpty() && word != QLatin1String("and"))
            key.append(word);
        word.clear();
    };
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            word.append(c.toLower());
        else
            endWord();
    }
    endWord();
    return key;
}

namespace {

// The abbreviations and short names schools write for the catalogue's
// subjects at the head of a mark sheet, keyed by the subject's name as
// subjectWordsKey reads it. A listed form names its subject only where the
// catalogue holds that subject; none is a prefix rule, so a letter such as
// "P" (points) or "R" (rank) names nothing.
const QHash<QString, QStringList> &listedAbbreviations()
{
    static const QHash<QString, QStringList> table = [] {
        struct Row
        {
            const char *name;
            std::initializer_list<const char *> forms;
        };
        static const Row rows[] = {
            // Both Kenyan catalogues and the ones that share their names.
            {"Mathematics", {"MAT", "MATH", "MATHS", "MTH", "Math"}},
            {"General Mathematics", {"MAT", "MATH", "MATHS", "Mathematics"}},
            {"English Language", {"ENG", "English", "Eng Lang"}},
            {"English", {"ENG"}},
            {"Kiswahili Lugha", {"KIS", "KISW", "KSW", "Kiswahili"}},
            {"Kiswahili", {"KIS", "KISW", "KSW"}},
            {"Integrated Science",
                {"INT SCI", "ISC", "Int Science", "Science & Technology", "Science & Tech", "Sci & Tech"}},
            {"Social Studies & Citizenship", {"SST", "Social Studies"}},
            {"Social Studies", {"SST"}},
            {"Pre-Technical & Computer Studies",
                {"PRE-TECH", "Pre Technical", "Pre-Technical Studies", "Pre-Tech Studies"}},
            {"Agriculture & Nutrition", {"AGRI", "AGR", "AGRIC", "Agriculture"}},
            {"Agriculture", {"AGRI", "AGR", "AGRIC"}},
            {"Creative Arts & Sports", {"CAS", "Creative Arts"}},
            // Christian, Islamic and Hindu religious education are the one
            // subject the catalogue names for all three.
            {"Religious Education (CRE/IRE)",
                {"CRE", "IRE", "HRE", "RE", "Religious Education", "CRE/IRE", "CRE IRE HRE"}},
            {"CRE / IRE", {"CRE", "IRE", "HRE", "RE", "Religious Education"}},
            {"Biology", {"BIO"}},
            {"Chemistry", {"CHE", "CHEM"}},
            {"Physics", {"PHY", "PHYS"}},
            {"History & Government", {"HIS", "HIST", "HAG", "History"}},
            {"Geography", {"GEO", "GEOG"}},
            {"Business Studies", {"BST", "BUS", "Business"}},
            {"Computer Studies", {"COMP", "CST", "Computer"}},
            {"Physical Education", {"PE", "PHE"}},
            {"Basic Science & Technology", {"Basic Science", "Science & Tech", "Sci & Tech"}},
        };
        QHash<QString, QStringList> byName;
        for (const Row &row : rows) {
            QStringList &forms = byName[subjectWordsKey(QString::fromUtf8(row.name))];
            for (const char *form : row.forms)
                forms.append(subjectWordsKey(QString::fromUtf8(form)));
        }
        return byName;
    }();
    return table;
}

// The one subject of the catalogue `matches` picks; empty when none does,
// and when several do, with `several` set: that is no guess to make.
template <typename Matches>
QString onlySubject(const QList<SubjectRecord> &catalogue, Matches matches, bool *several)
{
    QString only;
    for (const SubjectRecord &subject : catalogue) {
        if (!matches(subject) || subject.name == only)
            continue;
        if (!only.isEmpty()) {
            *several = true;
            return QString();
        }
        only = subject.name;
    }
    return only;
}

} // namespace

QString catalogueSubjectFor(const QString &typed, const QList<SubjectRecord> &catalogue)
{
    const QString key = subjectMatchKey(typed);
    if (key.isEmpty())
        return QString();
    for (const SubjectRecord &subject : catalogue) {
        if (subjectMatchKey(subject.name) == key)
            return subject.name;
    }
    for (const SubjectRecord &subject : catalogue) {
        if (!subject.code.isEmpty() && subjectMatchKey(subject.code) == key)
            return subject.name;
    }
    // The name or code with its punctuation and "and" set aside
    // ("History and Government", "C.R.E"), then a listed abbreviation.
    const QString words = subjectWordsKey(typed);
    if (words.isEmpty())
        return QString();
    bool several = false;
    const QString byWords = onlySubject(
        catalogue,
        [&words](const SubjectRecord &subject) {
            return subjectWordsKey(subject.name) == words
                || (!subject.code.isEmpty() && subjectWordsKey(subject.code) == words);
        },
        &several);
    if (!byWords.isEmpty() || several)
        return byWords;
    const QHash<QString, QStringList> &listed = listedAbbreviations();
    return onlySubject(
        catalogue,
        [&](const SubjectRecord &subject) {
            return listed.value(subjectWordsKey(subject.name)).contains(words);
        },
        &several);
}

} // namespace orvanta
