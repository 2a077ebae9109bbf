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

// The white space a status may carry from a sheet, a cell or another
// program, trimmed alike by the C++ rule (QString::trimmed) and by the SQL
// one (SQLite's TRIM takes only the spaces unless told every character):
// were they to differ, a learner the desk reads as present would be refused
// by the statement with no reason to give.
const char kStatusSpaceSql[]
    = "char(9, 10, 11, 12, 13, 32, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, "
      "8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288)";

} // namespace

bool isPresentStatus(const QString &status)
{
    // Letter case aside as SQLite's UPPER sets it aside: for ASCII only.
    return status.trimmed().toLatin1().toUpper() == QByteArrayLiteral("ACTIVE");
}

QString presentStatusSql(const QString &statusSql)
{
    return QStringLiteral("UPPER(TRIM(%1, %2)) = 'ACTIVE'").arg(statusSql, QLatin1String(kStatusSpaceSql));
}

QString presentPersonSql(PersonKind kind, const QString &idSql)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 present_person WHERE present_person.id = %2 AND %3)")
        .arg(QLatin1String(tableOf(kind)), idSql, presentStatusSql(QStringLiteral("present_person.status")));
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
