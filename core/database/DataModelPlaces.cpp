#include "core/database/DataModelPlaces.h"

#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace orvanta {

namespace {

PlaceColumn stored(const char *column)
{
    return {QLatin1String(column), PlaceForm::AsStored};
}

PlaceColumn folded(const char *column)
{
    return {QLatin1String(column), PlaceForm::Folded};
}

PlaceColumn identity(const char *column, IdentityKind kind)
{
    return {QLatin1String(column), PlaceForm::Identity, kind};
}

PlaceColumn mayBeBlank(PlaceColumn column)
{
    column.mayBeBlank = true;
    return column;
}

// A place its table's own unique rule holds, every column as stored. Their
// identities are compared as the file stores them until each kind's key
// column comes (an admission number, an ISBN, a username).
Place ruled(const char *table, const char *name, QList<PlaceColumn> columns)
{
    Place place;
    place.table = QLatin1String(table);
    place.name = QLatin1String(name);
    place.columns = std::move(columns);
    place.tableRule = true;
    return place;
}

// A place whose write sets what stands there, and why.
Place setting(Place place, const char *why)
{
    place.setsInPlace = QLatin1String(why);
    return place;
}

Place keyed(const char *table, const char *name, QList<PlaceColumn> columns, const char *keyColumn,
    const char *holds = "")
{
    Place place;
    place.table = QLatin1String(table);
    place.name = QLatin1String(name);
    place.columns = std::move(columns);
    place.keyColumn = QLatin1String(keyColumn);
    place.holds = QLatin1String(holds);
    return place;
}

QString columnKey(const PlaceColumn &column, const QString &text)
{
    switch (column.form) {
    case PlaceForm::Identity:
        return identityKey(column.kind, text);
    case PlaceForm::Folded:
        return identityPlainText(text).toCaseFolded();
    case PlaceForm::AsStored:
        break;
    }
    return text;
}

// The unit separator never stands in a key: the parts of a key of several
// columns cannot run into each other.
constexpr QChar kPartSeparator(0x1f);

} // namespace

QString Place::uniqueIndexName() const
{
    return QStringLiteral("uq_place_%1_%2").arg(table, keyColumn);
}

QString Place::staleKeyTriggerName() const
{
    return QStringLiteral("place_key_%1_%2").arg(table, keyColumn);
}

QString Place::lookupIndexName() const
{
    return QStringLiteral("idx_place_%1_%2").arg(table, keyColumn);
}

QStringList Place::indexedColumns() const
{
    QStringList result{keyColumn};
    for (const PlaceColumn &column : columns) {
        if (column.form == PlaceForm::AsStored)
            result << column.column;
    }
    return result;
}

QList<PlaceColumn> Place::keyedColumns() const
{
    QList<PlaceColumn> result;
    for (const PlaceColumn &column : columns) {
        if (column.form != PlaceForm::AsStored)
            result << column;
    }
    return result;
}

