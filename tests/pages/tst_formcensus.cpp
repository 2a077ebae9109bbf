// The census of forms: every dialog the program opens is enrolled as a
// member (FormCensus), and every member that saves keeps what is stored.
// The members are found, not listed: the walk presses every button of
// every page of the demonstration school and names each dialog that opens
// unenrolled, and the drive runs over every enrolled member that saves,
// failing one that neither takes part nor says in its enrolment why not.
#include "app/MainWindow.h"
#include "app/pages/assessments/AssessmentsPage.h"
#include "app/pages/assessments/CbcProjectsDialog.h"
#include "app/pages/assessments/MarksImportDialog.h"
#include "app/pages/assessments/WeightedScoreDialog.h"
#include "app/pages/attendance/AttendancePage.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/finance/BursarySplitDialog.h"
#include "app/pages/finance/FinanceActions.h"
#include "app/pages/finance/FinancePage.h"
#include "app/pages/hardware/HardwareBiometricsPage.h"
#include "app/pages/library/LibraryPage.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/students/StudentsPage.h"
#include "app/pages/welfare/CampusWelfarePage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/AppResources.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/FormCensus.h"
#include "core/ui/NumberEdit.h"
#include "core/ui/Prompt.h"

#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/StaffRows.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include <type_traits>

#include <functional>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// ---------------------------------------------------------------- the walk

// A control of `shown` a user presses: shown, enabled, not part of a list
// nor of a dialog inside `shown`, and not one that opens a menu (its menu's
// entries are pressed instead).
bool censusPressable(const QAbstractButton *button, const QWidget *shown)
{
    if (!button->isVisible() || !button->isEnabled())
        return false;
    if (const auto *tool = qobject_cast<const QToolButton *>(button); tool && tool->menu())
        return false;
    for (const QWidget *up = button->parentWidget(); up && up != shown; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractItemView *>(up) || qobject_cast<const QDialog *>(up))
            return false;
    }
    return !qobject_cast<const QTabBar *>(button->parentWidget());
}

// Chooses the first row of every list on the page, so that buttons acting
// on a chosen record open their forms.
void censusChooseFirstRows(QWidget *page)
{
    const QList<QAbstractItemView *> views = page->findChildren<QAbstractItemView *>();
    for (QAbstractItemView *view : views) {
        if (!view->isVisible() || !view->model() || view->model()->rowCount() < 1 || !view->selectionModel()
            || view->selectionMode() == QAbstractItemView::NoSelection)
            continue;
        const QModelIndex first = view->model()->index(0, 0);
        view->setCurrentIndex(first);
        view->selectionModel()->select(
            first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

QString censusDescribe(const QDialog *dialog)
{
    return QStringLiteral("%1 \u201c%2\u201d (%3)")
        .arg(QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle(),
            dialog->objectName());
}

// Presses every button of what it is shown (each tab in turn, the first row
// of each list chosen) and every entry of its menus, answering Cancel to
// every dialog that opens, through the prompt seam or outside it. A member
// opened through the seam is shown and walked in turn, one level deep (a
// file picker or a print asked for inside it is cancelled at once: the seam
// answers it). The members met go to `met`; every other dialog is named in
// `strangers`.
class CensusWalker
{
public:
    explicit CensusWalker(QSet<QString> *met)
        : m_met(met)
    {
        Prompt::setResponder([this](const PromptRequest &request) {
            if (request.kind == PromptKind::Dialog && request.dialog) {
                const bool member = meet(request.dialog);
                // A member a member opens (a dialog's own button that opens
                // a dialog) is walked too, one level below; what opens
                // below that is met and cancelled.
                const bool nest = member && m_depth < kNestedLevels;
                return PromptAnswer::acting([this, nest](const PromptRequest &r) {
                    QPointer<QDialog> dialog = r.dialog;
                    if (nest) {
                        const QString id = FormCensus::idOf(dialog);
                        ++m_depth;
                        const QPointer<QDialog> outer = m_walking;
                        m_walking = dialog;
                        // What the member writes while it is walked (its
                        // own presses): rows SQLite writes, whatever the
                        // member's declaration says. What a member it
                        // opened wrote is that one's, not this one's.
                        QSet<QString> written;
                        const QSet<QString> innerBefore = m_innerWritten;
                        m_innerWritten.clear();
                        {
                            TableActivity::WriteCapture capture(TableActivity::instance(), &written);
                            dialog->show();
                            QCoreApplication::processEvents();
                            typeIntoFields(dialog);
                            walk(dialog);
                        }
                        const QSet<QString> inner = m_innerWritten;
                        m_innerWritten = innerBefore + written;
                        holdToWhatItWrote(id, dialog ? censusDescribe(dialog) : id, written - inner);
                        m_walking = outer;
                        --m_depth;
                    }
                    if (dialog)
                        dialog->reject();
                });
            }
            if (request.buttons.testFlag(QMessageBox::Discard))
                return PromptAnswer::pressed(QMessageBox::Discard);
            return PromptAnswer::cancelled();
        });
        // A dialog run outside the seam is met and closed as well (inside a
        // member being walked the seam stays open: any other modal dialog
        // there was run outside it).
        QObject::connect(&m_outside, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (dialog && dialog != m_walking && !qobject_cast<QMessageBox *>(dialog)
                && (m_depth > 0 || !Prompt::isOpen())) {
                meet(dialog);
                dialog->reject();
            }
        });
        m_outside.start(50);
    }
    ~CensusWalker()
    {
        m_outside.stop();
        Prompt::clearResponder();
    }
    CensusWalker(const CensusWalker &) = delete;
    CensusWalker &operator=(const CensusWalker &) = delete;

    QStringList strangers;
    // Shows the walked page again when a button led away from it.
    std::function<void()> restore;

    // Every tab of `shown` in turn, its buttons and its menus.
    void walk(QWidget *shown)
    {
        const bool page = m_depth == 0;
        if (page)
            m_page = shown;
        auto *tabs = shown->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
        if (!tabs) {
            pressAll(shown);
            return;
        }
        QPointer<QTabWidget> kept = tabs;
        for (int tab = 0; kept && tab < kept->count(); ++tab) {
            if (!kept->isTabVisible(tab) || !kept->isTabEnabled(tab))
                continue;
            kept->setCurrentIndex(tab);
            if (page) {
                m_tabs = kept;
                m_tab = tab;
            }
            QTest::qWait(20);
            pressAll(shown);
        }
        if (page)
            m_tabs = nullptr;
    }

    // The entries of `menus`; the program's own quit (the entry in the quit
    // role) is left alone: it would close the window the walk runs in.
    void pressMenus(const QList<QMenu *> &menus)
    {
        for (const QPointer<QMenu> menu : menus) {
            if (!menu)
                continue;
            const QList<QAction *> actions = menu->actions();
            for (const QPointer<QAction> action : actions) {
                if (action && action->isEnabled() && action->isVisible() && !action->isSeparator()
                    && !action->menu() && action->menuRole() != QAction::QuitRole)
                    action->trigger();
                QCoreApplication::processEvents();
            }
        }
    }

    // The tables each member walked wrote, by the member's name.
    QHash<QString, QSet<QString>> written;

private:
    // A member is what it writes: one declared as saving nothing that wrote
    // a row of the school's file while it was walked is named, with the
    // tables, whatever its reason says.
    void holdToWhatItWrote(const QString &id, const QString &described, const QSet<QString> &tables)
    {
        if (tables.isEmpty())
            return;
        written[id].unite(tables);
        const std::optional<FormCensus::Member> member = FormCensus::member(id);
        if (member && member->kind == FormCensus::Kind::SavesNothing) {
            QStringList names(tables.cbegin(), tables.cend());
            names.sort();
            strangers << described
                    + QStringLiteral(" is enrolled as saving nothing and wrote %1")
                          .arg(names.join(QStringLiteral(", ")));
        }
    }

    // Types into every field of a member a user types into, so a press that
    // writes what was typed (a setting kept on the way to printing) writes
    // while the member is walked. A search box is left: it would empty the
    // lists whose rows the member's buttons act on.
    static void typeIntoFields(QWidget *member)
    {
        if (!member)
            return;
        const QList<QLineEdit *> edits = member->findChildren<QLineEdit *>();
        for (QLineEdit *edit : edits) {
            if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly()
                || qobject_cast<QAbstractSpinBox *>(edit->parentWidget())
                || qobject_cast<QComboBox *>(edit->parentWidget())
                || edit->objectName().contains(QLatin1String("search"), Qt::CaseInsensitive)
                || edit->placeholderText().contains(QLatin1String("search"), Qt::CaseInsensitive))
                continue;
            // As a user types: the field knows it was changed.
            QTest::keyClicks(edit, QStringLiteral(" 7"));
        }
    }

    bool meet(QDialog *dialog)
    {
        const QString id = FormCensus::idOf(dialog);
        const std::optional<FormCensus::Member> member = FormCensus::member(id);
        if (id.isEmpty() || !member) {
            strangers << censusDescribe(dialog);
            return false;
        }
        // A member that saves is built on the checked form, which saves with
        // the form open and keeps what was typed on a refusal.
        if (member->kind != FormCensus::Kind::SavesNothing && !dynamic_cast<CheckedDialog *>(dialog))
            strangers << censusDescribe(dialog) + QStringLiteral(" saves outside the checked form");
        m_met->insert(id);
        return true;
    }

    void pressAll(QWidget *shown)
    {
        QPointer<QWidget> alive = shown;
        censusChooseFirstRows(shown);
        const QList<QAbstractButton *> buttons = shown->findChildren<QAbstractButton *>();
        QList<QPointer<QAbstractButton>> kept(buttons.cbegin(), buttons.cend());
        for (const QPointer<QAbstractButton> &button : std::as_const(kept)) {
            // A button that led to another page hid this one: the page is
            // brought back, on the tab being walked, and the walk goes on.
            if (alive && !alive->isVisible() && restore && m_depth == 0 && alive == m_page) {
                restore();
                if (m_tabs && m_tab >= 0)
                    m_tabs->setCurrentIndex(m_tab);
                QCoreApplication::processEvents();
            }
            if (!alive || !alive->isVisible())
                return;
            if (!button || !censusPressable(button, shown))
                continue;
            button->click();
            QCoreApplication::processEvents();
            if (alive)
                censusChooseFirstRows(shown);
        }
        if (alive && alive->isVisible())
            pressMenus(shown->findChildren<QMenu *>());
    }

    // Members are walked to this depth: those a page opens, and those they
    // open in turn.
    static constexpr int kNestedLevels = 2;

    QSet<QString> *m_met;
    QTimer m_outside;
    int m_depth = 0;
    QPointer<QDialog> m_walking;
    // What the members walked below the one being walked wrote.
    QSet<QString> m_innerWritten;
    QPointer<QWidget> m_page;
    QPointer<QTabWidget> m_tabs;
    int m_tab = -1;
};

QStringList censusWalk(QWidget *shown, QSet<QString> *met)
{
    CensusWalker walker(met);
    walker.walk(shown);
    return walker.strangers;
}

// A form of the test's own, enrolled as forms are.
const FormCensus::Entry censusTestForm(
    "census test form", FormCensus::Kind::SavesNothing, "the census test's own form; it saves nothing");
const FormCensus::Entry censusTestSavingForm("census test saving form", FormCensus::Kind::Creates,
    "the census test's own form, enrolled as saving to show one built outside the checked form is named; "
    "it saves nothing");

// ---------------------------------------------------------------- the drive

// How the census drives one member. An edit form is opened on a stored
// record whose fields its widgets cannot show as stored; `change` changes
// one field, and the save must leave every other stored field as it was.
// Then `change` is made again while `meanwhile` changes the same field by
// another road: the save must be refused naming `field`, with the form
// open and `typed` still what was typed. A create form skips the first
// half; its `meanwhile` changes what the new record refers to, and an
// empty `field` means the save goes through anew (a proposed number taken
// fresh), checked by `saved`.
struct CensusDrive
{
    std::function<void()> seed;
    std::function<QStringList()> stored;
    std::function<void()> open;
    std::function<void(QDialog *)> change;
    std::function<void()> meanwhile;
    QString field;
    std::function<QString(QDialog *)> typed;
    std::function<bool()> saved;
    // The field changed in the second half, when it is not `change`'s.
    std::function<void(QDialog *)> rechange = nullptr;
    // Stored columns the store computes from the changed field (a
    // payslip's totals): they move with it.
    QStringList follows = {};
    // A create form's mend after its refusal (another choice for what was
    // removed meanwhile): a second press then saves, once.
    std::function<void(QDialog *)> fix = nullptr;
    // The rows the create form writes to, read after the second press: one,
    // and it holds what the form held plus the store's own defaults.
    std::function<QStringList()> written = nullptr;
    QStringList expected = {};
};

QStringList censusRow(const QString &sql)
{
    QSqlQuery q(testConnection());
    QStringList values;
    if (!q.exec(sql)) {
        values << q.lastError().text();
        return values;
    }
    while (q.next()) {
        for (int i = 0; i < q.record().count(); ++i)
            values << QStringLiteral("%1=%2").arg(q.record().fieldName(i), q.value(i).toString());
    }
    return values;
}

void censusExec(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(testConnection());
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec())
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

template <typename T> T *censusChild(QDialog *dialog, const char *name)
{
    T *child = dialog->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qWarning("no %s in %s", name, qPrintable(censusDescribe(dialog)));
    return child;
}

// Presses the form's own Save, as a user would: its button box's Save or
// OK, else its button named for saving, else its default button.
void censusSave(QDialog *dialog)
{
    if (auto *box = dialog->findChild<QDialogButtonBox *>()) {
        for (QDialogButtonBox::StandardButton which : {QDialogButtonBox::Save, QDialogButtonBox::Ok}) {
            if (QPushButton *button = box->button(which); button && button->isEnabled()) {
                button->click();
                return;
            }
        }
        const QList<QAbstractButton *> boxed = box->buttons();
        for (QAbstractButton *button : boxed) {
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->objectName().startsWith(QLatin1String("save"), Qt::CaseInsensitive)) {
            button->click();
            return;
        }
    }
    for (QPushButton *button : buttons) {
        if (button->isDefault()) {
            button->click();
            return;
        }
    }
    dialog->accept();
}

// The texts an edit form shows on opening in its text fields (line edits,
// editable lists) that the record as stored does not hold: a default shown
// over a value the store holds empty, a text a form made up. `stored` is the
// drive's "column=value" reading of the record. Spin and date boxes show
// their values their own way and are left out, as are pickers that show a
// record referred to by its label.
QStringList censusShownNotStored(QDialog *dialog, const QStringList &stored)
{
    QSet<QString> values;
    for (const QString &column : stored)
        values.insert(column.section(QLatin1Char('='), 1).trimmed());
    QStringList shown;
    const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits) {
        if (qobject_cast<QAbstractSpinBox *>(edit->parentWidget()))
            continue;
        const QString text = edit->text().trimmed();
        if (text.isEmpty() || values.contains(text))
            continue;
        auto *combo = qobject_cast<QComboBox *>(edit->parentWidget());
        // A picker shows a record it refers to by that record's label, the
        // reference in the entry's data.
        if (combo && combo->currentIndex() >= 0 && combo->itemText(combo->currentIndex()) == edit->text()
            && combo->currentData().isValid())
            continue;
        shown << QStringLiteral("%1 \u201c%2\u201d")
                     .arg(combo ? combo->objectName() : edit->objectName(), text);
    }
    return shown;
}

