// A scanner's burst reaches only the scan: never a question, a button or a
// field under a modal box. Every kind of box the prompt seam shows is
// opened for real and fed the card forms the program prints and reads at
// 15 to 60 ms a key; the box stays unanswered with its fields as they were,
// and a person's keys at 150 ms then give the same answer they give alone.
#include "core/database/DatabaseManager.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "core/ui/CensusDialog.h"
#include "core/ui/Prompt.h"
#include "support/LearnerRows.h"
#include "support/ScannerKeys.h"
#include "support/TestSupport.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvanta;

namespace scannerunderbox {

const FormCensus::Entry kTestForm(
    "scanner test form", FormCensus::Kind::SavesNothing, "the scanner test's own form; it saves nothing");

// A form as the program's are: a name, a number, a choice, and OK (the
// default) and Cancel.
class TestForm : public CensusDialog
{
public:
    TestForm()
        : CensusDialog(kTestForm)
    {
        setWindowTitle(QStringLiteral("Add Learner"));
        auto *layout = new QVBoxLayout(this);
        nameEdit = new QLineEdit(this);
        auto *count = new QSpinBox(this);
        auto *choice = new QComboBox(this);
        choice->addItems({QStringLiteral("Grade 4"), QStringLiteral("Grade 5")});
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(nameEdit);
        layout->addWidget(count);
        layout->addWidget(choice);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        nameEdit->setFocus();
    }
    QLineEdit *nameEdit = nullptr;
};

// What every field of the box shows: what a burst may not change.
QStringList fieldTexts(const QWidget *box)
{
    QStringList texts;
    for (const QLineEdit *edit : box->findChildren<QLineEdit *>())
        texts << edit->text();
    for (const QAbstractSpinBox *spin : box->findChildren<QAbstractSpinBox *>())
        texts << spin->text();
    for (const QComboBox *combo : box->findChildren<QComboBox *>())
        texts << combo->currentText();
    for (const QPlainTextEdit *edit : box->findChildren<QPlainTextEdit *>())
        texts << edit->toPlainText();
    for (const QTextEdit *edit : box->findChildren<QTextEdit *>())
        texts << edit->toPlainText();
    return texts;
}

// Opens the box of one kind of the seam for real and returns its answer,
// as text. `drive` runs once the box is up. OpenUrl shows no box: empty.
QString askOfKind(PromptKind kind, const QString &variant, const QString &folder)
{
    const auto button = [](QMessageBox::StandardButton b) { return QString::number(b); };
    bool ok = false;
    switch (kind) {
    case PromptKind::Information:
        return button(
            Prompt::information(nullptr, QStringLiteral("Gate Pass Issued"), QStringLiteral("Done.")));
    case PromptKind::Warning:
        return button(Prompt::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("Careful.")));
    case PromptKind::Critical:
        return button(Prompt::critical(nullptr, QStringLiteral("Critical"), QStringLiteral("Broken.")));
    case PromptKind::Question:
        if (variant == QLatin1String("unsaved"))
            return button(Prompt::question(nullptr, QStringLiteral("Unsaved Changes"),
                QStringLiteral("Save the register first?"),
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save));
        if (variant == QLatin1String("deductions"))
            return button(Prompt::question(nullptr, QStringLiteral("Statutory Deductions"),
                QStringLiteral("Apply NSSF, SHIF, housing levy and PAYE?"),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel));
        {
            PromptRequest request;
            request.title = QStringLiteral("Delete Learner");
            request.text = QStringLiteral("Delete the record?");
            request.buttons = QMessageBox::Yes | QMessageBox::No;
            request.destructiveButton = QMessageBox::Yes;
            return button(Prompt::ask(request));
        }
    case PromptKind::OpenFile:
        return Prompt::openFileName(nullptr, QStringLiteral("Open"), folder);
    case PromptKind::SaveFile:
        return Prompt::saveFileName(nullptr, QStringLiteral("Save"), folder);
    case PromptKind::ExistingDirectory:
        return Prompt::existingDirectory(nullptr, QStringLiteral("Folder"), folder);
    case PromptKind::Text: {
        const QString text = Prompt::getText(
            nullptr, QStringLiteral("Reason"), QStringLiteral("Why?"), QLineEdit::Normal, QString(), &ok);
        return QStringLiteral("%1 %2").arg(ok).arg(text);
    }
    case PromptKind::Item: {
        const QString item = Prompt::getItem(nullptr, QStringLiteral("Grade"), QStringLiteral("Grade?"),
            {QStringLiteral("Grade 4"), QStringLiteral("Grade 5")}, 0, variant == QLatin1String("editable"),
            &ok);
        return QStringLiteral("%1 %2").arg(ok).arg(item);
    }
    case PromptKind::Integer: {
        const int n = Prompt::getInt(
            nullptr, QStringLiteral("Copies"), QStringLiteral("How many?"), 1, 0, 1000000, 1, &ok);
        return QStringLiteral("%1 %2").arg(ok).arg(n);
    }
    case PromptKind::Double: {
        const double n = Prompt::getDouble(
            nullptr, QStringLiteral("Amount"), QStringLiteral("Amount?"), 1, 0, 1e9, 2, &ok);
        return QStringLiteral("%1 %2").arg(ok).arg(n);
    }
    case PromptKind::PrintPreview: {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder + QStringLiteral("/preview.pdf"));
        const bool printed = Prompt::printPreview(nullptr, QStringLiteral("Preview"), &printer,
            QSize(640, 480), [](QPrinter *p) { QPainter(p).drawText(100, 100, QStringLiteral("Receipt")); });
        return QStringLiteral("%1").arg(printed);
    }
    case PromptKind::OpenUrl:
        return QString();
    case PromptKind::Dialog: {
        TestForm form;
        const int result = Prompt::exec(&form);
        return QStringLiteral("%1 %2").arg(result).arg(form.nameEdit->text());
    }
    case PromptKind::Color:
        return Prompt::getColor(nullptr, QStringLiteral("Colour"), QColor(Qt::red)).name();
    }
    return QStringLiteral("a kind this walk does not know");
}

