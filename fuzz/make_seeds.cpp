// Writes the seed corpus of every fuzz target with the program's own
// writers, so the fuzzers start from real files: the learner import
// template, the learner and candidate exports, the national assessment mark sheet, backups of both
// container formats, terminal frames and logs, and the texts the documents
// print in their QR Codes and barcodes.
//   fuzz_make_seeds <corpus folder>
// The backups are written under the lowered key iterations of the backup
// fuzz target, which reads them with the same count.
#include "fuzz/FuzzSupport.h"

#include "app/pages/students/StudentsPage.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/ZkProtocol.h"
#include "core/documents/QrPayloads.h"
#include "core/engines/ExamQuestionBank.h"
#include "core/lan/SchoolLanServer.h"
#include "core/security/SecurityUtils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtEndian>

#include <cstdio>

using namespace orvanta;

namespace {

// Builds sample inputs and writes each one to its own file, under the root folder and then the
// name of the target that reads it. main prepares the school first, because the learner, mark and
// receipt samples are drawn from its database, then sets the root and runs the groups one after
// another. Writers that take a path put their file in a scratch folder, from where it is read back
// and stored as a seed. A failed step does not stop the run: it clears a shared flag that main
// turns into the exit code.
QString g_root;
// Starts true and is only ever cleared or combined with a result by &&, so one failure lasts to
// the end while the later seeds are still written.
bool g_ok = true;

// Makes the target's folder when needed and replaces a seed of the same name. QSaveFile writes to
// a temporary file first, so a failed write leaves the earlier seed as it was.
void seed(const char *target, const char *name, const QByteArray &bytes)
{
    const QString folder = g_root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QSaveFile file(folder + QLatin1Char('/') + QLatin1String(name));
    // The order of the three tests matters: commit() is reached only after the full length was
    // written. A short write, or the -1 of a failed one, leaves the file uncommitted and the
    // temporary copy is dropped.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "cannot write the seed %s/%s\n", target, name);
        g_ok = false;
    }
}

// Text is stored as UTF-8, so the byte-order mark U+FEFF in the positional sample becomes the
// three bytes EF BB BF.
void seed(const char *target, const char *name, const QString &text)
{
    seed(target, name, text.toUtf8());
}

// Gives an empty array both for an empty file and for one that cannot be opened. Callers therefore
// take success from the writer's own result, not from these bytes.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Quotes cell by cell before the commas go in, since quoting the joined line would turn it into
// one cell. The closing line break lets rows be added one after another.
QString csvLine(const QStringList &cells)
{
    QStringList quoted;
    for (const QString &cell : cells)
        quoted.append(csvQuote(cell));
    return quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
}

// Walks the learner list and returns the first exact match, letter case included: adm-2026-002
// would not find ADM-2026-002. With no match the caller gets a default record and no error.
StudentRecord learnerByAdmission(const QString &admissionNo)
{
    for (const StudentRecord &s : DatabaseManager::instance().students(QString(), QString(), QString())) {
        if (s.admissionNo == admissionNo)
            return s;
    }
    return StudentRecord();
}

