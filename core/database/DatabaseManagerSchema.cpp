#include "core/database/DatabaseManager.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DataModelPlaces.h"
#include "core/database/DataModelReferences.h"
#include "core/database/OwnSchema.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/records/RoleAccess.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QtEndian>

namespace orvanta {

namespace {

// The definition of the class-streams table, shared by the creation list and
// by the rebuild of older tables that lack the three-column uniqueness rule.
QString classStreamsColumns()
{
    return QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "curriculum_id TEXT NOT NULL DEFAULT 'kenyan_cbc', "
                          "grade_level TEXT NOT NULL, "
                          "stream_name TEXT NOT NULL, "
                          "class_teacher_id INTEGER DEFAULT 0, "
                          "class_teacher_name TEXT NOT NULL DEFAULT '', "
                          "room TEXT NOT NULL DEFAULT '', "
                          "capacity INTEGER NOT NULL DEFAULT 45, "
                          "academic_year TEXT NOT NULL DEFAULT '2026', "
                          "created_at TEXT NOT NULL, "
                          "UNIQUE(curriculum_id, grade_level, stream_name))");
}

QStringList creationList()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS school_settings ("
                       "key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        // The window's preferences (theme, last user name), apart from the
        // settings every page reads.
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS ui_preferences (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS users ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
                       "full_name TEXT NOT NULL, role TEXT NOT NULL, password_salt TEXT NOT NULL, "
                       "password_hash TEXT NOT NULL, active INTEGER NOT NULL DEFAULT 1, "
                       "failed_attempts INTEGER NOT NULL DEFAULT 0, locked_until TEXT NOT NULL DEFAULT '', "
                       "created_at TEXT NOT NULL)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS students ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, admission_no TEXT UNIQUE NOT NULL, "
            "full_name TEXT NOT NULL, gender TEXT NOT NULL, dob TEXT NOT NULL, "
            "nemis_upi TEXT NOT NULL, grade_level TEXT NOT NULL, stream TEXT NOT NULL, "
            "pathway TEXT NOT NULL, boarding_status TEXT NOT NULL, guardian_name TEXT NOT NULL, "
            "guardian_phone TEXT NOT NULL, guardian_email TEXT NOT NULL, "
            "status TEXT NOT NULL DEFAULT 'Active', created_at TEXT NOT NULL, "
            "curriculum_id TEXT NOT NULL DEFAULT 'kenyan_cbc', transfer_notes TEXT NOT NULL DEFAULT '', "
            "blood_group TEXT NOT NULL DEFAULT '', allergies_notes TEXT NOT NULL DEFAULT '', "
            "admission_date TEXT NOT NULL DEFAULT '', birth_cert_no TEXT NOT NULL DEFAULT '', "
            "knec_assessment_no TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_students_grade ON students (grade_level, status)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS fee_structures ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, grade_level TEXT NOT NULL, term TEXT NOT NULL, "
            "academic_year TEXT NOT NULL, votehead TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0.0)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS fee_transactions ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, receipt_no TEXT UNIQUE NOT NULL, "
                       "student_id INTEGER NOT NULL, tx_type TEXT NOT NULL, votehead TEXT NOT NULL, "
                       "payment_method TEXT NOT NULL, reference_code TEXT NOT NULL, "
                       "amount REAL NOT NULL DEFAULT 0.0, term TEXT NOT NULL, academic_year TEXT NOT NULL, "
                       "tx_date TEXT NOT NULL, recorded_by TEXT NOT NULL, "
                       "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_fee_tx_student ON fee_transactions (student_id, tx_type)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS assessments ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER NOT NULL, "
            "curriculum_id TEXT NOT NULL DEFAULT '', subject TEXT NOT NULL, term TEXT NOT NULL, "
            "academic_year TEXT NOT NULL, exam_type TEXT NOT NULL, score REAL NOT NULL, "
            "rubric_level TEXT NOT NULL, points INTEGER NOT NULL, points_real REAL NOT NULL DEFAULT 0.0, "
            "competency_summary TEXT NOT NULL, teacher_remarks TEXT NOT NULL, assessed_at TEXT NOT NULL, "
            "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_assessments_student ON assessments (student_id, term)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS attendance ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER NOT NULL, "
                       "att_date TEXT NOT NULL, status TEXT NOT NULL, remarks TEXT NOT NULL, "
                       "UNIQUE(student_id, att_date), "
                       "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS staff ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, staff_no TEXT UNIQUE NOT NULL, "
            "full_name TEXT NOT NULL, tsc_number TEXT NOT NULL, role_department TEXT NOT NULL, "
            "phone TEXT NOT NULL, email TEXT NOT NULL, qualification TEXT NOT NULL, "
            "tpad_score REAL NOT NULL DEFAULT 85.0, basic_salary REAL NOT NULL DEFAULT 0.0, "
            "status TEXT NOT NULL DEFAULT 'Active', assigned_class TEXT NOT NULL DEFAULT '', "
            "network_username TEXT NOT NULL DEFAULT '', teaching_subjects TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS teacher_duties ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, teacher_id INTEGER NOT NULL, "
                       "week_label TEXT NOT NULL, duty_area TEXT NOT NULL, duty_days TEXT NOT NULL, "
                       "occurrence_report TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'Active', "
                       "FOREIGN KEY(teacher_id) REFERENCES staff(id) ON DELETE RESTRICT)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS relief_assignments ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, date_iso TEXT NOT NULL, grade_level TEXT NOT NULL, "
            "day_of_week TEXT NOT NULL, slot_label TEXT NOT NULL, subject TEXT NOT NULL, "
            "absent_teacher_id INTEGER NOT NULL, relief_teacher_id INTEGER NOT NULL, "
            "reason TEXT NOT NULL DEFAULT 'Official Duty / Leave')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS timetable_entries ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, grade_level TEXT NOT NULL, "
                       "day_of_week TEXT NOT NULL, slot_label TEXT NOT NULL, subject TEXT NOT NULL, "
                       "teacher_id INTEGER NOT NULL, room TEXT NOT NULL, "
                       "UNIQUE(grade_level, day_of_week, slot_label))"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS library_books ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, isbn TEXT UNIQUE NOT NULL, title TEXT NOT NULL, "
            "author TEXT NOT NULL, category TEXT NOT NULL, total_copies INTEGER NOT NULL DEFAULT 1, "
            "available_copies INTEGER NOT NULL DEFAULT 1)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS book_loans ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, book_id INTEGER NOT NULL, "
                       "student_id INTEGER NOT NULL, borrow_date TEXT NOT NULL, due_date TEXT NOT NULL, "
                       "return_date TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'Borrowed', "
                       "FOREIGN KEY(book_id) REFERENCES library_books(id) ON DELETE RESTRICT, "
                       "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS audit_logs ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, actor TEXT NOT NULL, action TEXT NOT NULL, "
                       "details TEXT NOT NULL, created_at TEXT NOT NULL, prev_hash TEXT NOT NULL DEFAULT '', "
                       "entry_hash TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS classes_and_streams ") + classStreamsColumns(),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS school_subjects ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, curriculum_id TEXT NOT NULL DEFAULT 'kenyan_cbc', "
            "code TEXT UNIQUE NOT NULL, name TEXT NOT NULL, department TEXT NOT NULL, "
            "category TEXT NOT NULL DEFAULT 'Compulsory', "
            "applicable_grades TEXT NOT NULL DEFAULT 'All Grades', "
            "weekly_lessons INTEGER NOT NULL DEFAULT 5, status TEXT NOT NULL DEFAULT 'Active', "
            "sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS exam_papers ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, paper_code TEXT UNIQUE NOT NULL, "
                       "title TEXT NOT NULL, curriculum_id TEXT NOT NULL DEFAULT 'kenyan_cbc', "
                       "grade_level TEXT NOT NULL, subject TEXT NOT NULL, term TEXT NOT NULL, "
                       "academic_year TEXT NOT NULL, duration_minutes INTEGER NOT NULL DEFAULT 90, "
                       "examiner_name TEXT NOT NULL DEFAULT '', instructions TEXT NOT NULL DEFAULT '', "
                       "questions_json TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS hardware_devices ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, device_uid TEXT UNIQUE NOT NULL, "
                       "name TEXT NOT NULL, category TEXT NOT NULL, transport TEXT NOT NULL, "
                       "endpoint TEXT NOT NULL, vendor_product_id TEXT NOT NULL DEFAULT '', "
                       "role_assignment TEXT NOT NULL DEFAULT 'GENERAL_OFFICE', "
                       "is_default INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'Online', "
                       "last_seen TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS biometric_enrollments ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, person_type TEXT NOT NULL, "
                       "person_id INTEGER NOT NULL, person_code TEXT NOT NULL, person_name TEXT NOT NULL, "
                       "device_user_id TEXT UNIQUE NOT NULL, card_uid TEXT NOT NULL DEFAULT '', "
                       "finger_index INTEGER NOT NULL DEFAULT 6, template_hash TEXT NOT NULL, "
                       "enrolled_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bio_enroll_person ON biometric_enrollments "
                       "(person_type, person_id)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS biometric_punch_logs ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, device_name TEXT NOT NULL, "
            "device_endpoint TEXT NOT NULL, device_user_id TEXT NOT NULL, verify_mode TEXT NOT NULL, "
            "punch_timestamp TEXT NOT NULL, mapped_person_type TEXT NOT NULL, "
            "mapped_person_id INTEGER NOT NULL DEFAULT 0, mapped_code TEXT NOT NULL DEFAULT '', "
            "mapped_name TEXT NOT NULL DEFAULT '', match_strategy TEXT NOT NULL, "
            "confidence_pct INTEGER NOT NULL DEFAULT 0, attendance_action TEXT NOT NULL, "
            "notes TEXT NOT NULL DEFAULT '')"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS fee_invoices ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_no TEXT UNIQUE NOT NULL, "
            "student_id INTEGER NOT NULL, admission_no TEXT NOT NULL, student_name TEXT NOT NULL, "
            "grade_level TEXT NOT NULL, stream TEXT NOT NULL, term TEXT NOT NULL, "
            "academic_year TEXT NOT NULL, tuition_fee REAL NOT NULL DEFAULT 0.0, "
            "boarding_fee REAL NOT NULL DEFAULT 0.0, lunch_fee REAL NOT NULL DEFAULT 0.0, "
            "transport_fee REAL NOT NULL DEFAULT 0.0, activity_fee REAL NOT NULL DEFAULT 0.0, "
            "uniform_fee REAL NOT NULL DEFAULT 0.0, total_amount REAL NOT NULL DEFAULT 0.0, "
            "paid_amount REAL NOT NULL DEFAULT 0.0, balance_due REAL NOT NULL DEFAULT 0.0, "
            "due_date TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'UNPAID', created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS school_expenses ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, voucher_no TEXT UNIQUE NOT NULL, "
                       "expense_date TEXT NOT NULL, category TEXT NOT NULL, amount REAL NOT NULL, "
                       "payee TEXT NOT NULL, payment_mode TEXT NOT NULL, ref_code TEXT NOT NULL DEFAULT '', "
                       "approved_by TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'Approved', "
                       "notes TEXT NOT NULL DEFAULT '')"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS inventory_items ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, item_code TEXT UNIQUE NOT NULL, "
            "item_name TEXT NOT NULL, category TEXT NOT NULL, unit TEXT NOT NULL DEFAULT 'Pcs', "
            "quantity_in_stock INTEGER NOT NULL DEFAULT 0, min_reorder_level INTEGER NOT NULL DEFAULT 10, "
            "unit_cost REAL NOT NULL DEFAULT 0.0, supplier TEXT NOT NULL DEFAULT '', "
            "location TEXT NOT NULL DEFAULT '', last_restocked TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS inventory_transactions ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
                       "item_code TEXT NOT NULL, item_name TEXT NOT NULL, tx_type TEXT NOT NULL, "
                       "quantity INTEGER NOT NULL, recipient_name TEXT NOT NULL DEFAULT '', "
                       "recipient_role TEXT NOT NULL DEFAULT '', recorded_by TEXT NOT NULL DEFAULT '', "
                       "tx_date TEXT NOT NULL, notes TEXT NOT NULL DEFAULT '')"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS parent_notices ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, notice_type TEXT NOT NULL, channel TEXT NOT NULL, "
            "recipient_name TEXT NOT NULL, recipient_contact TEXT NOT NULL, "
            "student_admission TEXT NOT NULL DEFAULT '', title TEXT NOT NULL, "
            "message_text TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'SENT', sent_at TEXT NOT NULL)"),
        // The messages of a batch to guardians that a desk has taken to send and not yet settled
        // (BatchLedger): written in the same write transaction as the read that decides to send, so
        // another desk sending the same road reads it before it decides. One a guardian's message
        // of a road and period; removed once the message's notice row says what became of it.
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS batch_claims ("
            "road TEXT NOT NULL, period TEXT NOT NULL, channel TEXT NOT NULL, "
            "recipient_key TEXT NOT NULL, about TEXT NOT NULL, desk TEXT NOT NULL, "
            "claimed_at TEXT NOT NULL, PRIMARY KEY (road, period, channel, recipient_key, about))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS gate_passes ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER NOT NULL, "
                       "admission_no TEXT NOT NULL, student_name TEXT NOT NULL, grade_level TEXT NOT NULL, "
                       "stream TEXT NOT NULL, pass_type TEXT NOT NULL, reason TEXT NOT NULL, "
                       "authorized_by TEXT NOT NULL, accompanied_by TEXT NOT NULL DEFAULT '', "
                       "departure_time TEXT NOT NULL, expected_return_time TEXT NOT NULL, "
                       "actual_return_time TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'ACTIVE', "
                       "guardian_phone TEXT NOT NULL DEFAULT '', sms_sent INTEGER NOT NULL DEFAULT 0, "
                       "created_at TEXT NOT NULL, "
                       "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS staff_payslips ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, staff_id INTEGER NOT NULL, "
            "staff_no TEXT NOT NULL, staff_name TEXT NOT NULL, role_department TEXT NOT NULL DEFAULT '', "
            "tsc_number TEXT NOT NULL DEFAULT '', pay_period TEXT NOT NULL, "
            "basic_salary REAL NOT NULL DEFAULT 0.0, house_allowance REAL NOT NULL DEFAULT 0.0, "
            "transport_allowance REAL NOT NULL DEFAULT 0.0, other_allowance REAL NOT NULL DEFAULT 0.0, "
            "gross_pay REAL NOT NULL DEFAULT 0.0, nssf_deduction REAL NOT NULL DEFAULT 0.0, "
            "shif_deduction REAL NOT NULL DEFAULT 0.0, housing_levy_deduction REAL NOT NULL DEFAULT 0.0, "
            "taxable_pay REAL NOT NULL DEFAULT 0.0, paye_tax REAL NOT NULL DEFAULT 0.0, "
            "other_deduction REAL NOT NULL DEFAULT 0.0, total_deductions REAL NOT NULL DEFAULT 0.0, "
            "net_pay REAL NOT NULL DEFAULT 0.0, payment_status TEXT NOT NULL DEFAULT 'GENERATED', "
            "payment_ref TEXT NOT NULL DEFAULT '', generated_at TEXT NOT NULL, "
            "UNIQUE(staff_id, pay_period), "
            "FOREIGN KEY(staff_id) REFERENCES staff(id) ON DELETE RESTRICT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS dormitories ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, house_name TEXT UNIQUE NOT NULL, "
                       "gender TEXT NOT NULL DEFAULT 'Boys', bed_capacity INTEGER NOT NULL DEFAULT 40, "
                       "matron_patron TEXT NOT NULL DEFAULT '', house_points INTEGER NOT NULL DEFAULT 0, "
                       "notes TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS dorm_allocations ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER UNIQUE NOT NULL, "
                       "dormitory_id INTEGER NOT NULL, cubicle TEXT NOT NULL DEFAULT '', "
                       "bed_no TEXT NOT NULL DEFAULT '', assigned_at TEXT NOT NULL, "
                       "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT, "
                       "FOREIGN KEY(dormitory_id) REFERENCES dormitories(id) ON DELETE RESTRICT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS transport_routes ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, route_name TEXT UNIQUE NOT NULL, "
                       "vehicle_reg TEXT NOT NULL DEFAULT '', driver_name TEXT NOT NULL DEFAULT '', "
                       "driver_phone TEXT NOT NULL DEFAULT '', pickup_zones TEXT NOT NULL DEFAULT '', "
                       "term_fee REAL NOT NULL DEFAULT 0.0, insurance_expiry TEXT NOT NULL DEFAULT '', "
                       "inspection_expiry TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'Active')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS transport_allocations ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER UNIQUE NOT NULL, "
                       "route_id INTEGER NOT NULL, trip_mode TEXT NOT NULL DEFAULT 'Both Ways', "
                       "stop_point TEXT NOT NULL DEFAULT '', active INTEGER NOT NULL DEFAULT 1, "
                       "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT, "
                       "FOREIGN KEY(route_id) REFERENCES transport_routes(id) ON DELETE RESTRICT)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS sickbay_visits ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER NOT NULL, "
            "visit_date TEXT NOT NULL, symptoms TEXT NOT NULL, diagnosis TEXT NOT NULL DEFAULT '', "
            "treatment_given TEXT NOT NULL DEFAULT '', referred_hospital INTEGER NOT NULL DEFAULT 0, "
            "parent_notified INTEGER NOT NULL DEFAULT 0, recorded_by TEXT NOT NULL DEFAULT '', "
            "status TEXT NOT NULL DEFAULT 'Treated', "
            "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS discipline_records ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER NOT NULL, "
            "incident_date TEXT NOT NULL, category TEXT NOT NULL, severity TEXT NOT NULL DEFAULT 'Minor', "
            "description TEXT NOT NULL, action_taken TEXT NOT NULL DEFAULT '', "
            "parent_summoned INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'Open', "
            "recorded_by TEXT NOT NULL DEFAULT '', "
            "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS certificate_collections ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER NOT NULL, "
                       "cert_type TEXT NOT NULL, cert_serial_no TEXT NOT NULL DEFAULT '', "
                       "collected_by TEXT NOT NULL, collector_id_no TEXT NOT NULL DEFAULT '', "
                       "collection_date TEXT NOT NULL, issued_by TEXT NOT NULL DEFAULT '', "
                       "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS cbc_projects ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, student_id INTEGER NOT NULL, "
                       "subject TEXT NOT NULL, project_title TEXT NOT NULL, "
                       "strand_substrand TEXT NOT NULL DEFAULT '', "
                       "evidence_type TEXT NOT NULL DEFAULT 'Portfolio Artifact', term TEXT NOT NULL, "
                       "academic_year TEXT NOT NULL, score REAL NOT NULL DEFAULT 0.0, "
                       "max_score REAL NOT NULL DEFAULT 20.0, rubric_level TEXT NOT NULL DEFAULT '', "
                       "facilitator_remarks TEXT NOT NULL DEFAULT '', assessed_at TEXT NOT NULL, "
                       "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS cocurricular_clubs ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, club_name TEXT UNIQUE NOT NULL, "
                       "category TEXT NOT NULL, patron_name TEXT NOT NULL DEFAULT '', "
                       "meeting_day TEXT NOT NULL DEFAULT 'Thursday 3:30 PM')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS club_memberships ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, club_id INTEGER NOT NULL, "
                       "student_id INTEGER NOT NULL, role_in_club TEXT NOT NULL DEFAULT 'Member', "
                       "achievement TEXT NOT NULL DEFAULT 'Active', term TEXT NOT NULL, "
                       "academic_year TEXT NOT NULL, "
                       "UNIQUE(club_id, student_id, term, academic_year), "
                       "FOREIGN KEY(club_id) REFERENCES cocurricular_clubs(id) ON DELETE RESTRICT, "
                       "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS school_assets ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, asset_tag TEXT UNIQUE NOT NULL, "
                       "asset_name TEXT NOT NULL, category TEXT NOT NULL, "
                       "serial_or_reg_no TEXT NOT NULL DEFAULT '', location TEXT NOT NULL DEFAULT '', "
                       "acquisition_date TEXT NOT NULL DEFAULT '', purchase_value REAL NOT NULL DEFAULT 0.0, "
                       "condition_status TEXT NOT NULL DEFAULT 'Good', custodian TEXT NOT NULL DEFAULT '', "
                       "notes TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS pocket_money_ledger ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, receipt_no TEXT UNIQUE NOT NULL, "
                       "student_id INTEGER NOT NULL, tx_type TEXT NOT NULL, amount REAL NOT NULL, "
                       "payment_mode TEXT NOT NULL DEFAULT 'Cash', ref_code TEXT NOT NULL DEFAULT '', "
                       "description TEXT NOT NULL DEFAULT '', tx_date TEXT NOT NULL, "
                       "recorded_by TEXT NOT NULL DEFAULT '', "
                       "FOREIGN KEY(student_id) REFERENCES students(id) ON DELETE RESTRICT)"),
        // The first answer to each posting that a portal client marked with a
        // request id of its own: a retry of a posting whose answer was lost
        // gets that answer again instead of storing the posting twice.
        QStringLiteral("CREATE TABLE IF NOT EXISTS lan_request_answers ("
                       "username TEXT NOT NULL, client_request_id TEXT NOT NULL, path TEXT NOT NULL, "
                       "status INTEGER NOT NULL, answer TEXT NOT NULL, answered_at TEXT NOT NULL, "
                       "body_digest TEXT NOT NULL DEFAULT '', "
                       "PRIMARY KEY (username, client_request_id))"),
        // Every stored answer first drops those past their day: without it
        // each posting read a whole day's answers.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_lan_request_answers_time "
                       "ON lan_request_answers (answered_at)"),
        // The portal's device tokens (see DeviceTokens): the SHA-256 of each
        // token, the keyed digest of the credential it was issued under, and
        // its last use. A lookup is one read of the key; the checks keep a
        // row of another form (a text where the hash goes, a huge value) out.
        QStringLiteral("CREATE TABLE IF NOT EXISTS lan_device_tokens ("
                       "target TEXT NOT NULL, token_hash BLOB NOT NULL, binding BLOB NOT NULL, "
                       "last_used INTEGER NOT NULL, PRIMARY KEY (target, token_hash), "
                       "CHECK (typeof(target) = 'text' AND length(target) <= 1024), "
                       "CHECK (typeof(token_hash) = 'blob' AND length(token_hash) = 32), "
                       "CHECK (typeof(binding) = 'blob' AND length(binding) = 32), "
                       "CHECK (typeof(last_used) = 'integer'))"),
        // A target's newest tokens when one more comes, and the targets by
        // their last use (read whole, without the rows, only when a new
        // target comes to a full table).
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_lan_device_tokens_target_used "
                       "ON lan_device_tokens (target, last_used)"),
        // The portal's failed sign-ins at the school's own targets (an
        // account, a learner's parents, the Staff Access Code, a device
        // token, a one-time code), kept in the school so that every desk
        // counts one budget for a target (see SharedSignInFailures): the
        // target, a tag of the address it came from, and when, by the
        // clock of the desk that counted it.
        QStringLiteral("CREATE TABLE IF NOT EXISTS lan_sign_in_failures ("
                       "target TEXT NOT NULL, address_tag TEXT NOT NULL, failed_at INTEGER NOT NULL, "
                       "CHECK (typeof(target) = 'text' AND length(target) <= 1024), "
                       "CHECK (typeof(address_tag) = 'text' AND length(address_tag) <= 64), "
                       "CHECK (typeof(failed_at) = 'integer'))"),
        // A target's failures are one read of the index; the aged ones go by
        // the time alone.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_lan_sign_in_failures_target "
                       "ON lan_sign_in_failures (target, failed_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_lan_sign_in_failures_time "
                       "ON lan_sign_in_failures (failed_at)"),
        // An address's failures at whatever it tried, one read as well.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_lan_sign_in_failures_source "
                       "ON lan_sign_in_failures (address_tag, failed_at)"),
        // The one-time sign-in codes the desks handed out (the SHA-256 of
        // each, never the code), one a target, so that a code issued at one
        // desk signs its owner in at any, and is spent at all of them at once.
        QStringLiteral("CREATE TABLE IF NOT EXISTS lan_enrolment_codes ("
                       "code_hash BLOB NOT NULL PRIMARY KEY, target TEXT NOT NULL UNIQUE, "
                       "expires INTEGER NOT NULL, "
                       "CHECK (typeof(code_hash) = 'blob' AND length(code_hash) = 32), "
                       "CHECK (typeof(target) = 'text' AND length(target) <= 1024), "
                       "CHECK (typeof(expires) = 'integer'))"),
        // A learner's wallet balance (checked before every withdrawal) and
        // the wallet list's sums per learner, without reading the ledger rows.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pocket_money_student "
                       "ON pocket_money_ledger (student_id, tx_type, amount)"),
        // Covers the per-learner fee balance of the learner list (student id,
        // type and amount), so the balance of 5,000 learners reads no rows.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_fee_tx_student_amount "
                       "ON fee_transactions (student_id, tx_type, amount)"),
        // A book's open loans: counted when its copies are edited, and
        // removed with it.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_book_loans_book ON book_loans (book_id, status)"),
        // The dashboard's fee totals, collections by method and by month.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_fee_tx_type_method_date "
                       "ON fee_transactions (tx_type, payment_method, tx_date, amount)"),
        // Statement lines whose receipt is already a ledger reference.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_fee_tx_reference "
                       "ON fee_transactions (UPPER(TRIM(reference_code)))"),
        // A day's attendance rate.
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_attendance_date_status ON attendance (att_date, status)"),
        // The attendance rate over every mark, on a day without marks.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_attendance_status ON attendance (status)"),
        // A day's staff clock-ins.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_punch_type_time "
                       "ON biometric_punch_logs (mapped_person_type, punch_timestamp)"),
        // A terminal sync skips the punches it applied before.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_punch_endpoint_user_time "
                       "ON biometric_punch_logs (device_endpoint, device_user_id, punch_timestamp)"),
        // A punch names its enrolment by a whole PIN, card or template in any
        // letter case.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bio_enroll_user_nocase "
                       "ON biometric_enrollments (device_user_id COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bio_enroll_template_nocase "
                       "ON biometric_enrollments (template_hash COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bio_enroll_card_nocase "
                       "ON biometric_enrollments (card_uid COLLATE NOCASE)"),
    };
}

