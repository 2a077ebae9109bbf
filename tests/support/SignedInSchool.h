#pragma once

#include "core/database/DatabaseManager.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QtTest>

#include <memory>

namespace orvanta::test {

// A fresh school in a folder of the test's own, signed in as its Principal,
// every dialog answered by the prompt script: where the tests of the pages
// that write backups and replace the school start.
class SignedInSchool
{
protected:
    void openSignedInSchool(const QDateTime &now)
    {
        env = std::make_unique<TestEnvironment>(now);
        env->freshDatabase();
        prompts = std::make_unique<PromptScript>();
        signInAs(QStringLiteral("Principal"));
    }

    // Every dialog the test met was one it expected and answered; the school
    // is closed and nobody is signed in for the next test.
    void closeSignedInSchool()
    {
        QCOMPARE(prompts->unexpected(), 0);
        QCOMPARE(prompts->pending(), 0);
        prompts.reset();
        DatabaseManager::instance().close();
        signInAs(QString(), QString(), 0, QString());
        env.reset();
    }

    // A backup of the open school in the test's folder.
    QString makeBackup(const QString &name, const QString &password = QString())
    {
        const QString path = env->path(name);
        QString error;
        if (!DatabaseManager::instance().createEncryptedBackup(path, password, &error))
            qWarning("%s", qPrintable(error));
        return path;
    }

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
};

} // namespace orvanta::test
