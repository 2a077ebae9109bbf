// CSV imports and school registration on the large-school fixture. Each
// import runs beside a baseline that writes the same rows through the SQLite
// C interface in one transaction: the learner or mark rows, and one chained
// audit row each plus the summary entry.
//
// Targets: importing 5,000 learners within 5x of its baseline, a mark sheet
// of 45,000 marks (new, or the same sheet again) within 2x; registration with the wipe of the whole
// school under 1.5 s, within 2x of the wipe's baseline as registration runs
// it (foreign keys off, write-mark triggers set aside, the freed pages left
// unwritten and the file compacted after).
//
// The learners import and both mark imports run again at four times the
// school (school:4): a sheet of every learner, four times as long, into a
// school four times as large. Bound: the exponent of the 1x -> 4x growth
// ("exponent" counter, from the thread's CPU time) at most 1.2, read beside
// "exponent_low"/"exponent_high", the exponents the cases' own extremes
// allow. Learners, measured 2026-12-16 at load 19-32 (8 shared cores, a
// build beside it): 2455 ms at 1x, 10962 ms at 4x, exponent 1.08.
//
// Each mark import iteration also writes its raw baseline on the same school
// ("raw_cpu_ms", the thread's CPU time as for the import), and "x_raw" is
// the import's mean over it: the ratio comes from one run at one load. Aim:
// within 2x. The marks go through one writer a sheet (statements and the
// row savepoint's statements prepared once, learner names read with the
// learners, the audit chain's head carried while the import's own entry is
// the newest, a mark at its place updated without rewriting the indexes
// over its place). Measured 2026-12-16, 8 shared cores, other builds beside:
//   same sheet again, 1x: 2070 ms against 1298 ms, x_raw 1.59 (load 14,
//     spread 47 %); 4x: 8878 ms against 6159 ms, x_raw 1.44 (load 11,
//     spread 17 %); exponent 1.05 (0.80-1.27 by the extremes).
//   new marks (before the in-place update, which they do not use), 1x:
//     4894 ms against 3630 ms, x_raw 1.35; 4x: 21536 ms against 17530 ms,
//     x_raw 1.23; exponent 1.07 (0.96-1.14); load 17-20.
// Before the writer the same sheet again was 10787 ms against 1880 ms
// (5.7x) at load 19-32, exponent 1.12, each mark passing the single save: a
// savepoint, the update, a read of the learner's name, a read of the
// chain's head, the entry, each statement prepared again. With the writer
// but the row's savepoint opened by text it was 3258 ms against 1447 ms
// (2.25x) at load 20, and the first run of the writer at 4x measured
// exponent 1.22 (0.90-1.42) at load 18: under that load the figures move by
// a third from run to run.
// "longest_silence_ms": the widest wall-time gap the import leaves its box
// without a progress call (its start to the first call, and between calls);
// the reads of the sheet, the learners and the term's stored marks tick
// every 500 rows, so it is no longer the sum of those reads.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/ImportTextBox.h"
#include "fixture/BenchGrowth.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sqlite3.h>
#include <vector>

using orvanta::DatabaseManager;

