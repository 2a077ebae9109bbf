#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/platform/Clock.h"
#include "devices/ZkTestTerminal.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace orvanta;
using test::ZkTestTerminal;

namespace {

const QDate kDay(2026, 3, 16);
const QString kDayText = QStringLiteral("2026-03-16");
constexpr quint16 kSession = 42;

BiometricDeviceManager *manager()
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
    DatabaseManager::instance().attendanceForDate(learnerId, kDayText, &mark);
    return mark.status;
}

QByteArray frame(quint16 command, quint16 replyId, const QByteArray &data = {})
{
    return buildZkPacket(command, kSession, replyId, data);
}

// A terminal that opens a session, hands out `log` whole and closes.
ZkTestTerminal::Script plainTerminal(const QByteArray &log)
{
    return [log](quint16 command, quint16, quint16 replyId, const QByteArray &) -> QList<QByteArray> {
        return {frame(
            ZkCommand::Acknowledge, replyId, command == ZkCommand::ReadAttendanceLog ? log : QByteArray())};
    };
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
    void demoTerminalAnswersOpenSession();
    void commKey_data();
    void commKey();
    void chunkedDownload_data();
    void chunkedDownload();
    void failures_data();
    void failures();
    void failedWriteUndoesTheWholeSync();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestTerminalSync::init()
{
    env = std::make_unique<test::TestEnvironment>();
    Clock::setFixed(QDateTime(kDay, QTime(9, 0)));
    env->freshDatabase();
    manager()->forgetRecentPunches();
    manager()->setDownloadLimits(
        BiometricDeviceManager::syncDeadlineMs, BiometricDeviceManager::maxDownloadBytes);
    // Admission numbers that match no terminal PIN, so PINs map by learner id.
    for (int i = 1; i <= 9; ++i)
        QCOMPARE(test::insertLearner(QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'))), i);
}

void TestTerminalSync::cleanup()
{
    manager()->stopDemoTerminal();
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
    manager()->terminalEndpoint(&gotHost, &gotPort);
    QCOMPARE(QStringLiteral("%1:%2").arg(gotHost).arg(gotPort), endpoint);
    if (host.isEmpty()) {
        QString summary;
        QCOMPARE(manager()->syncConfiguredTerminal(&summary), 0);
        QCOMPARE(summary,
            QStringLiteral("No attendance terminal IP address is configured yet. Open Printers & Devices -> "
                           "Biometric Gates and Attendance to set your device IP and port (default 4370)."));
    }
}

void TestTerminalSync::demoTerminal()
{
    // The usual port is held (by this test, or by anybody else): the demo
    // terminal listens on a free one, and the configured sync finds it there.
    QTcpServer holder;
    holder.listen(QHostAddress::LocalHost, BiometricDeviceManager::defaultDemoPort);
    QVERIFY(manager()->startDemoTerminal(BiometricDeviceManager::defaultDemoPort));
    QVERIFY(manager()->startDemoTerminal(BiometricDeviceManager::defaultDemoPort));
    QVERIFY(manager()->isDemoTerminalRunning());
    const quint16 port = manager()->demoTerminalPort();
    QVERIFY(port != BiometricDeviceManager::defaultDemoPort);

    QSignalSpy completed(manager(), &BiometricDeviceManager::terminalSyncCompleted);
    QString summary;
    QCOMPARE(manager()->syncConfiguredTerminal(&summary), 4);
    const QString first = at(
        QStringLiteral("Synced 4 biometric punches from %1:%2 (0 attendance records auto-corrected)."), port);
    QCOMPARE(summary, first);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.at(0).at(1).toString(), first);
    // PINs 1001, 1002 and 1008 on time, 1009 nineteen minutes late; the card
    // line matches nobody in a school without that card.
    QCOMPARE(QStringList({statusOf(1), statusOf(2), statusOf(8), statusOf(9), statusOf(3)}),
        QStringList({"Present", "Present", "Present", "Late", ""}));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT remarks FROM attendance WHERE student_id = 9")).toString(),
        QStringLiteral("Arrived 08:19 (+19m late via FINGERPRINT)"));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT group_concat(device_user_id, ',') FROM "
                                           "(SELECT device_user_id FROM biometric_enrollments ORDER BY 1)"))
                 .toString(),
        QStringLiteral("1001,1002,1008,1009"));
    QCOMPARE(rowsOf("biometric_punch_logs"), 5);

    // A teacher's correction stands: the next sync applies nothing again.
    QVERIFY(DatabaseManager::instance().upsertAttendance(
        9, kDayText, QStringLiteral("Absent"), QStringLiteral("")));
    QCOMPARE(manager()->syncConfiguredTerminal(&summary), 0);
    QCOMPARE(summary,
        at(QStringLiteral("Synced 0 biometric punches from %1:%2 (0 attendance records auto-corrected)."),
            port));
    QCOMPARE(statusOf(9), QStringLiteral("Absent"));
    QCOMPARE(rowsOf("biometric_punch_logs"), 5);

    // Added lines are read by the next sync; a line the log holds twice is
    // applied once.
    const QDateTime morning(kDay, QTime(7, 30));
    manager()->addDemoPunch(QStringLiteral(" 1003 "), QStringLiteral("FINGERPRINT"), morning);
    manager()->addDemoPunch(QStringLiteral("1003"), QStringLiteral("FINGERPRINT"), morning);
    QCOMPARE(manager()->syncConfiguredTerminal(&summary), 1);
    QCOMPARE(statusOf(3), QStringLiteral("Present"));
    QCOMPARE(rowsOf("biometric_punch_logs"), 6);

    // Stopped, the configured sync has no terminal; started again, the lines
    // are still there.
    manager()->stopDemoTerminal();
    QVERIFY(!manager()->isDemoTerminalRunning());
    QCOMPARE(manager()->syncConfiguredTerminal(&summary), 0);
    QVERIFY(summary.startsWith(QLatin1String("No attendance terminal IP address")));
    QVERIFY(manager()->startDemoTerminal(port));
    QCOMPARE(manager()->demoTerminalPort(), port);
    QCOMPARE(manager()->syncConfiguredTerminal(&summary), 0);
    QCOMPARE(rowsOf("biometric_punch_logs"), 6);
}