const QList<Place> &dataModelPlaces()
{
    static const QList<Place> places{
        // Money. A payment reference (an M-Pesa code, a cheque, a bank slip)
        // is one credit of one learner: the writer refuses it again for
        // anyone, and credits it to a second learner (a split between
        // siblings) only when the user chose that split. A credit note's
        // reference is the approval it was granted under, which may grant
        // several: the writer refuses a note at a payment's reference, and the
        // notes themselves stand at no place.
        keyed("fee_transactions", "payment reference of a learner",
            {identity("reference_code", IdentityKind::PaymentReference), stored("student_id")},
            "reference_key", "tx_type NOT IN ('INVOICE', 'CREDIT_NOTE')"),
        ruled("fee_transactions", "receipt number", {stored("receipt_no")}),
        keyed("pocket_money_ledger", "wallet top-up reference of a learner",
            {identity("ref_code", IdentityKind::PaymentReference), stored("student_id")}, "ref_key",
            "tx_type = 'DEPOSIT'"),
        ruled("pocket_money_ledger", "wallet receipt number", {stored("receipt_no")}),
        keyed("fee_structures", "fee item (votehead of a grade, term and year)",
            {folded("grade_level"), folded("term"), folded("academic_year"), folded("votehead")},
            "place_key"),
        ruled("fee_invoices", "invoice number", {stored("invoice_no")}),
        ruled("school_expenses", "voucher number", {stored("voucher_no")}),
        // Marks: one mark per learner, subject, term, year and exam.
        keyed("assessments", "mark (learner, subject, term, year and exam)",
            {stored("student_id"), identity("subject", IdentityKind::SubjectName), folded("term"),
                folded("academic_year"), folded("exam_type")},
            "place_key"),
        setting(ruled("attendance", "register mark of a learner and day",
                    {stored("student_id"), stored("att_date")}),
            "a register is taken again over the day's marks, each compared with what its desk read"),
        // Identity: one person per card and per PIN.
        keyed("biometric_enrollments", "card", {identity("card_uid", IdentityKind::Card)}, "card_key"),
        ruled("biometric_enrollments", "device PIN", {stored("device_user_id")}),
        setting(ruled("users", "sign-in name", {stored("username")}),
            "registration sets the principal's account at the sign-in name it is given"),
        ruled("students", "admission number", {stored("admission_no")}),
        ruled("staff", "staff number", {stored("staff_no")}),
        setting(ruled("hardware_devices", "device", {stored("device_uid")}),
            "a rescan records each device's sighting (its name, state and address as found); a device "
            "added by hand is refused where one stands"),
        // The school's structure and catalogues.
        setting(
            ruled("school_settings", "setting", {stored("key")}), "a setting holds one value, which is set"),
        setting(ruled("ui_preferences", "window preference", {stored("key")}),
            "a preference holds one value, which is set"),
        ruled("classes_and_streams", "stream of a grade",
            {stored("curriculum_id"), stored("grade_level"), stored("stream_name")}),
        ruled("school_subjects", "subject code", {stored("code")}),
        setting(ruled("timetable_entries", "lesson slot of a grade",
                    {stored("grade_level"), stored("day_of_week"), stored("slot_label")}),
            "the timetable engine lays a slot's lesson, checked against a lesson placed meanwhile"),
        setting(ruled("library_books", "ISBN", {stored("isbn")}),
            "a catalogue entry saved at its ISBN is edited there (its add form refuses a catalogued ISBN)"),
        ruled("exam_papers", "paper code", {stored("paper_code")}),
        ruled("inventory_items", "item code", {stored("item_code")}),
        ruled("school_assets", "asset tag", {stored("asset_tag")}),
        setting(ruled("staff_payslips", "payslip of a staff member and period",
                    {stored("staff_id"), stored("pay_period")}),
            "a period's payslip is worked out again from the member's pay until it is paid"),
        // Welfare.
        // Welfare: a learner holds one bed and one route, and one membership
        // of a club a term; the forms name what the learner holds and move or
        // replace it only on the user's word. A bed is one learner's.
        ruled("dormitories", "house", {stored("house_name")}),
        ruled("dorm_allocations", "bed of a learner", {stored("student_id")}),
        keyed("dorm_allocations", "bed (house, bed number and cubicle)",
            {stored("dormitory_id"), folded("bed_no"), mayBeBlank(folded("cubicle"))}, "bed_key"),
        ruled("transport_routes", "route", {stored("route_name")}),
        ruled("transport_allocations", "route of a learner", {stored("student_id")}),
        ruled("cocurricular_clubs", "club", {stored("club_name")}),
        ruled("club_memberships", "membership of a club, learner and term",
            {stored("club_id"), stored("student_id"), stored("term"), stored("academic_year")}),
        // The program's own bookkeeping.
        setting(ruled("batch_claims", "claimed message",
                    {stored("road"), stored("period"), stored("channel"), stored("recipient_key"),
                        stored("about")}),
            "a desk's claim on a message is renewed by the desk that takes it over"),
        ruled("lan_request_answers", "answer to a portal request",
            {stored("username"), stored("client_request_id")}),
        ruled("lan_device_tokens", "device token", {stored("target"), stored("token_hash")}),
        ruled("lan_enrolment_codes", "one-time sign-in code", {stored("code_hash")}),
        setting(ruled("lan_enrolment_codes", "one-time sign-in code of an account or a learner",
                    {stored("target")}),
            "a new one-time code for a target replaces the one it held"),
        ruled("table_write_marks", "write mark of a table", {stored("table_name")}),
        ruled("issued_numbers", "number handed out in a series", {stored("series"), stored("number")}),
    };
    return places;
}