const char *kindName(PromptKind kind)
{
    switch (kind) {
    case PromptKind::Information:
        return "information";
    case PromptKind::Warning:
        return "warning";
    case PromptKind::Critical:
        return "critical";
    case PromptKind::Question:
        return "question";
    case PromptKind::OpenFile:
        return "open file";
    case PromptKind::SaveFile:
        return "save file";
    case PromptKind::ExistingDirectory:
        return "folder";
    case PromptKind::Text:
        return "text";
    case PromptKind::Item:
        return "item";
    case PromptKind::Integer:
        return "integer";
    case PromptKind::Double:
        return "number";
    case PromptKind::PrintPreview:
        return "print preview";
    case PromptKind::OpenUrl:
        return "open with the desktop";
    case PromptKind::Dialog:
        return "a page's form";
    case PromptKind::Color:
        return "colour";
    }
    return "unknown";
}

int punchRows()
{
    return test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")).toInt();
}

} // namespace scannerunderbox

using namespace scannerunderbox;

class TestScannerUnderBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aBurstNeverReachesABox_data();
    void aBurstNeverReachesABox();
    void aCardReadUnderAQuestionIsAScanOfItsMoment_data();
    void aCardReadUnderAQuestionIsAScanOfItsMoment();
    void aPersonsTypingUnderABox_data();
    void aPersonsTypingUnderABox();

private:
    // Runs `ask` with `drive` run once its box is up; returns the answer.
    QString withBox(const std::function<QString()> &ask, const std::function<void(QWidget *)> &drive);

    std::unique_ptr<test::TestEnvironment> env;
    QTemporaryDir folder;
};

void TestScannerUnderBox::initTestCase()
{
    BarcodeScannerService::instance()->installOn(qApp);
    QVERIFY(folder.isValid());
}

void TestScannerUnderBox::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    Prompt::clearResponder();
}

void TestScannerUnderBox::cleanup()
{
    env.reset();
}

QString TestScannerUnderBox::withBox(
    const std::function<QString()> &ask, const std::function<void(QWidget *)> &drive)
{
    bool driven = false;
    QTimer::singleShot(0, this, [&] {
        QWidget *box = nullptr;
        for (int i = 0; i < 200 && !box; ++i) {
            box = QApplication::activeModalWidget();
            if (!box)
                QTest::qWait(10);
        }
        if (!box)
            return;
        box->activateWindow();
        (void)QTest::qWaitForWindowActive(box);
        driven = true;
        drive(box);
        // Whatever the keys left open (a file picker's own warning) is
        // closed as a person would close it, the same with or without the
        // bursts.
        for (int i = 0; i < 50 && QApplication::activeModalWidget(); ++i) {
            QWidget *open = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<QDialog *>(open))
                dialog->reject();
            else
                open->close();
            QTest::qWait(20);
        }
    });
    const QString answer = ask();
    if (!driven)
        return QStringLiteral("no box came up");
    return answer;
}