// Columns that older databases may lack. Where the column exists the ALTER
// fails with "duplicate column" and changes nothing, so every open runs all.
QStringList migrationList()
{
    const char *const migrations[][3] = {
        {"users", "failed_attempts", "INTEGER NOT NULL DEFAULT 0"},
        {"users", "locked_until", "TEXT NOT NULL DEFAULT ''"},
        // The staff member whose login the registry made; 0 for every other
        // account.
        {"users", "staff_id", "INTEGER NOT NULL DEFAULT 0"},
        {"staff", "assigned_class", "TEXT NOT NULL DEFAULT ''"},
        {"staff", "network_username", "TEXT NOT NULL DEFAULT ''"},
        {"staff", "teaching_subjects", "TEXT NOT NULL DEFAULT ''"},
        // Every learner reader selects the UPI; a table from before it gets
        // the column (empty) rather than failing every read.
        {"students", "nemis_upi", "TEXT NOT NULL DEFAULT ''"},
        // The learner counts by gender and residency read these through an
        // index, which a table from before them could not be given.
        {"students", "gender", "TEXT NOT NULL DEFAULT ''"},
        {"students", "boarding_status", "TEXT NOT NULL DEFAULT ''"},
        {"students", "enrollment_type", "TEXT NOT NULL DEFAULT 'NEW_ADMISSION'"},
        {"students", "previous_school", "TEXT NOT NULL DEFAULT ''"},
        {"students", "transfer_letter_no", "TEXT NOT NULL DEFAULT ''"},
        {"students", "curriculum", "TEXT NOT NULL DEFAULT 'Kenyan CBC (2-6-3-3-3)'"},
        {"students", "curriculum_id", "TEXT NOT NULL DEFAULT ''"},
        {"students", "transfer_notes", "TEXT NOT NULL DEFAULT ''"},
        {"students", "blood_group", "TEXT NOT NULL DEFAULT ''"},
        {"students", "allergies_notes", "TEXT NOT NULL DEFAULT ''"},
        {"students", "admission_date", "TEXT NOT NULL DEFAULT ''"},
        {"students", "medical_conditions", "TEXT NOT NULL DEFAULT ''"},
        {"students", "emergency_phone", "TEXT NOT NULL DEFAULT ''"},
        {"students", "birth_cert_no", "TEXT NOT NULL DEFAULT ''"},
        {"students", "knec_assessment_no", "TEXT NOT NULL DEFAULT ''"},
        {"students", "fee_locked", "INTEGER NOT NULL DEFAULT 0"},
        {"assessments", "curriculum_id", "TEXT NOT NULL DEFAULT ''"},
        {"assessments", "points_real", "REAL NOT NULL DEFAULT 0.0"},
        {"audit_logs", "prev_hash", "TEXT NOT NULL DEFAULT ''"},
        {"audit_logs", "entry_hash", "TEXT NOT NULL DEFAULT ''"},
        {"classes_and_streams", "curriculum_id", "TEXT NOT NULL DEFAULT 'kenyan_cbc'"},
        {"school_subjects", "curriculum_id", "TEXT NOT NULL DEFAULT 'kenyan_cbc'"},
        {"biometric_punch_logs", "terminal_id", "TEXT NOT NULL DEFAULT ''"},
        {"lan_request_answers", "body_digest", "TEXT NOT NULL DEFAULT ''"},
        // A batch's messages name their road and period and stay open until a batch of them ends
        // whole: its "send again" skips whom an open row says the provider took (BatchLedger).
        // A row from before them names none and skips nobody.
        {"parent_notices", "batch_road", "TEXT NOT NULL DEFAULT ''"},
        {"parent_notices", "batch_period", "TEXT NOT NULL DEFAULT ''"},
        {"parent_notices", "batch_open", "INTEGER NOT NULL DEFAULT 0"},
        // How often the credential behind a portal session has changed (see
        // credentialVersionStatements).
        {"users", "credential_version", "INTEGER NOT NULL DEFAULT 1"},
        {"students", "guardian_phone_version", "INTEGER NOT NULL DEFAULT 1"},
        // 1 while the account holds the password it was given, which its
        // owner must replace at the next sign-in (see addFirstSignInState
        // for the accounts of an older file).
        {"users", "must_change_password", "INTEGER NOT NULL DEFAULT 0"},
    };
    QStringList statements;
    for (const auto &m : migrations) {
        statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                          .arg(QLatin1String(m[0]), QLatin1String(m[1]), QLatin1String(m[2]));
    }
    // The window's preferences of a school from before their own table move
    // there; one kept in both is the one of the newer place.
    statements << QStringLiteral("INSERT OR IGNORE INTO ui_preferences (key, value) SELECT key, value "
                                 "FROM school_settings WHERE key IN ('ui_theme', 'last_username')")
               << QStringLiteral("DELETE FROM school_settings WHERE key IN ('ui_theme', 'last_username') "
                                 "AND key IN (SELECT key FROM ui_preferences)");
    // The stored keys of the places that are compared in a key form (see
    // DataModelPlaces); their indexes follow the pass that fills them.
    statements << placeKeyColumnStatements();
    return statements;
}

