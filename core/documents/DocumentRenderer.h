#pragma once

#include "core/records/Records.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;
class QWidget;

namespace orvanta {

struct AssessmentRecord;
struct FeeTransactionRecord;
struct StudentRecord;

// The painters of the official documents and the drawing kit they share. Every painter draws one
// page on any QPainter (the studio canvas, a PDF writer, a printer) by mapping a fixed logical
// page onto its target rectangle, so the screen shows exactly what is printed.
namespace DocumentRenderer {

// Logical page sizes in document units.
inline constexpr QSizeF kA4PortraitPage(1000.0, 1414.0);
inline constexpr QSizeF kA4LandscapePage(1414.0, 1000.0);
inline constexpr QSizeF kCardSidePage(428.0, 270.0); // one side of a CR-80 identity card

// Maps a logical page onto a target for as long as it lives: saves the painter, switches on
// antialiasing, text antialiasing and smooth pixmap scaling (unless asked not to, as the card
// painter is, which always runs inside a sheet painter that has set them), translates to the
// target's top-left corner and scales each axis on its own, so a target of another shape
// stretches the page. Restores the painter when it goes out of scope.
class PageScope
{
public:
    PageScope(QPainter *painter, const QRectF &target, const QSizeF &page, bool setRenderHints = true);
    ~PageScope();
    PageScope(const PageScope &) = delete;
    PageScope &operator=(const PageScope &) = delete;

private:
    QPainter *m_painter;
};

// "DejaVu Serif" (serif hint) or "Inter" (sans-serif hint) at a pixel size in page units, falling
// back character by character through documentFamilies(serif).
QFont documentFont(int pixelSize, bool bold, bool italic, bool serif);

// The faces a document's text is drawn from, in the order a character is looked for: the
// document face, then faces the program's packages install for the scripts of the region's
// names (DejaVu for Latin, Greek, Cyrillic and Arabic; Noto for Devanagari, Gujarati, Gurmukhi,
// Bengali, Tamil and Ethiopic; WenQuanYi Micro Hei for Chinese, Japanese and Korean).
QStringList documentFamilies(bool serif);

// The characters of the text that the document font (documentFont(serif)) draws as no letter,
// each once, in the order they first come: judged by what drawing does, through the font's
// families and then every face the system falls back to, so a letter any installed face draws
// is never reported. A glyph index of 0, a glyph that is a copy of its face's missing-glyph box
// and a glyph of no ink for a letter, mark or digit all count as not drawn. White space and the
// invisible joiners and direction marks draw nothing and are never reported.
QList<char32_t> undrawableCharacters(const QString &text, bool serif = false);
// The same for a font of the given families (with the system's fallbacks after them).
QList<char32_t> undrawableCharacters(const QString &text, const QStringList &families);
// Whether any face of documentFamilies is installed here.
bool documentFacesInstalled();
// Notes the text in the innermost UndrawableNameScope when it holds a character the document
// font does not draw. Every text a document draws passes through here (drawNameText,
// drawFittedText and the plain drawn lines).
void checkPrintedText(const QString &text, bool serif = false);

// While one lives (innermost only), every text drawn through checkPrintedText that holds a
// character no installed face draws is kept, once, in the order drawn: the document output refuses to print
// or write a document that would show such a name as boxes, and names it to the user.
class UndrawableNameScope
{
public:
    UndrawableNameScope();
    ~UndrawableNameScope();
    UndrawableNameScope(const UndrawableNameScope &) = delete;
    UndrawableNameScope &operator=(const UndrawableNameScope &) = delete;
    const QStringList &names() const { return m_names; }
    // What the user reads: each name with the characters no face has.
    QString message() const;
    void note(const QString &name);

private:
    QStringList m_names;
    UndrawableNameScope *m_previous = nullptr;
};

// How a rich-text document takes the pages of the device.
enum class RichTextPages {
    Flow,   // as many pages as it needs (a broadsheet)
    OnePage // a slip or letter of one sheet: shrunk, down to 60 %, until it fits one page
};

// Prints a rich-text document (letters and slips written as HTML) on the
// device in the unshaped sans-serif document font at the rich-text default
// size, so that its PDF text copies and searches as written. A one-page
// document whose values run long (a school name of sixty letters wraps its
// heading) is set a little smaller rather than pushing its last lines onto a
// second sheet; it takes more sheets only past the smallest size.
void printRichText(const QString &html, QPagedPaintDevice *device, RichTextPages pages = RichTextPages::Flow);

// Draws the text at the largest pixel size from maxPixelSize down to minPixelSize at which it
// fits the rect (wrapped when the flags hold Qt::TextWordWrap, on one line otherwise), measured
// on the painter's device. A line too wide even at the smallest size is drawn wrapped; the text
// is clipped to the rect. The chosen font stays set on the painter; the pen is the caller's. An
// empty text or a rect 1 unit or less across draws nothing and leaves the font alone.
void drawFittedText(QPainter *painter, const QRectF &rect, int flags, const QString &text, int maxPixelSize,
    int minPixelSize, bool bold, bool italic, bool serif);

// A person's name on a document: on one line it shrinks from the largest size to the smallest;
// a name still too wide is wrapped at word boundaries, shrinking further (down to 5) until the
// wrapped lines fit the rect's height, so that no part of a long name runs off its box or the
// page. Every document that prints a learner's name draws it through here.
// Returns the baseline of the name's first line (where a one-line name at the largest size would
// stand when it is empty), for a label beside it.
double drawNameText(QPainter *painter, const QRectF &rect, int flags, const QString &name, int maxPixelSize,
    int minPixelSize, bool bold, bool italic = false, bool serif = false);

// A label and its value on one line of a document. The value is drawn as a name (drawNameText:
// shrinking, then wrapping, inside valueRect); the bold label, fitted from labelMaxSize down to
// labelMinSize into labelRect's width, is set on the baseline of the value's first line, so the
// two read as one line whatever sizes they took. Every label beside a value that can hold a name
// is drawn through here. Leaves the value's font and pen set.
struct LabelledValue
{
    QRectF labelRect;
    QString label;
    QColor labelColour = QColor(0x64, 0x74, 0x8b);
    int labelMaxSize = 10;
    int labelMinSize = 7;
    QRectF valueRect;
    QString value;
    QColor valueColour = QColor(0x0f, 0x17, 0x2a);
    int valueFlags = Qt::AlignLeft | Qt::AlignVCenter;
    int valueMaxSize = 11;
    int valueMinSize = 8;
    bool valueBold = true;
};
void drawLabelledValue(QPainter *painter, const LabelledValue &row);

// While one lives, every single line of fitted text shaped on a device is kept (a bounded number
// of them) and drawn again from its glyphs when the same text comes again in the same font on the
// same device: the headings, dates, accounts and dashes that repeat down a long list document
// are shaped once instead of on every row. The document output makes one around every document;
// an inner scope leaves an outer one in charge.
class MeasureScope
{
public:
    MeasureScope();
    ~MeasureScope();
    MeasureScope(const MeasureScope &) = delete;
    MeasureScope &operator=(const MeasureScope &) = delete;