// Makes the learner, mark and statement samples. Several are stored twice, for the reader of their
// own kind and for csv_records, so a change to one of those texts changes both corpora.
void csvSeeds(const QString &scratch)
{
    DatabaseManager &db = DatabaseManager::instance();
    // The learner register as the import template lays it out, with a
    // quoted pathway that holds the delimiter and a name over two lines.
    const QString header
        = QStringLiteral("AdmissionNo,FullName,Gender,DOB,NEMIS_UPI,GradeLevel,Stream,Pathway,"
                         "BoardingStatus,GuardianName,GuardianPhone\n");
    // Each row needs eleven cells to line up with the header's eleven columns. Brian's empty fifth
    // cell holds the NEMIS_UPI place; without it Grade 8 would slide under that heading.
    const QString learners = header
        + csvLine({QStringLiteral("ADM-2026-101"), QStringLiteral("Achieng Otieno"), QStringLiteral("Female"),
            QStringLiteral("2011-05-14"), QStringLiteral("NEM-2026-011"), QStringLiteral("Grade 10"),
            QStringLiteral("East"), QStringLiteral("STEM (Science, Technology, Engineering & Mathematics)"),
            QStringLiteral("Boarding"), QStringLiteral("Jane Otieno"), QStringLiteral("+254712345678")})
        + csvLine({QStringLiteral("ADM-2026-102"), QStringLiteral("Brian\nKamau"), QStringLiteral("Male"),
            QStringLiteral("2012-08-20"), QString(), QStringLiteral("Grade 8"), QStringLiteral("North"),
            QStringLiteral("General CBC (PP1 - Grade 9)"), QStringLiteral("Day Scholar"),
            QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("+254722345678")});
    seed("learner_import", "register_with_formula_and_break.csv", learners);
    seed("csv_records", "register_with_formula_and_break.csv", learners);
    // The sample template the learners page saves, and its export.
    seed("learner_import", "import_template.csv", StudentsPage::importTemplateCsv());
    seed("csv_records", "import_template.csv", StudentsPage::importTemplateCsv());
    seed("learner_import", "learner_export.csv",
        StudentsPage::learnerExportCsv(db.students(QString(), QString(), QString())));
    // By position, semicolons, a byte-order mark and Windows line ends.
    const QString positional = QString(QChar(0xFEFF))
        + QStringLiteral("ADM-2026-201;Mercy Chebet;Female;Grade 5;West;;Day;Paul Chebet;0733000111;NEM-9\r\n"
                         ";Otieno Ouma;Male;Grade 6\r\nADM-2026-001;Duplicate Learner;Female\r\n");
    // The rows differ in length: ten cells, then four with an empty admission number in front,
    // then three that use ADM-2026-001, a number the mark samples also use.
    seed("learner_import", "positional_semicolons.csv", positional);
    seed("csv_records", "positional_semicolons.csv", positional);

    // The exporter writes to a path, so its file goes to the scratch folder and only its bytes
    // become a seed.
    const QString candidates = scratch + QStringLiteral("/candidates.csv");
    if (db.exportCandidateRegistrationCsv(
            QStringLiteral("KJSEA 2026"), QStringLiteral("Grade 9 (JSS)"), candidates))
        seed("learner_import", "candidate_registration.csv", fileBytes(candidates));
    else
        g_ok = false;

    // Marks: one a row, a broadsheet with summary columns, and the national
    // assessment file written from the school's own marks.
    const QString oneARow = QStringLiteral("AdmissionNo,Subject,Score,Remarks\n"
                                           "ADM-2026-001,Mathematics,78,Good work\n"
                                           "ADM-2026-002,English,101,\n"
                                           "ADM-12,Kiswahili,55.5,\"Anaendelea, vizuri\"\n"
                                           "ADM-404,Science,60,\n");
    // The remark in the third data row holds a comma inside quotes: cutting at every comma would
    // give five cells where the header has four.
    seed("mark_import", "one_mark_a_row.csv", oneARow);
    seed("csv_records", "one_mark_a_row.csv", oneARow);
    const QString broadsheet
        = QStringLiteral("Adm No\tName\tMathematics\tEnglish\tIntegrated Science\tTotal\tGrade\n"
                         "ADM-2026-001\tAchieng Otieno\t78\t64\t\t142\tME\n"
                         "adm-2026-002\tBrian Kamau\t-3\tabsent\t88.25\t\t\n");
    // Every row keeps seven cells, with empty ones between tabs. In the first the total of 142 is
    // 78 + 64, as Integrated Science has no mark; the second mixes a negative mark, a word and a
    // fraction.
    seed("mark_import", "broadsheet.tsv", broadsheet);
    for (const auto &[admission, subject, score] : {std::tuple{"ADM-2026-001", "Mathematics", 78.0},
             std::tuple{"ADM-2026-001", "English", 64.0}, std::tuple{"ADM-2026-002", "Mathematics", 51.0}}) {
        AssessmentRecord mark;
        // The id and grade come from the register, so the mark belongs to a stored learner and
        // carries that learner's own grade.
        mark.studentId = learnerByAdmission(QLatin1String(admission)).id;
        mark.gradeLevel = learnerByAdmission(QLatin1String(admission)).gradeLevel;
        mark.subject = QLatin1String(subject);
        // The term here and the year below are the same values the national export is asked for
        // after the loop; change them together.
        mark.term = QStringLiteral("Term 1");
        mark.academicYear = QStringLiteral("2026");
        mark.examType = QStringLiteral("End-Term Assessment");
        mark.score = score;
        mark.assessedAt = QStringLiteral("2026-03-10");
        // The save stands left of && so that it runs even after an earlier failure. With g_ok
        // first, one failed mark would skip all the later ones. The backup writes below follow the
        // same order.
        g_ok = db.saveAssessment(mark) && g_ok;
    }
    const QString national = db.nationalAssessmentCsv(
        QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"), QStringLiteral("2026"));
    seed("mark_import", "national_assessment.csv", national);
    seed("csv_records", "national_assessment.csv", national);

    // Statements as the mobile-money service exports them: a header, a
    // payment by account, one by the payer's name, one already recorded,
    // grouped amounts, a date with a 12-hour time, and a quoted detail over
    // two lines.
    const QString statement = QStringLiteral(
        "Receipt No.,Completion Time,Details,Other Party Info,Account No.,Paid In\n"
        "QBD1XY23AB,14/03/2026 08:15:02,Pay Bill Online,254712345678 - JANE OTIENO,ADM-2026-001,"
        "\"12,500.00\"\n"
        "QBD1XY23AC,2026-03-13T17:40:00,Pay Bill,WANJIRU MWANGI-NJOROGE,,800\n"
        "QBC7XY12ZA,02.03.2026 10:20 AM,Pay Bill,BRIAN KAMAU,adm 2026 002,1500.50\n"
        "QBD1XY23AD,31/02/2026,\"Pay Bill\nreversal\",HASSAN ALI,UPI-778812,-200\n");
    // The last payment joins a day no calendar has, 31 February, to an amount of -200. The
    // statement target demands an amount above zero of every match, so this row must not come back
    // as MATCHED.
    seed("mpesa_statement", "paybill_statement.csv", statement);
    seed("csv_records", "paybill_statement.csv", statement);
    const QString tabs
        = QStringLiteral("Receipt\tTime\tDetails\tPayer\tAccount\tAmount\n"
                         "QBE5\t15-03-2026 07:00\tPay Bill\tAchieng Otieno\tNEM-2026-011\t3000\n");
    // Other headings than the comma sample, and the account cell holds a NEM number in place of an
    // admission number.
    seed("mpesa_statement", "tab_statement.tsv", tabs);
}

void backupSeeds(const QString &scratch)
{
    // Must come before the first container is written. The legacy key further down reads the count
    // back through backupKeyIterations(), and nothing here restores the former value.
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    // The explicit length of 16 keeps the zero byte that ends SQLite's file signature; without it
    // the array would stop at 15 bytes. With the 48 filler bytes the SQL text starts at offset 64.
    const QByteArray payload = QByteArray("SQLite format 3\0", 16) + QByteArray(48, '\x01')
        + QByteArray("CREATE TABLE students(id INTEGER PRIMARY KEY, admission_no TEXT)");
    BackupHeader header;
    header.valid = true;
    header.packageKind = QStringLiteral("FULL_BACKUP");
    header.schoolName = QStringLiteral("Lakeview Junior Academy");
    header.campusName = QStringLiteral("Main Campus");
    header.academicYear = QStringLiteral("2026");
    header.currentTerm = QStringLiteral("Term 1");
    header.studentCount = 4;
    header.createdAt = QStringLiteral("2026-03-14T09:05:00");
    header.appVersion = QStringLiteral("1.0.0");
    const QString full = scratch + QStringLiteral("/full.orvbackup");
    g_ok
        = SecurityUtils::writeEncryptedBackup(payload, header, full, QStringLiteral("Lakeview-2026")) && g_ok;
    seed("backup_container", "full_backup_with_password.orvbackup", fileBytes(full));

    // The same header object serves the second container, so everything but the package kind stays
    // as set for the full backup.
    header.packageKind = QStringLiteral("TERM_CLOSING");
    const QString closing = scratch + QStringLiteral("/closing.orvclose");
    g_ok = SecurityUtils::writeEncryptedBackup(QByteArray("closing"), header, closing, QString()) && g_ok;
    seed("backup_container", "term_closing_without_password.orvclose", fileBytes(closing));

    // The legacy format, which the program only reads: magic, salt, IV, tag,
    // ciphertext, under a key drawn from the password as typed.
    const QByteArray salt = SecurityUtils::randomBytes(16);
    QByteArray key;
    QByteArray iv;
    QByteArray tag;
    QByteArray ciphertext;
    // Derives a 32-byte key, the size AES-256 takes, and encrypts only if that worked. The IV and
    // tag are outputs of the encryption, so the container can be put together only afterwards.
    if (SecurityUtils::pbkdf2Sha256(
            QByteArray("Lakeview-2026"), salt, SecurityUtils::backupKeyIterations(), 32, &key)
        && SecurityUtils::aesGcmEncrypt(key, QByteArray("legacy school"), &iv, &tag, &ciphertext)) {
        // The length of 8 keeps the two zero bytes after the six letters of the magic. No part
        // carries a length of its own: the salt fills bytes 8 to 23 and the IV starts at 24.
        seed("backup_container", "legacy_with_password.orvbackup",
            QByteArray("ORVBK1\0\0", 8) + salt + iv + tag + ciphertext);
    } else {
        g_ok = false;
    }
}

// Packs a time into one 32-bit number with 12 months a year and 31 days in every month, month and
// day counted from zero. For 2026-03-14 07:05:00 the months are 26 * 12 + 2 = 314, the days 314 *
// 31 + 13 = 9747, the hours 9747 * 24 + 7 = 233935, and the result is 842166300. The year must be
// 2000 or later, because the arithmetic is unsigned and would wrap.
QByteArray packedTime(int year, int month, int day, int hour, int minute, int second)
{
    const quint32 packed
        = ((((quint32(year - 2000) * 12 + quint32(month - 1)) * 31 + quint32(day - 1)) * 24 + quint32(hour))
                  * 60
              + quint32(minute))
            * 60
        + quint32(second);
    QByteArray bytes(4, '\0');
    // Fixes the byte order whatever machine makes the seeds.
    qToLittleEndian(packed, bytes.data());
    return bytes;
}

// The frames follow one conversation: it opens with session 0, the later frames carry 19248, and
// the reply number climbs from 0 to 4, shared by the frames that belong to one exchange. The punch
// logs after them are bare data with no frame around it.
void terminalSeeds()
{
    seed("zk_frame", "open_session.bin", buildZkPacket(ZkCommand::OpenSession, 0, 0));
    seed("zk_frame", "ready_banner.bin",
        buildZkPacket(ZkCommand::Acknowledge, 19248, 1, "ZKTECO-K40-PRO-READY"));
    // The key is made with the same session number that the frame carries, so the two must be
    // changed together.
    seed("zk_frame", "authenticate.bin",
        buildZkPacket(ZkCommand::Authenticate, 19248, 2, makeZkCommKey(123456, 19248)));
    seed("zk_frame", "unauthorized.bin", buildZkPacket(ZkCommand::Unauthorized, 19248, 2));
    QByteArray prepare(4, '\0');
    // Announces 80 bytes, the length of the chunk that follows in the same file. The frame target
    // only asks that the input starts with the accepted frame, so a second frame behind it is
    // allowed.
    qToLittleEndian<quint32>(80, prepare.data());
    seed("zk_frame", "prepare_data_then_chunk.bin",
        buildZkPacket(ZkCommand::PrepareData, 19248, 3, prepare)
            + buildZkPacket(ZkCommand::DataChunk, 19248, 3, QByteArray(80, '\x07')));
    seed("zk_frame", "close_session.bin", buildZkPacket(ZkCommand::CloseSession, 19248, 4));

    // The third line has no readable time. The log target requires a valid time of every punch, so
    // this line must not yield one.
    seed("zk_attendance_log", "text_lines.txt",
        QByteArray("ADM-2026-001|FINGERPRINT|2026-03-14T07:31:05\n"
                   "1007|RFID_CARD|2026-03-14T07:45:00\n"
                   "ADM-12|FACE|not a time\n"));
    QByteArray longRecords;
    for (const auto &[number, id, verify, hour] :
        {std::tuple{1, "ADM-2026-001", 1, 7}, std::tuple{2, "", 4, 8}, std::tuple{3, "T-0042", 15, 16}}) {
        // Layout used here: number at 0, id from 2, verify type at 26, packed time at 27 to 30,
        // zeros elsewhere. The id has 24 bytes before it would run into the verify type.
        QByteArray record(40, '\0');
        qToLittleEndian(quint16(number), record.data());
        // Takes out as many bytes as it puts in, so the record stays 40 long and the later offsets
        // hold. The empty id of the second record changes nothing and leaves zeros.
        record.replace(2, int(qstrlen(id)), id);
        record[26] = char(verify);
        record.replace(27, 4, packedTime(2026, 3, 14, hour, 5, 0));
        longRecords += record;
    }
    QByteArray sizePrefix(4, '\0');
    // The size counts the records alone, not its own four bytes: three records give 120, in a file
    // of 124 bytes.
    qToLittleEndian(quint32(longRecords.size()), sizePrefix.data());
    seed("zk_attendance_log", "long_records_with_size.bin", sizePrefix + longRecords);
    QByteArray shortRecords;
    for (int i = 0; i < 3; ++i) {
        // user id (32 bits), time, verify type, punch type, reserved, work code
        QByteArray record(16, '\0');
        qToLittleEndian(quint32(70001 + i), record.data());
        // The days are 28, 29 and 30 February 2026, of which only the first exists. The packing
        // has 31 places in each month, so the other two are well-formed words without a calendar
        // date.
        record.replace(4, 4, packedTime(2026, 2, 28 + i, 7, 30, i));
        record[8] = char(i == 0 ? 3 : 1);
        shortRecords += record;
    }
    // Stored without a size prefix: three records, 48 bytes in all.
    seed("zk_attendance_log", "short_records.bin", shortRecords);
}

void scannerSeeds()
{
    const StudentRecord achieng = learnerByAdmission(QStringLiteral("ADM-2026-001"));
    const StudentRecord hassan = learnerByAdmission(QStringLiteral("ADM-12"));
    FeeTransactionRecord payment;
    // Keeps the last payment of the list; with no payments the receipt codes would be made from a
    // default record.
    for (const FeeTransactionRecord &t : DatabaseManager::instance().feeTransactions())
        payment = t;
    // The first byte says whether a device typed the text (odd) or a person.
    const auto scan = [](const char *name, const QString &text, bool fromScanner) {
        // Built from a count and a character because the mark for typed text is a zero byte, which
        // a plain string literal would treat as its end.
        seed("barcode_payload", name, QByteArray(1, fromScanner ? '\x01' : '\x00') + text.toUtf8());
    };
    scan("identity_card_qr.txt", QrPayloads::identityCard(achieng), true);
    scan("identity_card_barcode.txt", QrPayloads::identityCardBarcode(hassan), true);
    scan("fee_receipt_qr.txt", QrPayloads::feeReceipt(payment, achieng), true);
    scan("fee_receipt_barcode.txt", QrPayloads::feeReceiptBarcode(payment, achieng), false);
    scan("leaving_certificate_qr.txt", QrPayloads::leavingCertificate(hassan), true);
    scan("library_book.txt", QStringLiteral("978-9966-25-123-4"), true);
    scan("typed_admission.txt", QStringLiteral("adm-2026-002"), false);
    scan("unknown_code.txt", QStringLiteral("INV-2026-0001|ADM-1"), true);
}

// Replies of the four AI services as they come back: the built-in bank's
// questions written as the array the prompt asks for, in prose and fences,
// and the error and odd bodies the services also send.
void aiReplySeeds()
{
    // The bank's questions become the well-formed part of the array, and the irregular entries are
    // appended behind them, so a reader meets both in one reply.
    QuestionBankRequest request;
    request.learningArea = QStringLiteral("Mathematics");
    request.questionCount = 4;
    request.currencyCode = LocalizationManager::instance()->currencyCode();
    QList<ExamQuestionItem> questions;
    fillFromQuestionBank(request, questions);
    QJsonArray array;
    for (const ExamQuestionItem &q : questions) {
        array.append(QJsonObject{{QStringLiteral("section"), q.section},
            {QStringLiteral("strandTopic"), q.strandTopic},
            {QStringLiteral("competencyLevel"), q.competencyLevel},
            {QStringLiteral("questionText"), q.questionText}, {QStringLiteral("marks"), q.marks},
            {QStringLiteral("markingScheme"), q.markingScheme}});
    }
    // Marks as text, a question without text and one that is not an object.
    array.append(QJsonObject{{QStringLiteral("questionText"), QStringLiteral("Explain.")},
        {QStringLiteral("marks"), QStringLiteral("4")}});
    array.append(QJsonObject{{QStringLiteral("marks"), 40}});
    array.append(7);
    const QString arrayText = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    // Indented JSON ends with a line break, which puts the closing fence on a line of its own.
    const QString fenced = QStringLiteral("Here is the paper:\n```json\n%1```\nGood luck!").arg(arrayText);

    // Places the text where each kind of reply holds it: choices[0].message.content for 0,
    // content[0].text for 1, response for 2, and candidates[0].content.parts[0].text for any other
    // number.
    const auto wrap = [](int kind, const QString &text) {
        QJsonObject body;
        switch (kind) {
        case 0:
            body.insert(QStringLiteral("choices"),
                QJsonArray{QJsonObject{
                    {QStringLiteral("message"), QJsonObject{{QStringLiteral("content"), text}}}}});
            break;
        case 1:
            body.insert(QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("text"), text}}});
            break;
        case 2:
            body.insert(QStringLiteral("response"), text);
            break;
        default:
            body.insert(QStringLiteral("candidates"),
                QJsonArray{QJsonObject{{QStringLiteral("content"),
                    QJsonObject{{QStringLiteral("parts"),
                        QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}}}}});
        }
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    };
    // The position in this list is also the case number in wrap and the first byte of the seed, so
    // a new order here needs the same order there.
    const char *const kinds[] = {"openai", "claude", "ollama", "gemini"};
    for (int kind = 0; kind < 4; ++kind) {
        const QByteArray lead(1, char(kind));
        // The temporary array behind constData() lives until the call returns; keeping only the
        // pointer in a variable first would leave it dangling.
        seed("ai_reply",
            QStringLiteral("%1_fenced_array.json").arg(QLatin1String(kinds[kind])).toUtf8().constData(),
            lead + wrap(kind, fenced));
        seed("ai_reply",
            QStringLiteral("%1_bare_array.json").arg(QLatin1String(kinds[kind])).toUtf8().constData(),
            lead + wrap(kind, arrayText));
    }
    seed("ai_reply", "openai_error.json",
        QByteArray(1, '\0')
            + "{\"error\":{\"message\":\"The model does not exist\",\"type\":\"invalid_request_error\"}}");
    // In this text the closing bracket comes before the opening one, so a cut from the first [ to
    // the last ] would have a negative length.
    seed("ai_reply", "claude_no_bracket.json", QByteArray(1, '\1') + wrap(1, QStringLiteral("] none [")));
    // The list is present but empty: there is no first candidate to read.
    seed("ai_reply", "gemini_empty_candidates.json", QByteArray(1, '\3') + "{\"candidates\":[]}");
}

} // namespace

