#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/TerminalSyncJob.h"
#include "core/devices/ZkProtocol.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "devices/ZkTestTerminal.h"
#include "support/LearnerRows.h"
#include "support/TerminalSyncs.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

using namespace orvanta;
using test::syncConfiguredTerminal;
using test::syncTerminal;
using test::ZkTestTerminal;

namespace {

const QDate kSyncDay(2026, 3, 16);
const QString kSyncDayText = QStringLiteral("2026-03-16");
constexpr quint16 kSession = 42;

BiometricDeviceManager *terminalManager()
{
    return BiometricDeviceManager::instance();
}

int rowsOf(const char *table)
{
    return test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
}

QString statusOf(int learnerId)
{
    AttendanceRecord mark;
    DatabaseManager::instance().attendanceForDate(learnerId, kSyncDayText, &mark);
    return mark.status;
}

QByteArray frame(quint16 command, quint16 replyId, const QByteArray &data = {})
{
    return test::peerFrame(command, kSession, replyId, data);
}

// A terminal that opens a session, hands out `log` whole for the bare log
// command and acknowledges everything else without data.
ZkTestTerminal::Script plainTerminal(const QByteArray &log)
{
    return [log](quint16 command, quint16, quint16 replyId, const QByteArray &) -> QList<QByteArray> {
        return {frame(test::zk::AckOk, replyId, command == test::zk::CmdAttendance ? log : QByteArray())};
    };
}

// How a terminal of the test's own hands out its attendance table.
enum TerminalStyle {
    PiecesAtOnce,            // buffered read; each piece in one data reply
    PiecesPrepared,          // buffered read; each piece prepared, sent in data frames, acknowledged
    PiecesPreparedApart,     // the same as real terminals send it: an 8-byte size, each frame apart
    WholeAtOnce,             // the buffered read answered with all the data at once
    BareData,                // no buffered read; the log command answered with a data reply
    BareAcknowledged,        // no buffered read; the log command answered with an acknowledgement
    PieceCutOff,             // a prepared piece stops after 40 bytes: the link drops
    PieceCutOffLate,         // a prepared piece stops after 100 bytes: the link drops
    PieceResetLate,          // a prepared piece stops after 100 bytes: the link is reset
    PieceRefused,            // a piece is answered with an error
    PieceShort,              // a piece holds fewer bytes than asked for
    PiecePreparedShort,      // a piece is prepared with fewer bytes than asked for, sent and acknowledged
    PieceEmpty,              // a piece is answered with a data reply of no bytes
    BareAcknowledgedEarly,   // the prepared log is acknowledged after 40 of its bytes
    BareFrameCutOff,         // the data reply of the log command stops after 30 bytes: the link drops
    BareFrameCutOffLate,     // the data reply of the log command stops after 100 bytes: the link drops
    BareFrameApart,          // the data reply of the log command in two arrivals, 62 data bytes first
    WholeCutOffLate,         // the buffered read answered at once, stopping after 100 bytes: the link drops
    BareUnsized,             // the log command prepared without a size, sent in two data frames
    BareUnsizedCutOff,       // the same, the link dropping after the first data frame (64 bytes)
    PieceRestOfLog,          // a piece holds the rest of the log, whatever size was asked for
    PiecePreparedRestOfLog,  // the same, prepared with its size and sent in data frames
    PiecePastTheEnd,         // a piece holds 40 bytes more than asked for, past the log's end
    PiecePreparedPastTheEnd, // the same, prepared with its size
};

// The peer of a terminal as the public protocol has it: device information
// with the record count (-1: the command is unknown to it), the buffered
// read of the attendance table, the bare log command, freeing the buffer.
ZkTestTerminal::Script publicTerminal(const QByteArray &table, int recordCount, TerminalStyle style)
{
    using namespace test::zk;
    const bool buffered = style != BareData && style != BareAcknowledged && style != BareAcknowledgedEarly
        && style != BareFrameCutOff && style != BareFrameCutOffLate && style != BareFrameApart
        && style != BareUnsized && style != BareUnsizedCutOff;
    return [=](quint16 command, quint16, quint16 replyId, const QByteArray &data) -> QList<QByteArray> {
        switch (command) {
        case CmdConnect:
        case CmdExit:
        case CmdFreeData:
            return {frame(AckOk, replyId)};
        case CmdDeviceInfo:
            if (recordCount < 0)
                return {frame(AckUnknown, replyId)};
            return {frame(AckOk, replyId, test::zkDeviceInfo(recordCount, recordCount))};
        case CmdPrepareBuffer:
            if (!buffered)
                return {frame(style == BareData ? AckUnknown : AckError, replyId)};
            // one, the command whose answer to prepare (16 bits), function, reserved
            if (data.size() != 11 || data.at(0) != 1
                || qFromLittleEndian<quint16>(data.constData() + 1) != 13)
                return {frame(AckError, replyId)};
            if (style == WholeAtOnce)
                return {frame(CmdData, replyId, table)};
            if (style == WholeCutOffLate)
                return {frame(CmdData, replyId, table).left(16 + 100), QByteArray()};
            return {frame(AckOk, replyId, QByteArray(1, '\0') + test::peerLe32(quint32(table.size())))};
        case CmdReadBuffer: {
            const quint32 start = qFromLittleEndian<quint32>(data.constData());
            const quint32 size = qFromLittleEndian<quint32>(data.constData() + 4);
            const QByteArray piece = table.mid(start, size);
            switch (style) {
            case PiecesPrepared: {
                const int half = int(piece.size() / 2);
                return {frame(CmdPrepareData, replyId, test::peerLe32(size)),
                    frame(CmdData, replyId, piece.left(half)),
                    frame(CmdData, replyId, piece.mid(half)) + frame(AckOk, replyId)};
            }
            case PiecesPreparedApart:
                return {frame(CmdPrepareData, replyId, test::peerLe32(size) + test::peerLe32(0)),
                    frame(CmdData, replyId, piece), frame(AckOk, replyId)};
            case PieceCutOff:
            case PieceCutOffLate:
                return {frame(CmdPrepareData, replyId, test::peerLe32(size)),
                    frame(CmdData, replyId, piece.left(style == PieceCutOff ? 40 : 100)), QByteArray()};
            case PieceResetLate:
                return {frame(CmdPrepareData, replyId, test::peerLe32(size)),
                    frame(CmdData, replyId, piece.left(100)), ZkTestTerminal::resetLink()};
            case PieceRefused:
                return {frame(AckError, replyId)};
            case PieceShort:
                return {frame(CmdData, replyId, piece.left(40))};
            case PieceEmpty:
                return {frame(CmdData, replyId)};
            case PieceRestOfLog:
                return {frame(CmdData, replyId, table.mid(start))};
            case PiecePreparedRestOfLog:
                return {frame(CmdPrepareData, replyId, test::peerLe32(quint32(table.size() - start))),
                    frame(CmdData, replyId, table.mid(start)) + frame(AckOk, replyId)};
            case PiecePastTheEnd:
                return {frame(CmdData, replyId, piece + QByteArray(40, '\0'))};
            case PiecePreparedPastTheEnd:
                return {frame(CmdPrepareData, replyId, test::peerLe32(quint32(piece.size() + 40))),
                    frame(CmdData, replyId, piece + QByteArray(40, '\0')) + frame(AckOk, replyId)};
            case PiecePreparedShort:
                return {frame(CmdPrepareData, replyId,
                            test::peerLe32(quint32(std::min<qsizetype>(40, piece.size())))),
                    frame(CmdData, replyId, piece.left(40)) + frame(AckOk, replyId)};
            default:
                return {frame(CmdData, replyId, piece)};
            }
        }
        case CmdAttendance:
            switch (style) {
            case BareData:
                return {frame(CmdData, replyId, table)};
            case BareAcknowledgedEarly:
                return {frame(CmdPrepareData, replyId, test::peerLe32(quint32(table.size()))),
                    frame(CmdData, replyId, table.left(40)), frame(AckOk, replyId)};
            case BareFrameCutOff:
            case BareFrameCutOffLate:
                return {frame(CmdData, replyId, table).left(16 + (style == BareFrameCutOff ? 30 : 100)),
                    QByteArray()};
            case BareFrameApart: {
                const QByteArray whole = frame(CmdData, replyId, table);
                return {whole.left(16 + 62), whole.mid(16 + 62)};
            }
            case BareUnsized:
                return {frame(CmdPrepareData, replyId), frame(CmdData, replyId, table.left(table.size() / 2)),
                    frame(CmdData, replyId, table.mid(table.size() / 2)), frame(AckOk, replyId)};
            case BareUnsizedCutOff:
                return {
                    frame(CmdPrepareData, replyId), frame(CmdData, replyId, table.left(64)), QByteArray()};
            default:
                return {frame(AckOk, replyId, table)};
            }
        default:
            return {frame(AckUnknown, replyId)};
        }
    };
}

// What a cut summary adds about the next sync: a log read by offset is read
// on from where the cut left it; one handed out only whole is read again.
const QString kReadsOn = QStringLiteral(" The next sync reads on from the last punch read whole.");
const QString kWholeOnly = QStringLiteral(
    " This terminal hands out its log only whole, so the next sync reads it from the start again; if syncs "
    "keep stopping at the same point, connect the terminal to this computer by cable or over a faster "
    "network and sync again.");

QString lastBytesNotRead(int bytes, int records = -1)
{
    if (records < 0)
        return QStringLiteral(" The last %1 bytes of the log were not read.").arg(bytes);
    return QStringLiteral(" The last %1 bytes of the log (%2 %3) were not read.")
        .arg(bytes)
        .arg(records)
        .arg(records == 1 ? QStringLiteral("record") : QStringLiteral("records"));
}

QString commandsOf(const ZkTestTerminal &terminal)
{
    QStringList codes;
    for (quint16 code : terminal.commands())
        codes << QString::number(code);
    return codes.join(QLatin1Char(','));
}

QStringList punchLogRows()
{
    QStringList rows;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.exec(QStringLiteral(
        "SELECT device_user_id, verify_mode, punch_timestamp FROM biometric_punch_logs ORDER BY id"));
    while (q.next())
        rows << QStringLiteral("%1|%2|%3")
                    .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return rows;
}

QByteArray textLog(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n')).toUtf8();
}

QString at(const QString &sentence, quint16 port)
{
    return sentence.arg(QStringLiteral("127.0.0.1"), QString::number(port));
}

// A port nobody listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestTerminalSync : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void configuredEndpoint_data();
    void configuredEndpoint();
    void demoTerminal();
    void terminalClockAwayFromTheDeskHoldsItsPunches_data();
    void terminalClockAwayFromTheDeskHoldsItsPunches();
    void terminalClockAwayIsReadMovedOnTheUsersWord_data();
    void terminalClockAwayIsReadMovedOnTheUsersWord();
    void commKey_data();
    void commKey();
    void chunkedDownload_data();
    void chunkedDownload();
    void bufferedRead_data();
    void bufferedRead();
    void largeLogIsReadInPieces_data();
    void largeLogIsReadInPieces();
    void downloadsThatStoreNothing_data();
    void downloadsThatStoreNothing();
    void downloadCutShortKeepsWholeRecords_data();
    void downloadCutShortKeepsWholeRecords();
    void demoTerminalSpeaksTheProtocol();
    void failures_data();
    void failures();
    void failedWriteUndoesTheWholeSync();
    void terminalIsKnownByItsIdentityNotItsAddress_data();
    void terminalIsKnownByItsIdentityNotItsAddress();
    void punchesLoggedBeforeIdentitiesAreNotReplayed();
    void unreadableTimeIsRefusedNotStampedNow();
    void punchesBeforeTheFirstYearAreRefused_data();
    void punchesBeforeTheFirstYearAreRefused();
    void summaryCountsStoredAndMatchedPunches_data();
    void summaryCountsStoredAndMatchedPunches();
    void textLogIsReadLineByLine_data();
    void textLogIsReadLineByLine();
    void slowTerminalIsWaitedFor_data();
    void slowTerminalIsWaitedFor();
    void silenceOnAnOptionalCommandIsNotSupported_data();
    void silenceOnAnOptionalCommandIsNotSupported();
    void cancelKeepsWholeRecordsAndTheNextSyncReadsOn();
    void logWithoutARecordCount_data();
    void logWithoutARecordCount();
    void cutSyncIsFinishedByTheNext_data();
    void cutSyncIsFinishedByTheNext();
    void punchMadeDuringTheSyncAndOddRecords_data();
    void punchMadeDuringTheSyncAndOddRecords();
    void smallPiecesAreReadOn_data();
    void smallPiecesAreReadOn();
    void closedLinkIsToldAsClosed_data();
    void closedLinkIsToldAsClosed();
    void punchesReadDuringAnotherActionAreStoredAfterIt_data();
    void punchesReadDuringAnotherActionAreStoredAfterIt();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestTerminalSync::init()
{
    env = std::make_unique<test::TestEnvironment>();
    Clock::setFixed(QDateTime(kSyncDay, QTime(9, 0)));
    env->freshDatabase();
    terminalManager()->forgetRecentPunches();
    terminalManager()->setDownloadLimits(
        BiometricDeviceManager::syncDeadlineMs, BiometricDeviceManager::maxDownloadBytes);
    terminalManager()->setTerminalTimeouts(TerminalTimeouts());
    // Admission numbers that match no terminal PIN; a PIN names a learner
    // only through an enrolment, so learner n is enrolled under PIN 1000 + n.
    for (int i = 1; i <= 9; ++i) {
        QCOMPARE(test::insertLearner(QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'))), i);
        QVERIFY(test::execSql(
            QStringLiteral(
                "INSERT INTO biometric_enrollments (person_type, person_id, person_code, person_name, "
                "device_user_id, card_uid, finger_index, template_hash, enrolled_at) VALUES "
                "('STUDENT', ?, ?, ?, ?, '', 6, '', '2026-01-05T08:00:00')"),
            {i, QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Learner %1").arg(i),
                QString::number(1000 + i)}));
    }
}

void TestTerminalSync::cleanup()
{
    terminalManager()->stopDemoTerminal();
    Clock::reset();
    env.reset();
}

void TestTerminalSync::configuredEndpoint_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port"); // "-": no setting
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("trimmed host, given port") << " 10.0.0.9 "
                                              << "4371"
                                              << "10.0.0.9:4371";
    QTest::newRow("no port setting") << "gate"
                                     << "-"
                                     << "gate:4370";
    QTest::newRow("port 0") << "gate"
                            << "0"
                            << "gate:4370";
    QTest::newRow("port 70000") << "gate"
                                << "70000"
                                << "gate:4370";
    QTest::newRow("port as text") << "gate"
                                  << "east"
                                  << "gate:4370";
    QTest::newRow("no host and no demo terminal") << ""
                                                  << "4371"
                                                  << ":4371";
}

void TestTerminalSync::configuredEndpoint()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, endpoint);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("biometric_terminal_host"), host));
    if (port != QLatin1String("-"))
        QVERIFY(db.setSetting(QStringLiteral("biometric_terminal_port"), port));
    QString gotHost;
    quint16 gotPort = 0;
    terminalManager()->terminalEndpoint(&gotHost, &gotPort);
    QCOMPARE(QStringLiteral("%1:%2").arg(gotHost).arg(gotPort), endpoint);
    if (host.isEmpty()) {
        QString summary;
        QCOMPARE(syncConfiguredTerminal(terminalManager(), &summary).matched, 0);
        QCOMPARE(summary,
            QStringLiteral(
                "No attendance terminal IP address is configured yet. Open Printers & Devices "
                "\u203A Attendance Devices & Sync to set your device IP and port (default 4370)."));
    }
}