InventoryItemRecord censusStoreItem()
{
    return DatabaseManager::instance().inventoryItems().value(0);
}

// The welfare page on its tab `tab`, the first row of `table` chosen and
// `button` pressed.
void censusWelfareEdit(const char *tab, const char *table, const char *button)
{
    CampusWelfarePage page;
    auto *tabs = page.findChild<QTabWidget *>();
    QVERIFY(tabs);
    page.openTab(tabs->indexOf(page.findChild<QWidget *>(QString::fromLatin1(tab))));
    auto *rows = page.findChild<QTableWidget *>(QString::fromLatin1(table));
    QVERIFY(rows);
    rows->selectRow(0);
    auto *press = page.findChild<QPushButton *>(QString::fromLatin1(button));
    QVERIFY(press);
    press->click();
}

// A welfare form that records something of a chosen learner: two learners
// enrolled, the first chosen and removed meanwhile by another desk. The
// refusal names the learner with the form open; the second press, the other
// learner chosen, writes one row of `table`, whose columns `columns` hold
// `expected` (what the form held, the store's defaults).
CensusDrive censusLearnerDrive(std::function<void()> open, const char *table, const char *columns,
    QStringList expected, std::function<void()> seedMore, std::function<void(QDialog *)> fill,
    std::function<QString(QDialog *)> typed)
{
    const auto choose = [](QDialog *dialog, const QString &name) {
        auto *learner = censusChild<QComboBox>(dialog, "learnerCombo");
        learner->setCurrentIndex(learner->findText(name, Qt::MatchStartsWith));
    };
    const QString select
        = QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(columns), QLatin1String(table));
    return {[seedMore] {
                QVERIFY(insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan"),
                            QStringLiteral("Grade 4"), QStringLiteral("Boarder"))
                    > 0);
                QVERIFY(insertLearner(QStringLiteral("ADM-0002"), QStringLiteral("Baraka Mwangi"),
                            QStringLiteral("Grade 4"), QStringLiteral("Boarder"))
                    > 0);
                if (seedMore)
                    seedMore();
            },
        nullptr, open,
        [choose, fill](QDialog *dialog) {
            choose(dialog, QStringLiteral("Amina Hassan"));
            fill(dialog);
        },
        [] { censusExec(QStringLiteral("DELETE FROM students WHERE admission_no = 'ADM-0001'")); },
        QStringLiteral("Amina Hassan"), typed, nullptr, nullptr, {},
        [choose](QDialog *dialog) { choose(dialog, QStringLiteral("Baraka Mwangi")); },
        [select] { return censusRow(select); }, expected};
}

CensusDrive censusWelfareLearnerDrive(int tab, const char *slot, const char *table, const char *columns,
    QStringList expected, std::function<void()> seedMore, std::function<void(QDialog *)> fill,
    std::function<QString(QDialog *)> typed)
{
    return censusLearnerDrive(
        [tab, slot] {
            CampusWelfarePage page;
            page.openTab(tab);
            QVERIFY(QMetaObject::invokeMethod(&page, slot));
        },
        table, columns, std::move(expected), std::move(seedMore), std::move(fill), std::move(typed));
}

// A form whose value `taken` of field `field` another desk records
// meanwhile: refused naming the field, and saved once `retype` gives
// another value.
CensusDrive censusTakenDrive(std::function<void()> seed, std::function<void()> open,
    std::function<void(QDialog *)> fill, QString takeSql, QString field,
    std::function<QString(QDialog *)> typed, std::function<void(QDialog *)> retype, QString select,
    QStringList expected)
{
    return {std::move(seed), nullptr, std::move(open), std::move(fill), [takeSql] { censusExec(takeSql); },
        std::move(field), std::move(typed), nullptr, nullptr, {}, std::move(retype),
        [select] { return censusRow(select); }, std::move(expected)};
}

