#include "core/gateways/GatewayConfig.h"
#include "core/records/IdentityKey.h"

#include <QDir>
#include <QDirIterator>
#include <QtTest>

using namespace orvanta;

Q_DECLARE_METATYPE(orvanta::IdentityKind)

// Every spelling of one identity gives one key; two identities never share one.
class TestIdentityKey : public QObject
{
    Q_OBJECT

private slots:
    void spellingsOfOneIdentityShareAKey_data();
    void spellingsOfOneIdentityShareAKey();
    void everyKindHasAName();
    void guardianFieldsAreReadIntoNumbers_data();
    void guardianFieldsAreReadIntoNumbers();
    void noIdentityIsComparedOutsideTheKey_data();
    void noIdentityIsComparedOutsideTheKey();
};

void TestIdentityKey::spellingsOfOneIdentityShareAKey_data()
{
    QTest::addColumn<IdentityKind>("kind");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    const auto A = IdentityKind::AdmissionNumber;
    QTest::newRow("admission case") << A << "ADM-100" << "adm-100" << true;
    QTest::newRow("admission without dash") << A << "ADM-100" << "ADM100" << true;
    QTest::newRow("admission spaced") << A << "ADM-100" << "ADM 100 " << true;
    QTest::newRow("admission zero-width space") << A << "ADM-100" << QString::fromUtf8("ADM-10\u200B0") << true;
    QTest::newRow("admission non-breaking hyphen") << A << "ADM-100" << QString::fromUtf8("ADM\u2011100") << true;
    QTest::newRow("admission full-width digits") << A << "ADM-100" << QString::fromUtf8("ADM-\uFF11\uFF10\uFF10")
                                                 << true;
    QTest::newRow("admission leading zero is another number") << A << "ADM-010" << "ADM-10" << false;
    QTest::newRow("stream case and space") << IdentityKind::Stream << "North" << QString::fromUtf8("No\u00A0rth ")
                                           << true;
    QTest::newRow("club spaces") << IdentityKind::Club << "Drama Club" << "drama  club" << true;
    QTest::newRow("subject name") << IdentityKind::SubjectName << "Social Studies"
                                  << QString::fromUtf8("SOCIAL\u00A0STUDIES") << true;
    QTest::newRow("isbn dashes") << IdentityKind::Isbn << "978-9966-01-200-1"
                                 << "9789966012001" << true;
    QTest::newRow("isbn ten and thirteen") << IdentityKind::Isbn << "0-306-40615-2"
                                           << "9780306406157" << true;
    QTest::newRow("phone forms") << IdentityKind::Phone << "0711 222 333"
                                 << "+254 711-222-333" << true;
    QTest::newRow("two phones") << IdentityKind::Phone << "0711222333"
                                << "0711222334" << false;
    QTest::newRow("card separators") << IdentityKind::Card << "RF-00AA11"
                                     << "rf-00aa11" << true;
    QTest::newRow("pin letters kept") << IdentityKind::DevicePin << "A8"
                                      << "B8" << false;
    QTest::newRow("pin case") << IdentityKind::DevicePin << "a8"
                              << "A8" << true;
    QTest::newRow("pin leading zero is another pin") << IdentityKind::DevicePin << "8"
                                                     << "08" << false;
    QTest::newRow("staff number case") << IdentityKind::StaffNumber << "tsc-900"
                                       << "TSC-900" << true;
    QTest::newRow("phone arabic-indic digits") << IdentityKind::Phone << "0711222333"
                                               << QString::fromUtf8("٠٧١١٢٢٢"
                                                                    "٣٣٣")
                                               << true;
    QTest::newRow("phone trunk in brackets") << IdentityKind::Phone << "0711222333"
                                             << "+254 (0) 711 222 333" << true;
    QTest::newRow("phone no-break, U+2011, zero-width")
        << IdentityKind::Phone << "0711222333" << QString::fromUtf8("0711 222‑333​") << true;
    // The key is the national number: one number written with or without
    // its country is one key. Two countries' numbers with the same national
    // digits share it too; where that matters (a parent's sign-in, a
    // sibling) lan::sameGuardianNumber tells the stated countries apart.
    QTest::newRow("phone key is the national number") << IdentityKind::Phone << "+254 711 222 333"
                                                      << "+256 711 222 333" << true;
    QTest::newRow("username case") << IdentityKind::Username << "grace.w"
                                   << "Grace.w" << true;
    QTest::newRow("empty names nobody") << A << ""
                                        << " " << false;
}

