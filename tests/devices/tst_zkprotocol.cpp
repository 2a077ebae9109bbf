#include "core/devices/ZkProtocol.h"
#include "core/platform/Clock.h"
#include "devices/ZkTestTerminal.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// "user|mode|yyyy-MM-dd HH:mm:ss" for each punch, then "refused" when the
// log cannot be read (with "implausible" when its records do not read as
// punches), "skipped N" for text lines of fewer than three fields and
// "unreadable N" when N lines or records of a log read were left out as no
// punch, "not text N" for text lines holding bytes that are not text.
QStringList decodedPunches(const QByteArray &buffer, qint64 recordCount)
{
    QStringList decoded;
    const AttendanceLogReading reading = readAttendanceLog(buffer, recordCount);
    for (const TerminalPunchEvent &punch : reading.punches) {
        decoded << QStringLiteral("%1|%2|%3")
                       .arg(punch.deviceUserId, punch.verifyMode,
                           punch.timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    if (!reading.ok)
        decoded << QStringLiteral("refused");
    if (reading.implausible)
        decoded << QStringLiteral("implausible");
    if (reading.skippedLines > 0)
        decoded << QStringLiteral("skipped %1").arg(reading.skippedLines);
    if (reading.ok && reading.unreadable > 0)
        decoded << QStringLiteral("unreadable %1").arg(reading.unreadable);
    if (reading.notText > 0)
        decoded << QStringLiteral("not text %1").arg(reading.notText);
    // The short form the fuzz target and older callers use agrees.
    bool ok = false;
    int refused = -1;
    const QList<TerminalPunchEvent> punches = decodeAttendanceBuffer(buffer, recordCount, &ok, &refused);
    if (ok != reading.ok || punches.size() != (ok ? reading.punches.size() : 0)
        || refused != (ok ? reading.skippedLines + reading.unreadable + reading.notText : 0))
        decoded << QStringLiteral("decodeAttendanceBuffer disagrees");
    return decoded;
}

} // namespace

class TestZkProtocol : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checksum_data();
    void checksum();
    void framesAsSent_data();
    void framesAsSent();
    void parseRefusesDamagedFrames_data();
    void parseRefusesDamagedFrames();
    void commKey_data();
    void commKey();
    void packedTime_data();
    void packedTime();
    void verifyModes_data();
    void verifyModes();
    void recordLayouts_data();
    void recordLayouts();
    void textLines_data();
    void textLines();
    void logWithoutACountByLengthAndCount_data();
    void logWithoutACountByLengthAndCount();
    void oddRecordCostsOnlyItself_data();
    void oddRecordCostsOnlyItself();
    void startOfACutOffLog_data();
    void startOfACutOffLog();
    void binaryLogWithBarBytesIsNeverReadAsText_data();
    void binaryLogWithBarBytesIsNeverReadAsText();
    void largeRandomLogReadRecordByRecord_data();
    void largeRandomLogReadRecordByRecord();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestZkProtocol::init()
{
    env = std::make_unique<test::TestEnvironment>();
    Clock::setFixed(QDateTime(QDate(2026, 3, 16), QTime(9, 30, 0)));
}

void TestZkProtocol::cleanup()
{
    Clock::reset();
    env.reset();
}

void TestZkProtocol::checksum_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sum");
    QTest::newRow("no bytes") << QByteArray() << 0xFFFF;
    QTest::newRow("one byte") << QByteArray::fromHex("01") << 0xFFFE;
    QTest::newRow("one word") << QByteArray::fromHex("0102") << 0xFDFE;
    // FFFF + 0001 carries round to 0001.
    QTest::newRow("end-around carry") << QByteArray::fromHex("ffff0100") << 0xFFFE;
}

void TestZkProtocol::checksum()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, sum);
    QCOMPARE(int(zkChecksum(bytes)), sum);
}

void TestZkProtocol::framesAsSent_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("session");
    QTest::addColumn<int>("replyId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("open session") << 1000 << 0 << 1 << QByteArray()
                                  << QByteArray::fromHex("5050827d08000000e80316fc00000100");
    QTest::newRow("demo terminal's answer")
        << 2000 << 19248 << 1 << QByteArray("ZKTECO-K40-PRO-READY")
        << QByteArray::fromHex("5050827d1c000000d00774c5304b0100") + QByteArray("ZKTECO-K40-PRO-READY");
}

void TestZkProtocol::framesAsSent()
{
    QFETCH(int, command);
    QFETCH(int, session);
    QFETCH(int, replyId);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, frame);
    QCOMPARE(
        buildZkPacket(quint16(command), quint16(session), quint16(replyId), data).toHex(), frame.toHex());

    // Read back, also with stray bytes behind the frame.
    quint16 c = 0, s = 0, r = 0;
    QByteArray d;
    QVERIFY(parseZkPacket(frame + QByteArray("\x01\x02", 2), &c, &s, &r, &d));
    QCOMPARE(int(c), command);
    QCOMPARE(int(s), session);
    QCOMPARE(int(r), replyId);
    QCOMPARE(d, data);
}

void TestZkProtocol::parseRefusesDamagedFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = buildZkPacket(2000, 7, 3, QByteArray("abc"));
    QByteArray badSum = good;
    badSum[10] = char(badSum[10] ^ 0x01);
    QByteArray lengthSeven = good;
    lengthSeven[4] = 7;
    QByteArray lengthTooLong = good;
    lengthTooLong[4] = char(good.size());
    QByteArray hugeLength = good;
    hugeLength[4] = hugeLength[5] = hugeLength[6] = hugeLength[7] = char(0xFF);
    QByteArray badMagic = good;
    badMagic[0] = 0x51;
    QTest::newRow("checksum byte changed") << badSum;
    QTest::newRow("length field of 7") << lengthSeven;
    QTest::newRow("length beyond the bytes present") << lengthTooLong;
    QTest::newRow("length near 4 GiB") << hugeLength;
    QTest::newRow("wrong magic") << badMagic;
    QTest::newRow("shorter than a header") << good.left(15);
}

void TestZkProtocol::parseRefusesDamagedFrames()
{
    QFETCH(QByteArray, bytes);
    quint16 command = 42;
    QByteArray data("untouched");
    QVERIFY(!parseZkPacket(bytes, &command, nullptr, nullptr, &data));
    QCOMPARE(int(command), 42);
    QCOMPARE(data, QByteArray("untouched"));
}

