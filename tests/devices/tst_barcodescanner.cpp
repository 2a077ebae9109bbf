#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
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
#include <cstring>
#include <sqlite3.h>

using namespace orvanta;

namespace {

BarcodeScannerService *scanner()
{
    return BarcodeScannerService::instance();
}

int punchRows()
{
    return test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")).toInt();
}

// Counts, while it lives, the rows the school's connection stepped over in
// whole-table scans of the library catalogue.
class CatalogueScans
{
public:
    CatalogueScans()
        : m_handle(sqliteHandleOf(QSqlDatabase::database(DatabaseManager::instance().connectionName())))
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_PROFILE, &CatalogueScans::profiled, this);
    }
    ~CatalogueScans() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    CatalogueScans(const CatalogueScans &) = delete;
    CatalogueScans &operator=(const CatalogueScans &) = delete;

    int steps = 0;

private:
    static int profiled(unsigned, void *self, void *statement, void *)
    {
        auto *stmt = static_cast<sqlite3_stmt *>(statement);
        const char *sql = sqlite3_sql(stmt);
        if (sql && std::strstr(sql, "library_books"))
            static_cast<CatalogueScans *>(self)->steps
                += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
        return 0;
    }

    sqlite3 *m_handle;
};

// Key presses stamped with moments of the test's choosing, on the clock the
// platform stamps its own key events with (learnt from one of them), as a
// keyboard or a scanner types them and the window's thread takes them,
// perhaps long after.
class StampedKeys : public QObject
{
public:
    explicit StampedKeys(QWindow *window)
        : m_window(window)
    {
        m_window->installEventFilter(this);
        QTest::keyClick(m_window, Qt::Key_Shift);
        m_window->removeEventFilter(this);
        m_since.start();
    }

    // The platform's time now.
    quint64 now() const { return m_platformNow + quint64(m_since.elapsed()); }

    // From now on keys are stamped on a key clock of 32 bits that wraps to
    // 0 as the platform's time reaches `at`, as X11's does every 49.7 days.
    void wrapKeyClockAt(quint64 at) { m_wrapsAt = at; }
    // From the `afterKeys`-th key typed next on, keys are stamped `ms`
    // later (earlier when negative): the key clock jumped.
    void jumpKeyClock(qint64 ms, int afterKeys)
    {
        m_jumpMs = ms;
        m_jumpAfter = afterKeys;
    }
    // Makes the scanner forget its key clock and learn this one from keys
    // delivered on time, a while apart, as a desk types before it scans.
    void teach()
    {
        scanner()->forgetKeyClock();
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                QTest::qWait(1100);
            press(Qt::Key_Shift, QString(), now());
        }
    }

    // Delivers each key of `keys`, then Return, stamped `gapMs` apart with
    // the Return pressed `endedMsAgo`, all at once; returns when the first
    // was pressed. A keyboard that does not stamp its keys (`stamped`
    // false) stamps them 0.
    quint64 type(const QString &keys, quint64 endedMsAgo, quint64 gapMs, bool stamped = true)
    {
        const quint64 first = now() - endedMsAgo - gapMs * quint64(keys.size());
        quint64 at = first;
        int typed = 0;
        for (const QChar c : keys) {
            if (typed++ == m_jumpAfter) {
                m_jumped += m_jumpMs;
                m_jumpAfter = -1;
            }
            press(Qt::Key(c.toUpper().unicode()), QString(c), stamped ? at : 0);
            at += gapMs;
        }
        press(Qt::Key_Return, QStringLiteral("\r"), stamped ? at : 0);
        return first;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            m_platformNow = static_cast<QKeyEvent *>(event)->timestamp();
        return false;
    }

private:
    // The stamp of a key pressed at the platform's time `at` (0: none).
    quint64 stampOf(quint64 at) const
    {
        if (at == 0)
            return 0;
        const quint64 stamp = at + quint64(m_jumped) + (m_wrapsAt > 0 ? (quint64(1) << 32) - m_wrapsAt : 0);
        return m_wrapsAt > 0 || m_jumped != 0 ? quint64(quint32(stamp)) : stamp;
    }

    void press(Qt::Key key, const QString &text, quint64 at)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        down.setTimestamp(stampOf(at));
        QCoreApplication::sendEvent(m_window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        up.setTimestamp(stampOf(at));
        QCoreApplication::sendEvent(m_window, &up);
    }

    QWindow *m_window;
    quint64 m_platformNow = 0;
    QElapsedTimer m_since;
    quint64 m_wrapsAt = 0;
    qint64 m_jumped = 0;
    qint64 m_jumpMs = 0;
    int m_jumpAfter = -1;
};