void TestTerminalSync::demoTerminal()
{
    // The asked-for port is held by somebody else: the demo terminal listens
    // on a free one, and the configured sync finds it there. The test holds a
    // port of its own, since tests running beside it may take and free the
    // usual one at any moment.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    QVERIFY(terminalManager()->startDemoTerminal(holder.serverPort()));
    QVERIFY(terminalManager()->startDemoTerminal(holder.serverPort()));
    QVERIFY(terminalManager()->isDemoTerminalRunning());
    const quint16 port = terminalManager()->demoTerminalPort();
    QVERIFY(port != holder.serverPort());

    QSignalSpy completed(terminalManager(), &BiometricDeviceManager::terminalSyncCompleted);
    QString summary;
    QCOMPARE(syncConfiguredTerminal(terminalManager(), &summary).matched, 4);
    const QString first = at(
        QStringLiteral("Stored 5 new biometric punches from %1:%2; 4 matched a learner or staff member (0 "
                       "attendance records auto-corrected)."),
        port);
    QCOMPARE(summary, first);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.at(0).at(2).toString(), first);
    // PINs 1001, 1002 and 1008 on time, 1009 nineteen minutes late; the card
    // line matches nobody in a school without that card.
    QCOMPARE(QStringList({statusOf(1), statusOf(2), statusOf(8), statusOf(9), statusOf(3)}),
        QStringList({"Present", "Present", "Present", "Late", ""}));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT remarks FROM attendance WHERE student_id = 9")).toString(),
        QStringLiteral("Arrived 08:19 (+19m late via FINGERPRINT)"));
    // A sync enrols nobody: the enrolments are the school's own.
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_enrollments")).toInt(), 9);
    QCOMPARE(rowsOf("biometric_punch_logs"), 5);

    // A teacher's correction stands: the next sync applies nothing again.
    QVERIFY(DatabaseManager::instance().upsertAttendance(
        9, kSyncDayText, QStringLiteral("Absent"), QStringLiteral("")));
    QCOMPARE(syncConfiguredTerminal(terminalManager(), &summary).matched, 0);
    QCOMPARE(summary,
        at(QStringLiteral("Stored 0 new biometric punches from %1:%2; 0 matched a learner or staff member (0 "
                          "attendance records auto-corrected)."),
            port));
    QCOMPARE(statusOf(9), QStringLiteral("Absent"));
    QCOMPARE(rowsOf("biometric_punch_logs"), 5);

    // Added lines are read by the next sync; a line the log holds twice is
    // applied once.
    const QDateTime morning(kSyncDay, QTime(7, 30));
    terminalManager()->addDemoPunch(QStringLiteral(" 1003 "), QStringLiteral("FINGERPRINT"), morning);
    terminalManager()->addDemoPunch(QStringLiteral("1003"), QStringLiteral("FINGERPRINT"), morning);
    QCOMPARE(syncConfiguredTerminal(terminalManager(), &summary).matched, 1);
    QCOMPARE(statusOf(3), QStringLiteral("Present"));
    QCOMPARE(rowsOf("biometric_punch_logs"), 6);

    // Stopped, the configured sync has no terminal; started again, the lines
    // are still there.
    terminalManager()->stopDemoTerminal();
    QVERIFY(!terminalManager()->isDemoTerminalRunning());
    QCOMPARE(syncConfiguredTerminal(terminalManager(), &summary).matched, 0);
    QVERIFY(summary.startsWith(QLatin1String("No attendance terminal IP address")));
    QVERIFY(terminalManager()->startDemoTerminal(port));
    QCOMPARE(terminalManager()->demoTerminalPort(), port);
    QCOMPARE(syncConfiguredTerminal(terminalManager(), &summary).matched, 0);
    QCOMPARE(rowsOf("biometric_punch_logs"), 6);
}

void TestTerminalSync::terminalClockAwayFromTheDeskHoldsItsPunches_data()
{
    QTest::addColumn<qint64>("offsetSeconds");
    QTest::addColumn<QString>("told"); // empty: the punches are read
    QTest::newRow("right") << qint64(0) << QString();
    QTest::newRow("two minutes ahead: drift") << qint64(120) << QString();
    QTest::newRow("a day behind") << qint64(-86400) << QStringLiteral("24 hours behind");
    QTest::newRow("an hour ahead") << qint64(3600) << QStringLiteral("60 minutes ahead");
    QTest::newRow("23 hours ahead") << qint64(23 * 3600) << QStringLiteral("23 hours ahead");
    QTest::newRow("a year behind") << qint64(-365) * 86400 << QStringLiteral("365 days behind");
}

// A terminal a day behind wrote Tuesday's arrivals into Monday's register
// (auto-correcting an Absent taken by hand), one an hour ahead marked every
// learner late: its clock is read first, and beyond a few minutes nothing
// is read, the difference named.
void TestTerminalSync::terminalClockAwayFromTheDeskHoldsItsPunches()
{
    QFETCH(qint64, offsetSeconds);
    QFETCH(QString, told);
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    terminalManager()->setDemoTerminalClockOffset(offsetSeconds);
    const auto back = qScopeGuard([] { terminalManager()->setDemoTerminalClockOffset(0); });
    QVERIFY(terminalManager()->startDemoTerminal(holder.serverPort()));
    QString summary;
    const TerminalSyncResult result = syncConfiguredTerminal(terminalManager(), &summary);
    if (told.isEmpty()) {
        QVERIFY2(result.complete && result.stored > 0, qPrintable(summary));
        return;
    }
    QCOMPARE(result.stored, 0);
    QCOMPARE(rowsOf("biometric_punch_logs"), 0);
    QVERIFY2(summary.contains(QLatin1String("The clock of attendance terminal")) && summary.contains(told)
            && summary.contains(QLatin1String("2026-03-16 09:00")),
        qPrintable(summary));
}

void TestTerminalSync::terminalClockAwayIsReadMovedOnTheUsersWord_data()
{
    QTest::addColumn<qint64>("terminalOffset"); // the terminal's clock from the desk's now
    QTest::addColumn<qint64>("accepted");       // the offset the user accepted
    QTest::addColumn<QString>("pin"); // a learner's PIN of the row's own (the demo log keeps every row's)
    QTest::addColumn<QDateTime>("stamped"); // the learner's punch as the terminal stamped it
    QTest::addColumn<bool>("held");         // held again: nothing read
    QTest::addColumn<qint64>("shifted");    // the result's shift
    QTest::addColumn<QString>("stored");    // the punch as stored, and what it did
    QTest::addColumn<QString>("action");
    const qint64 day = 86400;
    const QDate before = kSyncDay.addDays(-1);
    QTest::newRow("a day behind: yesterday's stamp is this morning")
        << -day << -day << QStringLiteral("1004") << QDateTime(before, QTime(7, 40)) << false << -day
        << QStringLiteral("2026-03-16 07:40:00") << QStringLiteral("MARKED_PRESENT");
    QTest::newRow("an hour ahead: not marked late")
        << qint64(3600) << qint64(3600) << QStringLiteral("1005") << QDateTime(kSyncDay, QTime(8, 50))
        << false << qint64(3600) << QStringLiteral("2026-03-16 07:50:00") << QStringLiteral("MARKED_PRESENT");
    QTest::newRow("an hour ahead: a punch still ahead of the desk after the shift is refused")
        << qint64(3600) << qint64(3600) << QStringLiteral("1006") << QDateTime(kSyncDay, QTime(10, 30))
        << false << qint64(3600) << QStringLiteral("2026-03-16 09:30:00") << QStringLiteral("TIME_REFUSED");
    QTest::newRow("the clock moved again since the word: held again")
        << qint64(3600) << -day << QString() << QDateTime() << true << qint64(0) << QString() << QString();
    QTest::newRow("the clock set right since the word: read as it stands")
        << qint64(0) << -day << QStringLiteral("1007") << QDateTime(kSyncDay, QTime(7, 55)) << false
        << qint64(0) << QStringLiteral("2026-03-16 07:55:00") << QStringLiteral("MARKED_PRESENT");
}

// A terminal whose clock the sync held is read on the user's word with
// every punch moved by the difference named, while its clock still stands
// there; the word is in the activity log with the offset, and a punch still
// ahead of this computer after the move is refused as any other.
void TestTerminalSync::terminalClockAwayIsReadMovedOnTheUsersWord()
{
    QFETCH(qint64, terminalOffset);
    QFETCH(qint64, accepted);
    QFETCH(QString, pin);
    QFETCH(QDateTime, stamped);
    QFETCH(bool, held);
    QFETCH(qint64, shifted);
    QFETCH(QString, stored);
    QFETCH(QString, action);
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    terminalManager()->setDemoTerminalClockOffset(terminalOffset);
    const auto back = qScopeGuard([] { terminalManager()->setDemoTerminalClockOffset(0); });
    QVERIFY(terminalManager()->startDemoTerminal(holder.serverPort()));
    if (!pin.isEmpty())
        terminalManager()->addDemoPunch(pin, QStringLiteral("FINGERPRINT"), stamped);
    QString summary;
    const TerminalSyncResult result
        = test::waitForSync(terminalManager()->startTerminalSync(
                                QStringLiteral("127.0.0.1"), terminalManager()->demoTerminalPort(), accepted),
            &summary);
    const QString shiftWord = QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = "
                                             "'TERMINAL_CLOCK_SHIFT' AND details LIKE '%% %1 seconds%%'")
                                  .arg(accepted);
    if (held) {
        QCOMPARE(result.clockApartSeconds, terminalOffset);
        QCOMPARE(rowsOf("biometric_punch_logs"), 0);
        QCOMPARE(test::scalarOf(shiftWord).toInt(), 0);
        QVERIFY2(summary.contains(QLatin1String("60 minutes ahead")), qPrintable(summary));
        return;
    }
    QVERIFY2(result.stored > 0, qPrintable(summary));
    QCOMPARE(result.shiftedBySeconds, shifted);
    QCOMPARE(test::scalarOf(shiftWord).toInt(), shifted != 0 ? 1 : 0);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT attendance_action FROM biometric_punch_logs WHERE "
                                           "device_user_id = '%1' AND punch_timestamp = '%2'")
                                .arg(pin, stored))
                 .toString(),
        action);
    // No punch lands after this computer's day.
    const QString latest = test::scalarOf(QStringLiteral("SELECT MAX(att_date) FROM attendance")).toString();
    QVERIFY2(latest.isEmpty() || latest <= kSyncDayText, qPrintable(latest));
}

// A client of the test's own that speaks the public protocol as the common
// client libraries do: one request, then one reply frame per read. Bytes of
// a second frame in the read that ended a frame would be lost to such a
// client; they are counted here.
class PeerClient
{
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(2000);
    }

    test::PeerFrame request(quint16 command, const QByteArray &data = {})
    {
        m_socket.write(test::peerFrame(command, m_session, ++m_replyId, data));
        m_socket.waitForBytesWritten(1000);
        const test::PeerFrame reply = next();
        if (command == test::zk::CmdConnect)
            m_session = reply.session;
        return reply;
    }

    test::PeerFrame next()
    {
        QByteArray inbox = m_socket.readAll();
        while (test::peerFrameSize(inbox) == 0 && m_socket.waitForReadyRead(2000))
            inbox += m_socket.readAll();
        const qint64 size = test::peerFrameSize(inbox);
        if (size <= 0)
            return {};
        if (inbox.size() > size)
            ++m_framesTogether;
        return test::peerParse(inbox.left(size));
    }

    // A table read with the buffered read, piece by piece, then freed.
    QByteArray readTable(quint16 command, quint32 function)
    {
        const QByteArray prepare
            = QByteArray(1, '\x01') + test::peerLe16(command) + test::peerLe32(function) + test::peerLe32(0);
        const test::PeerFrame prepared = request(test::zk::CmdPrepareBuffer, prepare);
        if (prepared.command != test::zk::AckOk || prepared.data.size() < 5)
            return {};
        const quint32 total = qFromLittleEndian<quint32>(prepared.data.constData() + 1);
        QByteArray table;
        while (quint32(table.size()) < total) {
            const quint32 size = std::min<quint32>(total - quint32(table.size()), 0xFFC0);
            const test::PeerFrame piece = request(
                test::zk::CmdReadBuffer, test::peerLe32(quint32(table.size())) + test::peerLe32(size));
            if (piece.command == test::zk::CmdData && !piece.data.isEmpty()) {
                table += piece.data;
                continue;
            }
            // The form of real terminals: the piece's size (eight bytes: the
            // size and a word of zeros), its data in one or more frames, then
            // the acknowledgement. Client libraries read the size from those
            // eight bytes and take nothing shorter.
            if (piece.command != test::zk::CmdPrepareData || piece.data.size() != 8)
                return {};
            ++m_preparedPieces;
            const quint32 announced = qFromLittleEndian<quint32>(piece.data.constData());
            QByteArray data;
            while (quint32(data.size()) < announced) {
                const test::PeerFrame chunk = next();
                if (chunk.command != test::zk::CmdData || chunk.data.isEmpty())
                    return {};
                data += chunk.data;
            }
            if (next().command != test::zk::AckOk || announced != size)
                return {};
            table += data;
        }
        request(test::zk::CmdFreeData);
        return table;
    }

    // How many pieces came in the prepared form.
    int preparedPieces() const { return m_preparedPieces; }
    // How many reads held more than one frame.
    int framesTogether() const { return m_framesTogether; }

