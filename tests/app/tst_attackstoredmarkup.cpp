// An attack on "stored text is shown as written": every name, title and note
// of the demonstration school is made markup by another program (python's
// sqlite3, a process of its own, as a file another program wrote), then each
// page is opened as the Principal, each of its tabs shown and the first row
// of each list chosen, and every label and text box of the window is read.
// The members are found by what they show, not by a list.
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/AppResources.h"
#include "core/records/RoleAccess.h"

#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

using namespace orvanta;

namespace {

// Markup that loads an image: harmless here (no such file), but the same
// shape with "file:///dev/zero" reads without end.
const QString kProbe = QStringLiteral("<img src='orvanta-probe.png'>");

// Every stored name, title and note of the school, found by the schema:
// each text column so named in each table gets the probe in front. A write
// a table's own rule refuses is left out.
bool markEveryStoredName()
{
    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral(
                "import sqlite3, sys\n"
                "c = sqlite3.connect(sys.argv[1], timeout=10)\n"
                "probe = sys.argv[2]\n"
                "names = {'full_name', 'item_name', 'title', 'description', 'notes', 'remarks',\n"
                "         'recipient_name', 'guardian_name', 'parent_name', 'club_name', 'asset_name'}\n"
                "tables = [r[0] for r in c.execute(\"SELECT name FROM sqlite_master WHERE type = 'table' "
                "AND name NOT LIKE 'sqlite_%'\")]\n"
                "marked = 0\n"
                "for t in tables:\n"
                "    for col in c.execute('PRAGMA table_info(\"%s\")' % t).fetchall():\n"
                "        if col[1] in names:\n"
                "            try:\n"
                "                cur = c.execute('UPDATE \"%s\" SET \"%s\" = ? || \"%s\" WHERE "
                "typeof(\"%s\") = \\'text\\' AND \"%s\" <> \\'\\'' % (t, col[1], col[1], col[1], col[1]), "
                "(probe,))\n"
                "                c.commit()\n"
                "                marked += cur.rowcount\n"
                "            except sqlite3.Error:\n"
                "                c.rollback()\n"
                "print(marked)\n"),
            DatabaseManager::instance().dbPath(), kProbe});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning("other program: %s", python.readAllStandardError().constData());
        return false;
    }
    return python.readAllStandardOutput().trimmed().toInt() > 0;
}

// Whether `label` draws its text as markup.
bool drawnAsMarkup(const QLabel *label)
{
    return label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The labels and text boxes under `root` that draw the probe as an image.
QStringList probesDrawn(QWidget *root, const QString &where)
{
    QStringList drawn;
    const auto name = [](const QObject *object) {
        QStringList path;
        for (const QObject *o = object; o && path.size() < 3; o = o->parent()) {
            if (!o->objectName().isEmpty())
                path.prepend(o->objectName());
        }
        return QStringLiteral("%1 %2").arg(
            QString::fromLatin1(object->metaObject()->className()), path.join(QLatin1Char('/')));
    };
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (drawnAsMarkup(label) && label->text().contains(kProbe))
            drawn << QStringLiteral("%1: %2: %3").arg(where, name(label), label->text().left(160));
    }
    for (const QTextEdit *box : root->findChildren<QTextEdit *>()) {
        if (box->document()->toHtml().contains(QLatin1String("src=\"orvanta-probe.png\"")))
            drawn << QStringLiteral("%1: %2: %3").arg(where, name(box), box->toPlainText().left(160));
    }
    return drawn;
}

// Chooses the first row of every list shown under `root`, as a click does,
// so that what a page shows of the chosen record is shown.
void chooseFirstRows(QWidget *root)
{
    for (QAbstractItemView *view : root->findChildren<QAbstractItemView *>()) {
        if (!view->isVisible() || !view->model() || view->model()->rowCount() == 0 || !view->selectionModel())
            continue;
        view->selectionModel()->setCurrentIndex(
            view->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestAttackStoredMarkup : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerAppResources();
        registerRecordMetaTypes();
    }
    void init() { startShellTest(); }
    void cleanup() { finishShellTest(); }
    void everyPageShowsStoredNamesAsWritten_data();
    void everyPageShowsStoredNamesAsWritten();
};

void TestAttackStoredMarkup::everyPageShowsStoredNamesAsWritten_data()
{
    QTest::addColumn<int>("page");
    for (int page = 0; page < RoleAccess::pageCount; ++page) {
        if (RoleAccess::canAccessPage(page, QStringLiteral("Principal")))
            QTest::newRow(qPrintable(QStringLiteral("page %1").arg(page))) << page;
    }
}

void TestAttackStoredMarkup::everyPageShowsStoredNamesAsWritten()
{
    QFETCH(int, page);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    QVERIFY(markEveryStoredName());
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.86")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (!w.canAccessPage(page, QStringLiteral("Principal")))
        QSKIP("a module switch closes this page");
    QVERIFY(w.switchToPage(page));
    QWidget *shown = w.pageWidget(page);
    QVERIFY(shown);
    QCoreApplication::processEvents();

    QStringList drawn;
    int seenLabels = 0;
    int seenCells = 0;
    const auto look = [&](const QString &where) {
        chooseFirstRows(shown);
        for (const QLabel *label : w.findChildren<QLabel *>())
            seenLabels += label->isVisible() && label->text().contains(kProbe) ? 1 : 0;
        for (const QAbstractItemView *view : shown->findChildren<QAbstractItemView *>()) {
            const QAbstractItemModel *model = view->model();
            for (int r = 0; model && r < std::min(model->rowCount(), 5); ++r) {
                for (int c = 0; c < model->columnCount(); ++c)
                    seenCells += model->index(r, c).data().toString().contains(kProbe) ? 1 : 0;
            }
        }
        for (const QString &line : probesDrawn(&w, where)) {
            if (!drawn.contains(line))
                drawn << line;
        }
        if (w.statusBar() && w.statusBar()->currentMessage().contains(kProbe))
            qInfo("status bar (drawn as written): %s", qPrintable(w.statusBar()->currentMessage()));
    };
    look(QStringLiteral("page"));
    for (QTabWidget *tabs : shown->findChildren<QTabWidget *>()) {
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (!tabs->isVisible() || !tabs->isTabEnabled(tab))
                continue;
            tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            look(QStringLiteral("tab %1").arg(tabs->tabText(tab)));
        }
    }
    qInfo("page %d: %d labels and %d cells show a stored name with markup", page, seenLabels, seenCells);
    QVERIFY2(drawn.isEmpty(), qPrintable(drawn.join(QStringLiteral("\n"))));
}

QTEST_MAIN(TestAttackStoredMarkup)
#include "tst_attackstoredmarkup.moc"
