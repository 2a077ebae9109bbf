// CSV imports: admission registers become learners and mark sheets become
// marks, row by row, each import in one transaction with its refusals
// counted and explained.
#include "core/database/DatabaseManager.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/AssessmentFiles.h"
#include "core/database/CsvUtil.h"
#include "core/database/MarkingScope.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/SubjectMatch.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <array>
#include <cmath>

namespace orvanta {

namespace {

// The learner fields a header may name. NotRead columns are known (so they
// help to recognise the header) but not imported, such as the balance of
// the learner export.
enum class LearnerField {
    AdmissionNo,
    FullName,
    Gender,
    Dob,
    NemisUpi,
    GradeLevel,
    Stream,
    Pathway,
    BoardingStatus,
    GuardianName,
    GuardianPhone,
    GuardianEmail,
    BirthCertNo,
    KnecAssessmentNo,
    EmergencyPhone,
    NotRead,
};
constexpr int kLearnerFieldCount = int(LearnerField::NotRead);

// A file without a header is read by position, in this order.
const LearnerField kPositionalFields[] = {
    LearnerField::AdmissionNo,
    LearnerField::FullName,
    LearnerField::Gender,
    LearnerField::GradeLevel,
    LearnerField::Stream,
    LearnerField::Pathway,
    LearnerField::BoardingStatus,
    LearnerField::GuardianName,
    LearnerField::GuardianPhone,
    LearnerField::NemisUpi,
};

// A header cell compared as a whole, ignoring letter case, blanks and
// punctuation: "NEMIS_UPI", "Nemis UPI" and "nemis-upi" are one name.
QString foldColumnName(const QString &cell)
{
    QString folded;
    folded.reserve(cell.size());
    for (const QChar c : cell) {
        if (c.isLetterOrNumber())
            folded.append(c.toLower());
    }
    return folded;
}

const QHash<QString, LearnerField> &learnerColumnNames()
{
    static const QHash<QString, LearnerField> names = [] {
        QHash<QString, LearnerField> map;
        const auto add = [&map](LearnerField field, std::initializer_list<const char *> words) {
            for (const char *word : words)
                map.insert(QString::fromLatin1(word), field);
        };
        add(LearnerField::AdmissionNo, {"admissionno", "admno", "adm", "admission", "admissionnumber"});
        add(LearnerField::FullName,
            {"fullname", "name", "studentname", "learnername", "learnersname", "studentsname"});
        add(LearnerField::Gender, {"gender", "sex"});
        add(LearnerField::Dob, {"dob", "dateofbirth", "birthdate"});
        add(LearnerField::NemisUpi, {"nemisupi", "upi", "nemis", "nemisno"});
        add(LearnerField::GradeLevel, {"gradelevel", "grade", "class", "level"});
        add(LearnerField::Stream, {"stream"});
        add(LearnerField::Pathway, {"pathway"});
        add(LearnerField::BoardingStatus, {"boardingstatus", "boarding"});
        add(LearnerField::GuardianName, {"guardianname", "guardian", "parentname", "parent"});
        add(LearnerField::GuardianPhone, {"guardianphone", "phone", "parentphone", "guardiancontact"});
        add(LearnerField::GuardianEmail, {"guardianemail", "email", "parentemail"});
        add(LearnerField::BirthCertNo, {"birthcertno", "birthcertificateno", "birthcertificate"});
        add(LearnerField::KnecAssessmentNo, {"knecassessmentno", "assessmentno"});
        add(LearnerField::EmergencyPhone, {"emergencyphone"});
        add(LearnerField::NotRead, {"feebalance", "balance"});
        return map;
    }();
    return names;
}

// The first column of a mark-sheet header names the learner: any learner
// column name, or the words that head a list of learners.
bool isLearnerColumn(const QString &cell)
{
    static const QSet<QString> extra{QStringLiteral("studentno"), QStringLiteral("learnerno"),
        QStringLiteral("student"), QStringLiteral("learner")};
    const QString folded = foldColumnName(cell);
    return learnerColumnNames().contains(folded) || extra.contains(folded);
}

// The columns a broadsheet adds after the subjects (or a grade column): they
// sum up the subjects and are not subjects themselves.
bool isSummaryColumn(const QString &cell)
{
    static const QStringList names{QStringLiteral("total"), QStringLiteral("mean"), QStringLiteral("average"),
        QStringLiteral("position"), QStringLiteral("rank"), QStringLiteral("points"),
        QStringLiteral("grade")};
    return names.contains(cell.trimmed(), Qt::CaseInsensitive);
}

// The head row of the national assessment marksheet export: its first
// column is the assessment number and it carries the mean score and band.
bool isNationalMarksheetHeader(const QStringList &cells)
{
    if (cells.isEmpty() || foldColumnName(cells.first()) != QLatin1String("assessmentnumber"))
        return false;
    QSet<QString> names;
    for (const QString &cell : cells)
        names.insert(foldColumnName(cell));
    return names.contains(QStringLiteral("meanscore")) && names.contains(QStringLiteral("gradeband"));
}

// The head row of the class broadsheet export: position and admission
// number first, the total, mean and band after the subjects.
bool isBroadsheetExportHeader(const QStringList &cells)
{
    if (cells.size() < 2 || foldColumnName(cells.at(0)) != QLatin1String("pos")
        || foldColumnName(cells.at(1)) != QLatin1String("admno"))
        return false;
    QSet<QString> names;
    for (const QString &cell : cells)
        names.insert(foldColumnName(cell));
    return names.contains(QStringLiteral("totalscore")) && names.contains(QStringLiteral("meanscore"));
}

bool isSubjectColumn(const QString &cell)
{
    static const QSet<QString> names{
        QStringLiteral("subject"), QStringLiteral("subjectname"), QStringLiteral("learningarea")};
    return names.contains(foldColumnName(cell));
}

// Where each learner field stands in a row; -1 when the file has no column
// for it.
using LearnerLayout = std::array<int, kLearnerFieldCount>;

LearnerLayout positionalLayout()
{
    LearnerLayout layout;
    layout.fill(-1);
    for (int i = 0; i < int(std::size(kPositionalFields)); ++i)
        layout[int(kPositionalFields[i])] = i;
    return layout;
}

// A header names at least two known columns, each cell compared whole; an
// admission number such as "ADM-001" is never one. The first column of a
// name wins; columns the import does not know are not read.
bool learnerHeaderLayout(const QStringList &cells, LearnerLayout *layout)
{
    LearnerLayout found;
    found.fill(-1);
    int known = 0;
    const QHash<QString, LearnerField> &names = learnerColumnNames();
    for (int i = 0; i < cells.size(); ++i) {
        const auto it = names.constFind(foldColumnName(cells.at(i)));
        if (it == names.constEnd())
            continue;
        ++known;
        if (it.value() != LearnerField::NotRead && found[int(it.value())] < 0)
            found[int(it.value())] = i;
    }
    if (known < 2)
        return false;
    *layout = found;
    return true;
}

QString cellOf(const QStringList &cells, const LearnerLayout &layout, LearnerField field)
{
    const int index = layout[int(field)];
    return index >= 0 && index < cells.size() ? cells.at(index) : QString();
}

// The note for a record whose quote never closes: only its first line was
// kept, and that line is refused.
QString unclosedQuoteNote(int row)
{
    return QStringLiteral("Row %1: a quoted cell is not closed; the row was not read.").arg(row);
}

// An import whose transaction could not be kept: nothing of it stands, so
// every row it stored counts as refused, and the reason is the last note.
const char kImportNotSaved[] = "Import not saved: ";

void failWholeImport(CsvImportResult *result, const QString &reason)
{
    result->skipped += result->imported;
    result->imported = 0;
    result->notes.append(QLatin1String(kImportNotSaved) + reason);
}

// Whether the import's transaction began. When it did not, nothing can be
// stored: every data row counts as refused and the reason is noted.
bool importStarted(
    const TransactionGuard &tx, const QSqlDatabase &database, int dataRows, CsvImportResult *result)
{
    if (tx.isActive())
        return true;
    result->skipped = dataRows;
    failWholeImport(result,
        database.isOpen() ? QStringLiteral("could not start a database transaction.")
                          : QStringLiteral("Database not open."));
    return false;
}

// A score cell: a finite decimal number with '.' as the decimal point.
bool readScore(const QString &cell, double *score)
{
    bool ok = false;
    const double value = cell.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    *score = value;
    return true;
}

// The cells of an imported record, each trimmed. The imports read the files
// the program writes (the learner export, the mark-sheet template): the
// apostrophe their formula guard put before a name such as "=Amani" is not
// part of the name.
QStringList importedCells(const CsvRecord &record)
{
    QStringList cells;
    cells.reserve(record.cells.size());
    for (const QString &cell : record.cells)
        cells.append(csvFormulaUnguard(cell.trimmed()));
    return cells;
}

// The curriculum whose catalogue a learner's marks are read against: the
// learner's own (CBC when none is stored), resolved with the grade. The marks
// import and the template it reads share it, so every column the template
// writes names a subject the import finds.
QString markCurriculumOf(const QString &storedId, const QString &gradeLevel)
{
    return CurriculumCatalog::instance().resolveCurriculumId(
        storedId.isEmpty() ? QStringLiteral("kenyan_cbc") : storedId, gradeLevel);
}

struct MarkLearner
{
    int id = 0;
    QString gradeLevel;
    QString stream;
    QString curriculumId;
};

} // namespace

QString DatabaseManager::importFailure(const CsvImportResult &result)
{
    // Row notes begin with "Row"; only a failed transaction notes this.
    if (!result.notes.isEmpty() && result.notes.last().startsWith(QLatin1String(kImportNotSaved)))
        return result.notes.last();
    return QString();
}

CsvImportResult DatabaseManager::importStudentsCsv(
    const QString &csvText, const std::function<void(int done, int total)> &progress)
{
    CsvImportResult result;
    const CsvTable table = readCsv(csvText);
    const QList<CsvRecord> &lines = table.records;
    if (lines.isEmpty())
        return result;

    LearnerLayout layout = positionalLayout();
    const bool hasHeader
        = !lines.first().unclosedQuote && learnerHeaderLayout(importedCells(lines.first()), &layout);

    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!importStarted(tx, database, int(lines.size()) - (hasHeader ? 1 : 0), &result))
        return result;

