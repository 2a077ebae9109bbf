// SMS dispatch against the large school: 5,000 numbers through a batching
// provider (MSpace's request, 100 numbers each) at an HTTP peer on the
// loopback should make exactly 50 requests and log 5,000 notices, in under
// 250 ms. The dispatch runs off the benchmark's thread, as the program's
// sends do; the peer and the notices' writes run on the benchmark's own. The reading of
// one answer is measured beside it: an 8 MiB body in 1-byte chunks, and a
// head that arrives a byte at a time.
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/FeeReminders.h"
#include "core/gateways/HttpAnswerReader.h"
#include "fixture/BenchSupport.h"
#include "support/HttpPeer.h"
#include "support/OffThread.h"

#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

constexpr int kNumbers = 5000;

int noticeRows()
{
    return bench::tableRowCount(QStringLiteral("parent_notices"));
}

// The MSpace preset at its default endpoint, which the options point at the
// benchmark's own peer.
GatewayConfig mspaceConfig()
{
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsEndpoint.clear();
    config.smsApiKey = QStringLiteral("bench-key");
    config.smsUsername = QStringLiteral("lakeview");
    return config;
}

} // namespace

static void BM_SmsBulkThroughBatchingProvider(benchmark::State &state)
{
    if (!bench::openLargeSchoolCopy(state))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    test::HttpPeer peer;
    if (!peer.isListening()) {
        state.SkipWithError("the provider peer could not listen");
        return;
    }
    GatewayNetworkOptions options;
    options.defaultSmsEndpoint = peer.url(QStringLiteral("/smsapi/v2/sendtext"));
    CommunicationGatewayManager gateways(options);
    if (!gateways.setConfig(mspaceConfig())) {
        state.SkipWithError("the gateway configuration could not be stored");
        return;
    }
    QStringList numbers;
    for (int i = 0; i < kNumbers; ++i)
        numbers.append(QStringLiteral("07%1").arg(10000000 + i, 8, 10, QLatin1Char('0')));
    const QString message
        = QStringLiteral("Dear parent, Term 2 fees are due on Friday. Lakeview Junior Academy.");

    qint64 elapsedNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        peer.takeRequests();
        const int rowsBefore = noticeRows();
        bench::StepTimer timer;
        int sent = 0;
        QString error;
        const bool ok = test::sendOffThread(gateways,
            [&](CommunicationGatewayManager &g) { return g.sendSmsBulk(numbers, message, &sent, &error); });
        elapsedNs = timer.wallNs();
        cpuNs = timer.cpuNs();
        const int requests = int(peer.requests().size());
        const int rows = noticeRows() - rowsBefore;
        if (!ok || sent != kNumbers || requests != kNumbers / 100 || rows != kNumbers) {
            state.SkipWithError(qPrintable(QStringLiteral("sent %1, %2 requests, %3 rows: %4")
                                               .arg(sent)
                                               .arg(requests)
                                               .arg(rows)
                                               .arg(error)));
            break;
        }
        state.counters["requests"] = requests;
        state.counters["rows"] = rows;
    }
    bench::reportStep(state, "dispatch", elapsedNs, cpuNs);
    db.close();
}
BENCHMARK(BM_SmsBulkThroughBatchingProvider)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// Fee reminders, a personal text each (so one request each), to a gateway
// on the loopback that holds every request 2 s before it answers, serving
// any number at once. One at a time, 1,000 reminders took 1000 x 2 s, over
// 33 minutes. With the MSpace preset's bound of 8 in flight they take
// 1000 / 8 x 2 s = 250 s. Measured here on 200 reminders at the preset's
// bound (about 50 s) and, as the same run's baseline, 20 at bound 1 (about
// 40 s); the wall time grows linearly with the count at either bound
// (counter "per_1000_s": the figure for 1,000). Peak in flight is counted
// at the peer. Run on the shared 8-core build machine (load average 6 to
// 10, other builds running): 200 at bound 8 in 49.8 s, peak 8 (249 s per
// 1,000, about 4 minutes); 20 at bound 1 in 40.1 s, peak 1 (2,006 s per
// 1,000, the 33 minutes of one at a time). The send's own thread used
// 221 ms of CPU for the 200.
static void BM_FeeRemindersThroughTwoSecondGateway(benchmark::State &state)
{
    const int count = int(state.range(0));
    const int lowered = int(state.range(1));
    if (!bench::openLargeSchoolCopy(state))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    test::HttpPeer peer;
    if (!peer.isListening()) {
        state.SkipWithError("the provider peer could not listen");
        return;
    }
    peer.setResponder([](const test::HttpPeer::Request &) {
        test::HttpPeer::Reply reply;
        reply.body = R"({"status":"success"})";
        reply.delayMs = 2000;
        return reply;
    });
    GatewayNetworkOptions options;
    options.defaultSmsEndpoint = peer.url(QStringLiteral("/smsapi/v2/sendtext"));
    options.smsRequestsInFlight = lowered;
    CommunicationGatewayManager gateways(options);
    if (!gateways.setConfig(mspaceConfig())) {
        state.SkipWithError("the gateway configuration could not be stored");
        return;
    }
    QList<StudentRecord> learners;
    for (int i = 0; i < count; ++i) {
        StudentRecord learner;
        learner.admissionNo = QStringLiteral("R%1").arg(i, 4, 10, QLatin1Char('0'));
        learner.fullName = QStringLiteral("Reminded Learner %1").arg(i);
        learner.guardianPhone = QStringLiteral("07%1").arg(20000000 + i, 8, 10, QLatin1Char('0'));
        learner.feeBalance = 1000 + i;
        learners << learner;
    }
    FeeReminderOptions reminderOptions;
    reminderOptions.dueDate = QDate(2026, 5, 30);
    reminderOptions.schoolName = QStringLiteral("Lakeview Junior Academy");
    const FeeReminders::FeeReminderBatch batch = FeeReminders::prepare(learners, reminderOptions);

    qint64 elapsedNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        peer.takeRequests();
        bench::StepTimer timer;
        const FeeReminderOutcome outcome = test::sendOffThread(
            gateways, [&](CommunicationGatewayManager &g) { return FeeReminders::send(g, batch); });
        elapsedNs = timer.wallNs();
        cpuNs = timer.cpuNs();
        const int requests = int(peer.requests().size());
        if (outcome.smsSent != count || requests != count) {
            state.SkipWithError(qPrintable(QStringLiteral("sent %1 of %2 in %3 requests: %4")
                                               .arg(outcome.smsSent)
                                               .arg(count)
                                               .arg(requests)
                                               .arg(outcome.smsStatus)));
            break;
        }
        state.counters["messages"] = count;
        state.counters["peak_in_flight"] = peer.peakUnanswered();
        state.counters["wall_s"] = double(elapsedNs) / 1e9;
        state.counters["per_1000_s"] = double(elapsedNs) / 1e9 / count * 1000;
    }
    bench::reportStep(state, "dispatch", elapsedNs, cpuNs);
    db.close();
}
BENCHMARK(BM_FeeRemindersThroughTwoSecondGateway)
    ->ArgNames({"reminders", "bound"})
    ->Args({200, 0})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A provider's answer read as it arrives: an 8 MiB body in 1-byte chunks
