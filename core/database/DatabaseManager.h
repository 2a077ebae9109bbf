#pragma once

#include "core/database/ChangedSinceRead.h"
#include "core/database/StoredCopy.h"
#include "core/records/Records.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

struct RecordDelete;
struct PlaceHolding;
enum class PersonKind;
struct ContentCheckFigures;
class LogCheckpointer;
struct ThreadReadingState;
class SchoolStructureCheck;
enum class OpenSchoolChange;

// The one object over the school's SQLite file. It holds every statement of
// the program; pages and services call it synchronously on the GUI thread.
class DatabaseManager
{
public:
    static DatabaseManager &instance();

    DatabaseManager(const DatabaseManager &) = delete;
    DatabaseManager &operator=(const DatabaseManager &) = delete;

    // Connection and schema. initialize() opens the school only when it can
    // be worked on: a file that is plainly damaged (empty, cut short, a header
    // or schema SQLite cannot read) or that cannot be written (the file, its
    // folder, its -wal or -shm) is refused before anything is written to it,
    // and openProblem/openError say why. Only a missing file is a first start.
    // The quick check of every page is checkSchoolFile.
    enum class OpenProblem {
        None,
        Damaged,     // the file cannot be read as a school: restore a backup
        NotWritable, // the file, its folder, -wal or -shm refuse writes
        Failed,      // anything else (a full disk, a folder that cannot be made)
    };
    //
    // Nothing is written to a school file before SQLite's quick check of
    // every page has passed. A school already of this program's form (its
    // schema pass marked it, schemaForm()) opens at once for reading while
    // the check runs on threads of its own: the window paints and the
    // sign-in reads; every statement that would change the file waits for
    // the check as it is compiled and is refused if the check failed, and
    // the schema pass runs once the check has passed. A school of an older
    // form is checked before initialize() returns, since its schema pass
    // writes at once. A check that fails closes the school as damaged
    // (closeAsDamaged) and announces it.
    bool initialize(const QString &path = QString());
    void close();
    // The form of the schema this program's pass makes; a file whose pass
    // mark (this form, and SQLite's schema cookie as the pass left it)
    // still holds needs no change before it may be read.
    static int schemaForm();
    // Waits, with the window's events going on, for the quick check of the
    // open school if it still runs, and settles it: true once the school
    // may be written (its schema pass done); false, with what was found,
    // when the check failed (the school is then closed as damaged) or no
    // school is open. Returns at once when the check has ended.
    [[nodiscard]] bool waitUntilWritable(QString *problem = nullptr);
    // Whether the open school's quick check has yet to be settled.
    bool awaitingStructureCheck() const { return m_structureCheck != nullptr; }
    // Copies the whole write-ahead log into the database file and empties
    // the log, as a step that needs the file alone to hold the school does
    // (before a restore replaces it, after a wipe). The background
    // checkpoints wait meanwhile. False with the reason when another
    // connection kept part of the log.
    bool checkpointWholeLog(QString *error = nullptr);
    // The mark a wipe keeps, in its own transaction, until the rows it
    // deleted are cleared from the file.
    static constexpr const char *kWipedRowsToClearKey = "wiped_rows_to_clear";
    // The checkpoints the open school's background thread has run (for tests).
    int backgroundCheckpoints() const;
    bool createSchema(QString *error = nullptr);
    bool isOpen() const;
    // Rows written through this connection since it opened; a view compares
    // it with the figure of its last load to tell whether it may be out of
    // date. -1 when the school is not open.
    qint64 changeCount() const;
    // What the last initialize() found, and the reason with the file's path
    // in words for the user (empty after a good open).
    OpenProblem openProblem() const { return m_openProblem; }
    QString openError() const { return m_openError; }
    // SQLite's quick check over the open school: false, with the first
    // problems it names, when a page cannot be read or does not fit.
    bool quickCheck(QString *error = nullptr) const;
    // A check of a school file through a read-only connection of its own, so
    // it may run on another thread while the school is in use (on a large
    // school it takes seconds: the start runs the quick check while the
    // sign-in waits, the content check after it): empty when the file can
    // serve as a school, else what SQLite
    // found. Content compares every index with its table's rows, as
    // SQLite's integrity check does, which also finds rows a damaged page
    // lost from the indexes, in read transactions of a bounded time each so
    // that the log's bound holds while it runs (ContentCheck; `figures`,
    // when given, says what reads it took); it leaves the pages the tables
    // share (free, used twice or never) to Structure, the quick check of
    // every page. Setting
    // `cancel` ends a running check within milliseconds; a cancelled check
    // says nothing of the file and returns empty.
    // Pages is the quick check alone, for a file whose schema pass is still
    // to come (it may yet lack the tables the pass makes).
    enum class FileCheck { Structure, Content, Pages };
    static QString checkSchoolFile(const QString &path, const std::atomic_bool *cancel = nullptr,
        FileCheck depth = FileCheck::Content, ContentCheckFigures *figures = nullptr);
    // Closes a school whose check failed, so nothing more is written to it;
    // openProblem() then says Damaged and restoreDamagedSchool may follow.
    // `afterWrites`: the check ended after the school had been worked on
    // (the check of the whole content, after sign-in).
    void closeAsDamaged(const QString &problem, bool afterWrites = false);
    // Why the open school's whole content must be checked now (see
    // ContentCheckRecord): what its record said as it opened (an unclean
    // end, another file or computer, a sandbox), else its last whole check a
    // day old or more, or a clock that cannot be believed. Empty when the
    // quick check of this start found all the whole check could. Asked once
    // the school may be written, when the clock has been judged.
    QString wholeContentCheckDue() const;
    // A check of the whole content passed the open school's file.
    void wholeContentCheckPassed();
    // Closes the school so that a backup may take its place through
    // restoreDamagedSchool, when the user chose to (its last changes could
    // not be read); `reason` becomes openError().
    void closeToRestore(const QString &reason);
    // Puts the school of a full backup (its password may be empty) in place
    // of one that initialize() refused as damaged, then opens it. The
    // backup's database must pass the quick check first; the damaged file
    // and its -wal and -shm are renamed aside (".damaged-<date and time>"),
    // never written, and `keptAs` (when given) names the file.
    bool restoreDamagedSchool(const QString &backupPath, const QString &password, QString *keptAs = nullptr,
        QString *error = nullptr);
    QString dbPath() const { return m_dbPath; }
    // The file SQLite opened for the school (links resolved as it opened
    // it), and why the school's name no longer leads there (a link at the
    // name pointed at another file since), in the user's words; empty while
    // it still does. Every replacement and backup of the open school is
    // refused while the name leads elsewhere: its safety backup and its
    // pages would be of one file, and the write into another.
    QString openedFile() const { return m_openedFile; }
    [[nodiscard]] QString nameLeadsElsewhere() const;
    QString primaryDbPath() const { return m_primaryDbPath; }
    // The school's connection of the calling thread: the window's, or on a
    // thread reading for the portal (ThreadReading) that thread's own.
    QString connectionName() const;
    static QString defaultDatabasePath();
    // Changes whenever the open school file is closed (and so before another
    // is opened: a restore, a sandbox opened or left): what was handed out
    // for one opened file, such as a portal session, can tell it is no
    // longer the file open.
    quint64 openGeneration() const { return m_openGeneration; }
    // The open school's own identity: a value stored in the school when it
    // is first made ready for writes, which no reopen (a restore of its own
    // backup, a sandbox left, a restart) changes, while another school's
    // backup brings its own. Empty while nothing is open, or for a school
    // not yet made ready for writes (an older file opened read-only).
    QString schoolIdentity() const;

    // School settings.
    QString setting(const QString &key, const QString &defaultValue = QString()) const;
    // The academic year new records belong to (the setting, else this year)
    // and the current term (the setting, else "Term 1").
    QString currentAcademicYear() const;
    QString currentTerm() const;
    bool setSetting(const QString &key, const QString &value);
    // Stores `value` only where the setting still holds `read` (another
    // desk may have written it since it was read): one transaction that
    // holds the file's write lock from its read. False, with why, when it
    // holds something else now or could not be written.
    [[nodiscard]] bool setSettingIfStill(
        const QString &key, const QString &read, const QString &value, QString *error = nullptr);
    // Several settings that belong together: every value is stored, or none.
    bool setSettings(const QList<QPair<QString, QString>> &values, QString *error = nullptr);
    // The same with the audit entry that records the change: the values and
    // the entry are written together or not at all.
    [[nodiscard]] bool setSettingsWithAudit(const QList<QPair<QString, QString>> &values,
        const QString &action, const QString &details, QString *error = nullptr);
    // One setting of a form that stays open: what the form read (its shown
    // default when none was stored) and what it holds now.
    struct SettingEdit
    {
        QString key;
        QString label;
        QString read;
        QString entered;
        // What the form showed for it when it opened, where that is not what
        // it read from the store (a list's opening entry): a value still as
        // shown is no change of the user's and keeps what stands.
        std::optional<QString> shown = std::nullopt;
        // A sum of money, compared by its value to the cent rather than as
        // text: "20000" stored by another road is the "20000.00" the form
        // writes, and no change of anyone's.
        bool amount = false;
    };
    // Told, on a refusal, what stands now for each refused setting: the
    // form, which stays open with what the user typed, takes it as what it
    // read, so that the user's next save writes the typed value knowingly.
    using LearnSetting = std::function<void(const QString &key, const QString &stored)>;
    // The same for the settings of such a form: a value the user left as
    // read keeps what stands now, and one the user changed that was changed
    // meanwhile refuses the whole save, naming it (ChangedSinceRead), and is
    // handed to `learn`.
    [[nodiscard]] bool setSettingsEditWithAudit(const QList<SettingEdit> &edits, const LearnSetting &learn,
        const QString &formName, const QString &action, const QString &details, QString *error = nullptr);
    // The values such a form writes, each passed through the same rule
    // against what stands now; for a form that writes them with more in one
    // transaction of its own (the setup wizard, the regional apply), which
    // calls this inside it. False, with the refusal in `error`, when one the
    // user changed was changed meanwhile.
    [[nodiscard]] bool mergeSettingsEdit(const QList<SettingEdit> &edits, const LearnSetting &learn,
        const QString &formName, QHash<QString, QString> *merged, QString *error = nullptr) const;
    // The school's own time zone (an IANA id in the school's settings), which
    // the clock reads "today" and every time of day in. A school made by an
    // older release has none: its first open keeps the desk's zone, and the
    // user is told once, by this text (empty afterwards and otherwise).
    static constexpr const char *kSchoolTimeZoneKey = "school_time_zone";
    [[nodiscard]] QString takeSchoolZoneNotice();
    // The settings form's save of the school's zone as read and as entered
    // (mergeSettingsEdit): the acting user must configure the school; an id
    // that names no zone is refused, naming it. The clock reads the new zone
    // once it is stored.
    [[nodiscard]] bool saveSchoolTimeZoneEdit(
        const QString &read, const QString &entered, const LearnSetting &learn, QString *error = nullptr);
    // Reads the open school's zone into the clock (the desk's when it keeps
    // none, or one this computer knows no zone of: the user is told that at
    // every sign-in, naming it): at an open, and after a write of the zone.
    void adoptSchoolZone() const;
    // Follows a change of the school's zone made at another desk (another
    // process on the file) while this one runs: read again whenever the
    // settings may have changed since, before who acts is judged (every
    // store write asks) and when the window looks at its account. A look
    // when nothing changed costs the file's data version only.
    void followSchoolZone() const;
    bool isModuleEnabled(const QString &moduleKey, bool defaultOn) const;
    void setModuleEnabled(const QString &moduleKey, bool on);
    QString campusName() const;
    // False (with the driver's text) when the name could not be stored.
    bool setCampusName(const QString &name, QString *error = nullptr);

    // Counts.
    bool hasUsers() const;
    int activeStudentCount() const;

