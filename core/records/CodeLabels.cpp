/*
 * Turns a stored code into the words a user reads, in three steps. The trimmed code is first
 * looked up in a fixed table; if it is not there but has the shape of a code, words are made from
 * the code itself; anything else goes back untouched. The table is built once and never changed
 * afterwards, so a call depends on nothing but its argument.
 */
#include "core/records/CodeLabels.h"

#include <QHash>
#include <QRegularExpression>

namespace orvanta::CodeLabels {

namespace {

// Several codes may share one label: "ENROLLMENT" and "EXACT_ENROLLMENT" both read "Enrolled
// number". A label therefore cannot be turned back into its code, and filters must compare codes.
// Keys are matched exactly, capitals included.
const QHash<QString, QString> &codeLabelTable()
{
    // Built on the first call and kept until the program ends, which is what makes it sound to
    // return a reference and to hold iterators into it. The language makes this first build happen
    // once even when threads race for it. A key listed twice would keep only its later label.
    static const QHash<QString, QString> labels = {
        // Fee transactions.
        {QStringLiteral("PAYMENT"), QStringLiteral("Payment")},
        {QStringLiteral("INVOICE"), QStringLiteral("Invoice")},
        {QStringLiteral("CREDIT_NOTE"), QStringLiteral("Credit note")},
        // Store movements.
        {QStringLiteral("IN_RESTOCK"), QStringLiteral("Restocked")},
        {QStringLiteral("OUT_ISSUED"), QStringLiteral("Issued")},
        {QStringLiteral("DAMAGE_WRITE_OFF"), QStringLiteral("Written off (damaged)")},
        // Payslips.
        {QStringLiteral("GENERATED"), QStringLiteral("Generated")},
        {QStringLiteral("PAID"), QStringLiteral("Paid")},
        // Pocket money.
        {QStringLiteral("DEPOSIT"), QStringLiteral("Deposit")},
        {QStringLiteral("WITHDRAWAL"), QStringLiteral("Withdrawal")},
        // Device categories.
        {QStringLiteral("PRINTER"), QStringLiteral("Printer")},
        {QStringLiteral("RECEIPT_PRINTER"), QStringLiteral("Receipt printer")},
        {QStringLiteral("REPORT_PRINTER"), QStringLiteral("Report printer")},
        {QStringLiteral("CARD_PRINTER"), QStringLiteral("ID card printer")},
        {QStringLiteral("BARCODE_SCANNER"), QStringLiteral("Barcode scanner")},
        {QStringLiteral("CAMERA_SCANNER"), QStringLiteral("Camera scanner")},
        {QStringLiteral("FINGERPRINT_SCANNER"), QStringLiteral("Fingerprint scanner")},
        {QStringLiteral("ZKTECO_TERMINAL"), QStringLiteral("ZKTeco attendance terminal")},
        {QStringLiteral("SERIAL_BRIDGE"), QStringLiteral("Serial device")},
        // Device connections.
        {QStringLiteral("OS_SPOOLER"), QStringLiteral("System print queue")},
        {QStringLiteral("USB_DIRECT"), QStringLiteral("USB")},
        {QStringLiteral("USB_HID"), QStringLiteral("USB keyboard (HID)")},
        {QStringLiteral("SERIAL_COM"), QStringLiteral("Serial (COM) port")},
        {QStringLiteral("BLUETOOTH_SPP"), QStringLiteral("Bluetooth serial")},
        {QStringLiteral("NETWORK_RAW_9100"), QStringLiteral("Network, raw (port 9100)")},
        {QStringLiteral("NETWORK_IPP_631"), QStringLiteral("Network, IPP (port 631)")},
        {QStringLiteral("NETWORK_LPD_515"), QStringLiteral("Network, LPD (port 515)")},
        {QStringLiteral("ZKTECO_TCP_4370"), QStringLiteral("ZKTeco network (port 4370)")},
        {QStringLiteral("INBUILT_SENSOR"), QStringLiteral("Built-in sensor")},
        {QStringLiteral("INBUILT_PC_CAMERA"), QStringLiteral("Built-in camera")},
        // Device roles.
        {QStringLiteral("BURSAR_POS"), QStringLiteral("Bursar's counter")},
        {QStringLiteral("ATTENDANCE_GATE"), QStringLiteral("Attendance gate")},
        {QStringLiteral("ID_CARD_PRESS"), QStringLiteral("ID card press")},
        {QStringLiteral("GENERAL_OFFICE"), QStringLiteral("General office")},
        // How a punch was verified and matched.
        {QStringLiteral("FINGERPRINT"), QStringLiteral("Fingerprint")},
        {QStringLiteral("RFID_CARD"), QStringLiteral("RFID card")},
        {QStringLiteral("FACE"), QStringLiteral("Face")},
        {QStringLiteral("PIN"), QStringLiteral("PIN")},
        {QStringLiteral("QR_BARCODE"), QStringLiteral("QR / barcode")},
        {QStringLiteral("MANUAL"), QStringLiteral("Marked by hand")},
        {QStringLiteral("MANUAL_ENTRY"), QStringLiteral("Chosen by hand")},
        {QStringLiteral("EXACT_ENROLLMENT"), QStringLiteral("Enrolled number")},
        {QStringLiteral("ENROLLMENT"), QStringLiteral("Enrolled number")},
        {QStringLiteral("CARD_UID_MATCH"), QStringLiteral("Card number")},
        {QStringLiteral("STAFF_ID_MATCH"), QStringLiteral("Staff number")},
        {QStringLiteral("QR_BARCODE_MATCH"), QStringLiteral("QR / barcode")},
        {QStringLiteral("NUMERIC_PIN_HEURISTIC"), QStringLiteral("Admission number")},
        {QStringLiteral("FUZZY_NAME_MATCH"), QStringLiteral("Close name match")},
        {QStringLiteral("UNMAPPED"), QStringLiteral("Not matched")},
        {QStringLiteral("STUDENT"), QStringLiteral("Learner")},
        {QStringLiteral("STAFF"), QStringLiteral("Staff")},
        // What a punch did to attendance.
        {QStringLiteral("MARKED_PRESENT"), QStringLiteral("Marked present")},
        {QStringLiteral("MARKED_LATE"), QStringLiteral("Marked late")},
        {QStringLiteral("CORRECTED_ABSENT_TO_PRESENT"), QStringLiteral("Corrected: absent to present")},
        {QStringLiteral("CORRECTED_ABSENT_TO_LATE"), QStringLiteral("Corrected: absent to late")},
        {QStringLiteral("CHECKOUT_UPDATED"), QStringLiteral("Check-out recorded")},
        {QStringLiteral("DUPLICATE_IGNORED"), QStringLiteral("Repeat punch ignored")},
        {QStringLiteral("STAFF_CLOCK_IN"), QStringLiteral("Staff clock-in")},
        {QStringLiteral("TIME_REFUSED"), QStringLiteral("Refused: time not valid")},
        {QStringLiteral("UNMAPPED_PENDING"), QStringLiteral("Not matched, pending")},
        {QStringLiteral("NOT_RECORDED"), QStringLiteral("Not recorded")},
        {QStringLiteral("ALREADY_RECORDED"), QStringLiteral("Already recorded")},
        // What a statement line matched.
        {QStringLiteral("MATCHED"), QStringLiteral("Matched")},
        {QStringLiteral("UNMATCHED"), QStringLiteral("No learner found")},
        {QStringLiteral("NOT_A_PAYMENT"), QStringLiteral("Not a payment")},
        {QStringLiteral("REVERSED"), QStringLiteral("Reversed")},
        {QStringLiteral("REPEATED"), QStringLiteral("Repeated in the statement")},
        {QStringLiteral("NO_RECEIPT"), QStringLiteral("No receipt code")},
        {QStringLiteral("REVERSES_POSTED"), QStringLiteral("Undoes a posted payment")},
        {QStringLiteral("CHECK_IN"), QStringLiteral("Check-in")},
        {QStringLiteral("CHECK_OUT"), QStringLiteral("Check-out")},
    };
    return labels;
}

} // namespace

// The table comes first because its wording can differ from what the shape rule makes:
// "ID_CARD_PRESS" reads "ID card press" from the table, but would become "Id card press" by the
// rule. A new code with an abbreviation in it therefore needs its own entry.
QString label(const QString &code)
{
    // Spaces around a code would make the exact lookup miss, so both the lookup and the shape test
    // use the trimmed text.
    const QString trimmed = code.trimmed();
    // One search that tells a missing code from a found one. The iterator may be compared with
    // constEnd() of a second call because both calls return the same table.
    const auto known = codeLabelTable().constFind(trimmed);
    if (known != codeLabelTable().constEnd())
        return known.value();
    // A code of a newer version or another program still reads as words.
    static const QRegularExpression codeShape(QStringLiteral("^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$"));
    // The shape asks for a capital first and at least one underscore, with no empty part between
    // underscores. So "Paid by cheque", "paid", "A__B" and a lone unknown word such as "OTHER" all
    // fail, as does empty text. What goes back is the argument itself, with its outer spaces,
    // since free text is not this function's to tidy.
    if (!codeShape.match(trimmed).hasMatch())
        return code;
    // An unknown "GATE_2_CLOSED" becomes "gate_2_closed", then "gate 2 closed", and the next step
    // makes it "Gate 2 closed". Digits pass through unchanged.
    QString words = trimmed.toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    // The index is in range because a text that passed the shape test has at least three
    // characters, as "A_B" has, and its first is a letter.
    words[0] = words.at(0).toUpper();
    return words;
}

} // namespace orvanta::CodeLabels
