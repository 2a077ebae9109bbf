#include "core/database/DataModelReferences.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace orvanta {

namespace {

// A learner named as every list names one.
const char kLearnerOfRow[]
    = "COALESCE((SELECT s.full_name || ' (' || s.admission_no || ')' FROM students s WHERE s.id = "
      "r.student_id), 'learner #' || r.student_id)";

QString learnerOfRow()
{
    return QLatin1String(kLearnerOfRow);
}

QList<TableDeclaration> buildDeclarations()
{
    const QString learner = learnerOfRow();
    QList<TableDeclaration> d;
    // The people: retired by their status, never deleted with their records.
    d.append({QStringLiteral("students"), QStringLiteral("learner"), QStringLiteral("learners"),
        QStringLiteral("r.full_name || ' (' || r.admission_no || ')'"), QStringLiteral("status"),
        {QStringLiteral("Transferred"), QStringLiteral("Left")},
        {
            // Invoices keep the learner by id and by a copy of the name.
            {QStringLiteral("fee_invoices"), {QStringLiteral("student_id")}, {QStringLiteral("id")}, {}, {}},
            {QStringLiteral("biometric_enrollments"), {QStringLiteral("person_id")}, {QStringLiteral("id")},
                QStringLiteral("person_type"), QStringLiteral("STUDENT")},
        }});
    d.append({QStringLiteral("staff"), QStringLiteral("staff member"), QStringLiteral("staff members"),
        QStringLiteral("r.full_name || ' (' || r.staff_no || ')'"), QStringLiteral("status"),
        {QStringLiteral("Inactive")},
        {
            {QStringLiteral("timetable_entries"), {QStringLiteral("teacher_id")}, {QStringLiteral("id")}, {},
                {}},
            {QStringLiteral("relief_assignments"), {QStringLiteral("absent_teacher_id")},
                {QStringLiteral("id")}, {}, {}},
            {QStringLiteral("relief_assignments"), {QStringLiteral("relief_teacher_id")},
                {QStringLiteral("id")}, {}, {}},
            {QStringLiteral("classes_and_streams"), {QStringLiteral("class_teacher_id")},
                {QStringLiteral("id")}, {}, {}},
            {QStringLiteral("biometric_enrollments"), {QStringLiteral("person_id")}, {QStringLiteral("id")},
                QStringLiteral("person_type"), QStringLiteral("STAFF")},
        }});
    // The school's structure: a class keeps its roll by grade and stream, a
    // subject its marks, lessons and papers by name.
    d.append({QStringLiteral("classes_and_streams"), QStringLiteral("class"), QStringLiteral("classes"),
        QStringLiteral("r.grade_level || ' ' || r.stream_name"), {}, {},
        {
            {QStringLiteral("students"), {QStringLiteral("grade_level"), QStringLiteral("stream")},
                {QStringLiteral("grade_level"), QStringLiteral("stream_name")}, {}, {}},
        }});
    d.append({QStringLiteral("school_subjects"), QStringLiteral("subject"), QStringLiteral("subjects"),
        QStringLiteral("r.name || ' (' || r.code || ')'"), QStringLiteral("status"),
        {QStringLiteral("Inactive")},
        {
            {QStringLiteral("assessments"), {QStringLiteral("subject")}, {QStringLiteral("name")}, {}, {}},
            {QStringLiteral("cbc_projects"), {QStringLiteral("subject")}, {QStringLiteral("name")}, {}, {}},
            {QStringLiteral("timetable_entries"), {QStringLiteral("subject")}, {QStringLiteral("name")}, {},
                {}},
            {QStringLiteral("exam_papers"), {QStringLiteral("subject")}, {QStringLiteral("name")}, {}, {}},
        }});
    d.append({QStringLiteral("library_books"), QStringLiteral("book"), QStringLiteral("books"),
        QStringLiteral("r.title || ' (ISBN ' || r.isbn || ')'"), {}, {}, {}});
    d.append({QStringLiteral("inventory_items"), QStringLiteral("store item"), QStringLiteral("store items"),
        QStringLiteral("r.item_name || ' (' || r.item_code || ')'"), {}, {},
        {
            {QStringLiteral("inventory_transactions"), {QStringLiteral("item_id")}, {QStringLiteral("id")},
                {}, {}},
        }});
    d.append({QStringLiteral("dormitories"), QStringLiteral("dormitory"), QStringLiteral("dormitories"),
        QStringLiteral("r.house_name"), {}, {}, {}});
    d.append({QStringLiteral("transport_routes"), QStringLiteral("route"), QStringLiteral("routes"),
        QStringLiteral("r.route_name"), QStringLiteral("status"), {QStringLiteral("Inactive")}, {}});
    d.append({QStringLiteral("cocurricular_clubs"), QStringLiteral("club"), QStringLiteral("clubs"),
        QStringLiteral("r.club_name"), {}, {}, {}});

    // The records that stand on the people and the structure, named as a
    // person finds them.
    const auto record = [&](const char *table, const char *noun, const char *plural, const QString &name) {
        d.append({QLatin1String(table), QLatin1String(noun), QLatin1String(plural), name, {}, {}, {}});
    };
    record("fee_transactions", "fee record", "fee records",
        QStringLiteral("r.receipt_no || ' ' || r.tx_type || ' ' || printf('%.2f', r.amount)"));
    record("pocket_money_ledger", "pocket-money record", "pocket-money records",
        QStringLiteral("r.receipt_no || ' ' || r.tx_type || ' ' || printf('%.2f', r.amount)"));
    record("fee_invoices", "invoice", "invoices",
        QStringLiteral("r.invoice_no || ', balance ' || printf('%.2f', r.balance_due)"));
    record("assessments", "mark", "marks",
        QStringLiteral("%1 || ', ' || r.subject || ', ' || r.exam_type || ' ' || r.term || ' ' || "
                       "r.academic_year || ': ' || r.score")
            .arg(learner));
    record("cbc_projects", "CBC project", "CBC projects",
        QStringLiteral("%1 || ', ' || r.subject || ' \u201c' || r.project_title || '\u201d ' || r.term || ' "
                       "' || r.academic_year || ': ' || r.score || '/' || r.max_score")
            .arg(learner));
    record("attendance", "register day", "register days", QStringLiteral("r.att_date || ' ' || r.status"));
    record("book_loans", "library loan", "library loans",
        QStringLiteral("COALESCE((SELECT b.title FROM library_books b WHERE b.id = r.book_id), 'book #' || "
                       "r.book_id) || ' to ' || %1 || CASE WHEN r.status = 'Returned' THEN ', returned' "
                       "ELSE ', still out' END")
            .arg(learner));
    record("gate_passes", "gate pass", "gate passes",
        QStringLiteral("r.pass_type || ' of ' || r.student_name || ' (' || r.admission_no || '), ' || "
                       "r.departure_time || ', ' || r.status"));
    record("sickbay_visits", "sickbay visit", "sickbay visits",
        QStringLiteral("r.visit_date || ' ' || r.symptoms"));
    record("discipline_records", "discipline record", "discipline records",
        QStringLiteral("r.incident_date || ' ' || r.category"));
    record("certificate_collections", "certificate hand-over", "certificate hand-overs",
        QStringLiteral("r.cert_type || ' ' || r.collection_date"));
    record("club_memberships", "club membership", "club memberships",
        QStringLiteral("COALESCE((SELECT c.club_name FROM cocurricular_clubs c WHERE c.id = r.club_id), "
                       "'club') || ' ' || r.term || ' ' || r.academic_year"));
    record("dorm_allocations", "bed", "beds",
        QStringLiteral("COALESCE((SELECT h.house_name FROM dormitories h WHERE h.id = r.dormitory_id), "
                       "'dormitory') || ' bed ' || r.bed_no"));
    record("transport_allocations", "bus seat", "bus seats",
        QStringLiteral("COALESCE((SELECT t.route_name FROM transport_routes t WHERE t.id = r.route_id), "
                       "'route') || ' ' || r.trip_mode"));
    record("staff_payslips", "payslip", "payslips",
        QStringLiteral("r.pay_period || ' ' || r.payment_status || ', net ' || printf('%.2f', r.net_pay)"));
    record("teacher_duties", "duty roster entry", "duty roster entries",
        QStringLiteral("r.week_label || ' ' || r.duty_area"));
    record("timetable_entries", "lesson", "lessons",
        QStringLiteral("r.grade_level || ' ' || r.day_of_week || ' ' || r.slot_label || ' ' || r.subject"));
    record("relief_assignments", "relief lesson", "relief lessons",
        QStringLiteral("r.date_iso || ' ' || r.grade_level || ' ' || r.slot_label || ' ' || r.subject"));
    record("biometric_enrollments", "fingerprint or card enrolment", "fingerprint or card enrolments",
        QStringLiteral("r.person_name || ' (' || r.person_code || '), device user ' || r.device_user_id"));
    record("inventory_transactions", "store movement", "store movements",
        QStringLiteral("r.tx_date || ' ' || r.tx_type || ' ' || r.quantity"));
    record("exam_papers", "exam paper", "exam papers", QStringLiteral("r.paper_code || ' ' || r.title"));
    record("school_assets", "asset", "assets", QStringLiteral("r.asset_tag || ' ' || r.asset_name"));
    record("fee_structures", "fee structure line", "fee structure lines",
        QStringLiteral("r.grade_level || ' ' || r.term || ' ' || r.academic_year || ' ' || r.votehead"));
    return d;
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))
        + QLatin1Char('"');
}

