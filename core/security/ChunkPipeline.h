#pragma once

#include <QtGlobal>

#include <functional>

namespace orvanta {

// Carries a stream of bytes through three stages at once: one thread fills
// pieces (reads a file), the calling thread transforms them in order (the
// cipher), one thread drains them (writes a file). The stages meet on queues
// of a few pieces of 1 MiB that circulate, so memory stays bounded whatever
// the stream's length and the slowest stage sets the pace. Internal to the
// security layer.
namespace ChunkPipeline {

constexpr qsizetype kPieceLength = qsizetype(1) << 20;

enum class Failure { None, Fill, Transform, Drain };

// Each function gets one piece: its bytes, their number and the offset of
// the first in the stream. `fill` may be empty: the transform then gets
// uninitialised pieces and produces their bytes itself (from a buffer in
// memory, say). The first failing stage stops the others; its kind comes back.
using Fill = std::function<bool(char *piece, qsizetype length, qint64 offset)>;
using Transform = std::function<bool(char *piece, qsizetype length, qint64 offset)>;
using Drain = std::function<bool(const char *piece, qsizetype length)>;

Failure run(qint64 length, const Fill &fill, const Transform &transform, const Drain &drain);

} // namespace ChunkPipeline

} // namespace orvanta
