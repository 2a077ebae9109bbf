#include "core/records/SubjectMatch.h"

namespace orvanta {

QString subjectMatchKey(const QString &text)
{
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            key.append(c.toLower());
    }
    return key;
}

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
    QString only;
    for (const SubjectRecord &subject : catalogue) {
        if (!subjectMatchKey(subject.name).startsWith(key) || subject.name == only)
            continue;
        if (!only.isEmpty())
            return QString();
        only = subject.name;
    }
    return only;
}

} // namespace orvanta
