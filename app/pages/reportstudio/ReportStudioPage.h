#pragma once

#include "core/database/TableActivity.h"
#include "core/documents/DocumentTemplateFields.h"
#include "core/platform/SlicedFill.h"
#include "core/records/Records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace orvanta {

class VectorDocumentCanvas;

// Page 4 of the main window: the report studio. Staff pick one of nine official documents and
// one learner of their teacher scope, see it on the document canvas at a zoom, adjust its texts
// in the visual editor, read and edit its LaTeX source, and print it, export it as a PDF, compile
// the source or save it.
//
// The page holds the record in hand: the learner list of the last refresh and, for the selected
// learner, the learner, the report card's marks of the editor's term and year, the newest payment
// and whether the fee policy withholds the report card. A selection reads them again; an edit in
// the editor repaints from them. The print and export actions read the database afresh.
class ReportStudioPage : public QWidget
{
    Q_OBJECT

public:
    explicit ReportStudioPage(QWidget *parent = nullptr);

    // The fee policy's message for a withheld report card, with the balance
    // and the threshold only `withFigures` (a role of the fee desk); the
    // learner list says the same.
    static QString reportCardLockText(const StudentRecord &learner, double threshold, bool withFigures);

    // Reloads the learner selector and the preview; the page's refresh.
    void refreshLearners();
    void showPreviewTab()
    {
        if (tabs)
            tabs->setCurrentIndex(0);
    }
    void showVisualEditorTab()
    {
        if (tabs)
            tabs->setCurrentIndex(1);
    }
    void showPrintTemplateTab()
    {
        if (tabs)
            tabs->setCurrentIndex(2);
    }

    // The Fit to Width zoom, or the chosen one.
    double effectiveZoom() const;

    // Whether the learner selector lists every learner yet: it shows its
    // first screenful at once and takes the rest in slices of the event loop.
    bool learnersFilled() const { return m_filled; }
    // Reads the rest of the selector's learners now.
    void finishLearnerFill();

signals:
    // The selector lists every learner the user may see.
    void learnersFillEnded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onSelectionChanged();
    void onZoomChanged();
    void onPrintViaOsDialog();
    void onExportVectorPdf();
    void onCompileLatexPdf();
    void onSaveLatexSource();
    void onVisualFieldChanged();
    void onSaveVisualRemarks();
    void onResetVisualDefaults();
    void onApplyAndShowPreview();

private:
    // What an output needs of the selected learner, read afresh.
    struct Selection
    {
        StudentRecord learner;
        bool valid = false;
    };

    // The selector's fill: the first screenful of `user`'s list, with the
    // learner `keepId` chosen (held at the end until their place is read),
    // then slices of the event loop.
    void startLearnerFill(const UserAccount &user, int keepId);
    // Reads learners, `rows` a statement, for up to `budgetMs` (one
    // statement for 0); false once the list is whole.
    bool readLearnerSlice(int budgetMs, int rows = kSliceRows);
    void scheduleLearnerSlice();
    // Puts `read` (in the list's order, after what is listed) in the selector.
    void listLearners(const QList<StudentRecord> &read);
    // At the fill's end: when the learners were written meanwhile, the list
    // a whole read gives now, the choice kept.
    void settleFilledList();
    void showScopeCount();
    // Resolves the selected learner and shows their document; a learner who is gone reloads the
    // list once (when allowed) instead of standing in another learner.
    void showSelection(bool mayReloadList);
    void buildVisualEditorTab(QScrollArea *scroll);
    // Fills the editor with the learner's stored texts. A reload for the
    // learner already shown (a portal posting, the window's refresh) keeps
    // what the user typed in a field nobody stored another value for since;
    // `keepEdits` false (a reset) puts back every stored text.
    void loadEditorDefaults(const StudentRecord &learner, bool keepEdits = true);
    void applyThemeStyles();
    // The editor's save and reset buttons show for the roles that may write
    // a teacher's remark; the school-wide texts are read-only but for the
    // head roles, who alone may save them.
    void applyRemarksRights();
    // False, after the "Access Restricted" box, for a role without the right.
    bool mayWriteRemarks();

    // Reads the marks, payment and fee lock of the learner in hand.
    void loadLearnerDocuments();
    // Re-reads the marks when the editor's term or year moved away from those they were read for.
    void reloadMarksIfTermChanged();
    // Hands the record in hand to the canvas and writes the print template.
    void showDocument();
    QString printTemplateSource() const;
    // Shows no learner's document: the list the user may see is empty.
    void clearDocument();

