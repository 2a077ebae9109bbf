// The attendance-terminal sync: one ZKTeco session on a thread of its own
// that downloads the terminal's log (or the part of it not read before),
// then the punches not applied before, stored on the window's thread a few
// at a time.
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/TerminalSyncJob.h"
#include "core/platform/Clock.h"
#include "core/records/PageNames.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/devices/ZkProtocol.h"
#include "core/platform/ActionSteps.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <atomic>

namespace orvanta {

namespace {

// A sync keeps the identity of the school it began in and stores into that
// school whenever it stands again (its own rule): its steps go on.
const ActionSteps::Member kSyncDownloaded(
    "terminalSync.downloaded", ActionSteps::Member::HeldFor::WhatStandsThen, "A terminal's download");
const ActionSteps::Member kSyncStoreStep(
    "terminalSync.storeStep", ActionSteps::Member::HeldFor::WhatStandsThen, "A terminal sync's step");

} // namespace

// What the window's thread and the download's thread share: the user's
// stop, and how far the download got.
struct TerminalSyncControl
{
    std::atomic<bool> cancel{false};
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{-1};
    std::atomic<bool> records{false};
};

// Where the last sync of a terminal stopped reading its log: the bytes of
// the prepared log read whole and stored (`offset` of `announced`), their
// layout, and the bytes just before the offset, which the next read of the
// same log finds there again (a log cleared and filled anew does not).
struct TerminalResumePoint
{
    qint64 offset = 0;
    qint64 announced = 0;
    int recordSize = 0; // 0: text lines
    int prefixSize = 0;
    QByteArray check;
    // The last punch read before the offset: the point holds only while the
    // punch log holds it.
    QString lastUser;
    QString lastStamp;

    bool isValid() const { return offset > 0 && check.size() > 0 && offset >= check.size(); }

    QJsonObject toJson() const
    {
        return {{QStringLiteral("offset"), double(offset)}, {QStringLiteral("announced"), double(announced)},
            {QStringLiteral("record"), recordSize}, {QStringLiteral("prefix"), prefixSize},
            {QStringLiteral("check"), QString::fromLatin1(check.toHex())}, {QStringLiteral("user"), lastUser},
            {QStringLiteral("stamp"), lastStamp}};
    }
    static TerminalResumePoint fromJson(const QJsonObject &json)
    {
        TerminalResumePoint point;
        point.offset = qint64(json.value(QStringLiteral("offset")).toDouble());
        point.announced = qint64(json.value(QStringLiteral("announced")).toDouble());
        point.recordSize = json.value(QStringLiteral("record")).toInt();
        point.prefixSize = json.value(QStringLiteral("prefix")).toInt();
        point.check = QByteArray::fromHex(json.value(QStringLiteral("check")).toString().toLatin1());
        point.lastUser = json.value(QStringLiteral("user")).toString();
        point.lastStamp = json.value(QStringLiteral("stamp")).toString();
        if (point.recordSize != 0 && point.recordSize != kZkLongAttendanceRecord
            && point.recordSize != kZkShortAttendanceRecord)
            return {};
        return point;
    }
};

// What one sync keeps for its own duration.
struct ZkSession
{
    // The user's stop, checked while the session waits.
    TerminalSyncControl *control = nullptr;
    bool cancelled = false;
    // Bytes read before the log's download began, and the log's size and
    // record count, for the progress.
    qint64 progressBase = -1;
    qint64 progressBytes = -1;
    qint64 progressRecords = -1;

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
    // The terminal closed the link (or reset it) while an answer was
    // awaited, and bytes that are no frame came instead of one: each is
    // told as what it is, not as a wait that ran out.
    bool peerClosed = false;
    bool garbled = false;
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

    bool aborted() const { return deadlinePassed || tooLarge || cancelled; }

    // The log's download begins: `bytes` to read, holding `records` records
    // (-1: not known).
    void beginProgress(qint64 bytes, qint64 records)
    {
        progressBase = bytesIn - buffer.size();
        progressBytes = bytes;
        progressRecords = records;
        reportProgress();
    }
    void reportProgress()
    {
        if (!control || progressBase < 0)
            return;
        const qint64 read = std::max<qint64>(0, bytesIn - progressBase);
        if (progressRecords > 0 && progressBytes > 0) {
            control->records = true;
            control->total = progressRecords;
            control->done = std::min(progressRecords, read * progressRecords / progressBytes);
        } else {
            control->records = false;
            control->total = progressBytes > 0 ? progressBytes : -1;
            control->done = progressBytes > 0 ? std::min(progressBytes, read) : read;
        }
    }