void TestScannerUnderBox::aBurstNeverReachesABox_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("variant");
    // Every kind of the seam, walked in order: askOfKind's switch names
    // each (the compiler names a kind added later that it does not open).
    for (int i = 0; i <= int(PromptKind::Color); ++i) {
        const auto kind = PromptKind(i);
        const QString name = QString::fromLatin1(kindName(kind));
        if (kind == PromptKind::OpenUrl)
            continue; // hands the address to the desktop: no box of the program's
        if (kind == PromptKind::Question) {
            for (const char *variant : {"unsaved", "deductions", "destructive"})
                QTest::newRow(qPrintable(name + QLatin1Char(' ') + QLatin1String(variant)))
                    << int(kind) << variant;
        } else if (kind == PromptKind::Item) {
            for (const char *variant : {"list", "editable"})
                QTest::newRow(qPrintable(name + QLatin1Char(' ') + QLatin1String(variant)))
                    << int(kind) << variant;
        } else {
            QTest::newRow(qPrintable(name)) << int(kind) << QString();
        }
    }
}

void TestScannerUnderBox::aBurstNeverReachesABox()
{
    QFETCH(int, kind);
    QFETCH(QString, variant);
    const auto ask = [&] { return askOfKind(PromptKind(kind), variant, folder.path()); };
    std::unique_ptr<test::ScannerKeys> keys;
    // A person's keys at 150 ms: a name and Return where the focus takes
    // text, else Return.
    const auto person = [&](QWidget *box) {
        QWindow *window = box->windowHandle();
        const QWidget *focus = QApplication::focusWidget();
        // A file picker is left with Escape: a name typed there that does
        // not exist opens a box of the picker's own.
        if (qobject_cast<QFileDialog *>(box)) {
            keys->key(window, Qt::Key_Escape, QString(), 150);
            QTest::qWait(250);
            return;
        }
        if (focus && focus->testAttribute(Qt::WA_InputMethodEnabled)) {
            for (const QChar c : QStringLiteral("74"))
                keys->key(window, Qt::Key(c.unicode()), QString(c), 150);
        }
        keys->key(window, Qt::Key_Return, QStringLiteral("\r"), 150);
        QTest::qWait(250);
    };
    const QString alone = withBox(ask, [&](QWidget *box) {
        keys = std::make_unique<test::ScannerKeys>(box->windowHandle());
        person(box);
    });
    QVERIFY2(alone != QLatin1String("no box came up"), qPrintable(alone));

    QStringList reached;
    const QString withBursts = withBox(ask, [&](QWidget *box) {
        keys = std::make_unique<test::ScannerKeys>(box->windowHandle());
        const QStringList before = fieldTexts(box);
        // Each card form at 15, 30, 45 and 60 ms a key, and at 15 to 60 ms
        // at random; each its own run, 120 ms after the last.
        for (const QString &card : test::scannerCardForms()) {
            for (const int gap : {15, 30, 45, 60, -1}) {
                keys->type(box->windowHandle(), card, gap < 0 ? 15 : gap, true, gap < 0 ? 45 : 0);
                keys->skip(120);
            }
        }
        QTest::qWait(3 * int(BarcodeScannerService::maxKeyGapMs));
        if (QApplication::activeModalWidget() != box)
            reached << QStringLiteral("the box was answered by the bursts");
        else if (fieldTexts(box) != before)
            reached << QStringLiteral("a field holds %1").arg(fieldTexts(box).join(QLatin1Char('|')));
        if (QApplication::activeModalWidget() == box)
            person(box);
    });
    QVERIFY2(reached.isEmpty(), qPrintable(reached.join(QLatin1Char('\n'))));
    QCOMPARE(withBursts, alone);
}

// A card read under "Unsaved Changes" waits until a person answers; it then
// reaches the gate as a scan of the moment it was read (08:04, the answer
// given at 08:20), for the school and user of then; inside an action's
// steps it waits for them to end as well.
void TestScannerUnderBox::aCardReadUnderAQuestionIsAScanOfItsMoment_data()
{
    QTest::addColumn<bool>("inAction");
    QTest::addColumn<QString>("card");
    QTest::newRow("question") << false << "ORVANTA|ADM-2026-014|Wanjiku Otieno|Grade 6";
    QTest::newRow("admission number") << false << "ADM-2026-014";
    QTest::newRow("question inside an action's steps")
        << true << "ORVANTA|ADM-2026-014|Wanjiku Otieno|Grade 6";
}