    // The signed-in user of the desktop, as it signed in (what the window
    // was built for). Rights are never judged from it: see actingUser().
    UserAccount currentUser() const { return m_currentUser; }
    // The signed-in user's stored row as it stands now: another desk may
    // have switched the account off or given it another role (false when it
    // stands as signed in, nobody is signed in or no school is open). The
    // window asks this to tell its user and sign out.
    bool signedInAccountChanged(UserAccount *stored = nullptr) const;
    // A sign-in starts from the account's row as it stands.
    void setCurrentUser(const UserAccount &user)
    {
        m_currentUser = user;
        m_storedAccounts.reset();
    }
    // Whoever the database acts for right now: the user of the request being
    // served (see ActingUserScope), else the signed-in user. Audit entries and
    // every "recorded by" name come from here. An account's name, role and
    // active flag are its stored row as it stands (read again whenever the
    // file may have changed, also at another desk): an account switched off
    // or given another role elsewhere acts with what it is now; an account
    // whose row is gone acts as switched off. An identity of id 0 (a paired
    // phone, a parent) has no row and acts as its token says.
    UserAccount actingUser() const;
    // Whether the acting user holds a right of RoleAccess; when not, the
    // page's "Access Restricted" sentence goes to `error`. Nobody acting
    // (work before anyone signs in: seeding, the command line) is not refused.
    bool actingUserMay(bool (*right)(const QString &role), QString *error = nullptr) const;
    // Whether the acting user may write the school setting `key`, judged by
    // the key whoever writes it: the school's configuration (its messaging
    // gateways, currency, language and curricula) is the settings page's,
    // the school-wide AI key the head's, a personal AI key its owner's or
    // the head's. Every setting write of the store asks it; other settings
    // are not judged here. Nobody acting is let through.
    [[nodiscard]] bool actingUserMaySetSetting(const QString &key, QString *error = nullptr) const;
    // Whether the setting `key` is judged by actingUserMaySetSetting at all.
    [[nodiscard]] static bool settingNeedsRight(const QString &key);
    // Whether the acting user may read fee figures (a learner's balance, a
    // payment, what is owed): the fee desk's right, asked by every document,
    // message and summary that would carry one, so that no caller can hand a
    // figure to a role without it. Nobody acting reads them, as nobody is let
    // through every checked write.
    bool actingUserSeesFeeFigures() const;

    // Hash-chained audit log. An append fails rather than start a second
    // chain in the middle of the log. The result must be looked at (the build
    // refuses a call that drops it): a write whose entry was refused is
    // undone; only an entry of something outside the database that cannot be
    // undone (a message sent, a sign-in) is dropped, by a commented (void).
    [[nodiscard]] bool logAudit(const QString &action, const QString &details);
    // The same for an entry that stands with a write: on failure `error`
    // says that nothing was saved, and the caller undoes the write in the
    // same transaction.
    [[nodiscard]] bool logAudit(const QString &action, const QString &details, QString *error);
    QList<AuditLogRecord> auditEntries(int limit) const;
    bool verifyAuditChain(int *verifiedCount = nullptr, int *brokenEntryId = nullptr) const;
    // The same check on a read-only connection of its own to the school file
    // at `path`, so that it may run on a thread other than the window's:
    // `progress` (when given) hears the entries checked and the entries to
    // check every few thousand entries; a `cancel` that is set stops it
    // (false, no entry named). `opened` tells whether the file could be read.
    static bool verifyAuditChainOfFile(const QString &path, int *verifiedCount, int *brokenEntryId,
        const std::function<void(int checked, int total)> &progress = {},
        const std::atomic_bool *cancel = nullptr, bool *opened = nullptr);

    // Keeps one feature request in the school's feedback table (made on first
    // use). False, with the database's text, when the table or the row cannot
    // be written.
    // Its status is "SUBMITTED" until the post's outcome is known; `id`
    // receives the row's id.
    bool recordFeatureRequest(
        const FeatureRequestRecord &request, QString *error = nullptr, int *id = nullptr);
    // What became of the post of a stored request: "SENT", "UNCONFIRMED"
    // (it went out whole and no answer came) or "NOT_SENT".
    // Only the request stored as `id` at `createdAt` takes it: an older copy
    // of the school restored meanwhile may hold another request at `id`.
    bool setFeatureRequestStatus(
        int id, const QString &createdAt, const QString &status, QString *error = nullptr);

    // Sign-in with lockout. authenticate() makes the account the signed-in
    // user of the desktop. verifyCredentials() checks a remote caller's
    // password and leaves the desktop's user alone: a disabled or locked
    // account, an unknown name and a wrong password all get "Invalid username
    // or password." after the same work, and its failures never count
    // towards the desktop's lockout.
    bool authenticate(const QString &userName, const QString &password, UserAccount *out = nullptr,
        QString *error = nullptr);
    bool verifyCredentials(const QString &userName, const QString &password, UserAccount *out = nullptr,
        QString *error = nullptr);
    // The desktop's sign-in while the open school's quick check still runs,
    // without a write: true when the password is right and the account may
    // sign in now (it becomes the signed-in user, in `out`). What a sign-in
    // writes follows once the school may be written (whenWritable), and never
    // when the check finds it damaged. False, with nothing done, whenever the
    // answer needs a write (a wrong password counts towards the lockout, a
    // locked account's attempt is logged) or the check has ended: the caller
    // then waits for the check and calls authenticate().
    [[nodiscard]] bool signInBeforeWritable(
        const QString &userName, const QString &password, UserAccount *out = nullptr);
    // Runs `write` once the open school may be written: at once when it may,
    // else when its quick check has passed; never when this school closes
    // first (its check found it damaged, or another file opened).
    void whenWritable(std::function<void()> write);
    // verifyCredentials() in its three steps, so that the key derivation in
    // the middle (tens of milliseconds) may run off the window's thread: what
    // the account stores is read here, the password is checked anywhere
    // (SecurityUtils::verifyPassword over `salt` and `hash`), and the outcome
    // is applied here again.
    struct RemoteSignIn
    {
        UserAccount account; // id 0 when the name has no account
        QString salt;
        QString hash;        // one that no password matches when there is no account
        bool usable = false; // the account exists, is active and is not locked
        // An account has this name in some letter case (the portal counts
        // failures at a name whatever its case).
        bool nameTaken = false;
    };
    // Whether a remote sign-in with the account's right password is refused
    // only because the account must first change it at the school computer.
    static bool remoteSignInNeedsPasswordChange(const RemoteSignIn &attempt, bool matched);
    RemoteSignIn readRemoteSignIn(const QString &userName) const;
    bool finishRemoteSignIn(const RemoteSignIn &attempt, const QString &password, bool matched,
        bool needsRehash, UserAccount *out = nullptr, QString *error = nullptr);
    // Only the account itself (signed in as it) or a head role may set an
    // account's password; anyone else is refused with the reason.
    bool changePassword(const QString &userName, const QString &newPassword, QString *error = nullptr);
    // The account of exactly this user name (id 0 when there is none); no
    // password is checked and nobody is signed in.
    UserAccount userAccount(const QString &userName) const;
    // What changes with the credential of this account: its row, its stored
    // password (a new salt on every change), whether it is active, its role,
    // and the version every change of those raises (so that a change undone
    // still reads as changed). Empty when there is no such account. Never
    // shown to anyone.
    // With `account`, the account itself (id 0 when there is none) from the
    // same read: a portal request checks both, once each request.
    QByteArray credentialStamp(const QString &userName, UserAccount *account = nullptr) const;
    // The guardian phone of one learner as stored (empty without the
    // learner), and where `version` is not null the version every change of
    // the phone raises.
    QString guardianPhoneOf(int studentId, qint64 *version = nullptr) const;
    // The version every write of the portal's pairing code raises (0 before
    // the first).
    qint64 pairingCodeVersion() const;

    // Encrypted full backups of the open database and their restore. A
    // backup seals a consistent snapshot (write-ahead log included) taken on
    // a second, read-only connection into a private temporary folder, which
    // is always removed; a failed backup leaves a file already at `path` as
    // it was. A restore is for a Principal or administrator alone: the
    // backup's payload is decrypted beside the live file and checked, a
    // safety backup of the live database is saved, and only then are the
    // files swapped; any failure after that puts the previous database back.
    // A backup whose file stands but which the school could not record (its
    // activity entry or its "last backup" settings refused) is done: true,
    // with the sentence that says so in `note`.
    bool createEncryptedBackup(
        const QString &path, const QString &password, QString *error = nullptr, QString *note = nullptr);
    bool createEncryptedBackup(const QString &path, QString *error = nullptr);
    bool restoreEncryptedBackup(const QString &path, const QString &password, QString *error = nullptr);
    bool restoreEncryptedBackup(const QString &path, QString *error = nullptr);
    // A backup whose header names another school than this one is restored
    // only when `otherSchoolAccepted` says the user answered a question
    // naming both schools (backupOfOtherSchool gives the backup's school).
    bool restoreEncryptedBackup(
        const QString &path, const QString &password, bool otherSchoolAccepted, QString *error);
    // The school named in the backup's header when it is not this school (a
    // school with a name of its own), else an empty text. A header without a
    // name counts as another school's; the name comes with its invisible
    // characters written as their codes, for a question to show.
    QString backupOfOtherSchool(const QString &path) const;
    // The restore compares the name stored inside the backup's database as
    // well: when that is another school's (or none) and the user was not
    // asked, it refuses, and this gives the school to ask about (empty after
    // any other outcome).
    QString otherSchoolInBackup() const { return m_otherSchoolInBackup; }
    // Where a restore kept the school as it stood before: the safety backup
    // the last restore saved (each saves one named after its time; the newest
    // five and those of the last month stay), else the newest one; in a
    // sandbox only its own, kept in its workspace. Empty when there is none.
    QString restoreSafetyBackupPath() const;
    // What the last restore or sandbox removed from the file it brought in
    // (schema objects the program does not make), in words; empty when the
    // file held only the program's own.
    QString importedFileNote() const { return m_importedFileNote; }
    // The records of the open school that share one place (a payment
    // reference credited twice to a learner, two marks of one exam), kept
    // as they are and named for the user; empty when no place holds two.
    QString placeTwinsNote() const { return m_placeTwinsNote; }
    // After leaving a sandbox whose files another program still held: where
    // the client's school stays, and until when; empty when it went.
    QString sandboxLeftBehindNote() const;
    // What the last initialize() did with what a stopped restore left beside
    // the school (finished, undone, or the restored school put aside for the
    // one it replaced when it could not be opened), and which school now
    // stands, in words for the user; empty when there was nothing.
    QString interruptedRestoreNotice() const { return m_interruptedRestoreNotice; }
    // What the last initialize() found wrong with the school's write-ahead
    // log (the last changes could not be read, and where the log was kept),
    // in words for the user; empty when the log read to its end.
    QString damagedLogNotice() const { return m_damagedLogNotice; }
    // The school's file had a second name (a snapshot made with links) and
    // was given a file of its own at this start; empty when it had one name.
    QString ownNameNotice() const { return m_ownNameNotice; }
    // Removes the plain staging files an operation killed before its end
    // leaves: backup snapshots of processes that no longer run, a restore's
    // staged and set-aside files beside a school that stands, and sandbox
    // files other than the one open. A copy of the school as it was that a
    // start reported keeping stays through that start and goes with the
    // next one. Runs once the school's check at start has passed (the school
    // at the name is known good), and before each such operation.
    void sweepStaleStagingFiles();
    // Tests stop a replacement of the open school before one of its steps,
    // as a kill there would: the hook hears each step's name ("write-pages",
    // "copy-pages-log", "keep-damaged" and "keep-damaged-file" of the
    // restores and the put-back, "sandbox-switch",
    // "sandbox-opened" and "sandbox-leave" of the sandbox) and, answering
    // true, ends the replacement on the spot with its files left as they are.
    static void setRestoreStepHookForTests(std::function<bool(const QString &step)> hook);
    // The rows of the open database a backup would carry; 0 for a table
    // that cannot be read.
    BackupContentCounts backupContentCounts() const;
    // The same on `database`, a connection of the caller's own to the
    // school (a thread's, so that the window need not wait for the counts).
    static BackupContentCounts backupContentCountsOn(const QSqlDatabase &database);

    // Term and year closing. All of it or nothing: closing gate passes,
    // promotion, the classes' year and the new current year and term commit
    // in one transaction, after the safety backup (when asked for) stands.
    // A target equal to the school's current term and year is refused, so a
    // closing cannot promote twice. Billing the new term follows in a second
    // transaction of its own: it never undoes the closing. `progress` (when
    // given) hears the learners promoted, then the learners billed.
    // The closing's first step, in its transaction, moves the school's term
    // from the request's source (else the current term) to the target only
    // if the school is still on it: another desk's closing of the same term
    // that came first leaves this one refused with nothing changed. Learners
    // whose grade the curriculum does not list, learners promoted into a
    // grade and stream with no class, what graduates still hold (their bus
    // seats and beds are freed, the records kept) and learners the billing
    // left unbilled are counted and named in the summary's notes.
    bool closeAcademicPeriod(const PeriodCloseRequest &request, PeriodCloseSummary *summary = nullptr,
        QString *error = nullptr, const std::function<void(int done, int total)> &progress = {});
    // Why a closing as `request` asks may not run now, or empty: no target, the
    // term the school is on, a target that is not one of the school's terms
    // with a four-digit year or does not come after the current term, or a
    // school no longer on the request's source term. The closing and the
    // page's question both ask here; a closing package's terms pass the
    // same judgement (judgePeriodStep).
    QString periodCloseRefusal(const PeriodCloseRequest &request) const;
    // What the question before a closing names, one sentence each: a clock
    // that disagrees with the years closed, learners left in a grade the
    // curriculum does not list, learners promoted into a grade and stream
    // with no class, and graduates who still hold something of the school's.
    QStringList periodCloseWarnings(const PeriodCloseRequest &request) const;
    // Closing packages carry a closing with the reference data of the new
    // term (fee items, classes, subjects, six report and curriculum settings)
    // to another installation. Applying checks the package first, saves the
    // safety backup "PreClose_<year>_<term>.orvbackup" beside the database,
    // then merges and closes in one transaction, so a refused closing leaves
    // nothing merged.
    // An export whose package stands but whose activity entry was refused is
    // done: true, with the sentence that says so in `note`.
    bool exportPeriodClosePackage(const QString &path, const PeriodCloseRequest &request,
        const QString &password, QString *error = nullptr, QString *note = nullptr);
    // `confirm` is asked with what the package will do once it has been
    // checked and before anything is written; false leaves the school as it
    // was, with `error` empty.
    bool applyPeriodClosePackage(const QString &path, const QString &password,
        PeriodCloseSummary *summary = nullptr, QString *error = nullptr,
        const std::function<void(int done, int total)> &progress = {},
        const std::function<bool(const PeriodCloseRequest &plan)> &confirm = {});
    // A closing asked to bill its new term marks the term as due for billing
    // in the closing's own transaction; the billing step clears the mark.
    // When the billing did not run (the program ended between the two), the
    // term the mark names (the school's current one) is billed by
    // billClosedTerm, the closing's billing step on its own. Empty when no
    // billing is due.
    QString termDueForBilling() const;
    bool billClosedTerm(PeriodCloseSummary *summary = nullptr, QString *error = nullptr,
        const std::function<void(int done, int total)> &progress = {});

