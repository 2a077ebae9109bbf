#include "core/database/DatabaseManager.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"

#include <QJsonDocument>
#include <QPointer>
#include <QThread>

#include <memory>
#include <utility>

namespace orvanta {

namespace {

QString loginText(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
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
    const QString address = clientAddress(socket);
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();

    const auto refuse = [this, socket](const QString &message) {
        writeHttpResponse(socket, 401, "Unauthorized", kLanJsonContentType, lanErrorBody(message));
    };
    const auto answer = [this, socket](QJsonObject reply) {
        writeHttpResponse(
            socket, 200, "OK", kLanJsonContentType, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    };
    // Each address gets a few tries per quarter hour, whatever it tries, and
    // each account, learner and the pairing code a few from all addresses
    // together: the pairing code and a guardian's phone are short secrets
    // with no account to lock, and a staff account's own lockout is the
    // desktop's alone. A success forgives only the failures of what
    // succeeded, so signing in as oneself between guesses at another
    // account buys no more guesses. A phone that presents its device token
    // of the target is judged by its own failures alone: a crowd guessing at
    // the target never shuts its owner out.
    const QString blocked = QStringLiteral("Too many failed sign-in attempts. Try again in 15 minutes.");
    const auto isBlocked
        = [this, &address, now](const QString &device, const QString &target, SignInFailures::Target kind) {
              return device.isEmpty() ? signInBlocked(address, target, kind)
                                      : m_failedSignIns.deviceBlocked(device, now);
          };
    const auto recordFailure = [this, &address, now](const QString &device, const QString &target,
                                   SignInFailures::Target kind, const QString &name) {
        if (!device.isEmpty()) {
            m_failedSignIns.recordDevice(device, target, now);
            return;
        }
        recordFailedSignIn(address, target, kind);
        if (kind == SignInFailures::Target::Existing)
            tellIfGuessed(target, name);
    };

    if (mode == QLatin1String("parent")) {
        QString admissionNo = loginText(body, "admission_no").trimmed();
        if (admissionNo.isEmpty())
            admissionNo = username;
        const QString target = QStringLiteral("learner\x1f") + admissionNo.toLower();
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
            : deviceCredential(LanTokenKind::Parent, admissionNo.toLower(), learnerIds);
        const QString device = m_deviceTokens.deviceKey(target, presented, credential, now);
        if (isBlocked(device, target, kind)) {
            refuse(blocked);
            return;
        }
        QString phone = loginText(body, "guardian_phone").trimmed();
        if (phone.isEmpty())
            phone = password;
        const QString number = lan::guardianPhoneKey(phone);
        if (admissionNo.isEmpty() || number.isEmpty()) {
            refuse(QStringLiteral(
                "Enter the learner Admission No and guardian phone number (at least 6 digits)."));
            return;
        }
        for (const StudentRecord &learner : learners) {
            if (!lan::sameGuardianPhone(learner.guardianPhone, phone))
                continue;
            forgiveFailedSignIns(address, target);
            if (!device.isEmpty())
                forgiveFailedSignIns(device, target);
            QJsonObject reply;
            reply.insert(QStringLiteral("ok"), true);
            reply.insert(QStringLiteral("token"), issueParentToken(learner.admissionNo, learner.id));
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
        recordFailure(device, target, kind,
            QStringLiteral("the parents of %1")
                .arg(learners.isEmpty() ? admissionNo : learners.first().admissionNo));
        refuse(QStringLiteral("No learner matched that Admission No and registered guardian phone."));
        return;
    }

    if (!pairing.isEmpty()) {
        // Each code the desk makes is a target of its own: a new code starts
        // with none of the old one's failures.
        const QString target = QStringLiteral("pairing\x1f")
            + QString::number(DatabaseManager::instance().pairingCodeVersion());
        const QByteArray credential = deviceCredential(LanTokenKind::Paired, lan::pairedAdminUser(), {});
        const QString device = m_deviceTokens.deviceKey(target, presented, credential, now);
        if (isBlocked(device, target, SignInFailures::Target::Existing)) {
            refuse(blocked);
            return;
        }
        const QString expected = pairingToken();
        if (expected.isEmpty() || !SecurityUtils::constantTimeEquals(pairing.toUtf8(), expected.toUtf8())) {
            recordFailure(
                device, target, SignInFailures::Target::Existing, QStringLiteral("the Staff Access Code"));
            refuse(QStringLiteral("Invalid workstation pairing token."));
            return;
        }
        forgiveFailedSignIns(address, target);
        if (!device.isEmpty())
            forgiveFailedSignIns(device, target);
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
    const QString target = QStringLiteral("account\x1f") + username.toLower();
    DatabaseManager &db = DatabaseManager::instance();
    const DatabaseManager::RemoteSignIn attempt = db.readRemoteSignIn(username);
    // A name that is no account is counted apart: a crowd making names up
    // never fills the count of the accounts that exist.
    const SignInFailures::Target kind
        = attempt.nameTaken ? SignInFailures::Target::Existing : SignInFailures::Target::MadeUp;
    const QString device = attempt.account.id > 0 ? m_deviceTokens.deviceKey(target, presented,
                               deviceCredential(LanTokenKind::Staff, attempt.account.username, {}), now)
                                                  : QString();
    if (isBlocked(device, target, kind)) {
        refuse(blocked);
        return;
    }
    // Counted as a failure until it succeeds, so that tries sent at once,
    // all waiting on their checks, count as well.
    recordFailure(device, target, kind, username.toLower());
    const quint64 generation = db.openGeneration();
    const QByteArray stamp = db.credentialStamp(attempt.account.username);
    // The key derivation takes tens of milliseconds: it runs on a thread of
    // its own while the window and the other clients go on.
    auto outcome = std::make_shared<std::pair<bool, bool>>(false, false); // matched, needs a new hash
    QThread *check = QThread::create([outcome, password, hash = attempt.hash, salt = attempt.salt] {
        outcome->first = SecurityUtils::verifyPassword(password, hash, salt, &outcome->second);
    });
    connect(check, &QThread::finished, check, &QObject::deleteLater);
    setAwaiting(socket, true);
    connect(check, &QThread::finished, this,
        [this, guard = QPointer<QTcpSocket>(socket), attempt, password, generation, stamp, address, target,
            device, presented, outcome] {
            // A school being replaced, or another file opened meanwhile,
            // hears the same 503 as every other request, and nothing of the
            // sign-in is written to it; while another action's transaction
            // is open the sign-in waits for its end (or is told to ask again).
            resumeAfterWait(guard, generation,
                [this, guard, attempt, password, stamp, address, target, device, presented, outcome] {
                    DatabaseManager &db = DatabaseManager::instance();
                    UserAccount account;
                    QString error;
                    // The account changed while the password was checked: the check
                    // no longer speaks for it.
                    const bool current = db.credentialStamp(attempt.account.username) == stamp;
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
                            QJsonDocument(refusal).toJson(QJsonDocument::Compact));
                        return;
                    }
                    forgiveFailedSignIns(address, target);
                    if (!device.isEmpty())
                        forgiveFailedSignIns(device, target);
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
        });
    check->start();
}

} // namespace orvanta
