// An attack on the rule that keeps money and identifier columns whole: a
// fee table as wide as a 1024 x 600 window, a learner's name of 40
// characters and a billion shillings, the amounts written as the desk's own
// locale writes them (the program formats money with the system's locale).
#include "app/pages/common/TableColumns.h"

#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;

class TestAttackWholeColumns : public QObject
{
    Q_OBJECT

private slots:
    void feeColumnsStayWholeInEveryLocale_data();
    void feeColumnsStayWholeInEveryLocale();
};

void TestAttackWholeColumns::feeColumnsStayWholeInEveryLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("C") << "C"
                       << "KES";
    QTest::newRow("Kenya, English") << "en_KE"
                                    << "KES";
    QTest::newRow("Kenya, Swahili") << "sw_KE"
                                    << "KSh";
    // A francophone desk: "FCFA 1 000 000 000,00" was taken for text and cut.
    QTest::newRow("Senegal, French") << "fr_SN"
                                     << "FCFA";
    QTest::newRow("Germany") << "de_DE"
                             << "EUR";
    QTest::newRow("Switzerland, German") << "de_CH"
                                         << "CHF";
    QTest::newRow("India") << "en_IN"
                           << "INR";
    QTest::newRow("Egypt, Arabic") << "ar_EG"
                                   << "E\u00a3";
}

void TestAttackWholeColumns::feeColumnsStayWholeInEveryLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, symbol);
    const auto money = [&](double amount) -> QString {
        return symbol + QLatin1Char(' ') + QLocale(locale).toString(amount, 'f', 2);
    };
    const QStringList headings{QStringLiteral("Adm No"), QStringLiteral("Learner"), QStringLiteral("Class"),
        QStringLiteral("Billed"), QStringLiteral("Paid"), QStringLiteral("Balance"), QStringLiteral("Notes")};
    QTableWidget table(3, int(headings.size()));
    table.setHorizontalHeaderLabels(headings);
    const QString name = QStringLiteral("Nyambura Wanjiku Achieng Kamau-Odhiambo");
    QCOMPARE(name.size(), 39);
    for (int row = 0; row < 3; ++row) {
        table.setItem(row, 0,
            new QTableWidgetItem(QStringLiteral("ADM-2026-%1").arg(row + 10, 3, 10, QLatin1Char('0'))));
        table.setItem(row, 1, new QTableWidgetItem(name + QString::number(row)));
        table.setItem(row, 2, new QTableWidgetItem(QStringLiteral("Grade 10 North")));
        table.setItem(row, 3, new QTableWidgetItem(money(1000000000.0)));
        table.setItem(row, 4, new QTableWidgetItem(money(-1250.5)));
        table.setItem(row, 5, new QTableWidgetItem(money(999999999.99)));
        table.setItem(
            row, 6, new QTableWidgetItem(QStringLiteral("Paid through the bursary of the county fund")));
    }
    QHeaderView *header = table.horizontalHeader();
    for (int column = 0; column < 6; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    // The table of a page in a 1024 x 600 window, less the side bar.
    table.resize(760, 400);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    keepColumnsInView(&table, {6});
    fitColumnsInView(&table);
    QTest::qWait(40);
    const QAbstractItemView &view = table;
    for (const int column : {0, 3, 4, 5}) {
        const int needs = view.sizeHintForColumn(column);
        QVERIFY2(header->sectionSize(column) >= needs,
            qPrintable(QStringLiteral("%1 (%2): %3 < %4")
                           .arg(headings.at(column), table.item(0, column)->text())
                           .arg(header->sectionSize(column))
                           .arg(needs)));
    }
    // The name gave way first.
    QVERIFY(header->sectionSize(1) < view.sizeHintForColumn(1));
}

QTEST_MAIN(TestAttackWholeColumns)
#include "tst_attackwholecolumns.moc"
