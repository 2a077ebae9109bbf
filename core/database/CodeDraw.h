#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace orvanta {

// Draws codes until one is free in `table`.`column` (both fixed names from
// the program, never outside input). `draw` gets the attempt number from 0
// and returns a candidate, or an empty text when it cannot make one. Used for
// the random and time-based codes handed out to people, so that a collision
// draws again instead of failing or overwriting another row. Returns the free
// code, or an empty text with `error` set after `maxAttempts` taken codes, a
// failed draw or a failed lookup.
QString drawFreeCode(const QSqlDatabase &db, const char *table, const char *column,
    const std::function<QString(int attempt)> &draw, int maxAttempts, QString *error);

} // namespace orvanta