const QList<NotAPlace> &dataModelNonPlaces()
{
    static const QList<NotAPlace> tables{
        {QStringLiteral("audit_logs"), QStringLiteral("each entry is an event of the chain")},
        {QStringLiteral("biometric_punch_logs"), QStringLiteral("each punch is an event; a repeat is kept")},
        {QStringLiteral("inventory_transactions"), QStringLiteral("each stock movement is an event")},
        {QStringLiteral("parent_notices"), QStringLiteral("each message sent is an event")},
        {QStringLiteral("gate_passes"), QStringLiteral("a learner may leave more than once a day")},
        {QStringLiteral("sickbay_visits"), QStringLiteral("a learner may visit more than once a day")},
        {QStringLiteral("discipline_records"), QStringLiteral("each incident is an event")},
        {QStringLiteral("certificate_collections"),
            QStringLiteral("each collection is an event (a copy collected again)")},
        {QStringLiteral("cbc_projects"), QStringLiteral("a learner keeps many projects in a subject")},
        {QStringLiteral("book_loans"), QStringLiteral("each loan is an event; copies are not told apart")},
        {QStringLiteral("relief_assignments"),
            QStringLiteral("each relief is an event the timetable engine writes whole for a day")},
        {QStringLiteral("teacher_duties"),
            QStringLiteral("a week's roster is written whole by its rotation, one row a duty")},
        {QStringLiteral("feature_requests"), QStringLiteral("each request sent is an event")},
        {QStringLiteral("lan_sign_in_failures"),
            QStringLiteral("each failed sign-in is an event; two alike both count")},
    };
    return tables;
}

QList<const Place *> placesOf(const QString &table)
{
    QList<const Place *> result;
    for (const Place &place : dataModelPlaces()) {
        if (place.table == table)
            result << &place;
    }
    return result;
}

const Place *keyedPlace(const QString &table, const QString &keyColumn)
{
    for (const Place &place : dataModelPlaces()) {
        if (place.table == table && place.keyColumn == keyColumn)
            return &place;
    }
    return nullptr;
}

QString placeKey(const Place &place, const QStringList &texts)
{
    const QList<PlaceColumn> columns = place.keyedColumns();
    if (texts.size() != columns.size())
        return QString();
    QStringList parts;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString part = columnKey(columns.at(i), texts.at(i));
        if (part.isEmpty() && !columns.at(i).mayBeBlank)
            return QString();
        parts << part;
    }
    return parts.join(kPartSeparator);
}

namespace {

// The select of a keyed place's rows: rowid, whether the place holds the row,
// the stored key, then the keyed columns' texts and the stored columns.
QString placeRowsSql(const Place &place, const QString &where)
{
    QStringList columns{QStringLiteral("rowid"),
        place.holds.isEmpty() ? QStringLiteral("1") : QStringLiteral("(%1)").arg(place.holds),
        place.keyColumn};
    for (const PlaceColumn &column : place.keyedColumns())
        columns << column.column;
    return QStringLiteral("SELECT %1 FROM %2%3")
        .arg(columns.join(QStringLiteral(", ")), place.table,
            where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
}

// The key of a row as read (empty when the row is at no place).
QString keyOfRow(const Place &place, const QSqlQuery &q)
{
    if (!q.value(1).toBool())
        return QString();
    QStringList texts;
    const qsizetype count = place.keyedColumns().size();
    for (qsizetype i = 0; i < count; ++i)
        texts << q.value(int(3 + i)).toString();
    return placeKey(place, texts);
}

// The index the writers' lookups read, rows at a place or not: it stands
// whether or not the file holds twins.
QString lookupIndexStatement(const Place &place)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
        .arg(place.lookupIndexName(), place.table, place.indexedColumns().join(QStringLiteral(", ")));
}

// Over the rows at a place: neither those no writer keyed yet ('') nor those
// at no place.
QString uniqueIndexStatement(const Place &place)
{
    return QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2 (%3) WHERE %4 > char(31)")
        .arg(place.uniqueIndexName(), place.table, place.indexedColumns().join(QStringLiteral(", ")),
            place.keyColumn);
}

// An edit of a keyed text by a writer that leaves the key as it was (an
// older version of the program, a tool) would leave a key that no longer
// says where the row stands: a twin at its new text passes the file's index
// and the writers' check, and its old text stays refused. The file clears
// such a key, so the row is keyed as it is read (rowsAtPlace) and by the next
// schema pass. A change of letter case or of spaces around the text is no
// change of any key form; a writer of this version writes the key with the
// text, and a key it changed is its own.
QString staleKeyTriggerStatement(const Place &place)
{
    QStringList columns;
    QStringList changed;
    for (const PlaceColumn &column : place.keyedColumns()) {
        columns << column.column;
        changed << QStringLiteral("UPPER(TRIM(NEW.%1)) IS NOT UPPER(TRIM(OLD.%1))").arg(column.column);
    }
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %2 ON %3 WHEN NEW.%4 IS OLD.%4 "
                          "AND (%5) BEGIN UPDATE %3 SET %4 = '' WHERE rowid = NEW.rowid; END")
        .arg(place.staleKeyTriggerName(), columns.join(QStringLiteral(", ")), place.table, place.keyColumn,
            changed.join(QStringLiteral(" OR ")));
}

} // namespace