    // Admission numbers in use, compared trimmed and in upper case; rows of
    // this file join the set as they are stored.
    QSet<QString> known;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        QString readError;
        if (q.exec(QStringLiteral("SELECT admission_no FROM students"))
            && !forEachRow(
                q, [&] { known.insert(q.value(0).toString().trimmed().toUpper()); }, &readError)) {
            // Numbers in use that could not be read might be handed out again.
            result.skipped = int(lines.size()) - (hasHeader ? 1 : 0);
            failWholeImport(&result, incompleteReadMessage(readError));
            return result;
        }
    }
    int counter = int(known.size()) + 1;

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QString currentId = catalog.currentCurriculumId();
    const QString currentName = catalog.curriculumDefinition(currentId).name;
    const QString today = Clock::today().toString(Qt::ISODate);

    const int total = int(lines.size());
    for (int i = 1; i <= lines.size(); ++i) {
        if (progress && i % 100 == 0)
            progress(i, total);
        if (i == 1 && hasHeader)
            continue;
        if (lines.at(i - 1).unclosedQuote) {
            ++result.skipped;
            result.notes.append(unclosedQuoteNote(i));
            continue;
        }
        const QStringList cells = importedCells(lines.at(i - 1));
        if (cells.size() <= 1) {
            ++result.skipped;
            continue;
        }
        const QString fullName = cellOf(cells, layout, LearnerField::FullName);
        if (fullName.isEmpty()) {
            ++result.skipped;
            result.notes.append(QStringLiteral("Row %1: missing learner full name.").arg(i));
            continue;
        }
        QString admissionNo = cellOf(cells, layout, LearnerField::AdmissionNo);
        if (admissionNo.isEmpty())
            admissionNo = nextFreeAdmissionNumber(known, QStringLiteral("ADM-"), 4, &counter);
        const QString key = admissionNo.trimmed().toUpper();
        if (known.contains(key)) {
            ++result.skipped;
            result.notes.append(
                QStringLiteral("Row %1: duplicate Admission No %2 skipped.").arg(i).arg(admissionNo));
            continue;
        }

        StudentRecord learner;
        learner.admissionNo = admissionNo;
        learner.fullName = fullName;
        learner.gender = orDefault(cellOf(cells, layout, LearnerField::Gender), QStringLiteral("Female"));
        learner.dob = cellOf(cells, layout, LearnerField::Dob);
        learner.gradeLevel
            = orDefault(cellOf(cells, layout, LearnerField::GradeLevel), QStringLiteral("Grade 7 (JSS)"));
        learner.stream = orDefault(cellOf(cells, layout, LearnerField::Stream), QStringLiteral("North"));
        learner.pathway = cellOf(cells, layout, LearnerField::Pathway);
        learner.boardingStatus
            = orDefault(cellOf(cells, layout, LearnerField::BoardingStatus), QStringLiteral("Day"));
        learner.guardianName = cellOf(cells, layout, LearnerField::GuardianName);
        learner.guardianPhone = cellOf(cells, layout, LearnerField::GuardianPhone);
        learner.guardianEmail = cellOf(cells, layout, LearnerField::GuardianEmail);
        learner.nemisUpi = cellOf(cells, layout, LearnerField::NemisUpi);
        learner.birthCertNo = cellOf(cells, layout, LearnerField::BirthCertNo);
        learner.knecAssessmentNo = cellOf(cells, layout, LearnerField::KnecAssessmentNo);
        learner.emergencyPhone = cellOf(cells, layout, LearnerField::EmergencyPhone);
        learner.status = QStringLiteral("Active");
        learner.curriculumId = catalog.resolveCurriculumId(currentId, learner.gradeLevel);
        learner.curriculum = currentName;
        learner.admissionDate = today;

        QString error;
        if (saveStudent(learner, &error)) {
            known.insert(key);
            ++result.imported;
        } else {
            ++result.skipped;
            result.notes.append(QStringLiteral("Row %1 (%2): %3").arg(i).arg(admissionNo, error));
        }
    }

    if (progress)
        progress(total, total);
    QString error;
    if (!logAudit(QStringLiteral("STUDENTS_CSV_IMPORT"),
            QStringLiteral("Imported %1 learner(s), skipped %2").arg(result.imported).arg(result.skipped))) {
        error = QStringLiteral("the audit entry could not be written.");
    } else if (tx.commit(&error)) {
        return result;
    }
    tx.rollback();
    failWholeImport(&result, error);
    return result;
}