    // Consultant sandbox: a full backup opened as the working database in an
    // owner-only folder beside the school's own file, after the same checks
    // as a restored file. Leaving deletes it and its safety backups, and reopens the school.
    bool openConsultantSandbox(
        const QString &path, const QString &password, QString *label = nullptr, QString *error = nullptr);
    bool exitConsultantSandbox(QString *error = nullptr);
    bool isSandboxActive() const;
    // Whether anything was written in the open sandbox since it opened.
    bool sandboxHasChanges() const;
    QString sandboxLabel() const { return m_sandboxLabel; }

    // Fee-lock policy.
    double feeLockThreshold() const;
    bool isFeeLockEnabled() const;

    // ---- Learners, classes, subjects, marks, attendance (learner store) ----

    // Learners. The list is the one reader of learner rows: every row carries
    // its fee balance, its fee lock (own flag or balance rule) and a catalogue
    // curriculum identifier. studentById gives the same record for one id, or
    // a default record (id 0) when no learner has it.
    QList<StudentRecord> students(const QString &search = QString(), const QString &gradeLevel = QString(),
        const QString &status = QString()) const;
    StudentRecord studentById(int studentId) const;
    // The id, grade and stream of one learner alone (id 0 when there is
    // none): what a scope check needs, without the fee balance.
    StudentRecord learnerClassOf(int studentId) const;
    // The grade and stream of many learners in one read (a register posted
    // whole), by id; a learner that does not exist is missing.
    QHash<int, std::pair<QString, QString>> learnerClassesOf(const QList<int> &studentIds) const;
    // The learners of students() whose id is one of `studentIds` (none for an
    // empty list), with the same search and grade filters and order: for a
    // caller that has already chosen the few learners it may show.
    QList<StudentRecord> studentsAmong(
        const QList<int> &studentIds, const QString &search, const QString &gradeLevel) const;
    // How many learners the school holds; nothing when it cannot be read.
    std::optional<int> learnerCount() const;
    // Every learner's id and guardian phone as stored, and nothing else: a
    // light read for comparing phones across the whole school.
    QList<QPair<int, QString>> guardianPhones() const;
    // The learners of one grade (every grade when empty or "All Grades") as
    // students() lists them, with only their id, admission number, name,
    // gender, grade and stream filled: for reports that name many learners
    // and need neither their balance nor their other details.
    QList<StudentRecord> learnerIdentities(const QString &gradeLevel) const;
    // The same read through `database`, a connection of the calling thread's
    // own, so that it may run off the window's thread.
    static QList<StudentRecord> learnerIdentitiesOn(const QSqlDatabase &database, const QString &gradeLevel);
    // The learners learnerIdentities("") lists after the admission number
    // `after` (from the first when empty), at most `limit` of them, filled
    // alike: one slice of the whole list, which a picker of thousands reads
    // a screenful at a time. Nothing when the read failed.
    std::optional<QList<StudentRecord>> learnerIdentitiesAfter(const QString &after, int limit) const;
    // Every learner of every status, in admission-number order, with only
    // the id, admission number, name and grade: for the portal's learner
    // picker, read afresh on each poll.
    QList<LearnerListEntry> learnerListEntries() const;
    // The same read through `database`, a connection of the calling thread's own.
    static QList<LearnerListEntry> learnerListEntriesOn(const QSqlDatabase &database);
    // Exact readers for identifying a learner from a scan or a punch, where
    // a LIKE search would let "ADM-1" stand for "ADM-12". Letters compare in
    // any case; empty values never match. In admission-number order.
    QList<StudentRecord> studentsWithNumber(const QString &admissionNoOrUpi) const;
    // The learners whose admission number is exactly this one (letters in
    // any case), with only the id, admission number, name and guardian's
    // name and phone filled: a guardian's sign-in, read through the
    // admission number's index without any fee figure.
    QList<StudentRecord> guardianContactsOf(const QString &admissionNo) const;
    // Every admission number and non-empty NEMIS UPI, as stored, in one light
    // query: for a reader that must try many parts of one text against them.
    QStringList learnerNumbers() const;
    QList<StudentRecord> studentsNamed(const QString &fullName, int limit) const;
    // The admission number a new learner's form proposes when it opens: the
    // school's one series ("ADM-<academic year>-001", the form's and the
    // import's alike), past every number it ever issued. A proposal only:
    // a learner saved with no number is given one by saveStudent, drawn in
    // its write (NumberSeries).
    QString nextAdmissionNumber() const;
    // Saving never writes the fee lock: the record's feeLocked is the computed
    // lock of the list, so a new learner starts without an own lock and an
    // edit keeps the stored one. setStudentFeeLocked is the one writer of it.
    // A new learner with no admission number is given the next of the
    // school's series in the save's own write; `admissionNoGiven` is set to
    // the number the learner was stored with.
    bool saveStudent(
        const StudentRecord &student, QString *error = nullptr, QString *admissionNoGiven = nullptr);
    // An edit form's save of a learner read as `asRead`: as
    // saveInventoryItemEdit, so a promotion, a transfer or the portal's
    // change made while the form was open is kept or named, never undone.
    [[nodiscard]] bool saveStudentEdit(const StudentRecord &student, FormRead<StudentRecord> &asRead,
        QString *error = nullptr, QString *admissionNoGiven = nullptr);
    bool deleteStudent(int studentId, QString *error = nullptr);
    // The one delete of a record of any table (see DataModelReferences):
    // under the write lock it reads what stands on the record (the file's
    // foreign keys and the declared references by text) and refuses naming
    // it and pointing to the record's retirement; a record already gone is
    // said so; a delete is audited naming the record and what went with it.
    [[nodiscard]] bool deleteRecord(const RecordDelete &request, QString *error = nullptr);
    // What keeps record `id` of `table` from being deleted now, in words for
    // the user, or empty when nothing does: asked before the question; the
    // delete asks again. False when the school could not be read.
    [[nodiscard]] bool recordDeleteRefusal(
        const QString &table, qint64 id, QString *refusal, QString *error = nullptr) const;
    // Why a learner's or a staff member's write is held (see PersonPresence):
    // "Amina Wanjiru (ADM-001) is Transferred — not marked"; empty while the
    // person is at the school.
    QString personAbsence(PersonKind kind, qint64 id, const QString &notDone) const;
    // What keeps a learner from being deleted now (fee or pocket-money
    // records, an open loan, an active pass), in words for the user, or
    // empty when nothing does: asked before the delete is offered, and by
    // the delete itself. False when the school could not be read.
    [[nodiscard]] bool studentDeleteRefusal(int studentId, QString *refusal, QString *error = nullptr);
    // Writes the report card texts present in the record in one transaction:
    // the head's part for the head roles only, the teacher's part for a
    // teacher only when the learner is in the teacher's scope.
    bool saveReportRemarks(const ReportRemarksRecord &remarks, QString *error = nullptr);
    QList<StudentRecord> classRoster(const QString &gradeLevel, const QString &stream) const;
    bool setStudentFeeLocked(int studentId, bool locked, QString *error = nullptr);
    // The learner's own lock flag as stored (false for an unknown id),
    // without the balance rule.
    bool studentOwnFeeLock(int studentId) const;

    // Classes and streams.
    // The streams whose grade, name, class teacher or room hold `search`, of
    // one curriculum and one grade (exactly) when they are given, in the
    // curricula's order of grades. Without `countEnrolled` each stream's
    // enrolment is left 0: counting it reads the stream's learners.
    QList<ClassStreamRecord> classStreams(const QString &search = QString(),
        const QString &curriculum = QString(), const QString &gradeLevel = QString(),
        bool countEnrolled = true) const;
    bool saveClassStream(const ClassStreamRecord &stream, QString *error = nullptr);
    // An edit form's save of a stream read as `asRead`: as
    // saveInventoryItemEdit, so a class teacher given meanwhile (from the
    // staff page, say) is kept or named, never undone by an edit of the
    // stream's name or room.
    [[nodiscard]] bool saveClassStreamEdit(
        const ClassStreamRecord &stream, FormRead<ClassStreamRecord> &asRead, QString *error = nullptr);
    bool deleteClassStream(int streamId, QString *error = nullptr);
    QStringList gradeLevels() const;
    QStringList streamsOfGrade(const QString &gradeLevel) const;
    bool generateClassStreams(const QStringList &gradeLevels, const QStringList &streamNames, int capacity,
        QString *error = nullptr, const QString &curriculum = QString());

    // School subject catalogue.
    QList<SubjectRecord> schoolSubjects(const QString &search = QString(),
        const QString &department = QString(), const QString &category = QString(),
        const QString &curriculum = QString()) const;
    // The subjects a learner of a curriculum takes: its active catalogue
    // subjects in catalogue order, each name once, or the curriculum's
    // built-in list (at five lessons a week) when the school keeps none.
    QList<SubjectRecord> curriculumSubjects(const QString &curriculumId) const;
    bool saveSchoolSubject(const SubjectRecord &subject, QString *error = nullptr);
    // An edit form's save of a subject read as `asRead` (as saveInventoryItemEdit).
    [[nodiscard]] bool saveSchoolSubjectEdit(
        const SubjectRecord &subject, FormRead<SubjectRecord> &asRead, QString *error = nullptr);
    bool deleteSchoolSubject(int subjectId, QString *error = nullptr);
    bool toggleSubjectCategory(int subjectId, QString *error = nullptr);
    QStringList subjectDepartments() const;
    QStringList activeSubjectNames(const QString &category = QString()) const;
    void reseedSubjectCatalog();
    // Writes the seventeen built-in subjects into an empty catalogue on the
    // given connection; a catalogue with any row is left alone.
    static void seedDefaultSubjects(const QSqlDatabase &database);

    // Assessment marks. Saving grades the score under the learner's
    // curriculum and fills whatever the caller left empty.
    QList<AssessmentRecord> assessments(
        const QString &gradeLevel = QString(), const QString &term = QString(), int studentId = 0) const;
    // The marks a report card shows: one learner's marks of one term of one academic year,
    // ordered by subject ("All Terms" or an empty term: every term of that year). No learner
    // gives no marks.
    QList<AssessmentRecord> reportCardAssessments(
        int studentId, const QString &term, const QString &academicYear) const;
    // Hands each mark of one academic year, filtered and ordered as
    // assessments(), to `visit` without keeping them, so a whole school's
    // marks never sit in memory as records at once. The record carries the
    // learner, subject, curriculum, term, year, score and points of the mark
    // (no exam type, rubric, remarks or dates). False when the query failed
    // or stopped short: the marks visited until then are not the whole year.
    bool visitAssessmentsOfYear(const QString &gradeLevel, const QString &term, const QString &academicYear,
        const std::function<void(const AssessmentRecord &)> &visit) const;
    // The same walk through `database`, a connection of the calling thread's
    // own, so that it may run off the window's thread.
    static bool visitAssessmentsOfYearOn(const QSqlDatabase &database, const QString &gradeLevel,
        const QString &term, const QString &academicYear,
        const std::function<void(const AssessmentRecord &)> &visit);
    bool saveAssessment(const AssessmentRecord &mark, QString *error = nullptr);
    // How many marks of the learner stand at the mark's place (its subject,
    // term, year and exam): what a refused add offers to replace. Read
    // apart from any write; the write itself checks again.
    int marksAtPlace(const AssessmentRecord &mark) const;
    // The mark's edit form: writes only the fields the user changed over
    // what stands now, and refuses one that was also changed meanwhile (a
    // teacher's phone). A new mark (no id) is saved as it is.
    [[nodiscard]] bool saveAssessmentEdit(
        const AssessmentRecord &mark, FormRead<AssessmentRecord> &asRead, QString *error = nullptr);
    // The number of marks and the sum of their scores per learner, every term
    // and year, of the learners of `onlyStudentIds` (every learner when it is
    // empty): the figures of assessments() without reading each mark as a
    // record. Learners without a mark are not in the result.
    QHash<int, MarkTally> markTallies(const QList<int> &onlyStudentIds = {}) const;
    // Removing a mark obeys the same teacher scope as saving it.
    bool deleteAssessment(int assessmentId, QString *error = nullptr);
    double classAverageScore(const QString &gradeLevel, const QString &stream, const QString &term) const;

