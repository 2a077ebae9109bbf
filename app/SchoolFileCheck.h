#pragma once

#include <QString>

#include <atomic>
#include <memory>

class QThread;

namespace orvanta {

// The integrity check of the school file (every page, and every index
// against its table's rows: a damaged page inside a table passes the quick
// check), started as soon as the school opens and run on a thread of its
// own: on a large school it takes seconds, which the user spends typing a
// password. Nothing may be written to
// the school, and the portal may not listen, until it has passed; a damaged
// file is then closed before a byte of it changed.
class SchoolFileCheck
{
public:
    explicit SchoolFileCheck(const QString &path);
    // Breaks off a check still running, so that a program closed during it
    // ends at once.
    ~SchoolFileCheck();

    SchoolFileCheck(const SchoolFileCheck &) = delete;
    SchoolFileCheck &operator=(const SchoolFileCheck &) = delete;

    // Waits for the result while the window's events go on; true when the
    // file passed, else `problem` holds what the check found.
    bool passed(QString *problem = nullptr);
    // A school put in place of a damaged one was checked before it was
    // moved in: there is nothing left to wait for.
    void markPassed();

private:
    std::atomic_bool m_cancel{false};
    QString m_problem;
    std::unique_ptr<QThread> m_thread;
};

} // namespace orvanta