// The word the gate says as it drops held work, heard while it lives.
struct DroppedWords
{
    DroppedWords()
    {
        previous = ActionSteps::setDroppedWordHandler(
            [this](const ActionSteps::Member &, const QString &word) { words << word; });
    }
    ~DroppedWords() { ActionSteps::setDroppedWordHandler(previous); }
    QStringList words;
    ActionSteps::DroppedWordHandler previous;
};

} // namespace

class TestBarcodeScanner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dispatch_data();
    void dispatch();
    void learnerScanFromScannerPunches();
    void receiptBarcodeOfALearnerAdmittedSince();
    void keyBursts_data();
    void keyBursts();
    void keysAreJudgedByWhenTheyWerePressed_data();
    void keysAreJudgedByWhenTheyWerePressed();
    void aCardScannedDuringAnActionKeepsItsMomentAndSchool_data();
    void aCardScannedDuringAnActionKeepsItsMomentAndSchool();
    void aScanQueuedBehindOtherQueuedKeysIsNoScanOfTheMomentItIsRead_data();
    void aScanQueuedBehindOtherQueuedKeysIsNoScanOfTheMomentItIsRead();
    void cardsScannedDuringABatchAreScansOfTheirOwnMoment_data();
    void cardsScannedDuringABatchAreScansOfTheirOwnMoment();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestBarcodeScanner::initTestCase()
{
    scanner()->installOn(qApp);
    scanner()->installOn(nullptr);
    // The desk has typed before it scans (its sign-in): the scanner knows
    // how keys are delivered as a rule.
    QLineEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    StampedKeys(field.windowHandle()).teach();
}

void TestBarcodeScanner::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    const int first = test::insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Baraka One"));
    test::insertLearner(QStringLiteral("ADM-12"), QStringLiteral("Baraka Twelve"));
    QVERIFY(test::execSql(
        QStringLiteral("UPDATE students SET nemis_upi = 'UPI-777' WHERE admission_no = 'ADM-12'")));
    FeeTransactionRecord payment;
    payment.studentId = first;
    payment.receiptNo = QStringLiteral("RCT-2026-0001");
    payment.txType = QStringLiteral("PAYMENT");
    payment.paymentMethod = QStringLiteral("Cash");
    payment.amount = 2500;
    QString error;
    QVERIFY2(DatabaseManager::instance().recordFeeTransaction(payment, &error), qPrintable(error));
    // A number kept as an older ledger wrote it, in mixed case.
    FeeTransactionRecord imported = payment;
    imported.studentId = test::insertLearner(QStringLiteral("ADM-77"), QStringLiteral("Zawadi Imported"));
    imported.receiptNo = QStringLiteral("Rct-Imp-\u00e47");
    imported.amount = 100;
    QVERIFY2(DatabaseManager::instance().recordFeeTransaction(imported, &error), qPrintable(error));
    LibraryBookRecord book;
    book.isbn = QStringLiteral("978-9966-25-111-2");
    book.title = QStringLiteral("Blossoms of the Savannah");
    book.totalCopies = 4;
    book.availableCopies = 3;
    QVERIFY(DatabaseManager::instance().saveLibraryBook(book, &error));
    // A catalogue of a few books, one kept under a code of the library's
    // own in mixed case.
    for (const QString &code : {QStringLiteral("978-0-14-118776-1"), QStringLiteral("Lib-Ref-\u00e40042"),
             QStringLiteral("978-9966-46-840-9")}) {
        book.isbn = code;
        book.title = QStringLiteral("Book ") + code;
        book.totalCopies = 1;
        book.availableCopies = 1;
        QVERIFY(DatabaseManager::instance().saveLibraryBook(book, &error));
    }
}

void TestBarcodeScanner::cleanup()
{
    env.reset();
}

