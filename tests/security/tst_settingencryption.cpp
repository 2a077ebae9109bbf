// The workstation key file and the "enc:v1:" setting values.
#include "core/security/SecurityUtils.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvanta;

namespace {

// Checks how SecurityUtils makes, reads, rejects and sets aside the workstation key file, and how
// it turns setting values into encrypted text and back under that key. init() gives each test its
// own TestEnvironment, and the key file's path lies under its root. The key tests put bytes, or
// something that is no plain file, at that path and then ask for workstationKey(). A key once read
// is cached, so a test that changes the file afterwards must first call
// resetWorkstationKeyCacheForTests(). The value tests go through encryptSettingValue() and
// decryptSettingValue(), which fetch the key themselves.
const QString kPrefix = QStringLiteral("enc:v1:");
// 64 hex digits, which decode to 32 bytes. The damaged variants below are cut from or added to
// this text, and its letters are lower case so that toUpper() changes the spelling but not the
// bytes.
const QByteArray kSecretHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The folder must exist already; callers make it with mkpath(). A failed check in here returns
// from this helper only, so the calling test records the failure but runs on.
void writeKeyFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// The marker keeps a file that cannot be opened apart from an empty one: the "empty" row compares
// against an empty array, which a plain readAll() on a failed open would also match.
QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Hidden is needed because the key file's own name starts with a dot, and System also brings in
// such things as FIFOs and broken links, so a leftover of a failed write shows up here.
QStringList entriesBeside(const QString &path)
{
    return QDir(QFileInfo(path).absolutePath())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestSettingEncryption : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keyFileIsCreatedOwnerOnly();
    void keyIsBoundToSecretAndMachine();
    void existingKeyFile_data();
    void existingKeyFile();
    void unreadableKeyFileIsNeverReplaced();
    void keyFileThatIsNoKeyFileNeverBlocksAndCanBeSetAside_data();
    void keyFileThatIsNoKeyFileNeverBlocksAndCanBeSetAside();
    void keyFileThatCannotBeCreated();
    void failedKeyFileWriteLeavesNoFile();
    void shortRandomSourceCreatesNoKey();

    void settingValueRoundTrip_data();
    void settingValueRoundTrip();
    void settingValuePassThrough();
    void malformedValuesReadEmpty_data();
    void malformedValuesReadEmpty();
    void valueFromAnotherWorkstationReadsEmpty();
    void encryptionWithoutKeyStoresNothing();

private:
    // Owned here rather than by each test, so that a test can swap it halfway for a second
    // profile.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestSettingEncryption::init()
{
    env = std::make_unique<test::TestEnvironment>();
}

// The random source is reset here and not in the test that sets it, because a failed check returns
// from that test at once, while QtTest still calls cleanup().
void TestSettingEncryption::cleanup()
{
    SecurityUtils::setRandomSourceForTests({});
    env.reset();
}

void TestSettingEncryption::keyFileIsCreatedOwnerOnly()
{
    const QString path = SecurityUtils::workstationKeyFilePath();
    QVERIFY(path.startsWith(env->root()));
    QVERIFY(path.endsWith(QStringLiteral("/.workstation.key")));

    // Even with a umask that lets everybody read new files.
    const mode_t savedMask = umask(0);
    QString error;
    const QByteArray key = SecurityUtils::workstationKey(&error);
    // The umask belongs to the whole process. It is put back before the first check, since a
    // failing check returns and would leave it at 0 for the later tests.
    umask(savedMask);

    QCOMPARE(key.size(), 32);
    QVERIFY(error.isEmpty());
    const QByteArray content = readKeyFile(path);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(content)).hasMatch(),
        content.constData());
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits. With a umask of 0 the mode asked
    // for at creation arrives unfiltered, so a file created with 0666 would show as 0666 here.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QCOMPARE(entriesBeside(path), QStringList{QStringLiteral(".workstation.key")});

    QCOMPARE(SecurityUtils::workstationKey(), key);
    // Without the reset the next call could be answered from the cache. After it, the same key has
    // to come from the file, and the last check shows that reading did not rewrite it.
    SecurityUtils::resetWorkstationKeyCacheForTests();
    QCOMPARE(SecurityUtils::workstationKey(), key);
    QCOMPARE(readKeyFile(path), content);
}