QString storedPlaceKey(const QString &key)
{
    return key.isEmpty() ? QString(kPartSeparator) : key;
}

namespace {

// Rows keyed by a writer of this version, then rows no writer keyed (an
// older version's, a tool's): those are keyed here as they are read.
QString placeLookupSql(const Place &place, const QStringList &storedColumns)
{
    QString where = QStringLiteral("(%1 = ? OR %1 = '')").arg(place.keyColumn);
    for (const QString &column : storedColumns)
        where += QStringLiteral(" AND %1 = ?").arg(column);
    return placeRowsSql(place, where);
}

} // namespace

PlaceLookup::PlaceLookup(const QSqlDatabase &db, const Place &place, const QStringList &storedColumns)
    : m_place(place)
    , m_query(db)
{
    m_query.setForwardOnly(true);
    if (!place.keyColumn.isEmpty())
        m_prepared = m_query.prepare(placeLookupSql(place, storedColumns));
}

bool PlaceLookup::rows(const QString &key, const QVariantList &stored, QList<qint64> *ids, QString *error)
{
    ids->clear();
    if (m_place.keyColumn.isEmpty() || key.isEmpty())
        return true;
    if (!m_prepared) {
        // The reason the statement could not be compiled.
        if (error)
            *error = m_query.lastError().text();
        return false;
    }
    m_query.addBindValue(key);
    for (const QVariant &value : stored)
        m_query.addBindValue(value);
    return readReusedRows(
        m_query,
        [&] {
            const QString storedKey = m_query.value(2).toString();
            if (storedKey == key || (storedKey.isEmpty() && keyOfRow(m_place, m_query) == key))
                ids->append(m_query.value(0).toLongLong());
        },
        error);
}

bool rowsAtPlace(const QSqlDatabase &db, const Place &place, const QString &key, const QVariantMap &stored,
    QList<qint64> *ids, QString *error)
{
    ids->clear();
    if (place.keyColumn.isEmpty() || key.isEmpty())
        return true;
    PlaceLookup lookup(db, place, stored.keys());
    return lookup.rows(key, stored.values(), ids, error);
}

bool replacesWhatStands(PlaceHolding *holding, const QVariantMap &standing, const QString &words,
    const QString &refusal, QString *error)
{
    // Compared as text, value by value: the form hands back what it was
    // given, a phone what it read as JSON.
    const auto same = [&standing](const QVariantMap &other) {
        if (other.size() != standing.size())
            return false;
        for (auto it = standing.constBegin(); it != standing.constEnd(); ++it) {
            if (!other.contains(it.key()) || other.value(it.key()).toString() != it.value().toString())
                return false;
        }
        return true;
    };
    if (holding && !holding->replacing.isEmpty() && same(holding->replacing))
        return true;
    if (holding) {
        holding->standing = standing;
        holding->standingWords = words;
    }
    if (error)
        *error = refusal;
    return false;
}

QString referenceRecordedLead(const QString &reference)
{
    return QStringLiteral("The reference %1 is already recorded").arg(reference.trimmed());
}

QStringList placeKeyColumnStatements()
{
    QStringList statements;
    for (const Place &place : dataModelPlaces()) {
        if (!place.keyColumn.isEmpty())
            statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT NOT NULL DEFAULT ''")
                              .arg(place.table, place.keyColumn);
    }
    return statements;
}

QStringList placeIndexStatements()
{
    QStringList statements;
    for (const Place &place : dataModelPlaces()) {
        if (!place.keyColumn.isEmpty())
            statements << lookupIndexStatement(place) << uniqueIndexStatement(place)
                       << staleKeyTriggerStatement(place);
    }
    return statements;
}

namespace {

// The revision of the places' keys: raised whenever a key form or the rows a
// place holds change, so that every row of a file keyed under an older
// revision is keyed again at its next open.
constexpr int kPlaceKeyForm = 2;

// Whether a place's rows stand as its writers and the file keep them: its
// unique index stands (no twins), its trigger stands (no edit of a text left
// its key), and no row waits for its key (''). With the file's keys of this
// revision, such a place is not read again at open: on a large school that
// read is seconds of every start.
bool placeSettled(const QSqlDatabase &db, const Place &place, bool *settled, QString *error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name IN (?, ?)) = 2 "
                             "AND NOT EXISTS (SELECT 1 FROM %1 WHERE %2 = '')")
                  .arg(place.table, place.keyColumn));
    q.addBindValue(place.uniqueIndexName());
    q.addBindValue(place.staleKeyTriggerName());
    if (!execPrepared(q, error))
        return false;
    *settled = q.next() && q.value(0).toBool();
    return true;
}

} // namespace

