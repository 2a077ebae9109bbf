// Attacks on the places of records from outside: a reference spelt as a
// statement or a bursar writes it, a key an older version left stale, a file
// whose stale keys cross, and a second desk of this program adding at the
// same place at the same moment.

#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QSqlRecord>
#include <QtTest>

#include <functional>

using namespace orvanta;

namespace {

constexpr char kAttackDeskSchool[] = "ORVANTA_ATTACK_PLACES_SCHOOL";
constexpr char kAttackDeskName[] = "ORVANTA_ATTACK_PLACES_DESK";
constexpr char kAttackDeskGo[] = "ORVANTA_ATTACK_PLACES_GO";
constexpr int kAttackRaceRounds = 12;

int attackPlacesLearnerId(const QString &admission)
{
    QSqlQuery q(test::testConnection());
    q.prepare(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"));
    q.addBindValue(admission);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

QStringList attackPlacesRows(const QString &table)
{
    QStringList rows;
    QSqlQuery q(test::testConnection());
    if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table)))
        return {QStringLiteral("unreadable: ") + q.lastError().text()};
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

int attackPlacesCount(const QString &sql)
{
    QSqlQuery q(test::testConnection());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// What a learner was credited, in cents (every ledger row but an invoice).
qint64 attackPlacesCredited(int learner)
{
    QSqlQuery q(test::testConnection());
    q.prepare(QStringLiteral("SELECT CAST(ROUND(COALESCE(SUM(amount), 0) * 100) AS INTEGER) FROM "
                             "fee_transactions WHERE student_id = ? AND tx_type <> 'INVOICE'"));
    q.addBindValue(learner);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

FeeTransactionRecord attackPlacesPayment(int learner, const QString &reference, double amount)
{
    FeeTransactionRecord record;
    record.studentId = learner;
    record.txType = QStringLiteral("PAYMENT");
    record.votehead = QStringLiteral("Tuition");
    record.paymentMethod = QStringLiteral("M-Pesa");
    record.referenceCode = reference;
    record.amount = amount;
    record.term = QStringLiteral("Term 1");
    record.academicYear = QStringLiteral("2026");
    record.txDate = QStringLiteral("2026-01-15");
    return record;
}

PocketMoneyTxRecord attackPlacesTopUp(int learner, const QString &reference)
{
    PocketMoneyTxRecord topUp;
    topUp.studentId = learner;
    topUp.txType = QStringLiteral("DEPOSIT");
    topUp.amount = 1500;
    topUp.paymentMode = QStringLiteral("M-Pesa");
    topUp.refCode = reference;
    return topUp;
}

AssessmentRecord attackPlacesMark(int learner, const QString &exam, double score)
{
    AssessmentRecord record;
    record.studentId = learner;
    record.gradeLevel = QStringLiteral("Grade 4");
    record.subject = QStringLiteral("Mathematics");
    record.term = QStringLiteral("Term 1");
    record.academicYear = QStringLiteral("2026");
    record.examType = exam;
    record.score = score;
    return record;
}

FeeStructureRecord attackPlacesFeeItem(const QString &votehead)
{
    FeeStructureRecord item;
    item.gradeLevel = QStringLiteral("PP1");
    item.term = QStringLiteral("Term 1");
    item.academicYear = QStringLiteral("2026");
    item.votehead = votehead;
    item.amount = 12000;
    return item;
}

TerminalEnrollmentRecord attackPlacesEnrolment(int learner, const QString &pin, const QString &card)
{
    TerminalEnrollmentRecord record;
    record.personType = QStringLiteral("STUDENT");
    record.personId = learner;
    record.personCode = QStringLiteral("ADM-%1").arg(learner);
    record.personName = QStringLiteral("Learner %1").arg(learner);
    record.deviceUserId = pin;
    record.cardUid = card;
    record.fingerIndex = 6;
    return record;
}

// An add at a place by one road: `text` is the keyed text (a reference, an
// exam, a votehead, a card), `learner` whose record it is.
using AttackPlacesAdd = std::function<bool(int learner, const QString &text, QString *error)>;

AttackPlacesAdd attackPlacesRoad(const QString &road)
{
    DatabaseManager &db = DatabaseManager::instance();
    if (road == QLatin1String("payment"))
        return [&db](int learner, const QString &text, QString *error) {
            FeeTransactionRecord record = attackPlacesPayment(learner, text, 12500);
            return db.recordFeeTransaction(record, error);
        };
    if (road == QLatin1String("wallet"))
        return [&db](int learner, const QString &text, QString *error) {
            return db.recordPocketMoneyTransaction(attackPlacesTopUp(learner, text), nullptr, error);
        };
    if (road == QLatin1String("mark"))
        return [&db](int learner, const QString &text, QString *error) {
            return db.saveAssessment(attackPlacesMark(learner, text, 80), error);
        };
    if (road == QLatin1String("fee item"))
        return [&db](int, const QString &text, QString *error) {
            return db.addFeeStructureItem(attackPlacesFeeItem(text), error);
        };
    if (road == QLatin1String("card"))
        return [&db](int learner, const QString &text, QString *error) {
            return db.saveBiometricEnrollment(
                attackPlacesEnrolment(learner, QString::number(1000 + learner), text), error);
        };
    return {};
}

} // namespace

class TestAttackPlaces : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aReferenceSpeltAnotherWayIsCreditedOnce_data();
    void aReferenceSpeltAnotherWayIsCreditedOnce();
    void creditNotesUnderOneApprovalAllStand();
    void aKeyAnOlderVersionLeftStaleIsNotBelieved_data();
    void aKeyAnOlderVersionLeftStaleIsNotBelieved();
    void aCardRespeltByItsHolderStaysHers();
    void staleKeysThatCrossStillOpenTheSchool_data();
    void staleKeysThatCrossStillOpenTheSchool();
    void aFileKeyedUnderAnOlderKeyFormIsKeyedAgain();
    void twinsOfAnOlderFileRefuseEveryRoad_data();
    void twinsOfAnOlderFileRefuseEveryRoad();
    void anotherDeskAddsAtTheSamePlacesAtTheSameMoments();

    // Run by the race only, as the other desk's process.
    void deskAddingAtRacePlaces();

private:
    std::unique_ptr<test::TestEnvironment> env;
    int amina = 0;
    int baraka = 0;
};

void TestAttackPlaces::init()
{
    if (!qEnvironmentVariableIsEmpty(kAttackDeskSchool))
        return;
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    amina = test::insertLearner(QStringLiteral("ADM-0042"), QStringLiteral("Amina Otieno"));
    baraka = test::insertLearner(QStringLiteral("ADM-0043"), QStringLiteral("Baraka Mwangi"));
    QVERIFY(amina > 0 && baraka > 0);
}

void TestAttackPlaces::cleanup()
{
    env.reset();
}

// The code the bursar keys at the desk and the code a statement, the
// bursary batch or the wallet carries are one payment however each writes
// it: it is credited once.
void TestAttackPlaces::aReferenceSpeltAnotherWayIsCreditedOnce_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("again");
    QTest::newRow("desk, full-width letters and digits")
        << "QKX7Y8Z9AB"
        << "desk" << QStringLiteral("\uFF31\uFF2B\uFF38\uFF17\uFF39\uFF18\uFF3A\uFF19\uFF21\uFF22");
    QTest::newRow("desk, zero-width space inside") << "QKX7Y8Z9AB"
                                                   << "desk" << QStringLiteral("QKX\u200B7Y8Z9AB");
    QTest::newRow("desk, M-PESA: prefix") << "QKX7Y8Z9AB"
                                          << "desk"
                                          << "M-PESA: QKX7Y8Z9AB";
    QTest::newRow("desk, mpesa prefix in lower case") << "QKX7Y8Z9AB"
                                                      << "desk"
                                                      << "mpesa qkx7y8z9ab";
    QTest::newRow("desk prefixed, then bare") << "MPESA-QKX7Y8Z9AB"
                                              << "desk"
                                              << "QKX7Y8Z9AB";
    QTest::newRow("statement after the desk's spaced code") << "QKX 7Y8 Z9AB"
                                                            << "statement"
                                                            << "QKX7Y8Z9AB";
    QTest::newRow("statement after the desk's prefixed code") << "M-PESA: QKX7Y8Z9AB"
                                                              << "statement"
                                                              << "QKX7Y8Z9AB";
    QTest::newRow("bursary batch after the desk's prefixed code") << "M-Pesa Ref: QKX7Y8Z9AB"
                                                                  << "bursary"
                                                                  << "QKX7Y8Z9AB";
    QTest::newRow("wallet, M-PESA: prefix") << "SBC9988776"
                                            << "wallet"
                                            << "M-PESA: SBC9988776";
}

