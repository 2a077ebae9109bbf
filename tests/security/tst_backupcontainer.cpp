// The encrypted backup container: the current format written and read, the
// legacy format read, and every way a file can be wrong.
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/FileSizeLimit.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// The fixed values of the key derivation. They are part of the file format:
// every backup ever written depends on them, so they are pinned here.
const QByteArray kVaultKey("Orvanta!Vault#Key/Built-in:2024\x1f", 32);
// Goes in front of the trimmed password before the first HMAC, so changing one letter gives other
// keys and older files no longer open.
const QByteArray kVaultLabel("ORVANTA-VAULT-KEY-DERIVATION-2");
// Goes in front of the salt when a legacy file without a password gets its key from the
// workstation key.
const QByteArray kLegacySaltLabel("ORVBK1-SALT:");
// The explicit size keeps the closing zero byte, which belongs to the magic. Built from the
// literal alone, the array would stop at the zero and hold 7 bytes.
const QByteArray kCurrentMagic("ORVVLT2\0", 8);
const QByteArray kLegacyMagic("ORVBK1\0\0", 8);

// The same text covers a wrong password and a changed file, because a failed authentication tag
// cannot tell the two apart.
const QString kUnlockFailed = QStringLiteral(
    "Unable to unlock backup file (wrong password, modified file, or not a valid Orvanta vault).");
const QString kLegacyFailed
    = QStringLiteral("Backup authentication verification failed (wrong password or modified file).");
const QString kNotRecognised
    = QStringLiteral("This file is not a recognized encrypted Zelkora Code Orvanta backup.");
const QString kBadHeader = QStringLiteral("Invalid or corrupted Orvanta backup header.");
const QString kCannotWrite = QStringLiteral("Cannot write encrypted backup file.");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Most significant byte first, the order of the container's length field and of the SQLite header
// fields: 412 becomes 00 00 01 9C.
QByteArray bigEndian32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// Derives the key without the writer's own code path: HMAC-SHA256 under the vault key over label
// plus trimmed password, then PBKDF2 with the file's salt, 210000 rounds, 32 bytes. An empty
// password still yields a key, so files without a password are encrypted too, under a key that
// depends on the vault key and the salt alone.
QByteArray currentKey(const QString &password, const QByteArray &salt)
{
    const QByteArray intermediate
        = SecurityUtils::hmacSha256(kVaultKey, kVaultLabel + password.trimmed().toUtf8());
    QByteArray key;
    SecurityUtils::pbkdf2Sha256(intermediate, salt, 210000, 32, &key);
    return key;
}

// A current-format container made by hand from the format's description.
QByteArray craftCurrent(const QByteArray &json, const QByteArray &payload, const QString &password)
{
    // Magic, length and JSON are passed to the encryption as additional data. The tag therefore
    // covers them although they stay readable.
    const QByteArray prefix = kCurrentMagic + bigEndian32(quint32(json.size())) + json;
    const QByteArray salt = SecurityUtils::randomBytes(16);
    QByteArray iv;
    QByteArray tag;
    QByteArray ciphertext;
    if (!SecurityUtils::aesGcmEncrypt(currentKey(password, salt), payload, &iv, &tag, &ciphertext, prefix))
        return QByteArray();
    return prefix + salt + iv + tag + ciphertext;
}

// The legacy layout has neither a length nor a JSON header, and no additional data: 8 bytes of
// magic, 16 of salt, 12 of nonce and 16 of tag make 52 before the ciphertext. The caller supplies
// the key because legacy files with and without a password derive it differently.
QByteArray craftLegacy(const QByteArray &key, const QByteArray &salt, const QByteArray &payload)
{
    QByteArray iv;
    QByteArray tag;
    QByteArray ciphertext;
    if (!SecurityUtils::aesGcmEncrypt(key, payload, &iv, &tag, &ciphertext))
        return QByteArray();
    return kLegacyMagic + salt + iv + tag + ciphertext;
}

// Input for the writer. The fields valid, format and passwordProtected hold values that must not
// decide what is read back: passwords() expects valid to be true, the format to be ORVVLT2 and the
// protection flag to follow the password.
BackupHeader sampleHeader()
{
    BackupHeader header;
    header.valid = false;
    header.format = QStringLiteral("ignored");
    header.packageKind = QStringLiteral("PERIOD_CLOSE_DELTA");
    header.schoolName = QStringLiteral("Shule ya Msingi Kilimani");
    header.campusName = QStringLiteral("Main Campus");
    header.academicYear = QStringLiteral("2027");
    header.currentTerm = QStringLiteral("Term 2");
    header.studentCount = 412;
    header.createdAt = QStringLiteral("2027-06-01T10:15:00");
    header.appVersion = QStringLiteral("1.0.0");
    header.passwordProtected = false; // not read: the password decides
    return header;
}

} // namespace

// Offsets in these tests follow the current layout: magic at 0 (8 bytes), JSON length at 8 (4),
// JSON at 12, then, after h bytes of JSON, salt at 12 + h (16), nonce at 28 + h (12), tag at 40 +
// h (16) and ciphertext at 56 + h. Slots named with _data feed the slot of the same name, one run
// per row.
class TestBackupContainer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void passwords_data();
    void passwords();
    void writtenBytesFollowTheFormat();
    void handMadeContainerOpens();
    void headerMembersWithOtherTypes();
    void changedByteFails_data();
    void changedByteFails();
    void truncatedFiles_data();
    void truncatedFiles();
    void aFailedTagNeverReasonsFromThePlaintext_data();
    void aFailedTagNeverReasonsFromThePlaintext();
    void emptyPayload();
    void headerLengthLimits();
    void isEncryptedBackupFile_data();
    void isEncryptedBackupFile();
    void legacyWithPassword();
    void legacyWithoutPasswordNeedsThisWorkstation();
    void failedWriteKeepsExistingBackup_data();
    void failedWriteKeepsExistingBackup();
    void vaultKeyIsASchoolSetting();
    void snapshotFiles();
    void loweredKeyIterationsAreNotInTheFile();

