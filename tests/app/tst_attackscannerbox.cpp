// Keys held under a box, tried from outside: a person's password typed at a
// person's own uneven pace into the sign-in, a fast Return after a word, a
// scanner slower than the run's gap under a question, a person's mnemonic,
// Escape and Return alone, and a burst that began before its box opened.
// Whatever a person typed reaches the box, or the person is told where they
// look (the window has no status bar under the sign-in); a card never
// answers a question.
#include "app/LoginDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/ui/Prompt.h"
#include "support/ScannerKeys.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

using namespace orvanta;

namespace attackscannerbox {

// Types `text` key by key into `window`, each key `gaps[i]` after the one
// before it (the last gap repeated), on the platform's key clock; "\r" is
// Return.
void typeAt(test::ScannerKeys &keys, QWindow *window, const QString &text, const QList<int> &gaps)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const int gap = gaps.at(std::min(i, gaps.size() - 1));
        if (c == QLatin1Char('\r'))
            keys.key(window, Qt::Key_Return, QStringLiteral("\r"), gap);
        else
            keys.key(window, Qt::Key(c.toUpper().unicode()), QString(c), gap,
                c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

// Runs `ask`; `drive` runs once its box is up. Whatever is still open after
// `drive` is rejected.
template <typename Ask> auto withBox(QObject *context, Ask ask, const std::function<void(QWidget *)> &drive)
{
    QTimer::singleShot(0, context, [drive] {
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
        drive(box);
        for (int i = 0; i < 50 && QApplication::activeModalWidget(); ++i) {
            QWidget *open = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<QDialog *>(open))
                dialog->reject();
            else
                open->close();
            QTest::qWait(20);
        }
    });
    return ask();
}

QString questionAnswer(const QString &variant)
{
    if (variant == QLatin1String("unsaved"))
        return QString::number(Prompt::question(nullptr, QStringLiteral("Unsaved Changes"),
            QStringLiteral("Save the register first?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save));
    return QString::number(Prompt::question(nullptr, QStringLiteral("Statutory Deductions"),
        QStringLiteral("Apply NSSF, SHIF, housing levy and PAYE?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel));
}

// Whether the person was told, where they look, that keys were kept.
bool toldWhereTheyLook()
{
    return QToolTip::isVisible() && QToolTip::text().contains(QStringLiteral("kept"));
}

} // namespace attackscannerbox

using namespace attackscannerbox;

class TestAttackScannerBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aPasswordTypedAtThePersonsPace_data();
    void aPasswordTypedAtThePersonsPace();
    void aWordAndAFastReturnAnswerAField_data();
    void aWordAndAFastReturnAnswerAField();
    void aQuestionIsAnsweredOnlyByAPerson_data();
    void aQuestionIsAnsweredOnlyByAPerson();
    void aBurstBegunBeforeItsBoxOpened();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAttackScannerBox::initTestCase()
{
    BarcodeScannerService::instance()->installOn(qApp);
}

void TestAttackScannerBox::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    Prompt::clearResponder();
    QToolTip::hideText();
}

void TestAttackScannerBox::cleanup()
{
    QToolTip::hideText();
    env.reset();
}

// A password typed into the sign-in: its field shows dots and takes no input
// method, yet it takes text. A person's keys reach it whole, or the person
// is told on the dialog itself; none is lost without a word.
void TestAttackScannerBox::aPasswordTypedAtThePersonsPace_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QList<int>>("gaps");
    QTest::addColumn<bool>("kept");
    QTest::newRow("150 ms a key") << "Kenya2026!" << QList<int>{150} << false;
    QTest::newRow("one pair of keys 70 ms apart")
        << "Kenya2026!" << QList<int>{150, 150, 150, 150, 150, 150, 70, 150} << false;
    QTest::newRow("a fast typist, 110 to 140 ms with pairs at 60 to 85")
        << "Wanjiku2026" << QList<int>{120, 85, 140, 60, 130, 110, 75, 140, 120, 80, 135} << false;
    QTest::newRow("a very fast typist at 60 to 80 ms")
        << "Wanjiku2026" << QList<int>{60, 80, 70, 65, 75, 60, 80, 70, 65, 75, 60} << true;
}

void TestAttackScannerBox::aPasswordTypedAtThePersonsPace()
{
    QFETCH(QString, password);
    QFETCH(QList<int>, gaps);
    QFETCH(bool, kept);
    QString shown;
    bool told = false;
    LoginDialog login;
    withBox(
        this, [&] { return login.exec(); },
        [&](QWidget *box) {
            auto *field = box->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
            QVERIFY(field);
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            test::ScannerKeys keys(box->windowHandle());
            keys.skip(500);
            typeAt(keys, box->windowHandle(), password, gaps);
            QTest::qWait(4 * int(BarcodeScannerService::maxKeyGapMs));
            shown = field->text();
            told = toldWhereTheyLook();
        });
    if (kept) {
        QCOMPARE(shown, QString());
        QVERIFY2(told, "keys kept from the sign-in and nobody told");
    } else {
        QCOMPARE(shown, password);
    }
}

// A word typed at a person's pace into a box's field and Return pressed
// soon after its last key: the box takes the word and the Return.
void TestAttackScannerBox::aWordAndAFastReturnAnswerAField_data()
{
    QTest::addColumn<int>("echo");
    QTest::addColumn<int>("returnGap");
    QTest::newRow("reason, Return 60 ms after") << int(QLineEdit::Normal) << 60;
    QTest::newRow("reason, Return 85 ms after") << int(QLineEdit::Normal) << 85;
    QTest::newRow("a password asked again, Return 70 ms after") << int(QLineEdit::Password) << 70;
}

void TestAttackScannerBox::aWordAndAFastReturnAnswerAField()
{
    QFETCH(int, echo);
    QFETCH(int, returnGap);
    bool ok = false;
    const QString answer = withBox(
        this,
        [&] {
            return Prompt::getText(nullptr, QStringLiteral("Reason"), QStringLiteral("Why?"),
                QLineEdit::EchoMode(echo), QString(), &ok);
        },
        [&](QWidget *box) {
            test::ScannerKeys keys(box->windowHandle());
            keys.skip(500);
            typeAt(
                keys, box->windowHandle(), QStringLiteral("Amani\r"), {150, 150, 150, 150, 150, returnGap});
            QTest::qWait(4 * int(BarcodeScannerService::maxKeyGapMs));
        });
    QCOMPARE(QStringLiteral("%1 %2").arg(ok).arg(answer), QStringLiteral("1 Amani"));
}

// A question takes a person's answer (a letter, Alt with the letter, Escape,
// Return) and never a card's, whatever the scanner's pace: a card at 95 or
// 120 ms a key is no person answering a question.
void TestAttackScannerBox::aQuestionIsAnsweredOnlyByAPerson_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("cardGap");
    QTest::addColumn<int>("personKey");
    QTest::addColumn<int>("personModifiers");
    QTest::addColumn<int>("expected");
    const QString card = QStringLiteral("ORVANTA|ADM-2026-014|Wanjiku Otieno|Grade 6");
    const int none = int(Qt::NoModifier);
    QTest::newRow("a person's N") << "deductions" << QString() << 0 << int(Qt::Key_N) << none
                                  << int(QMessageBox::No);
    QTest::newRow("a person's Alt+N")
        << "deductions" << QString() << 0 << int(Qt::Key_N) << int(Qt::AltModifier) << int(QMessageBox::No);
    QTest::newRow("Escape alone") << "unsaved" << QString() << 0 << int(Qt::Key_Escape) << none
                                  << int(QMessageBox::Cancel);
    QTest::newRow("Return alone") << "unsaved" << QString() << 0 << int(Qt::Key_Return) << none
                                  << int(QMessageBox::Save);
    for (const int gap : {95, 120}) {
        for (const char *variant : {"unsaved", "deductions"}) {
            QTest::newRow(
                qPrintable(QStringLiteral("card at %1 ms under %2, then Escape").arg(gap).arg(variant)))
                << variant << card << gap << int(Qt::Key_Escape) << none << int(QMessageBox::Cancel);
        }
    }
    QTest::newRow("EAN-13 at 95 ms under unsaved, then Escape")
        << "unsaved"
        << "9789966251112" << 95 << int(Qt::Key_Escape) << none << int(QMessageBox::Cancel);
}

void TestAttackScannerBox::aQuestionIsAnsweredOnlyByAPerson()
{
    QFETCH(QString, variant);
    QFETCH(QString, card);
    QFETCH(int, cardGap);
    QFETCH(int, personKey);
    QFETCH(int, personModifiers);
    QFETCH(int, expected);
    bool answeredByCard = false;
    const QString answer = withBox(
        this, [&] { return questionAnswer(variant); },
        [&](QWidget *box) {
            QWindow *window = box->windowHandle();
            test::ScannerKeys keys(window);
            keys.skip(500);
            if (!card.isEmpty()) {
                typeAt(keys, window, card + QLatin1Char('\r'), {cardGap});
                QTest::qWait(1000);
                answeredByCard = QApplication::activeModalWidget() != box;
                if (answeredByCard)
                    return;
                keys.skip(1000);
            }
            // A person's key as the platform delivers it: shortcuts (Alt
            // with a button's letter) first, then the key press.
            QTest::keyClick(window, Qt::Key(personKey), Qt::KeyboardModifiers(personModifiers));
            QTest::qWait(600);
        });
    QVERIFY2(!answeredByCard, qPrintable(QStringLiteral("the card answered %1").arg(answer)));
    QCOMPARE(answer, QString::number(expected));
}

// A card whose first keys reached a page's field before "Unsaved Changes"
// opened: its rest, delivered to the box at the same 15 ms, answers nothing.
void TestAttackScannerBox::aBurstBegunBeforeItsBoxOpened()
{
    QLineEdit field;
    field.show();
    field.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&field));
    test::ScannerKeys keys(field.windowHandle());
    keys.skip(500);
    typeAt(keys, field.windowHandle(), QStringLiteral("ORVA"), {15});
    bool answeredByCard = false;
    const QString answer = withBox(
        this, [&] { return questionAnswer(QStringLiteral("unsaved")); },
        [&](QWidget *box) {
            QWindow *window = box->windowHandle();
            typeAt(keys, window, QStringLiteral("NTA|ADM-2026-014|Wanjiku Otieno|Grade 6\r"), {15});
            QTest::qWait(600);
            answeredByCard = QApplication::activeModalWidget() != box;
            if (answeredByCard)
                return;
            keys.skip(1000);
            keys.key(window, Qt::Key_Escape, QStringLiteral("\x1b"), 0);
            QTest::qWait(600);
        });
    QVERIFY2(!answeredByCard, qPrintable(QStringLiteral("the card answered %1").arg(answer)));
    QCOMPARE(answer, QString::number(QMessageBox::Cancel));
}

QTEST_MAIN(TestAttackScannerBox)
#include "tst_attackscannerbox.moc"