    // True when the signed-in user's role may use the studio; otherwise says so.
    bool checkAccess();
    // The learner of the selector, read afresh and only when the signed-in user may see them; no
    // other learner ever stands in for an empty or stale selection.
    Selection selectedLearner(bool tell);
    // The learners of the school-wide documents: the signed-in user's list, read afresh.
    QList<StudentRecord> scopedLearners() const;
    // True when the fee policy lets the signed-in user have the learner's report card; otherwise
    // shows the policy's warning.
    bool reportCardAllowed(const StudentRecord &learner);
    // The report card marks of the learner for the editor's term and year, as the signed-in user
    // may see them.
    QList<AssessmentRecord> reportCardMarks(const StudentRecord &learner) const;
    static bool isReportCardTemplate(int kind);
    // The fee receipt and the fee reminder notices carry fee figures: they
    // are the fee desk's roles' documents only.
    static bool isFeeDocument(int kind);
    bool mayShowKind(int kind) const;
    // True when the print template may be compiled or saved: a report card template only as the
    // report card itself may leave (checked afresh, with the policy's warning otherwise).
    bool templateMayLeave();
    int currentKind() const;
    int selectedLearnerId() const;

    QComboBox *documentKindCombo = nullptr;
    QComboBox *learnerCombo = nullptr;
    QComboBox *zoomCombo = nullptr;
    QScrollArea *previewScroll = nullptr;
    QLabel *engineBadge = nullptr;
    QLabel *scopeBadge = nullptr;
    QTabWidget *tabs = nullptr;
    VectorDocumentCanvas *canvas = nullptr;
    QPlainTextEdit *latexSourceEdit = nullptr;
    DocumentTemplateFields templateFields;
    bool loadingEditor = false;
    QComboBox *termCombo = nullptr;
    // What each editor field was filled with at the last load, and for whom.
    QHash<const QWidget *, QString> m_editorLoaded;
    int m_editorLoadedFor = 0;
    QLineEdit *yearEdit = nullptr;
    QLineEdit *closingDateEdit = nullptr;
    QLineEdit *nextTermOpensEdit = nullptr;
    QLineEdit *nextTermFeesEdit = nullptr;
    QFrame *remarksCard = nullptr;
    QComboBox *teacherPresetCombo = nullptr;
    QPlainTextEdit *teacherRemarksEdit = nullptr;
    QComboBox *principalPresetCombo = nullptr;
    QPlainTextEdit *principalRemarksEdit = nullptr;
    QFrame *certificateCard = nullptr;
    QLineEdit *certTitleEdit = nullptr;
    QPlainTextEdit *certCitationEdit = nullptr;
    QFrame *circularCard = nullptr;
    QLineEdit *circularTitleEdit = nullptr;
    QPlainTextEdit *circularMessageEdit = nullptr;
    QPushButton *saveRemarksButton = nullptr;
    QPushButton *resetDefaultsButton = nullptr;
    QLineEdit *paymentInstructionsEdit = nullptr;
    QLineEdit *paymentDeadlineEdit = nullptr;

    // The record in hand: the learners of the selector (identities only)
    // and, whole, the first of them, as many as a sheet of several learners
    // shows on the canvas.
    static constexpr int kSheetLearners = 4;
    // Learners the selector reads in one statement of a slice.
    static constexpr int kSliceRows = 500;
    QList<StudentRecord> m_learners;
    // The fill under way: the admission number last read, the scope and
    // user it is read for, when it began, the learner held chosen at the
    // end of the list until their place comes (id 0: none), and which fill
    // a queued slice belongs to.
    bool m_filled = true;
    QString m_fillAfter;
    TeacherScope m_fillScope;
    UserAccount m_fillUser;
    TableActivity::Mark m_fillStarted{};
    StudentRecord m_held;
    std::unique_ptr<SlicedFill> m_learnerFill;
    bool m_fillFailed = false;
    // The teacher scope the badge names; empty for a user with none.
    QString m_scopeText;
    QList<StudentRecord> m_sheetLearners;
    StudentRecord m_learner;
    // Whether a learner was shown since the page was made: from then on a
    // refill never chooses one by itself.
    bool m_learnerShown = false;
    QList<AssessmentRecord> m_marks;
    QString m_marksTerm;
    QString m_marksYear;
    FeeTransactionRecord m_payment;
    bool m_reportCardLocked = false;
    QString m_lockText;
    int m_styledDark = -1;
    // Whether a LaTeX engine was found when the page was built: the badge's colour.
    bool m_engineFound = false;
};

} // namespace orvanta
