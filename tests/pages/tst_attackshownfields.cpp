// An attack on the shown-record finder with the boxes it does not walk: a
// field the user types into (a line or a text) that the page sets again when
// the user chooses another record in a list of its tab. Such a
// field shows the chosen record's value; a text typed there is put back by
// the reload seam only while the same record is shown, so the field must
// name its record (KeptChoice::setShownRecord), as a check or spin box must.
#include "app/MainWindow.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/records/RoleAccess.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"

#include "support/ShellFixture.h"
#include "support/TabWalk.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

QString shownFieldText(const QWidget *field)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(field))
        return edit->text();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field))
        return plain->toPlainText();
    return {};
}

// The user types `text` into `field`, as far as the seam can tell.
void shownFieldType(QWidget *field, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field)) {
        edit->setText(text);
        edit->setModified(true);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        plain->setPlainText(text);
        plain->document()->setModified(true);
    }
}

} // namespace

class TestAttackShownFields : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerAppResources();
        registerRecordMetaTypes();
    }
    void init() { startShellTest(); }
    void cleanup()
    {
        Prompt::clearResponder();
        finishShellTest();
    }
    void typedFieldsThatFollowAChoiceNameTheirRecord_data();
    void typedFieldsThatFollowAChoiceNameTheirRecord();
};

void TestAttackShownFields::typedFieldsThatFollowAChoiceNameTheirRecord_data()
{
    QTest::addColumn<int>("page");
    for (int page = 0; page < RoleAccess::pageCount; ++page) {
        if (RoleAccess::canAccessPage(page, QStringLiteral("Principal")))
            QTest::newRow(qPrintable(QStringLiteral("page %1").arg(page))) << page;
    }
}

void TestAttackShownFields::typedFieldsThatFollowAChoiceNameTheirRecord()
{
    QFETCH(int, page);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    Prompt::setResponder([](const PromptRequest &) { return PromptAnswer::cancelled(); });
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    if (!w.canAccessPage(page, QStringLiteral("Principal")))
        QSKIP("a module switch closes this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(page));
    QWidget *shown = w.pageWidget(page);
    QVERIFY(shown);

    QList<QPair<QTabWidget *, int>> places{{nullptr, -1}};
    for (QTabWidget *tabs : shown->findChildren<QTabWidget *>()) {
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (tabs->isTabVisible(tab) && tabs->isTabEnabled(tab))
                places.append({tabs, tab});
        }
    }
    QStringList faults;
    for (const auto &[tabs, tab] : std::as_const(places)) {
        if (tabs)
            walkShowTab(tabs, tab, shown);
        QWidget *within = tabs ? tabs->widget(tab) : shown;
        const QString where = tabs ? tabs->tabText(tab) : QStringLiteral("page");
        QList<QPointer<QWidget>> choosers;
        QList<QPointer<QWidget>> fields;
        for (QWidget *widget : within->findChildren<QWidget *>()) {
            if (!KeptChoice::kept(widget) || !widget->isVisible() || !widget->isEnabled())
                continue;
            // A list's rows are records. A picker's entries may be presets
            // (a provider's defaults, a remark's template, a currency's
            // symbol) that fill a field the user then edits as their own:
            // the walk found only such, so pickers choose nothing here.
            if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()
                && view->selectionModel() && view->selectionMode() != QAbstractItemView::NoSelection
                && view->model()->rowCount() >= 2)
                choosers << widget;
            else if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget))
                fields << widget;
        }
        for (const QPointer<QWidget> &chooser : std::as_const(choosers)) {
            for (int round = 0; round < 2; ++round) {
                if (!chooser || !chooser->isVisible())
                    continue;
                QList<QPair<QPointer<QWidget>, QString>> typed;
                for (const QPointer<QWidget> &field : std::as_const(fields)) {
                    if (!field || !field->isVisible() || !field->isEnabled())
                        continue;
                    const QString text = QStringLiteral("typed %1").arg(round);
                    shownFieldType(field, text);
                    typed.append({field, text});
                }
                QCoreApplication::processEvents();
                auto *view = static_cast<QAbstractItemView *>(chooser.data());
                const int row = view->currentIndex().row() == 1 ? 0 : 1;
                const QModelIndex index = view->model()->index(row, 0);
                view->setCurrentIndex(index);
                view->selectionModel()->select(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                QCoreApplication::processEvents();
                for (const auto &[field, text] : std::as_const(typed)) {
                    // A field the choice made anew or hid is no box of the record.
                    if (!field || !field->isVisible() || shownFieldText(field) == text)
                        continue;
                    const QString named
                        = QStringLiteral("%1 \u203a %2 follows %3")
                              .arg(where, field->objectName(), chooser ? chooser->objectName() : QString());
                    if (!KeptChoice::shownRecord(field).isValid() && !faults.contains(named))
                        faults << named;
                }
            }
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestAttackShownFields)
#include "tst_attackshownfields.moc"
