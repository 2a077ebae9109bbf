// The attendance-terminal sync: one blocking ZKTeco session that downloads
// the terminal's whole log, then the punches not applied before, in one
// transaction.
#include "core/devices/BiometricDeviceManager.h"
#include "core/records/PageNames.h"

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
    TerminalTimeouts timeouts;
    quint16 nextReplyId = 1;
    // Commands sent so far: the reply ids below nextReplyId that belong to
    // earlier commands.
    int commandsSent = 0;
    quint16 sessionId = 0;
    // Frames dropped because they answered an earlier command.
    int staleReplies = 0;
    // The whole download has one deadline and one size cap, so a terminal
    // that keeps sending (or announces gigabytes) cannot hold the program.
    // The deadline grows with the log the terminal announces (allowFor):
    // a large log on a slow link is not cut off while its bytes keep coming.
    QDeadlineTimer deadline;
    QElapsedTimer started;
    int deadlineMs = 0;
    qint64 maxBytes = 0;
    bool deadlinePassed = false;
    bool tooLarge = false;
    // Data bytes of a frame that had begun to arrive when a read failed, and
    // how many its header announced (-1: no frame had begun). The bytes
    // themselves are kept when the frame answers the last command: a log
    // sent in one large frame keeps the records that arrived whole.
    qint64 partialHave = -1;
    qint64 partialOf = -1;
    quint16 partialCommand = 0;
    QByteArray partialData;
    // Every byte read from the terminal so far.
    qint64 bytesIn = 0;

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

    void send(quint16 command, const QByteArray &data = {})
    {
        socket.write(buildZkPacket(command, sessionId, nextReplyId++, data));
        ++commandsSent;
        socket.waitForBytesWritten(waitMs(timeouts.commandWriteMs));
    }

    // The reply id of an earlier command: its answer came late (an
    // acknowledgement after the last data of a piece, an answer to a read
    // that was given up) and must not be taken for the answer to the last
    // one. An id the program never sent is a terminal's own numbering and
    // is taken.
    bool isStale(quint16 replyId) const
    {
        const quint16 current = quint16(nextReplyId - 1);
        const quint16 behind = quint16(current - replyId);
        return commandsSent > 0 && replyId != current && behind < std::min(commandsSent, 0xFFFF);
    }

    bool aborted() const { return deadlinePassed || tooLarge; }

    // The sync's deadline, plus the time the slowest link waited for takes
    // to carry `bytes`, counted from the start of the sync. Called with the
    // size of a log the terminal announces and with what each frame's
    // header announces on top of the bytes read before it, so that a log
    // sent in one large frame, or in frames of no announced total, goes on
    // while its bytes keep coming. The
    // addition has a ceiling: the sync waits on the window's thread and on
    // a portal request, and a terminal that announces the whole size cap
    // would otherwise hold both for most of a day.
    static constexpr qint64 kLongestExtraMs = 10 * 60 * 1000;
    void allowFor(qint64 bytes)
    {
        const qint64 extraMs
            = std::min(bytes * 1000 / BiometricDeviceManager::slowestLinkBytesPerSecond, kLongestExtraMs);
        const qint64 ms = deadlineMs + extraMs - started.elapsed();
        if (ms > deadline.remainingTime())
            deadline = QDeadlineTimer(ms);
    }

    bool readReply(
        int silenceMs, quint16 *command, quint16 *replySession, quint16 *replyId, QByteArray *data);
};

