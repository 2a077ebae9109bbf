#include "core/database/DatabaseManager.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace orvanta;

// Named, not anonymous: this file may be compiled in one batch with the
// scanner's own tests, whose helpers are file-local.
namespace attackscanner {

BarcodeScannerService *service()
{
    return BarcodeScannerService::instance();
}

int storedPunches()
{
    return test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")).toInt();
}

// Key presses stamped as the platform stamps them (a key clock of 32 bits,
// learnt from one of its own events) plus an offset of the test's choosing:
// a key clock that jumped, or one about to wrap.
class KeyClock : public QObject
{
public:
    explicit KeyClock(QWindow *window)
        : m_window(window)
    {
        m_window->installEventFilter(this);
        QTest::keyClick(m_window, Qt::Key_Shift);
        m_window->removeEventFilter(this);
        m_since.start();
    }

    // The platform's time now.
    quint64 now() const { return m_platformNow + quint64(m_since.elapsed()); }

    // Keys pressed from now on are stamped `ms` later (earlier when
    // negative) than the platform's time.
    void shift(qint64 ms) { m_offset += ms; }

    // Makes the scanner forget its key clock and learn this one from keys
    // delivered on time, a while apart, as a desk types before it scans.
    void teach()
    {
        service()->forgetKeyClock();
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                QTest::qWait(1100);
            press(Qt::Key_Shift, QString(), now());
        }
    }

    // A key pressed at the platform's time `at`, delivered now. `zero`:
    // stamped 0, as a key the platform did not stamp.
    void press(Qt::Key key, const QString &text, quint64 at, bool zero = false)
    {
        const quint64 stamp = zero ? 0 : quint64(quint32(at + quint64(m_offset)));
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        down.setTimestamp(stamp);
        QCoreApplication::sendEvent(m_window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        up.setTimestamp(stamp);
        QCoreApplication::sendEvent(m_window, &up);
    }

    // Each key of `keys` from `first` on, `gapMs` apart, then Return, all
    // delivered now. Before the key at `shiftAt` (keys.size(): the Return)
    // the key clock moves by `shiftMs`; the key at `zeroAt` is stamped 0.
    // Keys before `from` are left out (delivered earlier).
    void type(const QString &keys, quint64 first, quint64 gapMs, int shiftAt = -1, qint64 shiftMs = 0,
        int zeroAt = -1, int from = 0, int to = -1)
    {
        const int end = to < 0 ? int(keys.size()) + 1 : to;
        for (int i = from; i < end; ++i) {
            if (i == shiftAt)
                shift(shiftMs);
            const quint64 at = first + gapMs * quint64(i);
            if (i == keys.size())
                press(Qt::Key_Return, QStringLiteral("\r"), at, i == zeroAt);
            else
                press(Qt::Key(keys.at(i).toUpper().unicode()), QString(keys.at(i)), at, i == zeroAt);
        }
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            m_platformNow = static_cast<QKeyEvent *>(event)->timestamp();
        return false;
    }

private:
    QWindow *m_window;
    quint64 m_platformNow = 0;
    QElapsedTimer m_since;
    qint64 m_offset = 0;
};

struct WordsOfDrops
{
    WordsOfDrops()
    {
        previous = ActionSteps::setDroppedWordHandler(
            [this](const ActionSteps::Member &, const QString &word) { words << word; });
    }
    ~WordsOfDrops() { ActionSteps::setDroppedWordHandler(previous); }
    QStringList words;
    ActionSteps::DroppedWordHandler previous;
};

} // namespace attackscanner

using namespace attackscanner;

class TestAttackScanner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keysDuringABatch_data();
    void keysDuringABatch();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAttackScanner::initTestCase()
{
    service()->installOn(qApp);
}

void TestAttackScanner::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    test::insertLearner(QStringLiteral("ADM-2026-014"), QStringLiteral("Wanjiru Fourteen"));
    test::insertLearner(QStringLiteral("ADM-2026-015"), QStringLiteral("Otieno Fifteen"));
}

void TestAttackScanner::cleanup()
{
    test::signInAs(QString(), QString(), 0, QString());
    Clock::reset();
    env.reset();
}