void TestZkProtocol::commKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("session");
    QTest::addColumn<QByteArray>("value");
    // Worked by hand from the published steps: reverse, add, XOR "ZKSO",
    // swap halves, tick 0x32.
    QTest::newRow("no key, session 0") << 0 << 0 << QByteArray::fromHex("617d3279");
    QTest::newRow("key 1, session 19248") << 1 << 19248 << QByteArray::fromHex("61fd3232");
}

void TestZkProtocol::commKey()
{
    QFETCH(int, key);
    QFETCH(int, session);
    QFETCH(QByteArray, value);
    QCOMPARE(makeZkCommKey(key, quint16(session)).toHex(), value.toHex());
}

void TestZkProtocol::packedTime_data()
{
    QTest::addColumn<quint32>("packed");
    QTest::addColumn<QDateTime>("time");
    QTest::newRow("zero") << 0u << QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    QTest::newRow("31 whole days") << 31u * 86400u << QDateTime(QDate(2000, 2, 1), QTime(0, 0));
    QTest::newRow("a school morning") << test::packZkTime(QDateTime(QDate(2026, 3, 16), QTime(7, 42, 10)))
                                      << QDateTime(QDate(2026, 3, 16), QTime(7, 42, 10));
    QTest::newRow("30 February") << test::packZkTime(2026, 2, 30, 8, 0, 0) << QDateTime();
}

void TestZkProtocol::packedTime()
{
    QFETCH(quint32, packed);
    QFETCH(QDateTime, time);
    QCOMPARE(decodeZkTime(packed), time);
    if (time.isValid())
        QCOMPARE(encodeZkTime(time), packed);
    QCOMPARE(decodeZkTime(0xFFFFFFFFu).date().year(), 2133);
}

void TestZkProtocol::verifyModes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("2") << 2 << "RFID_CARD";
    QTest::newRow("4") << 4 << "RFID_CARD";
    QTest::newRow("3") << 3 << "PIN";
    QTest::newRow("15") << 15 << "FACE";
    QTest::newRow("1") << 1 << "FINGERPRINT";
    QTest::newRow("0") << 0 << "FINGERPRINT";
}

void TestZkProtocol::verifyModes()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QCOMPARE(verifyModeName(quint8(type)), name);
}