private:
    QTcpSocket m_socket;
    int m_framesTogether = 0;
    int m_preparedPieces = 0;
    quint16 m_session = 0;
    quint16 m_replyId = 0;
};

void TestTerminalSync::demoTerminalSpeaksTheProtocol()
{
    QVERIFY(terminalManager()->startDemoTerminal(BiometricDeviceManager::defaultDemoPort));
    PeerClient client;
    QVERIFY(client.connectTo(terminalManager()->demoTerminalPort()));

    // The open-session request is split over two arrivals, as a slow link
    // delivers it.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, terminalManager()->demoTerminalPort());
    QVERIFY(raw.waitForConnected(2000));
    const QByteArray open = test::peerFrame(test::zk::CmdConnect, 0, 1);
    raw.write(open.left(6));
    raw.waitForBytesWritten(1000);
    QTest::qWait(30);
    raw.write(open.mid(6));
    QByteArray answer;
    while (answer.size() < 36 && raw.waitForReadyRead(2000))
        answer += raw.readAll();
    const QByteArray expected
        = QByteArray::fromHex("5050827d1c000000d00774c5304b0100") + QByteArray("ZKTECO-K40-PRO-READY");
    QCOMPARE(answer.toHex(), expected.toHex());

    const test::PeerFrame opened = client.request(test::zk::CmdConnect);
    QCOMPARE(opened.command, quint16(test::zk::AckOk));
    QCOMPARE(opened.session, quint16(19248));

    // Device information: its users and records among its counters (the
    // seed punches, and those an earlier test added to this process's demo
    // terminal).
    const test::PeerFrame info = client.request(test::zk::CmdDeviceInfo);
    QCOMPARE(info.command, quint16(test::zk::AckOk));
    QVERIFY(info.data.size() >= 80);
    const qint32 userCount = qFromLittleEndian<qint32>(info.data.constData() + 4 * 4);
    const qint32 recordCount = qFromLittleEndian<qint32>(info.data.constData() + 8 * 4);
    QVERIFY(userCount >= 5);
    QVERIFY(recordCount >= 5);

    // Client libraries lock the keypad around a read.
    QCOMPARE(client.request(1003).command, quint16(test::zk::AckOk));

    // Users: a byte count, then 72-byte records with the user id at 48. The
    // pieces come as a real terminal hands them out (prepared, sent,
    // acknowledged).
    const QByteArray users = client.readTable(test::zk::CmdUsers, 5);
    QCOMPARE(client.preparedPieces(), 1);
    QCOMPARE(users.size(), 4 + userCount * 72);
    QCOMPARE(qFromLittleEndian<quint32>(users.constData()), quint32(userCount * 72));
    QStringList userIds;
    for (int i = 0; i < 5; ++i) {
        const char *record = users.constData() + 4 + i * 72;
        QCOMPARE(qFromLittleEndian<quint16>(record), quint16(i + 1));
        userIds << QString::fromLatin1(record + 48);
    }
    QCOMPARE(userIds, QStringList({"1001", "1002", "1008", "1009", "RFID-KE-9003"}));

    // Attendance: a byte count, then 40-byte records.
    const QByteArray log = client.readTable(test::zk::CmdAttendance, 0);
    QCOMPARE(client.preparedPieces(), 2);
    QCOMPARE(log.size(), 4 + recordCount * 40);
    QStringList punches;
    for (int i = 0; i < 5; ++i) {
        const char *record = log.constData() + 4 + i * 40;
        punches << QStringLiteral("%1|%2|%3|%4")
                       .arg(qFromLittleEndian<quint16>(record))
                       .arg(QString::fromLatin1(record + 2))
                       .arg(int(quint8(record[26])))
                       .arg(qFromLittleEndian<quint32>(record + 27));
    }
    const auto packed = [](int h, int m, int s) { return test::packZkTime(2026, 3, 16, h, m, s); };
    QCOMPARE(punches,
        QStringList({QStringLiteral("1|1001|1|%1").arg(packed(7, 42, 10)),
            QStringLiteral("2|1002|1|%1").arg(packed(7, 48, 25)),
            QStringLiteral("3|1008|1|%1").arg(packed(7, 54, 0)),
            QStringLiteral("4|1009|1|%1").arg(packed(8, 19, 30)),
            QStringLiteral("5|RFID-KE-9003|4|%1").arg(packed(7, 51, 12))}));

    // Every frame of the prepared answers came in a read of its own.
    QCOMPARE(client.framesTogether(), 0);

    // The terminal's clock, packed as the records are: scripts read it to
    // set or check the time.
    const test::PeerFrame time = client.request(201);
    QCOMPARE(time.command, quint16(test::zk::AckOk));
    QCOMPARE(time.data.size(), 4);
    QCOMPARE(qFromLittleEndian<quint32>(time.data.constData()),
        test::packZkTime(kSyncDay.year(), kSyncDay.month(), kSyncDay.day(), 9, 0, 0));

    QCOMPARE(client.request(1002).command, quint16(test::zk::AckOk));
    // Anything else is unknown to it.
    QCOMPARE(client.request(11).command, quint16(test::zk::AckUnknown));
    QCOMPARE(client.request(test::zk::CmdExit).command, quint16(test::zk::AckOk));
}

void TestTerminalSync::commKey_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << true;
    QTest::newRow("refused") << false;
}

void TestTerminalSync::commKey()
{
    QFETCH(bool, accepted);
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("biometric_comm_key"), QStringLiteral("12345")));
    const QByteArray log = textLog({QStringLiteral("1001|FINGERPRINT|2026-03-16T07:40:00")});
    ZkTestTerminal terminal(
        [&](quint16 command, quint16, quint16 replyId, const QByteArray &data) -> QList<QByteArray> {
            switch (command) {
            case test::zk::CmdConnect:
                return {frame(test::zk::AckUnauth, replyId)};
            case test::zk::CmdAuth:
                // The comm key 12345 for session 42, worked from the published steps.
                return {frame(accepted && data == QByteArray::fromHex("6de13279") ? test::zk::AckOk
                                                                                  : test::zk::AckError,
                    replyId)};
            case test::zk::CmdAttendance:
                return {frame(test::zk::AckOk, replyId, log)};
            default:
                return {frame(test::zk::AckOk, replyId)};
            }
        });
    QString summary;
    const int synced
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary).matched;
    if (accepted) {
        QCOMPARE(synced, 1);
        // The terminal acknowledges the buffered read without a size: it
        // has none, and the bare log command follows.
        QTRY_COMPARE(commandsOf(terminal), QStringLiteral("1000,1102,50,11,201,1503,13,1001"));
    } else {
        QCOMPARE(synced, 0);
        QCOMPARE(summary,
            at(QStringLiteral("Attendance terminal rejected CommKey authentication on %1:%2."),
                terminal.port()));
        QCOMPARE(rowsOf("biometric_punch_logs"), 0);
    }
}

void TestTerminalSync::chunkedDownload_data()
{
    QTest::addColumn<bool>("sizeGiven");
    QTest::newRow("size announced") << true;
    QTest::newRow("no size: ends at the acknowledgement") << false;
}

void TestTerminalSync::chunkedDownload()
{
    QFETCH(bool, sizeGiven);
    const QDateTime morning(kSyncDay, QTime(7, 40));
    QList<QByteArray> records;
    for (int i = 1; i <= 3; ++i)
        records << test::zkLongRecord(quint16(i), QByteArray::number(1000 + i), 1, morning.addSecs(i * 60));
    ZkTestTerminal terminal([&](quint16 command, quint16, quint16 replyId,
                                const QByteArray &) -> QList<QByteArray> {
        if (command == test::zk::CmdConnect) {
            // One reply over two arrivals.
            const QByteArray ack = frame(test::zk::AckOk, replyId);
            return {ack.left(5), ack.mid(5)};
        }
        if (command == test::zk::CmdPrepareBuffer)
            return {frame(test::zk::AckUnknown, replyId)};
        if (command != test::zk::CmdAttendance)
            return {frame(test::zk::AckOk, replyId)};
        const QByteArray prepare
            = frame(test::zk::CmdPrepareData, replyId, sizeGiven ? test::zkSizePrefix(120) : QByteArray());
        const QByteArray second = frame(test::zk::CmdData, replyId, records.at(1));
        // Two replies in one arrival, one reply split in two, then the last
        // chunk with the closing acknowledgement.
        return {prepare + frame(test::zk::CmdData, replyId, records.at(0)), second.left(20), second.mid(20),
            frame(test::zk::CmdData, replyId, records.at(2)) + frame(test::zk::AckOk, replyId)};
    });
    QString summary;
    QCOMPARE(
        syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary).matched, 3);
    QCOMPARE(summary,
        at(QStringLiteral("Stored 3 new biometric punches from %1:%2; 3 matched a learner or staff member (0 "
                          "attendance records auto-corrected)."),
            terminal.port()));
    QCOMPARE(
        QStringList({statusOf(1), statusOf(2), statusOf(3)}), QStringList({"Present", "Present", "Present"}));
    // The prepared answer is released before the session closes.
    QTRY_COMPARE(commandsOf(terminal), QStringLiteral("1000,50,11,201,1503,13,1502,1001"));
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT device_name FROM biometric_punch_logs LIMIT 1")).toString(),
        at(QStringLiteral("ZKTeco Terminal (%1:%2)"), terminal.port()));
}

void TestTerminalSync::bufferedRead_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QStringList>("punches");

    const QDateTime morning(kSyncDay, QTime(7, 40));
    const QString day = QStringLiteral("2026-03-16 07:4%1:00");
    // Five short records make 80 bytes, as two long ones do: only the
    // terminal's count tells them apart. User ids pass 16 bits; the punch
    // type (check-out, 1) is not the verify type.
    QByteArray fiveShort = test::zkSizePrefix(80);
    const int types[] = {1, 15, 4, 2, 3};
    for (int i = 0; i < 5; ++i)
        fiveShort += test::zkShortRecord(quint32(70001 + i), quint8(types[i]), morning.addSecs(60 * i), 1);
    const QStringList fivePunches{"70001|FINGERPRINT|" + day.arg(0), "70002|FACE|" + day.arg(1),
        "70003|RFID_CARD|" + day.arg(2), "70004|RFID_CARD|" + day.arg(3), "70005|PIN|" + day.arg(4)};
    const QByteArray twoLong = test::zkSizePrefix(80) + test::zkLongRecord(1, "1001", 1, morning)
        + test::zkLongRecord(2, "1002", 15, morning.addSecs(60));
    const QStringList twoPunches{"1001|FINGERPRINT|" + day.arg(0), "1002|FACE|" + day.arg(1)};
    const QString buffered = QStringLiteral("1000,50,11,201,1503,1504,1502,1001");

    QTest::newRow("five short records by the count")
        << fiveShort << 5 << int(PiecesAtOnce) << buffered << fivePunches;
    QTest::newRow("two long records by the count")
        << twoLong << 2 << int(PiecesAtOnce) << buffered << twoPunches;
    QTest::newRow("piece prepared and sent in data frames")
        << fiveShort << 5 << int(PiecesPrepared) << buffered << fivePunches;
    QTest::newRow("piece prepared with an 8-byte size, each frame apart")
        << fiveShort << 5 << int(PiecesPreparedApart) << buffered << fivePunches;
    QTest::newRow("buffered read answered at once")
        << twoLong << 2 << int(WholeAtOnce) << QStringLiteral("1000,50,11,201,1503,1502,1001") << twoPunches;
    QTest::newRow("log command answered with a data reply")
        << fiveShort << 5 << int(BareData) << QStringLiteral("1000,50,11,201,1503,13,1001") << fivePunches;
    // A terminal that hands out less than asked for is read on from where
    // each piece ended.
    QTest::newRow("pieces of 40 bytes, whatever was asked")
        << fiveShort << 5 << int(PieceShort) << QStringLiteral("1000,50,11,201,1503,1504,1504,1504,1502,1001")
        << fivePunches;
    QTest::newRow("pieces prepared with 40 bytes, whatever was asked")
        << fiveShort << 5 << int(PiecePreparedShort)
        << QStringLiteral("1000,50,11,201,1503,1504,1504,1504,1502,1001") << fivePunches;
    QTest::newRow("log command acknowledged with the data, no device information")
        << twoLong.mid(4) + test::zkLongRecord(3, "1003", 1, morning.addSecs(120)) << -1
        << int(BareAcknowledged) << QStringLiteral("1000,50,11,201,1503,13,1001")
        << twoPunches + QStringList{"1003|FINGERPRINT|" + day.arg(2)};
}

