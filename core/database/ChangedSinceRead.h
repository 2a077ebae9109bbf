#pragma once

#include <QList>
#include <QString>

#include <cmath>
#include <type_traits>

namespace orvanta {

// What an edit form read, and what it gave back before the user touched
// it (the same record, unless the form shows some value its own way). It
// lives as long as the form: a save the store refuses because a field the
// user changed was changed meanwhile leaves here what stands now for that
// field (ChangedSinceRead::member), so the form, still open with what the
// user typed, compares its next save against what the refusal named and
// the user's second Save writes the typed value knowingly.
template <typename Record> struct FormRead
{
    FormRead(const Record &asRead)
        : read(asRead)
        , shown(asRead)
        , opened(asRead)
    { }
    FormRead(const Record &asRead, const Record &asShown)
        : read(asRead)
        , shown(asShown)
        , opened(asShown)
    { }
    // For a form that keeps what it read in members of its own and builds
    // this anew for each save: `asOpened` is what it gave back when it
    // first opened.
    FormRead(const Record &asRead, const Record &asShown, const Record &asOpened)
        : read(asRead)
        , shown(asShown)
        , opened(asOpened)
    { }
    Record read;
    Record shown;
    // What the form gave back when it opened, never learned from a refusal:
    // a field the user puts back to it after a refusal is a change undone,
    // not a choice to write the opening value over what another desk stored.
    Record opened;
};

// An edit form shows a record as it read it and may stay open while the
// portal, a sync or another page writes the same row (a stock movement, a
// promotion, a status). Its save hands the store three values per field:
// what the form read, what it now holds, and what stands in the row,
// read in the save's own transaction. A field the user left alone takes
// what stands, so the save writes only what the user changed; a field the
// user changed that was also changed meanwhile refuses the whole save,
// naming each such field, what it holds now and what the user entered,
// rather than undo the other write. The form stays open; what it read of
// the named fields becomes what stands now, so the next save of the same
// values writes them unless the field moved yet again.
class ChangedSinceRead
{
public:
    // `recordName` names the record in the refusal ("Dry Maize").
    explicit ChangedSinceRead(QString recordName)
        : m_recordName(std::move(recordName))
    { }

    // `entered` is what the save will write: left as it is when the user
    // changed the field, replaced by `stored` when the user did not. True
    // when the field refuses the save (the user changed it and so did
    // another writer): the caller's form then learns `stored` as read.
    template <typename T>
    [[nodiscard]] bool field(const QString &label, const T &read, T &entered, const T &stored)
    {
        if (same(entered, read)) {
            entered = stored;
            return false;
        }
        return changedByUser(label, read, entered, stored);
    }

    // `entered` is a change of the user's: true when it refuses the save
    // (the field was changed meanwhile too, to something else).
    template <typename T>
    [[nodiscard]] bool changedByUser(const QString &label, const T &read, const T &entered, const T &stored)
    {
        if (same(stored, read) || same(stored, entered))
            return false;
        // One field may be kept in two members (a teacher's name and id):
        // it is named once, by the first.
        for (const Conflict &named : std::as_const(m_conflicts)) {
            if (named.label == label)
                return true;
        }
        m_conflicts.append({label, shown(stored), shown(entered)});
        return true;
    }

    // A form that shows a value its own way (an empty room as "Room 101", a
    // date of birth as a date, a code by its label, a value a box could not
    // hold) gives that back when the user leaves the field alone. `shown` is
    // what the form gave back before the user touched it: a field that still
    // holds it is one the user did not change, and it takes what stands, as
    // stored. What a widget shows is never written as if the user chose it.
    template <typename T>
    [[nodiscard]] bool field(const QString &label, const T &read, const T &shown, T &entered, const T &stored)
    {
        if (sameAsGiven(entered, shown)) {
            entered = stored;
            return false;
        }
        // The form showed what it read, exactly: any other value is the
        // user's, however close (a sub-cent part typed away).
        if (sameAsGiven(shown, read))
            return changedByUser(label, read, entered, stored);
        return field(label, read, entered, stored);
    }