void TestZkProtocol::recordLayouts_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("recordCount");     // the terminal's count; -1: not known
    QTest::addColumn<QStringList>("punches"); // "user|mode|yyyy-MM-dd HH:mm:ss"; "refused": fits no layout

    const QDateTime morning(QDate(2026, 3, 16), QTime(7, 42, 10));
    const QByteArray first = test::zkLongRecord(7, "1001", 1, morning);
    const QByteArray second = test::zkLongRecord(8, "", 2, morning.addSecs(60));
    const QByteArray outOfRange = test::zkLongRecord(9, "1003", 1, QDateTime());
    const QStringList both{"1001|FINGERPRINT|2026-03-16 07:42:10", "8|RFID_CARD|2026-03-16 07:43:10"};
    QByteArray fiveShort;
    QStringList fivePunches;
    const int verifyTypes[] = {1, 15, 4, 3, 2};
    const char *const verifyNames[] = {"FINGERPRINT", "FACE", "RFID_CARD", "PIN", "RFID_CARD"};
    for (int i = 0; i < 5; ++i) {
        // User ids past 16 bits, punch types that are not the verify type.
        fiveShort += test::zkShortRecord(quint32(70001 + i), quint8(verifyTypes[i]), morning.addSecs(i), 5);
        fivePunches << QStringLiteral("%1|%2|2026-03-16 07:42:1%3")
                           .arg(70001 + i)
                           .arg(QLatin1String(verifyNames[i]))
                           .arg(i);
    }
    const QStringList refused{"refused"};

    QTest::newRow("prefix of 80 and two records") << test::zkSizePrefix(80) + first + second << 2 << both;
    QTest::newRow("80 bytes of two records by the count") << first + second << 2 << both;
    QTest::newRow("80 bytes of five short records by the count")
        << test::zkSizePrefix(80) + fiveShort << 5 << fivePunches;
    // Both layouts fit 80 bytes; only the long records read as punches.
    QTest::newRow("80 bytes without a count are the layout that reads as punches")
        << first + second << -1 << both;
    QTest::newRow("120 bytes without a count are long records")
        << first + second + first << -1 << both + QStringList{both.first()};
    QTest::newRow("48 bytes without a count are short records")
        << fiveShort.left(48) << -1 << fivePunches.mid(0, 3);
    // A count that fits no layout (a punch made during the sync, a count
    // that is off) leaves the choice to the records.
    QTest::newRow("a count the bytes do not divide into") << first + second << 3 << both;
    QTest::newRow("a count giving a size of no layout") << first + second << 4 << both;
    QTest::newRow("records while the terminal counts none") << first << 0 << both.mid(0, 1);
    QTest::newRow("five short records counted as two long ones")
        << test::zkSizePrefix(80) + fiveShort << 2 << fivePunches;
    QTest::newRow("a time beyond 2099 is skipped")
        << first + outOfRange << 2 << QStringList{"1001|FINGERPRINT|2026-03-16 07:42:10", "unreadable 1"};
    QTest::newRow("no layout fits") << QByteArray(13, '\x01') << -1 << refused;
    QTest::newRow("empty") << QByteArray() << 0 << QStringList();
    QTest::newRow("only the prefix of an empty log") << test::zkSizePrefix(0) << 0 << QStringList();
    // Without the count nothing confirms the layout the length chose, so
    // nearly every record must read as a punch before any is taken; the
    // odd one is left out and counted, by the same checks with a count.
    const QStringList implausible{"refused", "implausible"};
    QTest::newRow("96 bytes of no log without a count") << QByteArray(96, '\xff') << -1 << implausible;
    QTest::newRow("a time beyond 2099 without a count")
        << first + second + outOfRange << -1 << both + QStringList{"unreadable 1"};
    QByteArray strayId = first;
    strayId[20] = 'x'; // a byte after the zero that ends the user id
    QTest::newRow("a user id field with bytes after its end, without a count")
        << strayId + second + first << -1 << QStringList{both.at(1), both.at(0), "unreadable 1"};
    QTest::newRow("the same by the count")
        << strayId + second + first << 3 << QStringList{both.at(1), both.at(0), "unreadable 1"};
    QTest::newRow("short records of user 0 without a count") << test::zkShortRecord(0, 1, morning)
            + fiveShort.left(32) << -1 << fivePunches.mid(0, 2) + QStringList{"unreadable 1"};
    QTest::newRow("one record of user 0 alone") << test::zkShortRecord(0, 1, morning) << -1 << implausible;
    QTest::newRow("16 zero bytes counted as one record") << QByteArray(16, '\0') << 1 << implausible;
    QTest::newRow("a bar but no line falls back to records")
        << test::zkLongRecord(7, "A|B", 3, morning) << 1 << QStringList{"A|B|PIN|2026-03-16 07:42:10"};
    // The last second of 2099 and the first of 2000 are punches; the first
    // of 2100 is not.
    const QByteArray boundary
        = test::zkLongRecord(1, "1001", 1, QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)))
        + test::zkLongRecord(2, "1002", 1, QDateTime(QDate(2100, 1, 1), QTime(0, 0)))
        + test::zkLongRecord(3, "1003", 1, QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1)));
    const QStringList boundaryPunches{
        "1001|FINGERPRINT|2099-12-31 23:59:59", "1003|FINGERPRINT|2000-01-01 00:00:01", "unreadable 1"};
    QTest::newRow("the year boundary, without a count") << boundary << -1 << boundaryPunches;
    QTest::newRow("the year boundary, by the count") << boundary << 3 << boundaryPunches;
    // User ids of every length a long record holds, one to 24 letters (the
    // last with no zero byte at all), as terminals write them: 960 bytes,
    // which both layouts divide.
    QByteArray everyLength;
    QStringList everyLengthPunches;
    for (int length = 1; length <= 24; ++length) {
        const QByteArray id = QByteArray("9876543210ABCDEFGHIJKLMN").left(length);
        everyLength += test::zkLongRecord(quint16(length), id, 1, morning.addSecs(length));
        everyLengthPunches << QStringLiteral("%1|FINGERPRINT|%2")
                                  .arg(QString::fromLatin1(id),
                                      morning.addSecs(length).toString(
                                          QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    QTest::newRow("user ids of 1 to 24 letters, without a count") << everyLength << -1 << everyLengthPunches;
    QTest::newRow("user ids of 1 to 24 letters, by the count") << everyLength << 24 << everyLengthPunches;
    // Ids padded as terminals pad them: spaces before the zero bytes, spaces
    // to the field's end, an id of spaces alone (the user number stands).
    const QByteArray padded = test::zkLongRecord(11, "1001    ", 1, morning)
        + test::zkLongRecord(12, "1002                    ", 1, morning)
        + test::zkLongRecord(13, "      ", 1, morning);
    QTest::newRow("user ids padded with spaces")
        << padded << -1
        << QStringList{"1001|FINGERPRINT|2026-03-16 07:42:10", "1002|FINGERPRINT|2026-03-16 07:42:10",
               "13|FINGERPRINT|2026-03-16 07:42:10"};
    // Short records of users at every width of the 32-bit id, 80 bytes.
    QByteArray widths;
    QStringList widthPunches;
    for (const quint32 user : {1u, 65535u, 65536u, 16777215u, 4294967295u}) {
        widths += test::zkShortRecord(user, 1, morning);
        widthPunches << QStringLiteral("%1|FINGERPRINT|2026-03-16 07:42:10").arg(user);
    }
    QTest::newRow("short records of users 1 to 4294967295, without a count") << widths << -1 << widthPunches;
}

void TestZkProtocol::recordLayouts()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, recordCount);
    QFETCH(QStringList, punches);
    QCOMPARE(decodedPunches(buffer, recordCount), punches);
}