void TestIdentityKey::spellingsOfOneIdentityShareAKey()
{
    QFETCH(IdentityKind, kind);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    QCOMPARE(sameIdentity(kind, first, second), same);
}

// The SQL function and the kinds' names are one list: every kind is reachable
// from a statement by its name, and the name leads back to the kind.
void TestIdentityKey::everyKindHasAName()
{
    for (const IdentityKind kind : allIdentityKinds()) {
        IdentityKind back = IdentityKind::Card;
        QVERIFY(!identityKindName(kind).isEmpty());
        QVERIFY(identityKindNamed(identityKindName(kind), &back));
        QCOMPARE(int(back), int(kind));
    }
    IdentityKind none;
    QVERIFY(!identityKindNamed(QStringLiteral("Admission_Number"), &none));
}

// A stored guardian field is read one way, into each of its numbers, as the
// gateway is given them: never one made-up number of all its digits.
void TestIdentityKey::guardianFieldsAreReadIntoNumbers_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("two numbers after a slash")
        << "0722 999 111 / 0755 123 456" << QStringList{"0722999111", "0755123456"};
    QTest::newRow("two numbers joined by &")
        << "0712 345678 & +254 733 111222" << QStringList{"0712345678", "254733111222"};
    QTest::newRow("one number split by a slash") << "0712/345678" << QStringList{"0712345678"};
    QTest::newRow("country with a trunk in brackets")
        << "+254 (0) 711 222 333" << QStringList{"254711222333"};
    QTest::newRow("00 prefix") << "00254 711 222 333" << QStringList{"254711222333"};
    QTest::newRow("no-break spaces and U+2011")
        << QString::fromUtf8("0711 222‑333") << QStringList{"0711222333"};
    QTest::newRow("full-width digits")
        << QString::fromUtf8("０７１１２２２３３３") << QStringList{"0711222333"};
    QTest::newRow("the same number twice")
        << "0711222333 / +254711222333" << QStringList{"0711222333", "254711222333"};
    QTest::newRow("no digits") << "n/a" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestIdentityKey::guardianFieldsAreReadIntoNumbers()
{
    QFETCH(QString, field);
    QFETCH(QStringList, numbers);
    QCOMPARE(phoneRecipients(field), numbers);
    // One recipient only where the field names exactly one number.
    QCOMPARE(normalizePhoneNumber(field), numbers.size() == 1 ? numbers.first() : QString());
}

// Every compare of an identity column in a statement, or of its record
// member in C++, goes through the key: identity_key(kind, column) in SQL,
// identityKey / sameIdentity in C++ (writtenAlike where a save asks only
// whether a record keeps its number as it stands). A compare written any
// other way (= ?, COLLATE NOCASE, lower(), upper(), trim(), IN, ==,
// compare()) is found here with its file and line.
void TestIdentityKey::noIdentityIsComparedOutsideTheKey_data()
{
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("members");
    QTest::newRow("admission number") << QStringList{"admission_no"} << QStringList{"admissionNo"};
    QTest::newRow("UPI") << QStringList{"nemis_upi"} << QStringList{"nemisUpi"};
    QTest::newRow("staff number") << QStringList{"staff_no"} << QStringList{"staffNo"};
    QTest::newRow("TSC number") << QStringList{"tsc_number"} << QStringList{"tscNumber"};
    QTest::newRow("device PIN") << QStringList{"device_user_id"} << QStringList{"deviceUserId"};
    QTest::newRow("card") << QStringList{"card_uid"} << QStringList{"cardUid"};
    QTest::newRow("item code") << QStringList{"item_code"} << QStringList{"itemCode"};
    QTest::newRow("ISBN") << QStringList{"isbn"} << QStringList{"isbn"};
    QTest::newRow("club") << QStringList{"club_name"} << QStringList{"clubName"};
    QTest::newRow("stream") << QStringList{"stream", "stream_name"} << QStringList{"streamName"};
}

