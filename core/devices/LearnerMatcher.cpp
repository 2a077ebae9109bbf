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

// Which parts of a text are worth a learner query. The first few parts of
// a text are looked up straight away: an indexed query each, which is all a
// card barcode, a payload or an unknown code with a dash or two (a staff
// number, a card nobody holds) needs. A text with more parts than that, such
// as a few thousand dashes or bars typed or sent by a terminal, would run a
// query for each and take seconds; from there on every admission number and
// UPI in use is read once, and only a part that names one costs a query.
class KnownNumbers
{
public:
    bool mayName(const QString &number)
    {
        const QString value = number.trimmed();
        if (value.isEmpty())
            return false;
        if (m_direct < kDirectLookups) {
            ++m_direct;
            return true;
        }
        if (!m_loaded) {
            for (const QString &known : DatabaseManager::instance().learnerNumbers())
                m_keys.insert(noCaseKey(known));
            m_loaded = true;
        }
        return m_keys.contains(noCaseKey(value));
    }

private:
    static constexpr int kDirectLookups = 8;
    int m_direct = 0;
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
        if (!known.mayName(admissionNo))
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
            if (!known.mayName(field))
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
