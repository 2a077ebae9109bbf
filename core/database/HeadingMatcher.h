#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace orvanta {

// Reads the heading line of a file from outside into the fields its columns
// feed, by one rule for every reader: a column is read into a field only
// when its heading is one of the headings that field is known by (a closed
// list), compared after folding letter case, blanks and punctuation, so
// "ADM NO", "Adm. No" and "adm_no" are one heading. A heading that holds a
// known one ("Name of Previous School", "Place of Birth") is not it.
//
// A heading may carry a qualifier in brackets, as schools write them:
// "Name (as per Birth Certificate)" is the name and "Date of Birth
// (DD/MM/YYYY)" the date of birth; the qualifier is handed to the reader
// (it may state the order of a date's parts). A qualifier that names another
// person than the one the file lists (a parent, guardian, father, mother,
// teacher, ...) makes the column that person's: "Name (Parent/Guardian)" is
// read as "Parent Guardian Name", and is no field when the list does not
// know that heading, never the learner's name.
//
// Each column feeds one field at most and each field is fed by one column.
// When two columns name one field, the one that names it most exactly wins:
// the field's own heading, then another heading it is known by (a field may
// rank some of those below the others: "Grade" over "Class", "Mobile" over
// "Tel"), then a heading read without its qualifier. Two columns that name
// it equally exactly make the file unreadable: the layout carries a conflict
// that names both, and the reader refuses the file rather than guess.
//
// A heading the list does not know is never read; the layout names it, and
// a reader of a learner's identity or marks refuses the file until it is
// named (it may hold the learner's own name, a status, a term or a
// maximum), rather than store the row as if the column said nothing.
class HeadingMatcher
{
public:
    // A field number a heading names no field by.
    static constexpr int kUnknown = -1;

    // Adds a field, its name as the notes say it ("the learner's name"), and
    // the headings it is known by, the first being its own heading. A
    // repeatable field may be fed by any number of columns and never
    // conflicts (the columns a reader knows and passes over, such as a
    // serial number or a total). A heading given to two fields stays with
    // the first.
    void add(int field, const QString &what, std::initializer_list<const char *> headings,
        bool repeatable = false);

    // More headings a field added before is known by, each ranked below every
    // heading it was given so far: a column under one of them gives way to
    // a column under an earlier one, and is named as not read.
    void addLesser(int field, std::initializer_list<const char *> headings);

    // How a heading names a field.
    struct Reading
    {
        int field = kUnknown;
        // 0 the field's own heading, 1 and above another known one (a
        // lesser one higher), kQualified and above one known once its
        // qualifier is set aside or read as whose it is.
        int rank = 0;
        QString qualifier; // the bracketed part of a heading read without it
    };
    [[nodiscard]] Reading read(const QString &heading) const;

    // What a heading line feeds.
    struct Layout
    {
        // Per column: the field its heading names, kUnknown for none. A
        // column a more exact one won over names its field here too, so it
        // is never read as anything else, but only columnOfField is read.
        QList<int> fieldOfColumn;
        QHash<int, int> columnOfField; // a field that is not repeatable: its one column
        QHash<int, QString> qualifierOfField;
        // The headings read into no field, each quoted and shortened, in
        // order: unknown ones and those a more exact column won over.
        QStringList notRead;
        // The unknown ones alone, quoted and shortened, in order.
        QStringList unknown;
        // Empty, or why the file cannot be read: two columns that name one
        // field equally exactly, both named.
        QString conflict;

        [[nodiscard]] int column(int field) const { return columnOfField.value(field, -1); }
        [[nodiscard]] bool has(int field) const { return columnOfField.contains(field); }
    };
    [[nodiscard]] Layout layout(const QStringList &headings) const;

    // Every heading the list knows, as compared (folded), in no order.
    [[nodiscard]] QStringList headings() const { return m_headings.keys(); }

    // A heading as compared: letters and digits only, in lower case.
    [[nodiscard]] static QString fold(QStringView heading);

    // A heading as the lists hold it: folded, or its symbols without
    // blanks when it has no letter or digit ("#").
    [[nodiscard]] static QString key(const QString &heading);

    // A heading as a note names it: quoted, cut to a readable length.
    [[nodiscard]] static QString shown(const QString &heading);

    // The rank a heading read with its qualifier adds to the heading's own.
    static constexpr int kQualified = 100;

    // Whether a qualifier names another person than the one a file lists:
    // a parent, guardian, father, mother, teacher, sponsor, ...
    [[nodiscard]] static bool namesAnotherPerson(const QString &qualifier);

    // The longest heading read at all: a longer cell is no heading of any
    // list, and is not folded.
    static constexpr int kLongestHeading = 200;

private:
    struct Known
    {
        int field = kUnknown;
        int rank = 0;
    };
    QHash<QString, Known> m_headings;
    QHash<int, QString> m_what;
    QHash<int, bool> m_repeatable;
    QHash<int, int> m_lowestRank; // by field: the rank its last headings were given
};

} // namespace orvanta