// Works the key out a second time, independently: HMAC-SHA256 with the file's 32 decoded bytes as
// its key, over a fixed label followed by the machine's identity. The same file therefore gives
// another key on a machine with another identity. Changing the label or the order of the fallbacks
// changes the key, and values already stored under the old one would read as empty.
void TestSettingEncryption::keyIsBoundToSecretAndMachine()
{
    const QString path = SecurityUtils::workstationKeyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeKeyFile(path, kSecretHex);

    QByteArray machine = QSysInfo::machineUniqueId();
    if (machine.isEmpty())
        machine = QSysInfo::machineHostName().toUtf8();
    if (machine.isEmpty())
        machine = "orvanta-unknown-machine";
    const QByteArray expected = SecurityUtils::hmacSha256(
        QByteArray::fromHex(kSecretHex), QByteArray("OrvantaWorkstation") + machine);
    QCOMPARE(SecurityUtils::workstationKey(), expected);
}

void TestSettingEncryption::existingKeyFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");
    // A second name the key file got from a hard-linked snapshot of its
    // folder (`cp -al`, as snapshot tools make).
    QTest::addColumn<bool>("linked");

    QTest::newRow("line break at the end") << kSecretHex + "\n" << true << false;
    QTest::newRow("upper-case hex") << kSecretHex.toUpper() << true << false;
    // This row and the next decode to 31 and 33 bytes, one to each side of the 32 a key needs.
    QTest::newRow("62 hex digits") << kSecretHex.left(62) << false << false;
    QTest::newRow("66 hex digits") << kSecretHex + "00" << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("not hex") << QByteArray(64, 'z') << false << false;
    QTest::newRow("a good key with a second name from a snapshot") << kSecretHex << true << true;
}

void TestSettingEncryption::existingKeyFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(bool, linked);

    const QString path = SecurityUtils::workstationKeyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeKeyFile(path, kSecretHex);
    // The baseline for the accepted rows: a line break or upper-case digits must still give the
    // key of the plain lower-case text.
    const QByteArray canonicalKey = SecurityUtils::workstationKey();
    QCOMPARE(canonicalKey.size(), 32);

    // The call above has cached a good key. Without the reset it would be returned again and the
    // row's content would not be looked at.
    SecurityUtils::resetWorkstationKeyCacheForTests();
    writeKeyFile(path, content);
    const QString snapshot = env->path(QStringLiteral("snapshot.key"));
    if (linked)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(snapshot).constData()), 0);
    QString error;
    const QByteArray key = SecurityUtils::workstationKey(&error);
    if (accepted) {
        QCOMPARE(key, canonicalKey);
        QVERIFY(error.isEmpty());
    } else {
        // A damaged file is reported and left as it is: replacing it would
        // turn every secret stored under it into an empty value for good.
        QVERIFY(key.isEmpty());
        QCOMPARE(error,
            QStringLiteral("The workstation key file %1 is damaged: it holds no key.")
                .arg(QDir::toNativeSeparators(path)));
        QVERIFY(SecurityUtils::workstationKeyFileDamaged());
    }
    // Holds for accepted files too: the line break or the upper-case digits stay as they were, not
    // rewritten in a standard form.
    QCOMPARE(readKeyFile(path), content);
}

void TestSettingEncryption::unreadableKeyFileIsNeverReplaced()
{
    // A folder in the key file's place cannot be read, not even by root.
    const QString path = SecurityUtils::workstationKeyFilePath();
    QVERIFY(QDir().mkpath(path));

    QString error;
    QVERIFY(SecurityUtils::workstationKey(&error).isEmpty());
    // Only the start is compared, as the reason after the colon is not fixed by this test.
    QVERIFY2(
        error.startsWith(
            QStringLiteral("The workstation key file %1 is damaged: ").arg(QDir::toNativeSeparators(path))),
        qPrintable(error));
    QVERIFY(QFileInfo(path).isDir());
}

