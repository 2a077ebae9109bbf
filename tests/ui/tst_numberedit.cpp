// The amount and score field: empty until typed, read in the default
// locale, checked against its range and decimals.
#include "core/ui/NumberEdit.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

using namespace orvanta;

// Each test makes its own NumberEdit, so no text or range carries over; what they share is the
// default locale, set once before the first of them.
class TestNumberEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsWhatIsTyped_data();
    void readsWhatIsTyped();
    void startsEmptyAndShowsAValueItIsGiven();
};

void TestNumberEdit::initTestCase()
{
    // The rows use a comma between thousands and a point before decimals; under a German default,
    // for one, "1,500.50" would not read as 1500.5.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestNumberEdit::readsWhatIsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<bool>("acceptable");
    QTest::addColumn<double>("value");
    QTest::newRow("empty") << "" << false << false << 0.0;
    QTest::newRow("blanks") << "   " << false << false << 0.0;
    QTest::newRow("a point alone") << "." << false << false << 0.0;
    QTest::newRow("whole number") << "150" << true << true << 150.0;
    QTest::newRow("grouped with cents") << "1,500.50" << true << true << 1500.5;
    // Out of range is still a value: 99.99 is read and given back as it is, not moved up to 100,
    // and only isAcceptable() turns false.
    QTest::newRow("below the range") << "99.99" << true << false << 99.99;
    QTest::newRow("the least") << "100" << true << true << 100.0;
    QTest::newRow("the greatest") << "5000" << true << true << 5000.0;
    QTest::newRow("above the range") << "5000.01" << true << false << 5000.01;
    // A third decimal makes the entry unacceptable, while value() still answers, rounded to the
    // two decimals set.
    QTest::newRow("more decimals than allowed") << "120.555" << true << false << 120.56;
    // Unlike the empty row, a typed zero is a value; it is refused here because the range starts
    // at 100.
    QTest::newRow("zero") << "0" << true << false << 0.0;
}

void TestNumberEdit::readsWhatIsTyped()
{
    QFETCH(QString, typed);
    QFETCH(bool, hasValue);
    QFETCH(bool, acceptable);
    QFETCH(double, value);
    NumberEdit edit;
    edit.setRange(100, 5000);
    edit.setDecimals(2);
    edit.setText(typed);
    QCOMPARE(edit.hasValue(), hasValue);
    QCOMPARE(edit.isAcceptable(), acceptable);
    QCOMPARE(edit.value(), value);
}

void TestNumberEdit::startsEmptyAndShowsAValueItIsGiven()
{
    NumberEdit edit;
    edit.setRange(0, 100);
    QCOMPARE(edit.text(), QString());
    QVERIFY(!edit.hasValue());
    QSignalSpy changed(&edit, &NumberEdit::valueChanged);
    // A stored score of zero is a score, shown as such.
    edit.setValue(0);
    // setDecimals() is not called here, so the two decimals are the field's own.
    QCOMPARE(edit.text(), QStringLiteral("0.00"));
    QVERIFY(edit.isAcceptable());
    edit.clear();
    // One signal from setValue(0) and one from clear(); setRange() ran before the spy was
    // attached.
    QCOMPARE(changed.count(), 2);
    QVERIFY(!edit.hasValue());
    // The keyboard keeps letters out.
    QTest::keyClicks(&edit, QStringLiteral("7a5"));
    QCOMPARE(edit.text(), QStringLiteral("75"));
}

QTEST_MAIN(TestNumberEdit)
#include "tst_numberedit.moc"
