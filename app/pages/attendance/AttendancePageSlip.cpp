// The official gate pass slip: an A5 landscape page built as HTML from one
// pass and shown in the print preview.
#include "app/pages/attendance/AttendancePage.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/ui/Prompt.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

namespace orvanta {

namespace {

// Stored texts are typed by staff; none of them may add markup to the slip
// or break its table.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

QString AttendancePage::gatePassSlipDocument(const GatePassRecord &pass, const QString &schoolName)
{
    QString html;
    html += QStringLiteral("<!DOCTYPE html><html><head><style>");
    html += QStringLiteral("body { font-family: 'Helvetica Neue', Arial, sans-serif; font-size: 9pt; color: "
                           "#0f172a; margin: 15px; }");
    html += QStringLiteral(
        "h2 { margin: 0; color: #1e3a8a; text-transform: uppercase; font-size: 15pt; text-align: center; }");
    html
        += QStringLiteral("p.sub { margin: 2px 0 10px 0; text-align: center; font-size: 9pt; color: #475569; "
                          "font-weight: bold; }");
    html += QStringLiteral(
        ".badge { background: #fef3c7; border: 1.5px solid #f59e0b; color: #b45309; padding: "
        "4px 12px; border-radius: 4px; font-weight: bold; font-size: 11pt; }");
    html += QStringLiteral("table.details { width: 100%; margin-top: 10px; border-color: #cbd5e1; }");
    html += QStringLiteral("table.details td { font-size: 9pt; }");
    html += QStringLiteral("td.lbl { background: #f8fafc; font-weight: bold; width: 28%; color: #334155; }");
    html += QStringLiteral("td.val { font-weight: 600; width: 72%; }");
    html += QStringLiteral(".stamps { margin-top: 12px; width: 100%; border-color: #64748b; }");
    html += QStringLiteral(".stamps td { text-align: center; vertical-align: top; font-size: 8pt; color: "
                           "#475569; }");
    html += QStringLiteral("</style></head><body>");
    html += QStringLiteral("<h2>%1 \u2014 Zelkora Code Orvanta</h2>").arg(escaped(schoolName));
    html += QStringLiteral("<p class='sub'>OFFICIAL BOARDING GATE PASS &amp; EXEAT SLIP</p>");
    // Qt's rich text knows no flex box: serial and status stand in the two
    // cells of a table, so they print apart and never run together.
    html += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0' style='margin-bottom:10px;'>"
                           "<tr><td><span class='badge'>PASS SERIAL: %1</span></td>")
                .arg(gatePassSerial(pass.id));
    html += QStringLiteral("<td align='right' style='font-size:9pt; font-weight:bold; color:#475569;'>"
                           "STATUS: %1</td></tr></table>")
                .arg(escaped(pass.status));
    html += QStringLiteral("<table class='details' border='1' cellspacing='0' cellpadding='4'>");
    html += QStringLiteral("<tr><td class='lbl'>Learner Full Name:</td><td class='val'>%1</td></tr>")
                .arg(escaped(pass.studentName));
    html += QStringLiteral(
        "<tr><td class='lbl'>Admission Number:</td><td class='val'>%1 &nbsp;&nbsp;|&nbsp;&nbsp; "
        "<b>Grade:</b> %2 (%3)</td></tr>")
                .arg(escaped(pass.admissionNo), escaped(pass.gradeLevel), escaped(pass.stream));
    html += QStringLiteral("<tr><td class='lbl'>Pass Classification:</td><td class='val'><b>%1</b></td></tr>")
                .arg(escaped(pass.passType));
    html += QStringLiteral("<tr><td class='lbl'>Reason / Destination:</td><td class='val'>%1</td></tr>")
                .arg(escaped(pass.reason));
    html += QStringLiteral(
        "<tr><td class='lbl'>Accompanied By:</td><td class='val'>%1 &nbsp;&nbsp;|&nbsp;&nbsp; "
        "<b>Guardian Tel:</b> %2</td></tr>")
                .arg(escaped(pass.accompaniedBy), escaped(pass.guardianPhone));
    html += QStringLiteral("<tr><td class='lbl'>Authorized By:</td><td class='val'>%1</td></tr>")
                .arg(escaped(pass.authorizedBy));
    html += QStringLiteral("<tr><td class='lbl'>Departure Schedule:</td><td class='val'>%1 "
                           "&nbsp;&nbsp;|&nbsp;&nbsp; <b>Expected Return:</b> %2</td></tr>")
                .arg(escaped(pass.departureTime), escaped(pass.expectedReturnTime));
    html += QStringLiteral("</table>");
    // The boxes are drawn by the table's own border, which Qt's rich text
    // prints (it draws no CSS border on a cell), and the empty lines under
    // each caption leave room for a signature or the school's stamp.
    const QString room = QStringLiteral("<br><br><br>");
    html += QStringLiteral("<table class='stamps' border='1' cellspacing='0' cellpadding='6'><tr>");
    html += QStringLiteral("<td width='33%'><b>MAIN GATE SECURITY CHECK-OUT</b><br><small>Guard Sign, Date "
                           "&amp; Time Out</small>%1</td>")
                .arg(room);
    html
        += QStringLiteral("<td width='34%'><b>DEPUTY PRINCIPAL / MATRON</b><br><small>Official School Rubber "
                          "Stamp</small>%1</td>")
               .arg(room);
    html += QStringLiteral("<td width='33%'><b>SECURITY CHECK-IN ON RETURN</b><br><small>Guard Sign, Date "
                           "&amp; Time In</small>%1</td>")
                .arg(room);
    html += QStringLiteral(
        "</tr></table><div "
        "style='margin-top:8px; font-size:7.5pt; color:#64748b; text-align:center;'>This pass must be "
        "presented to the gate security officer upon exit and surrendered upon return to the "
        "compound.</div></body></html>");
    return html;
}

void AttendancePage::gatePassSlipHtml(const GatePassRecord &pass, QPrinter *printer)
{
    if (!printer)
        return;
    const QString school
        = DatabaseManager::instance().setting(QStringLiteral("school_name"), QStringLiteral("Your School"));
    DocumentRenderer::printRichText(
        gatePassSlipDocument(pass, school), printer, DocumentRenderer::RichTextPages::OnePage);
}

void AttendancePage::previewGatePassSlip(const GatePassRecord &pass)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A5));
    printer.setPageOrientation(QPageLayout::Landscape);
    // The pass is copied into the handler, so it stays whole however long
    // the preview is open and whatever the page reloads meanwhile.
    Prompt::printPreview(this,
        QStringLiteral("Print Official Gate Pass Slip \u2014 %1").arg(gatePassSerial(pass.id)), &printer,
        QSize(900, 650), [this, pass](QPrinter *target) { gatePassSlipHtml(pass, target); });
}

} // namespace orvanta