void TestBarcodeScanner::dispatch_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("signal");

    const QString receipt
        = QStringLiteral("Scanned Receipt RCT-2026-0001 — Baraka One (KES 2500.00 via Cash)");
    QTest::newRow("receipt number") << " rct-2026-0001 " << receipt << "receipt";
    QTest::newRow("A4 receipt QR") << "ORVANTA|RECEIPT|RCT-2026-0001|ADM-1|2500.00" << receipt << "receipt";
    QTest::newRow("A4 receipt barcode") << "RCT-2026-0001-ADM-1" << receipt << "receipt";
    QTest::newRow("A4 receipt QR in lower case")
        << "orvanta|receipt|rct-2026-0001|adm-1|2500.00" << receipt << "receipt";
    QTest::newRow("A4 receipt barcode in lower case") << "rct-2026-0001-adm-1" << receipt << "receipt";
    const QString importedReceipt
        = QStringLiteral("Scanned Receipt Rct-Imp-\u00e47 — Zawadi Imported (KES 100.00 via Cash)");
    QTest::newRow("mixed-case number scanned in capitals")
        << QStringLiteral("RCT-IMP-\u00c47") << importedReceipt << "receipt";
    QTest::newRow("mixed-case number in a barcode")
        << QStringLiteral("rct-imp-\u00e47-adm-77") << importedReceipt << "receipt";
    QTest::newRow("A4 barcode with another learner's number is not the receipt")
        << "RCT-2026-0001-ADM-12"
        << "Scanned Code: RCT-2026-0001-ADM-12"
        << "";
    QTest::newRow("the number before a dash is not the receipt") << "RCT-2026-0001-"
                                                                 << "Scanned Code: RCT-2026-0001-"
                                                                 << "";
    QTest::newRow("QR of a receipt no longer in the ledger names its learner")
        << "ORVANTA|RECEIPT|RCT-2026-0099|ADM-12|100.00"
        << "Scanned Learner ID Card: Baraka Twelve (ADM-12 — Grade 4, Balance: KES 0.00)"
        << "learner";
    QTest::newRow("a longer receipt number is not the receipt") << "RCT-2026-00012"
                                                                << "Scanned Code: RCT-2026-00012"
                                                                << "";
    QTest::newRow("ADM-12 is never ADM-1")
        << "ADM-12"
        << "Scanned Learner ID Card: Baraka Twelve (ADM-12 — Grade 4, Balance: KES 0.00)"
        << "learner";
    QTest::newRow("UPI") << "upi-777"
                         << "Scanned Learner ID Card: Baraka Twelve (ADM-12 — Grade 4, Balance: KES 0.00)"
                         << "learner";
    QTest::newRow("learner card with fee balance")
        << "ADM-1"
        << "Scanned Learner ID Card: Baraka One (ADM-1 — Grade 4, Balance: KES -2500.00)"
        << "learner";
    QTest::newRow("book")
        << "978-9966-25-111-2"
        << "Scanned Library Book: Blossoms of the Savannah (ISBN 978-9966-25-111-2 — 3 copies "
           "available)"
        << "book";
    const QString referenceBook = QStringLiteral(
        "Scanned Library Book: Book Lib-Ref-\u00e40042 (ISBN Lib-Ref-\u00e40042 \u2014 1 copies available)");
    QTest::newRow("book code in capitals") << QStringLiteral("LIB-REF-\u00c40042") << referenceBook << "book";
    QTest::newRow("book code in small letters")
        << QStringLiteral("lib-ref-\u00e40042") << referenceBook << "book";
    QTest::newRow("book in a payload")
        << "ORVANTA|BOOK|978-9966-25-111-2"
        << "Scanned Library Book: Blossoms of the Savannah (ISBN 978-9966-25-111-2 — 3 copies "
           "available)"
        << "book";
    QTest::newRow("a longer code is not the book") << "978-9966-25-111-22"
                                                   << "Scanned Code: 978-9966-25-111-22"
                                                   << "";
    QTest::newRow("unknown") << "HELLO-1"
                             << "Scanned Code: HELLO-1"
                             << "";
    QTest::newRow("white space") << "  \t "
                                 << ""
                                 << "none";
}

void TestBarcodeScanner::dispatch()
{
    QFETCH(QString, payload);
    QFETCH(QString, summary);
    QFETCH(QString, signal);
    QSignalSpy receipts(scanner(), &BarcodeScannerService::feeReceiptScanned);
    QSignalSpy learners(scanner(), &BarcodeScannerService::studentCardScanned);
    QSignalSpy books(scanner(), &BarcodeScannerService::libraryBookScanned);
    QSignalSpy notices(scanner(), &BarcodeScannerService::barcodeNotification);

    const CatalogueScans scans;
    QCOMPARE(scanner()->dispatchPayload(payload, false), summary);
    // A scan compares the catalogue's ISBNs in their key form (a typed
    // "978-9966-…" is its barcode "9789966…"), which no index of the file
    // holds: it reads the catalogue once, never once per value it names.
    QVERIFY2(scans.steps <= test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM library_books")).toInt(),
        qPrintable(QString::number(scans.steps)));
    QCOMPARE(receipts.count(), signal == QLatin1String("receipt") ? 1 : 0);
    QCOMPARE(learners.count(), signal == QLatin1String("learner") ? 1 : 0);
    QCOMPARE(books.count(), signal == QLatin1String("book") ? 1 : 0);
    QCOMPARE(notices.count(), signal == QLatin1String("none") ? 0 : 1);
    if (!notices.isEmpty())
        QCOMPARE(notices.at(0).at(0).toString(), summary);
    if (!learners.isEmpty())
        QCOMPARE(learners.at(0).at(1).toString(), payload.trimmed());
    // Only a scan from a device records a punch.
    QCOMPARE(punchRows(), 0);
}