    // Teacher scope: what a user with the Teacher role may see.
    // While a LAN request is served, its user's scope is read once and kept
    // for the rest of the request (see ActingUserScope).
    TeacherScope teacherScopeFor(const UserAccount &user) const;
    static bool isStudentInTeacherScope(const StudentRecord &student, const TeacherScope &scope);
    QList<StudentRecord> studentsForUser(const UserAccount &user, const QString &search,
        const QString &gradeLevel, const QString &stream, const QString &status) const;
    // The learners studentsForUser lists with no search or filter, in the
    // same order, with only the fields learnerIdentities fills: for pickers
    // that name thousands of learners and need no balance.
    QList<StudentRecord> learnerIdentitiesForUser(const UserAccount &user) const;
    QList<AssessmentRecord> assessmentsForUser(
        const UserAccount &user, const QString &gradeLevel, const QString &term, int studentId) const;
    // One page of the marks list as the user sees it: the filters and scope of
    // assessmentsForUser, and a search that keeps the marks whose admission number,
    // learner name, grade, subject or remark contains the text (letters in any
    // case, by the search rule of every search box), in the same order. `total` (when given) gets the
    // number of marks that pass, over every page. A limit below 1 gives no rows.
    QList<AssessmentRecord> assessmentPageForUser(const UserAccount &user, const QString &gradeLevel,
        const QString &term, int studentId, const QString &search, int limit, int offset,
        int *total = nullptr) const;
    // The count of assessmentPageForUser's `total` taken a part at a time: the
    // marks that pass of the learners whose id lies in [fromLearnerId,
    // toLearnerId). Nothing when the school cannot be read.
    std::optional<int> assessmentCountForUser(const UserAccount &user, const QString &gradeLevel,
        const QString &term, int studentId, const QString &search, int fromLearnerId, int toLearnerId) const;
    // One past the largest learner id (1 when there is no learner); nothing
    // when the school cannot be read.
    std::optional<int> learnerIdCeiling() const;
    // A report card's marks as the user may see them (a teacher: within the teacher scope).
    QList<AssessmentRecord> reportCardAssessmentsForUser(
        const UserAccount &user, int studentId, const QString &term, const QString &academicYear) const;

    // The exam types under which marks are stored (of one academic year
    // unless it is empty), exactly as stored (the class results compare
    // them exactly), in text order ignoring case: the choices a broadsheet
    // can show marks for.
    QStringList assessmentExamTypes(const QString &academicYear = QString()) const;

    // Class results (broadsheet) of one term and year, ranked by mean. A
    // subject shows one figure a learner, the mean of the learner's marks of
    // it in the set read (every exam type, or the one asked for); the total,
    // mean, points, band and position are made of those figures only.
    ClassResultSet classResults(const QString &gradeLevel, const QString &stream, const QString &term,
        const QString &academicYear, const QString &examType = QString(),
        const QString &curriculum = QString()) const;

    // Attendance register: at most one mark per learner and day.
    QList<AttendanceRecord> classRegister(const QString &gradeLevel, const QString &date) const;
    // The register of one class: a grade ("All Grades": every grade) and a
    // stream (empty or "All Streams": every stream of it).
    QList<AttendanceRecord> classRegister(
        const QString &gradeLevel, const QString &stream, const QString &date) const;
    // The streams a register of the grade can be taken for: those of its
    // classes and those its active learners are in.
    QStringList registerStreams(const QString &gradeLevel) const;
    bool saveClassRegister(const QList<AttendanceRecord> &records, QString *error = nullptr);
    // The register of the attendance page, saved as a form in one
    // transaction against the marks as they stand now: a row the user left
    // alone keeps a mark made meanwhile (and is written only when no mark
    // stood, as the register records its unmarked learners), a row the user
    // changed is written, and one the user changed that was also changed
    // meanwhile refuses the whole save, naming the learner.
    [[nodiscard]] bool saveClassRegisterEdit(const QString &date, const QList<RegisterRowEdit> &rows,
        RegisterSaveResult *result, QString *error = nullptr);
    bool attendanceForDate(int studentId, const QString &date, AttendanceRecord *out) const;
    bool upsertAttendance(int studentId, const QString &date, const QString &status, const QString &remarks,
        QString *error = nullptr);
    // A phone's register of `date`, inside the caller's transaction: each
    // row with the mark the phone read (`read.recorded` false for a learner
    // it read unmarked, and for every row of a posting that did not say what
    // it read, which may then only fill a learner with no mark or one whose
    // mark already says the same) and what it posts (`entered`; its remarks
    // are the read ones where the posting left them out). Every row is held
    // against the mark that stands now as the desk's register holds it; a
    // row that would undo a change made meanwhile refuses the whole posting,
    // naming each such learner in `result->conflicts`, and nothing is
    // written. Otherwise each mark stands alone: a learner who left is held
    // and named, one the store refuses is not written (its reason goes to
    // `lastError`), the others are. The number written.
    int savePostedRegister(const QString &date, const QList<RegisterRowEdit> &rows,
        RegisterSaveResult *result, QString *lastError);
    QList<AttendanceRecord> recentAttendance(int studentId, int limit) const;
    // Every mark of one date (its status and remarks), by learner id, for
    // the learners of `onlyStudentIds` (every learner when it is empty): a
    // short list is looked up by the learner-and-date index, not the day's
    // whole register.
    QHash<int, AttendanceRecord> attendanceMarksOn(
        const QString &date, const QList<int> &onlyStudentIds = {}) const;
    // The `limit` newest marks of each learner, counted in one statement for
    // the learners of `onlyStudentIds` (every learner when it is empty):
    // learners without a mark are not in the result.
    QHash<int, AttendanceTally> recentAttendanceTallies(
        int limit, const QList<int> &onlyStudentIds = {}) const;
    int classPresentToday(const QString &gradeLevel, const QString &stream) const;

    // Fee lock (the policy readers feeLockThreshold/isFeeLockEnabled are
    // above) and the fee ledger with its receipt numbers.
    // False (with the reason) when the setting could not be written.
    bool setFeeLockThreshold(double amount, QString *error = nullptr);
    bool setFeeLockEnabled(bool enabled, QString *error = nullptr);
    // Both settings in one transaction: either the whole policy changes or
    // none of it.
    bool setFeeLockPolicy(bool enabled, double threshold, QString *error = nullptr);
    // The policy form's save of "fee_lock_enabled" and "fee_lock_threshold"
    // as read and as entered (mergeSettingsEdit): a value the user left keeps
    // what stands, one changed on both sides refuses, naming it.
    [[nodiscard]] bool saveFeeLockPolicyEdit(
        const QList<SettingEdit> &edits, const LearnSetting &learn, QString *error = nullptr);
    bool isStudentFeeLocked(int studentId) const;
    bool canViewResults(int studentId, const QString &role = QString()) const;
    // Newest first. A limit above 0 returns at most that many rows, and a
    // beforeId above 0 only rows older than that id, so a long ledger is read
    // a page at a time.
    QList<FeeTransactionRecord> feeTransactions(const QString &search = QString(),
        const QString &txType = QString(), int limit = 0, int beforeId = 0) const;
    // The learner's newest PAYMENT, chosen by the learner's id (a text search
    // would let "ADM-1" take a payment of "ADM-10"); a default record (id 0,
    // empty receipt number) when the learner has none.
    FeeTransactionRecord newestPayment(int studentId) const;
    // Every ledger row of one learner, chosen by the learner's id, newest first.
    QList<FeeTransactionRecord> feeTransactionsOfStudent(int studentId) const;
    // The ledger rows whose receipt number is one of `receiptNumbers`
    // (letters in any case), newest first, each number found through the
    // receipt number's index: a scan names its receipt by a whole number, and
    // reading the whole ledger for it froze the window for seconds.
    QList<FeeTransactionRecord> feeTransactionsWithReceiptNumbers(const QStringList &receiptNumbers) const;
    // The most UTF-16 units any learner's admission number can take (its
    // UTF-8 bytes, which are never fewer), 0 without learners: a reader of a
    // "receipt-admission" barcode need try no joint further from the end.
    int admissionNumberLengthBound() const;
    // Fills the receipt number, recorder and date when empty, inserts the row
    // and, on success, writes the new id into the record.
    bool recordFeeTransaction(FeeTransactionRecord &record, QString *error = nullptr);
    // Whether the payment's reference is credited to other learners only
    // (a payment the user may choose to split), read apart from any write.
    bool referenceCreditedToOthersOnly(const FeeTransactionRecord &record) const;

    // Learner and mark-sheet imports, read by the one CSV reader (readCsv);
    // their cells are trimmed and lose the formula guard the program's own
    // CSV files add. Each runs in one transaction; a refused
    // row is counted (with its note) and the rest go on. A header line is
    // recognised and mapped by what its headings mean ("ADM NO", "NAMES",
    // "Pupil Name"); a field no heading names is read from its place in a
    // file without a header. A cell is stored only as the program keeps it
    // (gender, grade label, ISO date, phone number) or refused with a note
    // naming its row and column; a row wider than its header is refused.
    // Marks update the stored mark of the same learner, subject, term, year
    // and exam type instead of adding a second one.
    // The learner import tells `progress` (when given) how many of its
    // records it has read, every so often and once at the end.
    CsvImportResult importStudentsCsv(
        const QString &csvText, const std::function<void(int done, int total)> &progress = {});
    // The marks import tells `progress` the same of its lines.
    CsvImportResult importAssessmentsCsv(const QString &csvText, const QString &term,
        const QString &academicYear, const QString &examType,
        const std::function<void(int done, int total)> &progress = {});
    // The closed lists of headings the learner and mark-sheet imports know,
    // each as compared (folded): every column outside its reader's list
    // refuses the file, so a check can feed each reader the others'.
    [[nodiscard]] static QStringList learnerImportHeadings();
    [[nodiscard]] static QStringList markImportHeadings();
    // Whether the import reads a heading as one it knows (qualified ones
    // too: "Name (Emergency Contact)" is the emergency contact's name).
    [[nodiscard]] static bool learnerImportKnowsHeading(const QString &heading);
    [[nodiscard]] static bool markImportKnowsHeading(const QString &heading);
    // Why an import stored nothing at all (its transaction could not be
    // started or kept), as its last note says; empty for an import that
    // stands, whatever it skipped.
    static QString importFailure(const CsvImportResult &result);
    // The wide mark-sheet template for the active learners of a grade (of the
    // whole school for an empty grade or "All Grades"): a column for each
    // subject of their catalogues, the learners with empty mark cells, so an
    // unchanged template stores nothing. Empty, with `error` set, when the
    // learners could not be read.
    [[nodiscard]] QString marksTemplateCsv(const QString &gradeLevel, QString *error = nullptr) const;

    // Files for the national examinations body. The assessment upload comes
    // back as text; the candidate registration file is written here, through
    // a temporary file that replaces the target only when complete.
    QString nationalAssessmentCsv(const QString &gradeLevel, const QString &term, const QString &academicYear,
        const QString &subject = QString()) const;
    bool exportCandidateRegistrationCsv(const QString &examSeries, const QString &gradeLevel,
        const QString &filePath, int *count = nullptr, QString *error = nullptr) const;

    // First-run school registration: optional wipe of the operational
    // tables, the school profile, the curricula with their classes and
    // subjects, and the administrator (a Principal) who is then signed in.
    // All of it is one transaction: on any failure the database is left as
    // it was and the curriculum catalogue is reloaded from the settings.
    // The wipe is refused while the database has user accounts, unless the
    // acting user (the signed-in desktop user, or the user of the request
    // being served) is a Principal.
    bool registerSchool(const QString &schoolName, const QString &campusName,
        const QStringList &curriculumIds, const QString &principalName, const QString &adminUserName,
        const QString &adminPassword, const QString &phone, const QString &email, const QString &motto,
        const QString &address, const QString &county, bool wipeExistingData, QString *error = nullptr);
    bool registerSchool(const QString &schoolName, const QString &campusName, const QString &curriculumId,
        const QString &principalName, const QString &adminUserName, const QString &adminPassword,
        const QString &phone, const QString &email, const QString &motto, const QString &address,
        const QString &county, bool wipeExistingData, QString *error = nullptr);