// The tables whose whole-table figures are kept between calls (the
// dashboard's counts and sums, the portal's learner list and its index of
// parents' families), with the columns those figures read.
struct WriteMarkedTable
{
    const char *table;
    const char *columns;
    // Raised when the columns change: a trigger is never made again over
    // one of the same name, so the new list takes a new name and the older
    // trigger is dropped.
    int revision = 0;
};

const WriteMarkedTable kWriteMarkedTables[] = {
    {"students", "id, status, grade_level, stream, gender, boarding_status, admission_no, full_name, "
                 "guardian_phone",
        2},
    {"attendance", "status"},
    {"fee_transactions", "tx_type, payment_method, tx_date, amount"},
    {"assessments", "subject, curriculum_id, rubric_level, score"},
};

QString updateTriggerName(const QString &table, int revision)
{
    return revision == 0 ? QStringLiteral("write_mark_%1_update").arg(table)
                         : QStringLiteral("write_mark_%1_update_r%2").arg(table).arg(revision);
}

// Every write to a marked table gives the table a new random mark in the
// same transaction, so a figure read under one mark is the figure of that
// table as long as the mark stays; a rolled-back write takes its mark back
// with it, and a database restored from a copy brings the marks of its own
// rows. A new random value, not a count, so that a mark never comes back
// for other rows.
QStringList writeMarkStatements()
{
    QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS table_write_marks (table_name TEXT PRIMARY KEY, "
                       "mark INTEGER NOT NULL)"),
    };
    for (const WriteMarkedTable &marked : kWriteMarkedTables) {
        const QString table = QLatin1String(marked.table);
        const QString renew = QStringLiteral(
            "BEGIN UPDATE table_write_marks SET mark = random() WHERE table_name = '%1'; END")
                                  .arg(table);
        statements << QStringLiteral("INSERT OR IGNORE INTO table_write_marks (table_name, mark) "
                                     "VALUES ('%1', random())")
                          .arg(table)
                   << QStringLiteral(
                          "CREATE TRIGGER IF NOT EXISTS write_mark_%1_insert AFTER INSERT ON %1 %2")
                          .arg(table, renew)
                   << QStringLiteral(
                          "CREATE TRIGGER IF NOT EXISTS write_mark_%1_delete AFTER DELETE ON %1 %2")
                          .arg(table, renew)
                   << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %2 ON %3 %4")
                          .arg(updateTriggerName(table, marked.revision), QLatin1String(marked.columns),
                              table, renew);
        for (int older = 0; older < marked.revision; ++older)
            statements << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(updateTriggerName(table, older));
    }
    return statements;
}

