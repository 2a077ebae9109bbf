#pragma once

// How the campus endpoints read the members of a request body: by JSON type,
// so that a member of the wrong type never turns into a value by accident
// (an id sent as the text "12" reads as no id at all).
#include "core/database/SqlUtil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>

namespace orvanta::lan {

// A whole JSON number that fits an int; anything else the default.
inline int bodyWholeNumber(const QJsonObject &body, const char *key, int defaultValue = 0)
{
    const QJsonValue value = body.value(QLatin1String(key));
    if (!value.isDouble())
        return defaultValue;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number
        || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return defaultValue;
    return int(number);
}

// Any JSON number; anything else the default.
inline double bodyNumber(const QJsonObject &body, const char *key, double defaultValue = 0.0)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : defaultValue;
}

// The longest text a portal request may carry in one member: a form's
// field, a description. A longer one refuses the whole request before any
// endpoint reads it (see longBodyText), except on a route that edits a
// stored row from what the phone was served (LanRoute::echoesStored), whose
// writer bounds only what the phone changes.
constexpr qsizetype kBodyTextLimit = kMaxFreeTextLength;

// The first member (by its path, "items[3].note") of `value` whose text is
// longer than kBodyTextLimit; empty when none is.
inline QString longBodyText(const QJsonValue &value, const QString &path = QString())
{
    if (value.isString())
        return value.toString().size() > kBodyTextLimit ? (path.isEmpty() ? QStringLiteral("body") : path)
                                                        : QString();
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString found = longBodyText(items.at(i), QStringLiteral("%1[%2]").arg(path).arg(i));
            if (!found.isEmpty())
                return found;
        }
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
            const QString found = longBodyText(
                member.value(), path.isEmpty() ? member.key() : path + QLatin1Char('.') + member.key());
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
}

// Text as stored from a phone: the control characters other than a tab
// and a line break (a NUL, which cuts the text short for SQLite's length(),
// an escape) and the direction controls that make a text read otherwise
// than it is stored (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F, U+061C)
// are dropped.
inline QString withoutControls(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = (u < 0x20 && u != u'\t' && u != u'\n') || u == 0x7f || (u >= 0x80 && u < 0xa0);
        const bool direction = (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e
            || u == 0x200f || u == 0x061c;
        if (!control && !direction)
            kept.append(c);
    }
    return kept;
}

// The most SMS segments a message from a phone's posting is sent as.
constexpr int kSmsSegmentsAtMost = 3;

// `text` cut to kSmsSegmentsAtMost segments (153 characters each in the
// GSM alphabet's range, 67 where any other character makes it UCS-2), the
// cut marked with "..." at its end; a shorter text as it stands.
inline QString cutToSmsSegments(const QString &text)
{
    bool plain = true;
    for (const QChar c : text)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    const qsizetype limit = (plain ? 153 : 67) * kSmsSegmentsAtMost;
    if (text.size() <= limit)
        return text;
    qsizetype kept = limit - 3;
    // Never half a character of two code units.
    if (text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.left(kept) + QStringLiteral("...");
}

// A JSON string trimmed of surrounding white space, its controls dropped
// (withoutControls); anything else empty.
inline QString bodyTrimmedText(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isString() ? withoutControls(value.toString()).trimmed() : QString();
}

// Whether a member the route reads as text was sent as something else (a
// number, true, a list): a date posted as 20260305 or a term as 3 would
// otherwise read as none given, and the route would take today or the
// school's term in its place, storing a record the phone did not mean.
// A missing member and null are none given.
inline bool bodyTextMistyped(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return !value.isUndefined() && !value.isNull() && !value.isString();
}

// A JSON string as sent (an empty one included); the default only when the
// member is missing or not a string.
inline QString bodyTextOr(const QJsonObject &body, const char *key, const QString &defaultValue)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isString() ? value.toString() : defaultValue;
}

// A JSON boolean; anything else false.
inline bool bodyFlag(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

} // namespace orvanta::lan