// A batch holds the window's thread for 3 s (at school: from 08:04 to
// 08:20) while keys are pressed; they are delivered back to back as it ends
// (the clock then reads `deliveredAt`). Each shape ends as:
//   stored  - every card a punch of the moment its first key was pressed,
//             in the school the batch began in;
//   typed   - no punch, no word: the text and its Return are the field's;
//   told    - no punch, Return kept back, the desk told to scan it again;
//   dropped - no punch, the gate's word says why.
void TestAttackScanner::keysDuringABatch_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QTime>("deliveredAt");
    QTest::addColumn<int>("dayAfter"); // the batch ends on the next day
    QTest::addColumn<QString>("outcome");
    const QTime at820(8, 20);
    // A person typing an admission number into a search field.
    QTest::newRow("typed at 180 ms a key") << "typed180" << at820 << 0 << "typed";
    QTest::newRow("typed at 120 ms a key") << "typed120" << at820 << 0 << "typed";
    QTest::newRow("typed at 95 ms a key") << "typed95" << at820 << 0 << "typed";
    QTest::newRow("two cards back to back") << "twoCards" << at820 << 0 << "stored";
    QTest::newRow("a card straddling the batch's start") << "straddleStart" << at820 << 0 << "stored";
    QTest::newRow("a card straddling the batch's end") << "straddleEnd" << at820 << 0 << "stored";
    // Read at 23:59:58, stored on its own day.
    QTest::newRow("a batch past midnight") << "" << QTime(0, 0, 1) << 1 << "stored";
    // Read at 14:59:58: an arrival, not a departure.
    QTest::newRow("a batch past the departure hour") << "" << QTime(15, 0, 1) << 0 << "stored";
    // The usual delay taught wrong: a slow first delivery after start is
    // only proposed; keys delivered as a rule teach the usual.
    QTest::newRow("a slow first delivery after start") << "slowFirst" << at820 << 0 << "stored";
    // Keys 1.1 s apart delivered with one delay 16 minutes longer than the
    // usual (a key clock gone back, or a desk's habit behind the same hold
    // twice) become the usual: typed text still never forms a burst...
    QTest::newRow("a 16-minute usual installed, then typed text") << "huge+typed" << at820 << 0 << "typed";
    // ...and a card delivered as a rule is sooner than keys ever are.
    QTest::newRow("a 16-minute usual installed, then a card") << "huge+card" << at820 << 0 << "told";
    // A usual as long as the batch: the queued card looks on time.
    QTest::newRow("a usual as long as the batch installed, then a card") << "batchLong+card" << at820 << 0
                                                                        << "stored";
    // The key clock jumps. Back by 1 s within the card or before its
    // Return: when its keys were pressed is not known.
    QTest::newRow("key clock back 1 s within the card") << "back1sWithin" << at820 << 0 << "told";
    QTest::newRow("key clock back 1 s before the Return") << "back1sReturn" << at820 << 0 << "told";
    QTest::newRow("key clock back 0.3 s within the card") << "back300Within" << at820 << 0 << "told";
    QTest::newRow("key clock back 23 h 59 m before the card") << "back2359" << at820 << 0 << "told";
    QTest::newRow("key clock on 23 h 59 m before the card") << "on2359" << at820 << 0 << "told";
    QTest::newRow("key clock on 2^31 ms before the card") << "on2p31" << at820 << 0 << "told";
    QTest::newRow("key clock back 2^31 ms before the card") << "back2p31" << at820 << 0 << "told";
    QTest::newRow("key clock wraps between the last key and Return") << "wrapReturn" << at820 << 0
                                                                    << "stored";
    // A key the platform did not stamp ends any burst: what is left of
    // the card is typed text.
    QTest::newRow("an unstamped key within the card") << "zeroWithin" << at820 << 0 << "typed";
    QTest::newRow("a sandbox opened by the batch") << "sandbox" << at820 << 0 << "dropped";
    QTest::newRow("another school opened by the batch") << "otherSchool" << at820 << 0 << "dropped";
    QTest::newRow("signed out during the batch") << "signOut" << at820 << 0 << "dropped";
    QTest::newRow("signed out and another user in during the batch") << "otherUser" << at820 << 0
                                                                     << "dropped";
}