private:
    // Usable only between init() and cleanup(), while env is set. A test that replaces env gets
    // paths in the new environment from then on.
    QString path(const QString &name) const { return env->path(name); }

    std::unique_ptr<test::TestEnvironment> env;
};

void TestBackupContainer::init()
{
    // Qt Test calls init() and cleanup() around every data row, so each row works in an
    // environment of its own.
    env = std::make_unique<test::TestEnvironment>();
}

void TestBackupContainer::cleanup()
{
    // Both settings belong to the process, not to the test. They are reset here because a failed
    // QCOMPARE leaves the test at once and would otherwise carry them into the next one.
    SecurityUtils::setRandomSourceForTests({});
    SecurityUtils::setBackupKeyIterationsForTests(0);
    env.reset();
}

void TestBackupContainer::passwords_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("isProtected");

    QTest::newRow("same password") << "Kilimani#2027"
                                   << "Kilimani#2027" << true << true;
    QTest::newRow("spaces around are trimmed") << "Kilimani#2027"
                                               << "  Kilimani#2027\t" << true << true;
    QTest::newRow("letter case matters") << "Kilimani#2027"
                                         << "kilimani#2027" << false << true;
    QTest::newRow("blank needs the password") << "Kilimani#2027"
                                              << "" << false << true;
    QTest::newRow("no password") << ""
                                 << "" << true << false;
    QTest::newRow("spaces only count as none") << "   "
                                               << "" << true << false;
    // A password is part of the key, so offering one for a file written without fails just like a
    // wrong one.
    QTest::newRow("no password, one given") << ""
                                            << "guess" << false << false;
}

void TestBackupContainer::passwords()
{
    QFETCH(QString, written);
    QFETCH(QString, opened);
    QFETCH(bool, opens);
    QFETCH(bool, isProtected);

    const QString file = path(QStringLiteral("school.orvbackup"));
    const QByteArray payload = "SQLite format 3\0 and the rest of a school";
    QString error;
    QVERIFY2(SecurityUtils::writeEncryptedBackup(payload, sampleHeader(), file, written, &error),
        qPrintable(error));
    QCOMPARE(SecurityUtils::readBackupHeader(file).passwordProtected, isProtected);

    // Marker values show that a failed decryption leaves both outputs as they were; had they
    // started empty, a cleared output would pass unnoticed.
    QByteArray out = "untouched";
    BackupHeader header;
    header.schoolName = QStringLiteral("untouched");
    QCOMPARE(SecurityUtils::decryptBackup(file, opened, &out, &header, &error), opens);
    if (!opens) {
        QCOMPARE(error, kUnlockFailed);
        QCOMPARE(out, QByteArray("untouched"));
        QCOMPARE(header.schoolName, QStringLiteral("untouched"));
        return;
    }
    QCOMPARE(out, payload);
    const BackupHeader expected = sampleHeader();
    QCOMPARE(header.valid, true);
    QCOMPARE(header.format, QStringLiteral("ORVVLT2"));
    QCOMPARE(header.packageKind, expected.packageKind);
    QCOMPARE(header.schoolName, expected.schoolName);
    QCOMPARE(header.campusName, expected.campusName);
    QCOMPARE(header.academicYear, expected.academicYear);
    QCOMPARE(header.currentTerm, expected.currentTerm);
    QCOMPARE(header.studentCount, expected.studentCount);
    QCOMPARE(header.createdAt, expected.createdAt);
    QCOMPARE(header.appVersion, expected.appVersion);
    QCOMPARE(header.passwordProtected, isProtected);
}