// Requests as the portal page and a phone app send them; the first byte is
// the size of the pieces the target cuts them into.
void lanRequestSeeds()
{
    // Used only to issue a token in the server's own form; start() is not called here.
    SchoolLanServer server;
    const QByteArray token
        = server.issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal")).toLatin1();
    const QByteArray login = R"({"username":"admin","password":"Secret#2026","pairing_token":""})";
    // Pieces of seven bytes split the header names and the blank line. The length is counted from
    // the body, so the login text can change without breaking the request.
    seed("lan_request", "login.http",
        QByteArray(1, '\x07')
            + "POST /api/login HTTP/1.1\r\nHost: 192.168.1.20:8480\r\n"
              "Content-Type: application/json\r\nContent-Length: "
            + QByteArray::number(login.size()) + "\r\n\r\n" + login);
    seed("lan_request", "status_with_token.http",
        QByteArray(1, '\x3f')
            + "GET /api/status?grade=Grade%204&term=Term%201 HTTP/1.1\r\nHost: localhost\r\n"
              "Authorization: Bearer "
            + token + "\r\nAccept: */*\r\n\r\n");
    // A piece size of zero, the lowest value the first byte can hold.
    seed("lan_request", "preflight.http",
        QByteArray(1, '\x00')
            + "OPTIONS /api/store/tx HTTP/1.1\r\nOrigin: http://phone\r\n"
              "Access-Control-Request-Method: POST\r\n\r\n");
    const QByteArray punch = R"({"code":"ADM-2026-001","mode":"FINGERPRINT"})";
    // Header names and the word bearer are in small letters. Content-Length covers the punch
    // alone, so the GET behind it is the start of a second request.
    seed("lan_request", "post_with_body_and_extra.http",
        QByteArray(1, '\x02') + "POST /api/attendance-punch HTTP/1.1\r\nauthorization: bearer " + token
            + "\r\ncontent-length: " + QByteArray::number(punch.size()) + "\r\n\r\n" + punch
            + "GET / HTTP/1.1\r\n\r\n");
    // Bodies for the endpoints that take amounts, marks and names.
    const std::pair<const char *, QByteArray> bodies[] = {
        {"/api/record-expense",
            R"({"category":"Utilities","amount":4500.5,"payee":"Kenya Power","reference":"KP-1"})"},
        {"/api/record-assessment",
            R"({"student_id":1,"subject":"Mathematics","assessment_type":"CAT","score":17,"max_score":20})"},
        {"/api/pocket-money/tx", R"({"student_id":1,"type":"DEPOSIT","amount":500})"},
        {"/api/welfare/house-points", R"({"house":"Simba","points":5,"reason":"Clean dorm"})"},
        {"/api/store/tx", R"({"item_id":1,"type":"ISSUE","quantity":2,"recipient":"Kitchen"})"},
    };
    for (const auto &[path, body] : bodies) {
        // Skips the five characters of /api/ and turns any other slash into an underscore, since a
        // slash would name a subfolder: /api/store/tx becomes store_tx.http. Every path in the
        // list must begin with that prefix.
        const QByteArray name = QByteArray(path + 5).replace('/', '_') + ".http";
        seed("lan_request", name.constData(),
            QByteArray(1, '\x20') + "POST " + path + " HTTP/1.1\r\nContent-Type: application/json\r\n"
                + "Authorization: Bearer " + token + "\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\n\r\n" + body);
    }
    // No Content-Length: one chunk of two bytes holds {}, and the chunk of size 0 ends the body.
    seed("lan_request", "chunked.http",
        QByteArray(1, '\x10')
            + "POST /api/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
}

// Returns 2 for a wrong call, 1 when a step failed and 0 when all went well.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
        return 2;
    }
    fuzz::initSchool();
    // Must be set before the first seed: with an empty root the paths would begin at the top of
    // the file system.
    g_root = QFile::decodeName(argv[1]);
    const QString scratch = g_root + QStringLiteral("/.scratch");
    // Also creates the corpus folder itself when it is not there yet.
    QDir().mkpath(scratch);
    csvSeeds(scratch);
    backupSeeds(scratch);
    terminalSeeds();
    scannerSeeds();
    aiReplySeeds();
    lanRequestSeeds();
    // Comes after the last group, as the exports and backups are read back from here; it runs
    // whether or not a step failed.
    QDir(scratch).removeRecursively();
    if (!g_ok)
        std::fprintf(stderr, "some seeds could not be made\n");
    return g_ok ? 0 : 1;
}