// (48 MiB on the wire, the bound's worst framing), handed to the reader in
// socket reads of the size given. Each byte is looked at once, so the cost
// follows the bytes, not the bytes times the reads (the reader that split
// the whole buffer again on every read took 785 ms here).
static void BM_AnswerOf8MiBIn1ByteChunks(benchmark::State &state)
{
    const qsizetype readSize = state.range(0);
    const QByteArray body(HttpAnswerReader::kLongestBody, 'x');
    QByteArray wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    wire.reserve(body.size() * 6 + 64);
    for (const char c : body) {
        wire += "1\r\n";
        wire += c;
        wire += "\r\n";
    }
    wire += "0\r\n\r\n";
    qint64 elapsedNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        bench::StepTimer timer;
        HttpAnswerReader reader;
        for (qsizetype at = 0; at < wire.size(); at += readSize)
            reader.feed(QByteArray::fromRawData(wire.constData() + at, qMin(readSize, wire.size() - at)));
        elapsedNs = timer.wallNs();
        cpuNs = timer.cpuNs();
        if (reader.state() != HttpAnswerReader::State::Whole || reader.body().size() != body.size()) {
            state.SkipWithError("the answer was not read whole");
            break;
        }
    }
    state.counters["wire_MiB"] = double(wire.size()) / (1024 * 1024);
    bench::reportStep(state, "read", elapsedNs, cpuNs);
}
BENCHMARK(BM_AnswerOf8MiBIn1ByteChunks)
    ->Arg(1)
    ->Arg(64)
    ->Arg(16 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// A head that comes a byte at a time up to its 64 KiB bound, as from a
// server that writes a header line a millisecond: the search for its end
// resumes where it stopped.
static void BM_HeadOneByteAtATime(benchmark::State &state)
{
    QByteArray wire = "HTTP/1.1 200 OK\r\n";
    while (wire.size() < HttpAnswerReader::kLongestHead - 64)
        wire += "X-Pad: " + QByteArray(40, 'p') + "\r\n";
    wire += "Content-Length: 2\r\n\r\nok";
    qint64 elapsedNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        bench::StepTimer timer;
        HttpAnswerReader reader;
        for (qsizetype at = 0; at < wire.size(); ++at)
            reader.feed(QByteArray::fromRawData(wire.constData() + at, 1));
        elapsedNs = timer.wallNs();
        cpuNs = timer.cpuNs();
        if (reader.state() != HttpAnswerReader::State::Whole) {
            state.SkipWithError("the answer was not read whole");
            break;
        }
    }
    bench::reportStep(state, "read", elapsedNs, cpuNs);
}
BENCHMARK(BM_HeadOneByteAtATime)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(3));

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