    // ---- Finance, staff, payroll, timetable, store (finance store) ----

    // Fee structures (the price list per grade, term and year) and term
    // invoicing. A learner is billed at most once per term key and year;
    // the whole batch is one transaction.
    QList<FeeStructureRecord> feeStructures(const QString &grade = QString()) const;
    bool addFeeStructureItem(const FeeStructureRecord &item, QString *error = nullptr);
    bool deleteFeeStructureItem(int id);
    // An empty grade or "All Grades" is refused: the learner list would read
    // it as every grade and bill the whole school. `progress` (when given)
    // hears how many learners have been handled, every so often and at the end.
    int invoiceGradeForTerm(const QString &grade, const QString &term, const QString &year,
        QString *error = nullptr, const std::function<void(int done, int total)> &progress = {});

    // Staff registry. Saving a member makes sure a Teacher login exists under
    // the member's network user name (a name derived from the full name moves
    // on to a free variant when another account holds it); the login is
    // linked to the member, and deleting the member or setting the status
    // "Inactive" deactivates only such linked logins.
    QList<StaffRecord> staffMembers(const QString &filter = QString()) const;
    // The members with these ids, as staffMembers() reads them, for a view
    // that reads again the few rows written; a member gone is not among
    // them. `textOrder` tells whether every member's staff number is text
    // (or none) and the column orders them by their bytes (as made here,
    // not NOCASE), so that a row's place in the registry's order is found by
    // comparing the texts' bytes as SQLite does (a number stored as an
    // integer sorts before every text). False when the registry could not
    // be read.
    [[nodiscard]] bool staffMembersAmong(
        const QSet<qint64> &ids, QList<StaffRecord> *members, bool *textOrder) const;
    // Every member whose staff number or TSC number is the one given, in
    // their key forms (identityKey), in id order; empty values never match.
    QList<StaffRecord> staffWithNumber(const QString &staffOrTscNumber) const;
    // The one member staffWithNumber finds; id 0 when none or two or more.
    StaffRecord staffByNumber(const QString &staffOrTscNumber) const;
    // `login`, when given, tells the member's sign-in account after the save.
    // A new member with no staff number is given the next of the series in
    // the save's own write (`staffNoGiven` says which), and, with no sign-in
    // name given, the name "staff<its number>" or the next free variant.
    bool saveStaffMember(const StaffRecord &staff, QString *error = nullptr, int *newId = nullptr,
        StaffLoginRecord *login = nullptr, QString *staffNoGiven = nullptr);
    // An edit form's save of a member read as `asRead`: as
    // saveInventoryItemEdit, so a class given meanwhile (from the class
    // page, say) is kept or named, never undone.
    [[nodiscard]] bool saveStaffMemberEdit(const StaffRecord &staff, FormRead<StaffRecord> &asRead,
        QString *error = nullptr, StaffLoginRecord *login = nullptr);
    // Makes the member's sign-in account when none has the member's login
    // name, with the role the member's role field names
    // (RoleAccess::staffLoginRole); an existing account stays as it is. The
    // account and its activity-log entry are written together or not at
    // all; `error` tells a write that failed (and stays empty when there was
    // nothing to make: no login name, no password).
    // `passwordHash`, when given, is the password's hash made by the caller
    // before its transaction: the hash takes a tenth of a second, which the
    // school's write lock is not held for.
    bool ensureTeacherLogin(const StaffRecord &staff, const QString &password,
        StaffLoginRecord *login = nullptr, QString *error = nullptr, const QString &passwordHash = QString());
    // The same for many members at once, in one transaction: the logins made
    // share one hash of the password, each with its entry. Returns the
    // logins made.
    int ensureTeacherLogins(const QList<StaffRecord> &staff, const QString &password);
    bool deleteStaffMember(int id, QString *error = nullptr);
    // The password new teacher logins get: the school setting
    // "default_teacher_password", with the built-in value as its default.
    QString defaultTeacherPassword() const;
    // False when the school set a first sign-in password that this
    // computer's key cannot open (a file from another computer):
    // defaultTeacherPassword then gives the built-in one.
    bool firstSignInPasswordReadable() const;
    // Sets it, encrypted as the other secrets of the settings, with an audit
    // entry that does not hold it, and gives it to every account still
    // waiting for its first sign-in. The head roles only; 8 to 128
    // characters.
    bool setDefaultTeacherPassword(const QString &password, QString *error = nullptr);
    // Whether a password is the school's first sign-in password, the
    // built-in one or one the school had before: every colleague knows
    // those, so nobody may choose one as a password of their own. Whether an
    // account must change its password is not read from this but from the
    // account (UserAccount::mustChangePassword).
    bool isStaffFirstSignInPassword(const QString &password) const;
    // The accounts that still wait for their first sign-in.
    int accountsAwaitingFirstSignIn() const;
    // The secrets of the settings that this computer's key cannot open, as
    // the person who must enter them again knows them ("the message gateway
    // keys"), and the same as a note for the user (empty when none).
    QStringList unreadableSecretSettings() const;
    QString unreadableSecretsNote() const;
    // The user name a member's login goes by (network user name, else the
    // last word of the full name, else the staff number; lower case).
    static QString staffLoginName(const StaffRecord &staff);
    // The first sign-in passwords the head has replaced, decrypted.
    QStringList retiredTeacherPasswords() const;
    // The staff number a new member's form proposes: past the highest the
    // school ever issued, keeping its prefix and digit width ("STF-009"
    // gives "STF-010"); a number already stored is stepped over. "STF-001"
    // when no number ends in digits. A proposal only: a member saved with
    // no number is given one by saveStaffMember, drawn in its write.
    QString nextStaffNumber() const;
    // A class teacher's assigned class as the class-stream save stores it,
    // "Grade (Stream)", split into the grade and the stream (the text after
    // the last opening parenthesis). Any other text is a grade alone.
    static void splitAssignedClass(const QString &assignedClass, QString *grade, QString *stream);

    // Payroll and payslips.
    static PayslipRecord computePayslip(const StaffRecord &staff, const QString &period,
        double houseAllowance, double transportAllowance, double otherAllowance, double otherDeduction,
        bool statutory);
    bool savePayslip(const PayslipRecord &payslip, QString *error = nullptr);
    // An adjustment form's save of a payslip read as `asRead`: the inputs
    // (salary, allowances, deduction) the user left alone keep what stands
    // now (a payroll run made while the form was open); one changed on both
    // sides refuses (ChangedSinceRead). The amounts are computed from the
    // merged inputs, with the member's details and payment state as stored,
    // and with the statutory deductions the payslip itself was run with
    // (payslipStatutoryState); `statutoryIfUnknown` is asked of the user
    // only for a payslip of no pay, which cannot tell (none: refused).
    [[nodiscard]] bool savePayslipAdjustment(const PayslipRecord &entered, FormRead<PayslipRecord> &asRead,
        std::optional<bool> statutoryIfUnknown, QString *error = nullptr);
    // Whether a stored payslip was run with the statutory deductions; none
    // when it carries no pay and so cannot say.
    static std::optional<bool> payslipStatutoryState(const PayslipRecord &slip);
    int generateMonthlyPayroll(const QString &period, bool statutory, QString *error = nullptr);
    QList<PayslipRecord> payslips(const QString &period = QString()) const;
    // The payslips of `period` with these ids, as payslips(period) reads
    // them; one gone or of another period is not among them. `textOrder`:
    // as staffMembersAmong, for the period's names. False when the payroll
    // could not be read.
    [[nodiscard]] bool payslipsAmong(const QSet<qint64> &ids, const QString &period,
        QList<PayslipRecord> *payslips, bool *textOrder) const;
    // Marks an unpaid payslip paid. A payslip already paid (another desk
    // marked it meanwhile) is refused, naming who marked it and its
    // reference, which stays: the money went out under that reference.
    bool markPayslipPaid(int id, const QString &reference, QString *error = nullptr);
    // Corrects the disbursement reference of a paid payslip whose reference
    // the form read as `readReference`; refused, naming what stands, when it
    // changed meanwhile or the payslip is not paid.
    bool correctPayslipReference(
        int id, const QString &readReference, const QString &reference, QString *error = nullptr);

    // Timetable entries: one lesson per grade, day and slot label.
    QList<TimetableSlotRecord> timetableForGrade(const QString &grade) const;
    QList<TimetableSlotRecord> timetableForTeacher(int teacherId, const QString &day = QString()) const;
    QList<TimetableSlotRecord> allTimetableEntries() const;
    // The grades that hold a class stream or an active learner, the grades a
    // timetable is made for first.
    QStringList gradesWithClasses() const;
    // The grades that hold an active learner, the most learners first.
    QStringList gradesWithLearners() const;
    // The class a class picker opens on: the first of `gradesInOrder` (the
    // curriculum's order) that holds an active learner, with its first
    // stream, by name, that holds one (empty when its learners have none).
    // Without learners anywhere: the first grade and no stream. Every picker
    // of a grade goes through here, so none opens on an empty PP1 while the
    // learners are in Grade 4.
    QPair<QString, QString> firstClassWithLearners(const QStringList &gradesInOrder) const;
    // The role of the sign-in account of each staff member (by the account's
    // staff link, else by the member's login name), keyed by staff id.
    QHash<int, QString> staffAccountRoles() const;
    // The staff member a sign-in account stands for: the account's staff
    // link, else the one member with the account's login name, else the one
    // member whose full name is the account's (a "(Class)" ending the staff
    // registry gives its logins aside); 0 when none or more than one.
    int staffIdForUser(const UserAccount &user) const;
    // Every lesson of one weekday (exact name), ordered by slot label.
    QList<TimetableSlotRecord> timetableForDay(const QString &day) const;
    bool saveTimetableSlot(const TimetableSlotRecord &slot, QString *error = nullptr);
    // The lesson form's save: `cellAsRead` is what the cell (grade, day,
    // slot) held when the form read it (none: subject empty, teacher 0). A
    // cell whose lesson changed meanwhile refuses, naming what it holds now.
    [[nodiscard]] bool placeTimetableLesson(
        const TimetableSlotRecord &slot, const TimetableSlotRecord &cellAsRead, QString *error = nullptr);
    bool deleteTimetableSlot(const QString &grade, const QString &day, const QString &slotLabel);
    bool clearTimetable(QString *error = nullptr);

    // Duty roster and relief lessons. The roster keeps every week: a blank
    // week label lists all of them, any other only the rows of exactly that
    // label ("Week 1" is not "Week 10"). The current week is the label of the
    // newest row; whoever asks "who is on duty" reads that week.
    QList<TeacherDutyRecord> teacherDuties(const QString &weekLabel = QString()) const;
    QString currentDutyWeek() const;
    QList<TeacherDutyRecord> currentTeacherDuties() const;
    bool saveTeacherDuty(const TeacherDutyRecord &duty, QString *error = nullptr);
    // An edit of a duty read as `asRead` (as saveInventoryItemEdit): an
    // occurrence-book entry leaves the roster as it stands now.
    [[nodiscard]] bool saveTeacherDutyEdit(
        const TeacherDutyRecord &duty, FormRead<TeacherDutyRecord> &asRead, QString *error = nullptr);
    // True when the duty is stored and only its occurrence-book entry differs.
    bool isOccurrenceReportOnly(const TeacherDutyRecord &duty) const;
    // Deletes the rows of exactly this week label; other weeks stay.
    bool clearTeacherDuties(const QString &weekLabel, QString *error = nullptr);
    // Removes one roster row; a row already gone is a failure naming its id.
    bool removeTeacherDuty(int dutyId, QString *error = nullptr);
    QList<ReliefAssignmentRecord> reliefAssignments(const QString &date = QString()) const;
    bool addReliefAssignment(const ReliefAssignmentRecord &relief, QString *error = nullptr);

    // Expense vouchers.
    QList<SchoolExpenseRecord> schoolExpenses(const QString &category = QString()) const;
    // One page of them, newest first: at most `limit` vouchers older than
    // the voucher `beforeId` (0: from the newest) of `category` (as above)
    // whose number, payee, reference or notes contain `search` in any case.
    QList<SchoolExpenseRecord> schoolExpensesPage(
        const QString &category, const QString &search, int limit, int beforeId = 0) const;
    // The number the voucher form shows when it opens (a proposal: the save
    // draws in its own write when the number is left blank).
    QString nextVoucherNumber() const;
    // A voucher with no number takes the next of the series, drawn in the
    // write; `voucherNo` gets the number stored.
    bool recordExpense(
        const SchoolExpenseRecord &expense, QString *error = nullptr, QString *voucherNo = nullptr);
    bool setExpenseStatus(int id, const QString &status, QString *error = nullptr);
    double totalExpenses() const;
    // The money taken in: every PAYMENT of the fee ledger, of every term and year.
    double totalFeeReceipts() const;

