#pragma once

#include "core/database/DatabaseManager.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>

namespace orvanta::test {

// The open test database's connection.
inline QSqlDatabase testConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// Puts one learner row straight into the test database and returns its id
// (0 on failure), for tests of registers that only need a learner to exist.
inline int insertLearner(const QString &admissionNo, const QString &fullName = QString(),
    const QString &gradeLevel = QStringLiteral("Grade 4"),
    const QString &boardingStatus = QStringLiteral("Day"), const QString &status = QStringLiteral("Active"))
{
    QSqlQuery q(testConnection());
    q.prepare(QStringLiteral(
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
        "VALUES (?, ?, 'F', '2015-01-01', '', ?, 'East', '', ?, '', '', '', ?, '2026-01-05T08:00:00')"));
    q.addBindValue(admissionNo);
    q.addBindValue(fullName.isEmpty() ? QStringLiteral("Learner ") + admissionNo : fullName);
    q.addBindValue(gradeLevel);
    q.addBindValue(boardingStatus);
    q.addBindValue(status);
    if (!q.exec())
        return 0;
    return q.lastInsertId().toInt();
}

// The guardian number a parent of `learnerId` signs in with: the number
// stored on the learner, or (a learner stored with none) one given to it
// first, as a parent's token carries the number typed and reaches only the
// learners whose field holds it. Empty when none could be given.
inline QString parentPhoneOf(int learnerId)
{
    QString phone = DatabaseManager::instance().guardianPhoneOf(learnerId);
    if (!phone.trimmed().isEmpty())
        return phone;
    phone = QStringLiteral("0799 %1").arg(learnerId, 6, 10, QLatin1Char('0'));
    QSqlQuery give(testConnection());
    give.prepare(QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"));
    give.addBindValue(phone);
    give.addBindValue(learnerId);
    return give.exec() && give.numRowsAffected() == 1 ? phone : QString();
}

// One value of a fixed test query; an invalid QVariant when it finds none.
inline QVariant scalarOf(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(testConnection());
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec() || !q.next())
        return QVariant();
    return q.value(0);
}

// Runs a fixed test statement; false when it fails.
inline bool execSql(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(testConnection());
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    return q.exec();
}

// Runs a fixed test statement; a failure fails the running test.
inline void execOrFail(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(testConnection());
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec())
        QFAIL(qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
}

// The action and details of the newest audit entry; empty texts when there
// is none.
inline QPair<QString, QString> lastAuditEntry()
{
    QSqlQuery q(testConnection());
    if (!q.exec(QStringLiteral("SELECT action, details FROM audit_logs ORDER BY id DESC LIMIT 1"))
        || !q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toString()};
}

// Signs in a Teacher who is the class teacher of `assignedClass` (as the
// staff row stores it, "Grade 7 (East)") and has no lesson at all: the usual
// case before a timetable is entered. Returns the signed-in account.
inline UserAccount signInClassTeacherWithoutLessons(const QString &assignedClass)
{
    execOrFail(QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                              "email, qualification, network_username, assigned_class) VALUES ('STF-C1', "
                              "'Ruth Achieng', '', 'Teaching', '', '', 'B.Ed', 'rachieng', ?)"),
        {assignedClass});
    UserAccount teacher;
    teacher.id = 42;
    teacher.username = QStringLiteral("rachieng");
    teacher.fullName = QStringLiteral("Ruth Achieng");
    teacher.role = QStringLiteral("Teacher");
    teacher.active = true;
    orvanta::test::signInAccount(teacher);
    return teacher;
}

// Signs in a Teacher whose one lesson is `subject` in `gradeLevel` and who has
// no class of their own (a staff row with the login's user name and one
// timetable entry), and returns the signed-in account.
inline UserAccount signInScopedTeacher(const QString &gradeLevel, const QString &subject)
{
    execOrFail(QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                              "email, qualification, network_username) VALUES ('STF-T1', 'Mary Otieno', '', "
                              "'Teaching', '', '', 'B.Ed', 'motieno')"));
    const int staffId = scalarOf(QStringLiteral("SELECT id FROM staff WHERE staff_no = 'STF-T1'")).toInt();
    execOrFail(QStringLiteral("INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
                              "teacher_id, room) VALUES (?, 'Monday', '08:00', ?, ?, 'Room 1')"),
        {gradeLevel, subject, staffId});
    UserAccount teacher;
    teacher.id = 41;
    teacher.username = QStringLiteral("motieno");
    teacher.fullName = QStringLiteral("Mary Otieno");
    teacher.role = QStringLiteral("Teacher");
    teacher.active = true;
    orvanta::test::signInAccount(teacher);
    return teacher;
}

} // namespace orvanta::test
