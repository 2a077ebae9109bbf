// Primitives against published test vectors, and both stored password forms.
#include "core/security/SecurityUtils.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// The text may be split over adjacent literals, which the compiler joins before the call. fromHex
// turns each pair of digits into one byte, so a 64-digit vector gives 32 bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// A stored hash in the current form over the salt "0123456789abcdef".
QString storedHash(int iterations, const char *keyHex)
{
    // The fields are algorithm, iteration count, salt in hex and key in hex, parted by dollar
    // signs. The salt is fixed at 16 bytes, so a key passed here matches only if it was derived
    // over that same salt and the given count.
    return QStringLiteral("pbkdf2_sha256$%1$30313233343536373839616263646566$%2")
        .arg(iterations)
        .arg(QLatin1String(keyHex));
}

// Derived keys of "correct horse" over that salt (computed independently).
constexpr char kKey999[] = "70557baad4ef27ee13e857e99f1565649c53966a44c2d6ba70e5a45e567a56fa";
// The "short key" row of verifyPassword_data uses the first 32 digits of this value, so the two
// must change together.
constexpr char kKey1000[] = "70183c0f60ee9e0441f64efab334e17f97a17f2073f7dd5acba3d3f12af09383";
constexpr char kKey209999[] = "5cdedb964c10dce057296b00213e1be89ef91558e8dbe390d47acffd603ff369";
// 210000 is the count that makePasswordHash writes, and the highest one that verifyPassword
// accepts in the rows below.
constexpr char kKey210000[] = "800ce32532b3c706d1b9e7175f5255e6206684c6b3bc3d3bc0ca604ca8cfd9ce";

// Legacy digest of "Mwalimu 2019!" with the salt text "a1b2c3d4-salt".
constexpr char kLegacyDigest[] = "f26dce802e6e6ae8a2873e90d2eb01d982efa968a3dc0e76a392d72385215169";

// Answers every draw of the random source with the given bytes (cut or
// repeated to the size asked), or with too few bytes when `shortBy` > 0.
struct RandomSourceScope
{
    // The source being replaced is shared by all of SecurityUtils, so an instance must be a named
    // local. An unnamed temporary would be destroyed at the end of its own statement and the next
    // draw would be random again.
    explicit RandomSourceScope(QByteArray bytes, int shortBy = 0)
    {
        // The lambda captures by value because it is called after the constructor has returned,
        // when the parameters are gone.
        SecurityUtils::setRandomSourceForTests([bytes, shortBy](int n) {
            // The extra repeat makes the result long enough for every size: 12 bytes asked of a
            // 12-byte value give 24, cut to 12 below. The empty case is split off because the
            // division by size() would otherwise be by zero.
            QByteArray out = bytes.isEmpty() ? QByteArray(n, 'x') : bytes.repeated(n / bytes.size() + 1);
            // With shortBy 1, a draw of 16 bytes yields 15. The lower bound of 0 keeps the length
            // valid when shortBy exceeds n.
            out.truncate(qMax(0, n - shortBy));
            return out;
        });
    }
    // This runs also when a failed check returns early from the test, so later tests such as
    // randomBytesAndHex draw real random bytes again. It clears the source rather than putting
    // back an earlier one, so two scopes must not overlap.
    ~RandomSourceScope() { SecurityUtils::setRandomSourceForTests({}); }
};

} // namespace

// Qt Test runs the private slots as tests. Where a slot has a partner ending in _data, that one
// fills a table first and the test then runs once per row, reading the row with QFETCH. Column
// names and types must therefore agree between the two. Many tests fill output arguments with a
// marker text beforehand, so that a refused call can be shown to have written nothing.
class TestSecurityUtils : public QObject
{
    Q_OBJECT

private slots:
    void pbkdf2Vectors_data();
    void pbkdf2Vectors();
    void pbkdf2Refusals_data();
    void pbkdf2Refusals();
    void gcmVectors_data();
    void gcmVectors();
    void gcmRejectsAlteredInput_data();
    void gcmRejectsAlteredInput();
    void gcmEncryptRefusals();
    void hmacVectors_data();
    void hmacVectors();
    void constantTimeEquals_data();
    void constantTimeEquals();
    void randomBytesAndHex();
    void shortRandomSourceFailsEveryUser();