    // The sync's deadline, plus the time the slowest link waited for takes
    // to carry `bytes`, counted from the start of the sync. Called with the
    // size of a log the terminal announces and with what each frame's
    // header announces on top of the bytes read before it, so that a log
    // sent in one large frame, or in frames of no announced total, goes on
    // while its bytes keep coming. The
    // addition has a ceiling: a portal request waits for the sync, and a
    // terminal that announces the whole size cap would otherwise hold it
    // for most of a day.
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
constexpr int kStopCheckMs = 50;

// How a log download ended.
struct ZkLogDownload
{
    enum Outcome { Complete, Unsupported, TimedOut, CutOff, Refused };
    Outcome outcome = Complete;
    QByteArray data;
    qint64 announced = 0; // for a cut-off download, and the size of a buffered one
    qint64 received = 0;
    // A buffered read: where in the log `data` begins (it may go on from
    // where an earlier sync stopped) and whether it did.
    bool buffered = false;
    qint64 from = 0;
    bool resumed = false;
    // The log the last sync stopped in is not the terminal's log any more
    // (shorter than where it stopped, of another layout, or other bytes
    // there): cleared since, and read from its start.
    bool otherLog = false;
    // Why a download stopped when it was not the link (a piece past the
    // log's end): told instead of "cut off".
    QString why;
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

// A piece that runs past the end of the log, in words; the terminal's
// address is left for the caller ("%1:%2").
QString zkPastTheEndText(qint64 start, qint64 asked, qint64 given, qint64 total)
{
    return QStringLiteral("Attendance terminal %1:%2 answered a read of ") + QString::number(asked)
        + QStringLiteral(" bytes at byte ") + QString::number(start) + QStringLiteral(" with ")
        + QString::number(given) + QStringLiteral(" bytes, more than its log of ") + QString::number(total)
        + QStringLiteral(" bytes holds there; that answer was not read.");
}

// The buffered read: the terminal prepares the whole answer, says how large
// it is, and hands it out in pieces that the client asks for, from any
// offset. So a log read in part before is read on from `resume` (where the
// last sync stopped) when the same log is still there: its bytes before the
// offset are read again and must be the ones seen then.
ZkLogDownload zkBufferedRead(
    ZkSession &session, quint16 command, qint64 recordCount, const TerminalResumePoint &resume)
{
    session.send(ZkCommand::PrepareBuffer, zkPrepareBufferRequest(command));
    quint16 code = 0;
    QByteArray answer;
    // A terminal without the buffered read may say nothing at all to it:
    // that silence is its answer, heard after a short wait.
    if (!session.readReply(session.timeouts.unsupportedMs, &code, nullptr, nullptr, &answer)) {
        if (session.partialOf < 0 && !session.aborted() && !session.peerClosed) {
            ZkLogDownload result;
            result.outcome = ZkLogDownload::Unsupported;
            return result;
        }
        return zkFailedAnswer(session, {ZkCommand::DataChunk});
    }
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
    // The same layout in a log at least as long: a record log whose
    // records still divide it, or text. The terminal's count is no test:
    // a punch made while the count was asked for puts it one behind.
    bool resuming = resume.isValid() && resume.offset <= total && resume.offset < 0xFFFFFFFFLL;
    if (resuming && resume.recordSize > 0) {
        const qint64 body = total - resume.prefixSize;
        resuming
            = (resume.offset - resume.prefixSize) % resume.recordSize == 0 && body % resume.recordSize == 0;
    }
    // A log only grows until it is cleared: one that no longer reaches
    // where the last sync stopped, or no longer divides into its records,
    // is another.
    bool otherLog = resume.isValid() && !resuming;
    qint64 from = resuming ? resume.offset - resume.check.size() : 0;
    const auto logRecords = [&](qint64 bytes) {
        if (recordCount <= 0 || total <= 0)
            return qint64(-1);
        return from == 0 ? recordCount : bytes * recordCount / total;
    };
    session.beginProgress(total - from, logRecords(total - from));
    QByteArray data;
    bool checking = resuming;
    while (from + data.size() < total) {
        const quint32 start = quint32(from + data.size());
        const quint32 size = quint32(std::min<qint64>(kZkMaxBufferChunk, total - start));
        session.send(ZkCommand::ReadBuffer, zkReadBufferRequest(start, size));
        QByteArray piece;
        ZkLogDownload cut;
        bool whole = false;
        if (!session.readReply(session.timeouts.replyMs, &code, nullptr, nullptr, &piece)) {
            cut = zkCutOff(session, data, total);
        } else if (code == ZkCommand::PrepareData) {
            const qint64 expected = piece.size() >= 4 ? qFromLittleEndian<quint32>(piece.constData()) : 0;
            piece.clear();
            if (expected > total - start) {
                cut = zkCutOff(session, data, total);
                cut.why = zkPastTheEndText(start, size, expected, total);
            } else if (expected <= 0 || !zkReadPreparedAnswer(session, expected, &piece)) {
                cut = zkCutOff(session, data + piece, total);
            } else {
                whole = true;
            }
        } else if (code != ZkCommand::DataChunk) {
            cut = zkCutOff(session, data, total);
        } else {
            whole = true;
        }
        // A terminal may hand out less than it was asked for (some give at
        // most 16 KiB a read), or more (one that ignores the size asked
        // for): either way the piece is the log from where it was asked,
        // and the next read asks from where the piece ended. A piece of no
        // bytes moves nothing on; one that runs past the end of the log the
        // terminal announced is not the log's, and is refused by name
        // rather than cut to fit.
        if (whole && piece.isEmpty()) {
            cut = zkCutOff(session, data, total);
            whole = false;
        } else if (whole && piece.size() > total - start) {
            cut = zkCutOff(session, data, total);
            cut.why = zkPastTheEndText(start, size, piece.size(), total);
            whole = false;
        }
        // The bytes read again at the resume point must be those seen
        // there before, however small the pieces that bring them.
        if (checking) {
            const QByteArray sofar = whole ? data + piece : cut.data;
            if (sofar.size() >= resume.check.size()) {
                checking = false;
                if (!sofar.startsWith(resume.check)) {
                    // Another log than the one read before (cleared and
                    // filled anew): it is read whole from its start.
                    resuming = false;
                    otherLog = true;
                    from = 0;
                    data.clear();
                    session.beginProgress(total, logRecords(total));
                    if (!whole) {
                        ZkLogDownload cutOther = zkCutOff(session, {}, total);
                        cutOther.otherLog = true;
                        return cutOther;
                    }
                    continue;
                }
            }
        }
        if (whole)
            data.append(piece);
        if (!whole) {
            if (from > 0 && cut.data.size() < resume.check.size())
                cut.data.clear();
            cut.received = from + cut.received;
            cut.buffered = true;
            cut.from = from;
            cut.resumed = from > 0;
            cut.otherLog = otherLog;
            return cut;
        }
    }
    zkFreeBuffer(session);
    ZkLogDownload result = zkComplete(data);
    result.announced = total;
    result.buffered = true;
    result.from = from;
    result.resumed = from > 0;
    result.otherLog = otherLog;
    return result;
}

// The bare log command, for terminals without the buffered read: answered
// with the data at once, or prepared and sent in data frames.
ZkLogDownload zkBareLogRead(ZkSession &session, qint64 recordCount)
{
    session.beginProgress(-1, -1);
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
    session.beginProgress(expected, expected > 0 ? recordCount : -1);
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
            if (!buffer.startsWith(zkFrameMagic())) {
                garbled = true;
                return false;
            }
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
                quint16 code = 0;
                if (!parseZkPacket(frame, &code, replySession, &id, data)) {
                    garbled = true;
                    return false;
                }
                // A terminal may talk between answers: an event it reports
                // of its own (a punch, a door) answers no command, and a
                // piece of the log read in short pieces must not take it.
                if (isStale(id) || code == ZkCommand::RealtimeEvent) {
                    ++staleReplies;
                    continue;
                }
                if (command)
                    *command = code;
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
        if (control && control->cancel.load()) {
            cancelled = true;
            return giveUp();
        }
        const int left = waitMs(int(silenceMs - sinceLastByte.elapsed()));
        if (left <= 0)
            return giveUp();
        // The wait is taken in short slices, so that the user's stop is
        // heard at once.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(std::min(left, kStopCheckMs))) {
            if (socket.state() == QAbstractSocket::ConnectedState)
                continue;
            // A wait cut short by the deadline is the deadline's failure,
            // not a terminal that had nothing more to send; otherwise the
            // terminal closed or reset the link.
            if (deadline.hasExpired())
                deadlinePassed = true;
            else
                peerClosed = true;
            return giveUp();
        }
        const QByteArray arrived = socket.readAll();
        bytesIn += arrived.size();
        buffer.append(arrived);
        sinceLastByte.restart();
        reportProgress();
    }
}

QString terminalClockApartText(qint64 seconds)
{
    const qint64 gap = qAbs(seconds);
    const QString way = seconds < 0 ? QStringLiteral("behind") : QStringLiteral("ahead");
    return gap >= 2 * 86400 ? QStringLiteral("%1 days %2").arg(gap / 86400).arg(way)
        : gap >= 2 * 3600   ? QStringLiteral("%1 hours %2").arg(gap / 3600).arg(way)
                            : QStringLiteral("%1 minutes %2").arg(gap / 60).arg(way);
}

namespace {

// What the download's thread is handed: everything it needs, read from the
// database on the window's thread before it starts.
struct TerminalDownloadRequest
{
    QString host;
    quint16 port = 0;
    TerminalTimeouts timeouts;
    int deadlineMs = 0;
    qint64 maxBytes = 0;
    qint32 commKey = 0;
    QString configuredHost;
    quint16 configuredPort = 0;
    QHash<QString, TerminalResumePoint> resumePoints;
    // The school file and its current academic year, for the first year.
    QString schoolPath;
    QString currentYear;
    // The offset of the terminal's clock the user accepted (seconds ahead
    // of this computer's): each punch is moved back by it. 0: none.
    qint64 shiftBySeconds = 0;
};

// A punch of the log to store, with its time as the punch log writes it.
struct PunchToStore
{
    TerminalPunchEvent punch;
    QString stamp;
};

// What the download's thread hands back.
struct TerminalDownload
{
    // The sentence of a sync that stores nothing.
    QString failure;
    // The sentence of a download that stopped early, and what it adds about
    // the part not read and the next sync.
    QString cutOff;
    QString cutNote;
    // What the summary says of punches an earlier cut sync left unread in a
    // log that has been cleared since.
    QString lostNote;
    bool cancelled = false;
    AttendanceLogReading reading;
    // The punches of the log that the punch log did not hold when the
    // download ended, each once: a log read again, whole or in part, leaves
    // the window's thread nothing to do for the punches stored before.
    QList<PunchToStore> toStore;
    QString terminalId;
    // Where the next sync of this terminal reads on from, and whether it
    // differs from where the last one stopped (else it is not written again).
    bool keepPoint = false;
    bool pointMoved = false;
    TerminalResumePoint point;
    // The school's first academic year (0: not read).
    int firstYear = 0;
    // The terminal's clock this far from this computer's held the log
    // (seconds ahead); the offset each punch read was moved back by.
    qint64 clockApart = 0;
    qint64 shifted = 0;
};

const char kResumeSetting[] = "biometric_log_resume";

// What names the terminal in the punch log: its serial number, else the
// school's configured terminal when reached at its configured address, else
// the address.
QString terminalIdentityOf(const TerminalDownloadRequest &request, const QString &serial)
{
    if (!serial.isEmpty())
        return QStringLiteral("serial:%1").arg(serial);
    // A terminal without a serial number is the school's configured terminal
    // when it was reached at the configured address; the address may change
    // (the school types a host name for the number), the terminal does not.
    if (!request.configuredHost.isEmpty()
        && request.configuredHost.compare(request.host.trimmed(), Qt::CaseInsensitive) == 0
        && request.configuredPort == request.port)
        return QStringLiteral("configured-terminal");
    return QStringLiteral("endpoint:%1:%2").arg(request.host.trimmed(), QString::number(request.port));
}

// What a download that stopped early adds: what of the log was not read,
// and what the next sync does about it.
QString cutNoteFor(const ZkLogDownload &download, const TerminalResumePoint &reached,
    const TerminalResumePoint &before, bool keepPoint)
{
    QString missing;
    if (download.announced > 0 && keepPoint && reached.offset <= download.announced) {
        const qint64 bytes = download.announced - reached.offset;
        const qint64 records = reached.recordSize > 0 ? bytes / reached.recordSize : 0;
        missing = reached.recordSize > 0
            ? QStringLiteral(" The last %1 bytes of the log (%2 %3) were not read.")
                  .arg(QString::number(bytes), QString::number(records),
                      records == 1 ? QStringLiteral("record") : QStringLiteral("records"))
            : QStringLiteral(" The last %1 bytes of the log were not read.").arg(QString::number(bytes));
    } else if (download.announced > 0) {
        missing = QStringLiteral(" The last %1 bytes of the log were not read.")
                      .arg(QString::number(std::max<qint64>(0, download.announced - download.received)));
    } else {
        missing = QStringLiteral(" The rest of the log was not read.");
    }
    if (!download.buffered) {
        return missing
            + QStringLiteral(
                " This terminal hands out its log only whole, so the next sync reads it from the "
                "start again; if syncs keep stopping at the same point, connect the terminal to "
                "this computer by cable or over a faster network and sync again.");
    }
    if (download.resumed && before.isValid() && reached.offset <= before.offset) {
        return missing
            + QStringLiteral(" This sync stopped where the last one did: restart the terminal, or connect it "
                             "to this computer by cable or over a faster network, and sync again.");
    }
    return missing + QStringLiteral(" The next sync reads on from the last punch read whole.");
}

// What an earlier sync that stopped early left unread, when the log it
// stopped in has been cleared since: those punches never reached the
// school, and only the terminal's own records still hold them. A log that
// still holds the last punch read before the stop is the same log moved on,
// and nothing is said.
QString lostNoteFor(
    const ZkLogDownload &download, const AttendanceLogReading &reading, const TerminalResumePoint &before)
{
    if (!before.isValid() || download.resumed || !download.otherLog || before.announced <= before.offset)
        return {};
    if (!before.lastStamp.isEmpty()) {
        for (const TerminalPunchEvent &punch : reading.punches) {
            if (punch.deviceUserId.trimmed() == before.lastUser
                && punch.timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) == before.lastStamp)
                return {};
        }
    }
    const qint64 bytes = before.announced - before.offset;
    if (before.recordSize > 0) {
        const qint64 punches = bytes / before.recordSize;
        return QStringLiteral(
            " The terminal's log was cleared after an earlier sync stopped early: %1 %2 that "
            "sync did not read %3 never stored; take them from the terminal's own records.")
            .arg(QString::number(punches), punches == 1 ? QStringLiteral("punch") : QStringLiteral("punches"),
                punches == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    }
    return QStringLiteral(
        " The terminal's log was cleared after an earlier sync stopped early: the last %1 "
        "bytes of the log that sync did not read were never stored; take their punches from "
        "the terminal's own records.")
        .arg(QString::number(bytes));
}

// The point the next sync reads on from, once the punches before it are
// stored: the end of the last whole record or line read, with the bytes
// before it to find them by.
bool resumePointAfter(const ZkLogDownload &download, const AttendanceLogReading &reading,
    const TerminalResumePoint &before, TerminalResumePoint *point)
{
    if (!download.buffered || !reading.ok || download.announced <= 0)
        return false;
    TerminalResumePoint next;
    next.announced = download.announced;
    qint64 base = 0;
    if (download.resumed) {
        base = before.offset;
        next.recordSize = before.recordSize;
        next.prefixSize = before.prefixSize;
    } else {
        next.recordSize = reading.text ? 0 : reading.recordSize;
        next.prefixSize = reading.prefixSize;
        if (!reading.text && next.recordSize <= 0)
            return false;
    }
    next.offset = base + reading.wholeBytes;
    if (download.resumed && next.offset <= before.offset) {
        *point = before;
        point->announced = download.announced;
        return true;
    }
    const qint64 checkSize
        = next.recordSize > 0 ? next.recordSize : std::min<qint64>(32, next.offset - next.prefixSize);
    const qint64 at = next.offset - checkSize - download.from;
    if (checkSize <= 0 || next.offset - checkSize < next.prefixSize || at < 0
        || at + checkSize > download.data.size())
        return false;
    next.check = download.data.mid(at, checkSize);
    next.lastUser = before.lastUser;
    next.lastStamp = before.lastStamp;
    if (!reading.punches.isEmpty()) {
        next.lastUser = reading.punches.last().deviceUserId.trimmed();
        next.lastStamp = reading.punches.last().timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    *point = next;
    return true;
}

// What the terminal's count adds to a sentence about its log: that it gave
// none, or the count it gave.
QString terminalCountText(const AttendanceLogReading &reading)
{
    if (reading.terminalCount < 0)
        return QStringLiteral("the terminal gave no record count");
    return QStringLiteral("the terminal counted %1 %2")
        .arg(QString::number(reading.terminalCount),
            reading.terminalCount == 1 ? QStringLiteral("record") : QStringLiteral("records"));
}

// Why a log of records was not read at all; nothing of it is stored.
QString unreadableLogText(const AttendanceLogReading &reading, const QString &host, quint16 port)
{
    const QString where = QStringLiteral("%1:%2").arg(host, QString::number(port));
    if (reading.ambiguous) {
        return QStringLiteral(
            "Attendance log from %1 holds records that read as punches both as 40-byte and as "
            "16-byte records, and %2 to tell which; nothing was stored.")
            .arg(where,
                reading.terminalCount < 0
                    ? QStringLiteral("the terminal gave no record count")
                    : terminalCountText(reading) + QStringLiteral(", which fits neither"));
    }
    if (reading.implausible) {
        if (reading.terminalCount < 0) {
            return QStringLiteral("Attendance log from %1 holds records that do not read as punches, and the "
                                  "terminal gave no record count to confirm their size; nothing was stored.")
                .arg(where);
        }
        return QStringLiteral("Attendance log from %1 holds records that do not read as punches in either "
                              "record size (%2); nothing was stored.")
            .arg(where, terminalCountText(reading));
    }
    return QStringLiteral("Attendance log from %1 holds records of a size the program cannot read (%2); "
                          "nothing was stored.")
        .arg(where, terminalCountText(reading));
}

// The records of a log that were no punch, by why, and the first of them
// by their number in the log: "3 (2 with a time ..., 1 naming no user;
// records 7, 12 and 1501)". Empty when there were none.
QString badRecordsText(const AttendanceLogReading &reading)
{
    if (reading.text || reading.unreadable <= 0)
        return {};
    static const char *const why[kRecordFaultKinds]
        = {nullptr, "with a time that is no date from 2000 to 2099", "with a user id holding a control byte",
            "naming no user (all zero)", "of a verify mode terminals do not write"};
    QStringList parts;
    for (int kind = 1; kind < kRecordFaultKinds; ++kind) {
        if (reading.badRecords[kind] > 0)
            parts << QStringLiteral("%1 %2").arg(
                QString::number(reading.badRecords[kind]), QLatin1String(why[kind]));
    }
    QStringList numbers;
    for (const qint64 number : reading.badRecordNumbers)
        numbers << QString::number(number);
    QString named;
    if (numbers.size() == 1) {
        named = QStringLiteral("record %1").arg(numbers.first());
    } else if (!numbers.isEmpty()) {
        const QString last = numbers.takeLast();
        named = QStringLiteral("records %1 and %2").arg(numbers.join(QStringLiteral(", ")), last);
    }
    if (reading.unreadable > reading.badRecordNumbers.size())
        named = QStringLiteral("first %1").arg(named);
    return QStringLiteral("%1 (%2; %3)")
        .arg(QString::number(reading.unreadable), parts.join(QStringLiteral(", ")), named);
}

// What the summary adds when the terminal's count did not fit its log (a
// punch made during the sync): the records were read by what they hold.
QString countNoteFor(const AttendanceLogReading &reading)
{
    if (reading.text || !reading.countDisagrees || reading.terminalCount < 0)
        return {};
    return QStringLiteral(" The terminal counted %1 %2, which does not fit its log (a punch made during the "
                          "sync adds one); the records were read by what they hold.")
        .arg(QString::number(reading.terminalCount),
            reading.terminalCount == 1 ? QStringLiteral("record") : QStringLiteral("records"));
}

// One ZKTeco session, on the download's thread: it opens the session, asks
// what it needs and reads the log, then reads the punches out of it.
TerminalDownload downloadTerminalLog(const TerminalDownloadRequest &request, TerminalSyncControl &control)
{
    TerminalDownload out;
    const auto fail = [&](const char *sentence) {
        out.failure = QString::fromLatin1(sentence).arg(request.host, QString::number(request.port));
        return out;
    };
    const char *const tooLong = "Attendance terminal %1:%2 did not finish sending its log in time.";
    const char *const tooLarge = "Attendance log from %1:%2 is larger than the program accepts.";
    const char *const stopped = "Attendance terminal sync with %1:%2 was stopped before the log was read.";
    const char *const closedBeforeLog
        = "Attendance terminal %1:%2 closed the connection before sending its log; nothing was stored.";

    ZkSession session;
    session.control = &control;
    session.timeouts = request.timeouts;
    session.started.start();
    session.deadlineMs = request.deadlineMs;
    session.deadline = QDeadlineTimer(request.deadlineMs);
    session.maxBytes = request.maxBytes;
    session.socket.connectToHost(
        request.host, request.port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    {
        // The connection is waited for in slices too, for the user's stop.
        QElapsedTimer connecting;
        connecting.start();
        bool connected = false;
        while (!connected) {
            const int left = session.waitMs(int(session.timeouts.connectMs - connecting.elapsed()));
            if (left <= 0 || control.cancel.load())
                break;
            connected = session.socket.waitForConnected(std::min(left, kStopCheckMs));
            if (!connected && session.socket.state() == QAbstractSocket::UnconnectedState)
                break;
        }
        if (!connected) {
            if (control.cancel.load()) {
                out.cancelled = true;
                return fail(stopped);
            }
            return fail("Failed to connect to attendance terminal at %1:%2.");
        }
    }
    const auto abortedText = [&] {
        if (session.cancelled)
            out.cancelled = true;
        return session.cancelled ? stopped : session.tooLarge ? tooLarge : tooLong;
    };

    quint16 code = 0;
    quint16 replySession = 0;
    session.send(ZkCommand::OpenSession);
    if (!session.readReply(session.timeouts.connectMs, &code, &replySession, nullptr, nullptr)) {
        if (session.aborted())
            return fail(abortedText());
        if (session.peerClosed)
            return fail("Attendance terminal %1:%2 closed the connection during the handshake.");
        if (session.garbled)
            return fail("Invalid handshake response from %1:%2.");
        return fail("Attendance terminal handshake timed out on %1:%2.");
    }
    session.sessionId = replySession;
    if (code == ZkCommand::Unauthorized) {
        session.send(ZkCommand::Authenticate, makeZkCommKey(request.commKey, session.sessionId));
        if (!session.readReply(session.timeouts.replyMs, &code, &replySession, nullptr, nullptr)
            || code != ZkCommand::Acknowledge)
            return fail(session.cancelled ? abortedText()
                                          : "Attendance terminal rejected CommKey authentication on %1:%2.");
        session.sessionId = replySession;
    } else if (code != ZkCommand::Acknowledge) {
        return fail("Invalid handshake response from %1:%2.");
    }

    // The terminal's own count of records decides their size; a terminal
    // that does not give it leaves only a size no other layout fits. One
    // that says nothing to the question does not know it.
    qint64 recordCount = -1;
    QByteArray info;
    session.send(ZkCommand::DeviceInfo);
    if (session.readReply(session.timeouts.unsupportedMs, &code, nullptr, nullptr, &info)
        && code == ZkCommand::Acknowledge)
        recordCount = parseZkDeviceInfo(info).records;
    else if (session.aborted())
        return fail(abortedText());
    else if (session.peerClosed)
        return fail(closedBeforeLog);

    // The serial number names the terminal whatever address reached it (a
    // new DHCP lease, a host name instead of the number), so a log read
    // again by another address is not applied a second time.
    QString serial;
    QByteArray option;
    session.send(ZkCommand::ReadOption, zkOptionRequest(QStringLiteral("SerialNumber")));
    if (session.readReply(session.timeouts.unsupportedMs, &code, nullptr, nullptr, &option)
        && code == ZkCommand::Acknowledge)
        serial = parseZkOptionValue(option, QStringLiteral("SerialNumber"));
    else if (session.aborted())
        return fail(abortedText());
    else if (session.peerClosed)
        return fail(closedBeforeLog);
    out.terminalId = terminalIdentityOf(request, serial);
    const TerminalResumePoint before = request.resumePoints.value(out.terminalId);

    // A punch is believed at the terminal's clock: a terminal a day behind
    // writes this morning's arrivals into yesterday's register, one an hour
    // ahead marks every learner late. Its clock is read and compared with
    // this computer's before any punch is read; beyond a few minutes the
    // log stays on the terminal, unread, and the difference is named. A
    // terminal that cannot tell its clock is read as before (each punch is
    // still refused when it stands ahead of this computer).
    QByteArray clock;
    session.send(ZkCommand::ReadTime);
    if (session.readReply(session.timeouts.unsupportedMs, &code, nullptr, nullptr, &clock)
        && code == ZkCommand::Acknowledge && clock.size() >= 4) {
        // As the two displays read: the terminal keeps no zone, so the night
        // the clocks go back (an hour read twice) or forward (an hour no
        // local time names) is no difference of its own.
        const QDateTime terminalNow = decodeZkWallTime(qFromLittleEndian<quint32>(clock.constData()));
        const QDateTime deskNow = zkWallTimeOf(Clock::now());
        const qint64 apart = terminalNow.isValid() ? deskNow.secsTo(terminalNow) : 0;
        // The user's word on the offset holds while the clock still stands
        // there: a clock set right (or moved again) meanwhile is judged anew.
        const bool shiftAccepted = request.shiftBySeconds != 0 && terminalNow.isValid()
            && qAbs(apart - request.shiftBySeconds) <= BiometricDeviceManager::terminalClockSlackSeconds;
        if (shiftAccepted) {
            out.shifted = request.shiftBySeconds;
        } else if (!terminalNow.isValid()
            || qAbs(apart) > BiometricDeviceManager::terminalClockSlackSeconds) {
            out.clockApart = apart;
            const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
            const QString difference = !terminalNow.isValid() ? QStringLiteral("no date it could give")
                                                              : terminalClockApartText(apart);
            out.failure = QStringLiteral(
                "The clock of attendance terminal %1:%2 reads %3, %4 of this computer's (%5). Its punches "
                "were not read, so none is put on a wrong day or marked late by the difference: set the "
                "terminal's date and time, then sync again.")
                              .arg(request.host, QString::number(request.port),
                                  terminalNow.isValid() ? terminalNow.toString(format)
                                                        : QStringLiteral("nothing"),
                                  difference, deskNow.toString(format));
            return out;
        }
    } else if (session.aborted()) {
        return fail(abortedText());
    } else if (session.peerClosed) {
        return fail(closedBeforeLog);
    } else if (request.shiftBySeconds != 0) {
        // The user's word was given on a difference this terminal named; one
        // that cannot tell its clock now cannot show the difference still
        // stands, and its punches would be read at its wrong time.
        out.failure
            = QStringLiteral("Attendance terminal %1:%2 did not tell its clock this time, so its punches "
                             "were not read moved by %3: set the terminal's date and time, then sync "
                             "again.")
                  .arg(request.host, QString::number(request.port),
                      terminalClockApartText(request.shiftBySeconds));
        return out;
    }

    ZkLogDownload download = zkBufferedRead(session, ZkCommand::ReadAttendanceLog, recordCount, before);
    if (download.outcome == ZkLogDownload::Unsupported && !session.aborted())
        download = zkBareLogRead(session, recordCount);
    if (session.tooLarge)
        return fail(tooLarge);
    // A download that stopped early keeps the punches it read whole, so
    // that a log too large for one sync is not lost on every try; the part
    // of a record at the cut is left out, and the message says how far it
    // got.
    if (download.outcome == ZkLogDownload::CutOff) {
        const QString received = download.announced > 0
            ? QStringLiteral("%1 of %2")
                  .arg(QString::number(download.received), QString::number(download.announced))
            : QString::number(download.received);
        const QString reached = session.cancelled
            ? QStringLiteral("Attendance download from %1:%2 was stopped by the user after %3 bytes.")
            : session.deadlinePassed
            ? QStringLiteral(
                "Attendance terminal %1:%2 did not finish sending its log in time (%3 bytes read).")
            : QStringLiteral("Attendance download from %1:%2 was cut off after %3 bytes.");
        out.cutOff = !download.why.isEmpty() && !session.cancelled && !session.deadlinePassed
            ? download.why.arg(request.host, QString::number(request.port))
                + QStringLiteral(" The log was read up to byte %1.").arg(received)
            : reached.arg(request.host, QString::number(request.port), received);
        out.cancelled = session.cancelled;
    } else if (session.aborted() && download.outcome != ZkLogDownload::Complete) {
        return fail(abortedText());
    }
    switch (download.outcome) {
    case ZkLogDownload::Complete:
    case ZkLogDownload::CutOff:
        break;
    case ZkLogDownload::TimedOut:
        return fail(session.peerClosed ? closedBeforeLog : "Attendance buffer read timed out on %1:%2.");
    case ZkLogDownload::Unsupported:
    case ZkLogDownload::Refused:
        return fail("Failed to decode attendance buffer from %1:%2.");
    }

    const bool cut = !out.cutOff.isEmpty();
    if (cut) {
        // The link is in no state for a goodbye.
        session.socket.abort();
    } else {
        session.send(ZkCommand::CloseSession);
        session.socket.disconnectFromHost();
    }

    if (download.resumed) {
        out.reading = readAttendanceLogRest(download.data.mid(before.check.size()), before.recordSize, !cut,
            before.recordSize > 0 ? (before.offset - before.prefixSize) / before.recordSize : 0);
    } else {
        out.reading = cut ? readAttendanceLogStart(download.data, download.announced, recordCount)
                          : readAttendanceLog(download.data, recordCount);
    }
    out.keepPoint = resumePointAfter(download, out.reading, before, &out.point);
    out.pointMoved = out.keepPoint
        && (!request.resumePoints.contains(out.terminalId) || out.point.toJson() != before.toJson());
    if (cut)
        out.cutNote = cutNoteFor(download, out.point, before, out.keepPoint);
    if (out.reading.ok)
        out.lostNote = lostNoteFor(download, out.reading, before);
    if (cut && (!out.reading.ok || out.reading.punches.isEmpty())) {
        out.failure = out.cutOff + out.cutNote;
        return out;
    }
    if (!out.reading.ok) {
        // Nothing is stored from a log that cannot be read as a whole.
        out.failure = unreadableLogText(out.reading, request.host, request.port);
        return out;
    }
    return out;
}

// The punches of a downloaded log to store, on the download's thread: each
// once, and on a connection of the thread's own, without those the punch
// log holds already, and the school's first year when a punch needs it. A
// log read again whole (a terminal without the buffered read) is mostly
// punches stored before; dropping them here spares the window's thread, and
// the second sync that finds nothing new reads neither the year nor more.
// The window's thread still looks for each punch in the punch log as it
// stores it: another punch may have been logged meanwhile.
void screenNewPunches(const TerminalDownloadRequest &request, TerminalDownload &download)
{
    const QString stampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QSet<QPair<QString, QString>> seen;
    QString earliest;
    QString latest;
    for (TerminalPunchEvent punch : std::as_const(download.reading.punches)) {
        // Read at this computer's time, on the user's word.
        if (download.shifted != 0)
            punch.timestamp = punch.timestamp.addSecs(-download.shifted);
        PunchToStore next{punch, punch.timestamp.toString(stampFormat)};
        if (seen.contains({punch.deviceUserId.trimmed(), next.stamp}))
            continue;
        seen.insert({punch.deviceUserId.trimmed(), next.stamp});
        if (earliest.isEmpty() || next.stamp < earliest)
            earliest = next.stamp;
        if (latest.isEmpty() || next.stamp > latest)
            latest = next.stamp;
        download.toStore.append(std::move(next));
    }
    // A punch before the first of January of the latest year the first
    // year can be is the only one the year's scan of the marks and the
    // ledger can refuse; without one the year is not read.
    const int latestFirstYear = DatabaseManager::latestFirstAcademicYear(request.currentYear);
    const QString yearBegins = QDate(latestFirstYear, 1, 1).toString(QStringLiteral("yyyy-MM-dd"));
    const auto yearNeeded = [&] {
        return std::any_of(download.toStore.cbegin(), download.toStore.cend(),
            [&](const PunchToStore &p) { return p.stamp < yearBegins; });
    };
    // A school kept in memory (a test's) has no file another connection
    // could read: the window's thread looks for the punches (and reads the
    // year) as it stores them.
    if (!download.toStore.isEmpty() && QFileInfo::exists(request.schoolPath)) {
        readOnOwnConnection(
            request.schoolPath, QStringLiteral("terminal_sync"), [&](const QSqlDatabase &database) {
                QSet<QPair<QString, QString>> logged;
                // A read that fails drops nothing: the window's thread looks
                // again.
                if (DatabaseManager::biometricPunchesLoggedOn(database, earliest, latest, &logged)
                    && !logged.isEmpty()) {
                    download.toStore.removeIf([&](const PunchToStore &p) {
                        return logged.contains({p.punch.deviceUserId.trimmed(), p.stamp});
                    });
                }
                if (yearNeeded())
                    download.firstYear = DatabaseManager::firstAcademicYearOn(database, request.currentYear);
            });
    }
    if (download.firstYear == 0 && !yearNeeded())
        download.firstYear = latestFirstYear;
}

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

// The longest a step of storing holds the window's thread, and the most
// punches one transaction takes. Each step's commit writes the index pages
// its punches touched once more, so shorter steps cost the whole sync more:
// steps of 8 ms doubled the window's CPU time for a log of 5,000 punches.
constexpr int kStoreStepMs = 15;
constexpr int kStoreStepPunches = 400;
// How often the progress is told.
constexpr int kProgressEveryMs = 100;

} // namespace

// A sync's own state, from its start to its end.
struct TerminalSyncState
{
    QString host;
    quint16 port = 0;
    QString endpoint;
    std::shared_ptr<TerminalSyncControl> control = std::make_shared<TerminalSyncControl>();
    std::shared_ptr<TerminalDownloadRequest> request;
    std::shared_ptr<TerminalDownload> download;
    QPointer<QThread> worker;
    quint64 generation = 0;
    // Who the punches are stored for: the user or portal caller who asked.
    UserAccount actor;
    // Refused before it started: finishes with this sentence.
    QString refusal;
    bool finished = false;
    // Storing: the next punch, what was stored, and the point written with
    // the last punches.
    int next = 0;
    TerminalSyncResult result;
    bool storing = false;
    // Since the progress was last told while storing.
    QElapsedTimer sinceProgress;
    bool storeStopped = false;
};

TerminalSyncJob::TerminalSyncJob(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<TerminalSyncState>())
{
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressEveryMs);
    connect(m_progressTimer, &QTimer::timeout, this, &TerminalSyncJob::pollProgress);
}

TerminalSyncJob::~TerminalSyncJob()
{
    // A sync cut short by the program's end: the download stops at once.
    d->control->cancel = true;
    if (d->worker)
        d->worker->wait();
}

void BiometricDeviceManager::endThreads()
{
    // A download cut short by the program's end stops at once; its job is
    // not finished (nobody is left to hear it).
    for (TerminalSyncJob *job : findChildren<TerminalSyncJob *>(Qt::FindDirectChildrenOnly)) {
        job->d->control->cancel = true;
        if (job->d->worker)
            job->d->worker->wait();
    }
    demoTerminal.reset();
}

void TerminalSyncJob::cancel()
{
    // A stop during the download ends the download, and what arrived whole
    // is stored all the same; one during the storing ends the storing.
    if (d->storing)
        d->storeStopped = true;
    else
        d->control->cancel = true;
}

bool TerminalSyncJob::isFinished() const
{
    return d->finished;
}

QString TerminalSyncJob::endpoint() const
{
    return d->endpoint;
}

void TerminalSyncJob::pollProgress()
{
    const qint64 done = d->control->done.load();
    const qint64 total = d->control->total.load();
    if (done == m_lastDone && total == m_lastTotal)
        return;
    m_lastDone = done;
    m_lastTotal = total;
    emit progressChanged(done, total, d->control->records.load());
}

TerminalSyncJob *BiometricDeviceManager::newSyncJob(const QString &host, quint16 port)
{
    auto *job = new TerminalSyncJob(this);
    job->d->host = host;
    job->d->port = port;
    job->d->endpoint = QStringLiteral("%1:%2").arg(host, QString::number(port));
    return job;
}

bool BiometricDeviceManager::isTerminalSyncRunning() const
{
    return m_runningSync != nullptr;
}

TerminalSyncJob *BiometricDeviceManager::startConfiguredTerminalSync()
{
    QString host;
    quint16 port = 0;
    terminalEndpoint(&host, &port);
    if (!host.isEmpty())
        return startTerminalSync(host, port);
    TerminalSyncJob *job = newSyncJob(host, port);
    job->d->refusal = QStringLiteral("No attendance terminal IP address is configured yet. Open %1 to set "
                                     "your device IP and port (default 4370).")
                          .arg(PageNames::pointer(PageTarget::AttendanceDevices));
    QTimer::singleShot(0, job, [this, job] { finishSync(job, {}, job->d->refusal); });
    return job;
}

TerminalSyncJob *BiometricDeviceManager::startTerminalSync(
    const QString &host, quint16 port, qint64 shiftBySeconds)
{
    TerminalSyncJob *job = newSyncJob(host, port);
    if (m_runningSync) {
        // Two syncs of one terminal would store each other's punches twice
        // over, or wait on each other's session.
        job->d->refusal = QStringLiteral("A sync of the attendance terminal at %1 is already running; the "
                                         "punches it reads are stored when it ends.")
                              .arg(m_runningSync->endpoint());
        QTimer::singleShot(0, job, [this, job] { finishSync(job, {}, job->d->refusal); });
        return job;
    }
    m_runningSync = job;
    TerminalSyncState &state = *job->d;
    DatabaseManager &db = DatabaseManager::instance();
    state.generation = db.openGeneration();
    state.actor = db.actingUser();
    auto request = std::make_shared<TerminalDownloadRequest>();
    request->host = host;
    request->port = port;
    request->timeouts = m_terminalTimeouts;
    request->deadlineMs = m_syncDeadlineMs;
    request->maxBytes = m_maxDownloadBytes;
    bool ok = false;
    request->commKey = db.setting(QStringLiteral("biometric_comm_key")).toInt(&ok);
    if (!ok)
        request->commKey = 0;
    terminalEndpoint(&request->configuredHost, &request->configuredPort);
    request->schoolPath = db.dbPath();
    request->currentYear = db.currentAcademicYear();
    request->shiftBySeconds = shiftBySeconds;
    const QJsonObject points
        = QJsonDocument::fromJson(db.setting(QString::fromLatin1(kResumeSetting)).toUtf8()).object();
    for (auto it = points.begin(); it != points.end(); ++it) {
        const TerminalResumePoint point = TerminalResumePoint::fromJson(it.value().toObject());
        // Punches gone from the punch log since (a log emptied by hand) are
        // read again: the log is read from its start, as it is when the
        // punch log cannot be read to tell.
        if (!point.lastStamp.isEmpty()) {
            QSet<QPair<QString, QString>> logged;
            if (!db.biometricPunchesLogged(point.lastStamp, point.lastStamp, &logged)
                || !logged.contains({point.lastUser, point.lastStamp}))
                continue;
        }
        request->resumePoints.insert(it.key(), point);
    }
    state.request = request;
    state.download = std::make_shared<TerminalDownload>();

    QThread *worker = QThread::create([request, control = state.control, download = state.download] {
        *download = downloadTerminalLog(*request, *control);
        if (download->failure.isEmpty())
            screenNewPunches(*request, *download);
    });
    worker->setObjectName(QStringLiteral("terminalSync"));
    state.worker = worker;
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // The download may end while another action's steps run (a batch in
    // its open transaction, which hands the event loop posted calls): the
    // punches are stored once it has ended, or they would be rolled back
    // with it while counted as stored.
    connect(worker, &QThread::finished, job,
        [this, job] { ActionSteps::whenIdle(kSyncDownloaded, job, [this, job] { downloadFinished(job); }); });
    job->m_progressTimer->start();
    worker->start();
    return job;
}

void BiometricDeviceManager::downloadFinished(TerminalSyncJob *job)
{
    // A log read to its end while the school is being replaced is stored
    // (or refused as another school's) once a school stands.
    if (SchoolReplacement::inProgress()) {
        SchoolReplacement::whenSettled(job, [this, job] { downloadFinished(job); });
        return;
    }
    job->m_progressTimer->stop();
    job->pollProgress();
    TerminalSyncState &state = *job->d;
    const TerminalDownload &download = *state.download;
    if (!download.failure.isEmpty()) {
        TerminalSyncResult none;
        none.cancelled = download.cancelled;
        none.clockApartSeconds = download.clockApart;
        finishSync(job, none, download.failure);
        return;
    }
    // Another school opened while the log came: its punches are not this
    // school's to store.
    if (DatabaseManager::instance().openGeneration() != state.generation) {
        finishSync(job, {},
            QStringLiteral("Another school file was opened while the log of %1 was read; nothing was "
                           "stored. Sync again to store its punches.")
                .arg(state.endpoint));
        return;
    }
    state.storing = true;
    emit job->storing(int(download.toStore.size()));
    storeStep(job);
}

bool BiometricDeviceManager::storeNextPunches(TerminalSyncState &state, QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    // Each punch names its learner by the PIN's key: looked up in the keys
    // made before the transaction, not by a key made for every enrolment
    // at each punch inside it.
    db.keepEnrolledPinsCurrent();
    TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
    if (!tx.started(error))
        return false;
    const TerminalDownload &download = *state.download;
    const QList<PunchToStore> &punches = download.toStore;
    // The repeat memory follows the database: punches that are undone leave
    // it as it was.
    const QMap<int, QDateTime> before = lastPunchByLearner;
    // The school's first year: the one held while nothing it is read from
    // was written since (here or at another desk; the sync's own writes are
    // none of it), else the one the sync read off the window's thread as it
    // began (reading it scans the marks and the ledger), else read now.
    const int *held = heldFirstYear();
    const int firstYear = held ? *held : download.firstYear > 0 ? download.firstYear : firstAcademicYear();
    const int end = std::min<int>(int(punches.size()), state.next + kStoreStepPunches);
    QString earliest;
    QString latest;
    for (int i = state.next; i < end; ++i) {
        const QString &stamp = punches.at(i).stamp;
        if (earliest.isEmpty() || stamp < earliest)
            earliest = stamp;
        if (latest.isEmpty() || stamp > latest)
            latest = stamp;
    }
    QSet<QPair<QString, QString>> logged;
    if (end > state.next && !db.biometricPunchesLogged(earliest, latest, &logged, error))
        return false;
    const QString deviceName = QStringLiteral("ZKTeco Terminal (%1)").arg(state.endpoint);
    // The user's word that moved every punch is kept with the first of them.
    if (state.next == 0 && download.shifted != 0 && end > 0
        && !db.logAudit(QStringLiteral("TERMINAL_CLOCK_SHIFT"),
            QStringLiteral("Punches of attendance terminal %1 read moved by %2 seconds (its clock stood %3) "
                           "on the user's word")
                .arg(state.endpoint, QString::number(download.shifted),
                    terminalClockApartText(download.shifted)),
            error))
        return false;
    QList<BiometricPunchLogRecord> applied;
    QElapsedTimer step;
    step.start();
    int next = state.next;
    while (next < end && (next == state.next || step.elapsed() < kStoreStepMs)) {
        const TerminalPunchEvent &punch = punches.at(next).punch;
        BiometricPunchLogRecord record;
        record.deviceName = deviceName;
        record.deviceEndpoint = state.endpoint;
        record.deviceUserId = punch.deviceUserId.trimmed();
        record.verifyMode = punch.verifyMode.isEmpty() ? QStringLiteral("FINGERPRINT") : punch.verifyMode;
        record.punchTimestamp = punches.at(next++).stamp;
        record.terminalId = download.terminalId;
        // A punch applied before (by an earlier sync, or read twice from
        // the log) is left alone, so a teacher's later correction stands
        // and the log holds each punch once. The same user at the same
        // second is the same punch whatever address or serial number the
        // log came by: a terminal reached at a new address (or without a
        // serial) must not replay its log over a teacher's correction.
        const QPair<QString, QString> key{record.deviceUserId, record.punchTimestamp};
        if (logged.contains(key))
            continue;
        logged.insert(key);
        if (!applyPunch(record, punch.timestamp, firstYear, error)) {
            lastPunchByLearner = before;
            return false;
        }
        applied.append(record);
    }
    // The point the next sync reads on from goes with the last punches
    // before it: it never passes punches that are not stored.
    if (next >= punches.size() && download.pointMoved) {
        QJsonObject points
            = QJsonDocument::fromJson(db.setting(QString::fromLatin1(kResumeSetting)).toUtf8()).object();
        points.insert(download.terminalId, download.point.toJson());
        if (!db.setSettings({{QString::fromLatin1(kResumeSetting),
                                QString::fromUtf8(QJsonDocument(points).toJson(QJsonDocument::Compact))}},
                error)) {
            lastPunchByLearner = before;
            return false;
        }
    }
    if (!tx.commit(error)) {
        lastPunchByLearner = before;
        return false;
    }
    state.next = next;
    for (const BiometricPunchLogRecord &record : std::as_const(applied)) {
        ++state.result.stored;
        if (record.mappedPersonId > 0)
            ++state.result.matched;
        if (record.attendanceAction.startsWith(QLatin1String("CORRECTED_")))
            ++state.result.corrected;
        emit punchProcessed(record);
    }
    return true;
}

void BiometricDeviceManager::storeStep(TerminalSyncJob *job)
{
    TerminalSyncState &state = *job->d;
    const TerminalDownload &download = *state.download;
    const int total = int(download.toStore.size());
    QString error;
    bool stepStored = false;
    if (DatabaseManager::instance().openGeneration() == state.generation) {
        const ActingUserScope scope(state.actor);
        stepStored = storeNextPunches(state, &error);
    } else {
        error = QStringLiteral("another school file was opened.");
    }
    if (!stepStored) {
        QString text = QStringLiteral("Failed to record the attendance punches from %1: %2")
                           .arg(state.endpoint, error);
        if (state.result.stored > 0) {
            text += QStringLiteral(" %1 of the punches read were stored before it; the next sync stores the "
                                   "rest.")
                        .arg(QString::number(state.result.stored));
            emit terminalSyncCompleted(state.result.stored, state.result.matched, text);
        }
        finishSync(job, state.result, text);
        return;
    }
    const bool stopped = state.storeStopped && state.next < total;
    if (state.next < total && !stopped) {
        // Told about ten times a second, as the download's is: a box that
        // redraws for every step would cost the window as much as a step.
        if (!state.sinceProgress.isValid() || state.sinceProgress.elapsed() >= kProgressEveryMs) {
            state.sinceProgress.start();
            emit job->progressChanged(state.next, total, true);
        }
        // The window handles what came meanwhile before the next step: a
        // timer, not a posted call, which would come before the window's
        // own timers every time. An action begun meanwhile (its question
        // open inside its transaction runs timers) is waited for: the step
        // would write into its transaction and be undone with it while the
        // sync counts the punches stored.
        QTimer::singleShot(1, Qt::PreciseTimer, job,
            [this, job] { ActionSteps::whenIdle(kSyncStoreStep, job, [this, job] { storeStep(job); }); });
        return;
    }

    TerminalSyncResult result = state.result;
    result.shiftedBySeconds = download.shifted;
    result.complete = download.cutOff.isEmpty() && !stopped;
    result.cancelled = download.cancelled || stopped;
    QString text = terminalSyncText(result, state.endpoint);
    const AttendanceLogReading &reading = download.reading;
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
        text += QStringLiteral(" Records that are no punch, left out: %1.").arg(badRecordsText(reading));
    }
    text += countNoteFor(reading);
    text += download.lostNote;
    if (download.shifted != 0) {
        text += QStringLiteral(
            " Each punch was moved to this computer's time by the terminal's difference (%1), as you chose.")
                    .arg(terminalClockApartText(download.shifted));
    }
    if (!download.cutOff.isEmpty())
        text = download.cutOff + QStringLiteral(" The punches read whole before it were stored. ") + text
            + download.cutNote;
    if (stopped) {
        text += QStringLiteral(" Stopped by the user while storing: %1 of the %2 new punches read were not "
                               "stored; the next sync stores them.")
                    .arg(QString::number(total - state.next), QString::number(total));
    }
    emit terminalSyncCompleted(result.stored, result.matched, text);
    finishSync(job, result, text);
}

void BiometricDeviceManager::finishSync(
    TerminalSyncJob *job, const TerminalSyncResult &result, const QString &summary)
{
    if (job->d->finished)
        return;
    job->d->finished = true;
    if (m_runningSync == job)
        m_runningSync = nullptr;
    job->m_progressTimer->stop();
    emit job->finished(result, summary);
    job->deleteLater();
}

} // namespace orvanta