// The longest admission number is kept between scans: a learner admitted
// since, with a longer number, still has the receipt barcodes found.
void TestBarcodeScanner::receiptBarcodeOfALearnerAdmittedSince()
{
    QCOMPARE(scanner()->dispatchPayload(QStringLiteral("RCT-2026-0001-ADM-1"), false).left(15),
        QStringLiteral("Scanned Receipt"));
    FeeTransactionRecord payment;
    payment.studentId
        = test::insertLearner(QStringLiteral("ADM-2026-LONG-0001"), QStringLiteral("Imani Long"));
    payment.receiptNo = QStringLiteral("RCT-2026-0002");
    payment.txType = QStringLiteral("PAYMENT");
    payment.paymentMethod = QStringLiteral("Cash");
    payment.amount = 300;
    QString error;
    QVERIFY2(DatabaseManager::instance().recordFeeTransaction(payment, &error), qPrintable(error));
    QCOMPARE(scanner()->dispatchPayload(QStringLiteral("RCT-2026-0002-ADM-2026-LONG-0001"), false),
        QStringLiteral("Scanned Receipt RCT-2026-0002 \u2014 Imani Long (KES 300.00 via Cash)"));
}

void TestBarcodeScanner::learnerScanFromScannerPunches()
{
    scanner()->dispatchPayload(QStringLiteral("ADM-12"), true);
    QCOMPARE(punchRows(), 1);
    QCOMPARE(test::scalarOf(
                 QStringLiteral("SELECT device_name || '/' || device_endpoint || '/' || device_user_id || "
                                "'/' || verify_mode FROM biometric_punch_logs"))
                 .toString(),
        QStringLiteral("2D QR / Barcode Scanner/USB_HID:BARCODE_QR_WEDGE/ADM-12/QR_BARCODE"));
}

void TestBarcodeScanner::keyBursts_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("pauseBeforeReturnMs");
    QTest::addColumn<bool>("dispatched");
    QTest::newRow("learner card") << "ADM-0012" << 0 << true;
    QTest::newRow("lower-case prefix") << "adm-0012" << 0 << true;
    QTest::newRow("receipt QR") << "ORVANTA|RCT-1|ADM-1|KES-5" << 0 << true;
    QTest::newRow("six characters") << "ADM-12" << 0 << false;
    QTest::newRow("invoice prefix") << "INV-2026-0001" << 0 << false;
    QTest::newRow("typed slowly") << "ADM-0012" << 120 << false;
}

void TestBarcodeScanner::keyBursts()
{
    QFETCH(QString, keys);
    QFETCH(int, pauseBeforeReturnMs);
    QFETCH(bool, dispatched);
    QLineEdit field;
    field.setObjectName(QStringLiteral("searchEdit"));
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.activateWindow();
    field.setFocus();
    QSignalSpy notices(scanner(), &BarcodeScannerService::barcodeNotification);
    QSignalSpy returns(&field, &QLineEdit::returnPressed);

    // Keys reach the window first, as the platform delivers them.
    QWindow *window = field.windowHandle();
    for (const QChar c : keys)
        QTest::keyClick(window, c.toLatin1());
    if (pauseBeforeReturnMs > 0)
        QTest::qWait(pauseBeforeReturnMs);
    QTest::keyClick(window, Qt::Key_Return);

    // The characters reach the field once each; only a recognised burst's
    // Return is kept from it.
    QCOMPARE(field.text(), keys);
    QCOMPARE(notices.count(), dispatched ? 1 : 0);
    QCOMPARE(returns.count(), dispatched ? 0 : 1);
}

