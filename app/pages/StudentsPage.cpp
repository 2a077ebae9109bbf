/*
 * Hands its name and title to the placeholder base and records requests instead of carrying them
 * out.
 */
#include "app/pages/StudentsPage.h"

namespace orvanta {

StudentsPage::StudentsPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("StudentsPage"), QStringLiteral("Students"), parent)
{ }

void StudentsPage::openStudentDialog(const StudentRecord &student)
{
    // Only the id is kept: a student with id 42 is recorded as "openStudentDialog(42)".
    recordOperation(QStringLiteral("openStudentDialog(%1)").arg(student.id));
}

void StudentsPage::refreshStudents()
{
    recordOperation(QStringLiteral("refreshStudents"));
}

} // namespace orvanta