void TestAttackPlaces::aReferenceSpeltAnotherWayIsCreditedOnce()
{
    QFETCH(QString, first);
    QFETCH(QString, road);
    QFETCH(QString, again);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    const bool wallet = road == QLatin1String("wallet");
    if (wallet) {
        QVERIFY2(db.recordPocketMoneyTransaction(attackPlacesTopUp(amina, first), nullptr, &error),
            qPrintable(error));
    } else {
        FeeTransactionRecord desk = attackPlacesPayment(amina, first, 12500);
        QVERIFY2(db.recordFeeTransaction(desk, &error), qPrintable(error));
    }
    const QString table = wallet ? QStringLiteral("pocket_money_ledger") : QStringLiteral("fee_transactions");
    const QStringList before = attackPlacesRows(table);

    if (road == QLatin1String("statement")) {
        // The same payment and another one in one statement: the other is
        // posted, the same one is named as recorded, nothing is rolled back.
        const QList<MpesaStatementRow> lines = db.parseMpesaStatement(
            QStringLiteral("\"%1\",15/01/2026,Pay Bill,AMINA OTIENO,ADM-0042,12500\n"
                           "\"QKX0000001\",16/01/2026,Pay Bill,AMINA OTIENO,ADM-0042,700\n")
                .arg(again));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first().matchStatus, QStringLiteral("ALREADY_RECORDED"));
        QCOMPARE(db.postMpesaPayments(lines, &error), 1);
        QCOMPARE(attackPlacesCredited(amina), qint64(1250000 + 70000));
        return;
    }
    bool stored = false;
    if (road == QLatin1String("bursary")) {
        stored
            = db.recordBursaryBatch(QStringLiteral("NG-CDF"), again, QString(), {{amina, 5000}}, &error) > 0;
    } else if (wallet) {
        stored = db.recordPocketMoneyTransaction(attackPlacesTopUp(amina, again), nullptr, &error);
    } else {
        FeeTransactionRecord twice = attackPlacesPayment(amina, again, 12500);
        stored = db.recordFeeTransaction(twice, &error);
    }
    QVERIFY2(!stored, qPrintable(QStringLiteral("%1 credited beside %2").arg(again, first)));
    QVERIFY2(error.contains(QStringLiteral("already recorded")), qPrintable(error));
    QCOMPARE(attackPlacesRows(table), before);
}