    void hashPasswordForm();
    void verifyPassword_data();
    void verifyPassword();
    void passwordHashTooCostly_data();
    void passwordHashTooCostly();
    void makePasswordHashUsesSaltTextBytes();
    void isLegacyPasswordHash_data();
    void isLegacyPasswordHash();
};

void TestSecurityUtils::pbkdf2Vectors_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    // An empty value marks a row whose call must be refused; the test works out the wanted return
    // value from it.
    QTest::addColumn<QByteArray>("expected");

    // RFC 7914 section 11; its first vector (c = 1) is below the minimum.
    QTest::newRow("rfc7914 c=80000")
        << QByteArray("Password") << QByteArray("NaCl") << 80000
        << hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
               "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    QTest::newRow("rfc7914 c=1 refused") << QByteArray("passwd") << QByteArray("salt") << 1 << QByteArray();
    // An empty password is accepted, whereas an empty salt is refused in pbkdf2Refusals_data.
    QTest::newRow("empty password")
        << QByteArray() << QByteArray("salt") << 1000
        << hex("94fb56af3ea22e5d3ed1b054085b136ca301b75d8b406c802c489479f27387c6");
}

void TestSecurityUtils::pbkdf2Vectors()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);

    QByteArray out = "untouched";
    // The key length follows the vector: 64 bytes for the 80000 row, 32 for the empty password.
    // The refused row asks for 64, a length the first row shows to be valid, so only its count can
    // be the cause.
    const int length = expected.isEmpty() ? 64 : int(expected.size());
    QCOMPARE(SecurityUtils::pbkdf2Sha256(password, salt, iterations, length, &out), !expected.isEmpty());
    QCOMPARE(out, expected.isEmpty() ? QByteArray("untouched") : expected);
}

// Each refused row departs from the accepted "1000 iterations" row in one argument only, so the
// refusal can be put down to that argument. The rows at 999 and 1000, and at lengths 0 and 1,
// stand on either side of a limit.
void TestSecurityUtils::pbkdf2Refusals_data()
{
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("999 iterations") << QByteArray("salt") << 999 << 32 << false;
    QTest::newRow("1000 iterations") << QByteArray("salt") << 1000 << 32 << true;
    QTest::newRow("empty salt") << QByteArray() << 1000 << 32 << false;
    QTest::newRow("key length 0") << QByteArray("salt") << 1000 << 0 << false;
    QTest::newRow("key length 1") << QByteArray("salt") << 1000 << 1 << true;
}

void TestSecurityUtils::pbkdf2Refusals()
{
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(int, keyLength);
    QFETCH(bool, accepted);

    QByteArray out = "untouched";
    QCOMPARE(SecurityUtils::pbkdf2Sha256("pw", salt, iterations, keyLength, &out), accepted);
    // The 9 is the length of "untouched": a refused call must leave the output as it was.
    QCOMPARE(out.size(), accepted ? keyLength : 9);
    // The other arguments equal those of the accepted 1000-iteration row, so the null output
    // pointer alone causes the refusal.
    QCOMPARE(SecurityUtils::pbkdf2Sha256("pw", "salt", 1000, 32, nullptr), false);
}

