// Library catalogue and loans.
#include "core/database/DataModelReferences.h"
#include "core/database/DatabaseManager.h"
#include "core/database/IdentityHolders.h"
#include "core/database/PersonPresence.h"
#include "core/records/RoleAccess.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/database/SchoolDates.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace orvanta {

namespace {

// Keeps the library's catalogue and its loans in two tables, library_books and book_loans. Reads
// turn rows into records by column position, while every write first asks whether the acting user
// may manage the library. The shared state is available_copies, stored on the book row: issuing a
// loan lowers it, a return raises it, and saving a known ISBN works it out again from the open
// loans. Adding, issuing and returning run under a TransactionGuard and commit as their last step,
// so any earlier return leaves the tables as they were.
LibraryBookRecord bookFromRow(const QSqlQuery &q)
{
    LibraryBookRecord book;
    // Columns are taken by position, 0 to 6, so every SELECT that feeds this function must list
    // the same seven columns in this order. A column added in the middle of one query would shift
    // the rest without an error.
    book.id = q.value(0).toInt();
    book.isbn = q.value(1).toString();
    book.title = q.value(2).toString();
    book.author = q.value(3).toString();
    book.category = q.value(4).toString();
    book.totalCopies = q.value(5).toInt();
    book.availableCopies = q.value(6).toInt();
    return book;
}

// Expects the ten columns that bookLoans and bookLoansAmong select, in that order. Position 2
// comes from the joined book and positions 4 and 5 from the joined student; the rest are the
// loan's own.
BookLoanRecord loanFromRow(const QSqlQuery &q)
{
    BookLoanRecord loan;
    loan.id = q.value(0).toInt();
    loan.bookId = q.value(1).toInt();
    loan.title = q.value(2).toString();
    loan.studentId = q.value(3).toInt();
    loan.studentName = q.value(4).toString();
    loan.admissionNo = q.value(5).toString();
    loan.borrowDate = q.value(6).toString();
    loan.dueDate = q.value(7).toString();
    loan.returnDate = q.value(8).toString();
    loan.status = q.value(9).toString();
    return loan;
}

} // namespace

// A blank search lists the whole catalogue; any other text is looked for anywhere inside the
// title, ISBN, author or category. A failed read also gives an empty list, so the caller cannot
// tell it from a search that found nothing.
QList<LibraryBookRecord> DatabaseManager::libraryBooks(const QString &search) const
{
    QList<LibraryBookRecord> books;
    const QString text = search.trimmed();
    QString sql = QStringLiteral(
        "SELECT id, isbn, title, author, category, total_copies, available_copies FROM library_books");
    if (!text.isEmpty())
        sql += QStringLiteral(" WHERE title LIKE :s OR isbn LIKE :s OR author LIKE :s OR category LIKE :s");
    sql += QStringLiteral(" ORDER BY title ASC");
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(sql);
    // One bind fills all four uses of :s, and it is skipped when the SQL has no placeholder. The
    // pattern wraps the text in wildcards: "math" becomes "%math%".
    if (!text.isEmpty())
        q.bindValue(QStringLiteral(":s"), QStringLiteral("%%1%").arg(text));
    if (!readRows(q, [&] { books.append(bookFromRow(q)); }))
        return {};
    return books;
}

// Books come back by title, not in the order of the codes. A code that fits no book is simply
// absent, and a code given twice still yields its book once.
QList<LibraryBookRecord> DatabaseManager::libraryBooksWithCodes(const QStringList &codes) const
{
    QList<LibraryBookRecord> books;
    const QSqlDatabase database = db();
    if (codes.isEmpty() || !database.isOpen())
        return books;
    QJsonArray values;
    for (const QString &code : codes) {
        // Both sides are compared in key form, here and through identity_key in the SQL, which the
        // connection must have registered since SQLite has no such function of its own. Codes
        // without a key are dropped, or they would match books whose own ISBN yields none.
        const QString key = identityKey(IdentityKind::Isbn, code);
        if (!key.isEmpty())
            values.append(key);
    }
    if (values.isEmpty())
        return books;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    // One statement for every code, each compared in the ISBN's key form
    // (its digits, an ISBN-10 as its ISBN-13): the dashes of a typed ISBN
    // are no part of its barcode.
    q.prepare(QStringLiteral(
        "SELECT id, isbn, title, author, category, total_copies, available_copies "
        "FROM library_books WHERE identity_key('isbn', isbn) IN (SELECT value FROM json_each(?)) "
        "ORDER BY title ASC"));
    q.addBindValue(QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)));
    if (!readRows(q, [&] { books.append(bookFromRow(q)); }))
        return {};
    return books;
}