// Keys typed at a person's pace while the window's thread was held (a
// batch's steps) arrive back to back: their own timestamps say they were
// typed, and no punch is stored. A scanner's burst delivered long after it
// was read cannot be placed in time: no punch, and the desk is told.
void TestBarcodeScanner::keysAreJudgedByWhenTheyWerePressed_data()
{
    QTest::addColumn<int>("endedMsAgo");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<bool>("wraps"); // the 32-bit key clock wraps within the card
    QTest::newRow("scanner's pace, delivered at once") << 0 << 8 << true << false;
    QTest::newRow("person's pace, delivered back to back") << 0 << 180 << false << false;
    QTest::newRow("scanner's pace, queued behind a batch") << 3000 << 8 << false << false;
    QTest::newRow("scanner's pace, half a second late") << 500 << 8 << true << false;
    QTest::newRow("key clock wraps within the card, window idle") << 0 << 8 << true << true;
}

void TestBarcodeScanner::keysAreJudgedByWhenTheyWerePressed()
{
    QFETCH(int, endedMsAgo);
    QFETCH(int, gapMs);
    QFETCH(bool, scan);
    QFETCH(bool, wraps);
    test::insertLearner(QStringLiteral("ADM-2026-014"), QStringLiteral("Wanjiru Fourteen"));
    QLineEdit field;
    field.setObjectName(QStringLiteral("searchEdit"));
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.activateWindow();
    field.setFocus();
    QSignalSpy returns(&field, &QLineEdit::returnPressed);
    QSignalSpy told(BarcodeScannerService::instance(), &BarcodeScannerService::barcodeNotification);
    StampedKeys keys(field.windowHandle());

    const QString card = QStringLiteral("ADM-2026-014");
    const QDateTime typedAt = Clock::now();
    if (wraps) {
        // The key clock learnt (as the desk types before it scans) with
        // its wrap ahead; the card read across it, its middle key at 0.
        const quint64 wrapsAt = keys.now() + 2600;
        keys.wrapKeyClockAt(wrapsAt);
        keys.teach();
        QTRY_VERIFY(keys.now() > wrapsAt + 60);
        endedMsAgo = int(keys.now() - wrapsAt) - 50;
    }
    keys.type(card, quint64(endedMsAgo), quint64(gapMs));
    QCoreApplication::processEvents();
    if (wraps)
        StampedKeys(field.windowHandle()).teach();

    QCOMPARE(punchRows(), scan ? 1 : 0);
    if (scan) {
        // Stored at the moment it was read (in whole seconds).
        const QDateTime stored = QDateTime::fromString(
            test::scalarOf(QStringLiteral("SELECT punch_timestamp FROM biometric_punch_logs")).toString(),
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(stored.secsTo(typedAt) <= 1 && stored.secsTo(Clock::now()) >= 0,
            qPrintable(stored.toString(Qt::ISODate)));
    }
    // Typed text stays the field's, its Return too; a scanner's burst that
    // cannot be placed in time keeps its Return back and is told.
    const bool scannersPace = gapMs < 90;
    QCOMPARE(returns.count(), scannersPace ? 0 : 1);
    int toScanAgain = 0;
    for (const QList<QVariant> &said : std::as_const(told))
        toScanAgain += said.first().toString().contains(QLatin1String("Scan it again")) ? 1 : 0;
    QCOMPARE(toScanAgain, scannersPace && !scan ? 1 : 0);
    QVERIFY(field.text().endsWith(card));
}

// A card scanned while another action's steps run (a question open inside
// its transaction) is held at the gate: stored with the moment it was read
// when the action ends 16 minutes later, or dropped with word when another
// school is open or the user changed by then.
void TestBarcodeScanner::aCardScannedDuringAnActionKeepsItsMomentAndSchool_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("stored");
    QTest::newRow("nothing between") << "" << true;
    QTest::newRow("another school opened") << "school" << false;
    QTest::newRow("signed out") << "signOut" << false;
}

