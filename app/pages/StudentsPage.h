#pragma once

#include "app/pages/PlaceholderPage.h"
#include "core/records/AcademicRecords.h"

namespace orvanta {

// Page 1 of the main window: the learner directory. Until the page is built it shows
// its title and records what the window asks of it.
class StudentsPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit StudentsPage(QWidget *parent = nullptr);

    void openStudentDialog(const StudentRecord &student);
    void refreshStudents();

signals:
    void requestOpenClasses();
};

} // namespace orvanta
