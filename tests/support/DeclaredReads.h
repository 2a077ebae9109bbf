#pragma once

#include "core/database/TableActivity.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <QtTest>

#include <functional>

namespace orvanta::test {

// A page's declared reads are its word on what it reads: a table it reads
// and does not declare would leave it unreloaded after a write to it; a
// table declared that no role reads reloads it for nothing. `load` builds
// the page and refreshes it (recording is off while it writes: it turns
// it off and on through `read`); it runs as a head, the bursar, the
// secretary, a subject teacher and a class teacher.
inline void checkDeclaredReadsForEveryRole(
    const QSet<QString> &declared, const std::function<void(QSet<QString> *read)> &load)
{
    QSet<QString> readByAll;
    const auto readsOf = [&](const char *who) {
        QSet<QString> read;
        TableActivity &activity = TableActivity::instance();
        // As the window follows a page's reads: what the store reads for
        // itself (its marks of writes) is no page's.
        QSet<QString> *before = activity.readInto(&read);
        const auto restore = qScopeGuard([&activity, before] { activity.readInto(before); });
        load(&read);
        readByAll.unite(read);
        const QSet<QString> undeclared = TableActivity::tablesBeyond(read, declared);
        QVERIFY2(undeclared.isEmpty(),
            qPrintable(
                QStringLiteral("%1 read %2")
                    .arg(QLatin1String(who), QStringList(undeclared.values()).join(QStringLiteral(", ")))));
    };
    for (const char *role : {"Principal", "Bursar", "Secretary"}) {
        signInAs(QString::fromLatin1(role));
        readsOf(role);
    }
    signInScopedTeacher(QStringLiteral("Grade 8"), QStringLiteral("Mathematics"));
    readsOf("a subject teacher");
    execOrFail(QStringLiteral("DELETE FROM staff"));
    signInClassTeacherWithoutLessons(QStringLiteral("Grade 7 (East)"));
    readsOf("a class teacher");
    const QSet<QString> neverRead = TableActivity::tablesBeyond(declared, readByAll);
    QVERIFY2(neverRead.isEmpty(),
        qPrintable(
            QStringList(neverRead.values()).join(QStringLiteral(", ")) + QStringLiteral(" never read")));
}

} // namespace orvanta::test
