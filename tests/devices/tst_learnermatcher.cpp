/*
 * Checks that a scanned or typed text finds a learner by a complete admission number or UPI and
 * not by a fragment of one. For each data row init() builds a new database with five learners
 * whose numbers overlap on purpose, and the test passes the row's text to matchLearner(). The
 * texts are plain numbers, card barcodes made of number, dash and UPI, and payloads split by bars.
 * Long texts of many parts are there so that a slow lookup shows.
 */
#include "core/database/DatabaseManager.h"
#include "core/devices/LearnerMatcher.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

class TestLearnerMatcher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wholeValuesOnly_data();
    void wholeValuesOnly();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestLearnerMatcher::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    // Admission numbers that contain one another, one learner without a UPI
    // and one whose admission number is another's UPI.
    const QList<QPair<QString, QString>> learners{
        {"ADM-1", "UPI-11"}, {"ADM-12", "UPI-22"}, {"ADM-3", ""}, {"ADM-4-B", "X9"}, {"ADM-5", "ADM-12-B"}};
    // The UPI is set in a second step by id, because the insert is given the admission number
    // alone. A failed check here ends init(), and Qt Test then skips the row.
    for (const auto &learner : learners) {
        const int id = test::insertLearner(learner.first);
        QVERIFY(id > 0);
        QVERIFY(test::execSql(
            QStringLiteral("UPDATE students SET nemis_upi = ? WHERE id = ?"), {learner.second, id}));
    }
}

void TestLearnerMatcher::cleanup()
{
    env.reset();
}

void TestLearnerMatcher::wholeValuesOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("admissionNo"); // empty: nobody

    QTest::newRow("admission number") << "ADM-12"
                                      << "ADM-12";
    QTest::newRow("any letter case, surrounding blanks") << "  adm-1 "
                                                         << "ADM-1";
    // Two foldings at once: the blank stands where the stored number has a dash, and the invisible
    // character splits "12". Both must drop out for the text to equal ADM-12.
    QTest::newRow("spaced, zero-width space") << QString::fromUtf8("ADM 1\u200B2") << "ADM-12";
    QTest::newRow("UPI") << "upi-22"
                         << "ADM-12";
    QTest::newRow("never a number inside the text") << "ADM-123"
                                                    << "";
    QTest::newRow("never a number at the end of the text") << "XADM-1"
                                                           << "";
    QTest::newRow("identity card QR") << "ORVANTA|ID|ADM-12|UPI-22|2026"
                                      << "ADM-12";
    QTest::newRow("receipt QR names the learner in one field") << "orvanta|RECEIPT|RCT-2026-7|ADM-1|500.00"
                                                               << "ADM-1";
    // ADM-19 begins with ADM-1, which is a stored number, so a prefix comparison would wrongly
    // name that learner.
    QTest::newRow("payload field holding a longer number") << "ORVANTA|RECEIPT|RCT-2026-7|ADM-19|500.00"
                                                           << "";
    QTest::newRow("card barcode") << "ADM-12-UPI-22"
                                  << "ADM-12";
    QTest::newRow("card barcode in another case") << "adm-12-upi-22"
                                                  << "ADM-12";
    // The text can be cut at three dashes. Cutting at the last one gives ADM-4-B and X9, which
    // belong to the same learner; a cut at the first or second dash gives no stored number.
    QTest::newRow("card barcode with a dash inside the admission number") << "ADM-4-B-X9"
                                                                          << "ADM-4-B";
    // Both halves exist, but ADM-12 has UPI-22 while UPI-11 belongs to ADM-1. A barcode whose
    // halves disagree names nobody, not the owner of either half.
    QTest::newRow("card barcode of another learner's UPI") << "ADM-12-UPI-11"
                                                           << "";
    // The number and a dash: the learner's own number in its key form
    // (separators fold), not a card barcode of another UPI.
    QTest::newRow("learner without UPI, a trailing dash") << "ADM-3-"
                                                          << "ADM-3";
    // Read as a barcode this would be ADM-12 with UPI "B", which does not fit that learner's
    // UPI-22. The whole text is the UPI of ADM-5, and that match decides.
    QTest::newRow("a whole UPI that looks like a card barcode") << "ADM-12-B"
                                                                << "ADM-5";
    QTest::newRow("empty") << ""
                           << "";
    // Texts of many parts, tried part by part against the numbers in use
    // (once a learner query per part, which took seconds for such a text).
    QTest::newRow("card barcode with a UPI of many dashes")
        << QStringLiteral("ADM-12-") + QString(3000, QLatin1Char('-')) << "ADM-12";
    // The tail alone would be a valid barcode of ADM-12, but the text as a whole is not one, so
    // the result is nobody.
    QTest::newRow("many dashes, then a card barcode")
        << QString(3000, QLatin1Char('-')) + QStringLiteral("ADM-12-UPI-22") << "";
    QTest::newRow("many empty payload fields, then a number")
        << QStringLiteral("ORVANTA|") + QString(3000, QLatin1Char('|')) + QStringLiteral("upi-22")
        << "ADM-12";
    QTest::newRow("many unknown payload fields, then a number")
        << QStringLiteral("ORVANTA") + QStringLiteral("|ADM-404").repeated(500) + QStringLiteral("|adm-1")
        << "ADM-1";
}

void TestLearnerMatcher::wholeValuesOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, admissionNo);
    const StudentRecord learner = matchLearner(text);
    QCOMPARE(learner.admissionNo, admissionNo);
    // A miss must leave the id at zero or below as well as the number empty, so a half-filled
    // record fails here.
    QCOMPARE(learner.id > 0, !admissionNo.isEmpty());
}

QTEST_GUILESS_MAIN(TestLearnerMatcher)
#include "tst_learnermatcher.moc"