// The drive of each member that takes part, by its enrolled name.
QHash<QString, CensusDrive> censusDrives()
{
    QHash<QString, CensusDrive> drives;
    DatabaseManager &db = DatabaseManager::instance();

    // A unit cost past the store's own bound for what is given, with a
    // sub-cent part, a reorder level past the store's bound of 1,000,000, a category off its list
    // and empty unit and location: a supplier-only edit keeps them all.
    drives.insert(QStringLiteral("store item"),
        {[&db] {
             InventoryItemRecord item;
             item.itemName = QStringLiteral("Dry Maize");
             item.unit = QStringLiteral("Bags");
             item.quantityInStock = 100;
             QVERIFY(db.saveInventoryItem(item));
             censusExec(QStringLiteral("UPDATE inventory_items SET unit_cost = 150000000.125, "
                                       "min_reorder_level = 2000000, category = "
                                       "'Furniture', unit = '', location = ''"));
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM inventory_items")); },
            [] {
                const InventoryItemRecord shown = censusStoreItem();
                FinanceActions::saveStoreItem(nullptr, &shown, true);
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "supplierEdit")
                    ->setText(
                        censusChild<QLineEdit>(dialog, "supplierEdit")->text() + QStringLiteral(" Ltd"));
            },
            [] { censusExec(QStringLiteral("UPDATE inventory_items SET supplier = 'Unga Millers'")); },
            QStringLiteral("supplier"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "supplierEdit")->text(); }, nullptr});

    // A threshold past the old box's 500,000 with a cent's fraction.
    drives.insert(QStringLiteral("fee lock policy"),
        {[&db] {
             db.setSetting(QStringLiteral("fee_lock_threshold"), QStringLiteral("750000.50"));
             db.setSetting(QStringLiteral("fee_lock_enabled"), QStringLiteral("1"));
         },
            [] {
                return censusRow(
                    QStringLiteral("SELECT key, value FROM school_settings WHERE key LIKE 'fee_lock%' "
                                   "ORDER BY key"));
            },
            [] {
                FinancePage page;
                QMetaObject::invokeMethod(&page, "onConfigureFeeLockPolicy");
            },
            [](QDialog *dialog) {
                auto *enforce = censusChild<QCheckBox>(dialog, "feeLockEnabledCheck");
                enforce->setChecked(!enforce->isChecked());
            },
            [&db] { db.setSetting(QStringLiteral("fee_lock_threshold"), QStringLiteral("900000.00")); },
            QStringLiteral("lock threshold"),
            [](QDialog *dialog) {
                return censusChild<QDoubleSpinBox>(dialog, "feeLockThresholdSpin")->text();
            },
            nullptr,
            [](QDialog *dialog) {
                censusChild<QDoubleSpinBox>(dialog, "feeLockThresholdSpin")->setValue(800000);
            }});

    // Allowances past the old boxes' 10,000,000 and a basic salary with
    // cents: an allowance-only adjustment keeps the rest; the totals follow.
    drives.insert(QStringLiteral("payslip adjustment"),
        {[&db] {
             StaffRow row;
             row.staffNo = QStringLiteral("STF-001");
             row.fullName = QStringLiteral("Ann Achieng");
             const int id = insertStaff(row);
             censusExec(QStringLiteral("UPDATE staff SET basic_salary = 30000 WHERE id = ?"), {id});
             Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
             QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-05"), false), 1);
             censusExec(QStringLiteral("UPDATE staff_payslips SET transport_allowance = 25000000, "
                                       "other_allowance = 12500000.5, basic_salary = 30000.25"));
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM staff_payslips")); },
            [] {
                StaffPage page;
                auto *table = page.findChild<QTableView *>(QStringLiteral("payrollTable"));
                QVERIFY(table);
                table->selectRow(0);
                auto *adjust = page.findChild<QPushButton *>(QStringLiteral("adjustPayslipButton"));
                QVERIFY(adjust);
                adjust->click();
            },
            [](QDialog *dialog) {
                auto *house = censusChild<QDoubleSpinBox>(dialog, "houseAllowanceSpin");
                house->setValue(house->value() + 1000);
            },
            [] { censusExec(QStringLiteral("UPDATE staff_payslips SET house_allowance = 7777")); },
            QStringLiteral("house allowance"),
            [](QDialog *dialog) { return censusChild<QDoubleSpinBox>(dialog, "houseAllowanceSpin")->text(); },
            nullptr, nullptr,
            {QStringLiteral("gross_pay"), QStringLiteral("nssf_deduction"), QStringLiteral("shif_deduction"),
                QStringLiteral("housing_levy_deduction"), QStringLiteral("taxable_pay"),
                QStringLiteral("paye_tax"), QStringLiteral("net_pay"), QStringLiteral("total_deductions"),
                QStringLiteral("updated_at")}});

    // Create forms. A payment's learner deleted meanwhile.
    drives.insert(QStringLiteral("fee payment"),
        {[] { QVERIFY(insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan")) > 0); },
            nullptr,
            [] {
                FinancePage page;
                page.recordFeePayment();
            },
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "paymentLearnerCombo")->setCurrentIndex(0);
                censusChild<QComboBox>(dialog, "paymentMethodCombo")->setCurrentIndex(0);
                censusChild<QLineEdit>(dialog, "paymentReferenceEdit")->setText(QStringLiteral("QKX7Y8Z9AB"));
                censusChild<NumberEdit>(dialog, "paymentAmountEdit")->setText(QStringLiteral("12500"));
            },
            [] { censusExec(QStringLiteral("DELETE FROM students")); }, QStringLiteral("Amina Hassan"),
            [](QDialog *dialog) -> QString {
                return censusChild<QLineEdit>(dialog, "paymentReferenceEdit")->text() + QLatin1Char(' ')
                    + censusChild<NumberEdit>(dialog, "paymentAmountEdit")->text();
            },
            nullptr});

    drives.insert(QStringLiteral("credit note"),
        {[] { QVERIFY(insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan")) > 0); },
            nullptr,
            [] {
                FinancePage page;
                QMetaObject::invokeMethod(&page, "onRecordCreditNote");
            },
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "creditLearnerCombo")->setCurrentIndex(0);
                censusChild<QComboBox>(dialog, "creditReasonCombo")->setCurrentIndex(0);
                censusChild<NumberEdit>(dialog, "creditAmountEdit")->setText(QStringLiteral("2500"));
                censusChild<QLineEdit>(dialog, "creditReferenceEdit")->setText(QStringLiteral("WAIVER-7"));
            },
            [] { censusExec(QStringLiteral("DELETE FROM students")); }, QStringLiteral("Amina Hassan"),
            [](QDialog *dialog) -> QString {
                return censusChild<QLineEdit>(dialog, "creditReferenceEdit")->text() + QLatin1Char(' ')
                    + censusChild<NumberEdit>(dialog, "creditAmountEdit")->text();
            },
            nullptr});

    // The voucher number proposed at open, recorded by a phone meanwhile:
    // the save takes the next free number.
    drives.insert(QStringLiteral("expense voucher"),
        {nullptr, nullptr, [] { FinanceActions::recordExpense(nullptr, nullptr); },
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "categoryCombo")->setCurrentIndex(0);
                censusChild<QComboBox>(dialog, "channelCombo")->setCurrentIndex(0);
                censusChild<QLineEdit>(dialog, "referenceEdit")->setText(QStringLiteral("TRF-88"));
                censusChild<QLineEdit>(dialog, "payeeEdit")->setText(QStringLiteral("Unga Millers"));
                censusChild<NumberEdit>(dialog, "amountEdit")->setText(QStringLiteral("48500"));
            },
            [&db] {
                SchoolExpenseRecord other;
                other.voucherNo = db.nextVoucherNumber();
                other.payee = QStringLiteral("Phone Payee");
                other.amount = 100;
                other.category = QStringLiteral("Utilities");
                other.paymentMode = QStringLiteral("Cash");
                other.expenseDate = QStringLiteral("2026-03-02");
                QString error;
                QVERIFY2(db.recordExpense(other, &error), qPrintable(error));
            },
            QString(), nullptr,
            [&db] {
                const QList<SchoolExpenseRecord> vouchers = db.schoolExpenses();
                return vouchers.size() == 2 && vouchers.value(0).voucherNo != vouchers.value(1).voucherNo;
            }});

    // The store's own refusal of a votehead line, made meanwhile.
    drives.insert(QStringLiteral("fee votehead"),
        {nullptr, nullptr,
            [] {
                FinancePage page;
                QMetaObject::invokeMethod(&page, "onAddFeeStructureItem");
            },
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "gradeCombo")->setEditText(QStringLiteral("Grade 4"));
                censusChild<QLineEdit>(dialog, "voteheadEdit")->setText(QStringLiteral("Boarding"));
                censusChild<NumberEdit>(dialog, "amountEdit")->setText(QStringLiteral("12500"));
            },
            [] {
                censusExec(QStringLiteral("CREATE TRIGGER census_refuse BEFORE INSERT ON fee_structures "
                                          "BEGIN SELECT RAISE(ABORT, 'fee lines are frozen'); END"));
            },
            QStringLiteral("fee lines are frozen"),
            [](QDialog *dialog) -> QString {
                return censusChild<QLineEdit>(dialog, "voteheadEdit")->text() + QLatin1Char(' ')
                    + censusChild<NumberEdit>(dialog, "amountEdit")->text();
            },
            nullptr});

    drives.insert(QStringLiteral("device registration"),
        {nullptr, nullptr,
            [] {
                HardwareBiometricsPage page;
                QMetaObject::invokeMethod(&page, "onAddManualHardwareDevice");
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "deviceLabelEdit")->setText(QStringLiteral("Till"));
                auto *transport = censusChild<QComboBox>(dialog, "transportCombo");
                transport->setCurrentIndex(transport->findData(QStringLiteral("SERIAL_COM")));
                censusChild<QLineEdit>(dialog, "deviceEndpointEdit")->setText(QStringLiteral("COM3"));
            },
            [] {
                censusExec(QStringLiteral("CREATE TRIGGER census_refuse BEFORE INSERT ON hardware_devices "
                                          "BEGIN SELECT RAISE(ABORT, 'registry is read-only'); END"));
            },
            QStringLiteral("'Till' (COM3)"),
            [](QDialog *dialog) -> QString {
                return censusChild<QLineEdit>(dialog, "deviceLabelEdit")->text() + QLatin1Char(' ')
                    + censusChild<QLineEdit>(dialog, "deviceEndpointEdit")->text();
            },
            nullptr});

    // A proposed admission or staff number left as proposed, given to
    // someone else meanwhile: the save takes the next free one.
    drives.insert(QStringLiteral("new learner"),
        {nullptr, nullptr, [] { StudentsPage().openNewStudentDialog(); },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Brian Otieno"));
                for (const char *name : {"genderCombo", "residencyCombo", "gradeCombo"}) {
                    auto *combo = censusChild<QComboBox>(dialog, name);
                    if (combo->currentText().isEmpty())
                        combo->setCurrentIndex(0);
                }
                auto *stream = censusChild<QComboBox>(dialog, "streamCombo");
                if (stream->currentText().isEmpty())
                    stream->setCurrentText(QStringLiteral("East"));
            },
            [&db] { QVERIFY(insertLearner(db.nextAdmissionNumber(), QStringLiteral("Amina Hassan")) > 0); },
            QString(), nullptr,
            [] {
                QSqlQuery q(testConnection());
                return q.exec(QStringLiteral("SELECT COUNT(DISTINCT admission_no) FROM students")) && q.next()
                    && q.value(0).toInt() == 2;
            }});
    drives.insert(QStringLiteral("new staff member"),
        {nullptr, nullptr,
            [] {
                StaffPage page;
                QMetaObject::invokeMethod(&page, "onAddStaff");
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "fullNameEdit")->setText(QStringLiteral("Cate Wambui"));
            },
            [&db] { insertTeacher(db.nextStaffNumber(), QStringLiteral("Ann Achieng")); }, QString(), nullptr,
            [] {
                QSqlQuery q(testConnection());
                return q.exec(QStringLiteral("SELECT COUNT(DISTINCT staff_no) FROM staff")) && q.next()
                    && q.value(0).toInt() == 2;
            }});

    // A learner whose pathway is off the list, with an empty UPI and an
    // older curriculum: choosing the learner and a listed pathway writes the
    // pathway only.
    drives.insert(QStringLiteral("senior pathway"),
        {[] {
             QVERIFY(insertLearner(QStringLiteral("ADM-2026-901"), QStringLiteral("Achieng Otieno"),
                         QStringLiteral("Grade 10"), QStringLiteral("Boarder"))
                 > 0);
             censusExec(QStringLiteral("UPDATE students SET pathway = 'Technical Studies (legacy)', "
                                       "stream = '', curriculum_id = 'kenyan_844', blood_group = 'AB-'"));
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM students")); },
            [] {
                StudentsPage page;
                QMetaObject::invokeMethod(&page, "onAssignSeniorPathway");
            },
            [](QDialog *dialog) {
                auto *learner = censusChild<QComboBox>(dialog, "pathwayLearnerCombo");
                learner->setCurrentIndex(
                    learner->findData(scalarOf(QStringLiteral("SELECT id FROM students")).toInt()));
                censusChild<QComboBox>(dialog, "pathwayCombo")->setCurrentIndex(0);
            },
            [] { censusExec(QStringLiteral("UPDATE students SET pathway = 'Set by the portal'")); },
            QStringLiteral("pathway"),
            [](QDialog *dialog) { return censusChild<QComboBox>(dialog, "pathwayCombo")->currentText(); },
            nullptr,
            [](QDialog *dialog) {
                auto *learner = censusChild<QComboBox>(dialog, "pathwayLearnerCombo");
                learner->setCurrentIndex(
                    learner->findData(scalarOf(QStringLiteral("SELECT id FROM students")).toInt()));
                censusChild<QComboBox>(dialog, "pathwayCombo")->setCurrentIndex(1);
            }});

    // A stream of a curriculum and grade off the lists, with no room, no
    // capacity, no year and no class teacher id (NULL): a room given keeps
    // the rest.
    drives.insert(QStringLiteral("class stream"),
        {[] {
             censusExec(QStringLiteral(
                 "INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, "
                 "class_teacher_id, "
                 "class_teacher_name, room, capacity, academic_year, created_at) VALUES ('kenyan_844', "
                 "'Form 5', 'Jacaranda', NULL, '', '', 0, '', '2026-01-05T08:00:00')"));
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM classes_and_streams")); },
            [] {
                StaffPage page;
                page.showClassesTab();
                auto *table = page.findChild<QTableView *>(QStringLiteral("classStreamTable"));
                QVERIFY(table);
                table->selectRow(0);
                auto *edit = page.findChild<QPushButton *>(QStringLiteral("editClassStreamButton"));
                QVERIFY(edit);
                edit->click();
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "roomEdit")->setText(QStringLiteral("Lab 2"));
            },
            [] { censusExec(QStringLiteral("UPDATE classes_and_streams SET room = 'Main Hall'")); },
            QStringLiteral("room"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "roomEdit")->text(); }, nullptr,
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "roomEdit")->setText(QStringLiteral("Lab 3"));
            }});

    // A subject of a department, category, grades and status off the lists,
    // more weekly lessons than the box offers: a renaming keeps the rest.
    drives.insert(QStringLiteral("subject"),
        {[] {
             censusExec(QStringLiteral(
                 "INSERT INTO school_subjects (curriculum_id, code, name, department, category, "
                 "applicable_grades, weekly_lessons, status, sort_order, created_at) VALUES ('kenyan_844', "
                 "'AGR-9', 'Agronomy', 'Farm Studies', 'Optional Extra', 'Form 5', 40, 'Archived', 7, "
                 "'2026-01-05T08:00:00')"));
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM school_subjects")); },
            [] {
                StaffPage page;
                page.showSubjectsTab();
                auto *table = page.findChild<QTableView *>(QStringLiteral("subjectTable"));
                QVERIFY(table);
                table->selectRow(0);
                auto *edit = page.findChild<QPushButton *>(QStringLiteral("editSubjectButton"));
                QVERIFY(edit);
                edit->click();
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "nameEdit")->setText(QStringLiteral("Agronomy & Soils"));
            },
            [] { censusExec(QStringLiteral("UPDATE school_subjects SET name = 'Soil Science'")); },
            QStringLiteral("name"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "nameEdit")->text(); }, nullptr,
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "nameEdit")->setText(QStringLiteral("Agronomy II"));
            }});

    // A member of a qualification, status and role off the lists, an
    // appraisal past one decimal and a salary with a sub-cent part: a new
    // phone number keeps the rest.
    drives.insert(QStringLiteral("staff member"),
        {[] {
             StaffRow row;
             row.staffNo = QStringLiteral("STF-001");
             row.fullName = QStringLiteral("Ann Achieng");
             row.qualification = QStringLiteral("PhD Agronomy");
             row.status = QStringLiteral("Secondment");
             row.roleDepartment = QStringLiteral("Farm Manager");
             row.networkUsername = QStringLiteral("aachieng");
             QVERIFY(insertStaff(row) > 0);
             // A salary past the store's bound for what is given, with a
             // sub-cent part, as another program may store it.
             censusExec(QStringLiteral("UPDATE staff SET tpad_score = 66.666, basic_salary = 150000000.125, "
                                       "phone = '0712 000 111', email = ''"));
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM staff")); },
            [] {
                StaffPage page;
                page.showStaffRegistryTab();
                auto *table = page.findChild<QTableView *>(QStringLiteral("staffTable"));
                QVERIFY(table);
                table->selectRow(0);
                auto *edit = page.findChild<QPushButton *>(QStringLiteral("editStaffButton"));
                QVERIFY(edit);
                edit->click();
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "phoneEdit")->setText(QStringLiteral("0722 333 444"));
            },
            [] { censusExec(QStringLiteral("UPDATE staff SET phone = '0733 555 666'")); },
            QStringLiteral("phone"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "phoneEdit")->text(); }, nullptr,
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "phoneEdit")->setText(QStringLiteral("0744 777 888"));
            }});

    // A learner of a grade, stream, pathway and residency off the lists,
    // with an empty date of birth and a curriculum no longer offered: a new
    // guardian phone keeps the rest.
    drives.insert(QStringLiteral("learner"),
        {[] {
             QVERIFY(insertLearner(QStringLiteral("ADM-2026-902"), QStringLiteral("Baraka Mwangi"),
                         QStringLiteral("Form 5"), QStringLiteral("Weekly Boarder"))
                 > 0);
             censusExec(
                 QStringLiteral("UPDATE students SET dob = '', stream = 'Jacaranda', "
                                "pathway = 'Technical Studies (legacy)', curriculum_id = 'kenyan_844', "
                                "guardian_phone = '0712 000 111', admission_date = ''"));
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM students")); },
            [&db] {
                StudentsPage page;
                page.openStudentDialog(
                    db.studentById(scalarOf(QStringLiteral("SELECT id FROM students")).toInt()));
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "guardianPhoneEdit")->setText(QStringLiteral("0722 333 444"));
            },
            [] { censusExec(QStringLiteral("UPDATE students SET guardian_phone = '0733 555 666'")); },
            QStringLiteral("guardian's phone"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "guardianPhoneEdit")->text(); },
            nullptr,
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "guardianPhoneEdit")->setText(QStringLiteral("0744 777 888"));
            },
            // The store counts the changes of a guardian's phone.
            {QStringLiteral("guardian_phone_version")}});

    // A route of a plate in small letters, a fee past the store's own bound
    // for what is given with a sub-cent part, a status off the list and no insurance expiry: a new
    // driver's mobile keeps the rest. (An expiry that is no date is the
    // store's own refusal: it would never warn of a lapse.)
    drives.insert(QStringLiteral("bus route"),
        {[] {
             censusExec(QStringLiteral(
                 "INSERT INTO transport_routes (route_name, vehicle_reg, driver_name, driver_phone, "
                 "pickup_zones, term_fee, insurance_expiry, inspection_expiry, status) VALUES ('RT-09 "
                 "Kiambu', "
                 "'kcb 123a', '', '0712 000 111', '', 150000000.125, '', '2027-03-31', 'Suspended')"));
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM transport_routes")); },
            [] { censusWelfareEdit("transportTab", "transportRoutesTable", "editRouteButton"); },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "driverPhoneEdit")->setText(QStringLiteral("0722 333 444"));
            },
            [] { censusExec(QStringLiteral("UPDATE transport_routes SET driver_phone = '0733 555 666'")); },
            QStringLiteral("driver's mobile"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "driverPhoneEdit")->text(); },
            nullptr,
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "driverPhoneEdit")->setText(QStringLiteral("0744 777 888"));
            }});

    // A house of a gender off the list, more beds than the box offers, no
    // matron and points given: new notes keep the rest.
    drives.insert(QStringLiteral("dormitory"),
        {[] {
             censusExec(QStringLiteral("INSERT INTO dormitories (house_name, gender, bed_capacity, "
                                       "matron_patron, house_points, notes) "
                                       "VALUES ('Elgon', 'Co-ed', 1500, '', 35, 'Block A')"));
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM dormitories")); },
            [] { censusWelfareEdit("dormitoriesTab", "dormHousesTable", "editHouseButton"); },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "notesEdit")
                    ->setText(QStringLiteral("Block B, fire exit east"));
            },
            [] { censusExec(QStringLiteral("UPDATE dormitories SET notes = 'Block C'")); },
            QStringLiteral("notes"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "notesEdit")->text(); }, nullptr,
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "notesEdit")->setText(QStringLiteral("Block D"));
            }});

    // A case of a status off the list and an empty action: an action
    // recorded keeps the status and the rest of the case.
    drives.insert(QStringLiteral("discipline status"),
        {[] {
             const int learner = insertLearner(QStringLiteral("ADM-2026-903"), QStringLiteral("Chebet Kip"));
             QVERIFY(learner > 0);
             censusExec(QStringLiteral(
                            "INSERT INTO discipline_records (student_id, incident_date, category, severity, "
                            "description, action_taken, parent_summoned, status, recorded_by) VALUES (?, "
                            "'2026-02-03', 'Truancy', 'Grave', 'Left school at noon', '', 1, 'Under Appeal', "
                            "'')"),
                 {learner});
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM discipline_records")); },
            [] { censusWelfareEdit("disciplineTab", "disciplineTable", "updateCaseStatusButton"); },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "actionEdit")->setText(QStringLiteral("Parents met"));
            },
            [] {
                censusExec(QStringLiteral("UPDATE discipline_records SET action_taken = 'Suspended 3 days'"));
            },
            QStringLiteral("action taken"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "actionEdit")->text(); }, nullptr,
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "actionEdit")->setText(QStringLiteral("Counselling"));
            }});

    // A mark of an exam and a subject off the lists, a score past two
    // decimals and no remarks: remarks given keep the rest. The store
    // computes the band, its points and the summary from the score on every
    // save (a band stored by hand is put right).
    drives.insert(QStringLiteral("mark"),
        {[&db] {
             const int learner = insertLearner(QStringLiteral("ADM-2026-904"), QStringLiteral("Daudi Kamau"));
             QVERIFY(learner > 0);
             censusExec(
                 QStringLiteral(
                     "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, "
                     "exam_type, score, rubric_level, points, points_real, competency_summary, "
                     "teacher_remarks, assessed_at) VALUES (?, 'kenyan_cbc', 'Agronomy', 'Term 1', ?, "
                     "'Mock (County)', 66.666, 'ME', 3, 3.0, '', '', '2026-02-03T10:00:00')"),
                 {learner, db.currentAcademicYear()});
         },
            [] { return censusRow(QStringLiteral("SELECT * FROM assessments")); },
            [] {
                AssessmentsPage page;
                auto *table = page.findChild<QTableWidget *>(QStringLiteral("assessmentTable"));
                QVERIFY(table);
                QCOMPARE(table->rowCount(), 1);
                table->selectRow(0);
                auto *edit = page.findChild<QPushButton *>(QStringLiteral("editAssessmentButton"));
                QVERIFY(edit);
                edit->click();
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "remarksEdit")->setText(QStringLiteral("Keep it up"));
            },
            [] { censusExec(QStringLiteral("UPDATE assessments SET teacher_remarks = 'Well done'")); },
            QStringLiteral("teacher's remarks"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "remarksEdit")->text(); }, nullptr,
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "remarksEdit")->setText(QStringLiteral("See me"));
            },
            {QStringLiteral("rubric_level"), QStringLiteral("points"), QStringLiteral("points_real"),
                QStringLiteral("competency_summary")}});

    // Welfare forms of a chosen learner.
    drives.insert(QStringLiteral("pocket money"),
        censusWelfareLearnerDrive(
            5, "onRecordPocketMoneyTx", "pocket_money_ledger",
            "tx_type, amount, payment_mode, ref_code, description",
            {QStringLiteral("tx_type=DEPOSIT"), QStringLiteral("amount=750"),
                QStringLiteral("payment_mode=M-Pesa"), QStringLiteral("ref_code=QKX7Y8Z9AB"),
                QStringLiteral("description=Mid-term")},
            nullptr,
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "txTypeCombo")->setCurrentIndex(0);
                censusChild<NumberEdit>(dialog, "amountSpin")->setText(QStringLiteral("750"));
                censusChild<QComboBox>(dialog, "paymentModeCombo")->setCurrentIndex(1);
                censusChild<QLineEdit>(dialog, "refCodeEdit")->setText(QStringLiteral("QKX7Y8Z9AB"));
                censusChild<QLineEdit>(dialog, "notesEdit")->setText(QStringLiteral("Mid-term"));
            },
            [](QDialog *dialog) -> QString {
                return censusChild<NumberEdit>(dialog, "amountSpin")->text() + QLatin1Char(' ')
                    + censusChild<QLineEdit>(dialog, "refCodeEdit")->text();
            }));
    drives.insert(QStringLiteral("sickbay visit"),
        censusWelfareLearnerDrive(
            2, "onLogSickbayVisit", "sickbay_visits",
            "symptoms, diagnosis, treatment_given, referred_hospital",
            {QStringLiteral("symptoms=Fever 38.4C"), QStringLiteral("diagnosis=Flu"),
                QStringLiteral("treatment_given=Paracetamol"), QStringLiteral("referred_hospital=0")},
            nullptr,
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "symptomsEdit")->setText(QStringLiteral("Fever 38.4C"));
                censusChild<QLineEdit>(dialog, "diagnosisEdit")->setText(QStringLiteral("Flu"));
                censusChild<QLineEdit>(dialog, "treatmentEdit")->setText(QStringLiteral("Paracetamol"));
                // No guardian's phone is on record: no message goes out.
                censusChild<QCheckBox>(dialog, "smsCheck")->setChecked(false);
            },
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "symptomsEdit")->text(); }));
    drives.insert(QStringLiteral("discipline case"),
        censusWelfareLearnerDrive(
            3, "onLogDisciplineCase", "discipline_records",
            "category, severity, action_taken, description, parent_summoned, status",
            {QStringLiteral("category=Peer Conflict"), QStringLiteral("severity=Major"),
                QStringLiteral("action_taken=Counselling"), QStringLiteral("description=Fight at lunch"),
                QStringLiteral("parent_summoned=1"), QStringLiteral("status=Open")},
            nullptr,
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "categoryCombo")
                    ->setCurrentText(QStringLiteral("Peer Conflict"));
                censusChild<QComboBox>(dialog, "severityCombo")->setCurrentText(QStringLiteral("Major"));
                censusChild<QComboBox>(dialog, "actionCombo")->setEditText(QStringLiteral("Counselling"));
                censusChild<QPlainTextEdit>(dialog, "incidentDetailsEdit")
                    ->setPlainText(QStringLiteral("Fight at lunch"));
                censusChild<QCheckBox>(dialog, "summonsCheck")->setChecked(true);
            },
            [](QDialog *dialog) {
                return censusChild<QPlainTextEdit>(dialog, "incidentDetailsEdit")->toPlainText();
            }));
    drives.insert(QStringLiteral("certificate handover"),
        censusWelfareLearnerDrive(
            3, "onLogCertificateCollection", "certificate_collections",
            "cert_type, cert_serial_no, collected_by, collector_id_no",
            {QStringLiteral("cert_type=KPSEA Certificate"), QStringLiteral("cert_serial_no=KN-0042"),
                QStringLiteral("collected_by=Halima Hassan"), QStringLiteral("collector_id_no=22334455")},
            nullptr,
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "certTypeCombo")
                    ->setCurrentText(QStringLiteral("KPSEA Certificate"));
                censusChild<QLineEdit>(dialog, "certSerialEdit")->setText(QStringLiteral("KN-0042"));
                censusChild<QLineEdit>(dialog, "collectedByEdit")->setText(QStringLiteral("Halima Hassan"));
                censusChild<QLineEdit>(dialog, "collectorIdEdit")->setText(QStringLiteral("22334455"));
            },
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "certSerialEdit")->text(); }));
    drives.insert(QStringLiteral("club member"),
        censusWelfareLearnerDrive(
            4, "onEnrollClubMember", "club_memberships", "role_in_club, achievement",
            {QStringLiteral("role_in_club=Captain"), QStringLiteral("achievement=County finals")},
            [] {
                censusExec(QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category) VALUES "
                                          "('Debate Club', 'Academic Club')"));
            },
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "clubRoleCombo")->setEditText(QStringLiteral("Captain"));
                censusChild<QLineEdit>(dialog, "achievementEdit")->setText(QStringLiteral("County finals"));
            },
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "achievementEdit")->text(); }));
    drives.insert(QStringLiteral("bus rider"),
        censusWelfareLearnerDrive(
            1, "onAssignTransportRider", "transport_allocations", "stop_point, trip_mode",
            {QStringLiteral("stop_point=Membley Gate B"), QStringLiteral("trip_mode=Morning Pickup")},
            [] {
                censusExec(QStringLiteral("INSERT INTO transport_routes (route_name, vehicle_reg, term_fee) "
                                          "VALUES ('RT-09 Kiambu', 'KDL 412B', 6000)"));
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "stopPointEdit")->setText(QStringLiteral("Membley Gate B"));
                censusChild<QComboBox>(dialog, "tripModeCombo")
                    ->setCurrentText(QStringLiteral("Morning Pickup"));
            },
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "stopPointEdit")->text(); }));
    drives.insert(QStringLiteral("bed assignment"),
        censusWelfareLearnerDrive(
            0, "onAssignDormBed", "dorm_allocations", "cubicle, bed_no",
            {QStringLiteral("cubicle=Cube A"), QStringLiteral("bed_no=B-04")},
            [] {
                censusExec(QStringLiteral(
                    "INSERT INTO dormitories (house_name, gender, bed_capacity) VALUES ('Elgon', '', 40)"));
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "cubicleEdit")->setText(QStringLiteral("Cube A"));
                censusChild<QLineEdit>(dialog, "bedNoEdit")->setText(QStringLiteral("B-04"));
            },
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "bedNoEdit")->text(); }));

    drives.insert(QStringLiteral("house points"),
        {[] {
             censusExec(
                 QStringLiteral("INSERT INTO dormitories (house_name, gender, bed_capacity, house_points) "
                                "VALUES ('Elgon', '', 40, 0), ('Kilima', '', 40, 0)"));
         },
            nullptr,
            [] {
                CampusWelfarePage page;
                page.openTab(0);
                QVERIFY(QMetaObject::invokeMethod(&page, "onAwardHousePoints"));
            },
            [](QDialog *dialog) {
                auto *house = censusChild<QComboBox>(dialog, "houseCombo");
                house->setCurrentIndex(house->findText(QStringLiteral("Elgon"), Qt::MatchStartsWith));
                censusChild<QSpinBox>(dialog, "pointsSpin")->setValue(25);
                censusChild<QLineEdit>(dialog, "reasonEdit")->setText(QStringLiteral("Athletics"));
            },
            [] { censusExec(QStringLiteral("DELETE FROM dormitories WHERE house_name = 'Elgon'")); },
            QStringLiteral("Elgon"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "reasonEdit")->text(); }, nullptr,
            nullptr, {},
            [](QDialog *dialog) {
                auto *house = censusChild<QComboBox>(dialog, "houseCombo");
                house->setCurrentIndex(house->findText(QStringLiteral("Kilima"), Qt::MatchStartsWith));
            },
            [] { return censusRow(QStringLiteral("SELECT house_name, house_points FROM dormitories")); },
            {QStringLiteral("house_name=Kilima"), QStringLiteral("house_points=25")}});
    drives.insert(QStringLiteral("gate pass"),
        censusLearnerDrive(
            [] {
                AttendancePage page;
                QVERIFY(QMetaObject::invokeMethod(&page, "onIssueGatePass"));
            },
            "gate_passes", "student_name, reason, accompanied_by, status",
            {QStringLiteral("student_name=Baraka Mwangi"), QStringLiteral("reason=Dental appointment"),
                QStringLiteral("accompanied_by=Mother"), QStringLiteral("status=ACTIVE")},
            nullptr,
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "reasonEdit")->setText(QStringLiteral("Dental appointment"));
                censusChild<QLineEdit>(dialog, "accompaniedByEdit")->setText(QStringLiteral("Mother"));
            },
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "reasonEdit")->text(); }));
    drives.insert(QStringLiteral("cbc project"),
        censusLearnerDrive(
            [] {
                CbcProjectsDialog projects;
                projects.openProjectDialog();
            },
            "cbc_projects", "subject, project_title, evidence_type, score, max_score",
            {QStringLiteral("subject=Mathematics"), QStringLiteral("project_title=Gutter Prototype"),
                QStringLiteral("evidence_type=Prototype"), QStringLiteral("score=16"),
                QStringLiteral("max_score=20")},
            nullptr,
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "areaCombo")->setCurrentText(QStringLiteral("Mathematics"));
                censusChild<QLineEdit>(dialog, "titleEdit")->setText(QStringLiteral("Gutter Prototype"));
            },
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "titleEdit")->text(); }));
    // The calculator saves the mark it computed with the form open.
    drives.insert(QStringLiteral("weighted score"),
        censusLearnerDrive([] { WeightedScoreDialog::run(nullptr, {}); }, "assessments",
            "subject, exam_type, score",
            {QStringLiteral("subject=Mathematics"), QStringLiteral("exam_type=End-Term Exam"),
                QStringLiteral("score=74.3")},
            nullptr,
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "subjectCombo")->setCurrentText(QStringLiteral("Mathematics"));
                censusChild<QComboBox>(dialog, "examTypeCombo")
                    ->setCurrentText(QStringLiteral("End-Term Exam"));
                censusChild<QLineEdit>(dialog, "scoreEdit1")->setText(QStringLiteral("58"));
                censusChild<QLineEdit>(dialog, "scoreEdit2")->setText(QStringLiteral("60"));
                censusChild<QLineEdit>(dialog, "scoreEdit3")->setText(QStringLiteral("30"));
            },
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "scoreEdit1")->text(); }));
    // A sheet of one learner's mark, the learner removed meanwhile: refused
    // naming the learner with the sheet kept; the other learner's sheet
    // stores one mark.
    const auto sheetOf = [](QDialog *dialog, const QString &admission) {
        censusChild<QTextEdit>(dialog, "pasteBox")
            ->setPlainText(QStringLiteral("AdmissionNo,Subject,Score\n%1,Mathematics,70\n").arg(admission));
    };
    drives.insert(QStringLiteral("marks import"),
        {[] {
             QVERIFY(insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan")) > 0);
             QVERIFY(insertLearner(QStringLiteral("ADM-0002"), QStringLiteral("Baraka Mwangi")) > 0);
         },
            nullptr, [] { MarksImportDialog::run(nullptr, {}); },
            [sheetOf](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "examTypeCombo")
                    ->setCurrentText(QStringLiteral("End-Term Exam"));
                sheetOf(dialog, QStringLiteral("ADM-0001"));
            },
            [] { censusExec(QStringLiteral("DELETE FROM students WHERE admission_no = 'ADM-0001'")); },
            QStringLiteral("ADM-0001"),
            [](QDialog *dialog) { return censusChild<QTextEdit>(dialog, "pasteBox")->toPlainText(); },
            nullptr, nullptr, {}, [sheetOf](QDialog *dialog) { sheetOf(dialog, QStringLiteral("ADM-0002")); },
            [] { return censusRow(QStringLiteral("SELECT subject, exam_type, score FROM assessments")); },
            {QStringLiteral("subject=Mathematics"), QStringLiteral("exam_type=End-Term Exam"),
                QStringLiteral("score=70")}});
    drives.insert(QStringLiteral("book issue"),
        censusLearnerDrive(
            [] {
                LibraryPage page;
                QVERIFY(QMetaObject::invokeMethod(&page, "onIssueBook"));
            },
            "book_loans", "status, return_date",
            {QStringLiteral("status=Borrowed"), QStringLiteral("return_date=")},
            [] {
                censusExec(
                    QStringLiteral("INSERT INTO library_books (isbn, title, author, category, total_copies, "
                                   "available_copies) VALUES ('978-9966-25-001-2', 'Blossoms of the "
                                   "Savannah', 'H. R. Ole Kulet', 'Fiction', 3, 3)"));
            },
            [](QDialog *dialog) { censusChild<QComboBox>(dialog, "bookCombo")->setCurrentIndex(0); },
            [](QDialog *dialog) { return censusChild<QComboBox>(dialog, "bookCombo")->currentText(); }));

    // An issue of more than another desk has left in the store meanwhile.
    drives.insert(QStringLiteral("stock movement"),
        {[&db] {
             InventoryItemRecord item;
             item.itemName = QStringLiteral("Dry Maize");
             item.unit = QStringLiteral("Bags");
             item.quantityInStock = 100;
             QVERIFY(db.saveInventoryItem(item));
         },
            nullptr,
            [] {
                const InventoryItemRecord shown = censusStoreItem();
                FinanceActions::recordStockMovement(nullptr, &shown, QStringLiteral("OUT_ISSUED"));
            },
            [](QDialog *dialog) {
                censusChild<QSpinBox>(dialog, "quantitySpin")->setValue(80);
                censusChild<QLineEdit>(dialog, "recipientEdit")->setText(QStringLiteral("Kitchen"));
            },
            [] { censusExec(QStringLiteral("UPDATE inventory_items SET quantity_in_stock = 50")); },
            QStringLiteral("only 50"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "recipientEdit")->text(); }, nullptr,
            nullptr, {}, [](QDialog *dialog) { censusChild<QSpinBox>(dialog, "quantitySpin")->setValue(40); },
            [] {
                return censusRow(QStringLiteral(
                           "SELECT tx_type, quantity, recipient_name FROM inventory_transactions"))
                    + censusRow(QStringLiteral("SELECT quantity_in_stock FROM inventory_items"));
            },
            {QStringLiteral("tx_type=OUT_ISSUED"), QStringLiteral("quantity=40"),
                QStringLiteral("recipient_name=Kitchen"), QStringLiteral("quantity_in_stock=10")}});
    // The item code proposed at open, given to another item meanwhile: the
    // save takes the next free code.
    drives.insert(QStringLiteral("new store item"),
        {nullptr, nullptr, [] { FinanceActions::saveStoreItem(nullptr, nullptr, false); },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "nameEdit")->setText(QStringLiteral("Dry Maize"));
            },
            [&db] {
                InventoryItemRecord other;
                other.itemCode = db.nextInventoryItemCode();
                other.itemName = QStringLiteral("Beans");
                other.unit = QStringLiteral("Bags");
                QVERIFY(db.saveInventoryItem(other));
            },
            QString(), nullptr,
            [] {
                QSqlQuery q(testConnection());
                return q.exec(QStringLiteral("SELECT COUNT(DISTINCT item_code) FROM inventory_items"))
                    && q.next() && q.value(0).toInt() == 2;
            }});

    // The streams of a cohort, refused by the store meanwhile and made
    // once the refusal is gone: each stream once.
    drives.insert(QStringLiteral("batch streams"),
        {nullptr, nullptr,
            [] {
                StaffPage page;
                page.showClassesTab();
                auto *generate = page.findChild<QAction *>(QStringLiteral("batchGenerateButton"));
                QVERIFY(generate);
                generate->trigger();
            },
            [](QDialog *dialog) {
                censusChild<QSpinBox>(dialog, "streamsSpin")->setValue(3);
                censusChild<QSpinBox>(dialog, "capacitySpin")->setValue(38);
            },
            [] {
                censusExec(QStringLiteral("CREATE TRIGGER census_refuse BEFORE INSERT ON classes_and_streams "
                                          "BEGIN SELECT RAISE(ABORT, 'streams are frozen'); END"));
            },
            QStringLiteral("streams are frozen"),
            [](QDialog *dialog) { return censusChild<QSpinBox>(dialog, "streamsSpin")->text(); }, nullptr,
            nullptr, {}, [](QDialog *) { censusExec(QStringLiteral("DROP TRIGGER census_refuse")); },
            [] {
                return censusRow(QStringLiteral("SELECT COUNT(DISTINCT stream_name) AS names, COUNT(*) - "
                                                "COUNT(DISTINCT curriculum_id || '/' "
                                                "|| grade_level || '/' || stream_name) AS twice, "
                                                "MIN(capacity) AS least, MAX(capacity) AS most "
                                                "FROM classes_and_streams"));
            },
            {QStringLiteral("names=3"), QStringLiteral("twice=0"), QStringLiteral("least=38"),
                QStringLiteral("most=38")}});

    // A sponsor's cheque split over two learners, the first removed
    // meanwhile; mended by giving the cheque to the other.
    drives.insert(QStringLiteral("bursary split"),
        {[] {
             QVERIFY(insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan")) > 0);
             QVERIFY(insertLearner(QStringLiteral("ADM-0002"), QStringLiteral("Baraka Mwangi")) > 0);
         },
            nullptr, [] { FinanceActions::allocateBursaries(nullptr, nullptr); },
            [](QDialog *dialog) {
                auto *split = qobject_cast<BursarySplitDialog *>(dialog);
                QVERIFY(split);
                split->uncheckAll();
                auto *table = censusChild<QTableWidget>(dialog, "learnerTable");
                table->item(0, 0)->setCheckState(Qt::Checked);
                censusChild<QDoubleSpinBox>(dialog, "lumpSumSpin")->setValue(2500);
                split->distributeEqually();
                censusChild<QLineEdit>(dialog, "referenceEdit")->setText(QStringLiteral("CHQ-004912"));
            },
            [] { censusExec(QStringLiteral("DELETE FROM students WHERE admission_no = 'ADM-0001'")); },
            QStringLiteral("Amina Hassan"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "referenceEdit")->text(); }, nullptr,
            nullptr, {},
            [](QDialog *dialog) {
                auto *split = qobject_cast<BursarySplitDialog *>(dialog);
                split->uncheckAll();
                censusChild<QTableWidget>(dialog, "learnerTable")->item(1, 0)->setCheckState(Qt::Checked);
                split->distributeEqually();
            },
            [] {
                return censusRow(QStringLiteral("SELECT s.full_name, t.amount, t.reference_code FROM "
                                                "fee_transactions t JOIN students s ON s.id = t.student_id"));
            },
            {QStringLiteral("full_name=Baraka Mwangi"), QStringLiteral("amount=2500"),
                QStringLiteral("reference_code=CHQ-004912")}});

    // Names and numbers another desk takes meanwhile.
    drives.insert(QStringLiteral("book title"),
        censusTakenDrive(
            nullptr,
            [] {
                LibraryPage page;
                QVERIFY(QMetaObject::invokeMethod(&page, "onAddBook"));
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "isbnEdit")->setText(QStringLiteral("978-9966-25-001-2"));
                censusChild<QLineEdit>(dialog, "titleEdit")
                    ->setText(QStringLiteral("Blossoms of the Savannah"));
                censusChild<QLineEdit>(dialog, "authorEdit")->setText(QStringLiteral("H. R. Ole Kulet"));
                censusChild<QLineEdit>(dialog, "categoryEdit")->setText(QStringLiteral("Fiction"));
                censusChild<QSpinBox>(dialog, "copiesSpin")->setValue(3);
            },
            QStringLiteral(
                "INSERT INTO library_books (isbn, title, author, category) VALUES ('978-9966-25-001-2', "
                "'The River and the Source', 'M. Ogola', 'Fiction')"),
            QStringLiteral("ISBN"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "titleEdit")->text(); },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "isbnEdit")->setText(QStringLiteral("978-9966-25-002-9"));
            },
            QStringLiteral("SELECT isbn, title, author, category, total_copies, available_copies FROM "
                           "library_books WHERE isbn <> '978-9966-25-001-2'"),
            {QStringLiteral("isbn=978-9966-25-002-9"), QStringLiteral("title=Blossoms of the Savannah"),
                QStringLiteral("author=H. R. Ole Kulet"), QStringLiteral("category=Fiction"),
                QStringLiteral("total_copies=3"), QStringLiteral("available_copies=3")}));
    drives.insert(QStringLiteral("club"),
        censusTakenDrive(
            nullptr,
            [] {
                CampusWelfarePage page;
                page.openTab(4);
                QVERIFY(QMetaObject::invokeMethod(&page, "onSaveClub"));
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "clubNameEdit")->setText(QStringLiteral("Debate Club"));
                censusChild<QLineEdit>(dialog, "patronEdit")->setText(QStringLiteral("Mr Otieno"));
            },
            QStringLiteral(
                "INSERT INTO cocurricular_clubs (club_name, category) VALUES ('Debate Club', 'Games')"),
            // The refusal names the club that holds the name, in any spelling.
            QStringLiteral("Club \"Debate Club\" is already held"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "patronEdit")->text(); },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "clubNameEdit")->setText(QStringLiteral("Debate Society"));
            },
            QStringLiteral("SELECT club_name, category, patron_name, meeting_day FROM cocurricular_clubs "
                           "WHERE club_name <> 'Debate Club'"),
            {QStringLiteral("club_name=Debate Society"), QStringLiteral("category=Academic Club"),
                QStringLiteral("patron_name=Mr Otieno"), QStringLiteral("meeting_day=Thursday 3:45 PM")}));
    drives.insert(QStringLiteral("school asset"),
        censusTakenDrive(
            nullptr,
            [] {
                CampusWelfarePage page;
                page.openTab(4);
                QVERIFY(QMetaObject::invokeMethod(&page, "onSaveAsset"));
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "assetTagEdit")->setText(QStringLiteral("BOM-LAB-022"));
                censusChild<QLineEdit>(dialog, "assetNameEdit")->setText(QStringLiteral("Lab Microscope"));
                censusChild<QDoubleSpinBox>(dialog, "purchaseValueSpin")->setValue(48500);
            },
            QStringLiteral(
                "INSERT INTO school_assets (asset_tag, asset_name, category) VALUES ('BOM-LAB-022', "
                "'Projector', 'ICT & Tablets')"),
            QStringLiteral("asset tag"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "assetNameEdit")->text(); },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "assetTagEdit")->setText(QStringLiteral("BOM-LAB-023"));
            },
            QStringLiteral(
                "SELECT asset_tag, asset_name, purchase_value, condition_status FROM school_assets "
                "WHERE asset_tag <> 'BOM-LAB-022'"),
            {QStringLiteral("asset_tag=BOM-LAB-023"), QStringLiteral("asset_name=Lab Microscope"),
                QStringLiteral("purchase_value=48500"), QStringLiteral("condition_status=Good")}));
    drives.insert(QStringLiteral("new subject"),
        censusTakenDrive(
            nullptr,
            [] {
                StaffPage page;
                page.showSubjectsTab();
                QVERIFY(QMetaObject::invokeMethod(&page, "onAddSubject"));
            },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "codeEdit")->setText(QStringLiteral("AGR"));
                censusChild<QLineEdit>(dialog, "nameEdit")->setText(QStringLiteral("Agriculture"));
            },
            QStringLiteral("INSERT INTO school_subjects (curriculum_id, code, name, department, category, "
                           "applicable_grades, weekly_lessons, status, sort_order, created_at) VALUES ("
                           "'kenyan_cbc', 'AGR', 'Agronomy', '', 'Optional', 'All Grades', 3, 'Active', 0, "
                           "'2026-01-05T08:00:00')"),
            QStringLiteral("code"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "nameEdit")->text(); },
            [](QDialog *dialog) {
                censusChild<QLineEdit>(dialog, "codeEdit")->setText(QStringLiteral("AGR2"));
            },
            QStringLiteral(
                "SELECT code, name, weekly_lessons, status FROM school_subjects WHERE code <> 'AGR'"),
            {QStringLiteral("code=AGR2"), QStringLiteral("name=Agriculture"),
                QStringLiteral("weekly_lessons=5"), QStringLiteral("status=Active")}));
    drives.insert(QStringLiteral("new class stream"),
        censusTakenDrive(
            nullptr,
            [] {
                StaffPage page;
                page.showClassesTab();
                QVERIFY(QMetaObject::invokeMethod(&page, "onAddClassStream"));
            },
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "gradeCombo")->setEditText(QStringLiteral("Grade 4"));
                censusChild<QComboBox>(dialog, "streamCombo")->setEditText(QStringLiteral("Jacaranda"));
                censusChild<QLineEdit>(dialog, "roomEdit")->setText(QStringLiteral("Lab 2"));
            },
            // Whatever curriculum the form offers first.
            []() -> QString {
                QStringList rows;
                for (const CurriculumDefinition &curriculum : CurriculumCatalog::instance().allCurricula())
                    rows << QStringLiteral("('%1', 'Grade 4', 'Jacaranda', '2026-01-05T08:00:00')")
                                .arg(curriculum.id);
                return QStringLiteral(
                           "INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, "
                           "created_at) VALUES ")
                    + rows.join(QStringLiteral(", "));
            }(),
            QStringLiteral("Stream \"Jacaranda\" is already held by the stream of Grade 4"),
            [](QDialog *dialog) { return censusChild<QLineEdit>(dialog, "roomEdit")->text(); },
            [](QDialog *dialog) {
                censusChild<QComboBox>(dialog, "streamCombo")->setEditText(QStringLiteral("Acacia"));
            },
            QStringLiteral("SELECT grade_level, stream_name, room, capacity FROM classes_and_streams WHERE "
                           "stream_name <> 'Jacaranda'"),
            {QStringLiteral("grade_level=Grade 4"), QStringLiteral("stream_name=Acacia"),
                QStringLiteral("room=Lab 2"), QStringLiteral("capacity=45")}));

    return drives;
}

} // namespace

