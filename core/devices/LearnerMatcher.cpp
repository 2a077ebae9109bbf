#include "core/devices/LearnerMatcher.h"

#include "core/database/DatabaseManager.h"
#include "core/records/IdentityKey.h"

#include <QSet>

namespace orvanta {

namespace {

const QLatin1String kPayloadPrefix("ORVANTA|");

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
                m_keys.insert(identityKey(IdentityKind::AdmissionNumber, known));
            m_loaded = true;
        }
        return m_keys.contains(identityKey(IdentityKind::AdmissionNumber, value));
    }

private:
    static constexpr int kDirectLookups = 8;
    int m_direct = 0;
    QSet<QString> m_keys;
    bool m_loaded = false;
};

// The learner a whole value names; two at one key are named, none taken.
LearnerMatch withNumber(const QString &value)
{
    LearnerMatch match;
    const QList<StudentRecord> found = DatabaseManager::instance().studentsWithNumber(value);
    if (found.size() == 1)
        match.learner = found.first();
    else if (found.size() > 1)
        match.holders = found;
    return match;
}

bool decided(const LearnerMatch &match)
{
    return match.learner.id > 0 || !match.holders.isEmpty();
}

// The card barcode is "admission-UPI"; an admission number may hold dashes
// itself, so every dash is tried as the joint.
LearnerMatch matchCardBarcode(const QString &text, KnownNumbers &known)
{
    LearnerMatch match;
    for (int dash = text.indexOf(QLatin1Char('-')); dash > 0;
         dash = text.indexOf(QLatin1Char('-'), dash + 1)) {
        const QString admissionNo = text.left(dash).trimmed();
        if (!known.mayName(admissionNo))
            continue;
        const QString upi = text.mid(dash + 1).trimmed();
        if (upi.isEmpty())
            continue;
        for (const StudentRecord &learner : DatabaseManager::instance().studentsWithNumber(admissionNo)) {
            if (sameIdentity(IdentityKind::AdmissionNumber, learner.admissionNo, admissionNo)
                && sameIdentity(IdentityKind::Upi, learner.nemisUpi, upi))
                match.holders.append(learner);
        }
        if (!match.holders.isEmpty())
            break;
    }
    if (match.holders.size() == 1) {
        match.learner = match.holders.first();
        match.holders.clear();
    }
    return match;
}

} // namespace

LearnerMatch findLearner(const QString &text)
{
    LearnerMatch match = [&text] {
        const QString value = text.trimmed();
        if (value.isEmpty())
            return LearnerMatch();
        LearnerMatch whole = withNumber(value);
        if (decided(whole))
            return whole;
        KnownNumbers known;
        if (value.startsWith(kPayloadPrefix, Qt::CaseInsensitive)) {
            const QStringList fields = value.mid(kPayloadPrefix.size()).split(QLatin1Char('|'));
            for (const QString &field : fields) {
                if (!known.mayName(field))
                    continue;
                LearnerMatch one = withNumber(field);
                if (decided(one))
                    return one;
            }
            return LearnerMatch();
        }
        return matchCardBarcode(value, known);
    }();
    if (!match.holders.isEmpty()) {
        QStringList names;
        for (const StudentRecord &holder : std::as_const(match.holders))
            names << QStringLiteral("%1 (%2)").arg(holder.fullName, holder.admissionNo);
        match.problem = QStringLiteral("\"%1\" names %2 learners whose admission numbers are one number "
                                       "however spelt: %3. Nobody was marked; correct one of the numbers.")
                            .arg(text.trimmed(), QString::number(match.holders.size()),
                                names.join(QStringLiteral("; ")));
    }
    return match;
}

StudentRecord matchLearner(const QString &text)
{
    return findLearner(text).learner;
}

} // namespace orvanta
