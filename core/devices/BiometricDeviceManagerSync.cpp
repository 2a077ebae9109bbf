// The attendance-terminal sync: one blocking ZKTeco session that downloads
// the terminal's whole log, then the punches not applied before, in one
// transaction.
#include "core/devices/BiometricDeviceManager.h"

#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/devices/ZkProtocol.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtEndian>

namespace orvanta {

// What one sync keeps for its own duration.
struct ZkSession
{
    QTcpSocket socket;
    QByteArray buffer;
    quint16 nextReplyId = 1;
    quint16 sessionId = 0;
    // The whole download has one deadline and one size cap, so a terminal
    // that keeps sending (or announces gigabytes) cannot hold the program.
    QDeadlineTimer deadline;
    qint64 maxBytes = 0;
    bool deadlinePassed = false;
    bool tooLarge = false;

    // The smaller of a step's own wait and what is left of the deadline.
    int waitMs(int stepMs)
    {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            deadlinePassed = true;
            return 0;
        }
        return int(std::min<qint64>(stepMs, left));
    }

    void send(quint16 command, int writeWaitMs, const QByteArray &data = {})
    {
        socket.write(buildZkPacket(command, sessionId, nextReplyId++, data));
        socket.waitForBytesWritten(waitMs(writeWaitMs));
    }

    bool aborted() const { return deadlinePassed || tooLarge; }
};

namespace {

constexpr int kHeaderSize = 8;
constexpr int kConnectMs = 2000;
constexpr int kCommandWriteMs = 1000;
constexpr int kHandshakeReplyMs = 2000;
constexpr int kLogReplyMs = 3000;
constexpr int kTrailingBytesMs = 150;
constexpr int kTrailingReplyMs = 100;
constexpr int kReleaseMs = 500;

QString withEndpoint(const char *sentence, const QString &host, quint16 port)
{
    return QString::fromLatin1(sentence).arg(host, QString::number(port));
}

} // namespace

void BiometricDeviceManager::setDownloadLimits(int deadlineMs, qint64 maxBytes)
{
    m_syncDeadlineMs = deadlineMs;
    m_maxDownloadBytes = maxBytes;
}

void BiometricDeviceManager::terminalEndpoint(QString *host, quint16 *port) const
{
    const DatabaseManager &db = DatabaseManager::instance();
    QString terminalHost = db.setting(QStringLiteral("biometric_terminal_host")).trimmed();
    bool ok = false;
    quint16 terminalPort
        = db.setting(QStringLiteral("biometric_terminal_port"), QStringLiteral("4370")).toUShort(&ok);
    if (!ok || terminalPort == 0)
        terminalPort = 4370;
    if (terminalHost.isEmpty() && isDemoTerminalRunning()) {
        terminalHost = QStringLiteral("127.0.0.1");
        terminalPort = demoTerminalPort();
    }
    if (host)
        *host = terminalHost;
    if (port)
        *port = terminalPort;
}

int BiometricDeviceManager::syncConfiguredTerminal(QString *summary)
{
    QString host;
    quint16 port = 0;
    terminalEndpoint(&host, &port);
    if (host.isEmpty()) {
        if (summary) {
            *summary = QStringLiteral("No attendance terminal IP address is configured yet. Open Printers & "
                                      "Devices -> Biometric Gates "
                                      "and Attendance to set your device IP and port (default 4370).");
        }
        return 0;
    }
    return syncTerminal(host, port, summary);
}

bool BiometricDeviceManager::readZkReply(ZkSession &session, int timeLimitMs, quint16 *command,
    quint16 *sessionId, quint16 *replyId, QByteArray *data)
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (session.buffer.size() >= kHeaderSize) {
            if (!session.buffer.startsWith(zkFrameMagic()))
                return false;
            const qint64 frameSize
                = kHeaderSize + qint64(qFromLittleEndian<quint32>(session.buffer.constData() + 4));
            if (frameSize > session.maxBytes + 64) {
                session.tooLarge = true;
                return false;
            }
            if (session.buffer.size() >= frameSize) {
                const QByteArray frame = session.buffer.left(frameSize);
                session.buffer.remove(0, frameSize);
                return parseZkPacket(frame, command, sessionId, replyId, data);
            }
        }
        const int left = session.waitMs(int(timeLimitMs - timer.elapsed()));
        if (left <= 0)
            return false;
        if (session.socket.bytesAvailable() == 0 && !session.socket.waitForReadyRead(left)) {
            // A wait cut short by the deadline is the deadline's failure,
            // not a terminal that had nothing more to send.
            if (session.deadline.hasExpired())
                session.deadlinePassed = true;
            return false;
        }
        session.buffer.append(session.socket.readAll());
    }
}