class TestFormCensus : public QObject, private ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void membersAreEnrolledWhole();

    void theWalkNamesADialogNotEnrolled_data();
    void theWalkNamesADialogNotEnrolled();

    void everyDialogAPageOpensIsAMember_data();
    void everyDialogAPageOpensIsAMember();

    void savingMembersKeepWhatIsStored_data();
    void savingMembersKeepWhatIsStored();
};

void TestFormCensus::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestFormCensus::init()
{
    startShellTest();
}

void TestFormCensus::cleanup()
{
    Prompt::clearResponder();
    finishShellTest();
}

// A member is named once, and one that saves nothing says what it does.
void TestFormCensus::membersAreEnrolledWhole()
{
    const QList<FormCensus::Member> members = FormCensus::members();
    QVERIFY(members.size() > 20);
    QSet<QString> seen;
    for (const FormCensus::Member &member : members) {
        QVERIFY2(!member.id.trimmed().isEmpty(), "a member without a name");
        QVERIFY2(!seen.contains(member.id), qPrintable(QStringLiteral("%1 enrolled twice").arg(member.id)));
        seen.insert(member.id);
        // A member that takes no part says why; a placeholder says nothing.
        QVERIFY2(!member.reason.contains(QLatin1String("no census drive yet"), Qt::CaseInsensitive),
            qPrintable(QStringLiteral("%1 is enrolled with a placeholder for its reason").arg(member.id)));
        if (member.kind == FormCensus::Kind::SavesNothing)
            QVERIFY2(!member.reason.isEmpty(),
                qPrintable(QStringLiteral("%1 saves nothing and does not say what it does").arg(member.id)));
    }
}