// Reads the file by offsets instead of through the reader, so a format change made to writer and
// reader alike still fails here.
void TestBackupContainer::writtenBytesFollowTheFormat()
{
    const QString file = path(QStringLiteral("close.orvclose"));
    BackupHeader header = sampleHeader();
    header.packageKind.clear();
    const QByteArray payload(1000, 'p');
    QVERIFY(SecurityUtils::writeEncryptedBackup(payload, header, file, QStringLiteral("pw")));

    const QByteArray bytes = readFile(file);
    QCOMPARE(bytes.left(8), kCurrentMagic);
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + 8);
    const QByteArray json = bytes.mid(12, length);
    // Compact, keys in ascending order, an empty kind written as a full backup.
    QCOMPARE(json,
        QByteArray("{\"academic_year\":\"2027\",\"app_version\":\"1.0.0\",\"campus_name\":\"Main Campus\","
                   "\"created_at\":\"2027-06-01T10:15:00\",\"current_term\":\"Term 2\","
                   "\"package_kind\":\"FULL_BACKUP\",\"password_protected\":true,"
                   "\"school_name\":\"Shule ya Msingi Kilimani\",\"student_count\":412}"));
    // 56 is 8 magic, 4 length, 16 salt, 12 nonce and 16 tag. GCM adds no padding, so the 1000
    // payload bytes take exactly 1000 bytes.
    QCOMPARE(bytes.size(), 56 + qsizetype(length) + payload.size());

    // Opened by hand: the header bytes are the additional data.
    const qsizetype at = 12 + length;
    QByteArray plain;
    // The value at is the end of the JSON: salt from at, nonce from at + 16, tag from at + 28,
    // ciphertext from at + 44. The additional data must be the exact bytes of the file, since JSON
    // encoded again with one more space would fail the tag.
    QVERIFY(SecurityUtils::aesGcmDecrypt(currentKey(QStringLiteral("pw"), bytes.mid(at, 16)),
        bytes.mid(at + 16, 12), bytes.mid(at + 28, 16), bytes.mid(at + 44), &plain, bytes.left(at)));
    QCOMPARE(plain, payload);
    QCOMPARE(SecurityUtils::readBackupHeader(file).packageKind, QStringLiteral("FULL_BACKUP"));

    // A second file of the same input shares nothing after the header.
    const QString second = path(QStringLiteral("close2.orvclose"));
    QVERIFY(SecurityUtils::writeEncryptedBackup(payload, header, second, QStringLiteral("pw")));
    const QByteArray other = readFile(second);
    QCOMPARE(other.left(at), bytes.left(at));
    // Fresh salt and nonce change the key and the key stream, and with them the tag and the
    // ciphertext of the same payload.
    for (const auto &[offset, size] :
        {std::pair<qsizetype, qsizetype>(at, 16), {at + 16, 12}, {at + 28, 16}, {at + 44, 1000}})
        QVERIFY(other.mid(offset, size) != bytes.mid(offset, size));
}

// Shows that the reader follows the described format rather than habits of the writer: most header
// members are absent and the container never went through writeEncryptedBackup(). Sealed with "pw
// " and opened with " pw", it also needs both sides to trim.
void TestBackupContainer::handMadeContainerOpens()
{
    const QString file = path(QStringLiteral("hand.orvbackup"));
    QVERIFY(
        writeFile(file, craftCurrent(R"({"school_name":"Hand Made","student_count":3})", "payload", "pw ")));
    QByteArray out;
    BackupHeader header;
    QString error;
    QVERIFY2(
        SecurityUtils::decryptBackup(file, QStringLiteral(" pw"), &out, &header, &error), qPrintable(error));
    QCOMPARE(out, QByteArray("payload"));
    QCOMPARE(header.schoolName, QStringLiteral("Hand Made"));
    QCOMPARE(header.studentCount, 3);
}

// Values of the wrong JSON type are not converted but replaced by defaults: the number 7 as kind
// gives FULL_BACKUP, the string "12" gives a count of 0 and "yes" gives false. The header as a
// whole stays valid.
void TestBackupContainer::headerMembersWithOtherTypes()
{
    const QString file = path(QStringLiteral("odd.orvbackup"));
    QVERIFY(writeFile(file,
        craftCurrent(R"({"package_kind":7,"school_name":["x"],"student_count":"12",)"
                     R"("password_protected":"yes"})",
            "p", QString())));
    const BackupHeader header = SecurityUtils::readBackupHeader(file);
    QVERIFY(header.valid);
    QCOMPARE(header.packageKind, QStringLiteral("FULL_BACKUP"));
    QCOMPARE(header.schoolName, QString());
    QCOMPARE(header.studentCount, 0);
    QCOMPARE(header.passwordProtected, false);

    // A header that is JSON but no object: nothing to show, yet the file is
    // authentic and opens.
    QVERIFY(writeFile(file, craftCurrent("[1,2]", "still here", QString())));
    QCOMPARE(SecurityUtils::readBackupHeader(file).valid, false);
    QByteArray out;
    BackupHeader opened;
    // Starts as true so that false afterwards proves decryptBackup() wrote the header.
    opened.valid = true;
    QVERIFY(SecurityUtils::decryptBackup(file, QString(), &out, &opened));
    QCOMPARE(out, QByteArray("still here"));
    QCOMPARE(opened.valid, false);
}

void TestBackupContainer::changedByteFails_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("message");

    // Without its magic the file is of no known format, so this row alone gets another message;
    // the other rows still look like a container and fail to unlock.
    QTest::newRow("magic") << "magic" << kNotRecognised;
    QTest::newRow("header length") << "length" << kUnlockFailed;
    QTest::newRow("header json") << "json" << kUnlockFailed;
    QTest::newRow("salt") << "salt" << kUnlockFailed;
    QTest::newRow("nonce") << "iv" << kUnlockFailed;
    QTest::newRow("tag") << "tag" << kUnlockFailed;
    QTest::newRow("first payload byte") << "first" << kUnlockFailed;
    QTest::newRow("last payload byte") << "last" << kUnlockFailed;
}