// A credit note's reference is the minute or memo that approved it, and one
// minute may approve notes for several learners and terms: none of them is
// refused as a repeated payment. A note at a payment's code still is.
void TestAttackPlaces::creditNotesUnderOneApprovalAllStand()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    const auto note = [](int learner, const QString &term, const QString &reference) {
        FeeTransactionRecord credit = attackPlacesPayment(learner, reference, 3000);
        credit.txType = QStringLiteral("CREDIT_NOTE");
        credit.paymentMethod = QStringLiteral("Credit Note");
        credit.term = term;
        return credit;
    };
    for (const auto &[learner, term] : {std::pair{amina, QStringLiteral("Term 1")},
             std::pair{baraka, QStringLiteral("Term 1")}, std::pair{amina, QStringLiteral("Term 2")}}) {
        FeeTransactionRecord credit = note(learner, term, QStringLiteral("BOG MIN 12/2026"));
        QVERIFY2(db.recordFeeTransaction(credit, &error), qPrintable(error));
    }
    FeeTransactionRecord paid = attackPlacesPayment(amina, QStringLiteral("QKX7Y8Z9AB"), 12500);
    QVERIFY2(db.recordFeeTransaction(paid, &error), qPrintable(error));
    FeeTransactionRecord overPaid = note(amina, QStringLiteral("Term 1"), QStringLiteral("qkx7y8z9ab"));
    QVERIFY(!db.recordFeeTransaction(overPaid, &error));
    QVERIFY2(error.contains(paid.receiptNo), qPrintable(error));
    // A payment is never taken for a note: the minute's notes hold no place
    // a payment's code could meet.
    QCOMPARE(attackPlacesCount(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = "
                                              "'CREDIT_NOTE' AND reference_key > char(31)")),
        0);
}

