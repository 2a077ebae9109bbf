#pragma once

#include "app/MainWindowPages.h"
#include "app/RoleAccess.h"
#include "core/database/DatabaseManager.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QWidget>

namespace orvanta::test {

// Empty pages that write down what the main window asks of them
// ("refresh(3)", "openTab(6, 2)", "openStudentDialog", ...), in call order,
// so the window's tests check its wiring whatever the real pages contain.
// A test makes them ask the window something by emitting the set's signals.
class RecordingPages : public MainWindowPages
{
public:
    explicit RecordingPages(QWidget *parent)
        : MainWindowPages(parent)
    {
        for (int page = 0; page < RoleAccess::pageCount; ++page) {
            auto *widget = new QWidget(parent);
            widget->setObjectName(QStringLiteral("recordedPage%1").arg(page));
            m_widgets << widget;
        }
    }

    QList<QWidget *> widgets() const override { return m_widgets; }
    // Puts a page of the test's own in place of the empty one; before the
    // window adds the pages to its stack.
    void replaceWidget(int page, QWidget *widget)
    {
        delete m_widgets.at(page);
        m_widgets[page] = widget;
    }
    void refresh(int page) override { record(QStringLiteral("refresh(%1)").arg(page)); }
    bool applyTheme(int page) override { return themedInPlace.contains(page); }
    void openTab(int page, int tabIndex) override
    {
        record(QStringLiteral("openTab(%1, %2)").arg(page).arg(tabIndex));
    }
    void openStudentDialog() override { log << QStringLiteral("openStudentDialog"); }
    void recordFeePayment() override { log << QStringLiteral("recordFeePayment"); }
    void openExternalFile(const QString &path) override
    {
        log << QStringLiteral("openExternalFile(%1)").arg(path);
    }

    QStringList log;
    // The tables a call reads from the database, as a page's load does (by
    // the call's entry in the log: "refresh(3)" -> "school_expenses").
    QMultiHash<QString, QString> reads;
    // The pages that take a new theme without loading again.
    QSet<int> themedInPlace;

private:
    void record(const QString &call)
    {
        log << call;
        const QList<QString> tables = reads.values(call);
        for (const QString &table : tables) {
            QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName(), false));
            q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
        }
    }

    QList<QWidget *> m_widgets;
};

} // namespace orvanta::test
