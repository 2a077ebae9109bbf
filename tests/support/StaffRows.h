#pragma once

#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace orvanta::test {

// One staff row as a test needs it; the rest of the columns stay blank.
struct StaffRow
{
    QString staffNo;
    QString fullName;
    QString roleDepartment = QStringLiteral("Teaching");
    QString qualification = QStringLiteral("B.Ed");
    QString status = QStringLiteral("Active");
    QString assignedClass = {};
    QString networkUsername = {};
};

// Puts a staff member straight into the test database and returns the id
// (0 on failure). With `withLogin` the member's sign-in account exists too,
// as it does for anyone saved through the registry, so nothing under test
// spends time hashing a teacher password.
inline int insertStaff(const StaffRow &row, bool withLogin = true)
{
    // The columns are NOT NULL: a blank text goes in as '' rather than NULL.
    const auto text
        = [](const QString &value) { return value.isNull() ? QString(QLatin1String("")) : value; };
    QSqlQuery q(testConnection());
    q.prepare(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, status, assigned_class, network_username) "
                       "VALUES (?, ?, '', ?, '', '', ?, ?, ?, ?)"));
    q.addBindValue(text(row.staffNo));
    q.addBindValue(text(row.fullName));
    q.addBindValue(text(row.roleDepartment));
    q.addBindValue(text(row.qualification));
    q.addBindValue(text(row.status));
    q.addBindValue(text(row.assignedClass));
    q.addBindValue(text(row.networkUsername));
    if (!q.exec())
        return 0;
    const int id = q.lastInsertId().toInt();
    if (withLogin) {
        StaffRecord staff;
        staff.staffNo = row.staffNo;
        staff.fullName = row.fullName;
        staff.networkUsername = row.networkUsername;
        if (!execSql(
                QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                               "created_at) VALUES (?, ?, 'Teacher', 'pbkdf2_v1', 'test', "
                               "'2026-01-05T08:00:00')"),
                {DatabaseManager::staffLoginName(staff), row.fullName}))
            return 0;
    }
    return id;
}

// A teacher with a staff number and department only.
inline int insertTeacher(const QString &staffNo, const QString &fullName,
    const QString &roleDepartment = QStringLiteral("Teaching"), const QString &assignedClass = QString())
{
    StaffRow row;
    row.staffNo = staffNo;
    row.fullName = fullName;
    row.roleDepartment = roleDepartment;
    row.assignedClass = assignedClass;
    return insertStaff(row);
}

} // namespace orvanta::test
