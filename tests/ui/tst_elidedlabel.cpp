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
    QTest::addColumn<bool>("onItsButton");
    const QString whole = QStringLiteral("Dr. Amani Kariuki-Wanjiru");
    QTest::newRow("shortened") << 60 << QString() << whole << false;
    QTest::newRow("shortened, with a tip of its own")
        << 60 << QStringLiteral("Principal") << QStringLiteral("Principal") << false;
    QTest::newRow("whole") << 400 << QString() << QString() << false;
    // A sidebar entry's text lets the pointer through to its button: the
    // button shows the tip ("Encrypted Backups (.orvback…" had none).
    QTest::newRow("shortened on a button") << 60 << QString() << whole << true;
    QTest::newRow("whole on a button") << 400 << QString() << QString() << true;
}

// A name cut to "Dr. Amani Kar…" in the sidebar could not be read whole
// anywhere; while shortened, the label's tip is its whole text.
void TestElidedLabel::shortenedLabelShowsItsWholeTextAsTip()
{
    QFETCH(int, width);
    QFETCH(QString, ownTip);
    QFETCH(QString, tip);
    QFETCH(bool, onItsButton);
    QWidget host;
    auto *label = new ElidedLabel(QStringLiteral("Dr. Amani Kariuki-Wanjiru"), &host);
    label->setToolTip(ownTip);
    label->setAttribute(Qt::WA_TransparentForMouseEvents, onItsButton);
    label->setGeometry(0, 0, width, 24);
    host.resize(420, 40);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(label->isElided(), width < 100);
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(onItsButton ? &host : static_cast<QWidget *>(label), &help);
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tip);
    QToolTip::hideText();
}

QTEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