// A FIFO at the key file's name blocked every start for ever, and a link to
// /dev/zero read until memory ran out. The key file is read as the
// program's own records are; whatever else stands there is a damaged key
// file, named, left as it is, and can be set aside for a new key.
void TestSettingEncryption::keyFileThatIsNoKeyFileNeverBlocksAndCanBeSetAside_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to /dev/zero") << "zero";
    QTest::newRow("a link to a good key file") << "link";
    QTest::newRow("a file far past a key's size") << "large";
    QTest::newRow("a key with a line of text after it") << "text";
}

void TestSettingEncryption::keyFileThatIsNoKeyFileNeverBlocksAndCanBeSetAside()
{
    QFETCH(QString, shape);
    const QString path = SecurityUtils::workstationKeyFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString elsewhere = env->path(QStringLiteral("elsewhere.key"));
    // A good key outside the key file's place. In the "link" row it shows that the link itself is
    // refused, whatever it leads to, and the later comparison shows that the target was not
    // altered.
    writeKeyFile(elsewhere, kSecretHex);
    const QByteArray native = QFile::encodeName(path);
    // The last branch serves the "text" row. The "large" row writes 64 * 20000 = 1,280,000 bytes
    // of valid hex digits, so only its length is wrong.
    if (shape == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    else if (shape == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (shape == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, path));
    else if (shape == QLatin1String("large"))
        writeKeyFile(path, kSecretHex.repeated(20000));
    else
        writeKeyFile(path, kSecretHex + "\nsee the notes\n");

    QElapsedTimer timer;
    timer.start();
    QString error;
    QVERIFY(SecurityUtils::workstationKey(&error).isEmpty());
    // Catches a read that ends late. One that blocks for good does not get this far and is left to
    // QtTest's own time limit.
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY2(
        error.startsWith(
            QStringLiteral("The workstation key file %1 is damaged").arg(QDir::toNativeSeparators(path))),
        qPrintable(error));
    QVERIFY(SecurityUtils::workstationKeyFileDamaged());
    QCOMPARE(readKeyFile(elsewhere), kSecretHex);

    // Set aside under a name of its own, as it stands (a link stays a link,
    // a FIFO is never opened), and a new key is made.
    QString keptAs;
    QVERIFY2(SecurityUtils::setAsideWorkstationKeyFile(&keptAs, &error), qPrintable(error));
    QVERIFY2(keptAs.startsWith(path + QStringLiteral(".damaged-")), qPrintable(keptAs));
    const QFileInfo kept(keptAs);
    // exists() follows a link to its target, so isSymLink() is asked as well to accept a link by
    // itself.
    QVERIFY(kept.exists() || kept.isSymLink());
    QCOMPARE(kept.isSymLink(), shape == QLatin1String("zero") || shape == QLatin1String("link"));
    const QByteArray key = SecurityUtils::workstationKey(&error);
    QCOMPARE(key.size(), 32);
    QVERIFY(!SecurityUtils::workstationKeyFileDamaged());
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    // Shows that the new key was really written: after the reset it must be read back from the new
    // file.
    SecurityUtils::resetWorkstationKeyCacheForTests();
    QCOMPARE(SecurityUtils::workstationKey(), key);
}

void TestSettingEncryption::keyFileThatCannotBeCreated()
{
    // A plain file where the application data folder should be.
    const QString folder = QFileInfo(SecurityUtils::workstationKeyFilePath()).absolutePath();
    // Makes only the parent of the data folder, so that the folder's own name is still free for
    // the plain file put there next.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    writeKeyFile(folder, "in the way");

    QString error;
    QVERIFY(SecurityUtils::workstationKey(&error).isEmpty());
    QCOMPARE(error, QStringLiteral("Cannot create the workstation key file."));

    // Nothing was cached: once the folder can be made, the key is there.
    QVERIFY(QFile::remove(folder));
    QCOMPARE(SecurityUtils::workstationKey().size(), 32);
}

void TestSettingEncryption::failedKeyFileWriteLeavesNoFile()
{
    const QString path = SecurityUtils::workstationKeyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    {
        // Ten bytes is less than the 64 digits of a key, so the write cannot finish. The braces
        // end the limit before the second attempt below, which has to write the whole file.
        const test::FileSizeLimit limit(10);
        QVERIFY(SecurityUtils::workstationKey(&error).isEmpty());
    }
    QCOMPARE(error, QStringLiteral("Cannot create the workstation key file."));
    // A partly written file must not remain: the next start would find it damaged, and a damaged
    // file is not replaced by itself, so the workstation would stay without a key.
    QCOMPARE(entriesBeside(path), QStringList());

    QCOMPARE(SecurityUtils::workstationKey().size(), 32);
    QCOMPARE(readKeyFile(path).size(), 64);
}

void TestSettingEncryption::shortRandomSourceCreatesNoKey()
{
    // Returns one byte fewer than asked for, for example 31 for a request of 32. A short answer
    // must count as a failure, not give a weaker key.
    SecurityUtils::setRandomSourceForTests([](int n) { return QByteArray(n - 1, 'r'); });
    QString error;
    QVERIFY(SecurityUtils::workstationKey(&error).isEmpty());
    QCOMPARE(error, QStringLiteral("Cannot generate a workstation key."));
    QVERIFY(!QFileInfo::exists(SecurityUtils::workstationKeyFilePath()));
}

void TestSettingEncryption::settingValueRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("one character") << QStringLiteral("x");
    QTest::newRow("api key") << QStringLiteral("sk-live-1234567890abcdef");
    // This value holds both the separator and the prefix text. The prefix counts only at the start
    // of a value, and the dots are hidden once the value is encoded.
    QTest::newRow("dots and colons") << QStringLiteral("a.b:c.enc:v1:");
    QTest::newRow("non-ascii") << QStringLiteral("Nenosiri la siri – كلمة السر – Passwört ✓");
    QTest::newRow("long") << QString(1000, QLatin1Char('q'));
}