void TestTerminalSync::bufferedRead()
{
    QFETCH(QByteArray, table);
    QFETCH(int, recordCount);
    QFETCH(int, style);
    QFETCH(QString, commands);
    QFETCH(QStringList, punches);
    ZkTestTerminal terminal(publicTerminal(table, recordCount, TerminalStyle(style)));
    QString summary;
    syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    QVERIFY2(summary.startsWith(QLatin1String("Stored ")), qPrintable(summary));
    QCOMPARE(punchLogRows(), punches);
    QTRY_COMPARE(commandsOf(terminal), commands);
}

void TestTerminalSync::largeLogIsReadInPieces_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("pieces"); // start+size of each read asked for
    QTest::newRow("pieces as asked") << int(PiecesAtOnce) << QStringList({"0+65472", "65472+2532"});
    // A terminal that ignores the size asked for and hands out the rest of
    // the log: the piece is read for what it holds, never cut to the size.
    QTest::newRow("the rest of the log for the first read")
        << int(PieceRestOfLog) << QStringList({"0+65472"});
    QTest::newRow("the rest of the log, prepared") << int(PiecePreparedRestOfLog) << QStringList({"0+65472"});
}

void TestTerminalSync::largeLogIsReadInPieces()
{
    QFETCH(int, style);
    QFETCH(QStringList, pieces);
    // 1,700 long records (68,000 bytes) take two pieces of at most 65,472
    // bytes. All but the last two carry a time past 2099, so that only
    // those two reach the database.
    const QDateTime morning(kSyncDay, QTime(7, 40));
    QByteArray records;
    for (int i = 0; i < 1698; ++i)
        records += test::zkLongRecord(quint16(i), "9999", 1, QDateTime());
    records += test::zkLongRecord(1, "1001", 1, morning) + test::zkLongRecord(2, "1002", 1, morning);
    const QByteArray table = test::zkSizePrefix(quint32(records.size())) + records;
    ZkTestTerminal terminal(publicTerminal(table, 1700, TerminalStyle(style)));
    QString summary;
    QCOMPARE(
        syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary).matched, 2);
    QVERIFY2(!summary.contains(QLatin1String("cut off")), qPrintable(summary));
    QStringList asked;
    for (const auto &entry : terminal.received()) {
        if (entry.first == test::zk::CmdReadBuffer) {
            asked << QStringLiteral("%1+%2")
                         .arg(qFromLittleEndian<quint32>(entry.second.constData()))
                         .arg(qFromLittleEndian<quint32>(entry.second.constData() + 4));
        }
    }
    QCOMPARE(asked, pieces);
    QCOMPARE(QStringList({statusOf(1), statusOf(2)}), QStringList({"Present", "Present"}));
}

void TestTerminalSync::downloadsThatStoreNothing_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("summary");

    const QDateTime morning(kSyncDay, QTime(7, 40));
    QByteArray records;
    for (int i = 0; i < 3; ++i)
        records += test::zkLongRecord(quint16(i + 1), QByteArray::number(1001 + i), 1, morning);
    const QByteArray table = test::zkSizePrefix(120) + records;
    const QString cut = QStringLiteral("Attendance download from %1:%2 was cut off after %3 of %4 bytes.");

    // Each says what of the log was not read, and what the next sync does.
    QTest::newRow("link dropped within a prepared piece")
        << table << 3 << int(PieceCutOff)
        << cut.arg("%1", "%2", "40", "124") + lastBytesNotRead(84) + kReadsOn;
    QTest::newRow("piece answered with an error")
        << table << 3 << int(PieceRefused)
        << cut.arg("%1", "%2", "0", "124") + lastBytesNotRead(124) + kReadsOn;
    QTest::newRow("piece of no bytes") << table << 3 << int(PieceEmpty)
                                       << cut.arg("%1", "%2", "0", "124") + lastBytesNotRead(124) + kReadsOn;
    // A piece that runs past the log's end is not the log's: refused by
    // name, never cut to fit.
    const QString pastTheEnd
        = QStringLiteral("Attendance terminal %1:%2 answered a read of 124 bytes at byte 0 "
                         "with 164 bytes, more than its log of 124 bytes holds there; that "
                         "answer was not read. The log was read up to byte 0 of 124.");
    QTest::newRow("piece past the log's end")
        << table << 3 << int(PiecePastTheEnd) << pastTheEnd + lastBytesNotRead(124) + kReadsOn;
    QTest::newRow("piece prepared past the log's end")
        << table << 3 << int(PiecePreparedPastTheEnd) << pastTheEnd + lastBytesNotRead(124) + kReadsOn;
    QTest::newRow("prepared log acknowledged before its end")
        << table << 3 << int(BareAcknowledgedEarly)
        << cut.arg("%1", "%2", "40", "124") + lastBytesNotRead(84) + kWholeOnly;
    QTest::newRow("link dropped within the data reply")
        << table << 3 << int(BareFrameCutOff)
        << cut.arg("%1", "%2", "30", "124") + lastBytesNotRead(94) + kWholeOnly;
    QTest::newRow("100 bytes, of no record size")
        << test::zkSizePrefix(100) + records.left(100) << 3 << int(PiecesAtOnce)
        << QStringLiteral("Attendance log from %1:%2 holds records of a size the program cannot read (the "
                          "terminal counted 3 records); nothing was stored.");
    QTest::newRow("records that are no punches, by the count")
        << test::zkSizePrefix(120) + QByteArray(120, '\0') << 3 << int(PiecesAtOnce)
        << QStringLiteral("Attendance log from %1:%2 holds records that do not read as punches in either "
                          "record size (the terminal counted 3 records); nothing was stored.");
    // A count off by three for a log of two records, one of them with a
    // control byte in its user id: 80 bytes divided by it give short
    // records, in which the long records' ids and times read as punches of
    // the year 2000. Neither layout reads nearly all: no punch is made up
    // from the count. (With a blank slot instead, the long layout reads:
    // tst_zkprotocol.)
    QByteArray controlByte = test::zkLongRecord(2,
        QByteArray("10\x01"
                   "02"),
        1, morning);
    QTest::newRow("two long records, one with a control byte, counted as five")
        << test::zkSizePrefix(80) + records.left(40) + controlByte << 5 << int(PiecesAtOnce)
        << QStringLiteral("Attendance log from %1:%2 holds records that do not read as punches in either "
                          "record size (the terminal counted 5 records); nothing was stored.");
    // 96 bytes fit only six short records; without the count nothing
    // confirms them, and these read as no punch.
    QTest::newRow("96 bytes of no punches without a count")
        << QByteArray(96, '\xff') << -1 << int(PiecesAtOnce)
        << QStringLiteral("Attendance log from %1:%2 holds records that do not read as punches, and the "
                          "terminal gave no record count to confirm their size; nothing was stored.");
}

void TestTerminalSync::downloadsThatStoreNothing()
{
    QFETCH(QByteArray, table);
    QFETCH(int, recordCount);
    QFETCH(int, style);
    QFETCH(QString, summary);
    ZkTestTerminal terminal(publicTerminal(table, recordCount, TerminalStyle(style)));
    QSignalSpy completed(terminalManager(), &BiometricDeviceManager::terminalSyncCompleted);
    QString text;
    QCOMPARE(syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &text).matched, 0);
    QCOMPARE(text, at(summary, terminal.port()));
    QCOMPARE(completed.count(), 0);
    QCOMPARE(rowsOf("biometric_punch_logs"), 0);
    QCOMPARE(rowsOf("attendance"), 0);
}

void TestTerminalSync::downloadCutShortKeepsWholeRecords_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QList<int>>("gapsMs");
    QTest::addColumn<QString>("cut");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("notRead"); // what the summary says of the rest and the next sync

    // 100 of 124 bytes: the size prefix, two whole records and a part.
    QTest::newRow("link dropped after two whole records")
        << int(PieceCutOffLate) << int(BiometricDeviceManager::syncDeadlineMs) << QList<int>{30}
        << "Attendance download from %1:%2 was cut off after 100 of 124 bytes." << 2
        << lastBytesNotRead(40, 1) + kReadsOn;
    QTest::newRow("link reset after two whole records")
        << int(PieceResetLate) << int(BiometricDeviceManager::syncDeadlineMs) << QList<int>{30}
        << "Attendance download from %1:%2 was cut off after 100 of 124 bytes." << 2
        << lastBytesNotRead(40, 1) + kReadsOn;
    // The first half of the piece (62 bytes) comes 2 s after the piece was
    // asked for, the second 2 s later; the deadline of 3 s and 124 ms for
    // the 124 bytes falls between, with a second to spare either side for
    // a busy machine.
    QTest::newRow("deadline passed after one whole record")
        << int(PiecesPrepared) << 3000 << QList<int>{2000}
        << "Attendance terminal %1:%2 did not finish sending its log in time (62 of 124 bytes read)." << 1
        << lastBytesNotRead(80, 2) + kReadsOn;
    // A log sent in one frame keeps the records of the part that arrived.
    QTest::newRow("link dropped within the log command's one data reply")
        << int(BareFrameCutOffLate) << int(BiometricDeviceManager::syncDeadlineMs) << QList<int>{30}
        << "Attendance download from %1:%2 was cut off after 100 of 124 bytes." << 2
        << lastBytesNotRead(24) + kWholeOnly;
    QTest::newRow("link dropped within the buffered read's one data reply")
        << int(WholeCutOffLate) << int(BiometricDeviceManager::syncDeadlineMs) << QList<int>{30}
        << "Attendance download from %1:%2 was cut off after 100 of 124 bytes." << 2
        << lastBytesNotRead(24) + kWholeOnly;
    // No size announced: the table's own byte count gives the layout.
    QTest::newRow("link dropped after a data frame of a log of no announced size")
        << int(BareUnsizedCutOff) << int(BiometricDeviceManager::syncDeadlineMs) << QList<int>{30}
        << "Attendance download from %1:%2 was cut off after 64 bytes." << 1
        << " The rest of the log was not read." + kWholeOnly;
    // The deadline of 1 s and about 300 ms for the bytes announced falls
    // between the two parts of the one frame, 2.5 s apart.
    QTest::newRow("deadline passed within the log command's one data reply")
        << int(BareFrameApart) << 1000 << QList<int>{2500}
        << "Attendance terminal %1:%2 did not finish sending its log in time (62 of 124 bytes read)." << 1
        << lastBytesNotRead(62) + kWholeOnly;
}

// A download that stops early keeps the punches it read whole, so that a log
// too large for one sync is not lost on every try, and says how far it got.
void TestTerminalSync::downloadCutShortKeepsWholeRecords()
{
    QFETCH(int, style);
    QFETCH(int, deadlineMs);
    QFETCH(QList<int>, gapsMs);
    QFETCH(QString, cut);
    QFETCH(int, stored);
    QFETCH(QString, notRead);
    const QDateTime morning(kSyncDay, QTime(7, 40));
    QByteArray records;
    for (int i = 0; i < 3; ++i)
        records
            += test::zkLongRecord(quint16(i + 1), QByteArray::number(1001 + i), 1, morning.addSecs(60 * i));
    ZkTestTerminal terminal(publicTerminal(test::zkSizePrefix(120) + records, 3, TerminalStyle(style)));
    terminal.setPacing({gapsMs, 0});
    terminalManager()->setDownloadLimits(deadlineMs, BiometricDeviceManager::maxDownloadBytes);
    QString summary;
    const TerminalSyncResult result
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    QCOMPARE(result.stored, stored);
    QVERIFY(!result.complete);
    QCOMPARE(summary,
        at(cut, terminal.port())
            + at(QStringLiteral(" The punches read whole before it were stored. Stored %3 new biometric %4 "
                                "from %1:%2; %3 matched a learner or staff member (0 attendance records "
                                "auto-corrected)."),
                terminal.port())
                  .arg(QString::number(stored),
                      stored == 1 ? QStringLiteral("punch") : QStringLiteral("punches"))
            + notRead);
    const QStringList all{"1001|FINGERPRINT|2026-03-16 07:40:00", "1002|FINGERPRINT|2026-03-16 07:41:00"};
    QCOMPARE(punchLogRows(), all.mid(0, stored));
}

void TestTerminalSync::failures_data()
{
    QTest::addColumn<int>("reply"); // what the terminal does, below
    QTest::addColumn<QString>("summary");
    QTest::newRow("handshake answered otherwise") << 1 << "Invalid handshake response from %1:%2.";
    QTest::newRow("handshake answered with garbage") << 2 << "Invalid handshake response from %1:%2.";
    QTest::newRow("log request answered otherwise") << 3 << "Failed to decode attendance buffer from %1:%2.";
    QTest::newRow("announced log above the cap")
        << 4 << "Attendance log from %1:%2 is larger than the program accepts.";
    QTest::newRow("frame length near 4 GiB")
        << 5 << "Attendance log from %1:%2 is larger than the program accepts.";
    // Records without a size or a byte count in front: nothing tells
    // their layout, and the message says how far the download got.
    QTest::newRow("chunks past the deadline") << 6
                                              << "Attendance terminal %1:%2 did not finish sending its log "
                                                 "in time (480 bytes read). The rest of the "
                                                 "log was not read."
            + kWholeOnly;
    QTest::newRow("nobody listening") << 7 << "Failed to connect to attendance terminal at %1:%2.";
}

