#include "core/database/BookkeepingRows.h"
#include "core/database/DatabaseManager.h"
#include "core/database/PersonPresence.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/IdentityKey.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <memory>
#include <utility>

namespace orvanta {

namespace {

QString loginText(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// The longest user name and password a sign-in tries.
constexpr qsizetype kMaxSignInNameLength = 128;
constexpr qsizetype kMaxSignInPasswordLength = 256;

// The length of the key every password hash the program writes holds.
constexpr int kStoredKeyLength = 32;

// The PBKDF2 iterations a check against `storedHash` costs: none for a
// hash the check refuses unread (another form, a count or key past the
// program's bound, no hash at all).
int checkedIterations(const QString &storedHash)
{
    const QStringList pieces = storedHash.split(QLatin1Char('$'), Qt::KeepEmptyParts);
    if (pieces.size() != 4 || pieces.at(0) != QLatin1String("pbkdf2_sha256")
        || pieces.at(3).size() > 2 * kStoredKeyLength)
        return 0;
    bool isNumber = false;
    const int iterations = pieces.at(1).toInt(&isNumber, 10);
    return isNumber && iterations >= SecurityUtils::kMinimumPbkdf2Iterations
            && iterations <= SecurityUtils::kPbkdf2Iterations
        ? iterations
        : 0;
}

// A check against an account's hash that costs less than one at the current
// count (a hash written before the count was raised and not signed in to
// since, an older form, a damaged one) is made up to it: a made-up name is
// checked at the current count, and a quicker answer would tell a crowd
// which names are accounts.
void spendUpToTheCurrentCount(const QString &password, const QString &storedHash)
{
    const int missing = SecurityUtils::accountPasswordIterations() - checkedIterations(storedHash);
    if (missing <= 0)
        return;
    QByteArray ignored;
    (void)SecurityUtils::pbkdf2Sha256(password.toUtf8(), QByteArrayLiteral("the time of a check"),
        std::max(missing, SecurityUtils::kMinimumPbkdf2Iterations), kStoredKeyLength, &ignored);
}

} // namespace

void SchoolLanServer::handleLogin(QTcpSocket *socket, const LanRequest &request)
{
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject body = document.isObject() ? document.object() : QJsonObject();
    const QString mode = loginText(body, "mode").trimmed().toLower();
    const QString username = loginText(body, "username").trimmed();
    const QString password = loginText(body, "password");
    const QString pairing = loginText(body, "pairing_token").trimmed();
    // The token a phone was handed when it signed in to this target before;
    // anything else in its place (another target's, a made-up or over-long
    // one) is no token, and the try shares the target's budget.
    const QString presented = loginText(body, "device_token");
    // A one-time code the desk handed the owner of the target.
    const QString enrolmentCode = loginText(body, "enrolment_code");
    const QString address = clientAddress(socket);
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    // One sign-in is one guess of a bounded size: an over-long name or
    // password is refused before any look-up or check (a password of a
    // megabyte would run one key derivation over all of it). A learner's
    // admission number is a name as well: past the bound its failure could
    // not be counted in the school's file, and the phone would be told the
    // desk is busy, to ask again, for ever.
    if (username.size() > kMaxSignInNameLength || password.size() > kMaxSignInPasswordLength
        || loginText(body, "admission_no").trimmed().size() > kMaxSignInNameLength) {
        writeHttpResponse(socket, 400, "Bad Request", kLanJsonContentType,
            lanErrorBody(QStringLiteral(
                "The user name, admission number or password is longer than any the school holds.")));
        return;
    }

    // How a try is judged: by a device token of the target, else by a
    // one-time code the desk issued for it, each by its own failures; else
    // as from a new phone, by the address and the target's shared budget. A
    // token at its own limit is dropped and the try judged as from a new
    // phone: its failures bind the token, never the account. The phone is
    // told, so that it stops sending it.
    auto dropped = std::make_shared<bool>(false);
    QByteArray enrolmentHash;
    const auto judgeBy = [&](const QString &target, const QByteArray &credential) {
        QString device = m_deviceTokens.deviceKey(target, presented, credential, now);
        // A token the file cannot judge is kept, and the try refused below.
        if (!device.isEmpty() && deviceBudget(device, now) == SharedSignInFailures::Budget::Spent) {
            m_deviceTokens.drop(target, presented);
            *dropped = true;
            device.clear();
        }
        if (device.isEmpty())
            device = enrolmentKey(target, enrolmentCode, now, &enrolmentHash);
        return device;
    };
    const auto refusalBody = [dropped](const QByteArray &body) {
        if (!*dropped)
            return body;
        QJsonObject object = QJsonDocument::fromJson(body).object();
        object.insert(QStringLiteral("device_token_dropped"), true);
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    };
    const auto refuse = [this, socket, refusalBody](const QString &message) {
        writeHttpResponse(
            socket, 401, "Unauthorized", kLanJsonContentType, refusalBody(lanErrorBody(message)));
    };
    const auto answer = [this, socket](QJsonObject reply) {
        writeHttpResponse(
            socket, 200, "OK", kLanJsonContentType, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    };
    // A try the school file could not count (another desk holding its write
    // past the wait) is not made: its answer would be a guess no desk's
    // budget saw.
    const auto busy = [this, socket] {
        writeHttpResponse(socket, 503, "Service Unavailable", kLanJsonContentType,
            lanErrorBody(
                QStringLiteral("The school computer is busy with other sign-ins. Try again in a moment.")),
            1);
    };
    const QString codeUsed
        = QStringLiteral("This one-time sign-in code was used already. Ask at the school computer.");
    // Each address gets a few tries per quarter hour, whatever it tries, and
    // each account, learner and the pairing code a few from all addresses
    // together: the pairing code and a guardian's phone are short secrets
    // with no account to lock, and a staff account's own lockout is the
    // desktop's alone. A success forgives only the failures of what
    // succeeded, so signing in as oneself between guesses at another
    // account buys no more guesses. A phone that presents its device token
    // of the target (or the desk's one-time code for it) is judged by its
    // own failures alone: a crowd guessing at the target never shuts its
    // owner out, and a thief's failures with the token drop the token only.
    const QString blocked = QStringLiteral("Too many failed sign-in attempts. Try again in 15 minutes.");
    const auto isBlocked
        = [this, &address, now](const QString &device, const QString &target, SignInFailures::Target kind) {
              return device.isEmpty() ? signInBlocked(address, target, kind)
                                      : deviceBudget(device, now) != SharedSignInFailures::Budget::Open;
          };
    // False when the school file could not count the failure.
    const auto recordFailure = [this, &address, now](const QString &device, const QString &target,
                                   SignInFailures::Target kind, const QString &name) {
        if (!device.isEmpty())
            return recordDeviceFailure(device, target, now);
        const bool counted = recordFailedSignIn(address, target, kind);
        if (kind == SignInFailures::Target::Existing)
            tellIfGuessed(target, name);
        return counted;
    };

    if (mode == QLatin1String("parent")) {
        QString admissionNo = loginText(body, "admission_no").trimmed();
        if (admissionNo.isEmpty())
            admissionNo = username;
        const QString target = signInTarget(LanTokenKind::Parent, admissionNo);
        // The learner by the index of its admission number, with no fee
        // figure read: the sign-in runs on the window's thread.
        const QList<StudentRecord> learners = admissionNo.isEmpty()
            ? QList<StudentRecord>()
            : DatabaseManager::instance().guardianContactsOf(admissionNo);
        const SignInFailures::Target kind
            = learners.isEmpty() ? SignInFailures::Target::MadeUp : SignInFailures::Target::Existing;
        QList<int> learnerIds;
        for (const StudentRecord &learner : learners)
            learnerIds.append(learner.id);
        const QByteArray credential = learners.isEmpty()
            ? QByteArray()
            : deviceCredential(
                LanTokenKind::Parent, identityKey(IdentityKind::AdmissionNumber, admissionNo), learnerIds);
        const QString device = learners.isEmpty() ? QString() : judgeBy(target, credential);
        if (isBlocked(device, target, kind)) {
            refuse(blocked);
            return;
        }
        QString phone = loginText(body, "guardian_phone").trimmed();
        if (phone.isEmpty())
            phone = password;
        // One sign-in is one guess: the typed phone is one number, and a
        // list or an over-long text is refused here, before any compare, and
        // costs no failure because nothing was tried.
        const lan::GuardianNumber number = lan::typedGuardianNumber(phone);
        if (admissionNo.isEmpty() || number.national.isEmpty()) {
            refuse(QStringLiteral(
                "Enter the learner Admission No and one guardian phone number (at least 6 digits)."));
            return;
        }
        // Counted as a failure before anything is compared, and forgiven
        // when it succeeds, as a staff try is: a guess the school file could
        // not count is never answered, right or wrong.
        if (!recordFailure(device, target, kind,
                QStringLiteral("the parents of %1")
                    .arg(learners.isEmpty() ? admissionNo : learners.first().admissionNo))) {
            busy();
            return;
        }
        // Two learners at one number however spelt (twins an older file
        // holds) whose guardian phone is this one: neither is taken; the
        // parent is told to have the numbers corrected.
        QList<StudentRecord> matching;
        for (const StudentRecord &learner : learners) {
            if (lan::typedPhoneMatches(learner.guardianPhone, number))
                matching.append(learner);
        }
        if (matching.size() > 1) {
            // The number was right: nothing was guessed.
            forgiveFailedSignIns(address, target);
            if (!device.isEmpty())
                forgiveFailedSignIns(device, target);
            QStringList numbers;
            for (const StudentRecord &learner : std::as_const(matching))
                numbers << learner.admissionNo;
            refuse(
                QStringLiteral("Admission No %1 names %2 learners (%3) with this guardian phone; ask the "
                               "school office to correct one of the numbers.")
                    .arg(admissionNo, QString::number(matching.size()), numbers.join(QStringLiteral(", "))));
            return;
        }
        for (const StudentRecord &learner : std::as_const(matching)) {
            // The guardian of a learner who left is told so, never let in as
            // if nothing changed.
            const QString absent = DatabaseManager::instance().personAbsence(
                PersonKind::Learner, learner.id, QStringLiteral("the parents' sign-in is closed"));
            if (!absent.isEmpty()) {
                forgiveFailedSignIns(address, target);
                if (!device.isEmpty())
                    forgiveFailedSignIns(device, target);
                writeHttpResponse(
                    socket, 403, "Forbidden", kLanJsonContentType, refusalBody(lanErrorBody(absent)));
                return;
            }
            forgiveFailedSignIns(address, target);
            if (!device.isEmpty())
                forgiveFailedSignIns(device, target);
            // Spent by a try at another desk at the same moment: it lets in once.
            const CodeSpend spend = spendEnrolmentCode(
                enrolmentHash, QStringLiteral("the parents of %1").arg(learner.admissionNo));
            if (spend != CodeSpend::Spent) {
                if (spend == CodeSpend::Unwritten)
                    busy();
                else
                    refuse(codeUsed);
                return;
            }
            QJsonObject reply;
            reply.insert(QStringLiteral("ok"), true);
            reply.insert(QStringLiteral("token"), issueParentToken(learner.admissionNo, learner.id, phone));
            reply.insert(
                QStringLiteral("device_token"), m_deviceTokens.issue(target, credential, presented, now));
            reply.insert(QStringLiteral("role"), QStringLiteral("Parent"));
            reply.insert(QStringLiteral("username"), learner.admissionNo);
            reply.insert(QStringLiteral("full_name"),
                learner.guardianName.trimmed().isEmpty() ? QStringLiteral("%1 Guardian").arg(learner.fullName)
                                                         : learner.guardianName);
            reply.insert(QStringLiteral("student_id"), learner.id);
            reply.insert(QStringLiteral("student_name"), learner.fullName);
            schoolContextJson(reply);
            answer(reply);
            return;
        }
        refuse(QStringLiteral("No learner matched that Admission No and registered guardian phone."));
        return;
    }

    if (!pairing.isEmpty()) {
        // Each code the desk makes is a target of its own: a new code starts
        // with none of the old one's failures.
        const QString target = signInTarget(LanTokenKind::Paired, QString());
        const QByteArray credential = deviceCredential(LanTokenKind::Paired, lan::pairedAdminUser(), {});
        const QString device = judgeBy(target, credential);
        if (isBlocked(device, target, SignInFailures::Target::Existing)) {
            refuse(blocked);
            return;
        }
        // Counted before it is compared, as every try is (see above).
        if (!recordFailure(
                device, target, SignInFailures::Target::Existing, QStringLiteral("the Staff Access Code"))) {
            busy();
            return;
        }
        const QString expected = pairingToken();
        if (expected.isEmpty() || !SecurityUtils::constantTimeEquals(pairing.toUtf8(), expected.toUtf8())) {
            refuse(QStringLiteral("Invalid workstation pairing token."));
            return;
        }
        forgiveFailedSignIns(address, target);
        if (!device.isEmpty())
            forgiveFailedSignIns(device, target);
        const CodeSpend spend = spendEnrolmentCode(enrolmentHash, QStringLiteral("the Staff Access Code"));
        if (spend != CodeSpend::Spent) {
            if (spend == CodeSpend::Unwritten)
                busy();
            else
                refuse(codeUsed);
            return;
        }
        QJsonObject reply;
        reply.insert(QStringLiteral("ok"), true);
        reply.insert(QStringLiteral("token"), issuePairedToken());
        // Bound to the code as it is now (pairingToken() may just have made it).
        reply.insert(QStringLiteral("device_token"),
            m_deviceTokens.issue(
                target, deviceCredential(LanTokenKind::Paired, lan::pairedAdminUser(), {}), presented, now));
        reply.insert(QStringLiteral("role"), lan::pairedAdminRole());
        answer(reply);
        return;
    }

    // Staff sign in under the same limits; the desktop's own signed-in user
    // stays who it is, and the desktop's lockout is not touched. Every
    // refusal reads the same, so that nobody learns from it which names are
    // accounts, which are disabled and which are locked; only the right
    // password of an account still on the school's first-sign-in password
    // hears that it must be changed at the school computer.
    const QString target = signInTarget(LanTokenKind::Staff, username);
    DatabaseManager &db = DatabaseManager::instance();
    const DatabaseManager::RemoteSignIn attempt = db.readRemoteSignIn(username);
    // A name that is no account is counted apart: a crowd making names up
    // never fills the count of the accounts that exist.
    const SignInFailures::Target kind
        = attempt.nameTaken ? SignInFailures::Target::Existing : SignInFailures::Target::MadeUp;
    const QString device = attempt.account.id > 0
        ? judgeBy(target, deviceCredential(LanTokenKind::Staff, attempt.account.username, {}))
        : QString();
    if (isBlocked(device, target, kind)) {
        refuse(blocked);
        return;
    }
    // The queue holds its places by identity: a phone that proves it signed
    // in to this account before (its device token, a one-time code) takes
    // the place of the newest try that proves nothing when its network's
    // places are taken, and such a try has no identity to hold one by.
    // The places are held by the account the proof is of, never by the
    // proof: every sign-in hands out a device token, and one who knows an
    // account's password gathers as many as they like, each of which would
    // hold places of its own, until the network's were all held for one
    // account and another account's signed-in phone was turned away.
    const PasswordChecks::Try attemptInQueue{
        PasswordChecks::groupOf(address), device.isEmpty() ? QString() : target};
    // Past the checks' queue the try is not made: told to ask again, with
    // nothing counted against anyone.
    if (!m_passwordChecks.hasRoom(attemptInQueue)) {
        writeHttpResponse(socket, 503, "Service Unavailable", kLanJsonContentType,
            lanErrorBody(
                QStringLiteral("The school computer is busy with other sign-ins. Try again in a moment.")),
            1);
        return;
    }
    // Counted as a failure until it succeeds, so that tries sent at once,
    // all waiting on their checks, count as well; a try the school file
    // could not count (another desk holding its write past the wait) is not
    // made, so no desk's budget is passed by.
    if (!recordFailure(device, target, kind, username.toLower())) {
        busy();
        return;
    }
    const quint64 generation = db.openGeneration();
    const QByteArray stamp = db.credentialStamp(attempt.account.username);
    // The key derivation takes tens of milliseconds: it runs on a thread of
    // its own while the window and the other clients go on.
    // A few run at once, at idle priority, the others queued by network (see
    // PasswordChecks): a crowd of tries never takes the window's core.
    auto outcome = std::make_shared<std::pair<bool, bool>>(false, false); // matched, needs a new hash
    const QString group = attemptInQueue.group;
    const auto check = [outcome, password, hash = attempt.hash, salt = attempt.salt] {
        outcome->first = SecurityUtils::verifyPassword(password, hash, salt, &outcome->second);
        spendUpToTheCurrentCount(password, hash);
    };
    setAwaiting(socket, true);
    const bool queued = m_passwordChecks.submit(
        attemptInQueue, check,
        [this, guard = QPointer<QTcpSocket>(socket), attempt, password, generation, stamp, address, target,
            device, presented, outcome, enrolmentHash, refusalBody, group] {
            // Every failure without a proof slows its network alike, at a
            // name that is an account or one that is none; the right
            // password of an account that may not sign in (switched off,
            // locked) is refused as a wrong one is, and slows it as much, or
            // the network's next wait would tell the crowd it was right.
            if (device.isEmpty() && !(outcome->first && attempt.usable))
                m_passwordChecks.unprovenFailed(group);
            // A school being replaced, or another file opened meanwhile,
            // hears the same 503 as every other request, and nothing of the
            // sign-in is written to it; while another action's transaction
            // is open the sign-in waits for its end (or is told to ask again).
            resumeAfterWait(guard, generation,
                [this, guard, attempt, password, stamp, address, target, device, presented, outcome,
                    enrolmentHash, refusalBody] {
                    DatabaseManager &db = DatabaseManager::instance();
                    UserAccount account;
                    QString error;
                    // The account changed while the password was checked: the check
                    // no longer speaks for it.
                    const bool current = db.credentialStamp(attempt.account.username) == stamp;
                    // The one-time code this try came by was spent (by a try sent
                    // at the same moment), replaced or dropped while the password
                    // was checked: it lets in once, and no longer speaks for this one.
                    if (!enrolmentHash.isEmpty() && !enrolmentCodeHeld(enrolmentHash)) {
                        writeHttpResponse(guard, 401, "Unauthorized", kLanJsonContentType,
                            refusalBody(
                                lanErrorBody(QStringLiteral("This one-time sign-in code was used already. "
                                                            "Ask at the school computer."))));
                        return;
                    }
                    if (!current
                        || !db.finishRemoteSignIn(
                            attempt, password, outcome->first, outcome->second, &account, &error)) {
                        // The store words the refusal: the same for every wrong
                        // credential, or the request to change the password at the
                        // school computer when the account must change it; the
                        // portal reads that one from its own field.
                        QJsonObject refusal = QJsonDocument::fromJson(
                            lanErrorBody(
                                error.isEmpty() ? QStringLiteral("Invalid username or password.") : error))
                                                  .object();
                        if (current
                            && DatabaseManager::remoteSignInNeedsPasswordChange(attempt, outcome->first))
                            refusal.insert(QStringLiteral("password_change_required"), true);
                        writeHttpResponse(guard, 401, "Unauthorized", kLanJsonContentType,
                            refusalBody(QJsonDocument(refusal).toJson(QJsonDocument::Compact)));
                        return;
                    }
                    forgiveFailedSignIns(address, target);
                    if (!device.isEmpty())
                        forgiveFailedSignIns(device, target);
                    // Held when the check ended, and spent by a try at another
                    // desk since: only the desk whose spend took it lets in.
                    const CodeSpend spend = spendEnrolmentCode(enrolmentHash, account.username.toLower());
                    if (spend == CodeSpend::Unwritten) {
                        writeHttpResponse(guard, 503, "Service Unavailable", kLanJsonContentType,
                            lanErrorBody(QStringLiteral(
                                "The school computer is busy with other sign-ins. Try again in a moment.")),
                            1);
                        return;
                    }
                    if (spend == CodeSpend::Gone) {
                        writeHttpResponse(guard, 401, "Unauthorized", kLanJsonContentType,
                            refusalBody(
                                lanErrorBody(QStringLiteral("This one-time sign-in code was used already. "
                                                            "Ask at the school computer."))));
                        return;
                    }
                    QJsonObject reply;
                    reply.insert(QStringLiteral("ok"), true);
                    reply.insert(QStringLiteral("token"), issueSessionToken(account.username, account.role));
                    // Bound to the credential as the sign-in left it (a rehash of an
                    // older hash changes it).
                    reply.insert(QStringLiteral("device_token"),
                        m_deviceTokens.issue(target,
                            deviceCredential(LanTokenKind::Staff, account.username, {}), presented,
                            Clock::nowUtc().toSecsSinceEpoch()));
                    reply.insert(QStringLiteral("role"), account.role);
                    reply.insert(QStringLiteral("username"), account.username);
                    reply.insert(QStringLiteral("full_name"), account.fullName);
                    schoolContextJson(reply);
                    writeHttpResponse(guard, 200, "OK", kLanJsonContentType,
                        QJsonDocument(reply).toJson(QJsonDocument::Compact));
                });
        },
        // A client that hung up while its try waited hears nothing: its
        // check is never run and its place is given back at once.
        [guard = QPointer<QTcpSocket>(socket)] {
            return guard && guard->state() == QAbstractSocket::ConnectedState;
        },
        // Its place went to a phone with an identity: it is told to ask
        // again, as a try past the queue is. Its failure stays counted, as
        // every try's is until it succeeds.
        [this, guard = QPointer<QTcpSocket>(socket)] {
            if (!setAwaiting(guard, false))
                return;
            writeHttpResponse(guard, 503, "Service Unavailable", kLanJsonContentType,
                lanErrorBody(QStringLiteral(
                    "The school computer is busy with other sign-ins. Try again in a moment.")),
                1);
        });
    Q_ASSERT(queued);
    (void)queued;
}

QString SchoolLanServer::signInTarget(LanTokenKind kind, const QString &name) const
{
    switch (kind) {
    // Failures count against the identity, however it was spelt.
    case LanTokenKind::Staff:
        return QStringLiteral("account\x1f") + identityKey(IdentityKind::Username, name);
    case LanTokenKind::Parent:
        return QStringLiteral("learner\x1f") + identityKey(IdentityKind::AdmissionNumber, name);
    case LanTokenKind::Paired:
        // Each code the desk makes is a target of its own: a new code starts
        // with none of the old one's failures.
        return QStringLiteral("pairing\x1f")
            + QString::number(DatabaseManager::instance().pairingCodeVersion());
    }
    return QString();
}

namespace {

// Letters and digits nobody reads as another (no 0/O, 1/I/L): ten of them
// are about 49 bits, read aloud or typed from the desk's screen.
const char kEnrolmentAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

QByteArray enrolmentHashOf(const QString &code)
{
    QString plain;
    for (const QChar c : code) {
        if (c.isLetterOrNumber())
            plain.append(c.toUpper());
    }
    if (plain.size() != 10)
        return QByteArray();
    return QCryptographicHash::hash(plain.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

QString SchoolLanServer::issueEnrolmentCode(LanTokenKind kind, const QString &name, QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QString();
    };
    // A code is a way into an account past its password (the Principal's
    // too): only a head hands one out, whoever reaches this call.
    QString notAllowed;
    if (!db.actingUserMay(RoleAccess::isHeadRole, &notAllowed))
        return refuse(notAllowed);
    if (!m_closedNotice.isEmpty())
        return refuse(QStringLiteral("The portal is closed."));
    if ((kind == LanTokenKind::Staff && db.readRemoteSignIn(name.trimmed()).account.id <= 0)
        || (kind == LanTokenKind::Parent
            && (name.trimmed().isEmpty() || db.guardianContactsOf(name.trimmed()).isEmpty())))
        return refuse(QStringLiteral("No staff account is named %1.").arg(name.trimmed()));
    const QString target = signInTarget(kind, name);
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    const QByteArray random = SecurityUtils::randomBytes(10);
    if (random.size() != 10)
        return refuse(QStringLiteral("The code could not be made."));
    QString code;
    for (const char byte : random)
        code.append(QLatin1Char(kEnrolmentAlphabet[quint8(byte) % (sizeof kEnrolmentAlphabet - 1)]));
    const QSqlDatabase database = QSqlDatabase::database(db.connectionName(), false);
    const BookkeepingRows bookkeeping;
    TransactionGuard tx(database);
    QString failure;
    const auto stored = [&] {
        if (!tx.started(&failure))
            return false;
        QSqlQuery q(database);
        // One code per target, and a bounded few in all: the lapsed go
        // first (by this desk's clock), then those that lapse soonest.
        q.prepare(QStringLiteral("DELETE FROM lan_enrolment_codes WHERE target = ? OR expires <= ?"));
        q.addBindValue(target);
        q.addBindValue(now);
        if (!q.exec())
            return false;
        q.prepare(QStringLiteral("DELETE FROM lan_enrolment_codes WHERE rowid IN (SELECT rowid FROM "
                                 "lan_enrolment_codes ORDER BY expires DESC LIMIT -1 OFFSET ?)"));
        q.addBindValue(kMaxEnrolmentCodes - 1);
        if (!q.exec())
            return false;
        q.prepare(
            QStringLiteral("INSERT INTO lan_enrolment_codes (code_hash, target, expires) VALUES (?, ?, ?)"));
        q.addBindValue(enrolmentHashOf(code));
        q.addBindValue(target);
        q.addBindValue(now + kEnrolmentLifetimeSeconds);
        if (!q.exec()) {
            failure = q.lastError().text();
            return false;
        }
        return true;
    };
    if (!stored())
        return refuse(QStringLiteral("No code was issued: it could not be stored (%1).").arg(failure));
    // A code is a way into the account past its password: it exists only
    // with its entry in the activity log, naming who issued it and for
    // whom, never the code.
    const QString whom = kind == LanTokenKind::Staff ? QStringLiteral("the account %1").arg(name.trimmed())
        : kind == LanTokenKind::Parent
        ? QStringLiteral("the parents of %1").arg(name.trimmed())
        : QStringLiteral("the Staff Access Code (%1)").arg(lan::pairedAdminUser());
    if (!db.logAudit(QStringLiteral("LAN_ENROLMENT_ISSUED"),
            QStringLiteral("%1 issued a one-time sign-in code for %2").arg(actingHeadName(), whom)))
        return refuse(QStringLiteral("No code was issued: the activity log could not record it."));
    if (!tx.commit(&failure))
        return refuse(QStringLiteral("No code was issued: it could not be stored (%1).").arg(failure));
    return code.left(5) + QLatin1Char('-') + code.mid(5);
}

bool SchoolLanServer::enrolmentCodeStands(const QString &code) const
{
    const QByteArray key = enrolmentHashOf(code);
    if (key.isEmpty())
        return false;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName(), false));
    q.prepare(QStringLiteral("SELECT expires FROM lan_enrolment_codes WHERE code_hash = ?"));
    q.addBindValue(key);
    return q.exec() && q.next() && q.value(0).typeId() == QMetaType::LongLong
        && expiryStands(
            q.value(0).toLongLong(), Clock::nowUtc().toSecsSinceEpoch(), kEnrolmentLifetimeSeconds);
}

bool SchoolLanServer::enrolmentCodeHeld(const QByteArray &hash) const
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName(), false));
    q.prepare(QStringLiteral("SELECT 1 FROM lan_enrolment_codes WHERE code_hash = ?"));
    q.addBindValue(hash);
    return q.exec() && q.next();
}

