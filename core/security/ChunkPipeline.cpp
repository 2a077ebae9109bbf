/*
 * Moves a stream of known length through up to three stages at once: fill and drain each on a
 * thread of their own, transform on the caller's. A fixed pool of buffers circulates between them
 * through queues, from free to filled to transformed and back to free, so memory stays bounded
 * however long the stream is. Without a fill callback the transform stage takes free buffers
 * itself. Each stage is one thread and the queues are first in, first out, so drain receives the
 * pieces in stream order. A failing stage stops all the queues, which lets the others end.
 */
#include "core/security/ChunkPipeline.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta::ChunkPipeline {

namespace {

// Enough pieces that every stage has one to work on while a fourth waits.
constexpr int kPipelinePieces = 4;

// A reusable buffer; length and offset are set anew for each slice of the stream it carries, and
// only the first `length` bytes belong to that slice.
struct PipelinePiece
{
    std::unique_ptr<char[]> bytes;
    qsizetype length = 0;
    qint64 offset = 0;
};

// A queue that a stopped pipeline empties at once: every waiting or later
// take gets nothing, so no stage waits for one that gave up.
class PipelinePieceQueue
{
public:
    void put(PipelinePiece *piece)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_pieces.push_back(piece);
        }
        // One wake-up is enough, since each queue has a single taking thread.
        m_ready.notify_one();
    }

    // Null once the queue is closed and empty, or stopped.
    PipelinePiece *take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return m_stopped || m_closed || !m_pieces.empty(); });
        // Stopped is tested first, so pieces still queued are dropped after a failure, while a
        // closed queue hands out its remainder before it gives null.
        if (m_stopped || m_pieces.empty())
            return nullptr;
        PipelinePiece *piece = m_pieces.front();
        m_pieces.pop_front();
        return piece;
    }

    // No more pieces will come; the ones queued are still taken.
    void close()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<PipelinePiece *> m_pieces;
    bool m_closed = false;
    bool m_stopped = false;
};

class PipelineRun
{
public:
    explicit PipelineRun(qint64 length)
        : m_length(length)
    {
        for (int i = 0; i < kPipelinePieces; ++i) {
            m_pool.push_back(std::make_unique<PipelinePiece>());
            m_pool.back()->bytes = std::make_unique<char[]>(size_t(kPieceLength));
            m_free.put(m_pool.back().get());
        }
    }

    ~PipelineRun()
    {
        // The pieces held plaintext on one side of the cipher.
        for (const auto &piece : m_pool)
            std::memset(piece->bytes.get(), 0, size_t(kPieceLength));
    }

    Failure go(const Fill &fill, const Transform &transform, const Drain &drain)
    {
        // The threads hold references to the callbacks and to this object, so both must be joined
        // before go() returns.
        std::thread drainer([this, &drain] { drainStage(drain); });
        std::thread filler;
        if (fill)
            filler = std::thread([this, &fill] { fillStage(fill, &m_filled); });
        transformStage(transform, fill ? &m_filled : nullptr);
        if (filler.joinable())
            filler.join();
        drainer.join();
        return m_failure.load();
    }

private:
    void fail(Failure failure)
    {
        // Only the first failure counts: the stops it causes are not failures.
        Failure none = Failure::None;
        // The failure is stored before the queues stop, and a later failure finds the value no
        // longer None and leaves it alone.
        m_failure.compare_exchange_strong(none, failure);
        m_free.stop();
        m_filled.stop();
        m_transformed.stop();
    }

    // Hands out the stream's pieces in order, each with its length and offset.
    bool nextSlice(PipelinePiece *piece, qint64 *position)
    {
        if (*position >= m_length)
            return false;
        piece->offset = *position;
        // The last piece may be short: a stream of kPieceLength + 10 bytes gives a full piece at
        // offset 0 and one of 10 bytes at offset kPieceLength.
        piece->length = qsizetype(qMin<qint64>(kPieceLength, m_length - *position));
        *position += piece->length;
        return true;
    }

    void fillStage(const Fill &fill, PipelinePieceQueue *out)
    {
        qint64 position = 0;
        while (position < m_length) {
            PipelinePiece *piece = m_free.take();
            if (!piece)
                break;
            nextSlice(piece, &position);
            if (!fill(piece->bytes.get(), piece->length, piece->offset)) {
                fail(Failure::Fill);
                break;
            }
            out->put(piece);
        }
        // Reached on every way out of the loop; without it the transform stage would wait forever
        // after the last piece.
        out->close();
    }

    void transformStage(const Transform &transform, PipelinePieceQueue *in)
    {
        qint64 position = 0;
        for (;;) {
            PipelinePiece *piece = nullptr;
            if (in) {
                piece = in->take();
            } else if (position < m_length) {
                // With no filler the piece arrives with whatever its last use left in it, so
                // transform has to produce the bytes itself.
                piece = m_free.take();
                if (piece)
                    nextSlice(piece, &position);
            }
            if (!piece)
                break;
            if (!transform(piece->bytes.get(), piece->length, piece->offset)) {
                fail(Failure::Transform);
                break;
            }
            m_transformed.put(piece);
        }
        // Ends the drain loop once the pieces already queued are written.
        m_transformed.close();
    }

    void drainStage(const Drain &drain)
    {
        while (PipelinePiece *piece = m_transformed.take()) {
            if (!drain(piece->bytes.get(), piece->length)) {
                fail(Failure::Drain);
                break;
            }
            // Returning the piece is what lets the first stage go on: put() does not block, so the
            // pool alone holds back a fast producer.
            m_free.put(piece);
        }
    }

    const qint64 m_length;
    // Owns the pieces for the whole run; the queues pass plain pointers, so a piece dropped on
    // failure is still freed here.
    std::vector<std::unique_ptr<PipelinePiece>> m_pool;
    PipelinePieceQueue m_free;
    PipelinePieceQueue m_filled;
    PipelinePieceQueue m_transformed;
    std::atomic<Failure> m_failure{Failure::None};
};

} // namespace

Failure run(qint64 length, const Fill &fill, const Transform &transform, const Drain &drain)
{
    // A negative length is reported as a fill failure, even when no fill callback was given, and
    // no callback runs.
    if (length < 0)
        return Failure::Fill;
    if (length == 0)
        return Failure::None;
    PipelineRun pipeline(length);
    return pipeline.go(fill, transform, drain);
}

} // namespace orvanta::ChunkPipeline