// Inserts a new book or updates the one already at this ISBN. The row is chosen by the ISBN alone;
// book.id plays no part.
bool DatabaseManager::saveLibraryBook(const LibraryBookRecord &book, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageLibrary, error))
        return false;
    // The ISBN is the catalogue's key: an empty one would make every book
    // saved without it overwrite the last such book.
    if (book.isbn.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Enter the book's ISBN."));
        return false;
    }
    // The book edited is the one at this ISBN however it is written: its
    // own writing is kept, and two at one ISBN in an older file take no edit.
    QString isbn = book.isbn.trimmed();
    // Tells a failed look-up from one that found no holder. Without it a read error would pass for
    // a new ISBN and go on to the insert.
    bool read = true;
    const QList<IdentityHolder> holders = identityHolders(db(), kIsbns, isbn, 0, &read);
    if (!read) {
        setError(error, QStringLiteral("The catalogue's ISBNs could not be read; nothing was saved."));
        return false;
    }
    if (holders.size() > 1) {
        setError(error, identityTwinsText(QStringLiteral("ISBN"), isbn, holders));
        return false;
    }
    // ON CONFLICT goes by the stored isbn text, not its key form. Taking over the stored writing
    // makes a differently dashed ISBN land on its own row instead of adding a second one.
    if (holders.size() == 1)
        isbn = holders.first().written;
    // Editing a book that has copies out must not hand those copies back:
    // the available count of a known ISBN is the new total less the loans
    // still open, never below 0. A new book takes the counts it is given.
    QSqlQuery q(db());
    // With 2 copies out, saving a total of 5 leaves 3 available, and saving a total of 1 leaves
    // MAX(0, 1 - 2) = 0. On this update path the availableCopies passed in is ignored.
    q.prepare(QStringLiteral(
        "INSERT INTO library_books (isbn, title, author, category, total_copies, available_copies) "
        "VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(isbn) DO UPDATE SET title = excluded.title, author = excluded.author, "
        "category = excluded.category, total_copies = excluded.total_copies, "
        "available_copies = MAX(0, excluded.total_copies - (SELECT COUNT(*) FROM book_loans "
        "WHERE book_loans.book_id = library_books.id AND book_loans.status = 'Borrowed'))"));
    q.addBindValue(nonNullText(isbn, true));
    q.addBindValue(nonNullText(book.title, true));
    q.addBindValue(nonNullText(book.author, true));
    q.addBindValue(nonNullText(book.category, true));
    q.addBindValue(book.totalCopies);
    q.addBindValue(book.availableCopies);
    return execPrepared(q, error);
}

// Only ever inserts, unlike saveLibraryBook. The look-up for a holder of the ISBN and the insert
// share one transaction.
bool DatabaseManager::addLibraryBook(const LibraryBookRecord &book, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageLibrary, error))
        return false;
    const QString isbn = book.isbn.trimmed();
    if (isbn.isEmpty()) {
        setError(error, QStringLiteral("Enter the book's ISBN."));
        return false;
    }
    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    // An add makes a new title; an ISBN the catalogue holds (in any letter
    // case, as the scanner finds it) is another book's, whose title, author
    // and copies an add must never write over.
    QSqlQuery held(database);
    held.prepare(
        QStringLiteral("SELECT id, isbn, title, author, category, total_copies, available_copies "
                       "FROM library_books WHERE identity_key('isbn', isbn) = ? ORDER BY id LIMIT 1"));
    held.addBindValue(identityKey(IdentityKind::Isbn, isbn));
    if (!execPrepared(held, error))
        return false;
    if (held.next()) {
        const LibraryBookRecord other = bookFromRow(held);
        // All four values go into one arg call, which replaces the markers in a single pass. A
        // title that itself contains "%3" is therefore shown as written.
        setError(error,
            QStringLiteral("The ISBN %1 is already catalogued as \u201c%2\u201d (%3 of %4 copies available). "
                           "Nothing was saved: enter this book's own ISBN.")
                .arg(other.isbn, other.title, QString::number(other.availableCopies),
                    QString::number(other.totalCopies)));
        return false;
    }
    QSqlQuery q(database);
    q.prepare(QStringLiteral("INSERT INTO library_books (isbn, title, author, category, total_copies, "
                             "available_copies) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(isbn);
    q.addBindValue(nonNullText(book.title, true));
    q.addBindValue(nonNullText(book.author, true));
    q.addBindValue(nonNullText(book.category, true));
    q.addBindValue(book.totalCopies);
    q.addBindValue(book.availableCopies);
    if (!execPrepared(q, error))
        return false;
    return tx.commit(error);
}

// Adds the rights check and describes the delete; deleteRecord carries it out, and its result and
// error text are passed on unchanged.
bool DatabaseManager::deleteLibraryBook(int bookId, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageLibrary, error))
        return false;
    RecordDelete request;
    request.table = QStringLiteral("library_books");
    request.id = bookId;
    request.auditAction = QStringLiteral("BOOK_DELETED");
    return deleteRecord(request, error);
}

