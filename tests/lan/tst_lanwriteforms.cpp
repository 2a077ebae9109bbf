// Every writing route of the portal's dispatch table, posted a sound body
// over 127.0.0.1 while the tables it writes are recorded (SQLite's update
// hook), is held to the form rule by what it wrote, whatever it declares: a
// route that changed a row that stood must carry what it was served and
// refuse, naming the field, what another desk changed meanwhile; a route
// that only added rows must refuse a second record at a place that is
// taken. The routes come from the table itself; a writing route this test
// has no posting for fails.
#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/lan/LanRouter.h"
#include "core/platform/Clock.h"
#include "support/LanCampusClient.h"
#include "support/LanRoutePostings.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

class TestLanWriteForms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyWritingRouteKeepsTheFormRuleByWhatItWrites_data();
    void everyWritingRouteKeepsTheFormRuleByWhatItWrites();

private:
    QByteArray withIds(QByteArray text) const;

    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
    RoutePostingSchool m_school;
};

void TestLanWriteForms::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(m_school.make());
    QVERIFY(m_lan.start());
}

void TestLanWriteForms::cleanup()
{
    m_lan = LanCampusClient();
    m_env.reset();
}

QByteArray TestLanWriteForms::withIds(QByteArray text) const
{
    return m_school.withIds(std::move(text));
}

void TestLanWriteForms::everyWritingRouteKeepsTheFormRuleByWhatItWrites_data()
{
    QTest::addColumn<int>("index"); // in the dispatch table
    const QList<LanRoute> routes = lanRoutes();
    for (int i = 0; i < routes.size(); ++i) {
        if (routes.at(i).writes)
            QTest::newRow(qPrintable(routes.at(i).path)) << i;
    }
}