void TestZkProtocol::textLines_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("punches");

    const QByteArray good("1001|FINGERPRINT|2026-03-16T07:42:10\n");
    const QString goodPunch = QStringLiteral("1001|FINGERPRINT|2026-03-16 07:42:10");
    QTest::newRow("lines of the form, blank lines and CRLF")
        << QByteArray(" 1001 | FINGERPRINT |2026-03-16T07:42:10\r\n\n7||2026-03-16T08:19:30\r\n")
        << QStringList{goodPunch, "7||2026-03-16 08:19:30"};
    // Never stamped with the moment of the sync: that would mark somebody
    // present at a time nobody punched.
    QTest::newRow("a time that does not parse is refused, the rest kept")
        << QByteArray("1001|FINGERPRINT|2026-03-16T07:42:10\nRFID-KE-9003|RFID_CARD|not a time\n"
                      "1002|PIN|2026-03-16T07:43:00\n")
        << QStringList{goodPunch, "1002|PIN|2026-03-16 07:43:00", "unreadable 1"};
    QTest::newRow("names in UTF-8") << QByteArray("Zo\xc3\xab|FACE|2026-03-16T07:42:10")
                                    << QStringList{QStringLiteral("Zo\u00eb|FACE|2026-03-16 07:42:10")};
    // One line not of the form costs that line, not the log.
    QTest::newRow("a line of two fields is skipped, the rest kept")
        << good + "short|line\n1002|PIN|2026-03-16T07:43:00"
        << QStringList{goodPunch, "1002|PIN|2026-03-16 07:43:00", "skipped 1"};
    QTest::newRow("further fields are ignored")
        << QByteArray("1001|FINGERPRINT|2026-03-16T07:42:10|extra|more\n") << QStringList{goodPunch};
    QTest::newRow("text of no line of the form is read as text")
        << QByteArray("<html>Service Unavailable</html>\n") << QStringList{"skipped 1"};
    // The bounds records have: a user id and a year from 2000 to 2099.
    QTest::newRow("years 1999 and 2150 and an empty user id are refused")
        << good
            + "1002|PIN|1999-12-31T07:00:00\n1003|PIN|2150-01-01T07:00:00\n |PIN|2026-03-16T07:43:00\n"
              "1004|PIN|2000-01-01T00:00:00\n1005|PIN|2099-12-31T23:59:59"
        << QStringList{
               goodPunch, "1004|PIN|2000-01-01 00:00:00", "1005|PIN|2099-12-31 23:59:59", "unreadable 3"};
    // One odd line costs that line, not the log: a byte that is not UTF-8
    // (a name in Latin-1), in the user id or in a field otherwise ignored,
    // and a zero byte between lines.
    QTest::newRow("a byte that is not UTF-8 costs its line")
        << good + "1002|PIN|2026-03-16T07:43:00\xff" << QStringList{goodPunch, "not text 1"};
    QTest::newRow("a user id in Latin-1 and a fourth field in Latin-1")
        << good
            + "Zo\xeb|FACE|2026-03-16T07:44:00\n1003|PIN|2026-03-16T07:45:00|Zo\xeb Wanjiru\n"
              "1004|PIN|2026-03-16T07:46:00\n"
        << QStringList{goodPunch, "1004|PIN|2026-03-16 07:46:00", "not text 2"};
    QTest::newRow("a zero byte between lines")
        << good + QByteArray("\0\n1002|PIN|2026-03-16T07:43:00\n", 31)
        << QStringList{goodPunch, "1002|PIN|2026-03-16 07:43:00", "not text 1"};
    QTest::newRow("a zero byte inside a field")
        << good + QByteArray("1002|PI\0N|2026-03-16T07:43:00\n", 30) << QStringList{goodPunch, "not text 1"};
    // Zero bytes after a field's text pad it to a width of its own; they
    // are no part of the value.
    QTest::newRow("a mode padded with a zero byte")
        << good + QByteArray("1002|PIN\0|2026-03-16T07:43:00\n", 30)
        << QStringList{goodPunch, "1002|PIN|2026-03-16 07:43:00"};
    QTest::newRow("every user id padded with zero bytes") << QByteArray(
        "1001\0\0\0\0|FINGERPRINT|2026-03-16T07:42:10\n1002\0\0\0\0|PIN|2026-03-16T07:43:00\n"
        "1003\0\0\0\0|PIN|2026-03-16T07:44:00\0\0\n",
        109) << QStringList{goodPunch, "1002|PIN|2026-03-16 07:43:00", "1003|PIN|2026-03-16 07:44:00"};
    // CR, LF and CR LF each end a line, also mixed in one log; each line
    // not read counts once.
    QTest::newRow("CR alone ends a line")
        << QByteArray("1001|FINGERPRINT|2026-03-16T07:42:10\r1002|PIN|2026-03-16T07:43:00\rno bar\r"
                      "1003|PIN|2026-03-16T07:44:00\r\r")
        << QStringList{
               goodPunch, "1002|PIN|2026-03-16 07:43:00", "1003|PIN|2026-03-16 07:44:00", "skipped 1"};
    QTest::newRow("CR, LF and CR LF in one log")
        << QByteArray("1001|FINGERPRINT|2026-03-16T07:42:10\r\n1002|PIN|2026-03-16T07:43:00\rone|two\n"
                      "1003|PIN|2026-03-16T07:44:00\n\r1004|PIN|not a time\r\n")
        << QStringList{goodPunch, "1002|PIN|2026-03-16 07:43:00", "1003|PIN|2026-03-16 07:44:00", "skipped 1",
               "unreadable 1"};
    // Without a line of the form, bytes that are not text are no text log.
    QTest::newRow("no line of the form and a byte that is not UTF-8")
        << QByteArray("short|line\nZo\xeb\n") << QStringList{"refused"};
    QTest::newRow("more odd bytes than lines")
        << good + QByteArray("\0\0\0\x01\n", 5) << QStringList{"refused"};

    // Terminals that pad a text log with zero bytes. 96 bytes would be six
    // short records of times in this century, 120 three long ones or
    // fifteen short ones; text is never read as records.
    const QByteArray twoLines = good + "1002|PIN|2026-03-16T07:43:00\n";
    const QStringList twoPunches{goodPunch, "1002|PIN|2026-03-16 07:43:00"};
    const QByteArray padded = twoLines + QByteArray(95 - twoLines.size(), '\n');
    QTest::newRow("two lines and a zero byte, 96 bytes") << padded + QByteArray(1, '\0') << twoPunches;
    QTest::newRow("two lines and two zero bytes, 97 bytes") << padded + QByteArray(2, '\0') << twoPunches;
    QTest::newRow("text of 120 bytes, no zero byte")
        << twoLines + QByteArray(120 - twoLines.size(), ' ') << twoPunches;
    QTest::newRow("only zero bytes") << QByteArray(16, '\0') << QStringList();
}

void TestZkProtocol::textLines()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, punches);
    QCOMPARE(decodedPunches(log, -1), punches);
    // The terminal's count, whatever it says, never makes text records.
    // (Zero bytes alone hold no text: counted, they are records of nobody.)
    if (log.size() >= 16 && log.count('\0') < log.size())
        QCOMPARE(decodedPunches(log, log.size() / 16), punches);
}

namespace {

// `records` punches of one layout, a second apart from 06:00, users 1001 to
// 1009 in turn; long records carry the user id as text.
QByteArray punchRecords(int records, int recordSize, int firstSecond = 0)
{
    const QDateTime morning(QDate(2026, 3, 16), QTime(6, 0));
    QByteArray body;
    body.reserve(records * recordSize);
    for (int i = 0; i < records; ++i) {
        const QDateTime when = morning.addSecs(firstSecond + i);
        const quint32 user = quint32(1001 + i % 9);
        body += recordSize == kZkLongAttendanceRecord
            ? test::zkLongRecord(quint16(i + 1), QByteArray::number(user), quint8(i % 2 ? 1 : 15), when)
            : test::zkShortRecord(user, quint8(i % 2 ? 1 : 4), when, quint8(i % 6));
    }
    return body;
}

} // namespace