    struct Cache;

private:
    Cache *m_cache = nullptr; // owned when this scope is the outermost
};

// The text with the LaTeX special characters escaped in one pass.
QString latexEscape(const QString &text);
// The same, with every line break turned into a space: for values set inside a command such as
// \textbf{...}, where a blank line would end the paragraph in the middle of its argument and
// stop the LaTeX run.
QString latexEscapeLine(const QString &text);

// Complete, self-contained LaTeX sources of three official documents, every value escaped.
// The report card's remarks and opening date fall back to fixed texts when they are blank.
QString reportCardLatex(const StudentRecord &student, const QList<AssessmentRecord> &assessments,
    const QString &term, const QString &academicYear, const QString &teacherRemarks,
    const QString &principalRemarks, const QString &nextTermOpens);
QString idCardProofLatex(const StudentRecord &student);
QString receiptLatex(const FeeTransactionRecord &transaction, const StudentRecord &student);
// The report card's colour name for a grade colour ("#059669" -> "cbcee1"); colours outside
// the CBC rubric all map to "cbcbe2".
QString cbcLatexColorName(const QString &colour);

// A white rounded box with a light grey outline and the payload's QR Code inside it.
void drawQrBox(QPainter *painter, const QRectF &rect, const QString &payload);

// The Code 128 barcode of the text over the whole rect, without frame or caption.
void drawBarcodeBox(QPainter *painter, const QRectF &rect, const QString &text);

// The school's logo (setting "school_logo_path") fitted and centred in the rect, or a drawn
// emblem in the school colours when there is no loadable logo.
void drawSchoolCrest(QPainter *painter, const QRectF &rect);

// While one lives, every crest drawn uses the logo setting, the logo file and the school colours
// as they were read when it was made, and each size of the logo scaled once: a document of many
// slips or pages reads and decodes its crest once, and hands the PDF writer the same image every
// time, so the file embeds it once. The document output makes one around every document; an
// inner scope leaves an outer one in charge.
class CrestScope
{
public:
    CrestScope();
    ~CrestScope();
    CrestScope(const CrestScope &) = delete;
    CrestScope &operator=(const CrestScope &) = delete;

