#pragma once

// How the campus endpoints read the members of a request body: by JSON type,
// so that a member of the wrong type never turns into a value by accident
// (an id sent as the text "12" reads as no id at all).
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

// A JSON string trimmed of surrounding white space; anything else empty.
inline QString bodyTrimmedText(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : QString();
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
