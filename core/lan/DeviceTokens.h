#pragma once

#include <QByteArray>
#include <QString>

namespace orvanta {

// The portal's device tokens: a phone that signed in to an account (a
// learner's parent sign-in, the pairing code) is handed a random token for
// that target, and a later try that presents it is judged by that device's
// own failures alone, so that others guessing at the target never shut its
// owner out. The tokens are kept with the school they were issued on (the
// open school's lan_device_tokens table), so a restart of the program or a
// reopen of the school keeps them; a school restored from a backup starts
// with none (the restore empties the table of the file it puts in place).
//
// The table keeps only the SHA-256 of each token, with the binding to the
// credential it was issued under: a digest, keyed with a random key of the
// school's own, of the credential's version stamps (never of a short secret
// such as the pairing code, which the file would then let anyone try offline).
// A token is good only while that credential stands, so a change of password
// (or phone, or code) revokes every token of the target, judged at use.
// Only a success adds a token, so the targets are the school's own; each
// keeps its newest kMaxPerTarget tokens, and the table its most recently used
// kMaxTargets targets. A try with no token, or with one the table does not
// hold, writes nothing.
class DeviceTokens
{
public:
    static constexpr qsizetype kMaxPerTarget = 16;
    static constexpr qsizetype kMaxTargets = 16384;
    // A presented token longer than this is no token (ours are 43 characters).
    static constexpr qsizetype kMaxTokenLength = 128;
    // A token's last use is written at most this often: a phone signing in
    // again and again costs no write each time.
    static constexpr qint64 kUseResolutionSeconds = 60;

    // The bound on targets is a seam for tests and the benchmark.
    explicit DeviceTokens(qsizetype maxTargets = kMaxTargets);

    // A new token for the target under the credential as it is now (`stamp`,
    // the credential's version stamp, see SchoolLanServer), or the presented
    // one when it is already the target's (its owner keeps it). Empty when it
    // cannot be kept (a school that cannot be written): the sign-in stands,
    // without a token.
    [[nodiscard]] QString issue(
        const QString &target, const QByteArray &stamp, const QString &presented, qint64 now) const;
    // The key a presented token's failures are counted under, when it is one
    // of the target's issued under the credential as it is now; empty
    // otherwise (no token, a made-up or foreign one, a revoked one), and the
    // try then shares the target's budget.
    [[nodiscard]] QString deviceKey(
        const QString &target, const QString &presented, const QByteArray &stamp, qint64 now) const;

    // Drops a token of the target (one whose own failures reached their
    // limit): its phone signs in as a new one from then on.
    void drop(const QString &target, const QString &presented) const;

    qsizetype targetsKept() const;
    qsizetype tokensKept() const;

private:
    // The keyed digest a target's rows are bound with; empty when the school
    // has no key yet and `make` is false, or when none can be made.
    static QByteArray binding(const QByteArray &stamp, bool make);
    [[nodiscard]] bool makeRoomForTarget(const QString &target) const;

    qsizetype m_maxTargets;
};

} // namespace orvanta