// A portal session ends when the credential that opened it changes, and
// must stay ended when the credential is changed back: a password set again,
// an account disabled and enabled, a role changed and changed back, a
// guardian phone or the pairing code written back as it was. Each credential
// therefore carries a version that every change raises and nothing lowers,
// kept by the database itself so that every writer raises it, and the
// session's token holds the version it was opened under.
QStringList credentialVersionStatements()
{
    // No "OR IGNORE" in the bodies: a writer's own conflict clause would
    // override it and fail the writer's statement.
    const QString raisePairing = QStringLiteral(
        "BEGIN INSERT INTO school_settings (key, value) SELECT 'lan_pairing_version', '0' "
        "WHERE NOT EXISTS (SELECT 1 FROM school_settings WHERE key = 'lan_pairing_version'); "
        "UPDATE school_settings SET value = CAST(CAST(value AS INTEGER) + 1 AS TEXT) "
        "WHERE key = 'lan_pairing_version'; END");
    return {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS credential_version_users AFTER UPDATE OF password_salt, "
                       "password_hash, active, role ON users WHEN OLD.password_salt IS NOT NEW.password_salt "
                       "OR OLD.password_hash IS NOT NEW.password_hash OR OLD.active IS NOT NEW.active "
                       "OR OLD.role IS NOT NEW.role BEGIN UPDATE users SET credential_version = "
                       "MAX(OLD.credential_version, NEW.credential_version) + 1 WHERE id = NEW.id; END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS credential_version_guardian_phone AFTER UPDATE OF "
                       "guardian_phone ON students WHEN OLD.guardian_phone IS NOT NEW.guardian_phone "
                       "BEGIN UPDATE students SET guardian_phone_version = "
                       "MAX(OLD.guardian_phone_version, NEW.guardian_phone_version) + 1 "
                       "WHERE id = NEW.id; END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS credential_version_pairing_update AFTER UPDATE ON "
                       "school_settings WHEN (NEW.key = 'lan_pairing_token' OR OLD.key = "
                       "'lan_pairing_token') AND (OLD.key IS NOT NEW.key OR OLD.value IS NOT NEW.value) %1")
            .arg(raisePairing),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS credential_version_pairing_insert AFTER INSERT ON "
                       "school_settings WHEN NEW.key = 'lan_pairing_token' %1")
            .arg(raisePairing),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS credential_version_pairing_delete AFTER DELETE ON "
                       "school_settings WHEN OLD.key = 'lan_pairing_token' %1")
            .arg(raisePairing),
    };
}

