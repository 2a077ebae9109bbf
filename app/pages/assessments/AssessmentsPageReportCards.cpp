// Report cards from the assessments page: one learner's card in the print
// preview or as a PDF file, refused while the learner's results are withheld
// for unpaid fees.
#include "app/pages/assessments/AssessmentsPage.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/platform/Clock.h"
#include "core/platform/GeneratedFiles.h"
#include "core/ui/Prompt.h"

#include <QComboBox>

namespace orvanta {

int AssessmentsPage::reportCardLearner()
{
    DatabaseManager &db = DatabaseManager::instance();
    int learnerId = m_learnerId;
    AssessmentRecord mark;
    if (learnerId <= 0 && selectedAssessment(&mark))
        learnerId = mark.studentId;
    if (learnerId <= 0) {
        // Without a choice, the first learner the user may see: a teacher's
        // fallback stays within the teacher's learners.
        const QList<StudentRecord> learners
            = db.studentsForUser(db.currentUser(), QString(), QString(), QString(), QString());
        if (!learners.isEmpty())
            learnerId = learners.first().id;
    }
    if (learnerId <= 0)
        return 0;
    if (!db.canViewResults(learnerId, QString())) {
        Prompt::warning(this, QStringLiteral("Report Card Locked"),
            QStringLiteral("This student's report card is locked due to an outstanding fee balance.\n\n"
                           "Please contact the Bursar or Principal to unlock."));
        return 0;
    }
    return learnerId;
}

bool AssessmentsPage::gatherReportCard(
    int learnerId, StudentRecord *learner, QList<AssessmentRecord> *marks, QString *term, QString *year) const
{
    DatabaseManager &db = DatabaseManager::instance();
    *learner = db.studentById(learnerId);
    if (learner->id <= 0)
        return false;
    *term = termFilter->currentIndex() > 0 ? termFilter->currentText() : db.currentTerm();
    *year = db.currentAcademicYear();
    // The card shows the marks of the term and year it is labelled with, as
    // far as the signed-in user may see them.
    *marks = db.reportCardAssessmentsForUser(db.currentUser(), learnerId, *term, *year);
    return true;
}

void AssessmentsPage::onPrintSelectedReportCard()
{
    const int learnerId = reportCardLearner();
    StudentRecord learner;
    QList<AssessmentRecord> marks;
    QString term;
    QString year;
    if (learnerId <= 0 || !gatherReportCard(learnerId, &learner, &marks, &term, &year))
        return;
    DocumentRenderer::previewReportCard(this, learner, marks, term, year);
}

void AssessmentsPage::onCompileSelectedLatexReportCard()
{
    const int learnerId = reportCardLearner();
    StudentRecord learner;
    QList<AssessmentRecord> marks;
    QString term;
    QString year;
    if (learnerId <= 0 || !gatherReportCard(learnerId, &learner, &marks, &term, &year))
        return;
    const QString path = Prompt::saveFileName(this, QStringLiteral("Export Report Card PDF"),
        // The number's slashes and the like must not pick a folder.
        QStringLiteral("ReportCard_%1.pdf").arg(GeneratedFiles::safeFileName(learner.admissionNo, QString())),
        QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!DocumentRenderer::exportReportCardPdf(learner, marks, term, year, path, &error)) {
        Prompt::warning(this, QStringLiteral("Export Failed"), error);
        return;
    }
    Prompt::information(this, QStringLiteral("Report Card Exported"),
        QStringLiteral("Saved PDF report card to:\n%1").arg(path));
}

} // namespace orvanta
