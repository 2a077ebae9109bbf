#include "core/devices/DemoAttendanceTerminal.h"

#include "core/devices/ZkProtocol.h"
#include "core/platform/Clock.h"

#include <QHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <memory>

namespace orvanta {

namespace {

const QByteArray kReadyBanner("ZKTECO-K40-PRO-READY");
constexpr qint32 kDemoUserCapacity = 3000;
constexpr qint32 kDemoRecordCapacity = 100000;
// The pause between the frames of one answer, and the wait for each to
// leave.
constexpr unsigned long kFrameGapMs = 20;
constexpr int kFrameWriteMs = 1000;

void appendDemoU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// A text field of fixed width, zero-padded (and cut when longer).
QByteArray demoField(const QString &text, int width)
{
    QByteArray field = text.toLatin1().left(width);
    field.append(QByteArray(width - field.size(), '\0'));
    return field;
}

// The punches of the demo's lines, read by the same rule as a terminal's
// text log, so the demo never serves a punch the sync would refuse (a year
// a record cannot hold, an empty user id).
QList<TerminalPunchEvent> demoPunchesOf(const QStringList &lines)
{
    return readAttendanceTextLines(lines.join(QLatin1Char('\n'))).punches;
}

// Every user id in order of first punch, and each user's number (its place
// + 1), looked up by hash: a log of thousands of users is served at once.
struct DemoUsers
{
    QStringList ids;
    QHash<QString, quint16> numbers;
};

DemoUsers demoUsersOf(const QList<TerminalPunchEvent> &punches)
{
    DemoUsers users;
    for (const TerminalPunchEvent &punch : punches) {
        if (users.numbers.contains(punch.deviceUserId))
            continue;
        users.ids.append(punch.deviceUserId);
        users.numbers.insert(punch.deviceUserId, quint16(users.ids.size()));
    }
    return users;
}

// A terminal's tables start with their byte count.
QByteArray demoTable(const QByteArray &records)
{
    QByteArray table;
    appendDemoU32(table, quint32(records.size()));
    return table + records;
}

// 40-byte records: user number, user id, verify type, time, punch type
// (check-in), reserved.
QByteArray demoAttendanceTable(const QList<TerminalPunchEvent> &punches, const DemoUsers &users)
{
    QByteArray records;
    records.reserve(punches.size() * kZkLongAttendanceRecord);
    for (const TerminalPunchEvent &punch : punches) {
        QByteArray record(2, '\0');
        qToLittleEndian(users.numbers.value(punch.deviceUserId), record.data());
        record += demoField(punch.deviceUserId, 24);
        record += char(verifyTypeForName(punch.verifyMode));
        appendDemoU32(record, encodeZkTime(punch.timestamp));
        record += QByteArray(kZkLongAttendanceRecord - record.size(), '\0');
        records += record;
    }
    return demoTable(records);
}

// 72-byte records: user number, privilege, password, name, card number,
// group, user id.
QByteArray demoUserTable(const QStringList &users)
{
    QByteArray records;
    for (int i = 0; i < users.size(); ++i) {
        QByteArray record(2, '\0');
        qToLittleEndian(quint16(i + 1), record.data());
        record += '\0';
        record += QByteArray(8, '\0');
        record += demoField(users.at(i), 24);
        appendDemoU32(record, 0);
        record += '\0';
        record += demoField(QStringLiteral("1"), 7);
        record += '\0';
        record += demoField(users.at(i), 24);
        records += record;
    }
    return demoTable(records);
}

// Twenty counters and three of faces: users, fingerprints, records, cards,
// then the capacities and what is left of them.
QByteArray demoDeviceInfo(qint32 users, qint32 records)
{
    qint32 counters[23] = {};
    counters[4] = users;
    counters[8] = records;
    counters[15] = kDemoUserCapacity;
    counters[16] = kDemoRecordCapacity;
    counters[18] = kDemoUserCapacity - users;
    counters[19] = kDemoRecordCapacity - records;
    QByteArray data;
    for (qint32 counter : counters)
        appendDemoU32(data, quint32(counter));
    return data;
}

} // namespace

// What the terminal keeps per client: bytes not yet read as a frame, and
// the answer prepared by a buffered read until the client frees it.
struct DemoAttendanceTerminal::Connection
{
    QByteArray inbox;
    QByteArray prepared;
};

DemoAttendanceTerminal::DemoAttendanceTerminal() = default;

DemoAttendanceTerminal::~DemoAttendanceTerminal()
{
    if (isRunning()) {
        quit();
        wait();
    }
}

void DemoAttendanceTerminal::run()
{
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            auto connection = std::make_shared<Connection>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                [this, socket, connection] { answer(socket, *connection); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Small frames are sent when written, not held back to be joined.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
    });
    {
        QMutexLocker lock(&m_mutex);
        m_server = &server;
    }
    m_serverReady.release();
    exec();
    QMutexLocker lock(&m_mutex);
    m_server = nullptr;
    m_listening = false;
}