void TestBackupContainer::changedByteFails()
{
    QFETCH(QString, where);
    QFETCH(QString, message);

    const QString file = path(QStringLiteral("school.orvbackup"));
    QVERIFY(SecurityUtils::writeEncryptedBackup(
        QByteArray(300, 'd'), sampleHeader(), file, QStringLiteral("pw")));
    QByteArray bytes = readFile(file);
    const qsizetype h = qFromBigEndian<quint32>(bytes.constData() + 8);
    // Offset 11 is the lowest byte of the big-endian length. Flipping its last bit moves the
    // length by one, so it stays plausible while salt, nonce and tag are all read one byte off.
    // The other entries hit one field each, from the magic to the last ciphertext byte.
    const QHash<QString, qsizetype> offsets = {
        {QStringLiteral("magic"), 3},
        {QStringLiteral("length"), 11},
        {QStringLiteral("json"), bytes.indexOf("Kilimani")},
        {QStringLiteral("salt"), 12 + h},
        {QStringLiteral("iv"), 12 + h + 16 + 5},
        {QStringLiteral("tag"), 12 + h + 28 + 15},
        {QStringLiteral("first"), 56 + h},
        {QStringLiteral("last"), bytes.size() - 1},
    };
    const qsizetype at = offsets.value(where);
    // XOR with 1 always gives a different byte, so no row can run on an unchanged file. In the
    // json row it turns the K of Kilimani (0x4B) into J (0x4A).
    bytes[at] = char(bytes.at(at) ^ 0x01);
    QVERIFY(writeFile(file, bytes));

    QByteArray out = "untouched";
    BackupHeader header;
    header.schoolName = QStringLiteral("untouched");
    QString error;
    QCOMPARE(SecurityUtils::decryptBackup(file, QStringLiteral("pw"), &out, &header, &error), false);
    QCOMPARE(error, message);
    QCOMPARE(out, QByteArray("untouched"));
    QCOMPARE(header.schoolName, QStringLiteral("untouched"));

    // The plain header is not authenticated: it shows what the file says.
    if (where == QLatin1String("json"))
        QCOMPARE(
            SecurityUtils::readBackupHeader(file).schoolName, QStringLiteral("Shule ya Msingi Jilimani"));
}

void TestBackupContainer::truncatedFiles_data()
{
    QTest::addColumn<int>("fromEnd"); // bytes cut from the end, or
    QTest::addColumn<int>("keep");    // bytes kept from the start (when >= 0)
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("headerValid");

    QTest::newRow("empty file") << 0 << 0 << kNotRecognised << false;
    QTest::newRow("7 bytes") << 0 << 7 << kNotRecognised << false;
    // The length field is incomplete at 11 bytes, and the file is not yet taken for a container.
    // With the 12th byte, in the next row, it is one whose header is corrupt.
    QTest::newRow("magic and 3 bytes") << 0 << 11 << kNotRecognised << false;
    QTest::newRow("magic and length") << 0 << 12 << kBadHeader << false;
    // The JSON is still whole, so readBackupHeader() accepts it, while decryptBackup() misses one
    // byte of the fixed fields in front of the ciphertext.
    QTest::newRow("one byte short of salt, nonce and tag") << 101 << -1 << kBadHeader << true;
    // The fixed fields are complete and an empty ciphertext is legal, as emptyPayload() shows, so
    // this cut is caught by the tag.
    QTest::newRow("ciphertext gone") << 100 << -1 << kUnlockFailed << true;
    QTest::newRow("last byte gone") << 1 << -1 << kUnlockFailed << true;
}

void TestBackupContainer::truncatedFiles()
{
    QFETCH(int, fromEnd);
    QFETCH(int, keep);
    QFETCH(QString, message);
    QFETCH(bool, headerValid);

    const QString file = path(QStringLiteral("school.orvbackup"));
    // The fromEnd rows count on a payload of 100 bytes: cutting 100 removes exactly the
    // ciphertext, and 101 also takes one byte of the tag.
    QVERIFY(SecurityUtils::writeEncryptedBackup(QByteArray(100, 'd'), sampleHeader(), file, QString()));
    const QByteArray bytes = readFile(file);
    QVERIFY(writeFile(file, keep >= 0 ? bytes.left(keep) : bytes.left(bytes.size() - fromEnd)));

    QByteArray out = "untouched";
    QString error;
    QCOMPARE(SecurityUtils::decryptBackup(file, QString(), &out, nullptr, &error), false);
    QCOMPARE(error, message);
    QCOMPARE(out, QByteArray("untouched"));
    QCOMPARE(SecurityUtils::readBackupHeader(file).valid, headerValid);
}

namespace {

// A school image as SQLite writes it, as far as its header goes: 4096-byte
// pages, `pages` of them, the page count valid when `counted`.
QByteArray schoolImage(int pages, bool counted)
{
    QByteArray image(pages * 4096, 'x');
    image.replace(0, 16, QByteArray("SQLite format 3\0", 16));
    // The page size is stored big-endian in bytes 16 and 17: 0x1000 is 4096.
    image[16] = 0x10;
    image[17] = 0x00;
    const QByteArray counter = bigEndian32(7);
    image.replace(24, 4, counter);
    image.replace(28, 4, bigEndian32(quint32(pages)));
    // SQLite trusts the page count at 28 only when the number at 92 equals the change counter at
    // 24. Storing 6 against a counter of 7 makes the count stale.
    image.replace(92, 4, counted ? counter : bigEndian32(6));
    return image;
}

} // namespace

