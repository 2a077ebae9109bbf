#pragma once

#include <QString>

namespace orvanta {

// The texts the report studio puts on its documents besides the learner's own data: the two
// remarks of the report card, the term dates, the certificate's title and citation, the
// circular's texts, the fee figures and payment wording, the term and the academic year. A plain
// value: the studio keeps its working copy and hands copies to the canvas and the painters.
// Dates and amounts are free text, printed as typed.
struct DocumentTemplateFields
{
    QString teacherRemarks;
    QString principalRemarks;
    QString nextTermOpens = QStringLiteral("Tuesday, 5th January 2027");
    QString closingDate = QStringLiteral("Friday, 27th November 2026");
    QString certificateTitle = QStringLiteral("Certificate of Academic & CBC Competency Excellence");
    QString certificateCitation
        = QStringLiteral("In recognition of outstanding academic mastery, exemplary leadership, Digital "
                         "Literacy, and Critical "
                         "Thinking in Grade 8 (JSS) during the 2026 Academic Session.");
    QString circularTitle = QStringLiteral("End-of-Term Valedictory & Academic Progress Circular");
    QString circularMessage;
    QString nextTermFees = QStringLiteral("KES 32,500");
    QString paymentDeadline = QStringLiteral("14 Days");
    // Empty: the school's setting "payment_instructions" stands in.
    QString paymentInstructions;
    // Printed under each fee reminder slip's instructions when not empty.
    QString feeNoticeRemark;
    QString term = QStringLiteral("Term 3");
    QString academicYear = QStringLiteral("2026");
};

} // namespace orvanta