    struct Crest;

private:
    Crest *m_crest = nullptr; // owned when this scope is the outermost
};

// A round rubber stamp: the arc text over the top, today's date along the bottom, a star on
// each side and the centre text across the middle, in the colour.
void drawOfficialSeal(QPainter *painter, const QRectF &rect, const QString &arcText,
    const QString &centreText, const QColor &colour);

// One label/value line of the report card's learner panel. Leaves its font and the pen
// "#0f172a" set.
void drawLabelValueRow(
    QPainter *painter, double x, double y, const QString &label, const QString &value, bool valueBold);

// The official documents. Each painter draws exactly one page into the target rectangle, reads
// the school's settings afresh at every call and leaves the painter's state as it found it.

// Both sides of one learner's CR-80 identity card, the front into `front` and the back into
// `back`, each on the 428 x 270 card page.
void paintIdCard(QPainter *painter, const QRectF &front, const QRectF &back, const StudentRecord &learner,
    const QString &schoolName, const QString &motto, const QString &schoolPhone, const QString &schoolAddress,
    const QString &principalName, const QString &academicYear);

// An A4 sheet of identity cards: a proof (the first learner's front and back with crop marks and
// the card printer's notes) or a production sheet of the first four learners' card pairs.
void paintIdCardSheet(
    QPainter *painter, const QRectF &page, const QList<StudentRecord> &learners, bool proof);

// The academic report card of one learner on an A4 portrait page. The painter selects nothing:
// each subject is one row with its exams side by side, every subject is drawn (rows shrink, and
// past a point the competency and grade-key panels give up their room) and the totals count the
// rows drawn, so the caller hands over only the marks of the card's term and year. Blank remarks and opening
// date get their printed defaults.
void paintReportCard(QPainter *painter, const QRectF &page, const StudentRecord &learner,
    const QList<AssessmentRecord> &assessments, const QString &term, const QString &academicYear,
    const QString &teacherRemarks, const QString &principalRemarks, const QString &nextTermOpens);

// The voucher of one fee transaction in the top half of an A4 portrait page: the payment
// receipt, or the fee invoice when the transaction's type is "INVOICE".
void paintReceipt(QPainter *painter, const QRectF &page, const FeeTransactionRecord &transaction,
    const StudentRecord &learner);

// The certificate of merit of one learner on an A4 landscape page, issued today.
void paintMeritCertificate(QPainter *painter, const QRectF &page, const StudentRecord &learner,
    const QString &title, const QString &citation);

// One A4 page of fee reminder slips, 2 to 4 a page (other counts are clamped into that range),
// for the first of the learners as fit; the caller hands each page its own learners. Empty due
// date and payment instructions get their printed fallbacks; a remark, when given, is printed
// under each slip's instructions.
void paintFeeNotices(QPainter *painter, const QRectF &page, const QList<StudentRecord> &learners,
    int noticesPerPage, const QString &term, const QString &dueDate, const QString &paymentInstructions,
    const QString &remark);

// The end-of-term circular letter to the parent or guardian of one learner. Empty dates,
// message and fees get their printed defaults.
void paintCircular(QPainter *painter, const QRectF &page, const StudentRecord &learner, const QString &term,
    const QString &academicYear, const QString &closingDate, const QString &openingDate,
    const QString &circularMessage, const QString &nextTermFees);

// The official leaving (transfer) certificate of one learner. An empty leaving date is today;
// empty remarks get their printed defaults.
// The certificate's serial: "SERIAL NO: MOE-LC-2026-" and the admission number without hyphens.
QString leavingCertificateSerial(const StudentRecord &learner);
void paintLeavingCertificate(QPainter *painter, const QRectF &page, const StudentRecord &learner,
    const QString &leavingDate, const QString &conductRemark, const QString &headTeacherRemark);

// The examination permit and clearance card of one learner, listing up to nine active subjects of
// the learner's curriculum. Empty session and desk texts get the painter's defaults.
// The papers the permit lists: the first nine active subjects of the learner's curriculum in the
// catalogue's order, or the first nine of the curriculum's own list when the school has none.
QStringList examPermitPapers(const StudentRecord &learner);
void paintExamPermit(QPainter *painter, const QRectF &page, const StudentRecord &learner,
    const QString &session, const QString &desk);

// The official payment voucher of one school expense on the upper part of an A4 portrait page,
// with its QR Code and the bursar's seal; printed at the moment of painting.
void paintPaymentVoucher(QPainter *painter, const QRectF &page, const SchoolExpenseRecord &expense);

// The monthly payslip of one staff member on an A4 portrait page. Every amount is the record's
// own: the painter adds nothing up.
void paintPayslip(QPainter *painter, const QRectF &page, const PayslipRecord &payslip);

// One A4 landscape page of the monthly payroll register: one row for each payslip given (the
// caller cuts the register into pages of kPayrollRowsPerPage) and a totals row over that page.
inline constexpr int kPayrollRowsPerPage = 22;
void paintPayrollRegister(QPainter *painter, const QRectF &page, const QList<PayslipRecord> &payslips,
    const QString &payPeriod, int pageNumber, int pageCount);

// Each document as a one-page vector PDF (A4, 1200 dpi, no margins), written in full or not at
// all: a file that cannot be written is reported in `error` and leaves what was at the path.
// Every caller passes `error` and shows it: "could not write" alone hides why (a name that would
// print as boxes, a full disk).
bool exportReportCardPdf(const StudentRecord &learner, const QList<AssessmentRecord> &assessments,
    const QString &term, const QString &academicYear, const QString &path, QString *error,
    const QString &teacherRemarks = QString(), const QString &principalRemarks = QString(),
    const QString &nextTermOpens = QString());
bool exportIdCardsPdf(const QList<StudentRecord> &learners, bool proof, const QString &path, QString *error);
bool exportReceiptPdf(const FeeTransactionRecord &transaction, const StudentRecord &learner,
    const QString &path, QString *error);
bool exportCertificatePdf(const StudentRecord &learner, const QString &title, const QString &citation,
    const QString &path, QString *error);

// The fee notices as an A4 PDF, the learners cut into pages of noticesPerPage (clamped to 2..4).
// An empty list is refused and writes no file.
bool exportFeeNoticesPdf(const QList<StudentRecord> &learners, int noticesPerPage, const QString &term,
    const QString &dueDate, const QString &paymentInstructions, const QString &remark, const QString &path,
    QString *error);
bool exportCircularPdf(const StudentRecord &learner, const QString &term, const QString &academicYear,
    const QString &closingDate, const QString &openingDate, const QString &circularMessage,
    const QString &nextTermFees, const QString &path, QString *error);
bool exportLeavingCertificatePdf(const StudentRecord &learner, const QString &leavingDate,
    const QString &conductRemark, const QString &headTeacherRemark, const QString &path, QString *error);
bool exportExamPermitPdf(const StudentRecord &learner, const QString &session, const QString &desk,
    const QString &path, QString *error);

bool exportPaymentVoucherPdf(const SchoolExpenseRecord &expense, const QString &path, QString *error);
bool exportPayslipPdf(const PayslipRecord &payslip, const QString &path, QString *error);
// The register on A4 landscape pages of kPayrollRowsPerPage payslips. An empty list is refused
// ("No payroll records generated for <period>.") and writes no file.
bool exportPayrollRegisterPdf(
    const QList<PayslipRecord> &payslips, const QString &payPeriod, const QString &path, QString *error);

// The school cashbook on A4 landscape pages of twenty rows: the fee payments (no other type) and
// the expense vouchers that are not cancelled, newest date first, under a letterhead with the
// whole report's income, expenditure and net; the last page ends with the net cash position.
// Prints one page even when there is no row.
bool exportCashbookPdf(const QList<FeeTransactionRecord> &transactions,
    const QList<SchoolExpenseRecord> &expenses, const QString &period, const QString &path, QString *error);

// The same report of the open database's whole ledger, read a page of rows at a time while the
// pages are painted, so memory stays flat however long the ledger; false with the driver's
// text when it cannot be read.
bool exportCashbookPdf(const QString &period, const QString &path, QString *error);

// The store's stock report on one A4 landscape page: the summary over every item, the first
// sixteen items (low stock in red) and the six newest of the movements given.
bool exportStoreStockPdf(const QList<InventoryItemRecord> &items, const QList<InventoryTxRecord> &movements,
    const QString &path, QString *error);

// Each document in a modal print preview on a high-resolution A4 printer; returns when the
// preview closes. Printing from it paints the same page again on the chosen printer.
void previewReportCard(QWidget *parent, const StudentRecord &learner,
    const QList<AssessmentRecord> &assessments, const QString &term, const QString &academicYear,
    const QString &teacherRemarks = QString(), const QString &principalRemarks = QString(),
    const QString &nextTermOpens = QString());
void previewIdCards(QWidget *parent, const QList<StudentRecord> &learners, bool proof);
void previewReceipt(QWidget *parent, const FeeTransactionRecord &transaction, const StudentRecord &learner);
void previewMeritCertificate(
    QWidget *parent, const StudentRecord &learner, const QString &title, const QString &citation);
// An empty learner list opens no window.
void previewFeeNotices(QWidget *parent, const QList<StudentRecord> &learners, int noticesPerPage,
    const QString &term, const QString &dueDate, const QString &paymentInstructions, const QString &remark);
void previewCircular(QWidget *parent, const StudentRecord &learner, const QString &term,
    const QString &academicYear, const QString &closingDate, const QString &openingDate,
    const QString &circularMessage, const QString &nextTermFees);
void previewLeavingCertificate(QWidget *parent, const StudentRecord &learner, const QString &leavingDate,
    const QString &conductRemark, const QString &headTeacherRemark);
void previewExamPermit(
    QWidget *parent, const StudentRecord &learner, const QString &session, const QString &desk);

void previewPaymentVoucher(QWidget *parent, const SchoolExpenseRecord &expense);
void previewPayslip(QWidget *parent, const PayslipRecord &payslip);
// Landscape; an empty list opens no window.
void previewPayrollRegister(QWidget *parent, const QList<PayslipRecord> &payslips, const QString &payPeriod);

} // namespace DocumentRenderer
} // namespace orvanta
