// SMS dispatch against the large school: 5,000 numbers through a batching
// provider (MSpace's request, 100 numbers each) at an HTTP peer on the
// loopback should make exactly 50 requests and log 5,000 notices, in under
// 250 ms. The peer runs on the benchmark's own thread: the dispatch serves it
// from its nested wait, as the program serves its LAN clients.
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "fixture/BenchSupport.h"
#include "support/HttpPeer.h"

#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

constexpr int kNumbers = 5000;

int noticeRows()
{
    return bench::tableRowCount(QStringLiteral("parent_notices"));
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
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsEndpoint.clear();
    config.smsApiKey = QStringLiteral("bench-key");
    config.smsUsername = QStringLiteral("lakeview");
    if (!gateways.setConfig(config)) {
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
        const bool ok = gateways.sendSmsBulk(numbers, message, &sent, &error);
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

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