// Every admission and staff number the school has handed out, kept by the
// file itself (a trigger of each table, whichever writer adds or renumbers a
// person): a generated number is drawn past the highest of them, so the
// number of a person deleted, or renumbered, is never handed to another.
// The numbers of an older file are taken in from its people as they stand.
QStringList issuedNumberStatements()
{
    QStringList statements{
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS issued_numbers (series TEXT NOT NULL, number TEXT NOT NULL, "
            "PRIMARY KEY (series, number))"),
    };
    const char *const series[][3] = {
        {"admission", "students", "admission_no"},
        {"staff", "staff", "staff_no"},
    };
    for (const auto &[name, table, column] : series) {
        // No "OR IGNORE" in the bodies: a writer's own conflict clause would
        // override it.
        const QString keep = QStringLiteral(
            "BEGIN INSERT INTO issued_numbers (series, number) SELECT '%1', UPPER(TRIM(NEW.%2)) "
            "WHERE NOT EXISTS (SELECT 1 FROM issued_numbers WHERE series = '%1' "
            "AND number = UPPER(TRIM(NEW.%2))); END")
                                 .arg(QLatin1String(name), QLatin1String(column));
        statements << QStringLiteral("CREATE TRIGGER IF NOT EXISTS issued_%1_insert AFTER INSERT ON %2 %3")
                          .arg(QLatin1String(name), QLatin1String(table), keep)
                   << QStringLiteral(
                          "CREATE TRIGGER IF NOT EXISTS issued_%1_update AFTER UPDATE OF %2 ON %3 %4")
                          .arg(QLatin1String(name), QLatin1String(column), QLatin1String(table), keep)
                   << QStringLiteral("INSERT INTO issued_numbers (series, number) SELECT DISTINCT '%1', "
                                     "UPPER(TRIM(%2)) FROM %3 WHERE UPPER(TRIM(%2)) NOT IN "
                                     "(SELECT number FROM issued_numbers WHERE series = '%1')")
                          .arg(QLatin1String(name), QLatin1String(column), QLatin1String(table));
    }
    return statements;
}