void TestFormCensus::theWalkNamesADialogNotEnrolled_data()
{
    QTest::addColumn<QString>("build");
    QTest::addColumn<bool>("throughTheSeam");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("stranger");
    QTest::addColumn<QString>("writes");
    const QString unmarked = QStringLiteral("QDialog \u201c\u201d (strayDialog)");
    const QString outside
        = QStringLiteral("QDialog \u201c\u201d (strayDialog) saves outside the checked form");
    for (const bool seam : {true, false}) {
        const char *how = seam ? ", through the prompt seam" : ", run outside the seam";
        QTest::newRow(qPrintable(QStringLiteral("unmarked") + QLatin1String(how)))
            << QStringLiteral("plain") << seam << QString() << unmarked << QString();
        QTest::newRow(qPrintable(QStringLiteral("marked") + QLatin1String(how))) << QStringLiteral(
            "census") << seam << QStringLiteral("census test form") << QString() << QString();
        QTest::newRow(qPrintable(QStringLiteral("saving, not a checked form") + QLatin1String(how)))
            << QStringLiteral("census saving") << seam << QStringLiteral("census test saving form") << outside
            << QString();
        QTest::newRow(qPrintable(QStringLiteral("saving, a checked form") + QLatin1String(how)))
            << QStringLiteral("checked saving") << seam << QStringLiteral("census test saving form")
            << QString() << QString();
    }
    // A member is held to what it writes while walked (through the seam:
    // a dialog run outside it is closed at once), not to its declaration.
    const QString wrote = QStringLiteral(
        "QDialog \u201c\u201d (strayDialog) is enrolled as saving nothing and wrote school_settings");
    QTest::newRow("saving nothing, writes on a press")
        << QStringLiteral("census") << true << QStringLiteral("census test form") << wrote
        << QStringLiteral("press");
    QTest::newRow("saving nothing, writes what was typed on a press")
        << QStringLiteral("census") << true << QStringLiteral("census test form") << wrote
        << QStringLiteral("typed");
    QTest::newRow("saving, writes on a press")
        << QStringLiteral("checked saving") << true << QStringLiteral("census test saving form") << QString()
        << QStringLiteral("press");
}

