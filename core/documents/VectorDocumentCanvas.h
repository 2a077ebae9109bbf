#pragma once

#include "core/documents/DocumentTemplateFields.h"
#include "core/records/Records.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace orvanta {

// The report studio's on-screen page: one zoomed page of the selected document, painted by the
// same painter that writes its PDF and prints it, so the screen shows what will be printed.
// Kinds (the studio's document selector): 0 report card, 1 identity card proof, 2 identity card
// sheet, 3 fee receipt, 4 certificate of merit (landscape), 5 end-of-term circular, 6 fee
// reminder notices, 7 leaving certificate, 8 examination permit. The canvas owns copies of
// everything it shows; it changes only through its setters.
class VectorDocumentCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit VectorDocumentCanvas(QWidget *parent = nullptr);
    ~VectorDocumentCanvas() override;

    static constexpr int kindCount = 9;
    // How far below the page's top edge a message card stands (less on a page too short for it).
    static constexpr double cardTopOffset = 110.0;
    static constexpr int certificateKind = 4;

    // Re-sizes the canvas for the zoom; the document stays.
    void setZoom(double zoom);
    // Takes a new document (and clears any notice) and re-sizes for it.
    void setDocument(int kind, const StudentRecord &learner, const QList<StudentRecord> &learners,
        const QList<AssessmentRecord> &assessments, const FeeTransactionRecord &transaction, double zoom,
        const DocumentTemplateFields &fields);
    // A card that stands in for the document while it may not be shown (a report card withheld by
    // the fee policy): a title and a message on the page, in the look of the no-payment card. An
    // empty title shows the document again.
    void setNotice(const QString &title, const QString &text);

    int documentKind() const { return m_documentKind; }
    const StudentRecord &student() const { return m_student; }
    const QList<StudentRecord> &learners() const { return m_learners; }
    const QList<AssessmentRecord> &assessments() const { return m_assessments; }
    const FeeTransactionRecord &transaction() const { return m_transaction; }
    double zoom() const { return m_zoom; }
    const DocumentTemplateFields &templateFields() const { return m_templateFields; }
    QString noticeTitle() const { return m_noticeTitle; }
    QString noticeText() const { return m_noticeText; }

    // The canvas size for a kind at a zoom: 780 x 1103 page units (1060 x 750 for the landscape
    // certificate) times the zoom, plus a 64-pixel margin, fractions dropped.
    static QSize canvasSize(int kind, double zoom);

    // Texts the documents derive from the template and the learner, shared with the studio's
    // print and PDF actions so every output says the same.
    // The fee notices' payment instructions: the template's when not empty, else the school's.
    static QString feeNoticeInstructions(const DocumentTemplateFields &fields);
    // "2026 Term 3 Summative Assessments".
    static QString examinationText(const DocumentTemplateFields &fields);
    // "DESK-07": the learner's id with at least two digits.
    static QString deskText(const StudentRecord &learner);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applySize();
    void paintMessageCard(QPainter &painter, const QRectF &page, const QString &title, const QString &text,
        double height) const;

    int m_documentKind = 0;
    StudentRecord m_student;
    QList<StudentRecord> m_learners;
    QList<AssessmentRecord> m_assessments;
    FeeTransactionRecord m_transaction;
    double m_zoom = 1.0;
    DocumentTemplateFields m_templateFields;
    QString m_noticeTitle;
    QString m_noticeText;
};

} // namespace orvanta
