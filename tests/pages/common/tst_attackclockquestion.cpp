// The clock question from outside: a scanner or a held key typing into it
// never saves, and a clock set or moved while the question stands is
// answered for the reading the user saw, not the one the save would date.
#include "app/pages/common/ClockDoubtQuestion.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "core/ui/Prompt.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QtTest>

using namespace orvanta;

namespace {

const QDateTime kAtkQuestionSeen(QDate(2026, 3, 14), QTime(9, 0));
const QString kAtkQuestionSchool = QStringLiteral("/tmp/attack-clock-question-school.sqlite3");
constexpr qint64 kAtkQuestionDay = 86400;

// A desk started with its clock `offset` seconds from the time the school
// was last seen under a believed clock.
void atkQuestionDeskAt(qint64 offset)
{
    ClockTrust &trust = ClockTrust::instance();
    trust.forget();
    Clock::setFixed(kAtkQuestionSeen);
    const ClockTrust::Settled kept = trust.settleOpen(kAtkQuestionSchool, {}, {}, true);
    trust.forget();
    Clock::setFixed(kAtkQuestionSeen.addSecs(offset));
    (void)trust.settleOpen(kAtkQuestionSchool, kept.latest, kept.believed, false);
}

} // namespace

class TestAttackClockQuestion : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void keysTypedIntoTheQuestionNeverSave_data();
    void keysTypedIntoTheQuestionNeverSave();
    void clockMovedWhileTheQuestionStands_data();
    void clockMovedWhileTheQuestionStands();
};

void TestAttackClockQuestion::cleanup()
{
    Prompt::clearResponder();
    ClockDoubtQuestion::newSignIn();
    ClockTrust::instance().forget();
    Clock::reset();
}

void TestAttackClockQuestion::keysTypedIntoTheQuestionNeverSave_data()
{
    QTest::addColumn<QString>("typed"); // characters, then the key below
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("repeats"); // auto-repeated presses after the first
    QTest::newRow("Enter") << QString() << int(Qt::Key_Enter) << 0;
    QTest::newRow("Return") << QString() << int(Qt::Key_Return) << 0;
    QTest::newRow("a scanner's code and Return") << QStringLiteral("ADM-0042") << int(Qt::Key_Return) << 0;
    QTest::newRow("Return held down") << QString() << int(Qt::Key_Return) << 12;
    QTest::newRow("Space on the focused answer") << QString() << int(Qt::Key_Space) << 0;
    QTest::newRow("the first letter of the answer to save")
        << QStringLiteral("S") << int(Qt::Key_Return) << 0;
    QTest::newRow("Escape") << QString() << int(Qt::Key_Escape) << 0;
}

// The box the question shows, as the user's desk builds it, under keys a
// barcode scanner or a held key types into it: nothing of it is "Save".
void TestAttackClockQuestion::keysTypedIntoTheQuestionNeverSave()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, repeats);
    atkQuestionDeskAt(-365 * kAtkQuestionDay);
    PromptRequest asked;
    Prompt::setResponder([&asked](const PromptRequest &request) {
        asked = request;
        return PromptAnswer::pressed(QMessageBox::Cancel);
    });
    QVERIFY(!ClockDoubtQuestion::maySave(nullptr));
    QVERIFY(!asked.text.isEmpty());
    Prompt::clearResponder();

    std::unique_ptr<QMessageBox> box(Prompt::questionBox(asked));
    QVERIFY(box);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : box.get();
    for (const QChar c : typed)
        QTest::keyClick(focused, c.toLatin1());
    const QString before = box->isVisible() ? QString() : QStringLiteral("closed by the typed text");
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box.get(), Qt::Key(key));
    for (int i = 0; i < repeats && box->isVisible(); ++i) {
        QKeyEvent held(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : box.get(), &held);
    }
    QVERIFY2(!box->isVisible(), "the key left the question open");
    QAbstractButton *clicked = box->clickedButton();
    const QMessageBox::StandardButton answer
        = clicked ? box->standardButton(clicked) : QMessageBox::StandardButton(box->result());
    QVERIFY2(answer != QMessageBox::Save, qPrintable(QStringLiteral("saved %1").arg(before)));
}

void TestAttackClockQuestion::clockMovedWhileTheQuestionStands_data()
{
    QTest::addColumn<qint64>("startedAt"); // from the school's believed time
    QTest::addColumn<qint64>("setTo");     // while the first question stands
    QTest::addColumn<int>("questions");    // asked before the save goes on
    QTest::addColumn<bool>("answerHolds"); // the next save asks nothing
    // The user set the clock right while the question stood: the save goes
    // on, dated by a right clock, and nothing is kept of the answer.
    QTest::newRow("set right meanwhile") << -365 * kAtkQuestionDay << qint64(60) << 1 << true;
    // A minute passes as the user reads: the answer holds for that reading.
    QTest::newRow("a minute passes") << -365 * kAtkQuestionDay << -365 * kAtkQuestionDay + 60 << 1 << true;
    // Moved to another wrong day: the save would carry a date the question
    // did not name; asked again, naming it.
    QTest::newRow("moved to another wrong day")
        << -365 * kAtkQuestionDay << -30 * kAtkQuestionDay << 2 << true;
    QTest::newRow("a year ahead set back a year behind")
        << 365 * kAtkQuestionDay << -365 * kAtkQuestionDay << 2 << true;
    // Within the same wrong day, by hours: a jump, asked again.
    QTest::newRow("moved by hours within the day")
        << -365 * kAtkQuestionDay << -365 * kAtkQuestionDay + 5 * 3600 << 2 << true;
}

void TestAttackClockQuestion::clockMovedWhileTheQuestionStands()
{
    QFETCH(qint64, startedAt);
    QFETCH(qint64, setTo);
    QFETCH(int, questions);
    QFETCH(bool, answerHolds);
    atkQuestionDeskAt(startedAt);
    QStringList texts;
    Prompt::setResponder([&](const PromptRequest &request) {
        texts << request.text;
        if (texts.size() == 1)
            Clock::setFixed(kAtkQuestionSeen.addSecs(setTo));
        return PromptAnswer::pressed(QMessageBox::Save);
    });
    QVERIFY(ClockDoubtQuestion::maySave(nullptr));
    QCOMPARE(texts.size(), questions);
    // The last question asked named the reading the save is dated by.
    const QDateTime dated = Clock::now();
    if (ClockTrust::instance().doubt().isDoubt()) {
        QVERIFY2(texts.last().contains(dated.date().toString(QStringLiteral("d MMM yyyy"))),
            qPrintable(texts.last()));
    }
    QVERIFY(ClockDoubtQuestion::maySave(nullptr));
    QCOMPARE(texts.size() == questions, answerHolds);
}

QTEST_MAIN(TestAttackClockQuestion)
#include "tst_attackclockquestion.moc"