namespace {

constexpr int kFrameHeadSize = 16;

// What a sync did: the punches it stored (every new one, recognised or not)
// and how many of those named a learner or a staff member. A count of the
// matched alone read "Synced 0" after thousands of punches were stored.
QString terminalSyncText(const TerminalSyncResult &result, const QString &endpoint)
{
    return QStringLiteral("Stored %1 new biometric %2 from %3; %4 matched a learner or staff member (%5 "
                          "attendance records auto-corrected).")
        .arg(QString::number(result.stored),
            result.stored == 1 ? QStringLiteral("punch") : QStringLiteral("punches"), endpoint,
            QString::number(result.matched), QString::number(result.corrected));
}

QString withEndpoint(const char *sentence, const QString &host, quint16 port)
{
    return QString::fromLatin1(sentence).arg(host, QString::number(port));
}

// How a log download ended.
struct ZkLogDownload
{
    enum Outcome { Complete, Unsupported, TimedOut, CutOff, Refused };
    Outcome outcome = Complete;
    QByteArray data;
    qint64 announced = 0; // for a cut-off download
    qint64 received = 0;
};

// A download that stopped after `data`; a data frame of the log that had
// begun to arrive adds the bytes it brought (`logFrames`: the reply codes
// that carry the log in this step). Its whole records are kept.
ZkLogDownload zkCutOff(ZkSession &session, const QByteArray &data, qint64 announced,
    std::initializer_list<quint16> logFrames = {ZkCommand::DataChunk})
{
    ZkLogDownload result;
    result.outcome = ZkLogDownload::CutOff;
    result.received = data.size() + std::max<qint64>(0, session.partialHave);
    result.announced = announced;
    result.data = data;
    if (session.partialHave > 0
        && std::find(logFrames.begin(), logFrames.end(), session.partialCommand) != logFrames.end())
        result.data += session.partialData;
    return result;
}

// A failed read of one whole answer frame: a frame that had begun and then
// stopped is a cut-off download, otherwise the terminal said nothing.
ZkLogDownload zkFailedAnswer(ZkSession &session, std::initializer_list<quint16> logFrames)
{
    if (session.partialOf >= 0)
        return zkCutOff(session, {}, session.partialOf, logFrames);
    ZkLogDownload result;
    result.outcome = ZkLogDownload::TimedOut;
    return result;
}

ZkLogDownload zkComplete(const QByteArray &data)
{
    ZkLogDownload result;
    result.data = data;
    return result;
}

// The data frames of a prepared answer (after 1500 with its size), appended
// to `out` until the announced size is reached. False when the answer stops
// early: no frame in time, the link closed, an acknowledgement or another
// reply before the end. An answer without a size ends at its
// acknowledgement.
bool zkReadPreparedAnswer(ZkSession &session, qint64 expected, QByteArray *out)
{
    if (expected > session.maxBytes) {
        session.tooLarge = true;
        return false;
    }
    const qint64 start = out->size();
    while (true) {
        quint16 code = 0;
        QByteArray chunk;
        if (!session.readReply(session.timeouts.replyMs, &code, nullptr, nullptr, &chunk))
            return false;
        if (code == ZkCommand::Acknowledge)
            return expected == 0;
        if (code != ZkCommand::DataChunk)
            return false;
        if (qint64(out->size()) + chunk.size() > session.maxBytes) {
            session.tooLarge = true;
            return false;
        }
        out->append(chunk);
        // The acknowledgement that follows the last data, however late it
        // comes, carries this command's reply id: the next read drops it.
        if (expected > 0 && out->size() - start >= expected)
            return true;
    }
}

void zkFreeBuffer(ZkSession &session)
{
    session.send(ZkCommand::FreeData);
    session.readReply(session.timeouts.releaseMs, nullptr, nullptr, nullptr, nullptr);
}

// The buffered read: the terminal prepares the whole answer, says how large
// it is, and hands it out in pieces that the client asks for.
ZkLogDownload zkBufferedRead(ZkSession &session, quint16 command)
{
    session.send(ZkCommand::PrepareBuffer, zkPrepareBufferRequest(command));
    quint16 code = 0;
    QByteArray answer;
    if (!session.readReply(session.timeouts.replyMs, &code, nullptr, nullptr, &answer))
        return zkFailedAnswer(session, {ZkCommand::DataChunk});
    if (code == ZkCommand::DataChunk) {
        // A small answer comes at once.
        zkFreeBuffer(session);
        return zkComplete(answer);
    }
    if (code != ZkCommand::Acknowledge || answer.size() < 5) {
        ZkLogDownload result;
        result.outcome = ZkLogDownload::Unsupported;
        return result;
    }
    const qint64 total = qFromLittleEndian<quint32>(answer.constData() + 1);
    if (total > session.maxBytes) {
        session.tooLarge = true;
        return zkCutOff(session, {}, total);
    }
    session.allowFor(total);
    QByteArray data;
    while (data.size() < total) {
        const quint32 start = quint32(data.size());
        const quint32 size = quint32(std::min<qint64>(kZkMaxBufferChunk, total - start));
        session.send(ZkCommand::ReadBuffer, zkReadBufferRequest(start, size));
        QByteArray piece;
        if (!session.readReply(session.timeouts.replyMs, &code, nullptr, nullptr, &piece))
            return zkCutOff(session, data, total);
        if (code == ZkCommand::PrepareData) {
            const qint64 expected = piece.size() >= 4 ? qFromLittleEndian<quint32>(piece.constData()) : 0;
            piece.clear();
            // A smaller piece than asked for is still read, so that the
            // refusal counts the bytes that did arrive.
            if (expected > size || expected <= 0 || !zkReadPreparedAnswer(session, expected, &piece))
                return zkCutOff(session, data + piece, total);
        } else if (code != ZkCommand::DataChunk) {
            return zkCutOff(session, data, total);
        }
        // A piece other than the one asked for would shift every later
        // record.
        if (piece.size() != qint64(size))
            return zkCutOff(session, data + piece.left(size), total);
        data.append(piece);
    }
    zkFreeBuffer(session);
    return zkComplete(data);
}

// The bare log command, for terminals without the buffered read: answered
// with the data at once, or prepared and sent in data frames.
ZkLogDownload zkBareLogRead(ZkSession &session)
{
    session.send(ZkCommand::ReadAttendanceLog);
    quint16 code = 0;
    QByteArray answer;
    if (!session.readReply(session.timeouts.replyMs, &code, nullptr, nullptr, &answer))
        return zkFailedAnswer(session, {ZkCommand::Acknowledge, ZkCommand::DataChunk});
    if (code == ZkCommand::Acknowledge || code == ZkCommand::DataChunk)
        return zkComplete(answer);
    if (code != ZkCommand::PrepareData) {
        ZkLogDownload result;
        result.outcome = ZkLogDownload::Refused;
        return result;
    }
    const qint64 expected = answer.size() >= 4 ? qFromLittleEndian<quint32>(answer.constData()) : 0;
    if (expected <= session.maxBytes)
        session.allowFor(expected);
    QByteArray data;
    if (!zkReadPreparedAnswer(session, expected, &data)) {
        if (expected > 0 || session.aborted() || !data.isEmpty() || session.partialHave > 0)
            return zkCutOff(session, data, expected);
        ZkLogDownload result;
        result.outcome = ZkLogDownload::TimedOut;
        return result;
    }
    zkFreeBuffer(session);
    return zkComplete(data);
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

TerminalSyncResult BiometricDeviceManager::syncConfiguredTerminal(QString *summary)
{
    QString host;
    quint16 port = 0;
    terminalEndpoint(&host, &port);
    if (host.isEmpty()) {
        if (summary) {
            *summary = QStringLiteral("No attendance terminal IP address is configured yet. Open %1 to set "
                                      "your device IP and port (default 4370).")
                           .arg(PageNames::pointer(PageTarget::AttendanceDevices));
        }
        return {};
    }
    return syncTerminal(host, port, summary);
}

bool BiometricDeviceManager::readZkReply(ZkSession &session, int silenceMs, quint16 *command,
    quint16 *sessionId, quint16 *replyId, QByteArray *data)
{
    return session.readReply(silenceMs, command, sessionId, replyId, data);
}

bool ZkSession::readReply(
    int silenceMs, quint16 *command, quint16 *replySession, quint16 *replyId, QByteArray *data)
{
    // The wait counts from the last byte that arrived: a terminal that keeps
    // sending, however slowly, is waited for; one that falls silent is not.
    QElapsedTimer sinceLastByte;
    sinceLastByte.start();
    partialHave = -1;
    partialOf = -1;
    partialCommand = 0;
    partialData.clear();
    while (true) {
        qint64 frameSize = -1;
        if (buffer.size() >= kZkFrameHeaderSize) {
            if (!buffer.startsWith(zkFrameMagic()))
                return false;
            frameSize = kZkFrameHeaderSize + qint64(qFromLittleEndian<quint32>(buffer.constData() + 4));
            if (frameSize > maxBytes + 64) {
                tooLarge = true;
                return false;
            }
            allowFor(bytesIn - buffer.size() + frameSize);
            if (buffer.size() >= frameSize) {
                const QByteArray frame = buffer.left(frameSize);
                buffer.remove(0, frameSize);
                quint16 id = 0;
                if (!parseZkPacket(frame, command, replySession, &id, data))
                    return false;
                if (isStale(id)) {
                    ++staleReplies;
                    continue;
                }
                if (replyId)
                    *replyId = id;
                return true;
            }
        }
        const auto giveUp = [&] {
            if (frameSize >= kFrameHeadSize) {
                partialOf = frameSize - kFrameHeadSize;
                partialHave = std::max<qint64>(0, buffer.size() - kFrameHeadSize);
                // The bytes of a frame are those of the stream: the link
                // carried them intact, only the frame's checksum is missing.
                if (partialHave > 0 && !isStale(qFromLittleEndian<quint16>(buffer.constData() + 14))) {
                    partialCommand = qFromLittleEndian<quint16>(buffer.constData() + kZkFrameHeaderSize);
                    partialData = buffer.mid(kFrameHeadSize);
                }
            }
            return false;
        };
        const int left = waitMs(int(silenceMs - sinceLastByte.elapsed()));
        if (left <= 0)
            return giveUp();
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left)) {
            // A wait cut short by the deadline is the deadline's failure,
            // not a terminal that had nothing more to send.
            if (deadline.hasExpired())
                deadlinePassed = true;
            return giveUp();
        }
        const QByteArray arrived = socket.readAll();
        bytesIn += arrived.size();
        buffer.append(arrived);
        sinceLastByte.restart();
    }
}