// Indexes over columns that older databases receive only by migration, so
// they are made after the migration pass.
QStringList postMigrationIndexList()
{
    QStringList statements{
        // Rubric spread and subject averages.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_assessments_subject_rubric "
                       "ON assessments (subject, curriculum_id, rubric_level, score)"),
        // The ledger of one type, newest first, a page at a time (the fee
        // tab's type filter, the newest payment): the type's rows in id order.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_fee_tx_type ON fee_transactions (tx_type)"),
        // A batch reads its road's open notices before each request: the few still open, never
        // the whole log. Partial: a closed row (nearly all) adds nothing to it.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_parent_notices_open_batch "
                       "ON parent_notices (batch_road, batch_period, channel) WHERE batch_open = 1"),
        // The exam types a year's marks are stored under (the broadsheet's
        // and the result slips' choices), read by stepping from one type to
        // the next instead of reading every mark of the school.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_assessments_exam_year "
                       "ON assessments (exam_type, academic_year)"),
        // The marks list, page by page: each learner's marks in subject order.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_assessments_student_subject "
                       "ON assessments (student_id, subject)"),
        // A punch or a scan names its learner by a whole admission number,
        // UPI or name in any letter case.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_students_admission_nocase "
                       "ON students (admission_no COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_students_upi_nocase "
                       "ON students (nemis_upi COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_students_name_nocase "
                       "ON students (full_name COLLATE NOCASE)"),
        // A scanned receipt names its ledger row by the whole receipt
        // number in any letter case.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_fee_tx_receipt_nocase "
                       "ON fee_transactions (receipt_no COLLATE NOCASE)"),
        // A scanned book names its catalogue row by the whole ISBN or code
        // in any letter case.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_library_books_isbn_nocase "
                       "ON library_books (isbn COLLATE NOCASE)"),
        // A terminal sync skips the punches of that terminal it applied
        // before, by whatever address it was reached.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_punch_terminal_user_time "
                       "ON biometric_punch_logs (terminal_id, device_user_id, punch_timestamp)"),
        // The punch log and the store's movements list newest first by
        // their own time, not by the order they were written in.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_punch_time ON biometric_punch_logs (punch_timestamp)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_inventory_tx_date ON inventory_transactions (tx_date)"),
        // The dashboard's learner counts by status, grade, gender and
        // boarding, read from the index alone.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_students_status_grade_gender_boarding "
                       "ON students (status, grade_level, gender, boarding_status)"),
    };
    return statements + writeMarkStatements() + credentialVersionStatements() + issuedNumberStatements();
}