void TestSecurityUtils::gcmVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<QByteArray>("aad");
    QTest::addColumn<QByteArray>("ciphertext");
    QTest::addColumn<QByteArray>("tag");

    // McGrew and Viega, "The Galois/Counter Mode of Operation", AES-256 with
    // a 96-bit IV: test cases 13 to 16.
    const QByteArray zeroKey(32, '\0');
    const QByteArray zeroIv(12, '\0');
    const QByteArray key = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const QByteArray iv = hex("cafebabefacedbaddecaf888");
    const QByteArray plain = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                 "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
    const QByteArray cipher = hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                  "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");

    // With nothing to encrypt, the tag is the whole result. This row also covers a successful
    // decryption to an empty plaintext.
    QTest::newRow("test case 13") << zeroKey << zeroIv << QByteArray() << QByteArray() << QByteArray()
                                  << hex("530f8afbc74536b9a963b4f1c4cb738b");
    QTest::newRow("test case 14") << zeroKey << zeroIv << QByteArray(16, '\0') << QByteArray()
                                  << hex("cea7403d4d606b6e074ec5d3baf39d18")
                                  << hex("d0d1c8a799996bf0265b98b5d48ab919");
    QTest::newRow("test case 15") << key << iv << plain << QByteArray() << cipher
                                  << hex("b094dac5d93471bdec1a502270e3cc6c");
    // 60 bytes are three full 16-byte blocks and one of 12, so this row covers a partial last
    // block together with associated data. The ciphertext is a prefix of the one in case 15
    // because GCM encrypts in counter mode, where key and IV alone fix the key stream; the tag
    // differs.
    QTest::newRow("test case 16") << key << iv << plain.left(60)
                                  << hex("feedfacedeadbeeffeedfacedeadbeefabaddad2") << cipher.left(60)
                                  << hex("76fc6ece0f4e1768cddf8853bb2d551b");
}

// Encryption and decryption are each checked against the published values, not only against each
// other, since an error made alike in both directions would cancel out in a round trip.
void TestSecurityUtils::gcmVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, plaintext);
    QFETCH(QByteArray, aad);
    QFETCH(QByteArray, ciphertext);
    QFETCH(QByteArray, tag);

    {
        // The IV of an encryption is always drawn; the vector's IV is drawn here.
        const RandomSourceScope fixedIv(iv);
        QByteArray gotIv;
        QByteArray gotTag;
        QByteArray gotCipher;
        QVERIFY(SecurityUtils::aesGcmEncrypt(key, plaintext, &gotIv, &gotTag, &gotCipher, aad));
        // If more than 12 bytes were drawn, the fixed source would repeat the vector's IV and this
        // comparison would fail on the length.
        QCOMPARE(gotIv, iv);
        QCOMPARE(gotCipher, ciphertext);
        QCOMPARE(gotTag, tag);
    }
    // The marker must be replaced even when the plaintext is empty, as in case 13.
    QByteArray decrypted = "untouched";
    QVERIFY(SecurityUtils::aesGcmDecrypt(key, iv, tag, ciphertext, &decrypted, aad));
    QCOMPARE(decrypted, plaintext);
}

// A negative sizeChange cuts that many bytes from the end and a positive one appends. flipAt is
// the index of the byte to change, with -1 for none. The rows use one kind of change at a time.
void TestSecurityUtils::gcmRejectsAlteredInput_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("sizeChange");
    QTest::addColumn<int>("flipAt");

    QTest::newRow("31-byte key") << "key" << -1 << -1;
    QTest::newRow("33-byte key") << "key" << 1 << -1;
    QTest::newRow("11-byte iv") << "iv" << -1 << -1;
    QTest::newRow("15-byte tag") << "tag" << -1 << -1;
    // Index 31 is the last byte of the key, as 15 below is the last byte of the tag, so a
    // comparison or key setup that stopped early would be noticed.
    QTest::newRow("changed key") << "key" << 0 << 31;
    QTest::newRow("changed iv") << "iv" << 0 << 0;
    QTest::newRow("changed tag") << "tag" << 0 << 15;
    QTest::newRow("changed ciphertext") << "ciphertext" << 0 << 3;
    QTest::newRow("changed aad") << "aad" << 0 << 5;
    // Cutting 6 bytes removes the whole of "header", which stands for a caller that forgets to
    // pass the associated data.
    QTest::newRow("dropped aad") << "aad" << -6 << -1;
    QTest::newRow("cut ciphertext") << "ciphertext" << -1 << -1;
}