void TestTerminalSync::failures()
{
    QFETCH(int, reply);
    QFETCH(QString, summary);
    const QByteArray record = test::zkLongRecord(1, "1001", 1, QDateTime(kSyncDay, QTime(7, 40)));
    ZkTestTerminal terminal(
        [&](quint16 command, quint16, quint16 replyId, const QByteArray &) -> QList<QByteArray> {
            if (command == test::zk::CmdConnect && reply == 1)
                return {frame(1234, replyId)};
            if (command == test::zk::CmdConnect && reply == 2)
                return {QByteArray("HELLO TERMINAL USER")};
            if (command != test::zk::CmdAttendance)
                return {frame(test::zk::AckOk, replyId)};
            switch (reply) {
            case 3:
                return {frame(1234, replyId)};
            case 4:
                return {frame(test::zk::CmdPrepareData, replyId,
                    test::zkSizePrefix(quint32(BiometricDeviceManager::maxDownloadBytes + 1)))};
            case 5:
                return {QByteArray("\x50\x50\x82\x7D", 4) + test::zkSizePrefix(0xFFFFFFF0u)
                    + QByteArray(16, '\0')};
            case 6: {
                // A terminal that keeps sending chunks without end.
                QList<QByteArray> segments{frame(test::zk::CmdPrepareData, replyId)};
                for (int i = 0; i < 12; ++i)
                    segments << frame(test::zk::CmdData, replyId, record);
                return segments;
            }
            default:
                return {frame(test::zk::AckOk, replyId, record)};
            }
        });
    if (reply == 6)
        terminalManager()->setDownloadLimits(200, BiometricDeviceManager::maxDownloadBytes);
    const quint16 port = reply == 7 ? closedPort() : terminal.port();

    QSignalSpy completed(terminalManager(), &BiometricDeviceManager::terminalSyncCompleted);
    QSignalSpy punches(terminalManager(), &BiometricDeviceManager::punchProcessed);
    QString text;
    QCOMPARE(syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), port, &text).matched, 0);
    QCOMPARE(text, at(summary, port));
    QCOMPARE(completed.count(), 0);
    QCOMPARE(punches.count(), 0);
    QCOMPARE(rowsOf("biometric_punch_logs"), 0);
    QCOMPARE(rowsOf("attendance"), 0);
}

void TestTerminalSync::failedWriteUndoesTheWholeSync()
{
    QVERIFY(test::execSql(QStringLiteral(
        "CREATE TRIGGER refuse_1002 BEFORE INSERT ON biometric_punch_logs WHEN NEW.device_user_id = '1002' "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")));
    // The refused punch is the log's first: the sync stores in steps of a
    // few milliseconds, each committed on its own, and a punch stored in an
    // earlier step (on a slow or busy machine 1001 alone may fill one) is
    // rightly kept, the resume point staying before the refused one.
    ZkTestTerminal terminal(plainTerminal(textLog({QStringLiteral("1002|FINGERPRINT|2026-03-16T07:40:00"),
        QStringLiteral("1001|FINGERPRINT|2026-03-16T07:41:00")})));
    QSignalSpy punches(terminalManager(), &BiometricDeviceManager::punchProcessed);
    QString summary;
    QCOMPARE(
        syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary).matched, 0);
    QVERIFY2(summary.startsWith(
                 at(QStringLiteral("Failed to record the attendance punches from %1:%2: "), terminal.port())),
        qPrintable(summary));
    QVERIFY(summary.contains(QLatin1String("refused by the test")));
    QCOMPARE(punches.count(), 0);
    QCOMPARE(rowsOf("biometric_punch_logs"), 0);
    QCOMPARE(rowsOf("attendance"), 0);
    QCOMPARE(rowsOf("biometric_enrollments"), 9); // the school's own; a sync enrols nobody

    // Nothing of the undone sync is remembered: the next one applies all.
    QVERIFY(test::execSql(QStringLiteral("DROP TRIGGER refuse_1002")));
    QCOMPARE(
        syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary).matched, 2);
    QCOMPARE(statusOf(2), QStringLiteral("Present"));
}

void TestTerminalSync::terminalIsKnownByItsIdentityNotItsAddress_data()
{
    QTest::addColumn<QString>("firstSerial");
    QTest::addColumn<QString>("secondSerial");
    // Through the configured terminal, whose host setting changes between
    // the syncs; otherwise by address.
    QTest::addColumn<bool>("configured");
    QTest::addColumn<int>("secondCount");

    QTest::newRow("same serial number, reached by host name") << "OGT7020001"
                                                              << "OGT7020001" << false << 0;
    QTest::newRow("configured terminal without serial, host setting retyped") << ""
                                                                              << "" << true << 0;
    QTest::newRow("same serial, configured host retyped") << "OGT7020001"
                                                          << "OGT7020001" << true << 0;
    // A punch is known by its device user id and time: the same punches
    // under another serial or address are the same punches.
    QTest::newRow("another serial number at the same address replays nothing") << "OGT7020001"
                                                                               << "OGT7020002" << false << 0;
    QTest::newRow("no serial, two addresses that are not the configured terminal's") << ""
                                                                                     << "" << false << 0;
}

// A new DHCP lease or a host name typed for the number reaches the same
// terminal at another address: its log is the same log, and a teacher's
// correction made after the first sync stands.
void TestTerminalSync::terminalIsKnownByItsIdentityNotItsAddress()
{
    QFETCH(QString, firstSerial);
    QFETCH(QString, secondSerial);
    QFETCH(bool, configured);
    QFETCH(int, secondCount);
    const QByteArray log = textLog({QStringLiteral("1001|FINGERPRINT|2026-03-16T07:40:00"),
        QStringLiteral("1002|FINGERPRINT|2026-03-16T07:41:00")});
    QMutex mutex;
    QString serial = firstSerial;
    ZkTestTerminal terminal(
        [&](quint16 command, quint16, quint16 replyId, const QByteArray &data) -> QList<QByteArray> {
            if (command == 11) {
                QMutexLocker lock(&mutex);
                if (data != QByteArray("~SerialNumber\0", 14) || serial.isEmpty())
                    return {frame(test::zk::AckError, replyId)};
                return {frame(test::zk::AckOk, replyId, "~SerialNumber=" + serial.toLatin1() + '\0')};
            }
            return {frame(test::zk::AckOk, replyId, command == test::zk::CmdAttendance ? log : QByteArray())};
        });
    DatabaseManager &db = DatabaseManager::instance();
    const auto syncAt = [&](const QString &host) {
        if (!configured)
            return syncTerminal(terminalManager(), host, terminal.port()).matched;
        db.setSetting(QStringLiteral("biometric_terminal_host"), host);
        db.setSetting(QStringLiteral("biometric_terminal_port"), QString::number(terminal.port()));
        return syncConfiguredTerminal(terminalManager()).matched;
    };

    QCOMPARE(syncAt(QStringLiteral("127.0.0.1")), 2);
    QVERIFY(
        db.upsertAttendance(2, kSyncDayText, QStringLiteral("Absent"), QStringLiteral("Absent - sent home")));
    {
        QMutexLocker lock(&mutex);
        serial = secondSerial;
    }
    terminalManager()->forgetRecentPunches();
    QCOMPARE(syncAt(QStringLiteral("localhost")), secondCount);
    QCOMPARE(rowsOf("biometric_punch_logs"), 2 + secondCount);
    QCOMPARE(statusOf(2), secondCount == 0 ? QStringLiteral("Absent") : QStringLiteral("Present"));
}

void TestTerminalSync::punchesLoggedBeforeIdentitiesAreNotReplayed()
{
    // A punch log row from before terminals were known by their identity
    // names only the address it was read from.
    ZkTestTerminal terminal(plainTerminal(textLog({QStringLiteral("1001|FINGERPRINT|2026-03-16T07:40:00"),
        QStringLiteral("1002|FINGERPRINT|2026-03-16T07:41:00")})));
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(terminal.port());
    QVERIFY(test::execSql(
        QStringLiteral(
            "INSERT INTO biometric_punch_logs (device_name, device_endpoint, device_user_id, "
            "verify_mode, punch_timestamp, mapped_person_type, match_strategy, attendance_action) "
            "VALUES ('ZKTeco Terminal', ?, '1001', 'FINGERPRINT', '2026-03-16 07:40:00', 'STUDENT', "
            "'EXACT_ENROLLMENT', 'MARKED_PRESENT')"),
        {endpoint}));
    QCOMPARE(syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port()).matched, 1);
    QCOMPARE(statusOf(1), QString());
    QCOMPARE(statusOf(2), QStringLiteral("Present"));
    QCOMPARE(rowsOf("biometric_punch_logs"), 2);
}

void TestTerminalSync::unreadableTimeIsRefusedNotStampedNow()
{
    ZkTestTerminal terminal(plainTerminal(textLog({QStringLiteral("1001|FINGERPRINT|2026-03-16T07:40:00"),
        QStringLiteral("1002|FINGERPRINT|16/03/2026 07:41"),
        QStringLiteral("1003|FINGERPRINT|2026-03-16T07:42:00")})));
    QString summary;
    QCOMPARE(
        syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary).matched, 2);
    QCOMPARE(summary,
        at(QStringLiteral("Stored 2 new biometric punches from %1:%2; 2 matched a learner or staff member (0 "
                          "attendance records auto-corrected). Text lines not read: 1 (1 with a user or time "
                          "that could not be read)."),
            terminal.port()));
    QCOMPARE(punchLogRows(),
        QStringList({"1001|FINGERPRINT|2026-03-16 07:40:00", "1003|FINGERPRINT|2026-03-16 07:42:00"}));
    QCOMPARE(statusOf(2), QString());
}

// A synced punch is judged by the school's first academic year, the
// current one unless older records name an earlier one; the year is read
// only for a punch that falls before the current year.
void TestTerminalSync::punchesBeforeTheFirstYearAreRefused_data()
{
    QTest::addColumn<QString>("olderRecord");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("actions");
    const QString classOf2025
        = QStringLiteral("INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, "
                         "academic_year, created_at) VALUES ('kenyan_cbc', 'Grade 4', 'East', '2025', "
                         "'2025-01-05')");
    QTest::newRow("this year's punches") << QString() << QStringList{"1001|FINGERPRINT|2026-03-16T07:40:00"}
                                         << QStringList{"1001|MARKED_PRESENT"};
    QTest::newRow("last year's, the school began this year")
        << QString()
        << QStringList{"1001|FINGERPRINT|2026-03-16T07:40:00", "1002|FINGERPRINT|2025-12-31T07:40:00"}
        << QStringList{"1001|MARKED_PRESENT", "1002|TIME_REFUSED"};
    QTest::newRow("last year's, a class of last year")
        << classOf2025
        << QStringList{"1001|FINGERPRINT|2026-03-16T07:40:00", "1002|FINGERPRINT|2025-12-31T07:40:00"}
        << QStringList{"1001|MARKED_PRESENT", "1002|MARKED_PRESENT"};
    QTest::newRow("the year before, a class of last year")
        << classOf2025
        << QStringList{"1002|FINGERPRINT|2025-12-31T07:40:00", "1003|FINGERPRINT|2024-12-31T07:40:00"}
        << QStringList{"1002|MARKED_PRESENT", "1003|TIME_REFUSED"};
}

void TestTerminalSync::punchesBeforeTheFirstYearAreRefused()
{
    QFETCH(QString, olderRecord);
    QFETCH(QStringList, log);
    QFETCH(QStringList, actions);
    QVERIFY(test::execSql(QStringLiteral(
        "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('academic_year', '2026')")));
    if (!olderRecord.isEmpty())
        QVERIFY(test::execSql(olderRecord));
    ZkTestTerminal terminal(plainTerminal(textLog(log)));
    QString summary;
    const TerminalSyncResult result
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    QVERIFY2(result.complete, qPrintable(summary));
    QStringList stored;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    QVERIFY(q.exec(
        QStringLiteral("SELECT device_user_id, attendance_action FROM biometric_punch_logs ORDER BY id")));
    while (q.next())
        stored << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    QCOMPARE(stored, actions);
}

void TestTerminalSync::summaryCountsStoredAndMatchedPunches_data()
{
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<int>("matched");
    QTest::addColumn<QString>("counts"); // the summary between the endpoint and the corrections
    // Punches of people the school has not enrolled are stored all the same;
    // the summary read "Synced 0" for them.
    QTest::newRow("nobody the school knows")
        << QStringList{"7001", "7002", "7003"} << 0 << "3 new biometric punches from %1:%2; 0 matched";
    QTest::newRow("known and unknown")
        << QStringList{"1001", "7001"} << 1 << "2 new biometric punches from %1:%2; 1 matched";
    QTest::newRow("one punch") << QStringList{"1002"} << 1 << "1 new biometric punch from %1:%2; 1 matched";
}

void TestTerminalSync::summaryCountsStoredAndMatchedPunches()
{
    QFETCH(QStringList, pins);
    QFETCH(int, matched);
    QFETCH(QString, counts);
    QStringList lines;
    for (int i = 0; i < pins.size(); ++i)
        lines << QStringLiteral("%1|FINGERPRINT|2026-03-16T07:4%2:00").arg(pins.at(i)).arg(i);
    ZkTestTerminal terminal(plainTerminal(textLog(lines)));
    QString summary;
    QSignalSpy completed(terminalManager(), &BiometricDeviceManager::terminalSyncCompleted);
    const TerminalSyncResult result
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    QVERIFY(result.complete);
    QCOMPARE(result.stored, int(pins.size()));
    QCOMPARE(result.matched, matched);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.at(0).at(0).toInt(), int(pins.size()));
    QCOMPARE(completed.at(0).at(1).toInt(), matched);
    QCOMPARE(summary,
        at(QStringLiteral("Stored %1 a learner or staff member (0 attendance records auto-corrected).")
                .arg(counts),
            terminal.port()));
    QCOMPARE(rowsOf("biometric_punch_logs"), pins.size());
}