// Older class-stream tables allowed the same grade and stream twice within a
// curriculum; copy them into the current definition, keeping ids and the
// first row of each (curriculum, grade, stream).
void rebuildClassStreamsIfNeeded(const QSqlDatabase &db)
{
    QSqlQuery probe(db);
    if (!probe.exec(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name='classes_and_streams'"))
        || !probe.next()) {
        return;
    }
    const QString stored = probe.value(0).toString();
    probe.finish();
    if (stored.contains(
            QLatin1String("UNIQUE(curriculum_id, grade_level, stream_name)"), Qt::CaseInsensitive))
        return;

    TransactionGuard tx(db);
    if (!tx.isActive())
        return;
    const QString columns
        = QStringLiteral("id, curriculum_id, grade_level, stream_name, class_teacher_id, class_teacher_name, "
                         "room, capacity, academic_year, created_at");
    const QStringList steps = {
        QStringLiteral("CREATE TABLE classes_and_streams_v2 ") + classStreamsColumns(),
        QStringLiteral("INSERT OR IGNORE INTO classes_and_streams_v2 (%1) "
                       "SELECT id, COALESCE(NULLIF(curriculum_id, ''), 'kenyan_cbc'), grade_level, "
                       "stream_name, class_teacher_id, class_teacher_name, room, capacity, "
                       "academic_year, created_at FROM classes_and_streams ORDER BY id")
            .arg(columns),
        QStringLiteral("DROP TABLE classes_and_streams"),
        QStringLiteral("ALTER TABLE classes_and_streams_v2 RENAME TO classes_and_streams"),
    };
    QSqlQuery q(db);
    for (const QString &step : steps) {
        if (!q.exec(step))
            return; // the guard rolls back and the old table stays as it was
    }
    tx.commit();
}

bool hasColumn(const QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return false;
    bool found = false;
    forEachRow(q, [&] {
        found = q.value(1).toString() == column;
        return !found;
    });
    return found;
}

// Logins the staff registry made before accounts carried their member: a
// Teacher account whose user name is the stored login of exactly one member.
// Any other account stays unlinked, so the registry never switches it. The
// role is read as every role rule reads it.
void linkExistingStaffLogins(const QSqlDatabase &db)
{
    QSqlQuery candidates(db);
    candidates.setForwardOnly(true);
    candidates.prepare(QStringLiteral(
        "SELECT u.id, u.role, (SELECT s.id FROM staff s WHERE s.network_username = u.username) FROM users u "
        "WHERE u.staff_id = 0 AND (SELECT COUNT(*) FROM staff s WHERE s.network_username = u.username) = 1"));
    QList<QPair<int, int>> links;
    if (!readRows(candidates, [&] {
            if (RoleAccess::normalizedRole(candidates.value(1).toString()) == QLatin1String("teacher"))
                links.append({candidates.value(0).toInt(), candidates.value(2).toInt()});
        }))
        return;
    QSqlQuery link(db);
    link.prepare(QStringLiteral("UPDATE users SET staff_id = ? WHERE id = ?"));
    for (const auto &[userId, staffId] : std::as_const(links)) {
        link.addBindValue(staffId);
        link.addBindValue(userId);
        link.exec();
    }
}

// A table's definition in parts that can be compared: the text of each
// column and each table rule between its parentheses, and what follows
// them. Comments are dropped and white space outside quoted text is made
// uniform, so only what SQLite acts on is compared.
struct TableDefinition
{
    bool valid = false;
    QStringList items;
    QString tail;
};

// The definition's text with comments dropped, runs of white space outside
// quotes made one space, and no space beside a parenthesis or a comma.
QString uniformSql(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    bool pendingSpace = false;
    const auto isTight
        = [](QChar c) { return c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(','); };
    const auto put = [&](QChar c) {
        if (pendingSpace && !out.isEmpty() && !isTight(c) && !isTight(out.back()))
            out += QLatin1Char(' ');
        pendingSpace = false;
        out += c;
    };
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            pendingSpace = true;
        } else if (c == QLatin1Char('-') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < sql.size() && sql.at(i) != QLatin1Char('\n'))
                ++i;
            pendingSpace = true;
        } else if (c == QLatin1Char('/') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('*')) {
            const int end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? sql.size() : end + 1;
            pendingSpace = true;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')
            || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            put(c);
            for (++i; i < sql.size(); ++i) {
                out += sql.at(i);
                if (sql.at(i) == close) {
                    // A doubled quote stands for one inside the quoted text.
                    if (close != QLatin1Char(']') && i + 1 < sql.size() && sql.at(i + 1) == close) {
                        out += sql.at(++i);
                        continue;
                    }
                    break;
                }
            }
        } else {
            put(c);
        }
    }
    return out;
}

TableDefinition tableDefinition(const QString &sql)
{
    TableDefinition definition;
    const QString text = uniformSql(sql);
    if (!text.startsWith(QLatin1String("CREATE TABLE "), Qt::CaseInsensitive))
        return definition;
    int depth = 0;
    QChar quote;
    qsizetype itemStart = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (stepOverSqlQuote(text, i, quote))
            continue;
        const QChar c = text.at(i);
        if (c == QLatin1Char('(')) {
            if (depth++ == 0)
                itemStart = i + 1;
        } else if (c == QLatin1Char(')')) {
            if (depth == 0)
                return definition;
            if (--depth == 0) {
                definition.items << text.mid(itemStart, i - itemStart).trimmed();
                definition.tail = text.mid(i + 1).trimmed();
                definition.valid = !definition.items.constLast().isEmpty();
                return definition;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            definition.items << text.mid(itemStart, i - itemStart).trimmed();
            itemStart = i + 1;
        }
    }
    return definition;
}

// The column an item of a definition declares, in lower case; empty for a
// table rule (a primary key, a unique set, a check or a foreign key).
QString declaredColumn(const QString &item)
{
    const QString first = item.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('('), 0, 0);
    for (const char *rule : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"}) {
        if (first.compare(QLatin1String(rule), Qt::CaseInsensitive) == 0)
            return QString();
    }
    QString name = first;
    if (name.size() >= 2
        && ((name.front() == QLatin1Char('"') && name.back() == QLatin1Char('"'))
            || (name.front() == QLatin1Char('`') && name.back() == QLatin1Char('`'))
            || (name.front() == QLatin1Char('[') && name.back() == QLatin1Char(']'))))
        name = name.mid(1, name.size() - 2);
    return name.toLower();
}

// The program's own definition of one table, with every form of a column
// its schema pass may leave in a school's file: as the table is made, and
// as a migration adds it to an older table.
struct OwnTable
{
    QHash<QString, QStringList> columnForms;
    QStringList columnOrder;
    QSet<QString> addedByMigration;
    QStringList rules;
    QString tail;
};

const QHash<QString, OwnTable> &ownTables()
{
    static const QHash<QString, OwnTable> tables = [] {
        QHash<QString, OwnTable> result;
        QList<std::pair<QString, QString>> definitions;
        for (const SchemaObject &object : ownSchemaObjects()) {
            if (object.type == QLatin1String("table"))
                definitions.append({object.name, object.sql});
        }
        definitions.append({QStringLiteral("feature_requests"), featureRequestsTableStatement()});
        for (const auto &[name, sql] : std::as_const(definitions)) {
            const TableDefinition definition = tableDefinition(sql);
            if (!definition.valid)
                continue;
            OwnTable &table = result[name];
            table.tail = definition.tail;
            for (const QString &item : definition.items) {
                const QString column = declaredColumn(item);
                if (column.isEmpty()) {
                    table.rules << item;
                } else {
                    table.columnOrder << column;
                    table.columnForms[column] << item;
                }
            }
        }
        static const QRegularExpression addColumn(QStringLiteral("^ALTER TABLE (\\S+) ADD COLUMN (.+)$"),
            QRegularExpression::CaseInsensitiveOption);
        for (const QString &statement : migrationList()) {
            const QRegularExpressionMatch match = addColumn.match(statement);
            if (!match.hasMatch() || !result.contains(match.captured(1)))
                continue;
            OwnTable &table = result[match.captured(1)];
            const QString item = uniformSql(match.captured(2)).trimmed();
            const QString column = declaredColumn(item);
            table.addedByMigration.insert(column);
            if (!table.columnForms.value(column).contains(item))
                table.columnForms[column] << item;
        }
        return result;
    }();
    return tables;
}

} // namespace

