#pragma once

#include <QList>
#include <QString>

#include <optional>

class QDialog;

namespace orvanta {

class CensusDialog;

// Every dialog the program opens is a member of the form census. A form that
// saves was once free to close before it saved, to write back what a widget
// showed instead of what it read, or to lose what was typed on a refusal;
// the census lets a test find every such form by itself rather than from a
// list somebody remembered to extend. Each dialog's file defines one Entry
// (at namespace scope, so the member is enrolled before main runs) and the
// dialog is built on CensusDialog or CheckedDialog, whose constructors take
// it: a dialog a page opens without a mark, or a saving member not built on
// CheckedDialog, is caught by the census test.
class FormCensus
{
public:
    enum class Kind {
        // Opens a stored record and writes it back: the census opens it on a
        // record its widgets cannot show as stored, changes one field and
        // checks nothing else moved, then saves over a record changed
        // meanwhile and checks the refusal names the field and keeps what
        // was typed.
        Edits,
        // Makes a new record: the census saves it with what it refers to
        // changed meanwhile and checks the refusal keeps what was typed.
        Creates,
        // Writes nothing of the school's records (a report, a preview, a
        // message sent). Its reason says what it does instead.
        SavesNothing,
    };

    struct Member
    {
        QString id;
        Kind kind = Kind::Edits;
        // Why the member cannot take part in the census's checks as its
        // kind would have it (and, for SavesNothing, what it does instead);
        // empty when it takes part whole.
        QString reason;
    };

    // A member's enrolment. Defined once per dialog, at namespace scope.
    class Entry
    {
    public:
        Entry(const char *id, Kind kind, const char *reason = "");
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;

        const QString &id() const { return m_id; }

    private:
        // Marks a dialog as this member: done only by the dialog bases'
        // constructors, so a dialog is marked where it is built or not at all.
        friend class CensusDialog;
        void mark(QDialog *dialog) const;

        QString m_id;
    };

    // Every member enrolled, in the order enrolled (an id enrolled twice is
    // listed twice, for the census test to name).
    static QList<Member> members();
    static std::optional<Member> member(const QString &id);
    // The member a dialog was marked as; empty when it was not marked.
    static QString idOf(const QDialog *dialog);
};

} // namespace orvanta
