#pragma once

#include "core/database/FinanceStoreUtil.h"
#include "core/database/SqlUtil.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

namespace orvanta {

// What stands in the row a whole-row writer is about to write over, read in
// the writer's own transaction (nothing for a new row). A writer checks and
// rounds a value it is given only where the value differs from what stands:
// a value equal to it is one nobody changed (an edit form hands back what
// stands for every field the user left, the portal what it served), and is
// written back as it stands. So a cost another program stored past the
// store's bound refuses no edit of the item's supplier, and one stored with a
// sub-cent part is not rounded by it; what the user changed is checked and
// rounded as before. A new row has nothing standing: every value is checked.
//
// Every whole-row writer that an edit reaches takes its bounds through here:
// the checks take the member, not the value, so a writer cannot check a
// value without saying which stored member it stands for.
template <typename Record> class StandingRow
{
public:
    // A new row: nothing stands.
    StandingRow() = default;
    // The row as it stands; `found` false when the row is gone (deleted
    // meanwhile), which the writer refuses.
    StandingRow(const Record &row, bool found)
    {
        if (found)
            m_row = row;
    }

    bool exists() const { return m_row.has_value(); }
    const Record &row() const { return *m_row; }

    // The member as given is exactly what stands. A number that is no
    // number (another program's text "nan", read as such) stands as itself.
    template <typename T> bool kept(T Record::*member, const Record &given) const
    {
        if (!m_row)
            return false;
        const T &stands = (*m_row).*member;
        const T &value = given.*member;
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(stands) && std::isnan(value))
                return true;
        }
        return stands == value;
    }

    // The column `column` takes `value` unless its member was left: on a row
    // that stands, a member given as it stands is not written at all, so
    // the file keeps it exactly as it lies. What the record read could not
    // hold (a fraction in a count, a number stored as text) it could not
    // write back either. A new row takes every column.
    // A text the write changes is bounded (kMaxFreeTextLength): past it the
    // write refuses, naming the column; one left as it stands is never
    // judged, however long another program stored it.
    template <typename T>
    void set(const QString &column, T Record::*member, const Record &given, const QVariant &value)
    {
        if (kept(member, given))
            return;
        if (m_tooLong.isEmpty() && value.typeId() == QMetaType::QString
            && value.toString().size() > kMaxFreeTextLength)
            m_tooLong = column;
        m_columns.append({column, value});
    }

    // A column the writer derives itself (no member given stands for it),
    // written whenever set.
    void always(const QString &column, const QVariant &value) { m_columns.append({column, value}); }

    // Whether the write changes anything: nothing to write is no change, and
    // no activity entry says one.
    bool changes() const { return !m_columns.isEmpty(); }

    // Writes the columns set: an INSERT for a new row, an UPDATE of the
    // changed columns alone for row `id`; nothing when nothing changed.
    [[nodiscard]] bool write(const QSqlDatabase &database, const QString &table, qint64 id, QString *error) const
    {
        if (m_columns.isEmpty())
            return true;
        if (!m_tooLong.isEmpty()) {
            setError(error,
                QStringLiteral("The %1 is longer than %2 characters. Nothing was saved.")
                    .arg(QString(m_tooLong).replace(QLatin1Char('_'), QLatin1Char(' ')))
                    .arg(kMaxFreeTextLength));
            return false;
        }
        QStringList names;
        for (const Column &c : m_columns)
            names << (m_row ? c.name + QStringLiteral(" = ?") : c.name);
        QSqlQuery q(database);
        if (m_row) {
            q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, names.join(QStringLiteral(", "))));
        } else {
            q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, names.join(QStringLiteral(", ")),
                              QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
        }
        for (const Column &c : m_columns)
            q.addBindValue(c.value);
        if (m_row)
            q.addBindValue(id);
        if (!execPrepared(q, error))
            return false;
        // Read as standing, gone at the write: deleted by another program
        // outside the writer's transaction. Refused, never made anew.
        if (m_row && q.numRowsAffected() < 1) {
            setError(error, QStringLiteral("The record was deleted while this form was open. Nothing was saved."));
            return false;
        }
        return true;
    }

    // What is written for a member: what stands, exactly (its spaces, its
    // emptiness), when the member was left; else `normalised`, the writer's
    // own form of the given value.
    template <typename T> T written(T Record::*member, const Record &given, const T &normalised) const
    {
        return kept(member, given) ? given.*member : normalised;
    }

    // An amount of money as it is written: what stands when the member was
    // left, else the given amount checked and rounded (acceptMoneyAmount).
    // A negative amount is taken as none where `negativeIsNone` says so.
    [[nodiscard]] bool money(double Record::*member, const Record &given, AmountRule rule, double *written,
        QString *error, const QString &what, bool negativeIsNone = false) const
    {
        if (kept(member, given)) {
            *written = given.*member;
            return true;
        }
        const double amount = given.*member;
        return acceptMoneyAmount(negativeIsNone ? std::max(0.0, amount) : amount, rule, written, error, what);
    }

    // A store count (stock, reorder level): what stands when left, else the
    // given count (below zero taken as none) within the store's bound.
    [[nodiscard]] bool count(
        qint64 Record::*member, const Record &given, qint64 *written, QString *error, const QString &what) const
    {
        if (kept(member, given)) {
            *written = given.*member;
            return true;
        }
        *written = std::max<qint64>(0, given.*member);
        return acceptStockCount(*written, 0, error, what);
    }

    // A name within the bound of its length, unless it stands as stored.
    [[nodiscard]] bool textLength(
        QString Record::*member, const Record &given, int maxLength, QString *error, const QString &what) const
    {
        return kept(member, given) || acceptTextLength((given.*member).trimmed(), maxLength, what, error);
    }

private:
    struct Column
    {
        QString name;
        QVariant value;
    };
    std::optional<Record> m_row;
    QList<Column> m_columns;
    // The first changed column past the text bound: the write refuses.
    QString m_tooLong;
};

} // namespace orvanta