// An older version of the program edits the text of a keyed record (a
// card moved to another, an exam renamed, a reference corrected) and
// leaves the key it does not know of as it was. The key is then not
// believed: the record stands at its new text and no longer at the old.
void TestAttackPlaces::aKeyAnOlderVersionLeftStaleIsNotBelieved_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<bool>("byAnother");
    QTest::newRow("payment reference corrected") << "payment"
                                                 << "fee_transactions"
                                                 << "reference_code"
                                                 << "QKX7Y8Z9AB"
                                                 << "QKX7Y8Z9AC" << false;
    QTest::newRow("wallet reference corrected") << "wallet"
                                                << "pocket_money_ledger"
                                                << "ref_code"
                                                << "SBC9988776"
                                                << "SBC9988777" << false;
    QTest::newRow("exam of a mark renamed") << "mark"
                                            << "assessments"
                                            << "exam_type"
                                            << "Opener"
                                            << "End-Term Assessment" << false;
    QTest::newRow("votehead renamed") << "fee item"
                                      << "fee_structures"
                                      << "votehead"
                                      << "Tuition"
                                      << "Boarding" << false;
    QTest::newRow("card given to her anew") << "card"
                                            << "biometric_enrollments"
                                            << "card_uid"
                                            << "RF-00AA11"
                                            << "RF-77BB22" << true;
}

void TestAttackPlaces::aKeyAnOlderVersionLeftStaleIsNotBelieved()
{
    QFETCH(QString, road);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, first);
    QFETCH(QString, edited);
    QFETCH(bool, byAnother);
    const AttackPlacesAdd add = attackPlacesRoad(road);
    QString error;
    QVERIFY2(add(amina, first, &error), qPrintable(error));
    QVERIFY(test::otherDeskWrites(QStringLiteral("UPDATE %1 SET %2 = '%3';").arg(table, column, edited)));
    const int adder = byAnother ? baraka : amina;

    // At the text it holds now: refused, nothing added.
    const QStringList before = attackPlacesRows(table);
    QVERIFY2(!add(adder, edited, &error), qPrintable(road + " added beside the edited record"));
    QCOMPARE(attackPlacesRows(table), before);
    // At the text it held: free.
    QVERIFY2(add(adder, first, &error), qPrintable(error));
    if (road == QLatin1String("card")) {
        // Her tap with the card she holds is hers; the card she gave back is
        // the other learner's.
        QCOMPARE(DatabaseManager::instance().biometricEnrollmentByCard(edited).personId, amina);
        QCOMPARE(DatabaseManager::instance().biometricEnrollmentByCard(first).personId, baraka);
    }
}

// Her own enrolment saved with the card spelt otherwise ("RF00AA11" for
// "RF-00AA11"): the file clears a key its text's edit may have left, and the
// card is still hers, for a tap and against another learner.
void TestAttackPlaces::aCardRespeltByItsHolderStaysHers()
{
    DatabaseManager &db = DatabaseManager::instance();
    const AttackPlacesAdd enrol = attackPlacesRoad(QStringLiteral("card"));
    QString error;
    QVERIFY2(enrol(amina, QStringLiteral("RF-00AA11"), &error), qPrintable(error));
    QVERIFY2(enrol(amina, QStringLiteral("RF00AA11"), &error), qPrintable(error));
    QVERIFY(!enrol(baraka, QStringLiteral("rf 00aa11"), &error));
    QVERIFY2(error.contains(QStringLiteral("Learner %1").arg(amina)), qPrintable(error));
    QCOMPARE(db.biometricEnrollmentByCard(QStringLiteral("RF-00-AA-11")).personId, amina);
}

// Keys an older version left stale on a file (before this version's rule
// on edits stood) may cross: one row's new key is the stale key of another.
// The next open settles them and opens the school.
void TestAttackPlaces::staleKeysThatCrossStillOpenTheSchool_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("cards passed on") << "card"
                                     << "biometric_enrollments"
                                     << "card_uid";
    QTest::newRow("marks' exams renamed") << "mark"
                                          << "assessments"
                                          << "exam_type";
}

