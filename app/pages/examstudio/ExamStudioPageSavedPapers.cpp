// The builder's saved papers: the selector and Load, Save and Delete against the school's exam
// paper repository, and the saved form of a paper's questions.
#include "app/pages/examstudio/ExamStudioPage.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalBlocker>

namespace orvanta {

namespace {

QString savedQuestionsJson(const QList<ExamQuestionItem> &questions)
{
    QJsonArray array;
    for (const ExamQuestionItem &q : questions) {
        // QJsonObject keeps its keys sorted, which is the stored order.
        QJsonObject o;
        o.insert(QStringLiteral("answerLines"), q.answerLines);
        o.insert(QStringLiteral("competencyLevel"), q.competencyLevel);
        o.insert(QStringLiteral("markingScheme"), q.markingScheme);
        o.insert(QStringLiteral("marks"), q.marks);
        o.insert(QStringLiteral("questionNo"), q.number);
        o.insert(QStringLiteral("questionText"), q.questionText);
        o.insert(QStringLiteral("section"), q.section);
        o.insert(QStringLiteral("strandTopic"), q.strandTopic);
        array.append(o);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

int savedWholeNumber(const QJsonValue &value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (number != double(qint64(number)) || number < INT_MIN || number > INT_MAX)
        return fallback;
    return int(number);
}

QList<ExamQuestionItem> savedQuestionsFromJson(const QString &text)
{
    QList<ExamQuestionItem> questions;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return questions;
    const QJsonArray array = document.array();
    for (int i = 0; i < array.size(); ++i) {
        const QJsonObject o = array.at(i).toObject();
        ExamQuestionItem q;
        q.answerLines = savedWholeNumber(o.value(QStringLiteral("answerLines")), 3);
        q.competencyLevel = o.value(QStringLiteral("competencyLevel")).toString();
        q.markingScheme = o.value(QStringLiteral("markingScheme")).toString();
        q.marks = savedWholeNumber(o.value(QStringLiteral("marks")), 4);
        q.number = savedWholeNumber(o.value(QStringLiteral("questionNo")), i + 1);
        q.questionText = o.value(QStringLiteral("questionText")).toString();
        q.section = o.value(QStringLiteral("section")).toString();
        q.strandTopic = o.value(QStringLiteral("strandTopic")).toString();
        questions << q;
    }
    return questions;
}

} // namespace

void ExamStudioPage::reloadSavedPapers()
{
    if (!savedPaperCombo)
        return;
    const QSignalBlocker blocker(savedPaperCombo);
    // The paper chosen stays chosen by its id; a paper gone leaves nothing
    // chosen, never the first paper in its place (Delete would remove it).
    KeptChoice kept(savedPaperCombo);
    savedPaperCombo->clear();
    const QList<ExamPaperRecord> papers = DatabaseManager::instance().examPapers(QString());
    if (papers.isEmpty()) {
        kept.restore();
        savedPaperCombo->addItem(QStringLiteral("No saved papers yet"), 0);
        return;
    }
    for (const ExamPaperRecord &p : papers) {
        savedPaperCombo->addItem(QStringLiteral("[%1] %2 \u2014 %3 (%4, %5 %6)")
                                     .arg(p.paperCode.isEmpty() ? QString::number(p.id) : p.paperCode,
                                         p.title, p.subject, p.gradeLevel, p.term, p.academicYear),
            p.id);
    }
    kept.restore();
}

ExamPaperRecord ExamStudioPage::paperAsEntered() const
{
    DatabaseManager &db = DatabaseManager::instance();
    ExamPaperRecord record;
    record.id = loadedPaperId;
    record.title = paperTitleEdit->text().trimmed();
    record.curriculumId = CurriculumCatalog::instance().currentCurriculumId();
    record.gradeLevel = paperGradeCombo->currentText().trimmed();
    record.subject = paperAreaCombo->currentText().trimmed();
    record.term = analysisTermCombo->currentText();
    record.academicYear = db.currentAcademicYear();
    record.durationMinutes = 120;
    record.examinerName
        = currentPaper.examinerName.isEmpty() ? db.currentUser().fullName : currentPaper.examinerName;
    record.instructions = currentPaper.instructions;
    record.questionsJson = savedQuestionsJson(currentPaper.questions);
    return record;
}

void ExamStudioPage::onSavePaperToRepository()
{
    if (generationsRunning > 0)
        return;
    if (currentPaper.questions.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Questions"),
            QStringLiteral("Add questions manually or generate them with AI before saving."));
        return;
    }
    updateExamPreviewAndLatex();
    DatabaseManager &db = DatabaseManager::instance();

    ExamPaperRecord record = paperAsEntered();
    // A paper loaded from the bank is saved over what stands: only what the
    // user changed is written, compared against what the page read, and
    // what this page does not show (its term, year, duration, curriculum)
    // stays as stored, never the analyzer tab's term filter, this year or a
    // fixed duration. A paper deleted meanwhile is refused.
    if (loadedPaperId > 0 && loadedPaperRead && loadedPaperRead->read.id == loadedPaperId) {
        QString error;
        if (!db.saveExamPaperEdit(record, *loadedPaperRead, &error)) {
            Prompt::warning(this, QStringLiteral("Save Paper Failed"), error);
            return;
        }
        reloadSavedPapers();
        Prompt::information(this, QStringLiteral("Question Paper Saved"),
            QStringLiteral("Saved '%1' (%2 questions) to the school question bank.")
                .arg(loadedPaperRead->read.title, QString::number(currentPaper.questions.size())));
        return;
    }
    // A paper with no code is given the question bank's next by the store,
    // in the write that adds it.
    QString code = currentPaper.paperCode;

    QString error;
    record.paperCode = code;
    if (loadedPaperId > 0) {
        record.id = loadedPaperId;
        if (!db.saveExamPaper(record, &error)) {
            Prompt::warning(this, QStringLiteral("Save Paper Failed"), error);
            return;
        }
    } else {
        // A new paper is added, never over another: the store takes its code
        // (or the next free one of its series) in the write that adds it,
        // and says which row and code are this paper's.
        if (!db.addExamPaper(record, &error)) {
            Prompt::warning(this, QStringLiteral("Save Paper Failed"), error);
            return;
        }
        code = record.paperCode;
        // Saved once, the paper is the row it made: saving it again updates
        // that row rather than storing a copy under the next code.
        for (const ExamPaperRecord &saved : db.examPapers(code)) {
            if (saved.id == record.id) {
                loadedPaperId = saved.id;
                loadedPaperRead.emplace(saved, paperAsEntered());
                break;
            }
        }
        if (code != currentPaper.paperCode) {
            currentPaper.paperCode = code;
            updateExamPreviewAndLatex();
        }
    }
    reloadSavedPapers();
    Prompt::information(this, QStringLiteral("Question Paper Saved"),
        QStringLiteral("Saved '%1' (%2 questions) to the school question bank.")
            .arg(record.title, QString::number(currentPaper.questions.size())));
}

void ExamStudioPage::onLoadSavedPaper()
{
    if (generationsRunning > 0)
        return;
    const int id = savedPaperCombo->currentIndex() >= 0 ? savedPaperCombo->currentData().toInt() : 0;
    if (id <= 0) {
        Prompt::information(this, QStringLiteral("Load Paper"), QStringLiteral("No saved paper selected."));
        return;
    }
    const QList<ExamPaperRecord> papers = DatabaseManager::instance().examPapers(QString());
    for (const ExamPaperRecord &p : papers) {
        if (p.id != id)
            continue;
        loadedPaperId = id;
        ExamPaperData paper;
        paper.paperCode = p.paperCode;
        paper.title = p.title;
        paper.gradeLevel = p.gradeLevel;
        paper.learningArea = p.subject;
        paper.term = p.term;
        paper.academicYear = p.academicYear;
        paper.duration = QStringLiteral("%1 Minutes").arg(p.durationMinutes >= 1 ? p.durationMinutes : 90);
        paper.examinerName = p.examinerName;
        paper.instructions = p.instructions;
        paper.questions = savedQuestionsFromJson(p.questionsJson);
        currentPaper = paper;
        paperTitleEdit->setText(p.title);
        paperGradeCombo->setCurrentText(p.gradeLevel);
        paperAreaCombo->setCurrentText(p.subject);
        fillQuestionTable();
        updateExamPreviewAndLatex();
        // What the page gives back untouched (an examiner filled in, the
        // questions written afresh) is no change of the user's.
        loadedPaperRead.emplace(p, paperAsEntered());
        return;
    }
}

void ExamStudioPage::onDeleteSavedPaper()
{
    const int id = savedPaperCombo->currentIndex() >= 0 ? savedPaperCombo->currentData().toInt() : 0;
    if (id <= 0)
        return;
    if (Prompt::question(this, QStringLiteral("Delete Question Paper"),
            QStringLiteral("Delete the saved question paper \u201C%1\u201D?")
                .arg(savedPaperCombo->currentText()))
        != QMessageBox::Yes)
        return;
    QString error;
    if (!DatabaseManager::instance().deleteExamPaper(id, &error)) {
        Prompt::warning(this, QStringLiteral("Delete Failed"), error);
        return;
    }
    if (loadedPaperId == id)
        loadedPaperId = 0;
    reloadSavedPapers();
}

} // namespace orvanta