// A valid message is made first and then one part of it is altered, so the decryption would
// succeed but for that alteration.
void TestSecurityUtils::gcmRejectsAlteredInput()
{
    QFETCH(QString, part);
    QFETCH(int, sizeChange);
    QFETCH(int, flipAt);

    QByteArray key = QByteArray(32, 'k');
    QByteArray aad = "header";
    QByteArray iv;
    QByteArray tag;
    QByteArray ciphertext;
    QVERIFY(SecurityUtils::aesGcmEncrypt(key, "a secret payload", &iv, &tag, &ciphertext, aad));

    // Any name other than the four tested falls through to the ciphertext, so a misspelt part in
    // the table would alter the ciphertext without notice.
    QByteArray *target = part == QLatin1String("key") ? &key
        : part == QLatin1String("iv")                 ? &iv
        : part == QLatin1String("tag")                ? &tag
        : part == QLatin1String("aad")                ? &aad
                                                      : &ciphertext;
    if (sizeChange < 0)
        target->chop(-sizeChange);
    else if (sizeChange > 0)
        target->append(QByteArray(sizeChange, 'x'));
    // The index applies to the size left after the change above, so a row that both cuts and flips
    // must stay inside the shortened array. XOR with 1 changes the byte whatever its value, which
    // matters because IV, tag and ciphertext differ on each run.
    if (flipAt >= 0)
        (*target)[flipAt] = char((*target)[flipAt] ^ 0x01);

    QByteArray out = "untouched";
    QCOMPARE(SecurityUtils::aesGcmDecrypt(key, iv, tag, ciphertext, &out, aad), false);
    // No plaintext may reach the caller when authentication fails, not even the part already
    // decrypted.
    QCOMPARE(out, QByteArray("untouched"));
}

void TestSecurityUtils::gcmEncryptRefusals()
{
    QByteArray iv = "i";
    QByteArray tag = "t";
    QByteArray ciphertext = "c";
    QCOMPARE(SecurityUtils::aesGcmEncrypt(QByteArray(31, 'k'), "p", &iv, &tag, &ciphertext), false);
    QCOMPARE(SecurityUtils::aesGcmEncrypt(QByteArray(32, 'k'), "p", nullptr, &tag, &ciphertext), false);
    // Joining the three markers checks in one comparison that neither refused call wrote to any
    // output.
    QCOMPARE(iv + tag + ciphertext, QByteArray("itc"));

    // A fresh IV every time, so equal plaintexts never give equal ciphertexts.
    QByteArray iv2;
    QByteArray tag2;
    QByteArray ciphertext2;
    // The markers are overwritten here, so the size checks below see the results of a successful
    // call.
    QVERIFY(SecurityUtils::aesGcmEncrypt(QByteArray(32, 'k'), "same", &iv, &tag, &ciphertext));
    QVERIFY(SecurityUtils::aesGcmEncrypt(QByteArray(32, 'k'), "same", &iv2, &tag2, &ciphertext2));
    QCOMPARE(iv.size(), 12);
    QCOMPARE(tag.size(), 16);
    QVERIFY(iv != iv2);
    // The key and plaintext are equal in both calls, so the difference can come only from the
    // drawn IV.
    QVERIFY(ciphertext != ciphertext2);
}