// Lists the newest loan first. The inner joins leave out a loan whose book or student row is gone,
// so the list can be shorter than bookLoanCount.
QList<BookLoanRecord> DatabaseManager::bookLoans(bool onlyOpen) const
{
    QList<BookLoanRecord> loans;
    QString sql
        = QStringLiteral("SELECT l.id, l.book_id, b.title, l.student_id, s.full_name, s.admission_no, "
                         "l.borrow_date, l.due_date, "
                         "l.return_date, l.status FROM book_loans l JOIN library_books b ON b.id = l.book_id "
                         "JOIN students s ON s.id = l.student_id");
    // 'Borrowed' is the mark issueBook writes and saveLibraryBook counts as a copy out; the three
    // must keep the same text.
    if (onlyOpen)
        sql += QStringLiteral(" WHERE l.status = 'Borrowed'");
    sql += QStringLiteral(" ORDER BY l.id DESC");
    QSqlQuery q(db());
    // Read once front to back: without this the driver keeps a second copy
    // of every one of the desk's thousands of loans.
    q.setForwardOnly(true);
    if (!q.exec(sql))
        return loans;
    if (!forEachRow(q, [&] { loans.append(loanFromRow(q)); }))
        return {};
    return loans;
}

namespace {

// `ids` as a JSON array, for json_each: one statement for any number.
QString idArray(const QSet<qint64> &ids)
{
    // An empty set becomes "[]", from which json_each yields no rows, so that condition matches
    // nothing.
    QJsonArray values;
    for (const qint64 id : ids)
        values.append(id);
    return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

// Gives -1 when the count could not be read, which keeps 0 for a table that is truly empty.
int countOf(const QSqlDatabase &database, const QString &sql)
{
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

// Returns whether the read worked, so an empty list with true means no such books. The list is
// cleared first and must not be null; after false its contents are not to be relied on.
bool DatabaseManager::libraryBooksAmong(const QSet<qint64> &ids, QList<LibraryBookRecord> *books) const
{
    books->clear();
    if (ids.isEmpty())
        return true;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, isbn, title, author, category, total_copies, available_copies "
                             "FROM library_books WHERE id IN (SELECT value FROM json_each(?)) "
                             "ORDER BY title ASC"));
    q.addBindValue(idArray(ids));
    return readRows(q, [&] { books->append(bookFromRow(q)); });
}

// Gathers loans that fit any of the three sets, returned ones included. A loan that fits several
// appears once: with ids {7} and learnerIds {3}, loan 7 is listed once even if it is learner 3's
// own.
bool DatabaseManager::bookLoansAmong(const QSet<qint64> &ids, const QSet<qint64> &learnerIds,
    const QSet<qint64> &bookIds, QList<BookLoanRecord> *loans) const
{
    loans->clear();
    if (ids.isEmpty() && learnerIds.isEmpty() && bookIds.isEmpty())
        return true;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT l.id, l.book_id, b.title, l.student_id, s.full_name, s.admission_no, l.borrow_date, "
        "l.due_date, l.return_date, l.status FROM book_loans l JOIN library_books b ON b.id = l.book_id "
        "JOIN students s ON s.id = l.student_id WHERE l.id IN (SELECT value FROM json_each(?)) "
        "OR l.student_id IN (SELECT value FROM json_each(?)) OR l.book_id IN (SELECT value FROM "
        "json_each(?)) ORDER BY l.id DESC"));
    // The binds follow the order of the placeholders: loans, learners, books. All three are plain
    // id arrays, so a swap would raise no error and just return the wrong loans.
    q.addBindValue(idArray(ids));
    q.addBindValue(idArray(learnerIds));
    q.addBindValue(idArray(bookIds));
    return readRows(q, [&] { loans->append(loanFromRow(q)); });
}

int DatabaseManager::libraryBookCount() const
{
    return countOf(db(), QStringLiteral("SELECT COUNT(*) FROM library_books"));
}

// Counts returned loans as well as open ones, and gives -1 on failure.
int DatabaseManager::bookLoanCount() const
{
    return countOf(db(), QStringLiteral("SELECT COUNT(*) FROM book_loans"));
}