void TestBarcodeScanner::aCardScannedDuringAnActionKeepsItsMomentAndSchool()
{
    QFETCH(QString, between);
    QFETCH(bool, stored);
    test::insertLearner(QStringLiteral("ADM-2026-014"), QStringLiteral("Wanjiru Fourteen"));
    test::signInAs(QStringLiteral("Principal"));
    const QDate day = Clock::today();
    Clock::setFixed(QDateTime(day, QTime(8, 4)));
    QLineEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.activateWindow();
    field.setFocus();
    StampedKeys keys(field.windowHandle());
    DroppedWords dropped;
    {
        const ActionSteps::Scope action;
        keys.type(QStringLiteral("ADM-2026-014"), 0, 8);
        QCoreApplication::processEvents();
        QCOMPARE(punchRows(), 0);
        Clock::setFixed(QDateTime(day, QTime(8, 20)));
        if (between == QLatin1String("school"))
            env->freshDatabase(QStringLiteral("sandbox.sqlite3"));
        else if (between == QLatin1String("signOut"))
            test::signInAs(QString(), QString(), 0, QString());
    }
    QTRY_COMPARE(punchRows() + dropped.words.size(), 1);
    QCOMPARE(punchRows(), stored ? 1 : 0);
    if (stored) {
        QCOMPARE(
            test::scalarOf(QStringLiteral("SELECT punch_timestamp FROM biometric_punch_logs")).toString(),
            QDateTime(day, QTime(8, 4)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    } else {
        QVERIFY2(dropped.words.first().startsWith(QLatin1String("A card scan of 08:04:00 was dropped")),
            qPrintable(dropped.words.first()));
    }
    test::signInAs(QString(), QString(), 0, QString());
}

// The delay a key is delivered with is judged against the smallest of the
// last 64 keys' delays. Keys that queue behind a batch (the window's thread
// held from 08:04 to 08:20) push the keys delivered on time out of those
// 64: a line of learners scanning their cards at the gate (13 keys a card),
// or a note typed at a person's pace before one card. Every card after the
// first 64 queued keys is then judged against queued keys only, looks on
// time, and is punched at the moment the batch ends (08:20, Late) instead of
// being typed text as the first cards are, or stored at 08:04.
void TestBarcodeScanner::aScanQueuedBehindOtherQueuedKeysIsNoScanOfTheMomentItIsRead_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("noteKeys"); // typed at a person's pace before the cards
    QTest::newRow("one card after a note of 70 keys") << 1 << 70;
    QTest::newRow("eight cards in a line") << 8 << 0;
    QTest::newRow("four cards in a line") << 4 << 0;
}

void TestBarcodeScanner::aScanQueuedBehindOtherQueuedKeysIsNoScanOfTheMomentItIsRead()
{
    QFETCH(int, cards);
    QFETCH(int, noteKeys);
    for (int i = 0; i < cards; ++i)
        test::insertLearner(QStringLiteral("ADM-2026-%1").arg(20 + i), QStringLiteral("Learner %1").arg(i));
    test::signInAs(QStringLiteral("Principal"));
    const QDate day = Clock::today();
    QLineEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.activateWindow();
    field.setFocus();
    StampedKeys keys(field.windowHandle());
    // Delivered as the batch ends at 08:20, back to back; pressed from
    // 08:04 on (16 minutes, 960 s, before).
    Clock::setFixed(QDateTime(day, QTime(8, 20)));
    // The platform's key clock of an offscreen test begins with the test:
    // the batch here stands 20 s (its keys are as late as a 16 minutes'
    // batch's for the judgement, which needs more than 1 s), and the fixed
    // clock says it ended at 08:20.
    QTRY_VERIFY_WITH_TIMEOUT(keys.now() > 35000, 60000);
    const quint64 batch = 20000;
    if (noteKeys > 0)
        keys.type(QString(noteKeys, QLatin1Char('a')), batch, 180);
    for (int i = 0; i < cards; ++i)
        keys.type(QStringLiteral("ADM-2026-%1").arg(20 + i), 15000 - quint64(i) * 1500, 8);
    QCoreApplication::processEvents();
    const int late = test::scalarOf(QStringLiteral(
        "SELECT COUNT(*) FROM biometric_punch_logs WHERE punch_timestamp LIKE '% 08:20:%'")).toInt();
    QCOMPARE(late, 0);
    // No action's steps held the thread here, so nothing tells why the keys
    // came late, nor when they were read: every card stays typed text. A
    // real batch's cards: cardsScannedDuringABatchAreScansOfTheirOwnMoment.
    QCOMPARE(punchRows(), 0);
    test::signInAs(QString(), QString(), 0, QString());
}

// A batch holds the window's thread (3 s here; at school from 08:04 to
// 08:20) while cards are scanned; they are delivered back to back as it
// ends, behind keys queued before them. Each card is a scan of the moment
// its first key was pressed, counted back from the delivery on the
// monotonic clock, for the school and user the batch began with: however
// many keys queued (a line of learners, a typed note, 1,000 keys), late
// keys never become the usual delay of delivery. What cannot be placed in
// time stays typed text, its Return the field's.
void TestBarcodeScanner::cardsScannedDuringABatchAreScansOfTheirOwnMoment_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("cardGapMs");
    QTest::addColumn<int>("queuedKeys"); // delivered before the cards
    QTest::addColumn<int>("queuedGapMs");
    QTest::addColumn<QString>("twist");
    QTest::addColumn<QString>("outcome"); // stored, typed, told or dropped
    QTest::newRow("eight cards in a line") << 8 << 8 << 0 << 0 << "" << "stored";
    QTest::newRow("a card after a typed note of 70 keys") << 1 << 8 << 70 << 180 << "" << "stored";
    QTest::newRow("a card after a queue of 1,000 keys") << 1 << 8 << 1000 << 2 << "" << "stored";
    // Counted back from the clock as it reads at delivery: a clock set on
    // from 08:04 to 09:30 during the batch moves the cards with it.
    QTest::newRow("the clock set on during the batch") << 2 << 8 << 0 << 0 << "clock" << "stored";
    // Keys without timestamps cannot be judged: no burst, no scan.
    QTest::newRow("a keyboard that stamps its keys 0") << 2 << 8 << 0 << 0 << "unstamped" << "typed";
    // A scanner slower than the longest pause within a burst is a person.
    QTest::newRow("a scanner slower than 90 ms a key") << 1 << 120 << 0 << 0 << "" << "typed";
    // The thread was held 2 s after the batch by nothing the gate knows.
    QTest::newRow("delivered 2 s after the batch ended") << 1 << 8 << 0 << 0 << "lateDelivery" << "told";
    QTest::newRow("another school opened by the batch") << 2 << 8 << 0 << 0 << "school" << "dropped";
    // The key clock counts milliseconds in 32 bits and wraps every 49.7
    // days: the card is read across the wrap, the usual delay known from
    // before it.
    QTest::newRow("burst spanning the key-clock wrap during a batch") << 1 << 8 << 0 << 0 << "wrap"
                                                                      << "stored";
    // Nothing delivered on time yet to judge the card's delay by.
    QTest::newRow("first keys of the process queued behind a batch") << 1 << 8 << 0 << 0 << "firstKeys"
                                                                     << "told";
    // A key clock that went back cannot say when a key was pressed: back
    // within the card, or before it by more than the batch stood.
    QTest::newRow("key clock jumped back by 10 s") << 1 << 8 << 0 << 0 << "back10s" << "told";
    QTest::newRow("key clock jumped back by a day") << 1 << 8 << 0 << 0 << "backADay" << "told";
    QTest::newRow("key clock jumped forward by a day") << 1 << 8 << 0 << 0 << "forwardADay" << "told";
}