// Rows of `table` matching `where` (over alias r), counted and the first few
// named.
bool countRows(const QSqlDatabase &db, const QString &table, const QString &where, const QVariantList &values,
    StandingRows *rows, QString *error)
{
    rows->table = table;
    QSqlQuery count(db);
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 r WHERE %2").arg(quoted(table), where));
    for (const QVariant &value : values)
        count.addBindValue(value);
    if (!execPrepared(count, error) || !count.next())
        return false;
    rows->count = count.value(0).toInt();
    count.finish();
    const TableDeclaration *declared = declarationOf(table);
    if (rows->count == 0 || !declared || declared->nameSql.isEmpty())
        return true;
    QSqlQuery named(db);
    named.prepare(QStringLiteral("SELECT %1 FROM %2 r WHERE %3 ORDER BY r.rowid LIMIT 3")
                      .arg(declared->nameSql, quoted(table), where));
    for (const QVariant &value : values)
        named.addBindValue(value);
    if (!execPrepared(named, error))
        return false;
    return readRows(
        named, [&] { rows->named << named.value(0).toString(); }, error);
}

QString countedPlural(const StandingRows &rows)
{
    const TableDeclaration *declared = declarationOf(rows.table);
    const QString one = declared ? declared->noun : rows.table;
    const QString many = declared ? declared->plural : rows.table;
    return QStringLiteral("%1 %2").arg(rows.count).arg(rows.count == 1 ? one : many);
}