void TestTerminalSync::textLogIsReadLineByLine_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("notRead"); // what the summary adds after "Stored 2 ..."

    const QByteArray twoLines("1001|FINGERPRINT|2026-03-16T07:40:00\n1002|PIN|2026-03-16T07:41:00\n");
    QTest::newRow("a line not of the form costs only that line")
        << QByteArray("1001|FINGERPRINT|2026-03-16T07:40:00\nGATE-2 RESTARTED\n\n"
                      " 1002 | PIN | 2026-03-16T07:41:00 | 0 | 1\n")
        << " Text lines not read: 1 (1 without the three fields user|mode|time).";
    QTest::newRow("both kinds of line counted")
        << twoLines + "|PIN|2026-03-16T07:42:00\n1003|PIN|2150-03-16T07:42:00\nno bar\n"
        << " Text lines not read: 3 (1 without the three fields user|mode|time, 2 with a user or time "
           "that could not be read).";
    // A text table handed out by the buffered read starts with its byte
    // count: four bytes that are no part of the first line.
    QTest::newRow("text with the byte count of a table in front")
        << test::zkSizePrefix(quint32(twoLines.size())) + twoLines << QString();
    QTest::newRow("fields padded with zero bytes and spaces, lines ended by CR") << QByteArray(
        "1001 \0\0|FINGERPRINT\0|2026-03-16T07:40:00\0 \r1002\0\0\0  |PIN|2026-03-16T07:41:00\r", 77)
                                                                                 << QString();
    // 96 bytes: the length of six short records.
    QTest::newRow("text padded with a zero byte to 96 bytes")
        << twoLines + QByteArray(95 - twoLines.size(), '\n') + QByteArray(1, '\0') << QString();
    QTest::newRow("text padded with zero bytes to 97 bytes")
        << twoLines + QByteArray(95 - twoLines.size(), '\n') + QByteArray(2, '\0') << QString();
    // One byte that is not text costs its line, not the log, and the
    // summary says why.
    QTest::newRow("a name in Latin-1 and a zero byte between lines")
        << twoLines + QByteArray("1003|PIN|2026-03-16T07:42:00|Zo\xeb\n\0\n", 35)
        << " Text lines not read: 2 (2 with bytes that are not UTF-8 text).";
    // Every line counts once, whatever ends it.
    QTest::newRow("lines ended by CR alone")
        << QByteArray(
               "1001|FINGERPRINT|2026-03-16T07:40:00\rGATE-2 RESTARTED\r1002|PIN|2026-03-16T07:41:00\r")
        << " Text lines not read: 1 (1 without the three fields user|mode|time).";
    QTest::newRow("user ids padded with zero bytes") << QByteArray(
        "1001\0\0\0|FINGERPRINT|2026-03-16T07:40:00\r\n1002\0\0\0|PIN|2026-03-16T07:41:00\r\n", 74)
                                                     << QString();
}

// A terminal's text log is read line by line: the good punches are stored
// and the lines not read are counted in the summary.
void TestTerminalSync::textLogIsReadLineByLine()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, notRead);
    ZkTestTerminal terminal(plainTerminal(log));
    QString summary;
    QCOMPARE(
        syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary).matched, 2);
    QCOMPARE(summary,
        at(QStringLiteral("Stored 2 new biometric punches from %1:%2; 2 matched a learner or staff member (0 "
                          "attendance records auto-corrected)."),
            terminal.port())
            + notRead);
    QCOMPARE(punchLogRows(),
        QStringList({"1001|FINGERPRINT|2026-03-16 07:40:00", "1002|PIN|2026-03-16 07:41:00"}));
}

void TestTerminalSync::slowTerminalIsWaitedFor_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("records");
    QTest::addColumn<QList<int>>("gapsMs");
    QTest::addColumn<int>("bytesPerSecond");
    QTest::addColumn<int>("connectDelayMs");
    QTest::addColumn<bool>("shortWaits"); // the waits tightened to a second, to keep the test quick
    QTest::addColumn<int>("deadlineMs");
    const int usual = BiometricDeviceManager::syncDeadlineMs;

    // 80,004 bytes in two pieces, each prepared, sent and acknowledged in
    // frames that arrive apart, as over a network that loses a segment.
    QTest::newRow("frames 160 to 500 ms apart")
        << int(PiecesPreparedApart) << 2000 << QList<int>{160, 500} << 0 << 0 << true << usual;
    // The acknowledgement after a piece comes after the next request left:
    // it answers the piece, not the request.
    QTest::newRow("acknowledgement of a piece 700 ms late")
        << int(PiecesPreparedApart) << 2000 << QList<int>{20, 700} << 0 << 0 << true << usual;
    // A frame of 14,000 bytes over two seconds: the wait is for the next
    // byte, not for the whole frame.
    QTest::newRow("a frame trickled at 7 KB/s")
        << int(PiecesAtOnce) << 350 << QList<int>{30} << 7000 << 0 << true << usual;
    // A log that takes longer than the sync's own deadline (here 1 s for
    // two seconds of bytes, as 10,000 punches take a minute at 7 KB/s) goes
    // on while its bytes keep coming.
    QTest::newRow("a log longer than the deadline at 7 KB/s")
        << int(PiecesAtOnce) << 350 << QList<int>{30} << 7000 << 0 << true << 1000;
    // The same for a log in one frame, or in frames of no announced total:
    // 8,004 bytes over more than a second, with a deadline of half of one.
    QTest::newRow("one data reply to the buffered read, longer than the deadline")
        << int(WholeAtOnce) << 200 << QList<int>{30} << 7000 << 0 << true << 500;
    QTest::newRow("one data reply to the log command, longer than the deadline")
        << int(BareData) << 200 << QList<int>{30} << 7000 << 0 << true << 500;
    QTest::newRow("log command acknowledged with the data, longer than the deadline")
        << int(BareAcknowledged) << 200 << QList<int>{30} << 7000 << 0 << true << 500;
    QTest::newRow("log of no announced size, longer than the deadline")
        << int(BareUnsized) << 200 << QList<int>{30} << 7000 << 0 << true << 500;
    // The program's own limits meet a terminal on a busy network.
    QTest::newRow("connect answered after 2.5 s")
        << int(PiecesAtOnce) << 10 << QList<int>{30} << 0 << 2500 << false << usual;
}

void TestTerminalSync::slowTerminalIsWaitedFor()
{
    QFETCH(int, style);
    QFETCH(int, records);
    QFETCH(QList<int>, gapsMs);
    QFETCH(int, bytesPerSecond);
    QFETCH(int, connectDelayMs);
    QFETCH(bool, shortWaits);
    QFETCH(int, deadlineMs);
    terminalManager()->setDownloadLimits(deadlineMs, BiometricDeviceManager::maxDownloadBytes);
    if (shortWaits) {
        TerminalTimeouts timeouts;
        timeouts.connectMs = 1000;
        timeouts.replyMs = 1000;
        terminalManager()->setTerminalTimeouts(timeouts);
    }
    // Only the last two records carry a time records can hold, so that the
    // database takes two punches.
    const QDateTime morning(kSyncDay, QTime(7, 40));
    QByteArray body;
    for (int i = 0; i < records - 2; ++i)
        body += test::zkLongRecord(quint16(i), "9999", 1, QDateTime());
    body += test::zkLongRecord(1, "1001", 1, morning) + test::zkLongRecord(2, "1002", 1, morning.addSecs(60));
    const QByteArray table = test::zkSizePrefix(quint32(body.size())) + body;
    const ZkTestTerminal::Script answer = publicTerminal(table, records, TerminalStyle(style));
    ZkTestTerminal terminal(
        [&](quint16 command, quint16 session, quint16 replyId, const QByteArray &data) -> QList<QByteArray> {
            if (command == test::zk::CmdConnect)
                QThread::msleep(connectDelayMs);
            return answer(command, session, replyId, data);
        });
    terminal.setPacing({gapsMs, bytesPerSecond});
    QString summary;
    const int synced
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary).matched;
    QVERIFY2(synced == 2, qPrintable(summary));
    QVERIFY2(summary.startsWith(
                 at(QStringLiteral("Stored 2 new biometric punches from %1:%2; 2 matched"), terminal.port())),
        qPrintable(summary));
    QCOMPARE(punchLogRows(),
        QStringList({"1001|FINGERPRINT|2026-03-16 07:40:00", "1002|FINGERPRINT|2026-03-16 07:41:00"}));
}

void TestTerminalSync::silenceOnAnOptionalCommandIsNotSupported_data()
{
    QTest::addColumn<QList<int>>("silentOn");
    QTest::addColumn<QString>("commands");
    // A terminal that says nothing to a command it does not know costs a
    // short wait, and the sync goes on without it; silence on the buffered
    // read leads to the log command.
    QTest::newRow("buffered read") << QList<int>{1503} << "1000,50,11,201,1503,13,1001";
    QTest::newRow("all three") << QList<int>{50, 11, 1503} << "1000,50,11,201,1503,13,1001";
}

void TestTerminalSync::silenceOnAnOptionalCommandIsNotSupported()
{
    QFETCH(QList<int>, silentOn);
    QFETCH(QString, commands);
    const QDateTime morning(kSyncDay, QTime(7, 40));
    // Three long records: without the terminal's count only one layout fits.
    const QByteArray table = test::zkSizePrefix(120) + test::zkLongRecord(1, "1001", 1, morning)
        + test::zkLongRecord(2, "1002", 1, morning.addSecs(60))
        + test::zkLongRecord(3, "1003", 1, morning.addSecs(120));
    const ZkTestTerminal::Script answer = publicTerminal(table, 3, PiecesAtOnce);
    ZkTestTerminal terminal(
        [&](quint16 command, quint16 session, quint16 replyId, const QByteArray &data) -> QList<QByteArray> {
            if (silentOn.contains(int(command)))
                return {};
            // The log command of a terminal without the buffered read.
            if (command == test::zk::CmdAttendance)
                return {frame(test::zk::AckOk, replyId, table)};
            return answer(command, session, replyId, data);
        });
    QString summary;
    const TerminalSyncResult result
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    QVERIFY2(result.complete, qPrintable(summary));
    QCOMPARE(result.stored, 3);
    QCOMPARE(punchLogRows(),
        QStringList({"1001|FINGERPRINT|2026-03-16 07:40:00", "1002|FINGERPRINT|2026-03-16 07:41:00",
            "1003|FINGERPRINT|2026-03-16 07:42:00"}));
    QTRY_COMPARE(commandsOf(terminal), commands);
}

// A log of `records` long records with the size in front; every punch a
// learner's (PINs 1001 to 1009 in turn by the minute, a minute apart).
QByteArray recordTable(int records, int firstMinute = 0)
{
    const QDateTime morning(kSyncDay, QTime(6, 0));
    QByteArray body;
    for (int i = 0; i < records; ++i) {
        body += test::zkLongRecord(quint16(i + 1), QByteArray::number(1001 + (firstMinute + i) % 9), 1,
            morning.addSecs(60 * (firstMinute + i)));
    }
    return test::zkSizePrefix(quint32(body.size())) + body;
}

int distinctPunchRows()
{
    return test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT device_user_id, "
                                         "punch_timestamp FROM biometric_punch_logs)"))
        .toInt();
}

// The user's Cancel stops the download where it is: the records that arrived
// whole are stored, and the next sync reads on from there, so that every
// punch ends up stored once.
void TestTerminalSync::cancelKeepsWholeRecordsAndTheNextSyncReadsOn()
{
    const QByteArray table = recordTable(100);
    ZkTestTerminal terminal(publicTerminal(table, 100, PiecesAtOnce));
    terminal.setPacing({{30}, 2000});
    TerminalSyncJob *job = terminalManager()->startTerminalSync(QStringLiteral("127.0.0.1"), terminal.port());
    qint64 done = 0;
    qint64 total = -1;
    bool records = false;
    bool finished = false;
    TerminalSyncResult result;
    QString summary;
    connect(job, &TerminalSyncJob::progressChanged, this, [&](qint64 d, qint64 t, bool r) {
        if (finished)
            return;
        done = d;
        total = t;
        records = r;
    });
    connect(job, &TerminalSyncJob::finished, this, [&](const TerminalSyncResult &r, const QString &text) {
        finished = true;
        result = r;
        summary = text;
    });
    // The progress counts the log's records, of the total the terminal gave.
    QTRY_VERIFY_WITH_TIMEOUT(done >= 20, 10000);
    QVERIFY(records);
    QCOMPARE(total, 100);
    QVERIFY(terminalManager()->isTerminalSyncRunning());
    job->cancel();
    QTRY_VERIFY(finished);
    QVERIFY(result.cancelled);
    QVERIFY(!result.complete);
    QVERIFY2(result.stored >= 20 && result.stored < 100, qPrintable(summary));
    QCOMPARE(rowsOf("biometric_punch_logs"), result.stored);
    QVERIFY2(
        summary.startsWith(at(QStringLiteral("Attendance download from %1:%2 was stopped by the user after "),
            terminal.port())),
        qPrintable(summary));
    QVERIFY2(summary.endsWith(kReadsOn), qPrintable(summary));

    terminal.setPacing({});
    terminalManager()->forgetRecentPunches();
    const TerminalSyncResult rest
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    QVERIFY2(rest.complete, qPrintable(summary));
    QCOMPARE(rest.stored, 100 - result.stored);
    QCOMPARE(rowsOf("biometric_punch_logs"), 100);
    QCOMPARE(distinctPunchRows(), 100);
}

namespace {

// `records` records of one layout with the size in front, a second apart
// from 06:00, users 1001 to 1009 in turn.
QByteArray secondApartLog(int records, int recordSize)
{
    const QDateTime morning(kSyncDay, QTime(6, 0));
    QByteArray body;
    for (int i = 0; i < records; ++i) {
        const quint32 user = quint32(1001 + i % 9);
        body += recordSize == kZkLongAttendanceRecord
            ? test::zkLongRecord(quint16(i + 1), QByteArray::number(user), 1, morning.addSecs(i))
            : test::zkShortRecord(user, 1, morning.addSecs(i));
    }
    return test::zkSizePrefix(quint32(body.size())) + body;
}

enum DeviceInfoAnswer { InfoRefused, InfoSilent, InfoShort };

} // namespace