void TestBarcodeScanner::cardsScannedDuringABatchAreScansOfTheirOwnMoment()
{
    QFETCH(int, cards);
    QFETCH(int, cardGapMs);
    QFETCH(int, queuedKeys);
    QFETCH(int, queuedGapMs);
    QFETCH(QString, twist);
    QFETCH(QString, outcome);
    for (int i = 0; i < cards; ++i)
        test::insertLearner(QStringLiteral("ADM-2026-%1").arg(20 + i), QStringLiteral("Learner %1").arg(i));
    test::signInAs(QStringLiteral("Principal"));
    const QDate day = Clock::today();
    QLineEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.activateWindow();
    field.setFocus();
    QSignalSpy returns(&field, &QLineEdit::returnPressed);
    StampedKeys keys(field.windowHandle());
    DroppedWords dropped;
    QSignalSpy told(BarcodeScannerService::instance(), &BarcodeScannerService::barcodeNotification);
    // The platform's key clock of an offscreen test begins with the test;
    // the queued keys reach 13 s back.
    QTRY_VERIFY_WITH_TIMEOUT(keys.now() > 15000, 30000);
    // The wrap falls 1.5 s into the batch.
    const quint64 wrapsAt = keys.now() + 3800;
    if (twist == QLatin1String("wrap")) {
        keys.wrapKeyClockAt(wrapsAt);
        keys.teach();
    } else if (twist == QLatin1String("firstKeys")) {
        scanner()->forgetKeyClock();
    } else if (twist == QLatin1String("back10s")) {
        keys.jumpKeyClock(-10000, 4);
    } else if (twist == QLatin1String("backADay")) {
        keys.jumpKeyClock(-24LL * 60 * 60 * 1000, 0);
    } else if (twist == QLatin1String("forwardADay")) {
        keys.jumpKeyClock(24LL * 60 * 60 * 1000, 0);
    }

    Clock::setFixed(QDateTime(day, QTime(8, 4)));
    const quint64 batchBegan = keys.now();
    const QDateTime delivered(day, twist == QLatin1String("clock") ? QTime(9, 30) : QTime(8, 20));
    {
        const ActionSteps::Scope batch;
        QTest::qWait(3000);
        if (twist == QLatin1String("school"))
            env->freshDatabase(QStringLiteral("sandbox.sqlite3"));
        Clock::setFixed(delivered);
    }
    if (twist == QLatin1String("lateDelivery"))
        QTest::qWait(2000);

    const quint64 deliveredAt = keys.now();
    if (queuedKeys > 0)
        keys.type(QString(queuedKeys, QLatin1Char('a')), deliveredAt - batchBegan - 100, quint64(queuedGapMs));
    QList<quint64> firstKeys;
    // Read from 0.3 s into the batch on; across the wrap, with its middle
    // key at 0.
    const quint64 cardsFrom = twist == QLatin1String("wrap") ? wrapsAt - 50 : batchBegan + 300;
    for (int i = 0; i < cards; ++i) {
        const QString card = QStringLiteral("ADM-2026-%1").arg(20 + i);
        const quint64 ended = cardsFrom + quint64(i) * 150 + quint64(cardGapMs) * quint64(card.size());
        firstKeys << keys.type(card, deliveredAt - ended, quint64(cardGapMs), twist != QLatin1String("unstamped"));
    }
    QCoreApplication::processEvents();
    // The scanner learns the test's own key clock again.
    if (twist == QLatin1String("wrap") || twist == QLatin1String("firstKeys")
        || twist == QLatin1String("forwardADay"))
        StampedKeys(field.windowHandle()).teach();

    // Each card stored at its own moment, in whole seconds as stored (a
    // few milliseconds either way for the delivery's own time).
    const auto ownMoment = [&](int i) { return delivered.addMSecs(-qint64(deliveredAt - firstKeys.at(i))); };
    const auto storedAs = [](const QDateTime &stored, const QDateTime &read) {
        const qint64 below = stored.msecsTo(read);
        return below > -100 && below < 1100;
    };
    const int fieldReturns = queuedKeys > 0 ? 1 : 0;
    if (outcome == QLatin1String("stored")) {
        QCOMPARE(punchRows(), cards);
        for (int i = 0; i < cards; ++i) {
            const QDateTime stored = QDateTime::fromString(
                test::scalarOf(QStringLiteral("SELECT punch_timestamp FROM biometric_punch_logs "
                                              "WHERE device_user_id = 'ADM-2026-%1'")
                                   .arg(20 + i))
                    .toString(),
                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY2(storedAs(stored, ownMoment(i)),
                qPrintable(QStringLiteral("card %1 stored at %2, read at %3")
                               .arg(i)
                               .arg(stored.toString(Qt::ISODate), ownMoment(i).toString(Qt::ISODateWithMs))));
        }
        QCOMPARE(returns.count(), fieldReturns);
    } else if (outcome == QLatin1String("typed")) {
        QCOMPARE(punchRows(), 0);
        QCOMPARE(returns.count(), fieldReturns + cards);
        QVERIFY(dropped.words.isEmpty());
    } else if (outcome == QLatin1String("told")) {
        // A card, but of no moment known: no punch, its Return kept back,
        // and the desk told to scan it again.
        QCOMPARE(punchRows(), 0);
        QCOMPARE(returns.count(), fieldReturns);
        QCOMPARE(told.count(), cards);
        QVERIFY2(told.first().first().toString().contains(QLatin1String("Scan it again")),
            qPrintable(told.first().first().toString()));
    } else {
        QCOMPARE(punchRows(), 0);
        QCOMPARE(returns.count(), fieldReturns);
        QCOMPARE(dropped.words.size(), cards);
        for (int i = 0; i < cards; ++i) {
            const QString word = dropped.words.at(i);
            const QDateTime of(day, QTime::fromString(word.mid(15, 8), QStringLiteral("HH:mm:ss")));
            QVERIFY2(word.startsWith(QLatin1String("A card scan of ")) && word.contains(QLatin1String("dropped"))
                    && storedAs(of, ownMoment(i)),
                qPrintable(word));
        }
    }
    // Every key reached the field once, a scan's as well.
    QVERIFY(field.text().endsWith(QStringLiteral("ADM-2026-%1").arg(20 + cards - 1)));
    test::signInAs(QString(), QString(), 0, QString());
}

QTEST_MAIN(TestBarcodeScanner)
#include "tst_barcodescanner.moc"