void TestSecurityUtils::hmacVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    // RFC 4231, HMAC-SHA-256 results.
    QTest::newRow("rfc4231 case 1")
        << QByteArray(20, '\x0b') << QByteArray("Hi There")
        << hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    QTest::newRow("rfc4231 case 2")
        << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
        << hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // The bytes from 0x80 up in this row and later ones would expose code that treats key or data
    // as text.
    QTest::newRow("rfc4231 case 3")
        << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
        << hex("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
    QTest::newRow("rfc4231 case 4")
        << hex("0102030405060708090a0b0c0d0e0f10111213141516171819") << QByteArray(50, '\xcd')
        << hex("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
    // Case 5 publishes only the first 128 bits.
    QTest::newRow("rfc4231 case 5") << QByteArray(20, '\x0c') << QByteArray("Test With Truncation")
                                    << hex("a3b6167473100ee06e0c796c2955552b");
    // 131 bytes exceed the 64-byte block of SHA-256, so HMAC must hash the key down before using
    // it. The cases above have keys shorter than a block, which are padded instead.
    QTest::newRow("rfc4231 case 6")
        << QByteArray(131, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    QTest::newRow("rfc4231 case 7")
        << QByteArray(131, '\xaa')
        << QByteArray("This is a test using a larger than block-size key and a larger than block-size data. "
                      "The key needs to be hashed before being used by the HMAC algorithm.")
        << hex("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
    QTest::newRow("empty key and data")
        << QByteArray() << QByteArray()
        << hex("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

void TestSecurityUtils::hmacVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);

    const QByteArray mac = SecurityUtils::hmacSha256(key, data);
    // The full length is checked apart because the next line compares only as many bytes as the
    // row gives. For case 5 that is 16 of 32, and a result cut to 16 bytes would pass there.
    QCOMPARE(mac.size(), 32);
    QCOMPARE(mac.left(expected.size()), expected);
}

void TestSecurityUtils::constantTimeEquals_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");

    // A null array and an empty one that is not null count as equal.
    QTest::newRow("both empty") << QByteArray() << QByteArray("") << true;
    QTest::newRow("same") << QByteArray("abc") << QByteArray("abc") << true;
    QTest::newRow("last byte differs") << QByteArray("abc") << QByteArray("abd") << false;
    QTest::newRow("prefix") << QByteArray("abc") << QByteArray("ab") << false;
    QTest::newRow("empty and one") << QByteArray() << QByteArray("a") << false;
    // The explicit length 3 is needed: without it the constructor would stop at the zero byte,
    // both sides would be "a", and the row would compare equal arrays.
    QTest::newRow("embedded zero") << QByteArray("a\0b", 3) << QByteArray("a\0c", 3) << false;
}

void TestSecurityUtils::constantTimeEquals()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    QCOMPARE(SecurityUtils::constantTimeEquals(a, b), equal);
}

void TestSecurityUtils::randomBytesAndHex()
{
    QVERIFY(SecurityUtils::randomBytes(0).isEmpty());
    // A negative size gives an empty result like size 0. Empty is also the answer to a failed
    // draw, as shortRandomSourceFailsEveryUser shows.
    QVERIFY(SecurityUtils::randomBytes(-1).isEmpty());
    QVERIFY(SecurityUtils::randomHex(0).isEmpty());
    QCOMPARE(SecurityUtils::randomBytes(32).size(), 32);
    // This relies on no fixed source being installed. Two real draws of 32 bytes agree with a
    // chance of 1 in 2^256, so a failure here means a broken source.
    QVERIFY(SecurityUtils::randomBytes(32) != SecurityUtils::randomBytes(32));

    // Each byte becomes two digits, so 3 bytes give 6 characters, in lower case.
    const QString text = SecurityUtils::randomHex(3);
    QCOMPARE(text.size(), 6);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{6}$")).match(text).hasMatch());
}

void TestSecurityUtils::shortRandomSourceFailsEveryUser()
{
    // Every draw now comes back one byte short, for example 15 bytes for 16. The users must treat
    // that as a failure and not go on with the bytes they did get.
    const RandomSourceScope shortSource(QByteArray(), 1);
    QVERIFY(SecurityUtils::randomBytes(16).isEmpty());
    QVERIFY(SecurityUtils::randomHex(16).isEmpty());

    QByteArray iv = "i";
    QByteArray tag = "t";
    QByteArray ciphertext = "c";
    QCOMPARE(SecurityUtils::aesGcmEncrypt(QByteArray(32, 'k'), "p", &iv, &tag, &ciphertext), false);
    QCOMPARE(iv + tag + ciphertext, QByteArray("itc"));
    // The empty salt makes hashPassword draw one, which is what fails. The count of 1000 is
    // accepted elsewhere, so it is not the cause of the empty result.
    QVERIFY(SecurityUtils::hashPassword(QStringLiteral("pw"), QByteArray(), 1000).isEmpty());
    // An empty salt text likewise leads to a draw, so the failure must come through this function
    // too.
    QVERIFY(makePasswordHash(QStringLiteral("pw"), QString()).isEmpty());
}

void TestSecurityUtils::hashPasswordForm()
{
    const QByteArray salt = "0123456789abcdef";
    const QString hash = SecurityUtils::hashPassword(QStringLiteral("correct horse"), salt, 1000);
    // Comparing with a key computed elsewhere fixes the whole stored text, including field order
    // and hex case. Hashes already stored could no longer be verified if any of it changed.
    QCOMPARE(hash, storedHash(1000, kKey1000));
    QCOMPARE(SecurityUtils::hashPassword(QStringLiteral("correct horse"), salt, 1000), hash);

    const QString drawn = SecurityUtils::hashPassword(QStringLiteral("correct horse"), QByteArray(), 1000);
    const QStringList pieces = drawn.split(QLatin1Char('$'));
    QCOMPARE(pieces.size(), 4);
    QCOMPARE(pieces.at(0), QStringLiteral("pbkdf2_sha256"));
    // 32 hex digits are a drawn salt of 16 bytes, and the 64 digits of the next piece are a
    // 32-byte key.
    QCOMPARE(pieces.at(2).size(), 32);
    QCOMPARE(pieces.at(3).size(), 64);
    // The password and count are the same, so only a newly drawn salt can make the texts differ.
    QVERIFY(drawn != SecurityUtils::hashPassword(QStringLiteral("correct horse"), QByteArray(), 1000));

    // The minimum count of pbkdf2Sha256 applies here as well, and the refusal shows as an empty
    // string. A caller must check for that before storing the result.
    QVERIFY(SecurityUtils::hashPassword(QStringLiteral("correct horse"), salt, 999).isEmpty());
}

// The rehash column is true only for a matching password whose stored form is legacy or has fewer
// than 210000 iterations. Every row that does not match expects false, so a failed login never
// asks for a new hash.
void TestSecurityUtils::verifyPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<bool>("match");
    QTest::addColumn<bool>("rehash");

    const QString pw = QStringLiteral("correct horse");
    QTest::newRow("current 1000") << pw << storedHash(1000, kKey1000) << "pbkdf2_v1" << true << true;
    QTest::newRow("current 209999 asks for rehash")
        << pw << storedHash(209999, kKey209999) << "" << true << true;
    QTest::newRow("current 210000 does not") << pw << storedHash(210000, kKey210000) << "" << true << false;
    // The key is the right one for 999 iterations, so this row can fail only on the count and not
    // on a mismatch.
    QTest::newRow("current 999 refused") << pw << storedHash(999, kKey999) << "" << false << false;
    // A count above the program's own is never derived: one try at
    // 21,000,000 froze the window 16 s. The key does not matter.
    QTest::newRow("current 210001 refused") << pw << storedHash(210001, kKey210000) << "" << false << false;
    QTest::newRow("current 21000000 refused")
        << pw << storedHash(21000000, kKey210000) << "" << false << false;
    // The search text includes both dollar signs, so only the count field is replaced and never
    // digits inside the salt or key.
    QTest::newRow("current past int refused")
        << pw << QString(storedHash(1000, kKey1000)).replace("$1000$", "$99999999999999999999$") << ""
        << false << false;
    // Nor is a key longer than the program's own: every further 32 bytes
    // cost the whole count again.
    QTest::newRow("current 210000 with a 64 KB key refused")
        << pw << storedHash(210000, QByteArray(128 * 1024, 'a').constData()) << "" << false << false;
    QTest::newRow("current 1000 with the key doubled refused")
        << pw << storedHash(1000, QByteArray(QByteArray(kKey1000) + kKey1000).constData()) << "" << false
        << false;
    QTest::newRow("salt column ignored") << pw << storedHash(1000, kKey1000) << "anything" << true << true;
    QTest::newRow("wrong password") << "correct horsf" << storedHash(1000, kKey1000) << "" << false << false;
    QTest::newRow("trailing space") << "correct horse " << storedHash(1000, kKey1000) << "" << false << false;
    // The stored key is the first 16 bytes of the 32-byte one. The derived key has the length of
    // the stored key, and a shorter PBKDF2 output is a prefix of a longer one, so it matches.
    QTest::newRow("short key compared at its length")
        << pw << storedHash(1000, "70183c0f60ee9e0441f64efab334e17f") << "" << true << true;
    QTest::newRow("three pieces") << pw << "pbkdf2_sha256$1000$30313233343536373839616263646566"
                                  << "" << false << false;
    // The added dollar sign yields an empty fifth piece. All four expected pieces are correct, so
    // the number of pieces alone decides.
    QTest::newRow("five pieces") << pw << storedHash(1000, kKey1000) + "$"
                                 << "" << false << false;
    QTest::newRow("iterations not a number")
        << pw << QString(storedHash(1000, kKey1000)).replace("$1000$", "$1k$") << "" << false << false;
    QTest::newRow("empty salt piece")
        << pw << QStringLiteral("pbkdf2_sha256$1000$$%1").arg(kKey1000) << "" << false << false;
    // An empty key must be refused outright: compared at its own length of 0, it would equal any
    // derived key.
    QTest::newRow("empty key piece") << pw << storedHash(1000, "") << "" << false << false;
    QTest::newRow("empty stored hash") << pw << ""
                                       << "" << false << false;
    QTest::newRow("prefix is case-sensitive")
        << pw << QString(storedHash(1000, kKey1000)).replace("pbkdf2_sha256", "PBKDF2_SHA256") << "" << false
        << false;

    const QString legacyPw = QStringLiteral("Mwalimu 2019!");
    const QString legacySalt = QStringLiteral("a1b2c3d4-salt");
    // The legacy form keeps no salt in the hash, so the salt argument matters here, unlike in the
    // current form. A match always asks for a rehash.
    QTest::newRow("legacy") << legacyPw << kLegacyDigest << legacySalt << true << true;
    QTest::newRow("legacy non-ascii")
        << QStringLiteral("Pässwörd") << "2628358e3661c2eb9a87849a98ecc59f924dcc02de569ca1745928bb65f8742c"
        << QStringLiteral("sälz") << true << true;
    // White space around the stored digest is ignored, but the rows below show that a trailing
    // space in the salt or password still counts.
    QTest::newRow("legacy with white space around")
        << legacyPw << QStringLiteral("  %1\n").arg(kLegacyDigest) << legacySalt << true << true;
    // The stored digest is compared as lower-case text, so the same digest value in capitals is
    // refused.
    QTest::newRow("legacy upper-case hex")
        << legacyPw << QString(kLegacyDigest).toUpper() << legacySalt << false << false;
    QTest::newRow("legacy wrong salt") << legacyPw << kLegacyDigest << legacySalt + " " << false << false;
    QTest::newRow("legacy trailing space") << legacyPw + " " << kLegacyDigest << legacySalt << false << false;
}

