// A "%2" typed into a title or name is shown as typed: a text that filled
// one placeholder and then another saw the typed "%2" taken for the second
// ("Saved 'Mock 2 paper'" for a paper titled "Mock %2 paper").
#include "app/pages/examstudio/ExamStudioPage.h"
#include "app/pages/finance/StoreItemDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/RawPrinterTransport.h"
#include "core/documents/ReportCardSubjects.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// What the program shows for a record that carries the typed text.
using ShownFor = std::function<QString(const QString &typed)>;

// Drives the page as a user would: adds one question, titles the paper, saves it, and returns the
// text of the last prompt the script met. The single question is where "(1 questions)" in the
// expected text comes from.
QString savedPaperMessage(const QString &title)
{
    ExamStudioPage page;
    PromptScript script;
    // Set before the click below, because the question dialog must be filled in and accepted while
    // that click is still being handled.
    script.answer(PromptAnswer::acting([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("questionTextEdit"))
            ->setPlainText(QStringLiteral("Define force."));
        dialog->findChild<QSpinBox *>(QStringLiteral("questionMarksSpin"))->setValue(2);
        dialog->accept();
    }));
    click(page, "addQuestionButton");
    child<QLineEdit>(page, "paperTitleEdit")->setText(title);
    script.accept();
    click(page, "savePaperButton");
    return script.last().text;
}

// The code, quantity and unit are fixed, so the expected heading must end in "(ST-1) — Current
// Stock: 12 boxes" whatever name is typed.
QString stockHeading(const QString &name)
{
    InventoryItemRecord item;
    item.itemName = name;
    item.itemCode = QStringLiteral("ST-1");
    item.quantityInStock = 12;
    item.unit = QStringLiteral("boxes");
    StockMovementDialog dialog(item, QStringLiteral("IN"));
    return child<QLabel>(&dialog, "headingLabel")->text();
}

// Two exams, the typed one first, so more values follow the typed text in the line: its own score,
// then the second exam's name and score.
QString reportCardExams(const QString &examType)
{
    ReportCardSubject subject;
    subject.subject = QStringLiteral("Mathematics");
    AssessmentRecord first;
    first.examType = examType;
    first.score = 61;
    AssessmentRecord second;
    second.examType = QStringLiteral("End-Term Exam");
    second.score = 74;
    subject.exams = {first, second};
    return reportCardExamLine(subject);
}

QString spoolStatus(const QString &printerName)
{
    PeripheralDeviceRecord printer;
    printer.name = printerName;
    printer.transport = QStringLiteral("SPOOL_FILE");
    // The payload is 9 bytes, the count the expected status names: the escape byte, "@" and the
    // seven letters of "receipt".
    return sendRawToDevice(printer, QByteArray("\x1b@receipt")).status;
}

} // namespace

class TestTypedPercentSigns : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typedPlaceholdersStayAsTyped_data();
    void typedPlaceholdersStayAsTyped();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestTypedPercentSigns::init()
{
    // Qt Test runs init() and cleanup() around each data row, so no row sees records another one
    // left.
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    signInAs(QStringLiteral("Principal"));
}

void TestTypedPercentSigns::cleanup()
{
    m_env.reset();
}

void TestTypedPercentSigns::typedPlaceholdersStayAsTyped_data()
{
    // A row's value must have exactly its column's type, so each row wraps its function in
    // ShownFor.
    QTest::addColumn<ShownFor>("shownFor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // QString::arg() replaces every occurrence of the lowest-numbered placeholder: "%1 (%2)" given
    // "Mock %2" and then 1 becomes "Mock 1 (1)". Each typed text therefore carries a number a
    // later fill could take.
    QTest::newRow("question paper saved")
        << ShownFor(savedPaperMessage) << QStringLiteral("Mock %2 paper")
        << QStringLiteral("Saved 'Mock %2 paper' (1 questions) to the school question bank.");
    QTest::newRow("stock movement heading") << ShownFor(stockHeading) << QStringLiteral("Chalk %3 %4")
                                            << QStringLiteral("Chalk %3 %4 (ST-1) — Current Stock: 12 boxes");
    QTest::newRow("report card exams") << ShownFor(reportCardExams) << QStringLiteral("CAT %2")
                                       << QStringLiteral("CAT %2 61% \u00b7 End-Term Exam 74%");
    QTest::newRow("receipt spool status")
        << ShownFor(spoolStatus) << QStringLiteral("Front desk %2%3")
        << QStringLiteral("Spooler 'Front desk %2%3' processed 9 ESC/POS bytes");
}

void TestTypedPercentSigns::typedPlaceholdersStayAsTyped()
{
    QFETCH(ShownFor, shownFor);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const QString shown = shownFor(typed);
    // Only the start is compared, so a text may go on after the expected part; a failure prints it
    // whole.
    QVERIFY2(shown.startsWith(expected), qPrintable(shown));
}

QTEST_MAIN(TestTypedPercentSigns)
#include "tst_typedpercentsigns.moc"