void TestAttackPlaces::staleKeysThatCrossStillOpenTheSchool()
{
    QFETCH(QString, road);
    QFETCH(QString, table);
    QFETCH(QString, column);
    const AttackPlacesAdd add = attackPlacesRoad(road);
    const int owner = road == QLatin1String("card") ? baraka : amina;
    QString error;
    QVERIFY2(add(amina, QStringLiteral("RF-1"), &error), qPrintable(error));
    QVERIFY2(add(owner, QStringLiteral("RF-2"), &error), qPrintable(error));
    // Written as an older version does, on a file with no rule on edits:
    // the first moves to the second's text, the second to a third.
    QStringList drops;
    QSqlQuery triggers(test::testConnection());
    QVERIFY(triggers.exec(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '%1' "
                       "AND name LIKE 'place_key%'")
            .arg(table)));
    while (triggers.next())
        drops << QStringLiteral("DROP TRIGGER %1;").arg(triggers.value(0).toString());
    triggers.finish();
    QVERIFY(test::otherDeskWrites(drops.join(QString())
        + QStringLiteral("UPDATE %1 SET %2 = 'RF-3' WHERE %2 = 'RF-2'; UPDATE %1 SET %2 = 'RF-2' WHERE %2 = "
                         "'RF-1'; UPDATE ui_preferences SET value = '' WHERE key = 'schema_pass';")
              .arg(table, column)));
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = db.dbPath();
    db.close();
    QVERIFY2(db.initialize(path), qPrintable(db.openError()));
    QString problem;
    QVERIFY2(db.waitUntilWritable(&problem), qPrintable(problem));
    QCOMPARE(db.placeTwinsNote(), QString());
    // Each record stands at its text: RF-1 is free, RF-2 and RF-3 are held.
    QString refusal;
    const int other = test::insertLearner(QStringLiteral("ADM-0044"), QStringLiteral("Chausiku Njeri"));
    const int adder = road == QLatin1String("card") ? other : amina;
    const int otherOwner = road == QLatin1String("card") ? other : owner;
    QVERIFY(!add(adder, QStringLiteral("RF-2"), &refusal));
    QVERIFY(!add(otherOwner, QStringLiteral("RF-3"), &refusal));
    QVERIFY2(add(adder, QStringLiteral("RF-1"), &error), qPrintable(error));
}

// A start reads no place whose rows all stand keyed; a file whose keys were
// made under an older key form (here: a prefixed code keyed with its
// prefix, as before the provider's name was taken off) is keyed again
// whole at its next open.
void TestAttackPlaces::aFileKeyedUnderAnOlderKeyFormIsKeyedAgain()
{
    DatabaseManager &db = DatabaseManager::instance();
    FeeTransactionRecord desk = attackPlacesPayment(amina, QStringLiteral("M-PESA: QKX7Y8Z9AB"), 12500);
    QString error;
    QVERIFY2(db.recordFeeTransaction(desk, &error), qPrintable(error));
    QVERIFY(test::otherDeskWrites(
        QStringLiteral("UPDATE fee_transactions SET reference_key = 'MPESAQKX7Y8Z9AB'; UPDATE ui_preferences "
                       "SET value = '1' WHERE key = 'place_key_form';")));
    const QString path = db.dbPath();
    db.close();
    QVERIFY2(db.initialize(path), qPrintable(db.openError()));
    QString problem;
    QVERIFY2(db.waitUntilWritable(&problem), qPrintable(problem));
    QCOMPARE(attackPlacesCount(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE reference_key = "
                                              "'QKX7Y8Z9AB'")),
        1);
    FeeTransactionRecord statement = attackPlacesPayment(amina, QStringLiteral("QKX7Y8Z9AB"), 12500);
    QVERIFY(!db.recordFeeTransaction(statement, &error));
}

// An older school file holds one record twice at its place (an older
// version added the second, with no key). Opened, the twins are named, and
// every road adding at that place (for the record's own learner, or a card
// for another) is refused naming both, the file unchanged; a mark asked to
// replace "the" mark there replaces neither.
void TestAttackPlaces::twinsOfAnOlderFileRefuseEveryRoad_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QString>("renumbered"); // a unique column the twin needs its own value of
    QTest::newRow("payment") << "payment"
                             << "fee_transactions"
                             << "QKX7Y8Z9AB"
                             << "reference_key"
                             << "receipt_no";
    QTest::newRow("wallet top-up") << "wallet"
                                   << "pocket_money_ledger"
                                   << "SBC9988776"
                                   << "ref_key"
                                   << "receipt_no";
    QTest::newRow("mark") << "mark"
                          << "assessments"
                          << "Opener"
                          << "place_key"
                          << "";
    QTest::newRow("fee item") << "fee item"
                              << "fee_structures"
                              << "Tuition"
                              << "place_key"
                              << "";
    QTest::newRow("card") << "card"
                          << "biometric_enrollments"
                          << "RF-00AA11"
                          << "card_key"
                          << "device_user_id";
}