namespace {

// The fixture's learners: the mark sheet names each of them.
const int kLearners = orvanta::bench::schoolSize().learners;
constexpr int kMarkSubjects = 9;

QString g_path;
sqlite3 *g_raw = nullptr;
int g_round = 0;

struct RawStatement
{
    sqlite3_stmt *stmt = nullptr;
    explicit RawStatement(const char *sql, sqlite3 *db = g_raw)
    {
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    }
    ~RawStatement() { sqlite3_finalize(stmt); }
    void text(int i, const QByteArray &value)
    {
        sqlite3_bind_text(stmt, i, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    bool step()
    {
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE;
    }
};

// 5,000 admission rows in the ten positional columns, numbers unique to the
// round so that every run enrols new learners.
QString learnerSheet(int round, int learners = kLearners)
{
    QString csv;
    csv.reserve(learners * 120);
    for (int i = 1; i <= learners; ++i) {
        // A name as a school writes one: letters, no figures (a list
        // without a heading line refuses a name holding a digit).
        QString letters;
        for (const QChar digit : QString::number(i))
            letters += QChar(u'a' + digit.digitValue());
        csv += QStringLiteral(
            "IMP%1-%2,Learner %6 Imported,%3,Grade %4,East,,Day,Guardian %2,07%5,UPI-%1-%2\n")
                   .arg(round)
                   .arg(i)
                   .arg(i % 2 ? QStringLiteral("Male") : QStringLiteral("Female"))
                   .arg(1 + i % 9)
                   .arg(30000000 + i)
                   .arg(letters);
    }
    return csv;
}

// The subjects as a teacher heads them: each names one subject of the
// learners' catalogue (the CBC list) by its name or a listed short name.
const char *const kSubjects[kMarkSubjects] = {"Mathematics", "English", "Kiswahili", "Integrated Science",
    "Social Studies", "Agriculture", "Creative Arts", "Religious Education", "Pre-Technical"};

// A broadsheet of every fixture learner in nine subjects: 45,000 marks.
QString markSheet(int learners = kLearners)
{
    QString csv = QStringLiteral("AdmissionNo,FullName");
    for (const char *subject : kSubjects)
        csv += QLatin1Char(',') + QLatin1String(subject);
    csv += QLatin1Char('\n');
    // Each learner named as the register names them: a sheet whose name
    // disagrees with its number is refused row by row.
    QHash<QString, QString> names;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    if (q.exec(QStringLiteral("SELECT admission_no, full_name FROM students"))) {
        while (q.next())
            names.insert(q.value(0).toString(), q.value(1).toString());
    }
    for (int i = 1; i <= learners; ++i) {
        const QString number = QStringLiteral("ADM-%1").arg(i, 5, 10, QLatin1Char('0'));
        csv += number + QLatin1Char(',') + names.value(number, QStringLiteral("Learner"));
        for (int s = 0; s < kMarkSubjects; ++s)
            csv += QLatin1Char(',') + QString::number((i * 7 + s * 13) % 101);
        csv += QLatin1Char('\n');
    }
    return csv;
}

// The chained audit rows of the baselines, hashed as the program hashes
// them.
struct RawAudit
{
    RawStatement insert;
    QString prev;

    explicit RawAudit(sqlite3 *db = g_raw)
        : insert("INSERT INTO audit_logs (actor, action, details, created_at, prev_hash, entry_hash) "
                 "VALUES ('system', ?, ?, ?, ?, ?)",
            db)
    {
        RawStatement last("SELECT COALESCE(entry_hash, '') FROM audit_logs ORDER BY id DESC LIMIT 1", db);
        prev = sqlite3_step(last.stmt) == SQLITE_ROW
            ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(last.stmt, 0)))
            : QStringLiteral("GENESIS");
    }

    bool append(const QString &action, const QString &details)
    {
        const QString at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(QStringLiteral("%1|%2|%3|%4|%5")
                                         .arg(prev, at, QStringLiteral("system"), action, details)
                                         .toUtf8(),
                QCryptographicHash::Sha256)
                .toHex());
        insert.text(1, action.toUtf8());
        insert.text(2, details.toUtf8());
        insert.text(3, at.toUtf8());
        insert.text(4, prev.toUtf8());
        insert.text(5, hash.toUtf8());
        prev = hash;
        return insert.step();
    }
};

// A case at four times the school (school:4) imports a sheet four times as
// long into a school four times as large, opened as the program's database
// for the case alone; the 1x school is opened again after it.
QString g_path4;

bool openAtScale(int scale)
{
    if (scale == 1)
        return orvanta::bench::openWritable(g_path);
    if (g_path4.isEmpty()) {
        orvanta::bench::LargeSchoolSize size;
        size.learners *= scale;
        size.staff *= scale;
        QString error;
        g_path4 = orvanta::bench::largeSchoolDatabase(size, &error);
        if (g_path4.isEmpty())
            std::fprintf(stderr, "fixture at %dx: %s\n", scale, qPrintable(error));
    }
    return !g_path4.isEmpty() && orvanta::bench::openWritable(g_path4);
}