int BiometricDeviceManager::syncTerminal(const QString &host, quint16 port, QString *summary)
{
    const auto fail = [&](const char *sentence) {
        if (summary)
            *summary = withEndpoint(sentence, host, port);
        return 0;
    };
    const char *const tooLong = "Attendance terminal %1:%2 did not finish sending its log in time.";
    const char *const tooLarge = "Attendance log from %1:%2 is larger than the program accepts.";

    ZkSession session;
    session.deadline = QDeadlineTimer(m_syncDeadlineMs);
    session.maxBytes = m_maxDownloadBytes;
    session.socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!session.socket.waitForConnected(session.waitMs(kConnectMs)))
        return fail("Failed to connect to attendance terminal at %1:%2.");

    quint16 code = 0;
    quint16 replySession = 0;
    session.send(ZkCommand::OpenSession, kCommandWriteMs);
    if (!readZkReply(session, kHandshakeReplyMs, &code, &replySession))
        return fail(session.aborted() ? tooLong : "Attendance terminal handshake timed out on %1:%2.");
    session.sessionId = replySession;
    if (code == ZkCommand::Unauthorized) {
        bool ok = false;
        qint32 commKey = DatabaseManager::instance().setting(QStringLiteral("biometric_comm_key")).toInt(&ok);
        if (!ok)
            commKey = 0;
        session.send(ZkCommand::Authenticate, kCommandWriteMs, makeZkCommKey(commKey, session.sessionId));
        if (!readZkReply(session, kHandshakeReplyMs, &code, &replySession) || code != ZkCommand::Acknowledge)
            return fail("Attendance terminal rejected CommKey authentication on %1:%2.");
        session.sessionId = replySession;
    } else if (code != ZkCommand::Acknowledge) {
        return fail("Invalid handshake response from %1:%2.");
    }

    QByteArray answer;
    session.send(ZkCommand::ReadAttendanceLog, kCommandWriteMs);
    if (!readZkReply(session, kLogReplyMs, &code, &replySession, nullptr, &answer))
        return fail(session.tooLarge ? tooLarge : "Attendance buffer read timed out on %1:%2.");
    session.sessionId = replySession;

    QByteArray log;
    if (code == ZkCommand::Acknowledge) {
        log = answer;
    } else if (code == ZkCommand::PrepareData) {
        const qint64 expected
            = answer.size() >= 4 ? qint64(qFromLittleEndian<quint32>(answer.constData())) : 0;
        if (expected > session.maxBytes)
            return fail(tooLarge);
        while (true) {
            QByteArray chunk;
            if (!readZkReply(session, kLogReplyMs, &code, nullptr, nullptr, &chunk))
                break;
            if (code == ZkCommand::Acknowledge)
                break;
            if (code != ZkCommand::DataChunk)
                continue;
            if (qint64(log.size()) + chunk.size() > session.maxBytes) {
                session.tooLarge = true;
                break;
            }
            log.append(chunk);
            if (expected > 0 && log.size() >= expected) {
                // The terminal closes a finished answer with an acknowledgement.
                if (session.buffer.size() < 16 && session.socket.bytesAvailable() == 0)
                    session.socket.waitForReadyRead(session.waitMs(kTrailingBytesMs));
                session.buffer.append(session.socket.readAll());
                if (!session.buffer.isEmpty())
                    readZkReply(session, kTrailingReplyMs);
                break;
            }
        }
        if (session.tooLarge)
            return fail(tooLarge);
        if (session.deadlinePassed)
            return fail(tooLong);
        session.send(ZkCommand::FreeData, kReleaseMs);
        readZkReply(session, kReleaseMs);
    } else {
        return fail("Failed to decode attendance buffer from %1:%2.");
    }

    session.send(ZkCommand::CloseSession, kReleaseMs);
    session.socket.disconnectFromHost();

    const QString endpoint = QStringLiteral("%1:%2").arg(host, QString::number(port));
    const QString deviceName = QStringLiteral("ZKTeco Terminal (%1)").arg(endpoint);
    QList<BiometricPunchLogRecord> applied;
    QString error;
    if (!applyDownloadedLog(decodeAttendanceBuffer(log), deviceName, endpoint, &applied, &error)) {
        if (summary) {
            *summary
                = QStringLiteral("Failed to record the attendance punches from %1: %2").arg(endpoint, error);
        }
        return 0;
    }

    int reconciled = 0;
    int corrected = 0;
    for (const BiometricPunchLogRecord &record : std::as_const(applied)) {
        if (record.mappedPersonId > 0)
            ++reconciled;
        if (record.attendanceAction.startsWith(QLatin1String("CORRECTED_")))
            ++corrected;
        emit punchProcessed(record);
    }
    const QString text
        = QStringLiteral("Synced %1 biometric punches from %2 (%3 attendance records auto-corrected).")
              .arg(QString::number(reconciled), endpoint, QString::number(corrected));
    if (summary)
        *summary = text;
    emit terminalSyncCompleted(reconciled, text);
    return reconciled;
}

bool BiometricDeviceManager::applyDownloadedLog(const QList<TerminalPunchEvent> &punches,
    const QString &deviceName, const QString &endpoint, QList<BiometricPunchLogRecord> *applied,
    QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
    if (!tx.isActive()) {
        if (error)
            *error = QStringLiteral("Database not open.");
        return false;
    }
    // The repeat memory follows the database: a sync that is undone leaves
    // it as it was.
    const QMap<int, QDateTime> before = lastPunchByLearner;
    for (const TerminalPunchEvent &punch : punches) {
        BiometricPunchLogRecord record;
        record.deviceName = deviceName;
        record.deviceEndpoint = endpoint;
        record.deviceUserId = punch.deviceUserId.trimmed();
        record.verifyMode = punch.verifyMode.isEmpty() ? QStringLiteral("FINGERPRINT") : punch.verifyMode;
        record.punchTimestamp = punch.timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Every sync downloads the whole log again; a punch applied before is
        // left alone, so a teacher's later correction stands and the log
        // holds each punch once.
        if (db.isBiometricPunchLogged(endpoint, record.deviceUserId, record.punchTimestamp))
            continue;
        if (!applyPunch(record, punch.timestamp, error)) {
            lastPunchByLearner = before;
            return false;
        }
        applied->append(record);
    }
    if (!tx.commit(error)) {
        lastPunchByLearner = before;
        return false;
    }
    return true;
}

} // namespace orvanta