void TestAttackPlaces::twinsOfAnOlderFileRefuseEveryRoad()
{
    QFETCH(QString, road);
    QFETCH(QString, table);
    QFETCH(QString, text);
    QFETCH(QString, keyColumn);
    QFETCH(QString, renumbered);
    const AttackPlacesAdd add = attackPlacesRoad(road);
    QString error;
    QVERIFY2(add(amina, text, &error), qPrintable(error));
    QStringList columns;
    QSqlQuery info(test::testConnection());
    QVERIFY(info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)));
    while (info.next()) {
        const QString column = info.value(1).toString();
        if (column != QLatin1String("id") && column != keyColumn)
            columns << column;
    }
    info.finish();
    QStringList copied = columns;
    if (!renumbered.isEmpty())
        copied.replace(columns.indexOf(renumbered), renumbered + QStringLiteral(" || '9'"));
    // A card's twin is another person's: her tap is then nobody's.
    if (road == QLatin1String("card"))
        copied.replace(columns.indexOf(QStringLiteral("person_id")), QString::number(baraka));
    QVERIFY(test::otherDeskWrites(
        QStringLiteral("DROP INDEX IF EXISTS uq_place_%1_%2; INSERT INTO %1 (%3) SELECT %4 FROM %1;")
            .arg(table, keyColumn, columns.join(QStringLiteral(", ")), copied.join(QStringLiteral(", ")))));
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = db.dbPath();
    db.close();
    QVERIFY2(db.initialize(path), qPrintable(db.openError()));
    QString problem;
    QVERIFY2(db.waitUntilWritable(&problem), qPrintable(problem));
    QVERIFY2(db.placeTwinsNote().contains(QStringLiteral("(table %1): rows 1, 2").arg(table)),
        qPrintable(db.placeTwinsNote()));

    const QStringList before = attackPlacesRows(table);
    QVERIFY(!add(road == QLatin1String("card") ? baraka : amina, text, &error));
    QCOMPARE(attackPlacesRows(table), before);
    if (road == QLatin1String("mark")) {
        AssessmentRecord replacing = attackPlacesMark(amina, text, 40);
        replacing.replaceAtPlace = true;
        QVERIFY(!db.saveAssessment(replacing, &error));
        QVERIFY2(error.contains(QStringLiteral("2 marks")), qPrintable(error));
        QCOMPARE(attackPlacesRows(table), before);
    }
    if (road == QLatin1String("card"))
        QCOMPARE(db.biometricEnrollmentByCard(text).personId, 0);
}