QString joinedInWords(const QStringList &parts)
{
    if (parts.size() <= 1)
        return parts.value(0);
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + parts.constLast();
}

QString nounOf(const QString &table)
{
    const TableDeclaration *declared = declarationOf(table);
    return declared ? declared->noun : QStringLiteral("record");
}

// The refusal of a delete of `name` that others stand on, pointing to its
// retirement where the table has one.
QString standingRefusal(const QString &table, const QString &name, const QList<StandingRows> &standing)
{
    const TableDeclaration *declared = declarationOf(table);
    const QString noun = nounOf(table);
    const QString retire = declared && !declared->retireColumn.isEmpty()
        ? QStringLiteral(" Set the %1's status to %2 instead: the %1 is kept with every record.")
              .arg(noun, declared->retireTo.join(QStringLiteral(" or ")))
        : QStringLiteral(" Nothing was deleted.");
    return QStringLiteral("%1 %2 cannot be deleted: %3 %4 on it.%5")
        .arg(noun.at(0).toUpper() + noun.mid(1), name, describeStanding(standing),
            standing.size() == 1 && standing.constFirst().count == 1 ? QStringLiteral("stands")
                                                                     : QStringLiteral("stand"),
            retire);
}

QString alreadyRemoved(const QString &table)
{
    return QStringLiteral("This %1 was already removed (by another desk); nothing was deleted.")
        .arg(nounOf(table));
}

} // namespace