    // Itemised fee invoices (documents; they do not touch the fee ledger).
    QList<FeeInvoiceRecord> feeInvoices(
        const QString &search = QString(), const QString &term = QString()) const;
    bool saveFeeInvoice(const FeeInvoiceRecord &invoice, QString *error = nullptr);
    // The fee invoices the school has issued, wherever their writer keeps
    // them: every INVOICE of the fee ledger (term invoicing, transport
    // billing) and every itemised invoice document. The one count the
    // bursar's overview shows.
    int feeInvoiceCount() const;

    // Bursary batches: one PAYMENT per (learner id, amount), all or none.
    int recordBursaryBatch(const QString &sponsor, const QString &reference, const QString &votehead,
        const QList<QPair<int, double>> &allocations, QString *error = nullptr);

    // Store inventory.
    // The stock items whose code, name or supplier hold `search` (as typed,
    // in any case) in `category` ("All Categories" or empty for every one),
    // by name: `limit` of them (every one when negative) from the
    // `offset`-th on.
    QList<InventoryItemRecord> inventoryItems(const QString &search = QString(),
        const QString &category = QString(), int limit = -1, int offset = 0) const;
    // What the store's banner sums over the items inventoryItems keeps for
    // the same search and category, every one of them, in one statement.
    InventorySummary inventorySummary(const QString &search, const QString &category) const;
    // The stored item with this id; a record with id 0 when there is none or
    // the query fails.
    InventoryItemRecord inventoryItemById(int itemId) const;
    // The code the item form shows when it opens (a proposal: a blank code
    // is drawn by the save in its own write, `storedCode` naming it).
    QString nextInventoryItemCode() const;
    bool saveInventoryItem(
        const InventoryItemRecord &item, QString *error = nullptr, QString *storedCode = nullptr);
    // An edit form's save: `asRead` is the item as the form read it (and as
    // it gave it back before the user touched it). A field the user left
    // alone keeps what stands now (a movement recorded while the form was
    // open stays); a field the user changed that was changed meanwhile
    // refuses the save, naming it (ChangedSinceRead).
    [[nodiscard]] bool saveInventoryItemEdit(
        const InventoryItemRecord &item, FormRead<InventoryItemRecord> &asRead, QString *error = nullptr);
    QList<InventoryTxRecord> inventoryMovements(int itemId = 0) const;
    bool recordStockMovement(const InventoryTxRecord &movement, QString *error = nullptr);
    int lowStockItemCount() const;

    // Mobile-money statement reconciliation.
    // Lines that cannot be read (a quote never closed, more cells than the
    // header, an amount or a date that cannot be read one way only) are left
    // out and, when `notes` is given, named there with the reason.
    QList<MpesaStatementRow> parseMpesaStatement(const QString &text, QStringList *notes = nullptr) const;
    // What posting these lines would credit, line by line, as the ledger
    // stands; false (with the driver's text) when the ledger cannot be read.
    [[nodiscard]] bool planMpesaPosting(
        const QList<MpesaStatementRow> &lines, MpesaPostingPlan *plan, QString *error = nullptr) const;
    // Posts the lines the plan credits; `report` (when given) receives what
    // was posted and each matched line that was not, with why.
    int postMpesaPayments(const QList<MpesaStatementRow> &lines, QString *error = nullptr,
        MpesaPostingReport *report = nullptr);

    // The dashboards' snapshot of the school; reads only.
    DashboardMetrics dashboardStatistics() const;
    // Whether the snapshot's figures over whole tables (learners, fees,
    // marks, today's register coverage) are kept for the school as the
    // program's connection sees it: a snapshot then reads only today's
    // rows and a few short lists.
    bool dashboardFiguresKept() const;
    // Reads those figures through `database`, a read-only connection of the
    // calling thread's own to the open school, so that the snapshot after
    // finds them kept: the whole-table reads run off the window's thread.
    static void readDashboardFigures(const QSqlDatabase &database);
    // Only the snapshot's fee figures (totals, methods, months) and marks
    // (rubric levels, subject averages), for a page that shows nothing else:
    // the whole snapshot also walks the staff punches and attendance.
    DashboardMetrics academicSummaryFigures() const;
    // Every learner of every status, counted by gender, boarding and
    // registration number; zeros when the count fails.
    LearnerDistribution learnerDistribution() const;

    // ---- Library, welfare registers, devices, papers, passes (campus store) ----

    // Exam paper repository, keyed by paper code. A paper without an id is
    // added (addExamPaper); one with an id is updated.
    bool saveExamPaper(const ExamPaperRecord &paper, QString *error = nullptr);
    // Adds a new paper, never over another: its code (the one given, else one
    // drawn) is taken in the transaction that inserts it, which holds the
    // file's lock from that read on, and a code another paper holds gives
    // the next free one of its series. Fills in the paper's id and the code
    // it was stored under.
    bool addExamPaper(ExamPaperRecord &paper, QString *error = nullptr);
    // A paper loaded from the repository saved again over what stands: the
    // fields its page shows are compared against what the page read
    // (ChangedSinceRead), one the user left keeps what stands, and what the
    // page does not show (term, year, duration, curriculum, code) is kept as
    // stored. A paper deleted meanwhile is refused, never made anew. On a
    // save, `asRead` becomes what was written.
    [[nodiscard]] bool saveExamPaperEdit(
        const ExamPaperRecord &entered, FormRead<ExamPaperRecord> &asRead, QString *error = nullptr);
    // The code itself when no saved paper holds it, else the next free one of
    // its series ("X/1" taken gives "X/2", then "X/3"); empty with `error` when
    // none can be found. Upper case, as the repository stores codes.
    QString freeExamPaperCode(const QString &code, QString *error = nullptr) const;
    QList<ExamPaperRecord> examPapers(const QString &filter) const;
    bool deleteExamPaper(int paperId, QString *error = nullptr);

    // CBC projects and other portfolio evidence.
    QList<CbcProjectRecord> cbcProjects(int studentId, const QString &gradeLevel) const;
    bool saveCbcProject(const CbcProjectRecord &project, QString *error = nullptr);
    // With `asShown`, the project is removed only while it is still the
    // learner's project of that title the question named: one another desk
    // gave to another learner or retitled meanwhile is refused, naming what
    // it is now.
    bool deleteCbcProject(int projectId, QString *error = nullptr, const CbcProjectRecord *asShown = nullptr);

    // Gate passes (exeats).
    // The passes of a status ("All Statuses" or empty for every one) whose
    // learner, admission number, reason or type hold `search` (as typed, in
    // any case), newest first: `limit` of them (every one when negative),
    // older than the pass `beforeId` when it is given.
    QList<GatePassRecord> gatePasses(
        const QString &statusFilter, const QString &search, int limit = -1, int beforeId = 0) const;
    bool saveGatePass(GatePassRecord &pass, QString *error = nullptr);
    // Records what became of a pass's guardian SMS: may have been delivered
    // (2), as it is marked before its send; accepted (sms_sent 1), which
    // settles only a pass so marked.
    bool markGatePassSms(int passId, bool accepted, QString *error = nullptr);
    // A pass whose guardian SMS is marked may-have-been-delivered before its
    // send is set back to no SMS once the send surely did not go out; an
    // accepted SMS stays told.
    bool markGatePassSmsNotSent(int passId, QString *error = nullptr);
    // Once: a pass already returned is refused, naming the time it was
    // returned at.
    // `alreadyReturned`: set when the pass was refused for standing returned
    // already (checked in at the desk or by another phone meanwhile).
    bool markGatePassReturned(
        int passId, const QString &returnTime, QString *error = nullptr, bool *alreadyReturned = nullptr);
    // An ACTIVE pass only for the head roles; every deletion is audited.
    bool deleteGatePass(int passId, QString *error = nullptr);
    // The pass number printed on slips and named in the audit ("EXEAT-0042").
    static QString gatePassSerial(int passId);

    // Log of every message sent or tried towards parents and others. The
    // message is outside the database by now, so a row that cannot be
    // written is reported beside it like any failed write: the result must
    // be looked at.
    [[nodiscard]] bool logParentNotice(const ParentNoticeRecord &notice, QString *error = nullptr);
    // Several notices of one dispatch: all are stored, or none.
    // `ids`, when given, receives each stored row's id in order.
    [[nodiscard]] bool logParentNotices(
        const QList<ParentNoticeRecord> &notices, QString *error = nullptr, QList<qint64> *ids = nullptr);
    // The notices of messages whose rows were logged "UNCONFIRMED" before
    // their request (`marked`: those rows' ids, in the order of `notices`),
    // now settled: each row that is still that very notice (its id, type,
    // contact, text and time, still UNCONFIRMED) takes the status `notices`
    // give it; a notice whose row is not there as marked (an older copy of
    // the school restored meanwhile, an id another row took since) is
    // logged anew, so no other row is changed. All in one transaction;
    // without `marked` (or with one of another length) every notice is
    // logged anew.
    [[nodiscard]] bool settleParentNotices(
        const QList<qint64> &marked, const QList<ParentNoticeRecord> &notices, QString *error = nullptr);
    QList<ParentNoticeRecord> parentNotices() const;
    // The messages (contact, text) on `channel` with `title` whose latest
    // notice has one of `statuses`; one pass over the notices from the
    // oldest such row on.
    QSet<QPair<QString, QString>> noticesLastIn(
        const QString &channel, const QString &title, const QStringList &statuses) const;
    // The contact, learner (student_admission) and status of each notice on `channel` that a batch
    // of `road` for `period` wrote and that is still open (BatchLedger), oldest first. `ok` is false
    // when they could not be read.
    // Only rows with an id above `afterId` when given (those written since an earlier read: a row
    // is written once and its id never given again), open or closed since, each with its id;
    // every row of the road and period, open or closed, when it is negative.
    QList<ParentNoticeRecord> openBatchNotices(const QString &road, const QString &period,
        const QString &channel, bool *ok, qint64 afterId = 0) const;
    // The check and the claim of a batch's send, in one write transaction that holds the file's
    // write lock from its start (no other desk reads and claims in between): reads the open rows
    // as openBatchNotices does after `*afterId` (raised to the newest read), hands them to
    // `decide`, which answers the messages to claim, and writes a claim of `desk` for each, unless
    // another desk's claim stands: that one is kept and returned in `othersClaims` (taken over
    // instead when `takeOver`). False, with nothing written, when the file refused the read or
    // the write.
    // A standing claim's guardian key is compared as `keyForm` gives it from its written form
    // (the claims' writer decides what one guardian is: "07...", "+254 ..." are one).
    // `decide` may also name in `spent` messages the rows say went (SENT): a claim of any desk on
    // one of them has done its part (its desk was ended after the row, or a restore brought it
    // back) and is removed, so it does not hold its guardian from a later round.
    // Another desk's claim stands only while it is live (batchClaimIsLive): one older than a
    // request can take is its desk's that ended, and a new claim takes its place.
    using ClaimDecision
        = std::function<QList<BatchClaim>(const QList<ParentNoticeRecord> &rows, QList<BatchClaim> *spent)>;
    using ClaimKeyForm = std::function<QString(const QString &written)>;
    struct ClaimWrite
    {
        // Reads and compares only: no claim is written (a batch's look before its requests).
        bool lookOnly = false;
        // One request's claims: when another desk's stands on any of them, none is written.
        bool allOrNothing = false;
        // Run inside the same transaction once the claims are written (the request's notice rows),
        // and only then; false undoes the claims with it.
        std::function<bool(QString *error)> within;
    };
    [[nodiscard]] bool claimBatchMessages(const QString &road, const QString &period, const QString &channel,
        qint64 *afterId, const QString &desk, bool takeOver, const ClaimDecision &decide,
        const ClaimKeyForm &keyForm, QList<BatchClaim> *othersClaims, QString *error = nullptr,
        const ClaimWrite *how = nullptr);
    // How long one request's claim lives: the longest a request of any road waits for its answer,
    // its provider's named waits and a session to open included, with room to spare.
    static constexpr int kBatchClaimLifetimeSeconds = 300;
    // Whether a claim written at `claimedAt` (as claims write it) may still be its desk's request
    // under way at `now`: younger than the lifetime, or of a time that cannot be read or lies
    // ahead (a desk whose clock runs ahead): what is not known to be over is taken as under way.
    static bool batchClaimIsLive(const QString &claimedAt, const QDateTime &now);
    // Removes the claims of `desk` among `claims` (their messages' rows now say what became of
    // them); another desk's claim of the same message is left.
    [[nodiscard]] bool releaseBatchClaims(const QString &road, const QString &period, const QString &channel,
        const QString &desk, const QList<BatchClaim> &claims, QString *error = nullptr);
    // The newest notice row's id (0: none, or the school not open).
    qint64 newestNoticeId() const;
    // Whether any notice of `road` for `period` is still open, or any claim of them stands.
    bool hasOpenBatchRows(const QString &road, const QString &period) const;
    // Closes the open notices of `road` for `period` whose channel, contact and learner `covered` names.
    [[nodiscard]] bool closeBatchRows(const QString &road, const QString &period,
        const std::function<bool(const QString &channel, const QString &contact, const QString &about)>
            &covered,
        QString *error = nullptr);