// Two desks of this program, each a process of its own on the school file,
// add at the same places at the same moments by every keyed road: each
// place holds one record, and the desk that came second is told what
// stands, never "database is locked".
void TestAttackPlaces::anotherDeskAddsAtTheSamePlacesAtTheSameMoments()
{
    DatabaseManager &db = DatabaseManager::instance();
    for (int i = 0; i < kAttackRaceRounds; ++i) {
        QVERIFY(
            test::insertLearner(QStringLiteral("RACE-A-%1").arg(i), QStringLiteral("Racer A%1").arg(i)) > 0);
        QVERIFY(
            test::insertLearner(QStringLiteral("RACE-B-%1").arg(i), QStringLiteral("Racer B%1").arg(i)) > 0);
    }
    const QString go = env->path(QStringLiteral("go"));
    QList<QProcess *> desks;
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B")}) {
        auto *desk = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kAttackDeskSchool), db.dbPath());
        environment.insert(QString::fromLatin1(kAttackDeskName), name);
        environment.insert(QString::fromLatin1(kAttackDeskGo), go);
        desk->setProcessEnvironment(environment);
        desk->start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("tst_attackplaces"), QStringLiteral("deskAddingAtRacePlaces")});
        QVERIFY(desk->waitForStarted());
        desks << desk;
    }
    QByteArray said[2];
    for (int d = 0; d < 2; ++d) {
        while (!said[d].contains("ready") && desks.at(d)->waitForReadyRead(30000))
            said[d] += desks.at(d)->readAllStandardOutput();
        QVERIFY2(said[d].contains("ready"), desks.at(d)->readAllStandardError().constData());
    }
    {
        QFile start(go);
        QVERIFY(start.open(QIODevice::WriteOnly));
    }
    for (int d = 0; d < 2; ++d) {
        QVERIFY(desks.at(d)->waitForFinished(60000));
        said[d] += desks.at(d)->readAllStandardOutput();
        QVERIFY2(desks.at(d)->exitCode() == 0, desks.at(d)->readAllStandardError().constData());
    }
    QHash<QString, int> stored;
    QStringList wrongRefusals;
    for (const QByteArray &all : said) {
        for (const QByteArray &line : all.split('\n')) {
            const QString text = QString::fromUtf8(line);
            if (text.startsWith(QLatin1String("stored ")))
                ++stored[text.mid(7)];
            else if (text.startsWith(QLatin1String("refused ")) && text.contains(QLatin1String("lock")))
                wrongRefusals << text;
        }
    }
    QCOMPARE(wrongRefusals, QStringList());
    const QStringList roads{QStringLiteral("payment"), QStringLiteral("wallet"), QStringLiteral("mark"),
        QStringLiteral("fee item"), QStringLiteral("card")};
    for (const QString &road : roads) {
        for (int i = 0; i < kAttackRaceRounds; ++i) {
            const QString place = QStringLiteral("%1 %2").arg(road).arg(i);
            QVERIFY2(stored.value(place) == 1,
                qPrintable(QStringLiteral("%1 stored %2 times").arg(place).arg(stored.value(place))));
        }
    }
    // And the file holds one record at each place.
    QCOMPARE(attackPlacesCount(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE reference_code "
                                              "LIKE 'RACE-%'")),
        kAttackRaceRounds);
    QCOMPARE(attackPlacesCount(QStringLiteral("SELECT COUNT(*) FROM pocket_money_ledger WHERE ref_code "
                                              "LIKE 'RACE-%'")),
        kAttackRaceRounds);
    QCOMPARE(
        attackPlacesCount(QStringLiteral("SELECT COUNT(*) FROM assessments WHERE exam_type LIKE 'RACE-%'")),
        kAttackRaceRounds);
    QCOMPARE(
        attackPlacesCount(QStringLiteral("SELECT COUNT(*) FROM fee_structures WHERE votehead LIKE 'RACE-%'")),
        kAttackRaceRounds);
    QCOMPARE(
        attackPlacesCount(QStringLiteral("SELECT COUNT(*) FROM biometric_enrollments WHERE card_uid LIKE "
                                         "'RACE-%'")),
        kAttackRaceRounds);
    qDeleteAll(desks);
}

void TestAttackPlaces::deskAddingAtRacePlaces()
{
    const QString school = qEnvironmentVariable(kAttackDeskSchool);
    if (school.isEmpty())
        QSKIP("Run by the race only, as the other desk.");
    const QString desk = qEnvironmentVariable(kAttackDeskName);
    const QString go = qEnvironmentVariable(kAttackDeskGo);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(school));
    QString problem;
    QVERIFY2(db.waitUntilWritable(&problem), qPrintable(problem));
    const int payer = attackPlacesLearnerId(QStringLiteral("ADM-0042"));
    QVERIFY(payer > 0);
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    while (!QFileInfo::exists(go))
        QThread::msleep(2);
    const QStringList roads{QStringLiteral("payment"), QStringLiteral("wallet"), QStringLiteral("mark"),
        QStringLiteral("fee item"), QStringLiteral("card")};
    for (int i = 0; i < kAttackRaceRounds; ++i) {
        const QString text = QStringLiteral("RACE-%1").arg(i);
        for (const QString &road : roads) {
            // A card is brought by a learner of each desk; every other place
            // is the one learner's.
            const int learner = road == QLatin1String("card")
                ? attackPlacesLearnerId(QStringLiteral("RACE-%1-%2").arg(desk).arg(i))
                : payer;
            QString error;
            const bool stored = attackPlacesRoad(road)(learner, text, &error);
            std::fprintf(stdout, "%s %s %d%s\n", stored ? "stored" : "refused", qPrintable(road), i,
                stored ? "" : qPrintable(QStringLiteral(": ") + error.simplified()));
            std::fflush(stdout);
        }
    }
    db.close();
}

QTEST_GUILESS_MAIN(TestAttackPlaces)
#include "tst_attackplaces.moc"