CsvImportResult DatabaseManager::importAssessmentsCsv(
    const QString &csvText, const QString &term, const QString &academicYear, const QString &examType)
{
    CsvImportResult result;
    const CsvTable table = readCsv(csvText);
    const QList<CsvRecord> &lines = table.records;
    if (lines.isEmpty())
        return result;

    const QString termText = orDefault(term.trimmed(), currentTerm());
    const QString yearText = orDefault(academicYear.trimmed(), currentAcademicYear());
    const QString examText = orDefault(examType.trimmed(), QStringLiteral("End-Term Assessment"));

    // Layout from the first line: a header only when its first cell is a
    // learner column name, never because an admission number holds "adm".
    // Then a "Subject" second column means one mark a row; anything else is
    // a broadsheet whose header cells from the second on name the subjects,
    // learner columns (name, grade, ...) and empty headings being passed
    // over.
    const QStringList first = importedCells(lines.first());
    // The national assessment marksheet this program exports carries one
    // mean score a learner for the national upload and names no subject:
    // read as marks it would refuse every row under its assessment numbers.
    // It is named for what it is instead.
    if (isNationalMarksheetHeader(first)) {
        result.skipped = int(lines.size()) - 1;
        failWholeImport(&result,
            QStringLiteral(
                "this is the national assessment marksheet (one mean score a learner for the "
                "national upload), not a marks sheet, so it cannot be imported. Save the broadsheet "
                "template, fill in a score a subject and import that."));
        return result;
    }
    // The class broadsheet export holds figures worked out from the stored
    // marks (a subject's mean, the total, the position), not marks: read as
    // marks it would refuse its header as an admission number "POS" and
    // store the figures as marks of the exam type chosen.
    if (isBroadsheetExportHeader(first)) {
        result.skipped = int(lines.size()) - 1;
        failWholeImport(&result,
            QStringLiteral(
                "this is the class broadsheet export (figures, totals, means and positions worked "
                "out from the stored marks), not a marks sheet, so it cannot be imported. Save the "
                "broadsheet template, fill in a score a subject and import that."));
        return result;
    }
    const bool hasHeader = !lines.first().unclosedQuote && first.size() > 2 && isLearnerColumn(first.first());
    const bool wide = hasHeader && !isSubjectColumn(first.at(1));
    QStringList subjects;
    QList<bool> passOver;
    if (wide) {
        const QHash<QString, LearnerField> &learnerNames = learnerColumnNames();
        for (int k = 0; k < first.size(); ++k) {
            const QString name = first.at(k).trimmed();
            subjects.append(name);
            const auto learnerColumn = learnerNames.constFind(foldColumnName(name));
            const bool summary = isSummaryColumn(name);
            const bool skip = k == 0 || name.isEmpty() || summary || learnerColumn != learnerNames.constEnd();
            passOver.append(skip);
            // The learner's name is expected beside the admission number;
            // any other column left out is named, so the user sees why its
            // figures are not among the marks.
            if (k > 0
                && (summary
                    || (learnerColumn != learnerNames.constEnd()
                        && learnerColumn.value() != LearnerField::FullName))) {
                result.notes.append(
                    QStringLiteral("Column '%1' is not a subject and was not imported.").arg(name));
            }
        }
    }

    // The date the save would fill in, read once for the whole sheet.
    const QString today = Clock::today().toString(Qt::ISODate);

    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!importStarted(tx, database, int(lines.size()) - (hasHeader ? 1 : 0), &result))
        return result;

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QHash<QString, MarkLearner> learners;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT id, admission_no, grade_level, "
                                  "COALESCE(NULLIF(curriculum_id, ''), 'kenyan_cbc'), stream FROM students "
                                  "ORDER BY admission_no, id"))) {
            QString readError;
            const bool complete = forEachRow(
                q,
                [&] {
                    MarkLearner learner;
                    learner.id = q.value(0).toInt();
                    learner.gradeLevel = q.value(2).toString();
                    learner.stream = q.value(4).toString();
                    learner.curriculumId = markCurriculumOf(q.value(3).toString(), learner.gradeLevel);
                    learners.insert(q.value(1).toString().trimmed().toUpper(), learner);
                },
                &readError);
            if (!complete) {
                result.skipped = int(lines.size()) - (hasHeader ? 1 : 0);
                failWholeImport(&result, incompleteReadMessage(readError));
                return result;
            }
        }
    }

    // The marks already stored under this term, year and exam type, by
    // learner and subject: an imported mark replaces the newest of them
    // rather than standing beside it. 0 marks a mark stored by this import
    // whose id is looked up only if the sheet names it again.
    using MarkKey = QPair<int, QString>;
    QHash<MarkKey, int> stored;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT id, student_id, subject FROM assessments "
                                 "WHERE term = ? AND academic_year = ? AND exam_type = ? ORDER BY id"));
        q.addBindValue(termText);
        q.addBindValue(yearText);
        q.addBindValue(examText);
        QString readError;
        // Marks that could not be read would be stored a second time.
        if (execPrepared(q)
            && !forEachRow(
                q,
                [&] {
                    stored.insert(MarkKey(q.value(1).toInt(), q.value(2).toString()), q.value(0).toInt());
                },
                &readError)) {
            result.skipped = int(lines.size()) - (hasHeader ? 1 : 0);
            failWholeImport(&result, incompleteReadMessage(readError));
            return result;
        }
    }
    // A teacher imports only the marks the teacher may write one by one; the
    // save checks again, this gives each refusal its row.
    const MarkingScope marking(teacherScopeFor(actingUser()), database);
    const auto outsideScope = [&](int row, const MarkLearner &learner, const QString &admissionNo,
                                  const QString &subject) {
        if (marking.allows(learner.gradeLevel, learner.stream, subject))
            return false;
        ++result.skipped;
        result.notes.append(QStringLiteral("Row %1: %2 for Admission No '%3' is outside your teaching scope.")
                                .arg(row)
                                .arg(subject.trimmed(), admissionNo));
        return true;
    };

    // Each subject a sheet names is read as one of the learner's catalogue
    // subjects, by the rule the timetable reads staff subjects with: "English"
    // of the template is the "English Language" of a junior school's
    // catalogue, never a subject of its own beside it. A subject that names
    // none of them stores nothing; its marks are counted and named in one
    // note, first among the notes.
    QHash<QString, QList<SubjectRecord>> catalogues;
    QHash<QPair<QString, QString>, QString> matched;
    const auto catalogueSubject = [&](const MarkLearner &learner, const QString &typed) {
        const QPair<QString, QString> key(learner.curriculumId, typed);
        auto found = matched.constFind(key);
        if (found == matched.constEnd()) {
            auto catalogue = catalogues.find(learner.curriculumId);
            if (catalogue == catalogues.end())
                catalogue = catalogues.insert(learner.curriculumId, curriculumSubjects(learner.curriculumId));
            found = matched.insert(key, catalogueSubjectFor(typed, *catalogue));
        }
        return found.value();
    };
    struct Unmatched
    {
        int marks = 0;
        QStringList curricula;
    };
    QStringList unmatchedOrder;
    QHash<QString, Unmatched> unmatched;
    const auto refuseSubject = [&](const MarkLearner &learner, const QString &typed) {
        ++result.skipped;
        auto it = unmatched.find(typed);
        if (it == unmatched.end()) {
            it = unmatched.insert(typed, Unmatched());
            unmatchedOrder.append(typed);
        }
        ++it->marks;
        const QString curriculum = catalog.curriculumDefinition(learner.curriculumId).shortName;
        if (!it->curricula.contains(curriculum))
            it->curricula.append(curriculum);
    };
    const int headerNotes = int(result.notes.size());

    QSqlQuery newest(database);
    newest.prepare(QStringLiteral("SELECT MAX(id) FROM assessments WHERE student_id = ? AND term = ? "
                                  "AND academic_year = ? AND exam_type = ? AND subject = ?"));

    const auto saveMark
        = [&](const MarkLearner &learner, const QString &subject, double score, const QString &remark) {
              AssessmentRecord mark;
              mark.studentId = learner.id;
              mark.gradeLevel = learner.gradeLevel;
              mark.curriculumId = learner.curriculumId;
              mark.subject = subject;
              mark.term = termText;
              mark.academicYear = yearText;
              mark.examType = examText;
              mark.score = score;
              mark.teacherRemarks = remark;
              mark.assessedAt = today;
              const MarkKey key(learner.id, subject.trimmed());
              const auto found = stored.constFind(key);
              if (found != stored.constEnd()) {
                  mark.id = found.value();
                  if (mark.id == 0) {
                      newest.addBindValue(learner.id);
                      newest.addBindValue(termText);
                      newest.addBindValue(yearText);
                      newest.addBindValue(examText);
                      newest.addBindValue(key.second);
                      if (execPrepared(newest) && newest.next())
                          mark.id = newest.value(0).toInt();
                      newest.finish();
                  }
              }
              if (saveAssessment(mark)) {
                  ++result.imported;
                  stored.insert(key, mark.id);
              } else {
                  ++result.skipped;
              }
          };

    for (int j = hasHeader ? 2 : 1; j <= lines.size(); ++j) {
        if (lines.at(j - 1).unclosedQuote) {
            ++result.skipped;
            result.notes.append(unclosedQuoteNote(j));
            continue;
        }
        const QStringList cells = importedCells(lines.at(j - 1));
        if (cells.size() <= 1)
            continue;
        const auto learner = learners.constFind(cells.first().trimmed().toUpper());
        if (learner == learners.constEnd()) {
            ++result.skipped;
            result.notes.append(
                QStringLiteral("Row %1: unknown Admission No '%2'.").arg(j).arg(cells.first()));
            continue;
        }
        if (wide) {
            for (int k = 1; k < cells.size() && k < subjects.size(); ++k) {
                if (passOver.at(k) || cells.at(k).isEmpty())
                    continue;
                double score = 0.0;
                if (!readScore(cells.at(k), &score) || score < 0.0 || score > 100.0) {
                    ++result.skipped;
                    continue;
                }
                const QString subject = catalogueSubject(learner.value(), subjects.at(k));
                if (subject.isEmpty()) {
                    refuseSubject(learner.value(), subjects.at(k));
                    continue;
                }
                if (outsideScope(j, learner.value(), cells.first().trimmed(), subject))
                    continue;
                saveMark(learner.value(), subject, score, QString());
            }
        } else if (cells.size() >= 3) {
            const QString typed = cells.at(1).trimmed();
            double score = 0.0;
            if (typed.isEmpty() || !readScore(cells.at(2), &score) || score < 0.0 || score > 100.0) {
                ++result.skipped;
                result.notes.append(QStringLiteral("Row %1: invalid subject or score (0-100).").arg(j));
                continue;
            }
            const QString subject = catalogueSubject(learner.value(), typed);
            if (subject.isEmpty()) {
                refuseSubject(learner.value(), typed);
                continue;
            }
            if (outsideScope(j, learner.value(), cells.first().trimmed(), subject))
                continue;
            saveMark(learner.value(), subject, score, cells.size() > 3 ? cells.at(3).trimmed() : QString());
        } else {
            ++result.skipped;
        }
    }

    QStringList subjectNotes;
    for (const QString &typed : std::as_const(unmatchedOrder)) {
        const Unmatched &refused = unmatched.value(typed);
        subjectNotes.append(
            QStringLiteral("%1 '%2' names no subject of the %3 catalogue; its %4 mark(s) were "
                           "not imported.")
                .arg(wide ? QStringLiteral("Column") : QStringLiteral("Subject"), typed,
                    refused.curricula.join(QStringLiteral(" or ")))
                .arg(refused.marks));
    }
    for (int n = 0; n < subjectNotes.size(); ++n)
        result.notes.insert(headerNotes + n, subjectNotes.at(n));

    QString error;
    if (!logAudit(QStringLiteral("MARKS_CSV_IMPORT"),
            QStringLiteral("Imported %1 assessment mark(s), skipped %2")
                .arg(result.imported)
                .arg(result.skipped))) {
        error = QStringLiteral("the audit entry could not be written.");
    } else if (tx.commit(&error)) {
        return result;
    }
    tx.rollback();
    failWholeImport(&result, error);
    return result;
}