    // Device registry, terminal enrolments and the punch log.
    QList<PeripheralDeviceRecord> hardwareDevices(const QString &category) const;
    bool saveHardwareDevice(const PeripheralDeviceRecord &device, QString *error = nullptr);
    // A device the user adds by hand: refused, naming the device there, when
    // one is registered at its address already (never renamed or given the
    // new role); read and added in one write.
    bool addHardwareDevice(const PeripheralDeviceRecord &device, QString *error = nullptr);
    // `asAsked` (with `makeDefault`): the devices the user was told lose the role's default. A
    // default of the role that another desk set meanwhile on any other device refuses the change
    // (false, nothing written): the default is never taken from a device the user was not told of.
    bool assignDeviceRole(const QString &deviceUid, const QString &role, bool makeDefault,
        const QStringList *asAsked = nullptr);
    QList<TerminalEnrollmentRecord> biometricEnrollments(const QString &search) const;
    // The enrolment that holds a terminal user id (exact match); a record
    // with id 0 when the PIN is not enrolled or the lookup fails.
    TerminalEnrollmentRecord biometricEnrollmentByDeviceUserId(const QString &deviceUserId) const;
    // Brings the enrolled PINs' keys in memory up to date, outside any
    // transaction, for a writer about to look up many punches' PINs inside
    // one of its own (keepIdentityKeysCurrent).
    void keepEnrolledPinsCurrent() const;
    // The one enrolment whose device user id (in the PIN's key form) or
    // non-empty template hash, or whose card id (in the card's key form), is
    // the value; a record with id 0 when none is, and when two are
    // (`twins`, when given, then names both: neither is taken).
    TerminalEnrollmentRecord biometricEnrollmentByPin(const QString &value, QString *twins = nullptr) const;
    TerminalEnrollmentRecord biometricEnrollmentByCard(
        const QString &cardUid, QString *twins = nullptr) const;
    // The punches the punch log holds from `from` to `to` (punch times as
    // stored, both included), each as its device user id and time, from
    // whichever terminal, address or serial number, into `logged`; false
    // (with the reason) when they could not be read whole, as a punch taken
    // for new then would be stored twice.
    [[nodiscard]] bool biometricPunchesLogged(const QString &from, const QString &to,
        QSet<QPair<QString, QString>> *logged, QString *error = nullptr) const;
    // The same read through `database`, a connection of the calling
    // thread's own.
    [[nodiscard]] static bool biometricPunchesLoggedOn(const QSqlDatabase &database, const QString &from,
        const QString &to, QSet<QPair<QString, QString>> *logged, QString *error = nullptr);
    // The time ("HH:mm") of the latest punch that marked the learner present
    // or late on `day` ("yyyy-MM-dd"), as the punch log holds it; empty when
    // no punch marked the learner that day (a mark made in the register).
    QString learnerMarkedByPunchAt(int learnerId, const QString &day) const;
    // The earliest academic year of the school: the current one, or an older
    // one that its classes, marks or fees name.
    int firstAcademicYear() const;
    // The same read through `database`, a connection of the calling thread's
    // own, with the school's current academic year given: it scans the
    // marks and the ledger, so a terminal sync reads it off the window's
    // thread.
    static int firstAcademicYearOn(const QSqlDatabase &database, const QString &currentYear);
    // The latest year firstAcademicYearOn can give for this current year,
    // known without a read: the current year's own (today's when it names
    // none). No date from its first of January on can be before the first
    // year, so a punch of such a date needs no scan.
    static int latestFirstAcademicYear(const QString &currentYear);
    // Whether the school's classes, marks or fees name a year from 1900 up
    // to `year`, as firstAcademicYear reads them: a date of `year` is before
    // the first year only when the current year is later and none does. It
    // stops at the first such record (the classes first, a few rows), where
    // the first year reads every mark and ledger line.
    bool recordsNameAYearBy(int year) const;
    bool saveBiometricEnrollment(const TerminalEnrollmentRecord &enrollment, QString *error = nullptr);
    bool deleteBiometricEnrollment(int enrollmentId);
    QList<BiometricPunchLogRecord> biometricPunchLogs(int limit) const;
    bool addBiometricPunchLog(const BiometricPunchLogRecord &punch, QString *error = nullptr);

    // Library catalogue and loans.
    QList<LibraryBookRecord> libraryBooks(const QString &search) const;
    // The books whose ISBN or code is one of `codes` (letters A to Z in any
    // case), each found through the code's index: a scanned code names its
    // book by a whole code, and a scan must not read the whole catalogue.
    QList<LibraryBookRecord> libraryBooksWithCodes(const QStringList &codes) const;
    bool saveLibraryBook(const LibraryBookRecord &book, QString *error = nullptr);
    // A new title: refused, naming the title and copies it holds, when the
    // ISBN (in any letter case) is already catalogued.
    [[nodiscard]] bool addLibraryBook(const LibraryBookRecord &book, QString *error = nullptr);
    bool deleteLibraryBook(int bookId, QString *error = nullptr);
    QList<BookLoanRecord> bookLoans(bool onlyOpen) const;
    // What a desk showing the whole catalogue and every loan reads again
    // after a few rows were written: the books with these ids (by title),
    // the loans with these ids or of these learners or books (newest first),
    // as libraryBooks and bookLoans(false) read them; a record gone is not
    // among them. False when the school could not be read.
    [[nodiscard]] bool libraryBooksAmong(const QSet<qint64> &ids, QList<LibraryBookRecord> *books) const;
    [[nodiscard]] bool bookLoansAmong(const QSet<qint64> &ids, const QSet<qint64> &learnerIds,
        const QSet<qint64> &bookIds, QList<BookLoanRecord> *loans) const;
    // How many books and loans the school holds (bookLoans(false) reads
    // as many while every loan's learner and book stand); -1 when the
    // school could not be read.
    [[nodiscard]] int libraryBookCount() const;
    [[nodiscard]] int bookLoanCount() const;
    bool issueBook(int bookId, int studentId, const QString &dueDate, QString *error = nullptr);
    bool returnBook(int loanId, QString *error = nullptr);

    // Pocket-money wallet.
    QList<PocketMoneyBalanceRecord> pocketMoneyBalances() const;
    QList<PocketMoneyTxRecord> pocketMoneyLedger(int studentId) const;
    bool recordPocketMoneyTransaction(
        const PocketMoneyTxRecord &transaction, QString *receiptNo = nullptr, QString *error = nullptr);

    // School asset register.
    QList<SchoolAssetRecord> schoolAssets(const QString &category) const;
    // A blank tag is drawn in the save's write (`storedTag` names the tag stored).
    bool saveSchoolAsset(
        const SchoolAssetRecord &asset, QString *error = nullptr, QString *storedTag = nullptr);
    // Head and finance roles only; an id without an asset is a failure. The
    // audit entry names the tag, the name and the value that left the books.
    bool deleteSchoolAsset(int assetId, QString *error = nullptr);

    // Boarding houses and beds.
    QList<DormitoryRecord> dormitories() const;
    bool saveDormitory(const DormitoryRecord &house, QString *error = nullptr);
    // An edit form's save of a house read as `asRead` (as saveInventoryItemEdit).
    [[nodiscard]] bool saveDormitoryEdit(
        const DormitoryRecord &house, FormRead<DormitoryRecord> &asRead, QString *error = nullptr);
    // Adds (or with a negative number deducts) points and writes an audit
    // entry naming the house, the points and the reason.
    bool addHousePoints(int houseId, int points, const QString &reason, QString *error = nullptr);
    QList<DormAllocationRecord> dormAllocations() const;
    // A bed goes only to a boarder, in a house of the learner's gender or a
    // mixed one; anything else is refused with the reason. RecordAsBoarder
    // records a day scholar as a boarder in the same save. A bed another
    // learner holds and a house whose beds are all given are refused naming
    // them; a learner who holds another bed is moved only when `holding`
    // replaces it as the refusal named it (see PlaceHolding).
    enum class BedBoarding { AsRecorded, RecordAsBoarder };
    bool assignDormBed(
        int studentId, int houseId, const QString &cubicle, const QString &bedNo, QString *error = nullptr);
    bool assignDormBed(int studentId, int houseId, const QString &cubicle, const QString &bedNo,
        BedBoarding boarding, QString *error = nullptr, PlaceHolding *holding = nullptr);
    // Why the house cannot take the learner for their gender, as the save
    // would refuse it; empty when it can. A form says it before any question.
    QString dormBedGenderRefusal(int studentId, int houseId) const;

    // Transport routes, riders and termly transport invoices.
    QList<TransportRouteRecord> transportRoutes() const;
    bool saveTransportRoute(const TransportRouteRecord &route, QString *error = nullptr);
    // An edit form's save of a route read as `asRead` (as saveInventoryItemEdit).
    [[nodiscard]] bool saveTransportRouteEdit(
        const TransportRouteRecord &route, FormRead<TransportRouteRecord> &asRead, QString *error = nullptr);
    QList<TransportAllocationRecord> transportAllocations() const;
    // A rider who holds another route (or stage, or trip plan) is moved only
    // when `holding` replaces it as the refusal named it (see PlaceHolding).
    bool assignTransportRider(int studentId, int routeId, const QString &tripMode, const QString &stopPoint,
        QString *error = nullptr, PlaceHolding *holding = nullptr);
    // The riders billed; riders that could not be billed are counted in
    // `failedCount` and told in `error` beside the ones billed.
    int billTransportRoute(int routeId, const QString &term, const QString &academicYear,
        QString *error = nullptr, int *failedCount = nullptr);

    // Sickbay, discipline and certificate handover registers.
    QList<SickbayVisitRecord> sickbayVisits(int studentId) const;
    // Hands back the new visit's id in `visitId` (when given).
    bool recordSickbayVisit(
        const SickbayVisitRecord &visit, QString *error = nullptr, int *visitId = nullptr);
    // Marks a stored visit's guardian as told, once the gateway accepted the
    // SMS; an id without a visit whose SMS is marked may-have-been-delivered
    // (below) is a failure: the same school opened from an older backup may
    // hold another visit at that id.
    bool markSickbayVisitNotified(int visitId, QString *error = nullptr);
    // Marks a stored visit's SMS as sent whole with no answer ("SMS not
    // confirmed — may have been delivered"); a visit already marked told
    // stays told.
    bool markSickbayVisitNoticeUnconfirmed(int visitId, QString *error = nullptr);
    // A visit whose SMS (marked may-have-been-delivered) surely did not go
    // out reads "No SMS" again; an accepted SMS stays told.
    bool markSickbayVisitNoticeNotSent(int visitId, QString *error = nullptr);
    // The newest 200 cases (of one learner when `studentId` is given, of one
    // status when `status` is not empty).
    QList<DisciplineCaseRecord> disciplineCases(int studentId, const QString &status = QString()) const;
    bool recordDisciplineCase(const DisciplineCaseRecord &disciplineCase, QString *error = nullptr);
    bool updateDisciplineStatus(
        int caseId, const QString &status, const QString &actionTaken, QString *error = nullptr);
    // The statuses a case is given, as every list of cases reads them.
    static const QStringList &disciplineStatuses();
    // The status form's save of a case read as `asRead` (its status and
    // action taken): what the user left keeps what stands now (a phone's
    // update), a field changed on both sides refuses, naming it, and is
    // learned into `asRead`. A status given is one of disciplineStatuses()
    // (in any letter case, stored as written there); any other is refused.
    [[nodiscard]] bool saveDisciplineStatusEdit(int caseId, FormRead<DisciplineCaseRecord> &asRead,
        const QString &status, const QString &actionTaken, QString *error = nullptr);
    QList<CertificateCollectionRecord> certificateCollections(int studentId) const;
    bool recordCertificateCollection(const CertificateCollectionRecord &handover, QString *error = nullptr);

    // Clubs and memberships.
    QList<CocurricularClubRecord> clubs() const;
    bool saveClub(const CocurricularClubRecord &club, QString *error = nullptr);
    QList<ClubMembershipRecord> clubMemberships(int clubId, int studentId) const;
    // A learner's membership of a club this term: a membership that stands
    // with another role or achievement is replaced (in place) only when
    // `holding` replaces it as the refusal named it (see PlaceHolding).
    bool addClubMember(int studentId, int clubId, const QString &role, const QString &achievement,
        QString *error = nullptr, PlaceHolding *holding = nullptr);

