// The reads a batch to guardians makes of the open notice rows of its road and period on the
// channel (DatabaseManager::openBatchNotices) taken into the batch's ledger (BatchLedger::remember),
// in a school whose log holds 50,000 closed rows beside them. "open" is how many rows the road's
// batch left open (a "send again" after a batch stopped near its end, or the last message of a
// batch under way).
// BM_ReadBeforeEachSend is the whole read of the open rows. It was made before every send (a
// result slip reads twice a message), so a batch of n slips cost about n^2: measured 2026-12-17
// on 8 shared cores (load 7-11), 0.022 ms with no open row, 0.57 ms with 500 open, 6.0 ms with
// 5,000 (5,000 slips: some 30 s of reads on the window's thread). A batch now makes it once, at
// its first send; measured again 2026-12-17 (load 15-20): 0.013 ms, 1.5 ms, 9.0 ms.
// BM_ClaimBeforeEachSend is what each later send makes instead (the rows written since the last
// read and the message's claim in one write transaction, the message's own row, the claim let
// go): 0.29 ms with no open row, 0.24 ms with 500, 0.35 ms with 5,000 (same run, load 15-20), flat
// in the open rows, so 5,000 slips spend about 3.5 s on it, nearly all of it the three commits.
// With another program writing the file all the while ("busy", a 2 ms write transaction every
// 3 ms), measured 2026-12-17 (load 27-29): 0.69 ms a send against 0.35-0.41 ms quiet; the mean
// hides the wait for the lock, which reaches the file's busy timeout (5 s) on the window's thread
// when another program holds the lock that long (the send then sends nothing and says so).
// Run: build/bench/bench_batchledger
#include "core/database/DatabaseManager.h"
#include "core/gateways/BatchLedger.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using orvanta::BatchLedger;
using orvanta::DatabaseManager;
using orvanta::MessageChannel;
using orvanta::ParentNoticeRecord;

namespace {

bool schoolWithRows(const QTemporaryDir &dir, int open)
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    if (!db.initialize(dir.filePath(QStringLiteral("school.db"))))
        return false;
    QList<ParentNoticeRecord> rows;
    for (int i = 0; i < 50000 + open; ++i) {
        ParentNoticeRecord notice;
        notice.noticeType = QStringLiteral("SMS_BROADCAST");
        notice.channel = QStringLiteral("SMS");
        notice.recipientName = notice.recipientContact = QStringLiteral("07%1").arg(i % 100000000, 8, 10, QLatin1Char('0'));
        notice.studentAdmission = QStringLiteral("ADM%1").arg(i);
        notice.title = QStringLiteral("Bulk SMS");
        notice.messageText = QStringLiteral("Dear Parent, a reminder of fees.");
        notice.status = QStringLiteral("SENT");
        notice.batchRoad = QStringLiteral("Result Slips");
        notice.batchPeriod = QStringLiteral("Term 1 2026");
        notice.batchOpen = i >= 50000;
        rows << notice;
    }
    return db.logParentNotices(rows);
}