void TestZkProtocol::logWithoutACountByLengthAndCount_data()
{
    // A terminal that gives no record count (device information silent,
    // refused or short): the layout is the one whose records read as
    // punches, whatever lengths both record sizes divide.
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("recordCount"); // -1: the terminal gave none
    QTest::addColumn<int>("punches");     // read; -1: refused
    QTest::addColumn<QString>("why");     // "", "implausible" or "ambiguous"; for a log read: the
                                          // records left out ("" none)
    const int L = kZkLongAttendanceRecord;
    const int S = kZkShortAttendanceRecord;
    // 80,000 bytes: 2,000 long records or 5,000 short ones.
    QTest::newRow("2,000 long records") << punchRecords(2000, L) << -1 << 2000 << "";
    QTest::newRow("2,001 long records") << punchRecords(2001, L) << -1 << 2001 << "";
    QTest::newRow("2,002 long records") << punchRecords(2002, L) << -1 << 2002 << "";
    QTest::newRow("2,000 long records after the size")
        << test::zkSizePrefix(80000) + punchRecords(2000, L) << -1 << 2000 << "";
    // 32,000 bytes: 2,000 short records or 800 long ones.
    QTest::newRow("2,000 short records") << punchRecords(2000, S) << -1 << 2000 << "";
    QTest::newRow("2,001 short records") << punchRecords(2001, S) << -1 << 2001 << "";
    QTest::newRow("2,005 short records") << punchRecords(2005, S) << -1 << 2005 << "";
    QTest::newRow("2,000 short records after the size")
        << test::zkSizePrefix(32000) + punchRecords(2000, S) << -1 << 2000 << "";
    QTest::newRow("2,000 long records by the count") << punchRecords(2000, L) << 2000 << 2000 << "";
    QTest::newRow("2,000 short records by the count") << punchRecords(2000, S) << 2000 << 2000 << "";
    // User ids of 20 letters fill the bytes a short record would read as
    // its verify type and time.
    const QDateTime morning(QDate(2026, 3, 16), QTime(6, 0));
    QByteArray longIds;
    for (int i = 0; i < 10; ++i)
        longIds += test::zkLongRecord(
            quint16(i + 1), "TEACHER-0000000000" + QByteArray::number(10 + i), 1, morning.addSecs(i));
    QTest::newRow("long records with 20-letter user ids") << longIds << -1 << 10 << "";
    // User ids past 16 bits put a control byte where a long record's id text
    // would begin.
    QByteArray bigUsers;
    for (int i = 0; i < 10; ++i)
        bigUsers += test::zkShortRecord(quint32(70001 + i), 15, morning.addSecs(i));
    QTest::newRow("short records of users past 65535") << bigUsers << -1 << 10 << "";
    // One odd record costs only itself.
    QByteArray mixed = punchRecords(2000, L);
    mixed.replace(40 * 700, 40, test::zkLongRecord(701, "1001", 1, QDateTime()));
    QTest::newRow("2,000 long records, one with a time past 2099") << mixed << -1 << 1999 << "1";
    // The five short records and the padding read as three long records
    // that are no punch.
    QByteArray mixedLayouts = punchRecords(1995, L);
    mixedLayouts += punchRecords(5, S).left(5 * S);
    mixedLayouts += QByteArray(40 - (5 * S) % 40, '\0');
    QTest::newRow("long records with short ones among them") << mixedLayouts << -1 << 1995 << "3";
    // Records that read in neither layout: refused, nothing stored.
    QTest::newRow("80,000 bytes of 0xFF") << QByteArray(80000, '\xff') << -1 << -1 << "implausible";
    QByteArray nobody;
    for (int i = 0; i < 3; ++i)
        nobody += test::zkLongRecord(0, "", 1, morning.addSecs(i));
    QTest::newRow("long records of neither a user id nor a number") << nobody << -1 << -1 << "implausible";
    QByteArray textVerify;
    for (int i = 0; i < 5; ++i)
        textVerify += test::zkShortRecord(quint32(1001 + i), 'A', morning.addSecs(i));
    QTest::newRow("short records of a verify type no terminal writes")
        << textVerify << -1 << -1 << "implausible";
    // The same by the count: the records are no punches by the same checks.
    QTest::newRow("the same by the count") << textVerify << 5 << -1 << "implausible";
}

void TestZkProtocol::logWithoutACountByLengthAndCount()
{
    QFETCH(QByteArray, log);
    QFETCH(int, recordCount);
    QFETCH(int, punches);
    QFETCH(QString, why);
    const AttendanceLogReading reading = readAttendanceLog(log, recordCount);
    if (punches < 0) {
        QVERIFY(!reading.ok);
        QCOMPARE(reading.implausible, why == QLatin1String("implausible"));
        QCOMPARE(reading.ambiguous, why == QLatin1String("ambiguous"));
        return;
    }
    QVERIFY(reading.ok);
    QVERIFY(!reading.implausible && !reading.ambiguous);
    QCOMPARE(int(reading.punches.size()), punches);
    QCOMPARE(reading.unreadable, why.toInt());
    if (reading.unreadable > 0)
        return;
    // Every punch as written, in order.
    const int recordSize = reading.recordSize;
    const QByteArray body = log.size() % recordSize == 0 ? log : log.mid(4);
    for (int i = 0; i < punches; i += 97) {
        const TerminalPunchEvent &punch = reading.punches.at(i);
        const char *record = body.constData() + i * recordSize;
        const quint32 packed
            = qFromLittleEndian<quint32>(record + (recordSize == kZkLongAttendanceRecord ? 27 : 4));
        QCOMPARE(punch.timestamp, decodeZkTime(packed));
    }
    QCOMPARE(reading.punches.first().timestamp, QDateTime(QDate(2026, 3, 16), QTime(6, 0)));
}

namespace {

// An odd record of each kind a terminal hands out, in either layout.
QByteArray oddRecord(const QString &kind, int recordSize, int number)
{
    const QDateTime morning(QDate(2026, 3, 16), QTime(6, 30));
    const bool isLong = recordSize == kZkLongAttendanceRecord;
    const auto record = [&](quint32 packed, quint8 verify, const QByteArray &id) {
        QByteArray bytes = isLong ? test::zkLongRecord(quint16(number), id, verify, morning)
                                  : test::zkShortRecord(1005, verify, morning);
        qToLittleEndian(packed, bytes.data() + (isLong ? 27 : 4));
        return bytes;
    };
    if (kind == QLatin1String("year 2120"))
        return record(test::packZkTime(2120, 3, 16, 6, 30, 0), 1, "1005");
    if (kind == QLatin1String("30 February"))
        return record(test::packZkTime(2026, 2, 30, 6, 30, 0), 1, "1005");
    if (kind == QLatin1String("verify mode"))
        return record(test::packZkTime(morning), 0x41, "1005");
    if (kind == QLatin1String("control byte"))
        return record(test::packZkTime(morning), 1,
            QByteArray("10\x01"
                       "05"));
    return QByteArray(recordSize, '\0'); // all zero
}

} // namespace

