#pragma once

#include "core/database/TableActivity.h"
#include "core/platform/SlicedFill.h"
#include "core/records/Records.h"
#include "core/ui/ComboFill.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>

class QComboBox;
class QElapsedTimer;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace orvanta {

class NumberEdit;

// Page 2 of the main window: the recorded marks, one row per mark of one
// learner in one learning area, with a search, grade, term and learner
// filters and paging, and the actions of the assessments area. The database
// filters, counts and pages the marks; the page holds only the rows of the
// page it shows. A teacher sees what the teacher scope allows.
//
// The sources are split by area: the list (AssessmentsPage.cpp), the score
// dialog and removal (AssessmentsPageScores.cpp), report cards
// (AssessmentsPageReportCards.cpp) and the assessment tools
// (AssessmentsPageTools.cpp).
class AssessmentsPage : public QWidget
{
    Q_OBJECT

public:
    explicit AssessmentsPage(QWidget *parent = nullptr);

    // Rebuilds the learner filter when the learners it lists were written
    // and reloads the marks of the filters: the page of marks now, the
    // learner filter's entries past its first screenful and the count of
    // the marks in slices of the event loop.
    void refresh();
    // The tables the page's loads read, for every role (checked against
    // what a refresh reads in the page's tests).
    static const QSet<QString> &readTables();
    // Brings the page's own colours to the theme in use; reads nothing.
    void applyTheme();
    // Whether the learner filter lists every learner and the marks are
    // counted; finishFill reads what is left now.
    bool isFilled() const;
    void finishFill();
    // The learner the learner filter chooses (0: every learner).
    int filteredLearnerId() const { return m_learnerId; }
    // Shows the rows of the current page and the footer; reads nothing.
    void refreshTable();
    // Shows page n (from 0) when it exists.
    void goToPage(int page);

    int currentPageIndex() const { return m_pageIndex; }
    int pageCount() const { return m_pageCount; }
    int totalRows() const { return m_total; }
    const QList<AssessmentRecord> &pageRows() const { return m_pageRows; }

    // The subjects offered for a learner of this curriculum: the teacher's
    // own subjects first (when a scope is in force), then the school's active
    // subjects of the curriculum, then the curriculum's catalogue subjects,
    // without repeats.
    static QStringList subjectChoices(const QString &curriculumId, const TeacherScope &scope);

    // The learner box of the score dialogs: an item "name (admission - grade
    // stream)" whose data is the learner's id and which carries the learner's
    // resolved curriculum; learnerBoxCurriculum reads that of the current
    // item (the current curriculum when there is none).
    static void addLearnerItem(QComboBox *box, const StudentRecord &learner, const QString &curriculumId);
    static QString learnerBoxCurriculum(const QComboBox *box);
    // The learner a learner box names: for a searchable box only an entry
    // whose whole text is typed or picked (0 otherwise).
    static int chosenLearnerId(const QComboBox *box);

    // The exams a mark may belong to: those the school has recorded this
    // year, then the usual ones, without repeats.
    static QStringList examChoices(const QString &academicYear);

signals:
    // The learner filter and the count are whole.
    void listFilled();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onRecordAssessment();
    void onEditAssessment();
    void onDeleteAssessment();
    void onPrintSelectedReportCard();
    void onCompileSelectedLatexReportCard();
    void onOpenBroadsheetDialog();
    void onExportKnecCbaFile();
    void onImportMarksCsv();
    void onRecordWeightedAssessment();
    void onOpenProjectsDialog();
    void onSendSmsResultSlips();
    void onSearchOrFilterChanged();
    void onPageSizeChanged(int index);
    void onNextPage();
    void onPrevPage();
    void onFirstPage();
    void onLastPage();

private:
    // The widgets and state of one open score dialog.
    struct ScoreDialog
    {
        AssessmentRecord record;
        TeacherScope scope;
        QComboBox *learnerBox = nullptr;
        QComboBox *subjectBox = nullptr;
        NumberEdit *scoreEdit = nullptr;
        QLabel *gradeLabel = nullptr;
    };

    void buildLayout();
    void applyThemeStyles();
    void rebuildLearnerFilter();
    // Appends the learner filter's entries up to index `upTo` (exclusive).
    void appendFilterEntries(qsizetype upTo);
    // One slice of the fill: the filter's entries, then the count; true
    // when more is left.
    bool fillSlice(int budgetMs);
    // Counts marks until `clock` passes `budgetMs`; true when more is left.
    // Once the count is whole, the footer shows it.
    bool countSlice(const QElapsedTimer &clock, int budgetMs);
    void finishCount();
    // Starts counting the marks of the filters (nothing is counted yet).
    void startCount();
    // The footer: what is shown of how many, the page of how many, and the
    // paging buttons.
    void updateFooter();
    // Counts the marks of the filters and loads the current page.
    void reloadRows();
    // Loads the rows of the current page (the count stays).
    void loadPageRows();
    int computedPageCount() const;
    bool selectedAssessment(AssessmentRecord *out) const;
    // Edit and Delete work on the selected mark only.
    void updateRowActions();

    void openAssessmentDialog(const AssessmentRecord &record);
    void fillSubjectCombo(ScoreDialog &dialog);
    void updateGradePreview(ScoreDialog &dialog);

    // Report cards: the learner both buttons print (0: none), after the fee
    // lock; the card's term and year and its marks.
    int reportCardLearner();
    bool gatherReportCard(int learnerId, StudentRecord *learner, QList<AssessmentRecord> *marks,
        QString *term, QString *year) const;

    QLineEdit *searchEdit = nullptr;
    QComboBox *gradeFilter = nullptr;
    QComboBox *termFilter = nullptr;
    QComboBox *learnerFilter = nullptr;
    QTableWidget *table = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *pageLabel = nullptr;
    QComboBox *pageSizeCombo = nullptr;
    QPushButton *editButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *firstButton = nullptr;
    QPushButton *prevButton = nullptr;
    QPushButton *nextButton = nullptr;
    QPushButton *lastButton = nullptr;

    // The learner the filter chooses; the box may not list him yet.
    int m_learnerId = 0;
    // The filter's entries, those appended to the box so far, and whom and
    // when they were read for.
    QList<ComboEntry> m_filterEntries;
    qsizetype m_nextFilterEntry = 0;
    QString m_filterOwner;
    TableActivity::Mark m_filterReadAt = 0;
    // The count under way: the next learner id to count from, one past the
    // last, the marks counted so far, the learners a statement counts, and
    // the point in the writes it began at (a write to what it reads since
    // counts again from the start).
    bool m_counting = false;
    int m_countFrom = 0;
    int m_countCeiling = 0;
    int m_counted = 0;
    int m_countSpan = 500;
    int m_countRestarts = 0;
    TableActivity::Mark m_countSince = 0;
    std::unique_ptr<SlicedFill> m_fill;

    int m_pageIndex = 0;
    int m_pageSize = 20;
    int m_total = 0;
    int m_pageCount = 1;
    QList<AssessmentRecord> m_pageRows;
    // The user the page of marks was read for: the count counts his marks,
    // whoever has signed in since (the reload a sign-in brings counts anew).
    UserAccount m_rowsUser;
    int m_styledDark = -1; // the theme the page's styles were set for
};

} // namespace orvanta