void BM_ImportStudentsCsv(benchmark::State &state)
{
    const int scale = int(state.range(0));
    if (!openAtScale(scale)) {
        state.SkipWithError("fixture");
        return;
    }
    const int learners = kLearners * scale;
    DatabaseManager &db = DatabaseManager::instance();
    int imported = 0;
    std::vector<double> samplesMs;
    for (auto _ : state) {
        state.PauseTiming();
        const QString csv = learnerSheet(++g_round, learners);
        state.ResumeTiming();
        const orvanta::bench::StepTimer clock;
        const orvanta::CsvImportResult result = db.importStudentsCsv(csv);
        samplesMs.push_back(double(clock.cpuNs()) / 1e6);
        imported = result.imported;
        if (result.imported != learners) {
            state.SkipWithError("not every learner was imported");
            break;
        }
    }
    state.counters["rows"] = imported;
    orvanta::bench::reportGrowth(state, QStringLiteral("learners"), scale, samplesMs);
    if (scale != 1 && !openAtScale(1))
        state.SkipWithError("could not reopen the 1x school");
}
BENCHMARK(BM_ImportStudentsCsv)
    ->ArgName("school")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// 5,000 rows under headings and without admission numbers: each row is
// compared with the school's active learners by name and grade before it is
// given a number. Against BM_ImportStudentsCsv it shows what the comparison
// and the heading rule cost.
void BM_ImportStudentsCsvWithoutNumbers(benchmark::State &state)
{
    DatabaseManager &db = DatabaseManager::instance();
    int imported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int round = ++g_round;
        // A known column passed over (an unknown one beside no number
        // column refuses the file).
        QString csv = QStringLiteral("Surname,First Name,Gender,Class,Stream,Balance\n");
        csv.reserve(kLearners * 80);
        for (int i = 1; i <= kLearners; ++i) {
            csv += QStringLiteral("Round%1,Learner %2,%3,Grade %4,East,1500\n")
                       .arg(round)
                       .arg(i)
                       .arg(i % 2 ? QStringLiteral("M") : QStringLiteral("F"))
                       .arg(1 + i % 9);
        }
        state.ResumeTiming();
        const orvanta::CsvImportResult result = db.importStudentsCsv(csv);
        imported = result.imported;
        if (result.imported != kLearners) {
            state.SkipWithError("not every learner was imported");
            return;
        }
    }
    state.counters["rows"] = imported;
}
BENCHMARK(BM_ImportStudentsCsvWithoutNumbers)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// What an import dialog shows of a chosen file: one line of a megabyte (it
// held the box for minutes when shown whole), ten, and ten megabytes in
// 150,000 ordinary lines. The preview is cut to a few thousand lines and no
// line over 64 KB; target: under 50 ms of processor time for each (about
// 0.1, 1 and 7 ms measured on a loaded shared machine).
void BM_ImportPreview(benchmark::State &state, int shape)
{
    QString text;
    if (shape == 0)
        text = QString(1024 * 1024, QLatin1Char('x'));
    else if (shape == 1)
        text = QString(10 * 1024 * 1024, QLatin1Char('x'));
    else {
        text.reserve(150000 * 70);
        for (int i = 0; i < 150000; ++i)
            text += QStringLiteral("ADM-%1,Learner Name %1,Male,Grade 7,East,,Day,Guardian Name,0712345678\n")
                        .arg(i);
    }
    qsizetype shown = 0;
    for (auto _ : state) {
        const orvanta::ImportTextBox::Preview preview = orvanta::ImportTextBox::previewOf(text);
        shown = preview.shown.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown_chars"] = double(shown);
}
BENCHMARK_CAPTURE(BM_ImportPreview, one_line_1MB, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportPreview, one_line_10MB, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportPreview, lines_150k, 2)->Unit(benchmark::kMillisecond);

void BM_ImportStudentsCsv_SqliteBaseline(benchmark::State &state)
{
    for (auto _ : state) {
        const int round = ++g_round;
        sqlite3_exec(g_raw, "BEGIN", nullptr, nullptr, nullptr);
        {
            // The admission numbers in use, as the import reads them.
            RawStatement known("SELECT admission_no FROM students");
            QSet<QByteArray> numbers;
            while (sqlite3_step(known.stmt) == SQLITE_ROW)
                numbers.insert(
                    QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(known.stmt, 0))));
            RawStatement insert(
                "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
                "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, "
                "enrollment_type, previous_school, transfer_letter_no, transfer_notes, curriculum, "
                "curriculum_id, "
                "medical_conditions, blood_group, allergies_notes, admission_date, emergency_phone, "
                "birth_cert_no, "
                "knec_assessment_no, created_at) VALUES (?, ?, ?, '', ?, ?, 'East', '', 'Day', ?, ?, '', "
                "'Active', 'NEW_ADMISSION', '', '', '', 'Kenyan CBC', 'kenyan_cbc', '', '', '', "
                "'2026-03-14', "
                "'', '', '', '2026-03-14T09:00:00')");
            RawAudit audit;
            for (int i = 1; i <= kLearners; ++i) {
                const QString admission = QStringLiteral("RAW%1-%2").arg(round).arg(i);
                const QString name = QStringLiteral("Learner %1 Imported").arg(i);
                const QString grade = QStringLiteral("Grade %1").arg(1 + i % 9);
                insert.text(1, admission.toUtf8());
                insert.text(2, name.toUtf8());
                insert.text(3, i % 2 ? "Male" : "Female");
                insert.text(4, QStringLiteral("UPI-%1-%2").arg(round).arg(i).toUtf8());
                insert.text(5, grade.toUtf8());
                insert.text(6, QStringLiteral("Guardian %1").arg(i).toUtf8());
                insert.text(7, QStringLiteral("07%1").arg(30000000 + i).toUtf8());
                if (!insert.step()
                    || !audit.append(QStringLiteral("STUDENT_ENROLL"),
                        QStringLiteral("%1 (%2 - %3 - East [kenyan_cbc])").arg(name, admission, grade)))
                    state.SkipWithError("baseline insert failed");
            }
            audit.append(QStringLiteral("STUDENTS_CSV_IMPORT"),
                QStringLiteral("Imported %1 learner(s), skipped 0").arg(kLearners));
        }
        sqlite3_exec(g_raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.counters["rows"] = kLearners;
}
BENCHMARK(BM_ImportStudentsCsv_SqliteBaseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// The baseline of a mark sheet: the marks of `learners` learners in nine
// subjects written through the SQLite C interface in one transaction on
// `raw`, each with its chained audit row, and the summary row; "again"
// writes the sheet first (not timed) and then updates every mark in place.
// The thread's CPU time of the timed writing in ms, or -1 when a write
// failed.
double rawMarkSheetMs(sqlite3 *raw, int learners, bool again)
{
    RawStatement insert(
        "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, score, "
        "rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at, place_key) "
        "VALUES (?, 'kenyan_cbc', ?, 'Term 2', '2026', ?, ?, 'ME1', 6, 6.0, 'Communication & Collaboration', "
        "'Meeting Expectations', '2026-03-14', ?)",
        raw);
    RawStatement update(
        "UPDATE assessments SET score = ?, rubric_level = 'ME1', points = 6, points_real = 6.0, "
        "teacher_remarks = 'Meeting Expectations' WHERE id = ?",
        raw);
    bool failed = false;
    // Each row with the key of its place, as the program's writer stores
    // it: a row without one is keyed again by every later lookup of its
    // learner's marks, which no file the program wrote holds.
    const orvanta::Place &markPlace
        = *orvanta::keyedPlace(QStringLiteral("assessments"), QStringLiteral("place_key"));
    QList<QByteArray> placeKeys;
    const auto keysFor = [&](const QByteArray &exam) {
        placeKeys.clear();
        for (int s = 0; s < kMarkSubjects; ++s)
            placeKeys << orvanta::storedPlaceKey(orvanta::placeKey(markPlace,
                                                     {QLatin1String(kSubjects[s]), QStringLiteral("Term 2"),
                                                         QStringLiteral("2026"), QString::fromUtf8(exam)}))
                             .toUtf8();
    };
    const auto writeSheet = [&](const QByteArray &exam, QList<qint64> *ids, bool audited) {
        keysFor(exam);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        {
            std::optional<RawAudit> audit;
            if (audited)
                audit.emplace(raw);
            int k = 0;
            for (int i = 1; i <= learners; ++i) {
                for (int s = 0; s < kMarkSubjects; ++s, ++k) {
                    const double score = (i * 7 + s * 13) % 101;
                    bool ok = false;
                    if (ids && !ids->isEmpty() && audited) {
                        sqlite3_bind_double(update.stmt, 1, score);
                        sqlite3_bind_int64(update.stmt, 2, ids->at(k));
                        ok = update.step();
                    } else {
                        sqlite3_bind_int(insert.stmt, 1, i);
                        insert.text(2, QByteArray(kSubjects[s]));
                        insert.text(3, exam);
                        sqlite3_bind_double(insert.stmt, 4, score);
                        insert.text(5, placeKeys.at(s));
                        ok = insert.step();
                        if (ids)
                            ids->append(sqlite3_last_insert_rowid(raw));
                    }
                    if (audit) {
                        ok = ok
                            && audit->append(QStringLiteral("ASSESSMENT_SAVED"),
                                QStringLiteral("Student #%1 [kenyan_cbc] %2: %3 (ME1)")
                                    .arg(i)
                                    .arg(QLatin1String(kSubjects[s]))
                                    .arg(score));
                    }
                    failed = failed || !ok;
                }
            }
            if (audit) {
                audit->append(QStringLiteral("MARKS_CSV_IMPORT"),
                    QStringLiteral("Imported %1 assessment mark(s), skipped 0")
                        .arg(learners * kMarkSubjects));
            }
        }
        failed = sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK || failed;
    };
    const QByteArray exam = QStringLiteral("Raw Exam %1").arg(++g_round).toUtf8();
    QList<qint64> ids;
    if (again)
        writeSheet(exam, &ids, false);
    const orvanta::bench::StepTimer clock;
    writeSheet(exam, again ? &ids : nullptr, true);
    const double ms = double(clock.cpuNs()) / 1e6;
    return failed ? -1.0 : ms;
}

double meanOf(const std::vector<double> &samples)
{
    double sum = 0.0;
    for (const double sample : samples)
        sum += sample;
    return samples.empty() ? 0.0 : sum / double(samples.size());
}

// New marks under an exam type of their own each round, then the same sheet
// again, which updates every mark in place. Each iteration also writes its
// baseline (rawMarkSheetMs) on the same school, untimed by the benchmark:
// "raw_cpu_ms" is its mean and "x_raw" the import's mean CPU time over it,
// so the ratio is taken from one run, at one load.
void BM_ImportAssessmentsCsv(benchmark::State &state, bool again)
{
    const int scale = int(state.range(0));
    if (!openAtScale(scale)) {
        state.SkipWithError("fixture");
        return;
    }
    sqlite3 *raw = scale == 1 ? g_raw : orvanta::bench::openRaw(g_path4);
    if (!raw) {
        state.SkipWithError("raw handle");
        return;
    }
    const int learners = kLearners * scale;
    DatabaseManager &db = DatabaseManager::instance();
    const QString csv = markSheet(learners);
    int imported = 0;
    std::vector<double> samplesMs;
    std::vector<double> rawMs;
    bool rawFailed = false;
    qint64 longestSilenceNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString exam = QStringLiteral("Bench Exam %1").arg(++g_round);
        if (again)
            db.importAssessmentsCsv(csv, QStringLiteral("Term 2"), QStringLiteral("2026"), exam);
        state.ResumeTiming();
        const orvanta::bench::StepTimer clock;
        // The widest wall-time gap the box is left without a word: from
        // the import's start to its first progress call, and between calls.
        QElapsedTimer sinceWord;
        sinceWord.start();
        const orvanta::CsvImportResult result = db.importAssessmentsCsv(csv, QStringLiteral("Term 2"),
            QStringLiteral("2026"), exam, [&sinceWord, &longestSilenceNs](int, int) {
                longestSilenceNs = std::max(longestSilenceNs, sinceWord.nsecsElapsed());
                sinceWord.restart();
            });
        samplesMs.push_back(double(clock.cpuNs()) / 1e6);
        imported = result.imported;
        if (result.imported != learners * kMarkSubjects) {
            state.SkipWithError("not every mark was imported");
            break;
        }
        state.PauseTiming();
        const double baseline = rawMarkSheetMs(raw, learners, again);
        rawFailed = rawFailed || baseline < 0.0;
        rawMs.push_back(baseline);
        state.ResumeTiming();
    }
    if (raw != g_raw)
        sqlite3_close(raw);
    state.counters["marks"] = imported;
    state.counters["longest_silence_ms"] = double(longestSilenceNs) / 1e6;
    if (!rawFailed && !rawMs.empty()) {
        state.counters["raw_cpu_ms"] = meanOf(rawMs);
        state.counters["x_raw"] = meanOf(samplesMs) / meanOf(rawMs);
    }
    state.counters["load1"] = orvanta::bench::loadAverage();
    orvanta::bench::reportGrowth(
        state, again ? QStringLiteral("same sheet") : QStringLiteral("new marks"), scale, samplesMs);
    if (scale != 1 && !openAtScale(1))
        state.SkipWithError("could not reopen the 1x school");
}
BENCHMARK_CAPTURE(BM_ImportAssessmentsCsv, new_marks, false)
    ->ArgName("school")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));