bool DatabaseManager::recordDeleteRefusal(
    const QString &table, qint64 id, QString *refusal, QString *error) const
{
    if (refusal)
        refusal->clear();
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    bool found = false;
    const QString name = recordName(database, table, id, &found);
    if (!found) {
        if (refusal)
            *refusal = alreadyRemoved(table);
        return true;
    }
    QList<StandingRows> standing;
    if (!recordsStandingOn(database, table, id, &standing, error))
        return false;
    if (!standing.isEmpty() && refusal)
        *refusal = standingRefusal(table, name, standing);
    return true;
}

const QList<TableDeclaration> &dataModelDeclarations()
{
    static const QList<TableDeclaration> declarations = buildDeclarations();
    return declarations;
}

const TableDeclaration *declarationOf(const QString &table)
{
    for (const TableDeclaration &declared : dataModelDeclarations()) {
        if (declared.table.compare(table, Qt::CaseInsensitive) == 0)
            return &declared;
    }
    return nullptr;
}

QList<TextReference> textReferencesTo(const QString &table)
{
    const TableDeclaration *declared = declarationOf(table);
    return declared ? declared->referencedBy : QList<TextReference>{};
}

bool recordsStandingOn(
    const QSqlDatabase &db, const QString &table, qint64 id, QList<StandingRows> *standing, QString *error)
{
    standing->clear();
    // Every foreign key of the file that names the table, read from the
    // file itself: an older file's keys are the ones its rows obey.
    struct Key
    {
        QString child;
        QString from;
        QString to;
    };
    QList<Key> keys;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT m.name, p.\"from\", p.\"to\" FROM sqlite_master m, "
                                 "pragma_foreign_key_list(m.name) p WHERE m.type = 'table' "
                                 "AND p.\"table\" = ? COLLATE NOCASE ORDER BY m.name, p.id, p.seq"));
        q.addBindValue(table);
        if (!execPrepared(q, error))
            return false;
        if (!readRows(
                q,
                [&] {
                    keys.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
                },
                error))
            return false;
    }
    for (const Key &key : std::as_const(keys)) {
        const QString to = key.to.isEmpty() ? QStringLiteral("id") : key.to;
        QSqlQuery target(db);
        target.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(quoted(to), quoted(table)));
        target.addBindValue(id);
        if (!execPrepared(target, error))
            return false;
        if (!target.next())
            continue;
        const QVariant value = target.value(0);
        target.finish();
        StandingRows rows;
        if (!countRows(
                db, key.child, QStringLiteral("r.%1 = ?").arg(quoted(key.from)), {value}, &rows, error))
            return false;
        if (rows.count > 0)
            standing->append(rows);
    }
    for (const TextReference &reference : textReferencesTo(table)) {
        QSqlQuery target(db);
        QStringList targetColumns;
        for (const QString &column : reference.targetColumns)
            targetColumns << quoted(column);
        target.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?")
                           .arg(targetColumns.join(QStringLiteral(", ")), quoted(table)));
        target.addBindValue(id);
        if (!execPrepared(target, error))
            return false;
        if (!target.next())
            continue;
        QVariantList values;
        QStringList where;
        for (int i = 0; i < reference.columns.size(); ++i) {
            const QString column = QStringLiteral("r.%1").arg(quoted(reference.columns.at(i)));
            // An id is compared as stored; a text as the school types it, so
            // a padded or differently cased copy still counts as standing.
            if (reference.targetColumns.value(i) == QLatin1String("id"))
                where << QStringLiteral("%1 = ?").arg(column);
            else
                where << QStringLiteral("UPPER(TRIM(%1)) = UPPER(TRIM(?))").arg(column);
            values << target.value(i);
        }
        target.finish();
        if (!reference.kindColumn.isEmpty()) {
            where << QStringLiteral("UPPER(TRIM(r.%1)) = ?").arg(quoted(reference.kindColumn));
            values << reference.kind.toUpper();
        }
        StandingRows rows;
        if (!countRows(db, reference.table, where.join(QStringLiteral(" AND ")), values, &rows, error))
            return false;
        if (rows.count == 0)
            continue;
        // Two references from one table (a relief lesson's absent and relief
        // teacher) are one kind of record standing.
        bool merged = false;
        for (StandingRows &already : *standing) {
            if (already.table == rows.table) {
                already.count += rows.count;
                already.named += rows.named;
                merged = true;
                break;
            }
        }
        if (!merged)
            standing->append(rows);
    }
    return true;
}

