#include "core/database/PersonPresence.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"

#include <QSqlQuery>

namespace orvanta {

namespace {

const char *tableOf(PersonKind kind)
{
    return kind == PersonKind::Learner ? "students" : "staff";
}

const char *codeColumnOf(PersonKind kind)
{
    return kind == PersonKind::Learner ? "admission_no" : "staff_no";
}

} // namespace

bool isPresentStatus(const QString &status)
{
    return status.trimmed().compare(QLatin1String("Active"), Qt::CaseInsensitive) == 0;
}

QString presentPersonSql(PersonKind kind, const QString &idSql)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 present_person WHERE present_person.id = %2 "
                          "AND UPPER(TRIM(present_person.status)) = 'ACTIVE')")
        .arg(QLatin1String(tableOf(kind)), idSql);
}

PersonPresence presenceOf(const QSqlDatabase &db, PersonKind kind, qint64 id)
{
    PersonPresence presence;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT full_name, %1, status FROM %2 WHERE id = ?")
                  .arg(QLatin1String(codeColumnOf(kind)), QLatin1String(tableOf(kind))));
    q.addBindValue(id);
    if (!execPrepared(q) || !q.next())
        return presence;
    presence.found = true;
    presence.name = q.value(0).toString();
    presence.code = q.value(1).toString();
    presence.status = q.value(2).toString();
    presence.present = isPresentStatus(presence.status);
    return presence;
}

QString absenceText(const PersonPresence &presence, PersonKind kind, qint64 id, const QString &notDone)
{
    if (presence.present)
        return QString();
    if (!presence.found)
        return QStringLiteral("%1 #%2 is no longer on the school's %3 \u2014 %4")
            .arg(kind == PersonKind::Learner ? QStringLiteral("learner") : QStringLiteral("staff member"))
            .arg(id)
            .arg(
                kind == PersonKind::Learner ? QStringLiteral("roll") : QStringLiteral("staff list"), notDone);
    const QString status = presence.status.trimmed().isEmpty() ? QStringLiteral("without a status")
                                                               : presence.status.trimmed();
    return QStringLiteral("%1 (%2) is %3 \u2014 %4").arg(presence.name, presence.code, status, notDone);
}

QString absenceRefusal(const QSqlDatabase &db, PersonKind kind, qint64 id, const QString &notDone)
{
    return absenceText(presenceOf(db, kind, id), kind, id, notDone);
}

QString DatabaseManager::personAbsence(PersonKind kind, qint64 id, const QString &notDone) const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return absenceText(PersonPresence(), kind, id, notDone);
    return absenceRefusal(database, kind, id, notDone);
}

} // namespace orvanta