// Checks the right, the date and the stock before opening the transaction, then records the loan
// and takes the copy together. Both changes stand or neither does.
bool DatabaseManager::issueBook(int bookId, int studentId, const QString &dueDate, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageLibrary, error))
        return false;
    const QString noCopy = QStringLiteral("No available copies remaining for this book.");
    // A loan due before the day it is made would read overdue from its first
    // hour and chase a learner who has done nothing wrong.
    const QDate today = Clock::today();
    const QDate due = QDate::fromString(dueDate.trimmed(), Qt::ISODate);
    if (!due.isValid()) {
        setError(error, QStringLiteral("The due date is not a date."));
        return false;
    }
    // The comparison is strict, so a loan due today is accepted.
    if (due < today) {
        setError(error,
            QStringLiteral("The due date (%1) is before the borrow date (%2). Choose a due date from %2 on.")
                .arg(displayDate(due), displayDate(today)));
        return false;
    }
    const QSqlDatabase database = db();
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT available_copies FROM library_books WHERE id = ?"));
    q.addBindValue(bookId);
    // An early answer, taken before the transaction; the conditional UPDATE further down is what
    // decides. An unknown book, a failed read and a count of 0 all give the same message.
    if (!execPrepared(q) || !q.next() || q.value(0).toInt() <= 0) {
        setError(error, noCopy);
        return false;
    }
    // Ends the read before the transaction begins, since the same query object is prepared again
    // inside it.
    q.finish();

    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, QStringLiteral("Could not begin the loan."));
        return false;
    }
    if (!acceptSchoolDate(
            database, due.toString(Qt::ISODate), DateForm::Day, QStringLiteral("The due date"), error))
        return false;
    // A learner who left is never lent to.
    const QString absent
        = absenceRefusal(database, PersonKind::Learner, studentId, QStringLiteral("not lent to"));
    if (!absent.isEmpty()) {
        setError(error, absent);
        return false;
    }
    q.prepare(
        QStringLiteral("INSERT INTO book_loans (book_id, student_id, borrow_date, due_date, return_date, "
                       "status) VALUES (?, ?, ?, ?, '', 'Borrowed')"));
    q.addBindValue(bookId);
    q.addBindValue(studentId);
    q.addBindValue(Clock::todayIso());
    // Written from the parsed date rather than the caller's text, so the column holds one form.
    q.addBindValue(due.toString(Qt::ISODate));
    if (!execPrepared(q, error))
        return false;
    // The copy is taken only while one is left, so the count never goes
    // below 0 and a loan never stands without the copy it took.
    q.prepare(QStringLiteral("UPDATE library_books SET available_copies = available_copies - 1 WHERE id = ? "
                             "AND available_copies > 0"));
    q.addBindValue(bookId);
    if (!execPrepared(q, error))
        return false;
    // No row changed means the last copy went after the first check. Returning without a commit
    // also drops the loan inserted just above.
    if (q.numRowsAffected() != 1) {
        setError(error, noCopy);
        return false;
    }
    return tx.commit(error);
}

// Closes the loan and puts its copy back in one transaction. The book comes from the loan row, so
// the caller needs only the loan's id.
bool DatabaseManager::returnBook(int loanId, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageLibrary, error))
        return false;
    const QString invalid = QStringLiteral("Loan record is already returned or invalid.");
    const QSqlDatabase database = db();
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT book_id, status FROM book_loans WHERE id = ?"));
    q.addBindValue(loanId);
    if (!execPrepared(q) || !q.next() || q.value(1).toString() == QLatin1String("Returned")) {
        setError(error, invalid);
        return false;
    }
    const int bookId = q.value(0).toInt();
    q.finish();

    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, QStringLiteral("Could not begin the return."));
        return false;
    }
    // The status is tested again inside the UPDATE. If the same loan is returned twice, the second
    // attempt changes 0 rows and stops before another copy is added.
    q.prepare(QStringLiteral("UPDATE book_loans SET status = 'Returned', return_date = ? "
                             "WHERE id = ? AND status != 'Returned'"));
    q.addBindValue(Clock::todayIso());
    q.addBindValue(loanId);
    if (!execPrepared(q, error))
        return false;
    if (q.numRowsAffected() != 1) {
        setError(error, invalid);
        return false;
    }
    // The cap matters after a total was lowered while copies were out. With 3 out and the total
    // cut to 2, available is 0; three returns then give 1, 2 and MIN(2, 3) = 2.
    q.prepare(QStringLiteral(
        "UPDATE library_books SET available_copies = MIN(total_copies, available_copies + 1) WHERE id = ?"));
    q.addBindValue(bookId);
    if (!execPrepared(q, error))
        return false;
    // Without its book row the return is refused whole: the loan's new status is undone too.
    if (q.numRowsAffected() != 1) {
        setError(error, QStringLiteral("Library book not found."));
        return false;
    }
    return tx.commit(error);
}

} // namespace orvanta
