#include "core/ui/AppTheme.h"
#include "core/ui/CutTextTips.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QtTest>

using namespace orvanta;

class TestCutTextTips : public QObject
{
    Q_OBJECT

private slots:
    void cutPickerShowsItsWholeValueAsTip_data();
    void cutPickerShowsItsWholeValueAsTip();
};

void TestCutTextTips::cutPickerShowsItsWholeValueAsTip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("ownTip");
    QTest::addColumn<QString>("tip");
    const QString whole = QStringLiteral("MSpace Bulk Email & Business Mail (Recommended)");
    QTest::newRow("cut") << 160 << false << QString() << whole;
    QTest::newRow("cut, editable") << 160 << true << QString() << whole;
    // A tip of its own ("the grade whose learners the template lists") said
    // what the picker is for, never which grade it held.
    QTest::newRow("cut, with a tip of its own")
        << 160 << false << QStringLiteral("Provider") << whole + QStringLiteral("\nProvider");
    QTest::newRow("cut, editable, with a tip of its own")
        << 160 << true << QStringLiteral("Provider") << whole + QStringLiteral("\nProvider");
    QTest::newRow("whole") << 520 << false << QString() << QString();
    QTest::newRow("whole, with a tip of its own")
        << 520 << false << QStringLiteral("Provider") << QStringLiteral("Provider");
}

// A fixed-width picker holding a long entry showed its start only, with no
// way to read the rest short of opening it.
void TestCutTextTips::cutPickerShowsItsWholeValueAsTip()
{
    QFETCH(int, width);
    QFETCH(bool, editable);
    QFETCH(QString, ownTip);
    QFETCH(QString, tip);
    AppTheme::applyLightTheme(*qApp);
    QWidget host;
    auto *box = new QComboBox(&host);
    box->setEditable(editable);
    box->addItems(
        {QStringLiteral("MSpace Bulk Email & Business Mail (Recommended)"), QStringLiteral("SMTP")});
    box->setToolTip(ownTip);
    box->setGeometry(0, 0, width, 38);
    host.resize(560, 60);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(CutTextTips::isCut(box), width < 300);
    QWidget *pointed = editable ? static_cast<QWidget *>(box->lineEdit()) : box;
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), pointed->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pointed, &help);
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tip);
    QToolTip::hideText();
}

QTEST_MAIN(TestCutTextTips)
#include "tst_cuttexttips.moc"