void BM_ReadBeforeEachSend(benchmark::State &state)
{
    const int open = int(state.range(0));
    QTemporaryDir dir;
    if (!dir.isValid() || !schoolWithRows(dir, open)) {
        state.SkipWithError("the school could not be made");
        return;
    }
    BatchLedger ledger(QStringLiteral("Result Slips"), QStringLiteral("Term 1 2026"));
    for (auto _ : state) {
        bool ok = false;
        const QList<ParentNoticeRecord> rows = DatabaseManager::instance().openBatchNotices(
            ledger.roadName(), ledger.period(), QStringLiteral("SMS"), &ok);
        ledger.remember(MessageChannel::Sms, rows);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["open"] = open;
    DatabaseManager::instance().close();
}
BENCHMARK(BM_ReadBeforeEachSend)->ArgName("open")->Arg(0)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// The check each send of a batch makes now (CommunicationGatewayManager::claimBatchSend): after
// the batch's first read (above, once), the rows written since its last read and the claim of
// the one message it sends, in one write transaction, then the claim let go once the message's
// row is written. Each iteration writes one SENT row of the batch, as a slip sent by either desk
// would, so every read has a new row to take.
void BM_ClaimBeforeEachSend(benchmark::State &state)
{
    const int open = int(state.range(0));
    QTemporaryDir dir;
    if (!dir.isValid() || !schoolWithRows(dir, open)) {
        state.SkipWithError("the school could not be made");
        return;
    }
    // "busy": another program writes the school file all the while, a row of another road in
    // each short write transaction (2 ms under the lock, 1 ms between), as a desk sending
    // another road does; the claim waits its turn for the lock.
    QProcess writer;
    if (state.range(1) != 0) {
        writer.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sqlite3, sys, time\n"
                               "c = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)\n"
                               "end = time.time() + 300\n"
                               "while time.time() < end:\n"
                               "    c.execute('BEGIN IMMEDIATE')\n"
                               "    c.execute(\"INSERT INTO parent_notices (notice_type, channel, recipient_name, "
                               "recipient_contact, title, message_text, status, sent_at) VALUES ('SMS_BROADCAST', "
                               "'SMS', 'x', '0700000000', 'Bulk SMS', 'x', 'SENT', '2026-12-17 09:00:00')\")\n"
                               "    time.sleep(0.002)\n"
                               "    c.execute('COMMIT')\n"
                               "    time.sleep(0.001)\n"),
                dir.filePath(QStringLiteral("school.db"))});
        if (!writer.waitForStarted()) {
            state.SkipWithError("the other writer could not start");
            return;
        }
    }
    DatabaseManager &db = DatabaseManager::instance();
    BatchLedger ledger(QStringLiteral("Result Slips"), QStringLiteral("Term 1 2026"));
    bool ok = false;
    const QList<ParentNoticeRecord> first
        = db.openBatchNotices(ledger.roadName(), ledger.period(), QStringLiteral("SMS"), &ok);
    ledger.remember(MessageChannel::Sms, first);
    if (!first.isEmpty())
        ledger.setReadTo(MessageChannel::Sms, first.constLast().id);
    int next = 0;
    for (auto _ : state) {
        const orvanta::OutgoingMessage message{
            QStringLiteral("08%1").arg(next, 8, 10, QLatin1Char('0')), QStringLiteral("Slip"), QStringLiteral("NEW%1").arg(next)};
        ++next;
        qint64 readTo = ledger.readTo(MessageChannel::Sms);
        QList<orvanta::BatchClaim> others;
        const orvanta::BatchClaim claim = BatchLedger::claimOf(MessageChannel::Sms, message);
        const bool claimed = db.claimBatchMessages(ledger.roadName(), ledger.period(), QStringLiteral("SMS"),
            &readTo, ledger.desk(), false,
            [&](const QList<ParentNoticeRecord> &rows, QList<orvanta::BatchClaim> *) {
                ledger.remember(MessageChannel::Sms, rows);
                return ledger.sentBefore(MessageChannel::Sms, message) ? QList<orvanta::BatchClaim>()
                                                                       : QList<orvanta::BatchClaim>{claim};
            },
            [](const QString &written) { return BatchLedger::keyOf(MessageChannel::Sms, written); }, &others);
        ledger.setReadTo(MessageChannel::Sms, readTo);
        ParentNoticeRecord row;
        row.noticeType = QStringLiteral("SMS_BROADCAST");
        row.channel = QStringLiteral("SMS");
        row.recipientName = row.recipientContact = message.recipient;
        row.studentAdmission = message.about;
        row.title = QStringLiteral("Bulk SMS");
        row.messageText = message.text;
        row.status = QStringLiteral("SENT");
        row.batchRoad = ledger.roadName();
        row.batchPeriod = ledger.period();
        row.batchOpen = true;
        const bool written = db.logParentNotice(row);
        const bool released = db.releaseBatchClaims(
            ledger.roadName(), ledger.period(), QStringLiteral("SMS"), ledger.desk(), {claim});
        if (!claimed || !written || !released) {
            state.SkipWithError("the claim could not be made");
            break;
        }
    }
    state.counters["open"] = open;
    if (writer.state() != QProcess::NotRunning) {
        writer.kill();
        writer.waitForFinished();
    }
    DatabaseManager::instance().close();
}
BENCHMARK(BM_ClaimBeforeEachSend)
    ->ArgNames({"open", "busy"})
    ->Args({0, 0})
    ->Args({500, 0})
    ->Args({5000, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