void TestSettingEncryption::settingValueRoundTrip()
{
    QFETCH(QString, value);

    QString stored;
    QString error;
    QVERIFY(SecurityUtils::encryptSettingValue(value, &stored, &error));
    QVERIFY(stored.startsWith(kPrefix));
    // The pieces are iv, tag and ciphertext, each in base64, whose alphabet has no dot, so the
    // split is unambiguous.
    const QStringList parts = stored.mid(kPrefix.size()).split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0).size(), 16);
    QCOMPARE(parts.at(1).size(), 24);
    const qsizetype n = value.toUtf8().size();
    // 16 and 24 characters are 12 and 16 bytes in padded base64, and the last term is the padded
    // length of n bytes of ciphertext. For "x", n = 1 gives 4 * (3 / 3) = 4, so 7 + 16 + 1 + 24 +
    // 1 + 4 = 53. n counts UTF-8 bytes, not characters, which matters for the non-ascii row.
    QCOMPARE(stored.size(), 7 + 16 + 1 + 24 + 1 + 4 * ((n + 2) / 3));
    // A value as short as "x" may turn up in the encoded text by chance, so only longer ones are
    // looked for.
    if (value.size() > 8)
        QVERIFY(!stored.contains(value));

    QCOMPARE(SecurityUtils::decryptSettingValue(stored), value);
    const QString again = SecurityUtils::encryptSettingValue(value);
    // Encrypting the same value twice gives different texts, so two stored values cannot be
    // compared to find out whether the setting changed.
    QVERIFY(again != stored);
    QCOMPARE(SecurityUtils::decryptSettingValue(again), value);
}

void TestSettingEncryption::settingValuePassThrough()
{
    // A non-empty start shows that encrypting an empty value succeeds by writing an empty result,
    // not by leaving the target alone.
    QString stored = QStringLiteral("untouched");
    QVERIFY(SecurityUtils::encryptSettingValue(QString(), &stored));
    QVERIFY(stored.isEmpty());
    QVERIFY(SecurityUtils::encryptSettingValue(QString()).isEmpty());

    // Never encrypted twice.
    const QString encrypted = SecurityUtils::encryptSettingValue(QStringLiteral("token"));
    QCOMPARE(SecurityUtils::encryptSettingValue(encrypted), encrypted);

    QVERIFY(SecurityUtils::decryptSettingValue(QString()).isEmpty());
    // Values saved before encryption was used stay readable.
    QCOMPARE(SecurityUtils::decryptSettingValue(QStringLiteral("plain-old-password")),
        QStringLiteral("plain-old-password"));
    // The prefix is matched with its case, so this is taken for plain text and handed back
    // unchanged.
    QCOMPARE(SecurityUtils::decryptSettingValue(QStringLiteral("ENC:V1:abc")), QStringLiteral("ENC:V1:abc"));
}