QString describeStanding(const QList<StandingRows> &standing)
{
    QStringList parts;
    for (const StandingRows &rows : standing) {
        QString part = countedPlural(rows);
        if (!rows.named.isEmpty()) {
            QStringList shown = rows.named.mid(0, 3);
            if (rows.count > shown.size())
                shown << QStringLiteral("\u2026");
            part += QStringLiteral(" (%1)").arg(shown.join(QStringLiteral("; ")));
        }
        parts << part;
    }
    return joinedInWords(parts);
}

QString recordName(const QSqlDatabase &db, const QString &table, qint64 id, bool *found)
{
    if (found)
        *found = false;
    const TableDeclaration *declared = declarationOf(table);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM %2 r WHERE r.id = ?")
                  .arg(declared && !declared->nameSql.isEmpty() ? declared->nameSql : QStringLiteral("r.id"),
                      quoted(table)));
    q.addBindValue(id);
    if (!execPrepared(q) || !q.next())
        return QString();
    if (found)
        *found = true;
    return q.value(0).toString();
}

bool DatabaseManager::deleteRecord(const RecordDelete &request, QString *error)
{
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    const QString noun = nounOf(request.table);
    // What stands on the record is read under the write lock, so no desk can
    // add a mark or a payment between the reading and the delete; a delete
    // inside a larger write reads within that one's transaction.
    std::optional<TransactionGuard> tx;
    if (TransactionGuard::depth(database.connectionName()) > 0)
        tx.emplace(database);
    else
        tx.emplace(database, TransactionGuard::Immediate{});
    if (!tx->started(error))
        return false;
    bool found = false;
    const QString name = recordName(database, request.table, request.id, &found);
    if (!found) {
        setError(error, alreadyRemoved(request.table));
        return false;
    }
    if (request.refusal) {
        const QString refused = request.refusal(database);
        if (!refused.isEmpty()) {
            setError(error, refused);
            return false;
        }
    }
    QList<StandingRows> standing;
    QString reason;
    if (!recordsStandingOn(database, request.table, request.id, &standing, &reason)) {
        setError(error,
            QStringLiteral("What stands on %1 %2 could not be read, so it was not deleted: %3")
                .arg(noun, name, reason));
        return false;
    }
    if (!standing.isEmpty()) {
        setError(error, standingRefusal(request.table, name, standing));
        return false;
    }
    QStringList wentWith;
    if (request.alongside && !request.alongside(database, &wentWith, error))
        return false;
    QSqlQuery del(database);
    del.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(request.table)));
    del.addBindValue(request.id);
    if (!execPrepared(del, error))
        return false;
    if (del.numRowsAffected() != 1) {
        setError(error, alreadyRemoved(request.table));
        return false;
    }
    const QString own = request.auditDetails ? request.auditDetails(database) : QString();
    const QString details = !own.isEmpty()
        ? own
        : QStringLiteral("Deleted %1 %2; %3")
              .arg(noun, name,
                  wentWith.isEmpty() ? QStringLiteral("nothing else went with it")
                                     : QStringLiteral("with it: %1").arg(joinedInWords(wentWith)));
    if (!logAudit(request.auditAction, details, error))
        return false;
    return tx->commit(error);
}

QString ruleAsTheSchemaPassLeavesIt(const QString &uniformRule)
{
    static const QRegularExpression cascade(
        QStringLiteral("\\bON DELETE CASCADE\\b"), QRegularExpression::CaseInsensitiveOption);
    if (!uniformRule.startsWith(QLatin1String("FOREIGN KEY"), Qt::CaseInsensitive))
        return uniformRule;
    return QString(uniformRule).replace(cascade, QStringLiteral("ON DELETE RESTRICT"));
}

