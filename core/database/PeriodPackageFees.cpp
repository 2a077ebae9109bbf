/*
 * Reads a package's fee lines all or nothing: lines are checked in order, and the first that fails
 * empties what was gathered and leaves one sentence in the refusal. Each line passes its shape,
 * its member names, its four texts, its term and year, then its amount, so later messages can
 * quote fields already read. Callers must look at the refusal, because an empty list alone can
 * also mean a package without fees.
 */
#include "core/database/PeriodPackageFees.h"
#include "core/database/OutsideFileReaders.h"

#include "core/database/FinanceStoreUtil.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QSet>

#include <cmath>

namespace orvanta {

// Evaluated while this unit's statics are initialised; the constant exists to give the call a
// place to run.
[[maybe_unused]] const bool kPackageReaderRegistered
    = registerOutsideFileReader("period package", "readPeriodPackageFees");

namespace {

// Completes the phrase "as ..." in a refusal. An absent member reads as Undefined from
// QJsonObject::value, so it comes out as "missing", distinct from an explicit null.
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a true/false value");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

} // namespace

PeriodPackageFees readPeriodPackageFees(
    const QJsonObject &package, const QString &targetTerm, const QString &targetYear)
{
    static const QSet<QString> members{QStringLiteral("grade_level"), QStringLiteral("term"),
        QStringLiteral("academic_year"), QStringLiteral("votehead"), QStringLiteral("amount")};
    PeriodPackageFees read;
    const auto refuse = [&read](const QString &why) {
        read.items.clear();
        read.refusal
            = QStringLiteral("This Period-Closing Package %1; it was not applied, and nothing was billed.")
                  .arg(why);
        return read;
    };
    const QJsonValue lines = package.value(QStringLiteral("fee_structures"));
    // No such member means no fees, not a fault: items and refusal both stay empty. An explicit
    // null is not Undefined and is refused below.
    if (lines.isUndefined())
        return read;
    if (!lines.isArray())
        return refuse(QStringLiteral("holds its fee lines as %1, not as a list").arg(typeName(lines)));
    const QJsonArray array = lines.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("fee line %1").arg(i + 1);
        if (!array.at(i).isObject())
            return refuse(
                QStringLiteral("holds %1 as %2, not as a fee line").arg(where, typeName(array.at(i))));
        const QJsonObject line = array.at(i).toObject();
        // Catches surplus members only; a member left out is found when its value is read.
        for (auto it = line.constBegin(); it != line.constEnd(); ++it) {
            if (!members.contains(it.key())) {
                return refuse(
                    QStringLiteral("gives %1 a member \u201C%2\u201D the reader does not know (such a "
                                   "member may say the fee is in another currency or cancelled)")
                        .arg(where, it.key().left(40)));
            }
        }
        FeeStructureRecord item;
        // Stores the trimmed text and returns an empty string on success, otherwise the reason to
        // hand to `refuse`.
        const auto text = [&](const QString &member, QString *value, bool canBeBlank) -> QString {
            const QJsonValue v = line.value(member);
            if (!v.isString())
                return QStringLiteral("gives %1 its \u201C%2\u201D as %3, not a text")
                    .arg(where, member, typeName(v));
            *value = v.toString().trimmed();
            if (!canBeBlank && value->isEmpty())
                return QStringLiteral("gives %1 a blank \u201C%2\u201D").arg(where, member);
            return QString();
        };
        for (const auto &[member, value] : {std::pair{QStringLiteral("grade_level"), &item.gradeLevel},
                 std::pair{QStringLiteral("votehead"), &item.votehead},
                 std::pair{QStringLiteral("term"), &item.term},
                 std::pair{QStringLiteral("academic_year"), &item.academicYear}}) {
            const QString why = text(member, value, false);
            if (!why.isEmpty())
                return refuse(why);
        }
        // Letter case and outer blanks do not count: "term 2" matches a target of " Term 2 ". The
        // item keeps the package's own letter case.
        if (item.term.compare(targetTerm.trimmed(), Qt::CaseInsensitive) != 0
            || item.academicYear.compare(targetYear.trimmed(), Qt::CaseInsensitive) != 0) {
            return refuse(
                QStringLiteral("gives %1 for %2 %3, a term it does not close into (%4 %5)")
                    .arg(where, item.term.left(40), item.academicYear.left(20), targetTerm, targetYear));
        }
        const QJsonValue amount = line.value(QStringLiteral("amount"));
        // A number in quotes is not converted: "1500" is refused as a text, with the quoted value
        // shown so the line can be found.
        if (!amount.isDouble()) {
            const QString shown = amount.isString()
                ? QStringLiteral(" (\u201C%1\u201D)").arg(amount.toString().left(40))
                : QString();
            return refuse(
                QStringLiteral("gives %1 (%2, %3) its \u201Camount\u201D as %4%5, not a number")
                    .arg(where, item.gradeLevel.left(40), item.votehead.left(40), typeName(amount), shown));
        }
        const double value = amount.toDouble();
        // Both ends are allowed, so a fee of 0 passes. The test comes before rounding: -0.001 is
        // refused rather than rounded towards zero. Seventeen digits in the message keep a value
        // just above the limit from printing as the limit.
        if (!std::isfinite(value) || value < 0.0 || value > kMaxMoneyAmount) {
            return refuse(
                QStringLiteral("gives %1 (%2, %3) the \u201Camount\u201D %4, which no fee is (from 0 to %5)")
                    .arg(where, item.gradeLevel.left(40), item.votehead.left(40),
                        QString::number(value, 'g', 17), plainAmount(kMaxMoneyAmount)));
        }
        item.amount = roundToCents(value);
        read.items.append(item);
    }
    return read;
}

} // namespace orvanta