QString DatabaseManager::marksTemplateCsv(const QString &gradeLevel, QString *error) const
{
    const bool allGrades = gradeLevel.isEmpty() || gradeLevel == QLatin1String("All Grades");
    QString readError;
    const QList<StudentRecord> learners
        = readStudents(QString(), allGrades ? QString() : gradeLevel, QStringLiteral("Active"), &readError);
    if (!readError.isEmpty()) {
        // A list that could not be read is no template of the class.
        setError(error, readError);
        return QString();
    }

    // The subjects of every listed learner's catalogue, in catalogue order,
    // each once; with nobody listed, the catalogue of the grade's curriculum.
    QStringList curricula;
    for (const StudentRecord &learner : learners) {
        const QString id = markCurriculumOf(learner.curriculumId, learner.gradeLevel);
        if (!curricula.contains(id))
            curricula.append(id);
    }
    if (curricula.isEmpty())
        curricula.append(
            CurriculumCatalog::instance().resolveCurriculumId(QString(), allGrades ? QString() : gradeLevel));
    QStringList subjects;
    QSet<QString> keys;
    for (const QString &id : std::as_const(curricula)) {
        for (const SubjectRecord &subject : curriculumSubjects(id)) {
            const QString key = subjectMatchKey(subject.name);
            if (!key.isEmpty() && !keys.contains(key)) {
                keys.insert(key);
                subjects.append(subject.name);
            }
        }
    }

    // The sample line only where no learner can be taken for it.
    bool schoolEmpty = false;
    if (learners.isEmpty()) {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT 1 FROM students LIMIT 1"))) {
            setError(error, q.lastError().text());
            return QString();
        }
        schoolEmpty = !q.next();
    }
    return assessmentfiles::marksTemplateCsv(subjects, learners, schoolEmpty);
}

} // namespace orvanta