void TestLanWriteForms::everyWritingRouteKeepsTheFormRuleByWhatItWrites()
{
    QFETCH(int, index);
    const LanRoute route = lanRoutes().at(index);
    const QHash<QString, RoutePosting> sound = soundRoutePostings();
    QVERIFY2(sound.contains(route.path),
        qPrintable(
            QStringLiteral("%1 writes and this test has no sound posting of it: add one.").arg(route.path)));
    const RoutePosting posting = sound.value(route.path);
    const QString token = m_lan.tokenFor(posting.role);

    // What the route's write decides, as a number (text is read by its
    // length and a hash of it would be no clearer): 0 without a figure.
    const auto figure = [&] {
        if (posting.figure.isEmpty())
            return 0.0;
        const QVariant value = scalarOf(QString::fromUtf8(withIds(posting.figure.toUtf8())));
        bool number = false;
        const double read = value.toDouble(&number);
        return number ? read : double(qHash(value.toString()));
    };
    QVERIFY2(route.form == LanWriteForm::Adds || route.form == LanWriteForm::ReplacesOnConfirm
            || (!posting.meanwhile.isEmpty() && !posting.figure.isEmpty()),
        qPrintable(
            QStringLiteral("%1 moves or edits a stored record: give its posting the other desk's change "
                           "and the figure it decides.")
                .arg(route.path)));
    const double firstBefore = figure();
    QSet<QString> written;
    QSet<QString> changed;
    LanCampusReply reply;
    {
        TableActivity::WriteCapture capture(TableActivity::instance(), &written, &changed);
        reply = m_lan.callRaw("POST", withIds(posting.target), token, withIds(posting.body));
    }
    QVERIFY2(reply.status == 200, qPrintable(QString::number(reply.status) + QLatin1Char(' ') + reply.body));
    const double firstAfter = figure();
    QSet<QString> edited;
    for (const QString &table : std::as_const(changed)) {
        if (!writtenByEveryRoute(table))
            edited.insert(table);
    }
    QSet<QString> added;
    for (const QString &table : std::as_const(written)) {
        if (!writtenByEveryRoute(table) && !changed.contains(table))
            added.insert(table);
    }
    const auto named = [](const QSet<QString> &tables) {
        QStringList names = tables.values();
        names.sort();
        return names.join(QStringLiteral(", "));
    };

    switch (route.form) {
    case LanWriteForm::Adds: {
        QVERIFY2(edited.isEmpty(),
            qPrintable(QStringLiteral("%1 changed rows that stood (%2) and holds neither the form rule nor "
                                      "the places rule: declare what it does and hold it to it.")
                           .arg(route.path, named(edited))));
        // The same posting again adds no second record at a place the first
        // took: it is refused, or what it adds stands at places of its own
        // (a number drawn anew); rows at no place (events) both stand. It
        // changes nothing that stands either.
        QList<const Place *> placed;
        for (const QString &table : std::as_const(added)) {
            for (const Place *place : placesOf(table))
                placed << place;
        }
        QSet<QString> againChanged;
        QSet<QString> againWritten;
        LanCampusReply again;
        {
            TableActivity::WriteCapture capture(TableActivity::instance(), &againWritten, &againChanged);
            again = m_lan.callRaw("POST", withIds(posting.target), token, withIds(posting.body));
        }
        QSet<QString> againEdited;
        for (const QString &table : std::as_const(againChanged)) {
            if (!writtenByEveryRoute(table))
                againEdited.insert(table);
        }
        QVERIFY2(again.status >= 400 || againEdited.isEmpty(),
            qPrintable(QStringLiteral("%1 posted again changed rows that stood (%2): %3")
                           .arg(route.path, named(againEdited), QString::fromUtf8(again.body))));
        for (const Place *place : std::as_const(placed)) {
            QStringList columns;
            if (place->keyColumn.isEmpty()) {
                for (const PlaceColumn &column : place->columns)
                    columns << column.column;
            } else {
                columns = place->indexedColumns();
            }
            QString where = place->holds.isEmpty() ? QStringLiteral("1") : place->holds;
            if (!place->keyColumn.isEmpty()) {
                where += QStringLiteral(" AND %1 <> '' AND %1 <> '%2'")
                             .arg(place->keyColumn,
                                 storedPlaceKey(QString()).replace(QLatin1Char('\''), QStringLiteral("''")));
            }
            const int twins
                = scalarOf(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1 WHERE %2 GROUP BY %3 "
                                          "HAVING COUNT(*) > 1)")
                               .arg(place->table, where, columns.join(QStringLiteral(", "))))
                      .toInt();
            QVERIFY2(twins == 0,
                qPrintable(QStringLiteral("%1 posted twice put two records at one place (%2 of %3): %4")
                               .arg(route.path, place->name, place->table, QString::fromUtf8(again.body))));
        }
        return;
    }
    case LanWriteForm::Moves: {
        // The same move after another desk's change moves from what stands
        // then, by as much as the first: the change is kept, never written
        // over with what the phone read.
        QVERIFY(otherDeskWrites(QString::fromUtf8(withIds(posting.meanwhile.toUtf8()))));
        const double meanwhile = figure();
        QVERIFY(meanwhile != firstAfter);
        const LanCampusReply again
            = m_lan.callRaw("POST", withIds(posting.target), token, withIds(posting.body));
        QCOMPARE(again.status, 200);
        QCOMPARE(figure() - meanwhile, firstAfter - firstBefore);
        return;
    }
    case LanWriteForm::ReplacesOnConfirm: {
        // Without the caller's word it writes nothing.
        QSet<QString> unconfirmed;
        LanCampusReply refused;
        {
            TableActivity::WriteCapture capture(TableActivity::instance(), &unconfirmed);
            refused = m_lan.callRaw("POST", withIds(posting.target), token, QByteArray("{}"));
        }
        QCOMPARE(refused.status, 400);
        for (const QString &table : std::as_const(unconfirmed))
            QVERIFY2(writtenByEveryRoute(table), qPrintable(table));
        return;
    }
    case LanWriteForm::RefreshesReported: {
        // What a user gave the record meanwhile stands through the next
        // report.
        QVERIFY(otherDeskWrites(QString::fromUtf8(withIds(posting.meanwhile.toUtf8()))));
        const double given = figure();
        const LanCampusReply again
            = m_lan.callRaw("POST", withIds(posting.target), token, withIds(posting.body));
        QCOMPARE(again.status, 200);
        QCOMPARE(figure(), given);
        return;
    }
    case LanWriteForm::EditsAsServed: {
        // What another desk changed since the phone read the record is
        // refused, naming the field, and stands.
        QVERIFY2(!posting.servedBody.isEmpty(),
            qPrintable(QStringLiteral("%1 edits: give its posting as the phone sends it after a read.")
                           .arg(route.path)));
        QVERIFY(otherDeskWrites(QString::fromUtf8(withIds(posting.meanwhile.toUtf8()))));
        const double standing = figure();
        const LanCampusReply refused
            = m_lan.callRaw("POST", withIds(posting.target), token, withIds(posting.servedBody));
        QVERIFY2(refused.status == 409 && refused.message().contains(posting.field),
            qPrintable(QString::number(refused.status) + QLatin1Char(' ') + QString::fromUtf8(refused.body)));
        QCOMPARE(figure(), standing);
        return;
    }
    }
}

QTEST_GUILESS_MAIN(TestLanWriteForms)
#include "tst_lanwriteforms.moc"