// A failed tag was followed by a diagnosis read from the plaintext that
// failed it ("cut off", "bytes were added after its end"): one changed byte
// in a school's page count made an untouched length read as bytes added. A
// tag that does not match says only that the file is not the backup it
// claims (or the password is wrong); nothing decrypted is believed.
void TestBackupContainer::aFailedTagNeverReasonsFromThePlaintext_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("cut");         // bytes cut from the end; below 0, bytes added after it
    QTest::addColumn<int>("changedByte"); // a byte of the plaintext flipped in the ciphertext; -1: none
    QTest::addColumn<bool>("wrongPassword");

    const QByteArray image = schoolImage(3, true);
    const QByteArray uncounted = schoolImage(3, false);
    const QByteArray package = R"({"package":"PERIOD_CLOSE_DELTA","rows":[{"a":1},{"b":2},{"c":3}]})";
    // 4096 bytes less leaves exactly two whole pages, which has the shape of a shorter database.
    QTest::newRow("school image cut at a page") << image << 4096 << -1 << false;
    QTest::newRow("school image cut inside a page, no valid count") << uncounted << 1000 << -1 << false;
    QTest::newRow("closing package cut") << package << 10 << -1 << false;
    QTest::newRow("school image with bytes added") << image << -20 << -1 << false;
    QTest::newRow("school image with bytes added, no valid count") << uncounted << -20 << -1 << false;
    QTest::newRow("closing package with bytes added") << package << -20 << -1 << false;
    QTest::newRow("school image with bytes added, wrong password") << image << -20 << -1 << true;
    // Byte 31 is the lowest byte of the page count, so 3 becomes 2 and the untouched length seems
    // one page too long.
    QTest::newRow("school image whole, its page count changed") << image << 0 << 31 << false;
    // Byte 16 goes from 0x10 to 0x11, making the page size 0x1100, or 4352.
    QTest::newRow("school image whole, its page size changed") << image << 0 << 16 << false;
    QTest::newRow("school image whole, one byte in the middle changed")
        << image << 0 << int(image.size() / 2) << false;
    QTest::newRow("closing package whole, its last brace changed")
        << package << 0 << int(package.size() - 1) << false;
    QTest::newRow("school image cut, wrong password") << image << 4096 << -1 << true;
    QTest::newRow("other payload cut") << QByteArray(300, 'd') << 100 << -1 << false;
}

void TestBackupContainer::aFailedTagNeverReasonsFromThePlaintext()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, cut);
    QFETCH(int, changedByte);
    QFETCH(bool, wrongPassword);
    const QString message = kUnlockFailed;

    const QString file = path(QStringLiteral("school.orvbackup"));
    QVERIFY(SecurityUtils::writeEncryptedBackup(payload, sampleHeader(), file, QStringLiteral("pw")));
    QByteArray bytes = readFile(file);
    // GCM encrypts by XOR with a key stream, so flipping a ciphertext bit flips the same bit of
    // the plaintext. That lets a row pick a plaintext byte without the key; it sits behind the 56
    // fixed bytes and the JSON.
    if (changedByte >= 0)
        bytes[56 + qFromBigEndian<quint32>(bytes.constData() + 8) + changedByte] ^= 0x01;
    // A negative cut appends: -20 adds twenty z bytes after the ciphertext.
    QVERIFY(writeFile(file, cut >= 0 ? bytes.left(bytes.size() - cut) : bytes + QByteArray(-cut, 'z')));
    const QString password = wrongPassword ? QStringLiteral("other") : QStringLiteral("pw");

    QByteArray out = "untouched";
    QString error;
    QVERIFY(!SecurityUtils::decryptBackup(file, password, &out, nullptr, &error));
    QCOMPARE(error, message);
    QCOMPARE(out, QByteArray("untouched"));
    // The restore's reader, which streams the school to a file, says the same
    // of a school image and leaves no file behind, under the output's name
    // or beside it: a plaintext kept or a passing copy (never synced).
    if (payload.startsWith("SQLite")) {
        const QString plain = path(QStringLiteral("restored.sqlite3"));
        for (const SecurityUtils::PlainCopy copy :
            {SecurityUtils::PlainCopy::Kept, SecurityUtils::PlainCopy::Passing}) {
            QVERIFY(!SecurityUtils::decryptSnapshotFile(file, plain, password, &error, copy));
            QCOMPARE(error, message);
            // The pattern ends in a star and hidden files are included, so a temporary file whose
            // name begins with the output's name is found as well.
            const QStringList beside
                = QDir(QFileInfo(plain).absolutePath())
                      .entryList({QStringLiteral("restored.sqlite3*")}, QDir::Files | QDir::Hidden);
            QVERIFY2(beside.isEmpty(), qPrintable(beside.join(QLatin1Char(' '))));
        }
    }
}

void TestBackupContainer::emptyPayload()
{
    const QString file = path(QStringLiteral("empty.orvbackup"));
    QVERIFY(SecurityUtils::writeEncryptedBackup(QByteArray(), BackupHeader(), file, QString()));
    const QByteArray bytes = readFile(file);
    QCOMPARE(bytes.size(), 56 + qsizetype(qFromBigEndian<quint32>(bytes.constData() + 8)));
    QByteArray out = "untouched";
    // The output must be emptied, not left at its marker: success with no data differs from
    // failure.
    QVERIFY(SecurityUtils::decryptBackup(file, QString(), &out));
    QVERIFY(out.isEmpty());
}

