#include "core/devices/DemoAttendanceTerminal.h"

#include "core/devices/ZkProtocol.h"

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

struct DemoPunch
{
    QString userId;
    QString verifyMode;
    QDateTime time;
};

QList<DemoPunch> demoPunchesOf(const QStringList &lines)
{
    QList<DemoPunch> punches;
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < 3)
            continue;
        const QDateTime time = QDateTime::fromString(fields.at(2), Qt::ISODate);
        if (!time.isValid() || time.date().year() < 2000)
            continue;
        punches.append(DemoPunch{fields.at(0), fields.at(1), time});
    }
    return punches;
}

// Every user id in order of first punch, and each user's number (its place
// + 1), looked up by hash: a log of thousands of users is served at once.
struct DemoUsers
{
    QStringList ids;
    QHash<QString, quint16> numbers;
};

DemoUsers demoUsersOf(const QList<DemoPunch> &punches)
{
    DemoUsers users;
    for (const DemoPunch &punch : punches) {
        if (users.numbers.contains(punch.userId))
            continue;
        users.ids.append(punch.userId);
        users.numbers.insert(punch.userId, quint16(users.ids.size()));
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
QByteArray demoAttendanceTable(const QList<DemoPunch> &punches, const DemoUsers &users)
{
    QByteArray records;
    records.reserve(punches.size() * kZkLongAttendanceRecord);
    for (const DemoPunch &punch : punches) {
        QByteArray record(2, '\0');
        qToLittleEndian(users.numbers.value(punch.userId), record.data());
        record += demoField(punch.userId, 24);
        record += char(verifyTypeForName(punch.verifyMode));
        appendDemoU32(record, encodeZkTime(punch.time));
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
        socket->write(reply(connection, command, session, replyId, data));
        if (command == ZkCommand::CloseSession) {
            socket->disconnectFromHost();
            return;
        }
    }
}

QByteArray DemoAttendanceTerminal::reply(
    Connection &connection, quint16 command, quint16 session, quint16 replyId, const QByteArray &data) const
{
    const auto ack = [&](const QByteArray &payload = {}) {
        return buildZkPacket(ZkCommand::Acknowledge, session, replyId, payload);
    };
    // The log is read from the lines only by the commands that answer from
    // it, not for every piece of a prepared answer.
    QList<DemoPunch> punches;
    DemoUsers users;
    if (command == ZkCommand::DeviceInfo || command == ZkCommand::ReadAttendanceLog
        || command == ZkCommand::PrepareBuffer) {
        punches = demoPunchesOf(lines());
        users = demoUsersOf(punches);
    }
    switch (command) {
    case ZkCommand::OpenSession:
        return buildZkPacket(ZkCommand::Acknowledge, sessionId, replyId, kReadyBanner);
    case ZkCommand::CloseSession:
        return ack();
    case ZkCommand::DeviceInfo:
        return ack(demoDeviceInfo(qint32(users.ids.size()), qint32(punches.size())));
    case ZkCommand::ReadAttendanceLog: {
        // Prepared and sent in data frames, as terminals answer it.
        const QByteArray table = demoAttendanceTable(punches, users);
        QByteArray size;
        appendDemoU32(size, quint32(table.size()));
        return buildZkPacket(ZkCommand::PrepareData, session, replyId, size)
            + buildZkPacket(ZkCommand::DataChunk, session, replyId, table) + ack();
    }
    case ZkCommand::PrepareBuffer: {
        const quint16 table = data.size() >= 3 ? qFromLittleEndian<quint16>(data.constData() + 1) : 0;
        if (table == ZkCommand::ReadAttendanceLog)
            connection.prepared = demoAttendanceTable(punches, users);
        else if (table == ZkCommand::ReadUsers)
            connection.prepared = demoUserTable(users.ids);
        else
            return buildZkPacket(ZkCommand::Error, session, replyId);
        QByteArray answer(1, '\0');
        appendDemoU32(answer, quint32(connection.prepared.size()));
        return ack(answer);
    }
    case ZkCommand::ReadBuffer: {
        if (data.size() < 8)
            return buildZkPacket(ZkCommand::Error, session, replyId);
        const quint32 start = qFromLittleEndian<quint32>(data.constData());
        const quint32 size = qFromLittleEndian<quint32>(data.constData() + 4);
        if (size == 0 || qint64(start) + size > connection.prepared.size())
            return buildZkPacket(ZkCommand::Error, session, replyId);
        // As terminals answer it, and as client libraries expect it: the
        // size of the piece, the piece, then the acknowledgement.
        QByteArray pieceSize;
        appendDemoU32(pieceSize, size);
        return buildZkPacket(ZkCommand::PrepareData, session, replyId, pieceSize)
            + buildZkPacket(ZkCommand::DataChunk, session, replyId, connection.prepared.mid(start, size))
            + ack();
    }
    case ZkCommand::EnableDevice:
    case ZkCommand::DisableDevice:
    case ZkCommand::RefreshData:
        // Clients lock the keypad around a read and unlock it after; the
        // demo has no keypad to lock.
        return ack();
    case ZkCommand::FreeData:
        connection.prepared.clear();
        return ack();
    default:
        return buildZkPacket(ZkCommand::UnknownCommand, session, replyId);
    }
}

} // namespace orvanta