BENCHMARK_CAPTURE(BM_ImportAssessmentsCsv, same_sheet_again, true)
    ->ArgName("school")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_ImportAssessmentsCsv_SqliteBaseline(benchmark::State &state, bool again)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The baseline times its own writing (the sheet written first for
        // "again" is not part of it).
        const double ms = rawMarkSheetMs(g_raw, kLearners, again);
        state.ResumeTiming();
        if (ms < 0.0) {
            state.SkipWithError("baseline write failed");
            return;
        }
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["marks"] = kLearners * kMarkSubjects;
}
BENCHMARK_CAPTURE(BM_ImportAssessmentsCsv_SqliteBaseline, new_marks, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(2));
BENCHMARK_CAPTURE(BM_ImportAssessmentsCsv_SqliteBaseline, same_sheet_again, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(2));

// A fresh copy of the whole school for each registration, which wipes it;
// false when the copy cannot be made or opened.
bool freshSchool()
{
    DatabaseManager::instance().close();
    sqlite3_close(g_raw);
    g_raw = nullptr;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(g_path + suffix);
    g_path = orvanta::bench::largeSchoolDatabase();
    if (g_path.isEmpty() || !orvanta::bench::openWritable(g_path))
        return false;
    g_raw = orvanta::bench::openRaw(g_path);
    return g_raw != nullptr;
}