    // ---- Demonstration school (sample-report and screenshot modes) ----

    // Seeds the demonstration school, only into a fresh database: no account,
    // not registered, and no learner, staff member or fee row (the sample
    // rows and their known passwords must never mix with a school's own
    // records). The school, then its boarding, transport, sickbay and
    // discipline samples, are one transaction: a failed step rolls all of it
    // back, with the reason in `error`. Afterwards the principal "admin" is
    // the signed-in user. A database that is not fresh is left untouched and
    // counts as success; `seeded` (when given) tells whether the school was
    // written.
    bool seedDemoData(QString *error = nullptr, bool *seeded = nullptr);
    // The seed's sample store items and expense vouchers, class streams and
    // gate passes on the given connection; each table is filled only while
    // it is empty. The streams and passes name the demonstration staff and
    // learners, which must exist. False (with the reason) when a statement
    // fails.
    static bool seedDemoStoreAndExpenses(const QSqlDatabase &database, QString *error = nullptr);
    static bool seedDemoClassStreams(const QSqlDatabase &database, QString *error = nullptr);
    static bool seedDemoGatePasses(const QSqlDatabase &database, QString *error = nullptr);

    // A statement of a hot reader or writer (a setting, one learner, what
    // every portal posting reads and stores), prepared once on the open
    // connection and reused; null when it cannot be prepared. The caller
    // binds, runs and finishes it. Dropped when the connection closes.
    QSqlQuery *reusedQuery(const QString &sql) const;

private:
    friend class ActingUserScope;
    friend class ActingUserSuspension;

    // The calling thread's reading for the portal (ThreadReading), or null.
    static ThreadReadingState *threadReading();
    static const UserAccount *threadReadingUser();

    TeacherScope readTeacherScope(const UserAccount &user) const;
    // The marks of `date` a register decided to write, each as given, for
    // learners at the school: in one statement, or one by one when the store
    // refuses one of them. The number written.
    int writeRegisterMarks(const QString &date, const QList<AttendanceRecord> &marks, QString *lastError);
    bool markSickbayParentNotice(int visitId, int state, QString *error);
    // A fee row and its audit entry, without the fee desk's right: for a
    // caller that checked a right of its own (a transport role bills its
    // route's riders).
    bool writeFeeTransaction(FeeTransactionRecord &record, QString *error);

    // A learner as the activity log names one: "Full Name (ADM-1)", so that
    // an entry reads without the database at hand; "Student #id" for an id
    // that names no learner.
    QString learnerForEntry(int studentId) const;
    // Writes a paper as given (an update by id, else a plain insert of its
    // code), with its audit entry; the id of an added paper in `addedId`.
    bool writeExamPaper(const ExamPaperRecord &paper, QString *error, int *addedId = nullptr);

    // The parts of seedDemoData, run inside its transaction.
    bool seedDemoSchool(QString *error);
    bool seedDemoSupplements(QString *error);

    DatabaseManager();
    ~DatabaseManager();

    QSqlDatabase db() const;
    // The learner list of students(); a read that fails or stops short gives
    // an empty list and, with `error`, the reason (without it the failure is
    // reported to the read-failure handler). `onlyGrades` keeps the learners
    // whose stored grade is one of them, exactly as stored.
    QList<StudentRecord> readStudents(const QString &search, const QString &gradeLevel, const QString &status,
        QString *error, const QList<int> *onlyIds = nullptr, const QStringList *onlyGrades = nullptr) const;
    void backfillStudentCurricula();
    // Adds the column of the accounts' first sign-in state to a file from
    // before it, with the state of each existing account; returns what was
    // decided, as a note for the user (empty when the column was not added).
    QString addFirstSignInState();
    bool checkCredentials(const QString &userName, const QString &password, UserAccount *out, QString *error);
    // What a sign-in writes: its failures forgiven (and a stronger hash,
    // when given), and its entry in the activity log.
    void recordSignIn(const UserAccount &account, const QString &upgradedHash);

    bool refuseOpen(OpenProblem problem, const QString &message);
    // initialize(), and the opens inside a restore, which leave the
    // restore's own files beside the school alone (`settleRestores` false).
    // `checked`: the file was checked whole just before (a restored or
    // sandbox school), so its quick check is not run again.
    bool openSchool(const QString &path, bool settleRestores, bool checked = false);
    // The open of m_dbPath itself, with its checks and schema pass.
    bool openSchoolFile(bool checked);
    // The schema pass and the start-up settings, once nothing stands
    // before the first write.
    bool prepareForWrites();
    // Clears the rows a wipe left in the file's free pages (compaction, or
    // zeros where it fails) and drops the mark the wipe kept for it.
    void clearWipedRows();
    // The quick check of the open (m_openGeneration `generation`) school
    // ended on its thread.
    void structureCheckEnded(quint64 generation);
    // Acts on the ended quick check: closes a school it found damaged,
    // else lets writes through and runs the schema pass.
    bool settleStructureCheck(QString *problem);
    // Says to whoever listens that the open school changed.
    void announceOpenSchool(OpenSchoolChange change);
    // Settles what a stopped restore left beside the school before it opens:
    // finishes or undoes a restore that was stopped while the school file was
    // away, removes a restored school that never took the school's place,
    // and says which school stands. `keptBeside` receives the school as it
    // was when the restored one stands at the name: whether it stays depends
    // on the open (settleKeptSchool). False, with the reason, when neither
    // file can serve.
    bool recoverInterruptedRestore(QString *message, QString *keptBeside);
    // After the open: a restored school that opened keeps the copy of the
    // one it replaced through this start (reported by name); one that cannot
    // be opened is copied aside as ".damaged-" and the kept school's pages
    // are written into the school's own file.
    bool settleKeptSchool(bool opened, const QString &kept);
    // Ends a sandbox's files (left, or replaced by another sandbox): every
    // way out of a sandbox passes here, so a file another program still
    // holds (the client's whole school) is always named in
    // sandboxLeftBehindNote. True when the files went.
    bool endSandboxFiles(const QString &sandbox, const QString &progress);

    QString m_dbPath;
    QString m_openedFile;
    QString m_openedIdentity;
    QString m_primaryDbPath;
    OpenProblem m_openProblem = OpenProblem::None;
    QString m_openError;
    QString m_sandboxLabel;
    qint64 m_sandboxOpenedChanges = -1;
    QString m_importedFileNote;
    // Each sandbox file left behind (its path) with what the user is told
    // of it, said while the file stays.
    QList<QPair<QString, QString>> m_sandboxesLeftBehind;
    // What the schema pass decided for an older file's accounts since the
    // last restore began (a restore's checks may open its file first).
    QString m_firstSignInNote;
    // The records the last schema pass found sharing one place (see
    // settlePlaces); empty when none do.
    QString m_placeTwinsNote;
    QString m_otherSchoolInBackup;
    QString m_interruptedRestoreNotice;
    QString m_lastSafetyBackupPath;
    QString m_damagedLogNotice;
    QString m_ownNameNotice;
    // A school was open in this run: a later open is a reopen (see
    // openSchoolFile's own-name step).
    bool m_openedInThisRun = false;
    QStringList m_reportedKeptCopies;
    QString m_connectionName;
    quint64 m_openGeneration = 0;
    UserAccount m_currentUser;
    const UserAccount *m_requestUser = nullptr;
    // The request's account was judged on its stored row as the work began
    // and acts as then judged until it ends (see ActingUserScope::Judged).
    bool m_requestJudged = false;
    // The stored rows of the accounts asked for, by id, kept only while the
    // file has not changed.
    mutable std::unique_ptr<StoredCopy<QHash<QString, UserAccount>>> m_storedAccounts;
    // `held` as its stored row says now; `stands` says whether a row stands.
    UserAccount storedAccount(const UserAccount &held, bool *stands = nullptr) const;
    // Refuses (false, with why) a transaction opened on the school for an
    // account the file now holds switched off, or in another role than the
    // one its rights were last judged on.
    bool actingAccountStandsInTransaction(QString *error) const;
    std::optional<TeacherScope> *m_requestScope = nullptr;
    mutable QHash<QString, QSqlQuery> m_reusedQueries;
    // The open school's log checkpoints, off the window's thread.
    std::unique_ptr<LogCheckpointer> m_logCheckpointer;
    // The open school's quick check until it is settled, and whether its
    // schema pass waits for it.
    std::unique_ptr<SchoolStructureCheck> m_structureCheck;
    bool m_schemaPassPending = false;
    // Whether the open under way made the school's file.
    bool m_madeByThisOpen = false;
    // Said once at the sign-in after an older school took the desk's zone.
    QString m_schoolZoneNotice;
    // The zone's stored text the clock reads now, that text when this
    // computer knows no zone of that name, and the copy that tells when the
    // settings may have changed since.
    mutable QString m_adoptedZone;
    mutable QString m_unknownZone;
    mutable std::unique_ptr<StoredCopy<QString>> m_storedZone;
    void adoptZoneText(const QString &stored) const;
    // Why the open school's whole content is to be checked, as its record
    // said before it opened; empty when only its age decides.
    QString m_wholeCheckReason;
    // Whether closing the school now is a clean close: it passed its quick
    // check and was prepared for writes, and nothing has found it damaged.
    bool m_closesCleanly = false;
    static bool verifyAuditChainOn(const QSqlDatabase &database, int *verifiedCount, int *brokenEntryId,
        const std::function<void(int checked, int total)> &progress, const std::atomic_bool *cancel);
    // The tables each reused statement reads, as found when it was compiled.
    mutable QHash<QString, QSet<QString>> m_reusedQueryReads;
};

// What a thread reading for the portal holds (see ThreadReading).
struct ThreadReadingState
{
    QString connection;
    UserAccount user;
    std::optional<TeacherScope> scope;
    // Statements compiled on the thread's connection, kept for the scope.
    QHash<QString, QSqlQuery> reusedQueries;
};

// For the lifetime of the scope, on the thread that makes it (never the
// window's), the store reads through `database`, a read-only connection of
// the thread's own to the school's file, acting for `user` as it was judged
// on the window's thread before the work began: a portal answer read off
// the window's thread. What it reads is no page's (see TableActivity), its
// statements are kept for the scope alone, and the connection refuses any
// write.
class ThreadReading
{
public:
    ThreadReading(const QSqlDatabase &database, const UserAccount &user);
    ~ThreadReading();
    ThreadReading(const ThreadReading &) = delete;
    ThreadReading &operator=(const ThreadReading &) = delete;
    // Whether the calling thread reads under a scope.
    static bool active();

private:
    std::unique_ptr<ThreadReadingState> m_state;
    ThreadReadingState *m_previous = nullptr;
};

// Makes the database act for another user (a LAN request's token user) for
// the lifetime of the scope, then restores whoever acted before.
class ActingUserScope
{
public:
    explicit ActingUserScope(const UserAccount &user);
    // For work that replaces the school file under itself (a restore, a
    // sandbox): its right was judged on the account's stored row in the
    // school it began on, and its own steps act with that account to the
    // end. The file they write may hold no such row, or another account
    // under the same id; a rights check there would judge a stranger's row.
    struct Judged
    {
    };
    ActingUserScope(const UserAccount &user, Judged);
    ~ActingUserScope();
    ActingUserScope(const ActingUserScope &) = delete;
    ActingUserScope &operator=(const ActingUserScope &) = delete;

private:
    UserAccount m_user;
    const UserAccount *m_previous;
    bool m_previousJudged;
    std::optional<TeacherScope> m_scope;
    std::optional<TeacherScope> *m_previousScope;
};

// The program's own record of what it finds (the printers and ports the
// system lists), written while someone may be signed in: it acts as nobody,
// as work before sign-in does, so the signed-in role neither grants nor
// refuses it, and its audit entries name the system. Never for work a user
// asked for.
class SystemActorScope
{
public:
    SystemActorScope()
        : m_scope(UserAccount())
    { }

private:
    ActingUserScope m_scope;
};

// Hands the database back to the signed-in user while a request's work
// waits in a nested event loop: the desktop actions and other requests that
// run inside the wait must not act as the waiting request's user. Restores
// the request's user when it ends.
class ActingUserSuspension
{
public:
    ActingUserSuspension();
    ~ActingUserSuspension();
    ActingUserSuspension(const ActingUserSuspension &) = delete;
    ActingUserSuspension &operator=(const ActingUserSuspension &) = delete;

private:
    const UserAccount *m_suspended;
    std::optional<TeacherScope> *m_suspendedScope;
};

// The text, trimmed when asked, never null: a null QString binds as SQL NULL,
// which the NOT NULL text columns refuse.
QString nonNullText(const QString &text, bool trim = false);

// Rows of a fixed table name on the given connection; 0 on any failure.
int countTableRows(const QSqlDatabase &db, const char *table);

// Size of a file in bytes; 0 when it does not exist.
qint64 fileSizeOf(const QString &path);

} // namespace orvanta