void TestBackupContainer::headerLengthLimits()
{
    // 65536 bytes of header: the largest any reader accepts.
    const QByteArray frame = R"({"school_name":""})";
    // Index 16 lies between the two quotes of the empty value. The frame has 18 characters, so
    // 65518 letters bring the JSON to exactly 65536 bytes.
    const QByteArray largest = QByteArray(frame).insert(16, QByteArray(65536 - frame.size(), 'S'));
    QCOMPARE(largest.size(), 65536);
    const QString file = path(QStringLiteral("large.orvbackup"));
    QVERIFY(writeFile(file, craftCurrent(largest, "payload", QString())));
    QCOMPARE(SecurityUtils::readBackupHeader(file).schoolName.size(), 65536 - frame.size());
    QByteArray out;
    QString error;
    QVERIFY2(SecurityUtils::decryptBackup(file, QString(), &out, nullptr, &error), qPrintable(error));
    QCOMPARE(out, QByteArray("payload"));

    // One byte more, or a length with its top bit set, is refused.
    for (const quint32 length : {65537u, 0x80000010u}) {
        // 70000 bytes follow, enough for a header of 65537 with salt, nonce and tag behind it, so
        // that case is refused for its length and not for missing data. 0x80000010 would be
        // negative if read as a signed 32-bit number and slip under a plain upper limit.
        QVERIFY(writeFile(file, kCurrentMagic + bigEndian32(length) + QByteArray(70000, '{')));
        QCOMPARE(SecurityUtils::decryptBackup(file, QString(), &out, nullptr, &error), false);
        QCOMPARE(error, kBadHeader);
        QCOMPARE(SecurityUtils::readBackupHeader(file).valid, false);
    }

    // The writer refuses a header no reader would take, and writes nothing.
    BackupHeader header;
    header.schoolName = QString(65536, QLatin1Char('S'));
    const QString refused = path(QStringLiteral("refused.orvbackup"));
    QCOMPARE(SecurityUtils::writeEncryptedBackup("p", header, refused, QString(), &error), false);
    QCOMPARE(error, QStringLiteral("The backup header is too large."));
    QVERIFY(!QFileInfo::exists(refused));
}

void TestBackupContainer::isEncryptedBackupFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("recognised");

    QTest::newRow("7 bytes of the magic") << QByteArray("ORVVLT2") << false;
    // Recognition asks for the magic alone. Whether the rest can be opened is left to
    // decryptBackup(), which refuses a file of magic and 3 bytes in truncatedFiles().
    QTest::newRow("current magic alone") << kCurrentMagic << true;
    QTest::newRow("legacy magic alone") << kLegacyMagic << true;
    QTest::newRow("magic without its zero") << QByteArray("ORVVLT2X12345") << false;
    QTest::newRow("sqlite database") << QByteArray("SQLite format 3\0", 16) << false;
}

void TestBackupContainer::isEncryptedBackupFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, recognised);

    const QString file = path(QStringLiteral("some.file"));
    QVERIFY(writeFile(file, content));
    QCOMPARE(SecurityUtils::isEncryptedBackupFile(file), recognised);
    QCOMPARE(SecurityUtils::isEncryptedBackupFile(path(QStringLiteral("missing.file"))), false);
}

void TestBackupContainer::legacyWithPassword()
{
    const QByteArray salt = SecurityUtils::randomBytes(16);
    QByteArray key;
    // The legacy key comes straight from the password bytes, without the vault key and without
    // trimming, so the leading space counts.
    QVERIFY(SecurityUtils::pbkdf2Sha256(" old pass", salt, 210000, 32, &key));
    const QString file = path(QStringLiteral("old.orvbackup"));
    QVERIFY(writeFile(file, craftLegacy(key, salt, "legacy school")));

    const BackupHeader plain = SecurityUtils::readBackupHeader(file);
    QVERIFY(plain.valid);
    QCOMPARE(plain.format, QStringLiteral("ORVBK1"));
    QCOMPARE(plain.packageKind, QStringLiteral("FULL_BACKUP"));
    // For a legacy file the reader reports true before it is opened, although the layout has no
    // field that says so. After a successful decryption the header says false, as checked below.
    QCOMPARE(plain.passwordProtected, true);
    QVERIFY(plain.schoolName.isEmpty() && plain.academicYear.isEmpty());

    // Legacy files used the password exactly as typed.
    QByteArray out = "untouched";
    QString error;
    QCOMPARE(SecurityUtils::decryptBackup(file, QStringLiteral("old pass"), &out, nullptr, &error), false);
    QCOMPARE(error, kLegacyFailed);
    QCOMPARE(out, QByteArray("untouched"));

    BackupHeader header;
    header.passwordProtected = true;
    QVERIFY(SecurityUtils::decryptBackup(file, QStringLiteral(" old pass"), &out, &header, &error));
    QCOMPARE(out, QByteArray("legacy school"));
    QCOMPARE(header.valid, true);
    QCOMPARE(header.format, QStringLiteral("ORVBK1"));
    QCOMPARE(header.packageKind, QStringLiteral("FULL_BACKUP"));
    QCOMPARE(header.passwordProtected, false);

    // Any changed byte, here the last one of the ciphertext.
    QByteArray bytes = readFile(file);
    bytes[bytes.size() - 1] = char(bytes.back() ^ 0x01);
    QVERIFY(writeFile(file, bytes));
    out = "untouched";
    QCOMPARE(SecurityUtils::decryptBackup(file, QStringLiteral(" old pass"), &out, nullptr, &error), false);
    QCOMPARE(error, kLegacyFailed);
    QCOMPARE(out, QByteArray("untouched"));

    // Too short for its format.
    QVERIFY(writeFile(file, bytes.left(51)));
    // 51 bytes is one short of the 52 that precede a legacy ciphertext. The magic is intact, yet
    // the file is reported as not recognised, where the current format reports a bad header.
    QCOMPARE(SecurityUtils::decryptBackup(file, QStringLiteral(" old pass"), &out, nullptr, &error), false);
    QCOMPARE(error, kNotRecognised);
}