void TestTerminalSync::demoTerminalAnswersOpenSession()
{
    QVERIFY(manager()->startDemoTerminal(BiometricDeviceManager::defaultDemoPort));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, manager()->demoTerminalPort());
    QVERIFY(socket.waitForConnected(2000));
    socket.write(buildZkPacket(ZkCommand::OpenSession, 0, 1));
    QByteArray answer;
    while (answer.size() < 36 && socket.waitForReadyRead(2000))
        answer += socket.readAll();
    const QByteArray expected
        = QByteArray::fromHex("5050827d1c000000d00774c5304b0100") + QByteArray("ZKTECO-K40-PRO-READY");
    QCOMPARE(answer.toHex(), expected.toHex());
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
    ZkTestTerminal terminal([&](quint16 command, quint16, quint16 replyId,
                                const QByteArray &data) -> QList<QByteArray> {
        switch (command) {
        case ZkCommand::OpenSession:
            return {frame(ZkCommand::Unauthorized, replyId)};
        case ZkCommand::Authenticate:
            return {frame(
                accepted && data == makeZkCommKey(12345, kSession) ? ZkCommand::Acknowledge : 2001, replyId)};
        case ZkCommand::ReadAttendanceLog:
            return {frame(ZkCommand::Acknowledge, replyId, log)};
        default:
            return {frame(ZkCommand::Acknowledge, replyId)};
        }
    });
    QString summary;
    const int synced = manager()->syncTerminal(QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    if (accepted) {
        QCOMPARE(synced, 1);
        QTRY_COMPARE(terminal.commands(), QList<quint16>({1000, 1102, 13, 1001}));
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
    const QDateTime morning(kDay, QTime(7, 40));
    QList<QByteArray> records;
    for (int i = 1; i <= 3; ++i)
        records << test::zkLongRecord(quint16(i), QByteArray::number(1000 + i), 1, morning.addSecs(i * 60));
    ZkTestTerminal terminal(
        [&](quint16 command, quint16, quint16 replyId, const QByteArray &) -> QList<QByteArray> {
            if (command == ZkCommand::OpenSession) {
                // One reply over two arrivals.
                const QByteArray ack = frame(ZkCommand::Acknowledge, replyId);
                return {ack.left(5), ack.mid(5)};
            }
            if (command != ZkCommand::ReadAttendanceLog)
                return {frame(ZkCommand::Acknowledge, replyId)};
            const QByteArray prepare
                = frame(ZkCommand::PrepareData, replyId, sizeGiven ? test::zkSizePrefix(120) : QByteArray());
            const QByteArray second = frame(ZkCommand::DataChunk, replyId, records.at(1));
            // Two replies in one arrival, one reply split in two, then the last
            // chunk with the closing acknowledgement.
            return {prepare + frame(ZkCommand::DataChunk, replyId, records.at(0)), second.left(20),
                second.mid(20),
                frame(ZkCommand::DataChunk, replyId, records.at(2)) + frame(ZkCommand::Acknowledge, replyId)};
        });
    QString summary;
    QCOMPARE(manager()->syncTerminal(QStringLiteral("127.0.0.1"), terminal.port(), &summary), 3);
    QCOMPARE(summary,
        at(QStringLiteral("Synced 3 biometric punches from %1:%2 (0 attendance records auto-corrected)."),
            terminal.port()));
    QCOMPARE(
        QStringList({statusOf(1), statusOf(2), statusOf(3)}), QStringList({"Present", "Present", "Present"}));
    // The prepared answer is released before the session closes.
    QTRY_COMPARE(terminal.commands(), QList<quint16>({1000, 13, 1502, 1001}));
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT device_name FROM biometric_punch_logs LIMIT 1")).toString(),
        at(QStringLiteral("ZKTeco Terminal (%1:%2)"), terminal.port()));
}