void TestSettingEncryption::malformedValuesReadEmpty_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("edit");

    // The part is -1 where the edit changes the number of pieces, and otherwise the index of the
    // piece to edit: 0 iv, 1 tag, 2 ciphertext.
    QTest::newRow("two pieces") << -1 << "drop last";
    QTest::newRow("four pieces") << -1 << "add piece";
    QTest::newRow("changed iv character") << 0 << "flip";
    QTest::newRow("changed tag character") << 1 << "flip";
    QTest::newRow("changed ciphertext character") << 2 << "flip";
    QTest::newRow("cut ciphertext") << 2 << "cut";
    QTest::newRow("empty iv") << 0 << "clear";
}

void TestSettingEncryption::malformedValuesReadEmpty()
{
    QFETCH(int, part);
    QFETCH(QString, edit);

    const QString stored = SecurityUtils::encryptSettingValue(QStringLiteral("smtp-password-123"));
    QStringList parts = stored.mid(kPrefix.size()).split(QLatin1Char('.'));
    if (edit == QLatin1String("drop last")) {
        parts.removeLast();
    } else if (edit == QLatin1String("add piece")) {
        parts.append(QStringLiteral("AAAA"));
    } else if (edit == QLatin1String("flip")) {
        QString &piece = parts[part];
        // Swaps in a character that is sure to differ. The first one is used because all six of
        // its bits belong to the first byte, while the last character before padding also carries
        // bits that decoding may ignore.
        piece[0] = piece.at(0) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    } else if (edit == QLatin1String("cut")) {
        // Removes one whole base64 group, so what is left still decodes. The 17 bytes of the
        // password take 24 characters; 20 remain, which is 15 bytes, and the shortened ciphertext
        // has to be refused by its tag.
        parts[part].chop(4);
    } else {
        parts[part].clear();
    }
    QCOMPARE(SecurityUtils::decryptSettingValue(kPrefix + parts.join(QLatin1Char('.'))), QString());
}

// The second environment is built before the assignment destroys the first, so for a moment both
// exist. The value is well formed and fails only because the key differs.
void TestSettingEncryption::valueFromAnotherWorkstationReadsEmpty()
{
    const QString stored = SecurityUtils::encryptSettingValue(QStringLiteral("whatsapp-token"));
    QVERIFY(stored.startsWith(kPrefix));

    // Another user profile: another key file, so another key.
    env = std::make_unique<test::TestEnvironment>();
    QCOMPARE(SecurityUtils::decryptSettingValue(stored), QString());
}

void TestSettingEncryption::encryptionWithoutKeyStoresNothing()
{
    const QString path = SecurityUtils::workstationKeyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeKeyFile(path, "damaged");

    QString stored = QStringLiteral("untouched");
    QString error;
    QCOMPARE(SecurityUtils::encryptSettingValue(QStringLiteral("sms-secret"), &stored, &error), false);
    // On failure the caller's variable keeps its old content, so the return value must be checked
    // before it is saved.
    QCOMPARE(stored, QStringLiteral("untouched"));
    QCOMPARE(error,
        QStringLiteral("The workstation key file %1 is damaged: it holds no key.")
            .arg(QDir::toNativeSeparators(path)));
    // The text form never hands back the secret in clear.
    QCOMPARE(SecurityUtils::encryptSettingValue(QStringLiteral("sms-secret")), QString());
    QCOMPARE(readKeyFile(path), QByteArray("damaged"));
}

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSettingEncryption)
#include "tst_settingencryption.moc"