void TestBackupContainer::legacyWithoutPasswordNeedsThisWorkstation()
{
    const QByteArray salt = SecurityUtils::randomBytes(16);
    // Rebuilds the legacy key for files without a password: a single HMAC under the workstation
    // key, over label and salt. No password enters, so the file is bound to the workstation that
    // made it.
    const QByteArray key
        = SecurityUtils::hmacSha256(SecurityUtils::workstationKey(), kLegacySaltLabel + salt);
    const QString file = path(QStringLiteral("old.orvbackup"));
    QVERIFY(writeFile(file, craftLegacy(key, salt, "made on this workstation")));

    QByteArray out;
    QString error;
    // Three spaces count as no password, so the workstation key is used although legacy passwords
    // are otherwise not trimmed.
    QVERIFY2(
        SecurityUtils::decryptBackup(file, QStringLiteral("   "), &out, nullptr, &error), qPrintable(error));
    QCOMPARE(out, QByteArray("made on this workstation"));

    // Read before env is replaced, because the path belongs to the old environment. The new
    // environment stands for another workstation, where the same bytes no longer open.
    const QByteArray bytes = readFile(file);
    env = std::make_unique<test::TestEnvironment>();
    const QString copied = path(QStringLiteral("copied.orvbackup"));
    QVERIFY(writeFile(copied, bytes));
    QCOMPARE(SecurityUtils::decryptBackup(copied, QString(), &out, nullptr, &error), false);
    QCOMPARE(error, kLegacyFailed);
}

void TestBackupContainer::failedWriteKeepsExistingBackup_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");

    // A failed write names what the disk said, so the user knows what to change.
    QTest::newRow("file size limit while writing") << "size limit"
                                                   << kCannotWrite
            + " The file could not be completed on disk; check that the folder may be written and the disk "
              "has "
              "space.";
    QTest::newRow("disk full while writing") << "small disk" << kCannotWrite + " No space left on device.";
    QTest::newRow("no salt") << "salt" << QStringLiteral("Failed to generate cryptographic salt.");
    QTest::newRow("no nonce") << "nonce" << QStringLiteral("AES-256-GCM encryption failed.");
}

void TestBackupContainer::failedWriteKeepsExistingBackup()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);

    const QString folder = path(QStringLiteral("backups"));
    std::unique_ptr<test::SmallDisk> disk;
    if (failure == QLatin1String("small disk")) {
        // Mounted before the old backup is written, since a mount would hide files already in the
        // folder.
        disk = std::make_unique<test::SmallDisk>(folder, 1024);
        if (!disk->isMounted())
            QSKIP("A small disk cannot be mounted here (needs root).");
    }
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/school.orvbackup");
    // The old backup is put in place before the random source or the size limit is made to fail,
    // or this write could fail too.
    QVERIFY(writeFile(file, "the backup of last week"));

    if (failure == QLatin1String("salt")) {
        // One byte fewer than asked for: a short answer must count as a failure and not be used as
        // a shorter salt.
        SecurityUtils::setRandomSourceForTests([](int n) { return QByteArray(n - 1, 's'); });
    } else if (failure == QLatin1String("nonce")) {
        // The salt is drawn, then the nonce fails.
        SecurityUtils::setRandomSourceForTests(
            [](int n) { return n == 16 ? QByteArray(16, 's') : QByteArray(); });
    }

    QString error;
    bool written = true;
    {
        // The limit lives in its own scope and ends before the checks, so it cannot affect them.
        // With 64 KiB against a 4 MiB payload the write fails partway.
        std::unique_ptr<test::FileSizeLimit> limit;
        if (failure == QLatin1String("size limit"))
            limit = std::make_unique<test::FileSizeLimit>(64 * 1024);
        written = SecurityUtils::writeEncryptedBackup(
            QByteArray(4 << 20, 'x'), sampleHeader(), file, QString(), &error);
    }
    QCOMPARE(written, false);
    QCOMPARE(error, message);
    QCOMPARE(readFile(file), QByteArray("the backup of last week"));
    QCOMPARE(
        QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("school.orvbackup")});

    // An output that cannot be opened at all.
    QCOMPARE(SecurityUtils::writeEncryptedBackup("p", sampleHeader(), folder, QString(), &error), false);
    QVERIFY(!error.isEmpty());
}

void TestBackupContainer::vaultKeyIsASchoolSetting()
{
    env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    const QString setting = QString::fromLatin1(SecurityUtils::kBackupVaultKeySetting);
    QCOMPARE(setting, QStringLiteral("backup_vault_key"));

    const QString file = path(QStringLiteral("default.orvbackup"));
    // Written before the setting is changed, so the built-in vault key applies; the last part of
    // the test confirms it by storing that value.
    QVERIFY(SecurityUtils::writeEncryptedBackup("school", BackupHeader(), file, QString()));

    QByteArray out;
    QString error;
    // 64 hex digits are 32 bytes, the size a vault key must have. The change applies at once: the
    // file above no longer opens, and the one written next does.
    QVERIFY(db.setSetting(setting, QString(64, QLatin1Char('a'))));
    QCOMPARE(SecurityUtils::decryptBackup(file, QString(), &out, nullptr, &error), false);
    QCOMPARE(error, kUnlockFailed);
    const QString own = path(QStringLiteral("own.orvbackup"));
    QVERIFY(SecurityUtils::writeEncryptedBackup("own key", BackupHeader(), own, QString()));
    QVERIFY(SecurityUtils::decryptBackup(own, QString(), &out));
    QCOMPARE(out, QByteArray("own key"));

    // The built-in value, stored explicitly, is the default.
    QVERIFY(db.setSetting(setting, QString::fromLatin1(kVaultKey.toHex())));
    QVERIFY(SecurityUtils::decryptBackup(file, QString(), &out));
    QCOMPARE(out, QByteArray("school"));

    // A value that is not 32 bytes of hex is never used as a key.
    QVERIFY(db.setSetting(setting, QStringLiteral("not a key")));
    // Neither writing nor reading falls back to the built-in key here. A silent fallback would
    // produce files under a key the school did not choose.
    QCOMPARE(SecurityUtils::writeEncryptedBackup(
                 "x", BackupHeader(), path(QStringLiteral("bad.orvbackup")), QString(), &error),
        false);
    QCOMPARE(error, QStringLiteral("Key derivation failed."));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("bad.orvbackup"))));
    QCOMPARE(SecurityUtils::decryptBackup(file, QString(), &out, nullptr, &error), false);
    QCOMPARE(error, QStringLiteral("Key derivation failed."));
}

