/*
 * Sends a tool tip event to several kinds of widget and checks that the tip shown is the stored
 * text with its markup escaped. Each data row names a kind; the test builds that widget in a fresh
 * host window, gives it the hostile text, and picks the widget that has to receive the event.
 * QToolTip holds one tip for the whole application, so it is hidden before the event is sent and
 * again after the checks.
 */
#include "core/ui/AppTheme.h"
#include "core/ui/PlainToolTips.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvanta;

namespace {

// A name another program wrote into the school file: drawn as markup, the
// tip would read /dev/zero until memory ran out.
const QString kHostile = QStringLiteral("<img src='file:///dev/zero'>Amani");

} // namespace

// Every kind of widget that shows a tip shows stored text as its letters.
class TestPlainToolTips : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the rows, so the widgets are made with the theme already applied to the
    // application.
    void initTestCase() { AppTheme::applyLightTheme(*qApp); }
    void everyTipShowsItsTextAsWritten_data();
    void everyTipShowsItsTextAsWritten();
};

void TestPlainToolTips::everyTipShowsItsTextAsWritten_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"label", "table cell", "list entry", "heading", "tab", "picker", "cut picker"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestPlainToolTips::everyTipShowsItsTextAsWritten()
{
    QFETCH(QString, kind);
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    QWidget *pointed = nullptr;
    // In the pointed widget's own coordinates: close to its top left corner, and so within the
    // first cell, entry, heading or tab, the one that carries the tip.
    QPoint at(5, 5);
    QString expected = kHostile;
    if (kind == QLatin1String("label")) {
        auto *label = new QLabel(QStringLiteral("Learner"));
        label->setToolTip(kHostile);
        pointed = label;
        layout->addWidget(label);
    } else if (kind == QLatin1String("table cell") || kind == QLatin1String("heading")) {
        auto *table = new QTableWidget(1, 1);
        auto *item = new QTableWidgetItem(QStringLiteral("x"));
        item->setToolTip(kHostile);
        table->setItem(0, 0, item);
        auto *heading = new QTableWidgetItem(QStringLiteral("Name"));
        heading->setToolTip(kHostile);
        table->setHorizontalHeaderItem(0, heading);
        layout->addWidget(table);
        // Item views take tip events on their viewport, and the heading belongs to the header's
        // viewport, not the table's.
        pointed
            = kind == QLatin1String("heading") ? table->horizontalHeader()->viewport() : table->viewport();
    } else if (kind == QLatin1String("list entry")) {
        auto *list = new QListWidget;
        auto *item = new QListWidgetItem(QStringLiteral("x"), list);
        item->setToolTip(kHostile);
        layout->addWidget(list);
        pointed = list->viewport();
    } else if (kind == QLatin1String("tab")) {
        auto *bar = new QTabBar;
        bar->addTab(QStringLiteral("Learner"));
        bar->setTabToolTip(0, kHostile);
        layout->addWidget(bar);
        pointed = bar;
    } else {
        // A picker of learners: the cut one shows its whole entry as its tip.
        auto *box = new QComboBox;
        box->addItem(kHostile + QStringLiteral(" Wanjiru Otieno of Grade 6 East"));
        if (kind == QLatin1String("picker"))
            box->setToolTip(kHostile);
        else
            expected = box->itemText(0);
        // At 120 px the long entry cannot fit, and its full text is expected as the tip although
        // no setToolTip() call gave it; the wide picker shows the tip set on it.
        box->setFixedWidth(kind == QLatin1String("picker") ? 600 : 120);
        layout->addWidget(box);
        pointed = box;
    }
    host.resize(640, 200);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, pointed->mapToGlobal(at));
    // Delivered at once, so the test needs no resting pointer and no wait for the tip delay.
    QApplication::sendEvent(pointed, &help);
    QVERIFY(QToolTip::isVisible());
    // The expected text comes from toolTipAsWritten() itself, so this alone would pass if that
    // function let markup through; the check for the escaped tag below does not depend on it.
    QCOMPARE(QToolTip::text(), toolTipAsWritten(expected));
    // Shown as a paragraph of its letters: the markup is escaped.
    QVERIFY(QToolTip::text().contains(QLatin1String("&lt;img")));
    QToolTip::hideText();
}

QTEST_MAIN(TestPlainToolTips)
#include "tst_plaintooltips.moc"