// Registering again wipes the school, which the store allows the Principal
// alone: the fixture's principal is signed in, as at the desktop.
void BM_RegisterSchoolWithWipe(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!freshSchool()) {
            state.SkipWithError("could not copy the fixture");
            return;
        }
        DatabaseManager::instance().setCurrentUser(orvanta::bench::benchUser(
            QStringLiteral("principal"), QStringLiteral("Principal"), QStringLiteral("Dr. Amani Kariuki")));
        state.ResumeTiming();
        QString error;
        if (!DatabaseManager::instance().registerSchool(QStringLiteral("Bench Academy"), QString(),
                {QStringLiteral("kenyan_cbc")}, QStringLiteral("Head Teacher"), QStringLiteral("admin"),
                QStringLiteral("bench password"), QString(), QString(), QString(), QString(), QString(), true,
                &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
}
BENCHMARK(BM_RegisterSchoolWithWipe)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(2));

// The wipe alone, as bare DELETE statements in one transaction: with the
// foreign keys checked row by row (and the write-mark triggers firing for
// each row), and as registration runs it, with the foreign keys off, the
// write-mark triggers set aside for the delete and one new mark a table,
// the freed pages left unwritten and the file compacted after.
void BM_RegisterSchoolWithWipe_SqliteBaseline(benchmark::State &state, bool checked)
{
    static const char *const tables[] = {"certificate_collections", "discipline_records", "sickbay_visits",
        "transport_allocations", "transport_routes", "dorm_allocations", "dormitories", "assessments",
        "attendance", "fee_transactions", "fee_invoices", "fee_structures", "gate_passes", "book_loans",
        "library_books", "students", "teacher_duties", "relief_assignments", "timetable_entries",
        "biometric_punch_logs", "biometric_enrollments", "hardware_devices", "inventory_transactions",
        "inventory_items", "school_expenses", "parent_notices", "exam_papers", "classes_and_streams",
        "school_subjects", "staff_payslips", "staff", "users"};
    for (auto _ : state) {
        state.PauseTiming();
        if (!freshSchool()) {
            state.SkipWithError("could not copy the fixture");
            return;
        }
        if (!checked) {
            sqlite3_exec(g_raw, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
            sqlite3_exec(g_raw, "PRAGMA secure_delete = OFF", nullptr, nullptr, nullptr);
        }
        state.ResumeTiming();
        sqlite3_exec(g_raw, "BEGIN", nullptr, nullptr, nullptr);
        bool failed = false;
        for (const char *table : tables) {
            QList<QByteArray> triggers;
            if (!checked) {
                sqlite3_stmt *read = nullptr;
                sqlite3_prepare_v2(g_raw,
                    "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
                    "AND name LIKE 'write\\_mark\\_%' ESCAPE '\\'",
                    -1, &read, nullptr);
                sqlite3_bind_text(read, 1, table, -1, SQLITE_STATIC);
                while (sqlite3_step(read) == SQLITE_ROW) {
                    const QByteArray name = reinterpret_cast<const char *>(sqlite3_column_text(read, 0));
                    triggers << reinterpret_cast<const char *>(sqlite3_column_text(read, 1));
                    failed = failed
                        || sqlite3_exec(g_raw, QByteArray("DROP TRIGGER " + name).constData(), nullptr,
                               nullptr, nullptr)
                            != SQLITE_OK;
                }
                sqlite3_finalize(read);
            }
            failed = failed
                || sqlite3_exec(
                       g_raw, QByteArray("DELETE FROM ").append(table).constData(), nullptr, nullptr, nullptr)
                    != SQLITE_OK;
            for (const QByteArray &sql : std::as_const(triggers))
                failed
                    = failed || sqlite3_exec(g_raw, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK;
            if (!triggers.isEmpty()) {
                const QByteArray renew
                    = QByteArray("UPDATE table_write_marks SET mark = random() WHERE table_name = '") + table
                    + "'";
                failed = failed
                    || sqlite3_exec(g_raw, renew.constData(), nullptr, nullptr, nullptr) != SQLITE_OK;
            }
        }
        failed = sqlite3_exec(g_raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK || failed;
        if (!checked) {
            failed = sqlite3_exec(g_raw, "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK || failed;
            sqlite3_exec(g_raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
            sqlite3_exec(g_raw, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
        }
        if (failed) {
            state.SkipWithError("baseline delete failed");
            return;
        }
    }
}
BENCHMARK_CAPTURE(BM_RegisterSchoolWithWipe_SqliteBaseline, foreign_keys_checked, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(2));
BENCHMARK_CAPTURE(BM_RegisterSchoolWithWipe_SqliteBaseline, foreign_keys_off, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(2));

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QString error;
    g_path = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    if (g_path.isEmpty() || !orvanta::bench::openWritable(g_path)) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        return 1;
    }
    orvanta::CurriculumCatalog::instance().loadFromSettings();
    g_raw = orvanta::bench::openRaw(g_path);
    if (!g_raw) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(g_path));
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    sqlite3_close(g_raw);
    DatabaseManager::instance().close();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(g_path + suffix);
    if (!g_path4.isEmpty())
        orvanta::bench::removeDatabaseCopy(g_path4);
    return 0;
}
