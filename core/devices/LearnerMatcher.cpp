#include "core/devices/LearnerMatcher.h"

#include "core/database/DatabaseManager.h"

namespace orvanta {

namespace {

const QLatin1String kPayloadPrefix("ORVANTA|");

StudentRecord firstWithNumber(const QString &value)
{
    const QList<StudentRecord> found = DatabaseManager::instance().studentsWithNumber(value);
    return found.isEmpty() ? StudentRecord() : found.first();
}

// The card barcode is "admission-UPI"; an admission number may hold dashes
// itself, so every dash is tried as the joint.
StudentRecord matchCardBarcode(const QString &text)
{
    for (int dash = text.indexOf(QLatin1Char('-')); dash > 0;
         dash = text.indexOf(QLatin1Char('-'), dash + 1)) {
        const QString admissionNo = text.left(dash).trimmed();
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

    if (value.startsWith(kPayloadPrefix, Qt::CaseInsensitive)) {
        const QStringList fields = value.mid(kPayloadPrefix.size()).split(QLatin1Char('|'));
        for (const QString &field : fields) {
            learner = firstWithNumber(field);
            if (learner.id > 0)
                return learner;
        }
        return StudentRecord();
    }
    return matchCardBarcode(value);
}

} // namespace orvanta