void TestSecurityUtils::verifyPassword()
{
    QFETCH(QString, password);
    QFETCH(QString, hash);
    QFETCH(QString, salt);
    QFETCH(bool, match);
    QFETCH(bool, rehash);

    // Starting from the opposite of the wanted value means a call that leaves the flag alone fails
    // the check: a row that expects false starts with true.
    bool needsRehash = !rehash; // must be reset by the check
    QCOMPARE(SecurityUtils::verifyPassword(password, hash, salt, &needsRehash), match);
    QCOMPARE(needsRehash, rehash);
    // The flag is optional, and leaving it out must not change the answer.
    QCOMPARE(SecurityUtils::verifyPassword(password, hash, salt, nullptr), match);
}

// The limits are those of verifyPassword: 210000 iterations and a 32-byte key pass, while 210001
// or 33 bytes are too costly. Text that is not in the current form, or whose count is no number,
// is not costly, because nothing is derived from it.
void TestSecurityUtils::passwordHashTooCostly_data()
{
    QTest::addColumn<QString>("hash");
    QTest::addColumn<bool>("tooCostly");
    QTest::newRow("program's own count") << storedHash(210000, kKey210000) << false;
    QTest::newRow("fewer") << storedHash(1000, kKey1000) << false;
    QTest::newRow("one more") << storedHash(210001, kKey210000) << true;
    QTest::newRow("crafted 21000000") << storedHash(21000000, kKey210000) << true;
    // The count is judged by its value and not by its number of digits: this one reads as 1000.
    QTest::newRow("leading zeros under the bound")
        << QString(storedHash(1000, kKey1000)).replace("$1000$", "$0000000000001000$") << false;
    // A count too large for int must be reported as too costly and not be taken for text that is
    // no number, as in the next row.
    QTest::newRow("past every int")
        << QString(storedHash(1000, kKey1000)).replace("$1000$", "$99999999999999999999$") << true;
    QTest::newRow("not a number") << QString(storedHash(1000, kKey1000)).replace("$1000$", "$1e9$") << false;
    QTest::newRow("program's count, a 64 KB key")
        << storedHash(210000, QByteArray(128 * 1024, 'a').constData()) << true;
    // One byte over 32 needs a second SHA-256 output block, and PBKDF2 runs the whole count again
    // for each block, so the cost doubles.
    QTest::newRow("program's count, a 33-byte key")
        << storedHash(210000, QByteArray(QByteArray(kKey210000) + "ab").constData()) << true;
    QTest::newRow("legacy digest") << QString(kLegacyDigest) << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSecurityUtils::passwordHashTooCostly()
{
    QFETCH(QString, hash);
    QFETCH(bool, tooCostly);
    QCOMPARE(SecurityUtils::passwordHashTooCostly(hash), tooCostly);
}

void TestSecurityUtils::makePasswordHashUsesSaltTextBytes()
{
    const QString saltText = QStringLiteral("6f1c2f64-2b1e-4d57-9a57-0c3c1e0a9b11");
    const QString hash = makePasswordHash(QStringLiteral("Teacher#1"), saltText);
    // The salt is the text itself in UTF-8 and is not parsed as an identifier: its first
    // characters "6f" are stored as "3666", and the 36 characters become 72 hex digits.
    QVERIFY(hash.startsWith(QStringLiteral("pbkdf2_sha256$210000$")
        + QString::fromLatin1(saltText.toUtf8().toHex()) + QLatin1Char('$')));
    bool needsRehash = true;
    // The salt argument is empty because the current form carries its salt inside the hash.
    QVERIFY(SecurityUtils::verifyPassword(QStringLiteral("Teacher#1"), hash, QString(), &needsRehash));
    QCOMPARE(needsRehash, false);
}

void TestSecurityUtils::isLegacyPasswordHash_data()
{
    QTest::addColumn<QString>("hash");
    QTest::addColumn<bool>("legacy");
    QTest::newRow("current") << storedHash(1000, kKey1000) << false;
    QTest::newRow("legacy digest") << QString(kLegacyDigest) << true;
    // An empty value counts as no hash at all, so it must not be taken for the legacy form merely
    // because it lacks the current prefix.
    QTest::newRow("empty") << QString() << false;
}

void TestSecurityUtils::isLegacyPasswordHash()
{
    QFETCH(QString, hash);
    QFETCH(bool, legacy);
    QCOMPARE(SecurityUtils::isLegacyPasswordHash(hash), legacy);
}

// The generated main creates a QCoreApplication without a GUI, so the tests run with no display.
// The moc output is included below because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TestSecurityUtils)
#include "tst_securityutils.moc"
