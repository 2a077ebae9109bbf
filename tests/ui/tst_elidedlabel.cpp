#include "core/ui/ElidedLabel.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QtTest>

using namespace orvanta;

class TestElidedLabel : public QObject
{
    Q_OBJECT

private slots:
    void shortenedLabelShowsItsWholeTextAsTip_data();
    void shortenedLabelShowsItsWholeTextAsTip();
};

void TestElidedLabel::shortenedLabelShowsItsWholeTextAsTip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("ownTip");
    QTest::addColumn<QString>("tip");
    const QString whole = QStringLiteral("Dr. Amani Kariuki-Wanjiru");
    QTest::newRow("shortened") << 60 << QString() << whole;
    QTest::newRow("shortened, with a tip of its own")
        << 60 << QStringLiteral("Principal") << QStringLiteral("Principal");
    QTest::newRow("whole") << 400 << QString() << QString();
}

// A name cut to "Dr. Amani Kar…" in the sidebar could not be read whole
// anywhere; while shortened, the label's tip is its whole text.
void TestElidedLabel::shortenedLabelShowsItsWholeTextAsTip()
{
    QFETCH(int, width);
    QFETCH(QString, ownTip);
    QFETCH(QString, tip);
    QWidget host;
    auto *label = new ElidedLabel(QStringLiteral("Dr. Amani Kariuki-Wanjiru"), &host);
    label->setToolTip(ownTip);
    label->setGeometry(0, 0, width, 24);
    host.resize(420, 40);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(label->isElided(), width < 100);
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(label, &help);
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tip);
    QToolTip::hideText();
}

QTEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