    // The same for one member of a record. A refused member is learned:
    // the form's read (and what it counts as untouched) becomes what stands.
    template <typename Record, typename T>
    void member(
        const QString &label, T Record::*m, FormRead<Record> &asRead, Record &entered, const Record &stored)
    {
        // Put back as the form opened it, the field is one the user left,
        // whatever a refusal since taught the form: it keeps what stands.
        if (sameAsGiven(entered.*m, asRead.opened.*m)) {
            entered.*m = stored.*m;
            return;
        }
        if (field(label, asRead.read.*m, asRead.shown.*m, entered.*m, stored.*m)) {
            asRead.read.*m = stored.*m;
            asRead.shown.*m = stored.*m;
        }
    }

    // False, with the refusal in `error`, when a field the user changed was
    // changed meanwhile.
    [[nodiscard]] bool holds(QString *error) const
    {
        if (m_conflicts.isEmpty())
            return true;
        if (error)
            *error = refusal();
        return false;
    }

private:
    struct Conflict
    {
        QString label;
        QString now;
        QString entered;
    };

    QString refusal() const
    {
        QString text;
        for (qsizetype i = 0; i < m_conflicts.size(); ++i) {
            const Conflict &c = m_conflicts.at(i);
            if (i == 0) {
                text = QStringLiteral("The %1 of %2 changed to %3 while this form was open; you entered %4.")
                           .arg(c.label, m_recordName, c.now, c.entered);
            } else {
                text += QStringLiteral(" The %1 changed to %2; you entered %3.")
                            .arg(c.label, c.now, c.entered);
            }
        }
        return text
            + QStringLiteral(
                " Nothing was saved. The form keeps what you entered: save again to store it over "
                "what stands now, or cancel to keep what stands.");
    }

    // What the form holds against what the same form gave back: both are
    // the widget's own values, so a number is compared exactly. A box that
    // shows a stored 2500.004 as it is gives back 2500.004; the user's
    // 2500.00 over it is a change, which the cent would hide.
    template <typename T> static bool sameAsGiven(const T &a, const T &b)
    {
        if constexpr (std::is_floating_point_v<T>)
            return a == b || (std::isnan(a) && std::isnan(b));
        else
            return same(a, b);
    }
    static bool same(const QString &a, const QString &b) { return a.trimmed() == b.trimmed(); }
    // Money and costs compare to the cent, as they are stored.
    static bool same(double a, double b) { return std::llround(a * 100.0) == std::llround(b * 100.0); }
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>> static bool same(T a, T b)
    {
        return a == b;
    }
    static QString shown(const QString &text)
    {
        return text.trimmed().isEmpty() ? QStringLiteral("(empty)")
                                        : QStringLiteral("\u201c%1\u201d").arg(text.trimmed());
    }
    static QString shown(double value) { return QString::number(value, 'f', 2); }
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>> static QString shown(T value)
    {
        return QString::number(value);
    }

    QString m_recordName;
    QList<Conflict> m_conflicts;
};

// The refusal of an edit's save whose record another desk deleted while the
// form was open. `what` names the record as the user knows it ("the store
// item \u201cDry Maize\u201d", "Ann Achieng\u2019s payslip for 2026-05"): never by
// an id, which no user has seen. The save writes nothing and makes nothing
// anew, and the form stays open with what was typed.
inline QString recordGoneText(const QString &what)
{
    QString named = what.trimmed();
    if (!named.isEmpty())
        named[0] = named.at(0).toUpper();
    return QStringLiteral("%1 no longer exists: it was deleted while this form was open. Nothing was saved. "
                          "The form keeps what you entered; cancel it to leave.")
        .arg(named);
}

// The same for a record named by its kind and its name ("store item",
// "Dry Maize").
inline QString recordGoneText(const QString &kind, const QString &name)
{
    return recordGoneText(name.trimmed().isEmpty()
            ? QStringLiteral("the %1").arg(kind)
            : QStringLiteral("the %1 \u201c%2\u201d").arg(kind, name.trimmed()));
}

// The record of `id` among `rows` (a default record, id 0, when none): an
// edit's save reads what stands through the area's own reader, inside its
// transaction.
template <typename Record> Record recordWithId(const QList<Record> &rows, int id)
{
    for (const Record &row : rows) {
        if (row.id == id)
            return row;
    }
    return Record();
}

} // namespace orvanta