TerminalSyncResult BiometricDeviceManager::syncTerminal(const QString &host, quint16 port, QString *summary)
{
    const auto fail = [&](const char *sentence) {
        if (summary)
            *summary = withEndpoint(sentence, host, port);
        return TerminalSyncResult();
    };
    const char *const tooLong = "Attendance terminal %1:%2 did not finish sending its log in time.";
    const char *const tooLarge = "Attendance log from %1:%2 is larger than the program accepts.";

    ZkSession session;
    session.timeouts = m_terminalTimeouts;
    session.started.start();
    session.deadlineMs = m_syncDeadlineMs;
    session.deadline = QDeadlineTimer(m_syncDeadlineMs);
    session.maxBytes = m_maxDownloadBytes;
    session.socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!session.socket.waitForConnected(session.waitMs(session.timeouts.connectMs)))
        return fail("Failed to connect to attendance terminal at %1:%2.");

    quint16 code = 0;
    quint16 replySession = 0;
    session.send(ZkCommand::OpenSession);
    if (!readZkReply(session, session.timeouts.connectMs, &code, &replySession))
        return fail(session.aborted() ? tooLong : "Attendance terminal handshake timed out on %1:%2.");
    session.sessionId = replySession;
    if (code == ZkCommand::Unauthorized) {
        bool ok = false;
        qint32 commKey = DatabaseManager::instance().setting(QStringLiteral("biometric_comm_key")).toInt(&ok);
        if (!ok)
            commKey = 0;
        session.send(ZkCommand::Authenticate, makeZkCommKey(commKey, session.sessionId));
        if (!readZkReply(session, session.timeouts.replyMs, &code, &replySession)
            || code != ZkCommand::Acknowledge)
            return fail("Attendance terminal rejected CommKey authentication on %1:%2.");
        session.sessionId = replySession;
    } else if (code != ZkCommand::Acknowledge) {
        return fail("Invalid handshake response from %1:%2.");
    }

    // The terminal's own count of records decides their size; a terminal
    // that does not give it leaves only a size no other layout fits.
    qint64 recordCount = -1;
    QByteArray info;
    session.send(ZkCommand::DeviceInfo);
    if (readZkReply(session, session.timeouts.replyMs, &code, nullptr, nullptr, &info)
        && code == ZkCommand::Acknowledge)
        recordCount = parseZkDeviceInfo(info).records;
    else if (session.aborted())
        return fail(session.tooLarge ? tooLarge : tooLong);

    // The serial number names the terminal whatever address reached it (a
    // new DHCP lease, a host name instead of the number), so a log read
    // again by another address is not applied a second time.
    QString serial;
    QByteArray option;
    session.send(ZkCommand::ReadOption, zkOptionRequest(QStringLiteral("SerialNumber")));
    if (readZkReply(session, session.timeouts.replyMs, &code, nullptr, nullptr, &option)
        && code == ZkCommand::Acknowledge)
        serial = parseZkOptionValue(option, QStringLiteral("SerialNumber"));
    else if (session.aborted())
        return fail(session.tooLarge ? tooLarge : tooLong);

    ZkLogDownload download = zkBufferedRead(session, ZkCommand::ReadAttendanceLog);
    if (download.outcome == ZkLogDownload::Unsupported && !session.aborted())
        download = zkBareLogRead(session);
    if (session.tooLarge)
        return fail(tooLarge);
    // A download that stopped early keeps the punches it read whole, so
    // that a log too large for one sync is not lost on every try; the part
    // of a record at the cut is left out, and the message says how far it
    // got.
    QString cutOff;
    if (download.outcome == ZkLogDownload::CutOff) {
        const QString received = download.announced > 0
            ? QStringLiteral("%1 of %2")
                  .arg(QString::number(download.received), QString::number(download.announced))
            : QString::number(download.received);
        const QString reached = session.deadlinePassed
            ? QStringLiteral(
                "Attendance terminal %1:%2 did not finish sending its log in time (%3 bytes read).")
            : QStringLiteral("Attendance download from %1:%2 was cut off after %3 bytes.");
        cutOff = reached.arg(host, QString::number(port), received);
    } else if (session.deadlinePassed && download.outcome != ZkLogDownload::Complete) {
        return fail(tooLong);
    }
    switch (download.outcome) {
    case ZkLogDownload::Complete:
    case ZkLogDownload::CutOff:
        break;
    case ZkLogDownload::TimedOut:
        return fail("Attendance buffer read timed out on %1:%2.");
    case ZkLogDownload::Unsupported:
    case ZkLogDownload::Refused:
        return fail("Failed to decode attendance buffer from %1:%2.");
    }

    if (!cutOff.isEmpty()) {
        // The link is in no state for a goodbye.
        session.socket.abort();
    } else {
        session.send(ZkCommand::CloseSession);
        session.socket.disconnectFromHost();
    }

    const AttendanceLogReading reading = cutOff.isEmpty()
        ? readAttendanceLog(download.data, recordCount)
        : readAttendanceLogStart(download.data, download.announced, recordCount);
    if (!cutOff.isEmpty() && (!reading.ok || reading.punches.isEmpty())) {
        if (summary)
            *summary = cutOff;
        return {};
    }
    if (!reading.ok) {
        // Nothing is stored from a log that cannot be read as a whole.
        if (reading.implausible) {
            return fail("Attendance log from %1:%2 holds records that do not read as punches, and the "
                        "terminal gave no record count to confirm their size; nothing was stored.");
        }
        return fail("Attendance log from %1:%2 holds records of a size the program cannot read.");
    }
    const QList<TerminalPunchEvent> &punches = reading.punches;

    const QString endpoint = QStringLiteral("%1:%2").arg(host, QString::number(port));
    const QString deviceName = QStringLiteral("ZKTeco Terminal (%1)").arg(endpoint);
    QList<BiometricPunchLogRecord> applied;
    QString error;
    if (!applyDownloadedLog(
            punches, deviceName, endpoint, terminalIdentity(host, port, serial), &applied, &error)) {
        if (summary) {
            *summary
                = QStringLiteral("Failed to record the attendance punches from %1: %2").arg(endpoint, error);
        }
        return {};
    }

    TerminalSyncResult result;
    result.complete = cutOff.isEmpty();
    result.stored = int(applied.size());
    for (const BiometricPunchLogRecord &record : std::as_const(applied)) {
        if (record.mappedPersonId > 0)
            ++result.matched;
        if (record.attendanceAction.startsWith(QLatin1String("CORRECTED_")))
            ++result.corrected;
        emit punchProcessed(record);
    }
    QString text = terminalSyncText(result, endpoint);
    const int linesNotRead = reading.skippedLines + reading.unreadable + reading.notText;
    if (reading.text && linesNotRead > 0) {
        QStringList why;
        if (reading.skippedLines > 0) {
            why << QStringLiteral("%1 without the three fields user|mode|time")
                       .arg(QString::number(reading.skippedLines));
        }
        if (reading.unreadable > 0) {
            why << QStringLiteral("%1 with a user or time that could not be read")
                       .arg(QString::number(reading.unreadable));
        }
        if (reading.notText > 0) {
            why << QStringLiteral("%1 with bytes that are not UTF-8 text")
                       .arg(QString::number(reading.notText));
        }
        text += QStringLiteral(" Text lines not read: %1 (%2).")
                    .arg(QString::number(linesNotRead), why.join(QStringLiteral(", ")));
    } else if (reading.unreadable > 0) {
        text += QStringLiteral(" Punches refused for a time that could not be read: %1.")
                    .arg(QString::number(reading.unreadable));
    }
    if (!cutOff.isEmpty())
        text = cutOff + QStringLiteral(" The punches read whole before it were stored. ") + text;
    if (summary)
        *summary = text;
    emit terminalSyncCompleted(result.stored, result.matched, text);
    return result;
}