int SchoolLanServer::crowdGuessing(LanTokenKind kind, const QString &name) const
{
    return addressesAtLimit(signInTarget(kind, name), Clock::nowUtc().toSecsSinceEpoch());
}

QString SchoolLanServer::enrolmentKey(
    const QString &target, const QString &code, qint64 now, QByteArray *hash)
{
    hash->clear();
    if (code.isEmpty() || code.size() > 64)
        return QString();
    const QByteArray key = enrolmentHashOf(code);
    if (key.isEmpty())
        return QString();
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName(), false));
    q.prepare(QStringLiteral("SELECT target, expires FROM lan_enrolment_codes WHERE code_hash = ?"));
    q.addBindValue(key);
    // Another target's code is no code here: it is not spent by the try.
    // Nor is a row the file holds in another form.
    if (!q.exec() || !q.next() || q.value(0).toString() != target
        || q.value(1).typeId() != QMetaType::LongLong)
        return QString();
    const qint64 expires = q.value(1).toLongLong();
    q.finish();
    const QString device = QStringLiteral("enrolment\x1f") + QString::fromLatin1(key.toHex());
    const SharedSignInFailures::Budget budget = deviceBudget(device, now);
    if (!expiryStands(expires, now, kEnrolmentLifetimeSeconds)
        || budget == SharedSignInFailures::Budget::Spent) {
        const BookkeepingRows bookkeeping;
        q.prepare(QStringLiteral("DELETE FROM lan_enrolment_codes WHERE code_hash = ?"));
        q.addBindValue(key);
        (void)q.exec();
        return QString();
    }
    *hash = key;
    return device;
}

SchoolLanServer::CodeSpend SchoolLanServer::spendEnrolmentCode(const QByteArray &hash, const QString &name)
{
    if (hash.isEmpty())
        return CodeSpend::Spent;
    // Spent at every desk at once: only the desk whose delete took the row
    // lets in by it and tells of it.
    const BookkeepingRows bookkeeping;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName(), false));
    q.prepare(QStringLiteral("DELETE FROM lan_enrolment_codes WHERE code_hash = ?"));
    q.addBindValue(hash);
    if (!q.exec())
        return CodeSpend::Unwritten;
    if (q.numRowsAffected() < 1)
        return CodeSpend::Gone;
    // Whoever used it, the desk hears it: an owner who did not knows the
    // code was read by another.
    const QString line = QStringLiteral("the one-time sign-in code for %1 was used").arg(name);
    (void)DatabaseManager::instance().logAudit(QStringLiteral("LAN_ENROLMENT_USED"), line);
    emit signInsGuessed(line);
    return CodeSpend::Spent;
}

} // namespace orvanta