void DemoAttendanceTerminal::runOnServerThread(const std::function<void()> &work)
{
    if (!isRunning()) {
        start();
        // The server is made by run(); wait until it exists.
        m_serverReady.acquire();
    }
    QTcpServer *server = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        server = m_server;
    }
    QMetaObject::invokeMethod(server, work, Qt::BlockingQueuedConnection);
}

bool DemoAttendanceTerminal::listen(quint16 port)
{
    bool listening = false;
    quint16 bound = 0;
    runOnServerThread([this, port, &listening, &bound] {
        if (m_server->isListening()) {
            listening = true;
        } else {
            listening = m_server->listen(QHostAddress::LocalHost, port)
                || m_server->listen(QHostAddress::LocalHost, 0);
        }
        bound = m_server->serverPort();
    });
    QMutexLocker lock(&m_mutex);
    m_listening = listening;
    if (listening)
        m_port = bound;
    return listening;
}

void DemoAttendanceTerminal::close()
{
    if (!isRunning())
        return;
    runOnServerThread([this] { m_server->close(); });
    QMutexLocker lock(&m_mutex);
    m_listening = false;
}

bool DemoAttendanceTerminal::isListening() const
{
    QMutexLocker lock(&m_mutex);
    return m_listening;
}

quint16 DemoAttendanceTerminal::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

void DemoAttendanceTerminal::setDefaultPort(quint16 port)
{
    QMutexLocker lock(&m_mutex);
    if (!m_listening)
        m_port = port;
}

QStringList DemoAttendanceTerminal::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void DemoAttendanceTerminal::appendLine(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_lines.append(line);
}

void DemoAttendanceTerminal::answer(QTcpSocket *socket, Connection &connection)
{
    // Frames may arrive split or several at once; each whole one is answered.
    connection.inbox.append(socket->readAll());
    while (connection.inbox.size() >= 8) {
        if (!connection.inbox.startsWith(zkFrameMagic())) {
            connection.inbox.clear();
            return;
        }
        const qint64 size = 8 + qint64(qFromLittleEndian<quint32>(connection.inbox.constData() + 4));
        // No request of the protocol is large; a client announcing one is
        // not waited for.
        if (size > 64 * 1024) {
            socket->disconnectFromHost();
            return;
        }
        if (connection.inbox.size() < size)
            return;
        const QByteArray frame = connection.inbox.left(size);
        connection.inbox.remove(0, size);
        quint16 command = 0;
        quint16 session = 0;
        quint16 replyId = 0;
        QByteArray data;
        if (!parseZkPacket(frame, &command, &session, &replyId, &data))
            continue;
        const QList<QByteArray> frames = reply(connection, command, session, replyId, data);
        for (qsizetype i = 0; i < frames.size(); ++i) {
            // Each frame goes out on its own, as a terminal sends it: client
            // libraries take one frame per read, and a prepared answer's
            // data and acknowledgement sent together with its size would be
            // lost to them. A moment between the frames keeps them apart on
            // the client's side as well.
            if (i > 0)
                QThread::msleep(kFrameGapMs);
            socket->write(frames.at(i));
            socket->flush();
            socket->waitForBytesWritten(kFrameWriteMs);
        }
        if (command == ZkCommand::CloseSession) {
            socket->disconnectFromHost();
            return;
        }
    }
}