void TestAttackScanner::keysDuringABatch()
{
    QFETCH(QString, shape);
    QFETCH(QTime, deliveredAt);
    QFETCH(int, dayAfter);
    QFETCH(QString, outcome);
    test::signInAs(QStringLiteral("Principal"));
    QLineEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.activateWindow();
    field.setFocus();
    QSignalSpy returns(&field, &QLineEdit::returnPressed);
    KeyClock keys(field.windowHandle());
    WordsOfDrops dropped;
    // The platform's key clock of an offscreen test begins with the test.
    QTRY_VERIFY_WITH_TIMEOUT(keys.now() > 5000, 10000);

    const QString card = QStringLiteral("ADM-2026-014");
    const QString second = QStringLiteral("ADM-2026-015");
    const qint64 day = 24LL * 60 * 60 * 1000;
    const qint64 halfWrap = qint64(1) << 31;
    // The wrap falls 1.5 s into the batch (teaching takes 2.2 s).
    quint64 wrapsAt = 0;
    if (shape == QLatin1String("wrapReturn")) {
        wrapsAt = keys.now() + 3800;
        keys.shift(qint64((quint64(1) << 32) - wrapsAt));
        keys.teach();
    } else if (shape == QLatin1String("slowFirst")) {
        // Typed while the program started: 5 s late, then as a rule.
        // Past the opening of the school (a hold of the thread).
        QTest::qWait(1100);
        service()->forgetKeyClock();
        keys.press(Qt::Key_Shift, QString(), keys.now() - 5000);
        keys.press(Qt::Key_Shift, QString(), keys.now());
        QTest::qWait(1100);
        keys.press(Qt::Key_Shift, QString(), keys.now());
    } else {
        keys.teach();
    }
    if (shape.startsWith(QLatin1String("huge")) || shape.startsWith(QLatin1String("batchLong"))) {
        const quint64 longer = shape.startsWith(QLatin1String("huge")) ? 16 * 60 * 1000 : 2700;
        keys.press(Qt::Key_Shift, QString(), keys.now() - longer);
        QTest::qWait(1100);
        keys.press(Qt::Key_Shift, QString(), keys.now() - longer);
        QTest::qWait(1100);
    }

    QSignalSpy told(service(), &BarcodeScannerService::barcodeNotification);
    const QDate today = Clock::today();
    Clock::setFixed(QDateTime(today, QTime(8, 4)));
    const quint64 batchBegan = keys.now();
    QList<quint64> firstKeys;
    if (shape == QLatin1String("straddleStart")) {
        // Its first four keys delivered at once, the rest behind the batch.
        firstKeys << batchBegan - 24;
        keys.type(card, firstKeys.first(), 8, -1, 0, -1, 0, 4);
    }
    {
        const ActionSteps::Scope batch;
        QTest::qWait(3000);
        if (shape == QLatin1String("sandbox"))
            env->freshDatabase(QStringLiteral("sandbox.sqlite3"));
        else if (shape == QLatin1String("otherSchool"))
            env->freshDatabase(QStringLiteral("other.sqlite3"));
        else if (shape == QLatin1String("signOut"))
            test::signInAs(QString(), QString(), 0, QString());
        else if (shape == QLatin1String("otherUser"))
            test::signInAs(QStringLiteral("Teacher"), QStringLiteral("Juma Otieno"), 9, QStringLiteral("juma"));
        Clock::setFixed(QDateTime(today.addDays(dayAfter), deliveredAt));
    }
    const quint64 delivered = keys.now();
    const quint64 readFrom = batchBegan + 300;

    if (shape.startsWith(QLatin1String("typed")) || shape == QLatin1String("huge+typed")) {
        const quint64 gap = shape == QLatin1String("typed120") ? 120 : shape == QLatin1String("typed95") ? 95 : 180;
        keys.type(card, readFrom, gap);
    } else if (shape == QLatin1String("straddleStart")) {
        keys.type(card, firstKeys.first(), 8, -1, 0, -1, 4);
    } else if (shape == QLatin1String("straddleEnd")) {
        // Its first six keys queued, the rest pressed as they arrive.
        firstKeys << delivered - 48;
        keys.type(card, firstKeys.first(), 8, -1, 0, -1, 0, 6);
        keys.type(card, firstKeys.first(), 8, -1, 0, -1, 6);
    } else if (shape == QLatin1String("twoCards")) {
        firstKeys << readFrom << readFrom + 13 * 8 + 40;
        keys.type(card, firstKeys.at(0), 8);
        keys.type(second, firstKeys.at(1), 8);
    } else if (shape == QLatin1String("wrapReturn")) {
        // The last key 4 ms before the wrap, the Return 4 ms after it.
        firstKeys << wrapsAt - 4 - 8 * quint64(card.size());
        keys.type(card, firstKeys.first(), 8);
    } else {
        int shiftAt = -1;
        qint64 shiftMs = 0;
        int zeroAt = -1;
        if (shape == QLatin1String("back1sWithin"))
            shiftAt = 6, shiftMs = -1000;
        else if (shape == QLatin1String("back1sReturn"))
            shiftAt = int(card.size()), shiftMs = -1000;
        else if (shape == QLatin1String("back300Within"))
            shiftAt = 6, shiftMs = -300;
        else if (shape == QLatin1String("back2359"))
            shiftAt = 0, shiftMs = -(day - 60 * 1000);
        else if (shape == QLatin1String("on2359"))
            shiftAt = 0, shiftMs = day - 60 * 1000;
        else if (shape == QLatin1String("on2p31"))
            shiftAt = 0, shiftMs = halfWrap;
        else if (shape == QLatin1String("back2p31"))
            shiftAt = 0, shiftMs = -halfWrap;
        else if (shape == QLatin1String("zeroWithin"))
            zeroAt = 6;
        firstKeys << readFrom;
        keys.type(card, readFrom, 8, shiftAt, shiftMs, zeroAt);
    }
    QCoreApplication::processEvents();

    // Each card's own moment: the clock at delivery less the time since
    // its first key, counted on the platform's clock.
    const QDateTime deliveredClock(today.addDays(dayAfter), deliveredAt);
    const auto ownMoment
        = [&](int i) { return deliveredClock.addMSecs(-qint64(delivered - firstKeys.at(i))); };
    int scanAgain = 0;
    for (const QList<QVariant> &said : std::as_const(told))
        scanAgain += said.first().toString().contains(QLatin1String("Scan it again")) ? 1 : 0;

    if (outcome == QLatin1String("stored")) {
        QCOMPARE(storedPunches(), int(firstKeys.size()));
        for (int i = 0; i < firstKeys.size(); ++i) {
            const QDateTime stored = QDateTime::fromString(
                test::scalarOf(QStringLiteral("SELECT punch_timestamp FROM biometric_punch_logs "
                                              "WHERE device_user_id = '%1'")
                                   .arg(i == 0 ? card : second))
                    .toString(),
                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // In whole seconds as stored, a few ms either way for delivery.
            const qint64 below = stored.msecsTo(ownMoment(i));
            // Equal delays on keys 1 s apart are all the scanner can learn
            // a key clock by: a key clock gone back looks the same.
            if (shape == QLatin1String("batchLong+card"))
                QEXPECT_FAIL("", "a usual delay as long as the batch makes its queued card look on time: stored "
                                 "at the moment it is delivered",
                    Abort);
            QVERIFY2(below > -100 && below < 1100,
                qPrintable(QStringLiteral("card %1 stored at %2, read at %3")
                               .arg(i)
                               .arg(stored.toString(Qt::ISODate), ownMoment(i).toString(Qt::ISODateWithMs))));
        }
        QCOMPARE(returns.count(), 0);
        QCOMPARE(scanAgain, 0);
    } else if (outcome == QLatin1String("typed")) {
        QCOMPARE(storedPunches(), 0);
        QCOMPARE(returns.count(), 1);
        QCOMPARE(scanAgain, 0);
        QVERIFY(dropped.words.isEmpty());
    } else if (outcome == QLatin1String("told")) {
        QCOMPARE(storedPunches(), 0);
        QCOMPARE(returns.count(), 0);
        QCOMPARE(scanAgain, 1);
    } else {
        QCOMPARE(storedPunches(), 0);
        QCOMPARE(returns.count(), 0);
        QCOMPARE(dropped.words.size(), 1);
        QVERIFY2(dropped.words.first().startsWith(QLatin1String("A card scan of ")), qPrintable(dropped.words.first()));
    }
    QVERIFY(field.text().endsWith(shape == QLatin1String("twoCards") ? second : card));
}

QTEST_MAIN(TestAttackScanner)
#include "tst_attackscanner.moc"
