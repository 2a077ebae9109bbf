#pragma once

#include <QObject>

namespace orvanta {

// How the school open in the program changed.
enum class OpenSchoolChange {
    Opened,         // a school was opened (at start, or reopened after a refused restore)
    Restored,       // a backup took the open school's place
    SandboxEntered, // a client's school opened in the consultant sandbox
    SandboxLeft,    // the sandbox closed and the school's own file opened again
    Closed,         // the school was closed for damage (or a failed preparation): see openProblem()
};

// The one place the store says that the open school changed. The store
// announces; whatever keeps something read from the school (the portal, the
// gateways, the start's checks, the pages) listens, so the store needs to
// know none of them. Signals are delivered on the thread that announces
// (the window's).
class OpenSchoolAnnouncer : public QObject
{
    Q_OBJECT
public:
    static OpenSchoolAnnouncer &instance();

    void announce(OpenSchoolChange change) { emit changed(change); }
    void announceWritable() { emit writable(); }

signals:
    void changed(orvanta::OpenSchoolChange change);
    // The open school's quick check passed and its schema pass ran: what
    // waited for the first write may go on.
    void writable();

private:
    OpenSchoolAnnouncer() = default;
};

} // namespace orvanta