void restrictCascadingForeignKeys(const QSqlDatabase &db)
{
    struct Stored
    {
        QString name;
        QString sql;
    };
    QList<Stored> cascading;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT m.name, m.sql FROM sqlite_master m WHERE m.type = 'table' AND "
                                   "EXISTS (SELECT 1 FROM pragma_foreign_key_list(m.name) p "
                                   "WHERE UPPER(p.on_delete) = 'CASCADE')")))
            return;
        if (!readRows(q, [&] { cascading.append({q.value(0).toString(), q.value(1).toString()}); }))
            return;
    }
    if (cascading.isEmpty())
        return;
    // SQLite changes a foreign key only by making the table again. The
    // switch is ignored inside a transaction, so it comes first; with the
    // keys off, dropping the old table removes nothing that stands on it.
    if (TransactionGuard::depth(db.connectionName()) > 0)
        return;
    QSqlQuery pragma(db);
    const bool keysWereOn
        = pragma.exec(QStringLiteral("PRAGMA foreign_keys")) && pragma.next() && pragma.value(0).toInt() != 0;
    pragma.finish();
    pragma.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    // Renaming the rebuilt table checks every view and trigger of the file
    // against the schema of that moment, when the old table is gone: a view
    // another program made over it (a report) failed the rename, so the
    // file kept its cascades on every open. Taken as SQLite took renames
    // before, the rename leaves views and triggers as written; they name
    // the table by the name it has again once renamed.
    const bool legacyWasOn = pragma.exec(QStringLiteral("PRAGMA legacy_alter_table")) && pragma.next()
        && pragma.value(0).toInt() != 0;
    pragma.finish();
    pragma.exec(QStringLiteral("PRAGMA legacy_alter_table = ON"));
    {
        TransactionGuard tx(db);
        bool done = tx.isActive();
        static const QRegularExpression cascade(
            QStringLiteral("\\bON\\s+DELETE\\s+CASCADE\\b"), QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression createTable(
            QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(IF\\s+NOT\\s+EXISTS\\s+)?\\S+"),
            QRegularExpression::CaseInsensitiveOption);
        for (const Stored &table : std::as_const(cascading)) {
            if (!done)
                break;
            // The table's indexes and triggers, made again over the new one.
            QStringList companions;
            QSqlQuery list(db);
            list.prepare(QStringLiteral(
                "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index', 'trigger') "
                "AND sql IS NOT NULL ORDER BY type, name"));
            list.addBindValue(table.name);
            done = execPrepared(list) && readRows(list, [&] { companions << list.value(0).toString(); });
            const QString rebuilt = QStringLiteral("%1_restricted").arg(table.name);
            QString definition = table.sql;
            definition.replace(cascade, QStringLiteral("ON DELETE RESTRICT"));
            definition.replace(createTable, QStringLiteral("CREATE TABLE %1").arg(quoted(rebuilt)));
            // The ids a table has handed out stay handed out (a pass's serial
            // is its id), whatever rows were deleted before.
            QSqlQuery step(db);
            qint64 handedOut = -1;
            step.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
            step.addBindValue(table.name);
            if (execPrepared(step) && step.next())
                handedOut = step.value(0).toLongLong();
            step.finish();
            done = done && step.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(rebuilt)))
                && step.exec(definition)
                && step.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2")
                                 .arg(quoted(rebuilt), quoted(table.name)))
                && step.exec(QStringLiteral("DROP TABLE %1").arg(quoted(table.name)))
                && step.exec(
                    QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoted(rebuilt), quoted(table.name)));
            for (const QString &companion : std::as_const(companions))
                done = done && step.exec(companion);
            if (done && handedOut >= 0) {
                QSqlQuery sequence(db);
                sequence.prepare(
                    QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?"));
                sequence.addBindValue(handedOut);
                sequence.addBindValue(table.name);
                done = execPrepared(sequence);
                if (done && sequence.numRowsAffected() == 0) {
                    sequence.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
                    sequence.addBindValue(table.name);
                    sequence.addBindValue(handedOut);
                    done = execPrepared(sequence);
                }
            }
        }
        if (done)
            tx.commit();
    }
    if (!legacyWasOn)
        pragma.exec(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
    if (keysWereOn)
        pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

} // namespace orvanta