void TestTerminalSync::logWithoutARecordCount_data()
{
    // A terminal that gives no record count, with logs whose length both
    // record sizes divide: the punches are stored whatever the length, and
    // a log that reads in neither layout is refused in words that say the
    // count was missing.
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("info");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("summary"); // its start
    QTest::addColumn<int>("records");     // of the log; the last punch is its last record's
    const QString stored = QStringLiteral("Stored %1 new biometric punches from %2:%3;");
    QTest::newRow("2,000 long records, device information refused")
        << secondApartLog(2000, kZkLongAttendanceRecord) << int(InfoRefused) << 2000 << stored.arg(2000)
        << 2000;
    QTest::newRow("2,002 long records, device information silent")
        << secondApartLog(2002, kZkLongAttendanceRecord) << int(InfoSilent) << 2002 << stored.arg(2002)
        << 2002;
    QTest::newRow("2,000 short records, device information short")
        << secondApartLog(2000, kZkShortAttendanceRecord) << int(InfoShort) << 2000 << stored.arg(2000)
        << 2000;
    QTest::newRow("80 bytes of two long records, device information refused")
        << secondApartLog(2, kZkLongAttendanceRecord) << int(InfoRefused) << 2 << stored.arg(2) << 2;
    // One odd record is left out and named; the rest are stored.
    QByteArray mixed = secondApartLog(2000, kZkLongAttendanceRecord);
    mixed.replace(4 + 40 * 1500, 40, test::zkLongRecord(1501, "1001", 1, QDateTime()));
    QTest::newRow("2,000 long records, one with a time past 2099")
        << mixed << int(InfoRefused) << 1999 << stored.arg(1999) << 2000;
}

void TestTerminalSync::logWithoutARecordCount()
{
    QFETCH(QByteArray, table);
    QFETCH(int, info);
    QFETCH(int, stored);
    QFETCH(QString, summary);
    QFETCH(int, records);
    const ZkTestTerminal::Script answer = publicTerminal(table, -1, PiecesAtOnce);
    ZkTestTerminal terminal(
        [&](quint16 command, quint16 session, quint16 replyId, const QByteArray &data) -> QList<QByteArray> {
            if (command == test::zk::CmdDeviceInfo && info == InfoSilent)
                return {};
            if (command == test::zk::CmdDeviceInfo && info == InfoShort)
                return {frame(test::zk::AckOk, replyId, test::zkDeviceInfo(2000, 2000).left(32))};
            return answer(command, session, replyId, data);
        });
    QString text;
    const TerminalSyncResult result
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &text);
    QVERIFY2(text.startsWith(at(summary, terminal.port())), qPrintable(text));
    QCOMPARE(result.stored, stored);
    QCOMPARE(rowsOf("biometric_punch_logs"), stored);
    if (stored > 0) {
        QCOMPARE(punchLogRows().first(), QStringLiteral("1001|FINGERPRINT|2026-03-16 06:00:00"));
        QCOMPARE(punchLogRows().last(),
            QStringLiteral("%1|FINGERPRINT|%2")
                .arg(1001 + (records - 1) % 9)
                .arg(QDateTime(kSyncDay, QTime(6, 0))
                         .addSecs(records - 1)
                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    }
}

void TestTerminalSync::cutSyncIsFinishedByTheNext_data()
{
    QTest::addColumn<bool>("buffered");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("firstCutPercent"); // where the link drops in the first sync (0: never)
    QTest::addColumn<bool>("firstCutStalls"); // the link stays open and silent there instead
    QTest::addColumn<int>("secondCutPercent");
    QTest::addColumn<int>("bytesPerSecond"); // both syncs' link (0: as fast as it goes)
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<bool>("newLog");        // the terminal's log cleared and filled anew between them
    QTest::addColumn<QString>("firstNote");  // how the first summary ends
    QTest::addColumn<QString>("secondNote"); // how the second ends ("": read whole)
    QTest::addColumn<int>("storedAtEnd");
    // What the second says of the first's unread punches in a log cleared
    // since ("": nothing).
    QTest::addColumn<QString>("lost");
    QTest::addColumn<int>("newRecords"); // the new log's records (0: as many as the old)
    QTest::addColumn<int>("newFirstMinute");
    QTest::addColumn<int>("most"); // bytes the terminal hands out a read at most (0: as asked)
    const int usual = BiometricDeviceManager::syncDeadlineMs;

    // 200 records of 40 bytes after the size: the first sync, cut at 90%,
    // reads 179 whole and leaves 21.
    const QString lost21 = QStringLiteral(
        " The terminal's log was cleared after an earlier sync stopped early: 21 punches that sync did not "
        "read were never stored; take them from the terminal's own records.");
    QTest::newRow("cut at 90% then a full second sync")
        << true << 200 << 90 << false << 0 << 0 << usual << false << kReadsOn << QString() << 200 << QString()
        << 0 << 0 << 0;
    // A slow link that falls silent a tenth of the way into the log: the
    // first sync's deadline (one second, and the time the 1,604 bytes take
    // at the slowest link waited for, 1.6 s) cuts it where the bytes
    // stopped, whatever the scheduler did meanwhile; the second reads on
    // from there at the same pace, under the usual deadline. The cut is
    // placed by the bytes sent, never by how fast the test ran.
    QTest::newRow("500 B/s with a short deadline") << true << 40 << 10 << true << 0 << 500 << 1000 << false
                                                   << kReadsOn << QString() << 40 << QString() << 0 << 0 << 0;
    // A terminal that hands out only the whole log is read whole again,
    // the punches stored before dropped.
    QTest::newRow("log handed out whole, cut at 90% then full")
        << false << 200 << 90 << false << 0 << 0 << usual << false << kWholeOnly << QString() << 200
        << QString() << 0 << 0 << 0;
    // A log that is another by the next sync is read from its start: the
    // 179 punches of the old log and the 200 of the new one, and the 21
    // the first sync left are named as lost.
    QTest::newRow("log cleared and filled anew, cut at 90% then full")
        << true << 200 << 90 << false << 0 << 0 << usual << true << kReadsOn << QString() << 379 << lost21
        << 0 << 600 << 0;
    QTest::newRow("log cleared, fewer punches than where the cut stopped")
        << true << 200 << 90 << false << 0 << 0 << usual << true << kReadsOn << QString() << 279 << lost21
        << 100 << 600 << 0;
    // The same log with its oldest 10 punches dropped and 10 new ones: the
    // bytes at the old offset differ, but the log still holds the last punch
    // read, so the unread ones are read now and nothing is lost.
    QTest::newRow("log rolled on by ten punches")
        << true << 200 << 90 << false << 0 << 0 << usual << true << kReadsOn << QString() << 210 << QString()
        << 200 << 10 << 0;
    // A terminal that drops the link at one place of its log every time:
    // the punches before it are stored once, and the summary says what to
    // do about the rest.
    QTest::newRow("dropped at the same place of the log every time")
        << true << 200 << 90 << false << 90 << 0 << usual << false << kReadsOn
        << QStringLiteral(" This sync stopped where the last one did: restart the terminal, or connect it to "
                          "this computer by cable or over a faster network, and sync again.")
        << 179 << QString() << 0 << 0 << 0;
    // Pieces smaller than the bytes read again at the resume point (a
    // record of 40): they are checked however many pieces bring them.
    QTest::newRow("cut at 90% then full, 16 bytes a read")
        << true << 200 << 90 << false << 0 << 0 << usual << false << kReadsOn << QString() << 200 << QString()
        << 0 << 0 << 16;
    QTest::newRow("log cleared and filled anew, 16 bytes a read")
        << true << 200 << 90 << false << 0 << 0 << usual << true << kReadsOn << QString() << 379 << lost21
        << 0 << 600 << 16;
}

void TestTerminalSync::cutSyncIsFinishedByTheNext()
{
    QFETCH(bool, buffered);
    QFETCH(int, records);
    QFETCH(int, firstCutPercent);
    QFETCH(bool, firstCutStalls);
    QFETCH(int, secondCutPercent);
    QFETCH(int, bytesPerSecond);
    QFETCH(int, deadlineMs);
    QFETCH(bool, newLog);
    QFETCH(QString, firstNote);
    QFETCH(QString, secondNote);
    QFETCH(int, storedAtEnd);
    QFETCH(QString, lost);
    QFETCH(int, newRecords);
    QFETCH(int, newFirstMinute);
    QFETCH(int, most);
    terminalManager()->setDownloadLimits(deadlineMs, BiometricDeviceManager::maxDownloadBytes);
    QMutex mutex;
    QByteArray table = recordTable(records);
    qint64 cutAt = firstCutPercent > 0 ? table.size() * firstCutPercent / 100 : -1;
    bool stalls = firstCutStalls;
    int recordCount = records;
    ZkTestTerminal terminal(
        [&](quint16 command, quint16 session, quint16 replyId, QByteArray data) -> QList<QByteArray> {
            QMutexLocker lock(&mutex);
            if (command == test::zk::CmdReadBuffer && most > 0) {
                const quint32 start = qFromLittleEndian<quint32>(data.constData());
                const quint32 size
                    = std::min<quint32>(qFromLittleEndian<quint32>(data.constData() + 4), quint32(most));
                data = test::peerLe32(start) + test::peerLe32(size);
            }
            if (command == test::zk::CmdReadBuffer && cutAt >= 0) {
                const quint32 start = qFromLittleEndian<quint32>(data.constData());
                const quint32 size = qFromLittleEndian<quint32>(data.constData() + 4);
                if (start + size > cutAt) {
                    const QByteArray sent = frame(test::zk::CmdData, replyId, table.mid(start, size))
                                                .left(16 + std::max<qint64>(0, cutAt - start));
                    // A stalled link sends nothing more and stays open.
                    return stalls ? QList<QByteArray>{sent} : QList<QByteArray>{sent, QByteArray()};
                }
            }
            if (command == test::zk::CmdAttendance && cutAt >= 0) {
                const QByteArray sent = frame(test::zk::CmdData, replyId, table).left(16 + cutAt);
                return stalls ? QList<QByteArray>{sent} : QList<QByteArray>{sent, QByteArray()};
            }
            return publicTerminal(table, recordCount, buffered ? PiecesAtOnce : BareData)(
                command, session, replyId, data);
        });
    terminal.setPacing({{30}, bytesPerSecond});

    QString summary;
    const TerminalSyncResult first
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    QVERIFY2(!first.complete && first.stored > 0 && first.stored < records, qPrintable(summary));
    QVERIFY2(summary.endsWith(firstNote), qPrintable(summary));
    // A stalled link is cut by the deadline, after the records sent whole.
    if (firstCutStalls) {
        QVERIFY2(summary.contains(QStringLiteral("did not finish sending its log in time (")),
            qPrintable(summary));
        QCOMPARE(first.stored, int((cutAt - 4) / 40));
    }
    QCOMPARE(rowsOf("biometric_punch_logs"), first.stored);

    // The next sync has the usual deadline: only the first is cut by one.
    terminalManager()->setDownloadLimits(
        BiometricDeviceManager::syncDeadlineMs, BiometricDeviceManager::maxDownloadBytes);
    {
        QMutexLocker lock(&mutex);
        stalls = false;
        cutAt = secondCutPercent > 0 ? table.size() * secondCutPercent / 100 : -1;
        if (newLog) {
            // Other punches (later in the day, or the same rolled on).
            table = recordTable(newRecords > 0 ? newRecords : records, newFirstMinute);
            recordCount = newRecords > 0 ? newRecords : records;
        }
    }
    terminalManager()->forgetRecentPunches();
    const TerminalSyncResult second
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    if (secondNote.isEmpty())
        QVERIFY2(second.complete, qPrintable(summary));
    else
        QVERIFY2(!second.complete && summary.endsWith(secondNote), qPrintable(summary));
    if (lost.isEmpty())
        QVERIFY2(!summary.contains(QLatin1String("was cleared")), qPrintable(summary));
    else
        QVERIFY2(summary.contains(lost), qPrintable(summary));
    // Every punch read is stored once.
    QCOMPARE(rowsOf("biometric_punch_logs"), storedAtEnd);
    QCOMPARE(distinctPunchRows(), storedAtEnd);
}

void TestTerminalSync::punchMadeDuringTheSyncAndOddRecords_data()
{
    // A count that is one behind the log (a punch made after the terminal
    // counted) and one odd record among many: every other punch is stored,
    // the odd record named, the count mentioned; no record is stored as a
    // punch it does not hold.
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("note"); // the summary's end
    const int L = kZkLongAttendanceRecord;
    const QString counted = QStringLiteral(
        " The terminal counted 2000 records, which does not fit its log (a punch made during the sync adds "
        "one); the records were read by what they hold.");
    QTest::newRow("2,001 long records counted as 2,000")
        << secondApartLog(2001, L) << 2000 << 2001 << counted;
    QTest::newRow("2,001 short records counted as 2,000")
        << secondApartLog(2001, kZkShortAttendanceRecord) << 2000 << 2001 << counted;
    // A count off by several, either way, and logs of one to three records.
    const QString countedAs = QStringLiteral(
        " The terminal counted %1 %2, which does not fit its log (a punch made during the sync adds "
        "one); the records were read by what they hold.");
    QTest::newRow("2,001 long records counted as 1,995")
        << secondApartLog(2001, L) << 1995 << 2001 << countedAs.arg("1995", "records");
    QTest::newRow("2,001 short records counted as 2,010")
        << secondApartLog(2001, kZkShortAttendanceRecord) << 2010 << 2001 << countedAs.arg("2010", "records");
    QTest::newRow("three long records counted as 2")
        << secondApartLog(3, L) << 2 << 3 << countedAs.arg("2", "records");
    QTest::newRow("two long records counted as 1")
        << secondApartLog(2, L) << 1 << 2 << countedAs.arg("1", "record");
    QTest::newRow("three short records counted as 7")
        << secondApartLog(3, kZkShortAttendanceRecord) << 7 << 3 << countedAs.arg("7", "records");
    const QString odd = QStringLiteral(" Records that are no punch, left out: 1 (1 %1; record 1501).");
    const QDateTime morning(kSyncDay, QTime(6, 0));
    const struct
    {
        const char *label;
        QByteArray record;
        const char *why;
        int count;
    } odds[] = {
        {"an all-zero record by the count", QByteArray(L, '\0'), "naming no user (all zero)", 2000},
        {"a user id holding 0x01 by the count",
            test::zkLongRecord(1501,
                "10\x01"
                "05",
                1, morning),
            "with a user id holding a control byte", 2000},
        {"a year of 2120 without a count",
            test::zkLongRecord(1501, "1005", 1, QDateTime(QDate(2120, 3, 16), QTime(6, 0))),
            "with a time that is no date from 2000 to 2099", -1},
        {"a verify mode of 0x41 without a count", test::zkLongRecord(1501, "1005", 0x41, morning),
            "of a verify mode terminals do not write", -1},
    };
    for (const auto &entry : odds) {
        QByteArray table = secondApartLog(2000, L);
        table.replace(4 + 1500 * L, L, entry.record);
        QTest::newRow(entry.label) << table << entry.count << 1999 << odd.arg(QLatin1String(entry.why));
    }
}

void TestTerminalSync::punchMadeDuringTheSyncAndOddRecords()
{
    QFETCH(QByteArray, table);
    QFETCH(int, recordCount);
    QFETCH(int, stored);
    QFETCH(QString, note);
    ZkTestTerminal terminal(publicTerminal(table, recordCount, PiecesAtOnce));
    QString summary;
    const TerminalSyncResult result
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    QVERIFY2(result.complete, qPrintable(summary));
    QCOMPARE(result.stored, stored);
    QVERIFY2(summary.startsWith(QStringLiteral("Stored %1 new biometric punches").arg(stored)),
        qPrintable(summary));
    QVERIFY2(summary.endsWith(note), qPrintable(summary));
    QCOMPARE(rowsOf("biometric_punch_logs"), stored);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs WHERE device_user_id "
                                           "NOT GLOB '100[1-9]' OR punch_timestamp NOT LIKE '2026-03-16 %'"))
                 .toInt(),
        0);
}