void TestIdentityKey::noIdentityIsComparedOutsideTheKey()
{
    QFETCH(QStringList, columns);
    QFETCH(QStringList, members);
    const QDir sources(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../.."));
    QVERIFY2(QFileInfo::exists(sources.filePath(QStringLiteral("core/records/IdentityKey.cpp"))),
        qPrintable(sources.absolutePath()));
    const QString column = QStringLiteral("(?:\\w+\\.)?(?:%1)\\b").arg(columns.join(QLatin1Char('|')));
    const QList<QRegularExpression> inSql{
        // WHERE admission_no = ?, AND s.admission_no COLLATE NOCASE, OR x IN (…),
        // and a condition handed over on its own ("device_user_id = ?")
        // (an assignment from excluded.…, a compare with '' and the column
        // list of an index are none)
        QRegularExpression(
            QStringLiteral("(?:^|\\(|\\b(?:WHERE|AND|OR|ON|WHEN|NOT)\\s)\\s*%1\\s*"
                           "(?:(?:=|<>|!=)(?!\\s*(?:excluded\\.|''))|\\bIN\\s*\\(|\\bCOLLATE\\b)")
                .arg(column),
            QRegularExpression::CaseInsensitiveOption),
        // … = s.admission_no
        QRegularExpression(QStringLiteral("(?:=|<>|!=)\\s*(?!excluded\\.)%1(?!\\s*\\()").arg(column)),
        // lower(admission_no), UPPER(TRIM(admission_no))
        QRegularExpression(QStringLiteral("\\b(?:lower|upper|trim)\\s*\\(\\s*%1").arg(column),
            QRegularExpression::CaseInsensitiveOption),
    };
    const QString member = QStringLiteral("\\b(?:%1)\\b").arg(members.join(QLatin1Char('|')));
    const QRegularExpression inCpp(
        QStringLiteral("%1\\s*(?:\\.compare\\(|==|!=)|(?:==|!=)\\s*[\\w.>-]*%1").arg(member));
    // "CREATE INDEX … ON students (admission_no COLLATE NOCASE)": the
    // column list of an index, no compare.
    static const QRegularExpression indexDefinition(QStringLiteral("^\\s*ON\\s+\\w+\\s*\\(|\\bCREATE\\b"));
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    const QStringList helpers{
        QStringLiteral("IdentityKey"), QStringLiteral("IdentityHolders"), QStringLiteral("SqlIdentityKey")};
    QStringList found;
    int files = 0;
    for (const QString &area : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator it(sources.filePath(area), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (helpers.contains(QFileInfo(path).baseName()))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            int line = 0;
            while (!file.atEnd()) {
                ++line;
                const QString text = QString::fromUtf8(file.readLine());
                if (text.trimmed().startsWith(QLatin1String("//")))
                    continue;
                bool hit = inCpp.match(text.left(text.indexOf(QLatin1String("//")))).hasMatch();
                for (auto m = literal.globalMatch(text); m.hasNext();) {
                    const QString sql = m.next().captured(1);
                    if (indexDefinition.match(sql).hasMatch())
                        continue;
                    for (const QRegularExpression &rule : inSql)
                        hit = hit || rule.match(sql).hasMatch();
                }
                if (hit)
                    found.append(QStringLiteral("%1:%2: %3")
                                     .arg(sources.relativeFilePath(path))
                                     .arg(line)
                                     .arg(text.trimmed()));
            }
        }
    }
    QVERIFY(files > 100);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestIdentityKey)
#include "tst_identitykey.moc"