void TestZkProtocol::oddRecordCostsOnlyItself_data()
{
    // One record of a log that is no punch is left out and named, whether
    // the terminal gave a count or not; the rest of the log is read. A
    // count that is one behind (a punch made during the sync) leaves the
    // layout to the records.
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<int>("punches");     // -1: the log is refused
    QTest::addColumn<QString>("faults");  // per kind: time, user id, no user, verify mode
    QTest::addColumn<QString>("numbers"); // the records named, from 1
    QTest::addColumn<bool>("countDisagrees");
    const int L = kZkLongAttendanceRecord;
    const int S = kZkShortAttendanceRecord;
    const struct
    {
        const char *kind;
        const char *faults;
        bool inShort;
    } kinds[] = {{"year 2120", "1,0,0,0", true}, {"30 February", "1,0,0,0", true},
        {"verify mode", "0,0,0,1", true}, {"control byte", "0,1,0,0", false}, {"all zero", "0,0,1,0", true}};
    for (const auto &odd : kinds) {
        for (const int size : {L, S}) {
            if (size == S && !odd.inShort)
                continue;
            QByteArray log = punchRecords(2000, size);
            log.replace(1500 * size, size, oddRecord(QLatin1String(odd.kind), size, 1501));
            for (const int count : {-1, 2000}) {
                QTest::addRow("%s, %s records, %s", odd.kind, size == L ? "long" : "short",
                    count < 0 ? "no count" : "by the count")
                    << test::zkSizePrefix(quint32(log.size())) + log << count << 1999 << odd.faults << "1501"
                    << false;
            }
        }
    }
    QByteArray fourOdd = punchRecords(2000, L);
    for (const int at : {6, 11, 1500, 1900})
        fourOdd.replace(at * L, L, QByteArray(L, '\0'));
    QTest::newRow("four all-zero records, named in order") << fourOdd << 2000 << 1996 << "0,0,4,0"
                                                           << "7,12,1501,1901" << false;
    QByteArray sevenOdd = punchRecords(2000, L);
    for (int at = 0; at < 7; ++at)
        sevenOdd.replace((1 + at * 100) * L, L, QByteArray(L, '\0'));
    QTest::newRow("seven odd records, the first five named") << sevenOdd << -1 << 1993 << "0,0,7,0"
                                                             << "2,102,202,302,402" << false;
    // A punch made after the count was given.
    QTest::newRow("2,001 long records counted as 2,000") << punchRecords(2001, L) << 2000 << 2001 << "0,0,0,0"
                                                         << "" << true;
    QTest::newRow("2,001 short records counted as 2,000")
        << punchRecords(2001, S) << 2000 << 2001 << "0,0,0,0"
        << "" << true;
    QTest::newRow("2,000 long records counted as 2,001") << punchRecords(2000, L) << 2001 << 2000 << "0,0,0,0"
                                                         << "" << true;
    QTest::newRow("one record, counted as none") << punchRecords(1, L) << 0 << 1 << "0,0,0,0"
                                                 << "" << true;
    // The failure modes of the choice itself.
    QTest::newRow("a log of one record") << punchRecords(1, L) << -1 << 1 << "0,0,0,0"
                                         << "" << false;
    QTest::newRow("a log of one odd record")
        << oddRecord(QStringLiteral("year 2120"), L, 1) << -1 << -1 << "1,0,0,0"
        << "1" << false;
    QTest::newRow("a log of one odd record, by the count")
        << oddRecord(QStringLiteral("year 2120"), L, 1) << 1 << -1 << "1,0,0,0"
        << "1" << false;
    // A blank slot says nothing against a layout: the punch beside it is read.
    QTest::newRow("two records, one blank: the punch read")
        << punchRecords(1, L) + oddRecord(QStringLiteral("all zero"), L, 2) << -1 << 1 << "0,0,1,0"
        << "2" << false;
    QTest::newRow("two records, one with a control byte in its id: not nearly all")
        << punchRecords(1, L) + oddRecord(QStringLiteral("control byte"), L, 2) << -1 << -1 << "0,1,0,0"
        << "2" << false;
    QTest::newRow("the same by the count: the terminal's layout, the odd one left out")
        << punchRecords(1, L) + oddRecord(QStringLiteral("all zero"), L, 2) << 2 << 1 << "0,0,1,0"
        << "2" << false;
    // A count off by three that divides 80 bytes into short records: the
    // long records' ids and times would read as punches of the year 2000.
    // The long layout reads, the short one does not: the count alone makes
    // no punch, and the one long punch is read.
    QTest::newRow("two records, one odd, counted as five: no short punch made up")
        << punchRecords(1, L) + oddRecord(QStringLiteral("all zero"), L, 2) << 5 << 1 << "0,0,1,0"
        << "2" << true;
    // Zero bytes alone, without a count, are the padding of an empty text log.
    QTest::newRow("a log that is all zero") << QByteArray(2000 * L, '\0') << -1 << 0 << "0,0,0,0"
                                            << "" << false;
    QTest::newRow("a log that is all zero, by the count")
        << QByteArray(2000 * L, '\0') << 2000 << -1 << "0,0,2000,0"
        << "1,2,3,4,5" << false;
    // A tenth of the log odd: still read; more, and nothing confirms it.
    QByteArray tenth = punchRecords(2000, L);
    for (int at = 0; at < 200; ++at)
        tenth.replace(at * 10 * L, L, QByteArray(L, '\0'));
    QTest::newRow("one record in ten odd") << tenth << -1 << 1800 << "0,0,200,0"
                                           << "1,11,21,31,41" << false;
    QByteArray fifth = tenth;
    for (int at = 0; at < 200; ++at)
        fifth.replace((at * 10 + 5) * L, L, QByteArray(L, '\0'));
    // Blank slots (erased records) are no evidence against the layout,
    // however many; nor are long records of the right form whose time is
    // odd (a clock gone wrong). Records out of the layout's form are.
    QTest::newRow("one record in five blank, no count") << fifth << -1 << 1600 << "0,0,400,0"
                                                        << "1,6,11,16,21" << false;
    const auto everyFifth = [&](const char *kind, int size) {
        QByteArray log = punchRecords(2000, size);
        for (int at = 0; at < 400; ++at)
            log.replace(at * 5 * size, size, oddRecord(QLatin1String(kind), size, at * 5 + 1));
        return log;
    };
    QTest::newRow("one long record in five of the year 2120, no count")
        << everyFifth("year 2120", L) << -1 << 1600 << "400,0,0,0"
        << "1,6,11,16,21" << false;
    // Records out of the layout's form beyond one in ten, without a count: a layout that still
    // reads three in four as punches is the log's (the wrong one never reads two in five), and
    // the odd ones are counted and named.
    QTest::newRow("one long record in five with a control byte in its id, no count")
        << everyFifth("control byte", L) << -1 << 1600 << "0,400,0,0"
        << "1,6,11,16,21" << false;
    QTest::newRow("one long record in five of a verify mode no terminal writes, no count")
        << everyFifth("verify mode", L) << -1 << 1600 << "0,0,0,400"
        << "1,6,11,16,21" << false;
    QTest::newRow("one short record in five of the year 2120, no count")
        << everyFifth("year 2120", S) << -1 << 1600 << "400,0,0,0"
        << "1,6,11,16,21" << false;
    QByteArray elevenPerCent = punchRecords(2000, L);
    for (int at = 0; at < 220; ++at)
        elevenPerCent.replace(at * 9 * L, L, oddRecord(QStringLiteral("control byte"), L, at * 9 + 1));
    QTest::newRow("11 % of long records with a control byte, no count")
        << elevenPerCent << -1 << 1780 << "0,220,0,0"
        << "1,10,19,28,37" << false;
    // Fewer than three in four: nothing confirms the layout.
    const auto everySecond = [&](const char *kind, int size) {
        QByteArray log = punchRecords(2000, size);
        for (int at = 0; at < 1000; ++at)
            log.replace(at * 2 * size, size, oddRecord(QLatin1String(kind), size, at * 2 + 1));
        return log;
    };
    QTest::newRow("one long record in two with a control byte, no count")
        << everySecond("control byte", L) << -1 << -1 << "0,1000,0,0"
        << "1,3,5,7,9" << false;
    QTest::newRow("one short record in five of the year 2120, by the count")
        << everyFifth("year 2120", S) << 2000 << 1600 << "400,0,0,0"
        << "1,6,11,16,21" << false;
    QTest::newRow("one short record in five blank, no count")
        << everyFifth("all zero", S) << -1 << 1600 << "0,0,400,0"
        << "1,6,11,16,21" << false;
    QTest::newRow("one record in five odd, by the count: the terminal's layout")
        << fifth << 2000 << 1600 << "0,0,400,0"
        << "1,6,11,16,21" << false;
}