void TestTerminalSync::failures_data()
{
    QTest::addColumn<int>("reply"); // what the terminal does, below
    QTest::addColumn<QString>("summary");
    QTest::newRow("handshake answered otherwise") << 1 << "Invalid handshake response from %1:%2.";
    QTest::newRow("handshake answered with garbage")
        << 2 << "Attendance terminal handshake timed out on %1:%2.";
    QTest::newRow("log request answered otherwise") << 3 << "Failed to decode attendance buffer from %1:%2.";
    QTest::newRow("announced log above the cap")
        << 4 << "Attendance log from %1:%2 is larger than the program accepts.";
    QTest::newRow("frame length near 4 GiB")
        << 5 << "Attendance log from %1:%2 is larger than the program accepts.";
    QTest::newRow("chunks past the deadline")
        << 6 << "Attendance terminal %1:%2 did not finish sending its log in time.";
    QTest::newRow("nobody listening") << 7 << "Failed to connect to attendance terminal at %1:%2.";
}

void TestTerminalSync::failures()
{
    QFETCH(int, reply);
    QFETCH(QString, summary);
    const QByteArray record = test::zkLongRecord(1, "1001", 1, QDateTime(kDay, QTime(7, 40)));
    ZkTestTerminal terminal(
        [&](quint16 command, quint16, quint16 replyId, const QByteArray &) -> QList<QByteArray> {
            if (command == ZkCommand::OpenSession && reply == 1)
                return {frame(1234, replyId)};
            if (command == ZkCommand::OpenSession && reply == 2)
                return {QByteArray("HELLO TERMINAL USER")};
            if (command != ZkCommand::ReadAttendanceLog)
                return {frame(ZkCommand::Acknowledge, replyId)};
            switch (reply) {
            case 3:
                return {frame(1234, replyId)};
            case 4:
                return {frame(ZkCommand::PrepareData, replyId,
                    test::zkSizePrefix(quint32(BiometricDeviceManager::maxDownloadBytes + 1)))};
            case 5:
                return {zkFrameMagic() + test::zkSizePrefix(0xFFFFFFF0u) + QByteArray(16, '\0')};
            case 6: {
                // A terminal that keeps sending chunks without end.
                QList<QByteArray> segments{frame(ZkCommand::PrepareData, replyId)};
                for (int i = 0; i < 12; ++i)
                    segments << frame(ZkCommand::DataChunk, replyId, record);
                return segments;
            }
            default:
                return {frame(ZkCommand::Acknowledge, replyId, record)};
            }
        });
    if (reply == 6)
        manager()->setDownloadLimits(200, BiometricDeviceManager::maxDownloadBytes);
    const quint16 port = reply == 7 ? closedPort() : terminal.port();

    QSignalSpy completed(manager(), &BiometricDeviceManager::terminalSyncCompleted);
    QSignalSpy punches(manager(), &BiometricDeviceManager::punchProcessed);
    QString text;
    QCOMPARE(manager()->syncTerminal(QStringLiteral("127.0.0.1"), port, &text), 0);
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
    ZkTestTerminal terminal(plainTerminal(textLog({QStringLiteral("1001|FINGERPRINT|2026-03-16T07:40:00"),
        QStringLiteral("1002|FINGERPRINT|2026-03-16T07:41:00")})));
    QSignalSpy punches(manager(), &BiometricDeviceManager::punchProcessed);
    QString summary;
    QCOMPARE(manager()->syncTerminal(QStringLiteral("127.0.0.1"), terminal.port(), &summary), 0);
    QVERIFY2(summary.startsWith(
                 at(QStringLiteral("Failed to record the attendance punches from %1:%2: "), terminal.port())),
        qPrintable(summary));
    QVERIFY(summary.contains(QLatin1String("refused by the test")));
    QCOMPARE(punches.count(), 0);
    QCOMPARE(rowsOf("biometric_punch_logs"), 0);
    QCOMPARE(rowsOf("attendance"), 0);
    QCOMPARE(rowsOf("biometric_enrollments"), 0);

    // Nothing of the undone sync is remembered: the next one applies all.
    QVERIFY(test::execSql(QStringLiteral("DROP TRIGGER refuse_1002")));
    QCOMPARE(manager()->syncTerminal(QStringLiteral("127.0.0.1"), terminal.port(), &summary), 2);
    QCOMPARE(statusOf(2), QStringLiteral("Present"));
}

QTEST_GUILESS_MAIN(TestTerminalSync)
#include "tst_terminalsync.moc"