void TestScannerUnderBox::aCardReadUnderAQuestionIsAScanOfItsMoment()
{
    QFETCH(bool, inAction);
    QFETCH(QString, card);
    test::insertLearner(QStringLiteral("ADM-2026-014"), QStringLiteral("Wanjiku Otieno"));
    test::signInAs(QStringLiteral("Principal"));
    const QDate day = Clock::today();
    Clock::setFixed(QDateTime(day, QTime(8, 4)));
    {
        // The desk has typed before (its sign-in): keys delivered on time
        // teach the scanner how this platform delivers them.
        QLineEdit field;
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        BarcodeScannerService::instance()->forgetKeyClock();
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                QTest::qWait(1100);
            test::ScannerKeys(field.windowHandle()).key(field.windowHandle(), Qt::Key_Shift, QString(), 0);
        }
    }
    std::optional<ActionSteps::Scope> action;
    if (inAction)
        action.emplace();
    QString seenWhileOpen;
    const QString answer = withBox(
        [] {
            return QString::number(Prompt::question(nullptr, QStringLiteral("Unsaved Changes"),
                QStringLiteral("Save the register first?"),
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save));
        },
        [&](QWidget *box) {
            // Read as it is delivered, 15 ms a key.
            QWindow *window = box->windowHandle();
            test::ScannerKeys keys(window);
            for (const QChar c : QString(card + QLatin1Char('\r'))) {
                keys.key(window, c == QLatin1Char('\r') ? Qt::Key_Return : Qt::Key(c.toUpper().unicode()),
                    QString(c), 0);
                QTest::qWait(15);
                keys.pause(0);
            }
            QTest::qWait(300);
            seenWhileOpen
                = QStringLiteral("%1 %2").arg(QApplication::activeModalWidget() == box).arg(punchRows());
            Clock::setFixed(QDateTime(day, QTime(8, 20)));
            keys.key(window, Qt::Key_Escape, QString(), 150);
            QTest::qWait(250);
        });
    QCOMPARE(seenWhileOpen, QStringLiteral("1 0"));
    QCOMPARE(answer, QString::number(QMessageBox::Cancel));
    if (inAction) {
        QTest::qWait(300);
        QCOMPARE(punchRows(), 0);
        action.reset();
    }
    QTRY_COMPARE(punchRows(), 1);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT punch_timestamp FROM biometric_punch_logs")).toString(),
        QDateTime(day, QTime(8, 4)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    test::signInAs(QString(), QString(), 0, QString());
}

// A person's typing into a form under a box: at 150 ms a key, and bursts
// shorter than a card at a fast typist's pace, every key reaches the field;
// seven keys in a row at a scanner's pace (a very fast typist) are kept back
// and told, never half typed.
void TestScannerUnderBox::aPersonsTypingUnderABox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<QString>("field");
    QTest::newRow("a person at 150 ms") << "Wanjiku Otieno" << 150 << 0 << "Wanjiku Otieno";
    QTest::newRow("a person at 95 to 180 ms") << "Wanjiku Otieno" << 95 << 85 << "Wanjiku Otieno";
    QTest::newRow("six keys at 70 ms") << "Amani " << 70 << 0 << "Amani ";
    QTest::newRow("a fast typist at 60 to 80 ms") << "Otieno Wanjiku" << 60 << 20 << "";
}

void TestScannerUnderBox::aPersonsTypingUnderABox()
{
    QFETCH(QString, typed);
    QFETCH(int, gapMs);
    QFETCH(int, jitterMs);
    QFETCH(QString, field);
    QSignalSpy told(BarcodeScannerService::instance(), &BarcodeScannerService::barcodeNotification);
    QString shown;
    withBox(
        [&] {
            TestForm form;
            Prompt::exec(&form);
            return QString();
        },
        [&](QWidget *box) {
            test::ScannerKeys keys(box->windowHandle());
            if (jitterMs > 0) {
                for (const QChar c : typed) {
                    keys.type(box->windowHandle(), QString(c),
                        gapMs + QRandomGenerator::global()->bounded(jitterMs + 1), false);
                }
            } else {
                keys.type(box->windowHandle(), typed, gapMs, false);
            }
            QTest::qWait(3 * int(BarcodeScannerService::maxKeyGapMs));
            shown = box->findChild<QLineEdit *>()->text();
        });
    QCOMPARE(shown, field);
    QCOMPARE(told.count(), field.isEmpty() ? 1 : 0);
}

QTEST_MAIN(TestScannerUnderBox)
#include "tst_scannerunderbox.moc"