void TestTerminalSync::smallPiecesAreReadOn_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("most"); // bytes the terminal hands out a read at most
    QTest::addColumn<bool>("prepared");
    QTest::addColumn<int>("talks");         // 1: an event of its own before each piece; 2: the answer to
                                            // the next read sent with each piece, before it is asked
    QTest::addColumn<QStringList>("reads"); // start+size of each read asked for
    QTest::newRow("2,000 records, 16 KiB a read")
        << 2000 << 16384 << false << 0
        << QStringList{"0+65472", "16384+63620", "32768+47236", "49152+30852", "65536+14468"};
    QTest::newRow("2,000 records, 16 KiB a read, each prepared")
        << 2000 << 16384 << true << 0
        << QStringList{"0+65472", "16384+63620", "32768+47236", "49152+30852", "65536+14468"};
    // Pieces that end inside a record: the next read takes the record on.
    QTest::newRow("five records, 7 bytes a read")
        << 5 << 7 << false << 0
        << QStringList{"0+204", "7+197", "14+190", "21+183", "28+176", "35+169", "42+162", "49+155", "56+148",
               "63+141", "70+134", "77+127", "84+120", "91+113", "98+106", "105+99", "112+92", "119+85",
               "126+78", "133+71", "140+64", "147+57", "154+50", "161+43", "168+36", "175+29", "182+22",
               "189+15", "196+8", "203+1"};
    // An event frame of the terminal's own (a punch at the gate) comes
    // before each answer: it is no piece of the log.
    QTest::newRow("2,000 records, 16 KiB a read, an event before each piece")
        << 2000 << 16384 << false << 1
        << QStringList{"0+65472", "16384+63620", "32768+47236", "49152+30852", "65536+14468"};
    // One byte a read: every read goes on from the byte before it.
    QStringList byteByByte;
    for (int start = 0; start < 4 + 3 * 40; ++start)
        byteByByte << QStringLiteral("%1+%2").arg(start).arg(4 + 3 * 40 - start);
    QTest::newRow("three records, 1 byte a read") << 3 << 1 << false << 0 << byteByByte;
    QTest::newRow("2,000 records, 16 KiB a read, the next read answered early")
        << 2000 << 16384 << false << 2
        << QStringList{"0+65472", "16384+63620", "32768+47236", "49152+30852", "65536+14468"};
    QTest::newRow("three records, 1 byte a read, each prepared") << 3 << 1 << true << 0 << byteByByte;
}

// A terminal that hands out smaller pieces than asked for has its whole log
// read in one sync, each read going on from where the last piece ended.
void TestTerminalSync::smallPiecesAreReadOn()
{
    QFETCH(int, records);
    QFETCH(int, most);
    QFETCH(bool, prepared);
    QFETCH(int, talks);
    QFETCH(QStringList, reads);
    const QByteArray table = secondApartLog(records, kZkLongAttendanceRecord);
    const ZkTestTerminal::Script whole
        = publicTerminal(table, records, prepared ? PiecesPrepared : PiecesAtOnce);
    ZkTestTerminal terminal(
        [&](quint16 command, quint16 session, quint16 replyId, const QByteArray &data) -> QList<QByteArray> {
            if (command != test::zk::CmdReadBuffer)
                return whole(command, session, replyId, data);
            const quint32 start = qFromLittleEndian<quint32>(data.constData());
            const quint32 size
                = std::min<quint32>(qFromLittleEndian<quint32>(data.constData() + 4), quint32(most));
            QList<QByteArray> answer
                = whole(command, session, replyId, test::peerLe32(start) + test::peerLe32(size));
            // An attendance event (500) carrying a punch, numbered as the terminal's own.
            if (talks == 1)
                answer.first().prepend(test::peerFrame(500, session, 0, table.mid(4, 40)));
            // The piece the next read will ask for, numbered as its answer.
            const quint32 next = start + std::min<quint32>(size, quint32(table.size()) - start);
            if (talks == 2 && next < quint32(table.size()))
                answer.last().append(frame(test::zk::CmdData, quint16(replyId + 1), table.mid(next, most)));
            return answer;
        });
    terminal.setPacing({{0}, 0});
    QString summary;
    const TerminalSyncResult result
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    QVERIFY2(result.complete, qPrintable(summary));
    QCOMPARE(result.stored, records);
    QCOMPARE(rowsOf("biometric_punch_logs"), records);
    QStringList asked;
    for (const auto &entry : terminal.received()) {
        if (entry.first == test::zk::CmdReadBuffer) {
            asked << QStringLiteral("%1+%2")
                         .arg(qFromLittleEndian<quint32>(entry.second.constData()))
                         .arg(qFromLittleEndian<quint32>(entry.second.constData() + 4));
        }
    }
    QCOMPARE(asked, reads);
}

void TestTerminalSync::closedLinkIsToldAsClosed_data()
{
    // A terminal that closes or resets the link instead of answering a
    // command is told as such, at once, not as a wait that ran out.
    QTest::addColumn<int>("command"); // the command answered by the close
    QTest::addColumn<bool>("reset");  // a TCP reset, else the end of the stream
    QTest::addColumn<bool>("bare");   // the terminal has no buffered read
    QTest::addColumn<QString>("summary");
    const QString handshake
        = QStringLiteral("Attendance terminal %1:%2 closed the connection during the handshake.");
    const QString beforeLog = QStringLiteral(
        "Attendance terminal %1:%2 closed the connection before sending its log; nothing was stored.");
    for (const bool reset : {true, false}) {
        const char *how = reset ? "reset" : "closed";
        QTest::addRow("%s at the handshake (1000)", how) << 1000 << reset << false << handshake;
        QTest::addRow("%s at device information (50)", how) << 50 << reset << false << beforeLog;
        QTest::addRow("%s at the serial number (11)", how) << 11 << reset << false << beforeLog;
        QTest::addRow("%s at the buffered read (1503)", how) << 1503 << reset << false << beforeLog;
        QTest::addRow("%s at the log command (13)", how) << 13 << reset << true << beforeLog;
    }
}

void TestTerminalSync::closedLinkIsToldAsClosed()
{
    QFETCH(int, command);
    QFETCH(bool, reset);
    QFETCH(bool, bare);
    QFETCH(QString, summary);
    const QByteArray table = secondApartLog(3, kZkLongAttendanceRecord);
    const ZkTestTerminal::Script answer = publicTerminal(table, 3, bare ? BareData : PiecesAtOnce);
    ZkTestTerminal terminal(
        [&](quint16 code, quint16 session, quint16 replyId, const QByteArray &data) -> QList<QByteArray> {
            if (code == command)
                return {reset ? ZkTestTerminal::resetLink() : QByteArray()};
            return answer(code, session, replyId, data);
        });
    QElapsedTimer timer;
    timer.start();
    QString text;
    const TerminalSyncResult result
        = syncTerminal(terminalManager(), QStringLiteral("127.0.0.1"), terminal.port(), &text);
    QCOMPARE(text, at(summary, terminal.port()));
    QCOMPARE(result.stored, 0);
    QVERIFY(!result.complete);
    // Told when it happened, not after the shortest wait for an answer.
    QVERIFY2(timer.elapsed() < 1400, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(rowsOf("biometric_punch_logs"), 0);
}

void TestTerminalSync::punchesReadDuringAnotherActionAreStoredAfterIt_data()
{
    QTest::addColumn<QString>("arrival");
    QTest::addColumn<bool>("undone");
    for (const char *arrival : {"the download's end", "the next store step"}) {
        for (const bool undone : {true, false})
            QTest::newRow(qPrintable(
                QStringLiteral("%1, the action %2")
                    .arg(QLatin1String(arrival),
                        undone ? QStringLiteral("undoes its steps") : QStringLiteral("keeps its steps"))))
                << QString::fromLatin1(arrival) << undone;
    }
}

// The log comes in while an action of the window's runs its steps in an
// open transaction, handing the event loop only what is posted (timers,
// connections and input held, as a batch's progress does): the punches are
// stored after it, never into its transaction, where an undo would take
// them along while the sync counts them stored. The same for a sync already
// storing when the action begins: its next step (a timer) comes while a
// question of the action runs its event loop, and waits for the action's end.
void TestTerminalSync::punchesReadDuringAnotherActionAreStoredAfterIt()
{
    QFETCH(QString, arrival);
    QFETCH(bool, undone);
    const bool storingAlready = arrival == QLatin1String("the next store step");
    QStringList lines{QStringLiteral("1001|FINGERPRINT|2026-03-16T07:40:00"),
        QStringLiteral("1002|FINGERPRINT|2026-03-16T07:41:00")};
    // Enough punches for many steps of storing.
    if (storingAlready) {
        lines.clear();
        for (int i = 0; i < 2500; ++i)
            lines << QStringLiteral("%1|FINGERPRINT|2026-03-16T07:%2:%3")
                         .arg(5000 + i)
                         .arg(10 + i / 60, 2, 10, QLatin1Char('0'))
                         .arg(i % 60, 2, 10, QLatin1Char('0'));
    }
    const int total = int(lines.size());
    ZkTestTerminal terminal(plainTerminal(textLog(lines)));
    TerminalSyncJob *job = terminalManager()->startTerminalSync(QStringLiteral("127.0.0.1"), terminal.port());
    QSignalSpy storing(job, &TerminalSyncJob::storing);
    // Writes reported as nested in the action's transaction, heard here.
    struct Nested
    {
        Nested()
        {
            previous = ActionSteps::setNestedWriteHandler([this](const QString &what) { seen << what; });
        }
        ~Nested() { ActionSteps::setNestedWriteHandler(previous); }
        QStringList seen;
        ActionSteps::NestedWriteHandler previous;
    } nested;
    int storedBefore = 0;
    if (storingAlready) {
        // The first step of storing has run, the rest are still to come.
        QVERIFY(QTest::qWaitFor(
            [&] { return storing.count() > 0 && rowsOf("biometric_punch_logs") > 0; }, 60000));
        storedBefore = rowsOf("biometric_punch_logs");
        QVERIFY2(storedBefore < total, qPrintable(QString::number(storedBefore)));
    }
    {
        const ActionSteps::Scope steps;
        TransactionGuard batch(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        QVERIFY(batch.isActive());
        if (storingAlready) {
            // A question inside the action's transaction: its loop runs timers.
            QEventLoop question;
            QTimer::singleShot(400, &question, &QEventLoop::quit);
            question.exec();
            QCOMPARE(rowsOf("biometric_punch_logs"), storedBefore);
        } else {
            // A progress box's step: its delivery is marked nested, as
            // the steps' own boxes mark theirs.
            const auto step = [] {
                const ActionSteps::NestedDelivery delivery;
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents
                    | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
                QThread::msleep(10);
            };
            const QDeadlineTimer cap(60000);
            while (!terminal.commands().contains(test::zk::CmdExit) && !cap.hasExpired())
                step();
            QVERIFY(terminal.commands().contains(test::zk::CmdExit));
            // The download's thread ends just after; its end is posted meanwhile.
            for (int i = 0; i < 30; ++i)
                step();
            QCOMPARE(storing.count(), 0);
            QCOMPARE(rowsOf("biometric_punch_logs"), 0);
        }
        if (undone)
            batch.rollback();
        else
            QVERIFY(batch.commit());
    }
    const TerminalSyncResult result = test::waitForSync(job);
    QCOMPARE(nested.seen, QStringList());
    QCOMPARE(result.stored, total);
    QCOMPARE(rowsOf("biometric_punch_logs"), total);
}

QTEST_GUILESS_MAIN(TestTerminalSync)
#include "tst_terminalsync.moc"