QList<QByteArray> DemoAttendanceTerminal::reply(
    Connection &connection, quint16 command, quint16 session, quint16 replyId, const QByteArray &data) const
{
    const auto ack = [&](const QByteArray &payload = {}) {
        return buildZkPacket(ZkCommand::Acknowledge, session, replyId, payload);
    };
    const auto error = [&] { return QList<QByteArray>{buildZkPacket(ZkCommand::Error, session, replyId)}; };
    // A prepared answer: its size in the 8-byte form terminals use (the
    // size, then a word of zeros), the data, then the acknowledgement, each
    // a frame of its own.
    const auto prepared = [&](const QByteArray &payload) {
        QByteArray size;
        appendDemoU32(size, quint32(payload.size()));
        appendDemoU32(size, 0);
        return QList<QByteArray>{buildZkPacket(ZkCommand::PrepareData, session, replyId, size),
            buildZkPacket(ZkCommand::DataChunk, session, replyId, payload), ack()};
    };
    // The log is read from the lines only by the commands that answer from
    // it, not for every piece of a prepared answer.
    QList<TerminalPunchEvent> punches;
    DemoUsers users;
    if (command == ZkCommand::DeviceInfo || command == ZkCommand::ReadAttendanceLog
        || command == ZkCommand::PrepareBuffer) {
        punches = demoPunchesOf(lines());
        users = demoUsersOf(punches);
    }
    switch (command) {
    case ZkCommand::OpenSession:
        return {buildZkPacket(ZkCommand::Acknowledge, sessionId, replyId, kReadyBanner)};
    case ZkCommand::CloseSession:
        return {ack()};
    case ZkCommand::DeviceInfo:
        return {ack(demoDeviceInfo(qint32(users.ids.size()), qint32(punches.size())))};
    case ZkCommand::ReadTime: {
        // The terminal's clock, packed as its records are.
        QByteArray time;
        qint64 offset = 0;
        {
            const QMutexLocker lock(&m_mutex);
            offset = m_clockOffset;
        }
        appendDemoU32(time, encodeZkTime(Clock::now().addSecs(offset)));
        return {ack(time)};
    }
    case ZkCommand::ReadAttendanceLog:
        // Prepared and sent in data frames, as terminals answer it.
        return prepared(demoAttendanceTable(punches, users));
    case ZkCommand::PrepareBuffer: {
        const quint16 table = data.size() >= 3 ? qFromLittleEndian<quint16>(data.constData() + 1) : 0;
        if (table == ZkCommand::ReadAttendanceLog)
            connection.prepared = demoAttendanceTable(punches, users);
        else if (table == ZkCommand::ReadUsers)
            connection.prepared = demoUserTable(users.ids);
        else
            return error();
        QByteArray answer(1, '\0');
        appendDemoU32(answer, quint32(connection.prepared.size()));
        return {ack(answer)};
    }
    case ZkCommand::ReadBuffer: {
        if (data.size() < 8)
            return error();
        const quint32 start = qFromLittleEndian<quint32>(data.constData());
        const quint32 size = qFromLittleEndian<quint32>(data.constData() + 4);
        if (size == 0 || qint64(start) + size > connection.prepared.size())
            return error();
        // As terminals answer it, and as client libraries expect it: the
        // size of the piece, the piece, then the acknowledgement.
        return prepared(connection.prepared.mid(start, size));
    }
    case ZkCommand::EnableDevice:
    case ZkCommand::DisableDevice:
    case ZkCommand::RefreshData:
        // Clients lock the keypad around a read and unlock it after; the
        // demo has no keypad to lock.
        return {ack()};
    case ZkCommand::FreeData:
        connection.prepared.clear();
        return {ack()};
    default:
        return {buildZkPacket(ZkCommand::UnknownCommand, session, replyId)};
    }
}

void DemoAttendanceTerminal::setClockOffset(qint64 seconds)
{
    const QMutexLocker lock(&m_mutex);
    m_clockOffset = seconds;
}

} // namespace orvanta