QString settlePlaces(const QSqlDatabase &db, QString *error)
{
    QStringList twinsNamed;
    TransactionGuard tx(db);
    if (!tx.started(error))
        return QString();
    bool currentForm = false;
    {
        QSqlQuery form(db);
        form.prepare(QStringLiteral("SELECT value FROM ui_preferences WHERE key = 'place_key_form'"));
        if (!execPrepared(form, error))
            return QString();
        currentForm = form.next() && form.value(0).toString() == QString::number(kPlaceKeyForm);
    }
    for (const Place &place : dataModelPlaces()) {
        if (place.keyColumn.isEmpty())
            continue;
        bool settled = false;
        if (currentForm && !placeSettled(db, place, &settled, error))
            return QString();
        if (settled)
            continue;
        const QStringList storedColumns = place.indexedColumns().mid(1);
        QSqlQuery q(db);
        QString sql = placeRowsSql(place, QString());
        // The stored columns follow the keyed ones, for finding twins.
        if (!storedColumns.isEmpty())
            sql.replace(QStringLiteral(" FROM "),
                QStringLiteral(", %1 FROM ").arg(storedColumns.join(QStringLiteral(", "))));
        QList<std::pair<qint64, QString>> changed;
        QHash<QString, QList<qint64>> rowsByPlace;
        const int storedFrom = int(3 + place.keyedColumns().size());
        if (!q.prepare(sql)
            || !readRows(
                q,
                [&] {
                    const QString key = keyOfRow(place, q);
                    if (storedPlaceKey(key) != q.value(2).toString())
                        changed.append({q.value(0).toLongLong(), storedPlaceKey(key)});
                    if (key.isEmpty())
                        return;
                    QString whole = key;
                    for (int i = 0; i < storedColumns.size(); ++i)
                        whole += kPartSeparator + q.value(storedFrom + i).toString();
                    rowsByPlace[whole].append(q.value(0).toLongLong());
                },
                error))
            return QString();
        QStringList twins;
        for (auto it = rowsByPlace.constBegin(); it != rowsByPlace.constEnd(); ++it) {
            if (it.value().size() < 2)
                continue;
            QStringList rows;
            for (qint64 id : it.value())
                rows << QString::number(id);
            std::sort(rows.begin(), rows.end(),
                [](const QString &a, const QString &b) { return a.toLongLong() < b.toLongLong(); });
            twins << QStringLiteral("rows %1").arg(rows.join(QStringLiteral(", ")));
        }
        twins.sort();
        QSqlQuery step(db);
        // With twins the unique index cannot stand: it goes before their keys
        // are written, and the writers' check is the rule until they are
        // settled. It goes too while keys are written: a row's new key may be
        // the key another row holds until its own is written (keys an older
        // version left stale cross), and comes back when they all stand.
        if ((!twins.isEmpty() || !changed.isEmpty())
            && !execStatement(
                step, QStringLiteral("DROP INDEX IF EXISTS %1").arg(place.uniqueIndexName()), error))
            return QString();
        QSqlQuery update(db);
        update.prepare(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(place.table, place.keyColumn));
        for (const auto &[rowid, key] : std::as_const(changed)) {
            update.addBindValue(key);
            update.addBindValue(rowid);
            if (!execPrepared(update, error))
                return QString();
        }
        if (!execStatement(step, lookupIndexStatement(place), error)
            || !execStatement(step, staleKeyTriggerStatement(place), error))
            return QString();
        if (twins.isEmpty()) {
            if (!execStatement(step, uniqueIndexStatement(place), error))
                return QString();
        } else {
            twinsNamed << QStringLiteral("%1 (table %2): %3")
                              .arg(place.name, place.table, twins.join(QStringLiteral("; ")));
        }
    }
    if (!currentForm) {
        QSqlQuery form(db);
        form.prepare(QStringLiteral("INSERT INTO ui_preferences (key, value) VALUES ('place_key_form', ?) "
                                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
        form.addBindValue(QString::number(kPlaceKeyForm));
        if (!execPrepared(form, error))
            return QString();
    }
    if (!tx.commit(error))
        return QString();
    if (twinsNamed.isEmpty())
        return QString();
    return QStringLiteral("Some records of this school share one place, which a record should hold alone. "
                          "All of them are kept; a new record at such a place is refused until one of them "
                          "is corrected or removed by hand: %1.")
        .arg(twinsNamed.join(QStringLiteral(" \u2022 ")));
}

} // namespace orvanta