// The walk's own failure modes: a page whose button opens a dialog that no
// Entry marked is named, whichever way the dialog is run, and so is a
// saving member built outside the checked form.
void TestFormCensus::theWalkNamesADialogNotEnrolled()
{
    // The bases take the member where the dialog is built, with no default.
    static_assert(!std::is_constructible_v<CheckedDialog, QWidget *>);
    static_assert(!std::is_default_constructible_v<CheckedDialog>);
    static_assert(!std::is_constructible_v<CensusDialog, QWidget *>);
    QFETCH(QString, build);
    QFETCH(bool, throughTheSeam);
    QFETCH(QString, member);
    QFETCH(QString, stranger);
    QFETCH(QString, writes);
    QWidget page;
    auto *button = new QPushButton(QStringLiteral("Open"), &page);
    connect(button, &QPushButton::clicked, &page, [&] {
        std::unique_ptr<QDialog> dialog;
        if (build == QLatin1String("plain"))
            dialog = std::make_unique<QDialog>(&page);
        else if (build == QLatin1String("census"))
            dialog = std::make_unique<CensusDialog>(censusTestForm, &page);
        else if (build == QLatin1String("census saving"))
            dialog = std::make_unique<CensusDialog>(censusTestSavingForm, &page);
        else
            dialog = std::make_unique<CheckedDialog>(censusTestSavingForm, &page);
        dialog->setObjectName(QStringLiteral("strayDialog"));
        // A press that writes a setting: always, or only what was typed
        // (as a form keeps a setting on the way to printing).
        if (!writes.isEmpty()) {
            auto *field = new QLineEdit(dialog.get());
            auto *press = new QPushButton(QStringLiteral("Print"), dialog.get());
            auto *layout = new QVBoxLayout(dialog.get());
            layout->addWidget(field);
            layout->addWidget(press);
            connect(press, &QPushButton::clicked, dialog.get(), [field, writes] {
                if (writes == QLatin1String("press") || field->isModified())
                    censusExec(
                        QStringLiteral("INSERT INTO school_settings (key, value) VALUES ('census walk', ?)"),
                        {field->text()});
            });
        }
        if (throughTheSeam)
            Prompt::exec(dialog.get());
        else
            dialog->exec();
    });
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSet<QString> met;
    const QStringList strangers = censusWalk(&page, &met);
    QCOMPARE(strangers, stranger.isEmpty() ? QStringList() : QStringList{stranger});
    QCOMPARE(met, member.isEmpty() ? QSet<QString>() : QSet<QString>{member});
}

