#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <array>

namespace orvanta {

// The portal's device tokens: a phone that signed in to an account (a
// learner's parent sign-in, the pairing code) is handed a random token for
// that target, and a later try that presents it is judged by that device's
// own failures alone, so that others guessing at the target never shut its
// owner out. The store keeps only a hash of each token, with the credential
// it was issued under (a keyed digest of the password, the guardian phone or
// the pairing code with their versions): a token is good only while that
// credential stands, so a change of password (or phone, or code) revokes
// every token of the target; opening another school file empties the store.
// Only a success adds a token, so the targets are the school's own; each
// keeps its newest kMaxPerTarget tokens, and the store its most recently used
// kMaxTargets targets.
class DeviceTokens
{
public:
    static constexpr qsizetype kMaxPerTarget = 16;
    static constexpr qsizetype kMaxTargets = 16384;
    // A presented token longer than this is no token (ours are 43 characters).
    static constexpr qsizetype kMaxTokenLength = 128;

    // The bound on targets is a seam for tests and the benchmark.
    explicit DeviceTokens(qsizetype maxTargets = kMaxTargets);

    // A new token for the target under the credential as it is now, or the
    // presented one when it is already the target's (its owner keeps it).
    [[nodiscard]] QString issue(
        const QString &target, const QByteArray &credential, const QString &presented, qint64 now);
    // The key a presented token's failures are counted under, when it is one
    // of the target's issued under the credential as it is now; empty
    // otherwise (no token, a made-up or foreign one, a revoked one), and the
    // try then shares the target's budget.
    [[nodiscard]] QString deviceKey(
        const QString &target, const QString &presented, const QByteArray &credential, qint64 now);
    void clear();

    qsizetype targetsKept() const { return m_byTarget.size(); }
    qsizetype tokensKept() const;

private:
    // A token's SHA-256 in place: 40 bytes a token, whatever the heap.
    struct Entry
    {
        std::array<char, 32> hash{};
        qint64 lastUsed = 0;
    };
    // Every token of a target is of the credential it holds: issuing under
    // another one drops the others first.
    struct Tokens
    {
        QByteArray credential;
        QList<Entry> entries;
        qint64 lastUsed = 0;
    };

    static std::array<char, 32> hashOf(const QString &token);
    void makeRoomForTarget();

    qsizetype m_maxTargets;
    QHash<QString, Tokens> m_byTarget;
};

} // namespace orvanta