int DatabaseManager::schemaForm()
{
    // A change of the schema pass's own steps that no statement shows (a
    // backfill, a rebuild) raises the revision; a changed statement changes
    // the digest by itself.
    constexpr int kRevision = 1;
    static const int form = [] {
        QCryptographicHash digest(QCryptographicHash::Sha256);
        digest.addData(QByteArray::number(kRevision));
        for (const QStringList &list :
            {creationList(), migrationList(), postMigrationIndexList(), placeIndexStatements()}) {
            for (const QString &statement : list) {
                digest.addData(statement.toUtf8());
                digest.addData(QByteArrayView("\n"));
            }
        }
        const QByteArray bytes = digest.result();
        // Positive and never 0, the value of a file no pass has marked.
        return int(qFromBigEndian<quint32>(bytes.constData()) & 0x7fffffffu) | 1;
    }();
    return form;
}

bool DatabaseManager::createSchema(QString *error)
{
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    {
        QSqlQuery q(database);
        for (const QString &statement : creationList()) {
            if (!execStatement(q, statement, error))
                return false;
        }
        const bool staffLinksMissing
            = !hasColumn(database, QStringLiteral("users"), QStringLiteral("staff_id"));
        const bool firstSignInStateMissing
            = !hasColumn(database, QStringLiteral("users"), QStringLiteral("must_change_password"));
        for (const QString &statement : migrationList()) {
            if (firstSignInStateMissing && statement.contains(QLatin1String(" must_change_password ")))
                continue;
            q.exec(statement);
        }
        if (staffLinksMissing)
            linkExistingStaffLogins(database);
        if (firstSignInStateMissing)
            m_firstSignInNote = addFirstSignInState();
        for (const QString &statement : postMigrationIndexList()) {
            if (!execStatement(q, statement, error))
                return false;
        }
    }
    // Every row's place key, and the places' unique indexes where no two
    // records share a place (named to the user where they do).
    QString placesError;
    m_placeTwinsNote = settlePlaces(database, &placesError);
    if (!placesError.isEmpty()) {
        setError(error, placesError);
        return false;
    }
    rebuildClassStreamsIfNeeded(database);
    // Foreign keys that removed money, marks and history with their record
    // refuse the delete instead (see DataModelReferences).
    restrictCascadingForeignKeys(database);
    backfillStudentCurricula();
    return true;
}

void DatabaseManager::backfillStudentCurricula()
{
    // Learners that received curriculum_id by migration carry '' until the
    // curriculum resolver fills them from their curriculum text and grade.
    // Failures are not reported and never fail the schema pass: the rows
    // stay empty and are tried again at the next open.
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return;

    // All rows are read and resolved before the first write, so no update
    // runs while the selection still holds the table.
    QList<std::pair<qint64, QString>> pending;
    {
        QSqlQuery select(database);
        if (!select.exec(QStringLiteral("SELECT id, curriculum, grade_level FROM students "
                                        "WHERE curriculum_id = '' OR curriculum_id IS NULL"))) {
            return;
        }
        const CurriculumCatalog &catalog = CurriculumCatalog::instance();
        if (!forEachRow(select, [&] {
                pending.append({select.value(0).toLongLong(),
                    catalog.resolveCurriculumId(select.value(1).toString(), select.value(2).toString())});
            }))
            return;
    }
    if (pending.isEmpty())
        return;

    // One transaction: either every learner gets an identifier or none does.
    TransactionGuard tx(database);
    if (!tx.isActive())
        return;
    QSqlQuery update(database);
    update.prepare(QStringLiteral("UPDATE students SET curriculum_id = ? WHERE id = ?"));
    for (const auto &[id, curriculumId] : std::as_const(pending)) {
        update.addBindValue(curriculumId);
        update.addBindValue(id);
        if (!execPrepared(update) || update.numRowsAffected() != 1)
            return; // the guard rolls back
    }
    tx.commit();
}

const QList<SchemaObject> &ownSchemaObjects()
{
    // Built once, in memory, by the same statements a school's database is
    // made and brought up to date with.
    static const QList<SchemaObject> objects = [] {
        QList<SchemaObject> found;
        const QString name = QStringLiteral("orvanta_own_schema");
        {
            QSqlDatabase reference = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            reference.setDatabaseName(QStringLiteral(":memory:"));
            if (reference.open()) {
                QSqlQuery q(reference);
                for (const QString &statement :
                    creationList() + migrationList() + postMigrationIndexList() + placeIndexStatements())
                    q.exec(statement);
                if (q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master"))) {
                    while (q.next())
                        found.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return found;
    }();
    return objects;
}

QString featureRequestsTableStatement()
{
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS feature_requests ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, category TEXT NOT NULL, "
        "priority TEXT NOT NULL, description TEXT NOT NULL, contact_name TEXT NOT NULL, "
        "contact_email TEXT NOT NULL, contact_phone TEXT NOT NULL, curriculum TEXT NOT NULL, "
        "status TEXT NOT NULL DEFAULT 'SUBMITTED', created_at TEXT NOT NULL)");
}

QString ownTableDifference(const QString &table, const QString &storedSql)
{
    const auto own = ownTables().constFind(table);
    if (own == ownTables().constEnd())
        return QString();
    const TableDefinition stored = tableDefinition(storedSql);
    if (!stored.valid)
        return QStringLiteral("the table %1 is not an ordinary table of columns").arg(table);
    // A class table from before the three-column uniqueness rule is made
    // again from the program's own definition when the school opens.
    const QString classUniqueness = QStringLiteral("UNIQUE(curriculum_id,grade_level,stream_name)");
    const bool rebuilt = table == QLatin1String("classes_and_streams");

    QStringList differences;
    QSet<QString> present;
    // An older file's foreign keys that removed rows with their record are
    // the program's own rules before its schema pass makes them refuse.
    QStringList storedItems;
    for (const QString &item : stored.items)
        storedItems << (declaredColumn(item).isEmpty() ? ruleAsTheSchemaPassLeavesIt(item) : item);
    for (const QString &item : std::as_const(storedItems)) {
        const QString column = declaredColumn(item);
        if (column.isEmpty()) {
            if (!own->rules.contains(item))
                differences << QStringLiteral("a rule Orvanta does not make: %1").arg(item);
            continue;
        }
        present.insert(column);
        const QStringList forms = own->columnForms.value(column);
        if (forms.isEmpty())
            differences << QStringLiteral("a column Orvanta does not make: %1").arg(item);
        else if (!forms.contains(item))
            differences << QStringLiteral("the column %1 declared as \u201c%2\u201d where Orvanta declares "
                                          "\u201c%3\u201d")
                               .arg(column, item, forms.constFirst());
    }
    for (const QString &column : own->columnOrder) {
        if (!present.contains(column) && !own->addedByMigration.contains(column))
            differences << QStringLiteral("no column %1").arg(column);
    }
    for (const QString &rule : own->rules) {
        if (!storedItems.contains(rule) && !(rebuilt && rule == classUniqueness))
            differences << QStringLiteral("no rule %1").arg(rule);
    }
    if (stored.tail != own->tail)
        differences << QStringLiteral("\u201c%1\u201d after its columns").arg(stored.tail);
    if (differences.isEmpty())
        return QString();
    return QStringLiteral("the table %1 has %2").arg(table, differences.join(QStringLiteral("; ")));
}

} // namespace orvanta