void TestFormCensus::everyDialogAPageOpensIsAMember_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("page");
    // Every role the page rules know, on every page it opens; -1 walks the
    // main window's menus as that role.
    for (const QString &role : RoleAccess::pageRuleRoles()) {
        QTest::newRow(qPrintable(QStringLiteral("%1, menus").arg(role))) << role << -1;
        for (int page = 0; page < RoleAccess::pageCount; ++page) {
            if (RoleAccess::canAccessPage(page, role))
                QTest::newRow(qPrintable(QStringLiteral("%1, page %2").arg(role).arg(page))) << role << page;
        }
    }
}

// Every button of the page (each tab in turn, the first row of each list
// chosen) and every entry of its menus is pressed, and so is every button of
// each member it opens; each dialog that opens, through the prompt seam or
// outside it, is answered Cancel and must be an enrolled member. The menus
// of the main window are walked the same way.
void TestFormCensus::everyDialogAPageOpensIsAMember()
{
    QFETCH(QString, role);
    QFETCH(int, page);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.82")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(role);
    if (page >= 0 && !w.canAccessPage(page, role))
        QSKIP("a module switch closes this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QSet<QString> members;
    QStringList strangers;
    if (page < 0) {
        CensusWalker walker(&members);
        QVERIFY(w.menuBar());
        walker.pressMenus(w.menuBar()->findChildren<QMenu *>());
        // A batch a button began tells its summary when it ends: inside
        // this row, answered by the walk, not in the next row's.
        QTRY_VERIFY_WITH_TIMEOUT(GuardianMessages::BatchesUnderWay::instance().isEmpty(), 120000);
        strangers = walker.strangers;
    } else {
        QVERIFY(w.switchToPage(page));
        QWidget *shown = w.pageWidget(page);
        QVERIFY(shown);
        CensusWalker walker(&members);
        walker.restore = [&w, page] { w.switchToPage(page); };
        walker.walk(shown);
        QTRY_VERIFY_WITH_TIMEOUT(GuardianMessages::BatchesUnderWay::instance().isEmpty(), 120000);
        strangers = walker.strangers;
    }
    QVERIFY2(strangers.isEmpty(),
        qPrintable(QStringLiteral("dialogs opened that are no enrolled member of the form census "
                                  "(enrol each with a FormCensus::Entry and mark it):\n  ")
            + strangers.join(QStringLiteral("\n  "))));
    // A prompt the walk did not answer (one asked before the walk began or
    // after it ended) is named by the fixture's count at cleanup.
    for (const PromptRequest &request : m_prompts->requests())
        qInfo("asked outside the walk: %s \u2014 %s", qPrintable(request.title), qPrintable(request.text));
    qInfo("%s, page %d opened %lld member(s): %s", qPrintable(role), page, qlonglong(members.size()),
        qPrintable(QStringList(members.cbegin(), members.cend()).join(QStringLiteral(", "))));
}

void TestFormCensus::savingMembersKeepWhatIsStored_data()
{
    QTest::addColumn<QString>("member");
    for (const FormCensus::Member &member : FormCensus::members()) {
        if (member.kind != FormCensus::Kind::SavesNothing)
            QTest::newRow(qPrintable(member.id)) << member.id;
    }
}

void TestFormCensus::savingMembersKeepWhatIsStored()
{
    QFETCH(QString, member);
    const FormCensus::Member enrolled = *FormCensus::member(member);
    signInAs(QStringLiteral("Principal"));
    const QHash<QString, CensusDrive> drives = censusDrives();
    if (!drives.contains(member)) {
        // Not silently: the enrolment says why, and the skip says it.
        QVERIFY2(!enrolled.reason.isEmpty(),
            qPrintable(
                QStringLiteral("%1 saves, takes no part in the census and does not say why").arg(member)));
        QSKIP(qPrintable(enrolled.reason));
    }
    const CensusDrive drive = drives.value(member);
    if (drive.seed)
        drive.seed();
    if (QTest::currentTestFailed())
        return;

    // One field changed: nothing else the form read is written back.
    if (enrolled.kind == FormCensus::Kind::Edits) {
        QVERIFY2(drive.stored, "an edit form's drive reads the stored record");
        const QStringList before = drive.stored();
        PromptScript script;
        bool accepted = false;
        QStringList shownNotStored;
        script.act([&](const PromptRequest &request) {
            QCOMPARE(FormCensus::idOf(request.dialog), member);
            shownNotStored = censusShownNotStored(request.dialog, before);
            drive.change(request.dialog);
            censusSave(request.dialog);
            accepted = request.dialog->result() == QDialog::Accepted;
        });
        drive.open();
        QVERIFY2(accepted, qPrintable(script.last().text));
        const QStringList after = drive.stored();
        QCOMPARE(after.size(), before.size());
        // The columns that moved, named (a whole row would be cut short).
        QStringList moved;
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (before.at(i) != after.at(i)
                && !drive.follows.contains(before.at(i).section(QLatin1Char('='), 0, 0)))
                moved << QStringLiteral("%1 \u2192 %2")
                             .arg(before.at(i), after.at(i).section(QLatin1Char('='), 1));
        }
        QVERIFY2(moved.size() == 1, qPrintable(QStringLiteral("moved: ") + moved.join(QStringLiteral("; "))));
        // The form opened showing what it read: no default in a field the
        // store holds empty, no text the record does not hold.
        QVERIFY2(shownNotStored.isEmpty(),
            qPrintable(QStringLiteral("shown on opening, not stored: ")
                + shownNotStored.join(QStringLiteral("; "))));
    }

    // The same field changed meanwhile by another road: refused by name,
    // the form open with what was typed.
    PromptScript script;
    bool keptOpen = false;
    QString typedBefore;
    QString typedAfter;
    QString formSaid;
    bool savedAgain = false;
    script.act([&](const PromptRequest &request) {
        QCOMPARE(FormCensus::idOf(request.dialog), member);
        (drive.rechange ? drive.rechange : drive.change)(request.dialog);
        typedBefore = drive.typed ? drive.typed(request.dialog) : QString();
        drive.meanwhile();
        censusSave(request.dialog);
        keptOpen = request.dialog->result() != QDialog::Accepted;
        // A form may say its refusal in a line of its own.
        const QList<QLabel *> labels = request.dialog->findChildren<QLabel *>();
        for (const QLabel *label : labels) {
            if (label->objectName().contains(QLatin1String("roblem")) && !label->isHidden())
                formSaid = label->text();
        }
        typedAfter = drive.typed ? drive.typed(request.dialog) : QString();
        if (keptOpen && drive.fix) {
            drive.fix(request.dialog);
            censusSave(request.dialog);
            savedAgain = request.dialog->result() == QDialog::Accepted;
        }
        if (request.dialog->result() != QDialog::Accepted)
            request.dialog->reject();
    });
    if (!drive.field.isEmpty())
        script.accept();
    // What follows the second press's save (a slip to print, a note) is
    // declined.
    if (drive.fix)
        script.cancel().cancel().cancel();
    drive.open();
    QString said = formSaid;
    for (const PromptRequest &request : script.requests()) {
        if (request.kind == PromptKind::Warning || request.kind == PromptKind::Critical)
            said = request.text;
    }
    if (drive.field.isEmpty()) {
        // What follows a save (a receipt's preview, a note) is no concern here.
        QVERIFY2(!keptOpen, qPrintable(said));
        QVERIFY(drive.saved());
        return;
    }
    QCOMPARE(script.unexpected(), 0);
    QStringList asked;
    for (const PromptRequest &request : script.requests())
        asked << QStringLiteral("%1: %2").arg(request.title, request.text);
    QVERIFY2(keptOpen,
        qPrintable(
            QStringLiteral("the form closed on a refusal; asked: ") + asked.join(QStringLiteral(" | "))));
    QCOMPARE(typedAfter, typedBefore);
    QVERIFY2(said.contains(drive.field), qPrintable(said));
    if (!drive.fix)
        return;
    // Mended and pressed again: saved once, with what the form held.
    QVERIFY2(savedAgain, "the mended form did not save");
    QCOMPARE(drive.written(), drive.expected);
}

QTEST_MAIN(TestFormCensus)
#include "tst_formcensus.moc"