void TestBackupContainer::snapshotFiles()
{
    // The header's creation time comes from Clock, so fixing it makes createdAt predictable to the
    // second.
    Clock::setFixed(QDateTime(QDate(2027, 3, 4), QTime(9, 0, 5)));
    const QString input = path(QStringLiteral("snapshot.sqlite3"));
    QVERIFY(writeFile(input, "database image"));
    const QString sealed = path(QStringLiteral("snapshot.orvbackup"));
    QString error;
    QVERIFY2(
        SecurityUtils::encryptSnapshotFile(input, sealed, QStringLiteral("pw"), &error), qPrintable(error));
    const BackupHeader header = SecurityUtils::readBackupHeader(sealed);
    QCOMPARE(header.packageKind, QStringLiteral("FULL_BACKUP"));
    QCOMPARE(header.createdAt, QStringLiteral("2027-03-04T09:00:05"));

    const QString output = path(QStringLiteral("restored.sqlite3"));
    // A passing copy holds the same, the owner's alone, and nothing is left
    // beside it.
    const QString passing = path(QStringLiteral("passing.sqlite3"));
    QVERIFY2(SecurityUtils::decryptSnapshotFile(
                 sealed, passing, QStringLiteral("pw"), &error, SecurityUtils::PlainCopy::Passing),
        qPrintable(error));
    QCOMPARE(readFile(passing), QByteArray("database image"));
    // The mask keeps just the read bits of group and others; an empty result means neither may
    // read the plaintext database.
    QCOMPARE(QFileInfo(passing).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
        QFileDevice::Permissions());
    QCOMPARE(QDir(QFileInfo(passing).absolutePath())
                 .entryList({QStringLiteral("passing.sqlite3*")}, QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("passing.sqlite3")});
    QVERIFY(SecurityUtils::decryptSnapshotFile(sealed, output, QStringLiteral("pw"), &error));
    QCOMPARE(readFile(output), QByteArray("database image"));

    QCOMPARE(SecurityUtils::encryptSnapshotFile(path(QStringLiteral("missing")), sealed, QString(), &error),
        false);
    QCOMPARE(error, QStringLiteral("Cannot read input snapshot file."));
    // The system's reason goes with the message.
    QCOMPARE(SecurityUtils::decryptSnapshotFile(sealed, env->root(), QStringLiteral("pw"), &error), false);
    QCOMPARE(error, QStringLiteral("Cannot write decrypted snapshot: Filename refers to a directory"));
    // The output already exists from the successful call above, so this shows that a wrong
    // password leaves an earlier restored file as it was.
    QCOMPARE(SecurityUtils::decryptSnapshotFile(sealed, output, QStringLiteral("wrong"), &error), false);
    QCOMPARE(error, kUnlockFailed);
    QCOMPARE(readFile(output), QByteArray("database image"));
}

// The fuzz target and tests may lower the key's iterations; the count is the
// process's, never the file's, so a file written under a lowered count opens
// only under that count, and the hook cannot go below the accepted minimum.
void TestBackupContainer::loweredKeyIterationsAreNotInTheFile()
{
    QCOMPARE(SecurityUtils::backupKeyIterations(), SecurityUtils::kPbkdf2Iterations);
    SecurityUtils::setBackupKeyIterationsForTests(1);
    // The request for 1 is raised to the minimum, so the file below is written and opened with
    // that count.
    QCOMPARE(SecurityUtils::backupKeyIterations(), SecurityUtils::kMinimumPbkdf2Iterations);

    const QString file = path(QStringLiteral("quick.orvbackup"));
    QVERIFY(SecurityUtils::writeEncryptedBackup("payload", sampleHeader(), file, QStringLiteral("pw")));
    QByteArray out;
    QVERIFY(SecurityUtils::decryptBackup(file, QStringLiteral("pw"), &out));
    QCOMPARE(out, QByteArray("payload"));

    // 0 means the default count, not zero rounds. The file's key was stretched with the lower
    // count, so the same password now gives another key and the tag fails.
    SecurityUtils::setBackupKeyIterationsForTests(0);
    QCOMPARE(SecurityUtils::backupKeyIterations(), SecurityUtils::kPbkdf2Iterations);
    QString error;
    QVERIFY(!SecurityUtils::decryptBackup(file, QStringLiteral("pw"), &out, nullptr, &error));
    QCOMPARE(error, kUnlockFailed);
}

// The tests need no window system. The .moc include below is required because the Q_OBJECT class
// is defined in a .cpp file, and it must come after the class.
QTEST_GUILESS_MAIN(TestBackupContainer)
#include "tst_backupcontainer.moc"
