#pragma once

#include "app/MainWindow.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/security/SecurityUtils.h"
#include "support/PromptScript.h"
#include "support/RecordingPages.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

namespace orvanta::test {

// A sign-in account in the open test database. An account signed in under
// the name (its row stored by signInAccount) is given the password: the one
// account the desk acts as is the one a password signs in to.
inline bool addAccount(
    const QString &userName, const QString &password, const QString &role, const QString &fullName)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.prepare(
        QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, active, "
                       "created_at) VALUES (?, ?, ?, 'pbkdf2_v1', ?, 1, '2026-01-01 08:00:00') "
                       "ON CONFLICT(username) DO UPDATE SET full_name = excluded.full_name, role = "
                       "excluded.role, password_salt = excluded.password_salt, password_hash = "
                       "excluded.password_hash, active = 1"));
    q.addBindValue(userName);
    q.addBindValue(fullName);
    q.addBindValue(role);
    // Few iterations keep the test quick.
    q.addBindValue(SecurityUtils::hashPassword(password, QByteArray("fixed-salt-16byt"), 1000));
    if (!q.exec()) {
        qWarning("%s", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// Counts what the window asks of the dialogs and services outside the
// shell, and gives it recording pages.
struct HookCalls
{
    int setupWizard = 0;
    bool wizardAccepted = false;
    int companionPortal = 0;
    QString portalUrl;
    QPointer<RecordingPages> pages;

    void install()
    {
        MainWindowHooks &hooks = MainWindow::hooks();
        hooks.runSetupWizard = [this](QWidget *) {
            ++setupWizard;
            return wizardAccepted;
        };
        hooks.showCompanionPortal = [this](QWidget *) { ++companionPortal; };
        hooks.portalUrl = [this] { return portalUrl; };
        hooks.createPages = [this](QWidget *parent) {
            pages = new RecordingPages(parent);
            return pages.data();
        };
    }
};

// Runs act on the next modal dialog of type T as soon as it is shown, from
// inside the dialog's own event loop. Gives up after five seconds.
template <typename T> void whenModal(std::function<void(T *)> act)
{
    auto *timer = new QTimer();
    auto *deadline = new int(500);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, act] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog && --*deadline > 0)
            return;
        timer->stop();
        timer->deleteLater();
        delete deadline;
        if (dialog)
            act(dialog);
    });
    timer->start(10);
}

// The menu action with this text (as written, "&&" included), or null.
inline QAction *menuAction(MainWindow &window, const QString &text)
{
    const QList<QMenu *> menus = window.menuBar()->findChildren<QMenu *>();
    for (QMenu *menu : menus) {
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

// The visible action texts of one menu, by its title.
inline QStringList visibleActions(MainWindow &window, const QString &menuTitle)
{
    QStringList texts;
    const QList<QAction *> menus = window.menuBar()->actions();
    for (QAction *menuAction : menus) {
        if (menuAction->text() != menuTitle || !menuAction->menu())
            continue;
        const QList<QAction *> actions = menuAction->menu()->actions();
        for (QAction *action : actions) {
            if (!action->isSeparator() && action->isVisible())
                texts << action->text();
        }
    }
    return texts;
}

// Whether the menu bar offers the menu with this title.
inline bool menuVisible(MainWindow &window, const QString &menuTitle)
{
    const QList<QAction *> menus = window.menuBar()->actions();
    for (QAction *menuAction : menus) {
        if (menuAction->text() == menuTitle)
            return menuAction->isVisible();
    }
    return false;
}

// What every main-window test starts from: its own database of a school that
// is set up, fresh localisation and catalogue, scripted prompts, recorded
// hooks and recording pages. A test class derives from it and calls startShellTest() from init()
// and finishShellTest() last in cleanup().
class ShellTestBase
{
protected:
    void startShellTest()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_env->freshDatabase();
        DatabaseManager::instance().setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
        LocalizationManager::instance()->resetForTests();
        CurriculumCatalog::instance().resetForTests();
        m_prompts = std::make_unique<PromptScript>();
        m_hooks = HookCalls();
        m_hooks.install();
    }

    // Closes the window first, so that nothing it does on the way out meets
    // a database or prompt script that is already gone.
    void finishShellTest()
    {
        m_window.reset();
        const int unexpected = m_prompts->unexpected();
        m_prompts.reset();
        MainWindow::resetHooks();
        LocalizationManager::instance()->resetForTests();
        CurriculumCatalog::instance().resetForTests();
        m_env.reset();
        QCOMPARE(unexpected, 0);
    }

    // A main window at a laptop's size for a signed-in user of this role.
    MainWindow &window(const QString &role)
    {
        signInAs(role);
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1366, 850);
        operations();
        return *m_window;
    }

    // What the window asked of its pages since the last call.
    QStringList operations()
    {
        if (!m_hooks.pages)
            return {};
        return std::exchange(m_hooks.pages->log, QStringList());
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<PromptScript> m_prompts;
    std::unique_ptr<MainWindow> m_window;
    HookCalls m_hooks;
};

} // namespace orvanta::test
