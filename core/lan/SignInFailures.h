#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace orvanta {

// The portal's failed sign-ins within the window, counted per client address
// and per target (an account, a learner, the pairing code) in two tables of
// their own. An address that has failed kMaxPerAddress times, whatever it
// tried, is refused until its failures age out; a target that has failed
// kMaxPerTarget times from any addresses may then be tried once per
// kTargetRetrySeconds, so that guesses spread over many phones are slowed as
// well. A success forgives the address only its failures at the target that
// succeeded.
//
// Both tables are bounded. A full table makes room by dropping what has aged
// out, then the key with the fewest failures (the least recent among
// equals): the failures of one address never push out the count of a
// target another address is guessing at, since a target being guessed at
// holds more failures than any one address can make; only a crowd that gives
// a whole table's worth of other targets as many failures each could, and it
// spends the limits of all its addresses doing so.
class SignInFailures
{
public:
    static constexpr int kMaxPerAddress = 5;
    static constexpr int kMaxPerTarget = 10;
    static constexpr qint64 kWindowSeconds = 900;
    static constexpr qint64 kTargetRetrySeconds = 60;
    static constexpr qsizetype kMaxAddresses = 4096;
    static constexpr qsizetype kMaxTargets = 4096;

    // Whether a sign-in from the address at the target is refused at `now`
    // (seconds since the epoch).
    bool blocked(const QString &address, const QString &target, qint64 now);
    void record(const QString &address, const QString &target, qint64 now);
    void forgive(const QString &address, const QString &target);

    qsizetype addressesKept() const { return m_byAddress.size(); }
    qsizetype targetsKept() const { return m_byTarget.size(); }

private:
    struct Failure
    {
        qint64 at = 0;
        QString other; // the target in the address table, the address in the target table
    };
    using Table = QHash<QString, QList<Failure>>;

    static void dropAged(QList<Failure> &failures, qint64 now);
    static int liveCount(const Table &table, const QString &key, qint64 now, qint64 *latest = nullptr);
    static void add(
        Table &table, qsizetype bound, qsizetype kept, const QString &key, const QString &other, qint64 now);

    Table m_byAddress;
    Table m_byTarget;
};

} // namespace orvanta