QString BiometricDeviceManager::terminalIdentity(
    const QString &host, quint16 port, const QString &serial) const
{
    if (!serial.isEmpty())
        return QStringLiteral("serial:%1").arg(serial);
    // A terminal without a serial number is the school's configured terminal
    // when it was reached at the configured address; the address may change
    // (the school types a host name for the number), the terminal does not.
    QString configuredHost;
    quint16 configuredPort = 0;
    terminalEndpoint(&configuredHost, &configuredPort);
    if (!configuredHost.isEmpty() && configuredHost.compare(host.trimmed(), Qt::CaseInsensitive) == 0
        && configuredPort == port)
        return QStringLiteral("configured-terminal");
    return QStringLiteral("endpoint:%1:%2").arg(host.trimmed(), QString::number(port));
}

bool BiometricDeviceManager::applyDownloadedLog(const QList<TerminalPunchEvent> &punches,
    const QString &deviceName, const QString &endpoint, const QString &terminalId,
    QList<BiometricPunchLogRecord> *applied, QString *error)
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
    const int firstYear = db.firstAcademicYear();
    const QString stampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QString earliest;
    QString latest;
    for (const TerminalPunchEvent &punch : punches) {
        const QString stamp = punch.timestamp.toString(stampFormat);
        if (earliest.isEmpty() || stamp < earliest)
            earliest = stamp;
        if (latest.isEmpty() || stamp > latest)
            latest = stamp;
    }
    QSet<QPair<QString, QString>> logged
        = punches.isEmpty() ? QSet<QPair<QString, QString>>() : db.biometricPunchesLogged(earliest, latest);
    for (const TerminalPunchEvent &punch : punches) {
        BiometricPunchLogRecord record;
        record.deviceName = deviceName;
        record.deviceEndpoint = endpoint;
        record.deviceUserId = punch.deviceUserId.trimmed();
        record.verifyMode = punch.verifyMode.isEmpty() ? QStringLiteral("FINGERPRINT") : punch.verifyMode;
        record.punchTimestamp = punch.timestamp.toString(stampFormat);
        record.terminalId = terminalId;
        // Every sync downloads the whole log again; a punch applied before is
        // left alone, so a teacher's later correction stands and the log
        // holds each punch once. The same user at the same second is the
        // same punch whatever address or serial number the log came by: a
        // terminal reached at a new address (or without a serial) must not
        // replay its log over a teacher's correction.
        const QPair<QString, QString> key{record.deviceUserId, record.punchTimestamp};
        if (logged.contains(key))
            continue;
        logged.insert(key);
        if (!applyPunch(record, punch.timestamp, firstYear, error)) {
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