void TestZkProtocol::oddRecordCostsOnlyItself()
{
    QFETCH(QByteArray, log);
    QFETCH(int, recordCount);
    QFETCH(int, punches);
    QFETCH(QString, faults);
    QFETCH(QString, numbers);
    QFETCH(bool, countDisagrees);
    const AttendanceLogReading reading = readAttendanceLog(log, recordCount);
    QStringList byKind;
    for (int kind = 1; kind < kRecordFaultKinds; ++kind)
        byKind << QString::number(reading.badRecords[kind]);
    QCOMPARE(byKind.join(QLatin1Char(',')), faults);
    QStringList named;
    for (const qint64 number : reading.badRecordNumbers)
        named << QString::number(number);
    QCOMPARE(named.join(QLatin1Char(',')), numbers);
    if (punches < 0) {
        QVERIFY(!reading.ok);
        QVERIFY(reading.implausible);
        QVERIFY(reading.punches.isEmpty());
        return;
    }
    QVERIFY(reading.ok);
    QCOMPARE(int(reading.punches.size()), punches);
    QCOMPARE(reading.countDisagrees, countDisagrees);
    QCOMPARE(qint64(reading.unreadable), reading.records - punches);
    // No record is stored as a punch it does not hold: every punch is a
    // user the log names, at a time of 2026.
    for (const TerminalPunchEvent &punch : reading.punches) {
        QVERIFY2(punch.deviceUserId.toInt() >= 1001 && punch.deviceUserId.toInt() <= 1009,
            qPrintable(punch.deviceUserId));
        QCOMPARE(punch.timestamp.date().year(), 2026);
    }
}

void TestZkProtocol::startOfACutOffLog_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("announced");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<QStringList>("punches");

    const QDateTime morning(QDate(2026, 3, 16), QTime(7, 40));
    QByteArray three;
    for (int i = 0; i < 3; ++i)
        three += test::zkLongRecord(quint16(i + 1), QByteArray::number(1001 + i), 1, morning.addSecs(60 * i));
    const QByteArray table = test::zkSizePrefix(120) + three;
    const QString first = QStringLiteral("1001|FINGERPRINT|2026-03-16 07:40:00");
    const QString second = QStringLiteral("1002|FINGERPRINT|2026-03-16 07:41:00");
    // The layout is the one the whole log's size gives; a part of a record
    // or a line at the cut is left out.
    QTest::newRow("two whole records and a part, after the size prefix")
        << table.left(100) << 124 << 3 << QStringList{first, second};
    QTest::newRow("the same without a prefix or a count")
        << three.left(100) << 120 << -1 << QStringList{first, second};
    QTest::newRow("less than one record") << table.left(40) << 124 << 3 << QStringList();
    QTest::newRow("a size the count does not divide: read by the records")
        << table.left(100) << 124 << 7 << QStringList{first, second};
    QTest::newRow("text cut inside a line")
        << QByteArray("1001|FINGERPRINT|2026-03-16T07:40:00\r1002|PIN|2026-03-16T07:4") << 200 << -1
        << QStringList{first};
    QTest::newRow("text cut inside its only line")
        << QByteArray("1001|FINGERPRINT|2026-03-16T07:40") << 200 << -1 << QStringList();
    // Without an announced size the table's own byte count gives the layout;
    // without either nothing does.
    // 80 bytes announced, no count: both layouts fit; the two long records
    // that arrived whole read as punches, short ones would not.
    QTest::newRow("a size both layouts fit, no count")
        << three.left(100) << 80 << -1 << QStringList{first, second};
    QTest::newRow("a size both layouts fit, less than a long record")
        << three.left(30) << 80 << -1 << QStringList();
    QTest::newRow("no size announced") << table.left(100) << 0 << 3 << QStringList{first, second};
    QTest::newRow("no size announced and no byte count in front")
        << three.left(100) << 0 << 3 << QStringList{"refused"};
}

