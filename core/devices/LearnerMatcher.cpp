#include "core/devices/LearnerMatcher.h"

#include "core/database/DatabaseManager.h"

#include <QSet>

namespace orvanta {

namespace {

const QLatin1String kPayloadPrefix("ORVANTA|");

// A number as the database compares it (COLLATE NOCASE folds the ASCII
// letters only).
QString noCaseKey(const QString &number)
{
    QString key = number;
    for (QChar &c : key) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return key;
}

// Every admission number and UPI in use, read once for a text that has many
// parts to try (payload fields, dashes of a card barcode). A part that names
// no number is passed over here; only a part that does costs a learner
// query. Without it, a text of a few thousand dashes or bars, typed or sent
// by a terminal, ran a learner query for each and took seconds.
class KnownNumbers
{
public:
    bool contains(const QString &number)
    {
        if (!m_loaded) {
            for (const QString &known : DatabaseManager::instance().learnerNumbers())
                m_keys.insert(noCaseKey(known));
            m_loaded = true;
        }
        const QString value = number.trimmed();
        return !value.isEmpty() && m_keys.contains(noCaseKey(value));
    }

private:
    QSet<QString> m_keys;
    bool m_loaded = false;
};

StudentRecord firstWithNumber(const QString &value)
{
    const QList<StudentRecord> found = DatabaseManager::instance().studentsWithNumber(value);
    return found.isEmpty() ? StudentRecord() : found.first();
}

// The card barcode is "admission-UPI"; an admission number may hold dashes
// itself, so every dash is tried as the joint.
StudentRecord matchCardBarcode(const QString &text, KnownNumbers &known)
{
    for (int dash = text.indexOf(QLatin1Char('-')); dash > 0;
         dash = text.indexOf(QLatin1Char('-'), dash + 1)) {
        const QString admissionNo = text.left(dash).trimmed();
        if (!known.contains(admissionNo))
            continue;
        const QString upi = text.mid(dash + 1).trimmed();
        if (upi.isEmpty())
            continue;
        for (const StudentRecord &learner : DatabaseManager::instance().studentsWithNumber(admissionNo)) {
            if (learner.admissionNo.compare(admissionNo, Qt::CaseInsensitive) == 0
                && learner.nemisUpi.compare(upi, Qt::CaseInsensitive) == 0)
                return learner;
        }
    }
    return StudentRecord();
}

} // namespace

StudentRecord matchLearner(const QString &text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return StudentRecord();

    StudentRecord learner = firstWithNumber(value);
    if (learner.id > 0)
        return learner;

    KnownNumbers known;
    if (value.startsWith(kPayloadPrefix, Qt::CaseInsensitive)) {
        const QStringList fields = value.mid(kPayloadPrefix.size()).split(QLatin1Char('|'));
        for (const QString &field : fields) {
            if (!known.contains(field))
                continue;
            learner = firstWithNumber(field);
            if (learner.id > 0)
                return learner;
        }
        return StudentRecord();
    }
    return matchCardBarcode(value, known);
}

} // namespace orvanta