void TestZkProtocol::startOfACutOffLog()
{
    QFETCH(QByteArray, start);
    QFETCH(int, announced);
    QFETCH(int, recordCount);
    QFETCH(QStringList, punches);
    const AttendanceLogReading reading = readAttendanceLogStart(start, announced, recordCount);
    QStringList decoded;
    for (const TerminalPunchEvent &punch : reading.punches) {
        decoded << QStringLiteral("%1|%2|%3")
                       .arg(punch.deviceUserId, punch.verifyMode,
                           punch.timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    if (!reading.ok)
        decoded << QStringLiteral("refused");
    QCOMPARE(decoded, punches);
}

void TestZkProtocol::binaryLogWithBarBytesIsNeverReadAsText_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<QStringList>("punches");

    const QDate day(2026, 12, 14);
    // Three punches whose packed times end in the bar byte (0x33A2417C and
    // 0x33A2507C).
    const QDateTime first(day, QTime(7, 0, 12));
    const QDateTime second(day, QTime(7, 50, 0));
    const QDateTime third(day, QTime(8, 4, 12));
    QCOMPARE(test::packZkTime(first), 0x33A2417Cu);
    QCOMPARE(test::packZkTime(third), 0x33A2507Cu);
    const QByteArray three = test::zkLongRecord(1, "1001", 1, first)
        + test::zkLongRecord(2, "1002", 1, second) + test::zkLongRecord(3, "1003", 1, third);
    const QStringList threePunches{"1001|FINGERPRINT|2026-12-14 07:00:12",
        "1002|FINGERPRINT|2026-12-14 07:50:00", "1003|FINGERPRINT|2026-12-14 08:04:12"};
    QTest::newRow("long records with the bar in their times")
        << test::zkSizePrefix(120) + three << 3 << threePunches;
    QTest::newRow("the same without a count") << three << -1 << threePunches;

    // The bar byte in every field but the verify type: user number, user id,
    // time, punch type and the reserved bytes.
    QByteArray barred;
    QStringList barredPunches;
    for (int i = 0; i < 3; ++i) {
        // The verify type is one terminals write (a bar there is an odd record).
        QByteArray record = test::zkLongRecord(0x7C7C, "1|2|" + QByteArray::number(i), 1, first);
        record[31] = '|';
        record.replace(32, 8, QByteArray(8, '|'));
        barred += record;
        barredPunches << QStringLiteral("1|2|%1|FINGERPRINT|2026-12-14 07:00:12").arg(i);
    }
    QTest::newRow("long records with the bar in every field") << barred << 3 << barredPunches;

    QByteArray shortBarred;
    QStringList shortPunches;
    for (int i = 0; i < 5; ++i) {
        QByteArray record = test::zkShortRecord(0x7C7C7C7Cu - quint32(i), 1, third, 0x7C);
        record.replace(10, 6, QByteArray(6, '|'));
        shortBarred += record;
        shortPunches << QStringLiteral("%1|FINGERPRINT|2026-12-14 08:04:12").arg(0x7C7C7C7Cu - quint32(i));
    }
    QTest::newRow("short records with the bar in every field") << shortBarred << 5 << shortPunches;

    // A record whose id field spells a text line still is a record.
    const QByteArray spelled = test::zkLongRecord(9, "9|PIN|2026-12-14T06:00", 3, second);
    QTest::newRow("a record whose user id reads as a text line")
        << spelled << 1 << QStringList{"9|PIN|2026-12-14T06:00|PIN|2026-12-14 07:50:00"};
}

void TestZkProtocol::binaryLogWithBarBytesIsNeverReadAsText()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, recordCount);
    QFETCH(QStringList, punches);
    QVERIFY(buffer.contains('|'));
    QCOMPARE(decodedPunches(buffer, recordCount), punches);
}

void TestZkProtocol::largeRandomLogReadRecordByRecord_data()
{
    QTest::addColumn<int>("recordSize");
    QTest::newRow("2,000 long records") << int(kZkLongAttendanceRecord);
    QTest::newRow("2,000 short records") << int(kZkShortAttendanceRecord);
}

// Random logs over a month hold the bar byte in many records; every record
// must come back as written, in order.
void TestZkProtocol::largeRandomLogReadRecordByRecord()
{
    QFETCH(int, recordSize);
    QRandomGenerator random(20261214);
    const QDateTime monthStart(QDate(2026, 11, 16), QTime(0, 0));
    const quint8 verifyTypes[] = {1, 2, 3, 4, 15};
    QByteArray records;
    QStringList expected;
    int barred = 0;
    for (int i = 0; i < 2000; ++i) {
        const QDateTime when = monthStart.addSecs(random.bounded(30 * 24 * 3600));
        const quint8 verify = verifyTypes[random.bounded(5)];
        const quint32 user = random.bounded(1000u, 3000000u);
        const QByteArray record = recordSize == kZkLongAttendanceRecord
            ? test::zkLongRecord(quint16(user), QByteArray::number(user), verify, when)
            : test::zkShortRecord(user, verify, when, quint8(random.bounded(6)));
        barred += record.contains('|') ? 1 : 0;
        records += record;
        expected << QStringLiteral("%1|%2|%3")
                        .arg(user)
                        .arg(verifyModeName(verify), when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    QVERIFY2(barred > 20, qPrintable(QStringLiteral("only %1 records hold the bar byte").arg(barred)));
    const QByteArray log = test::zkSizePrefix(quint32(records.size())) + records;
    const QStringList decoded = decodedPunches(log, 2000);
    QCOMPARE(decoded.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(decoded.at(i), expected.at(i));
}

QTEST_GUILESS_MAIN(TestZkProtocol)
#include "tst_zkprotocol.moc"
