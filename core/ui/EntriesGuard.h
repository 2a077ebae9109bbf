#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QDialog;
class QWidget;

namespace orvanta {

// Asks before a form with typed entries is dropped by Escape or the
// window's close button: a filled form (a new staff member, a payment) was
// lost to one stray key. What the form held when it was first shown counts
// as nothing typed; the form's own Cancel button still drops it at once.
class EntriesGuard : public QObject
{
    Q_OBJECT

public:
    // Guards the dialog for as long as it lives; a second call does nothing.
    static void install(QDialog *dialog);

    // Whether a field of the dialog holds something other than what it
    // held when the dialog was first shown.
    static bool hasTypedEntries(const QDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EntriesGuard(QDialog *dialog);
    void takeSnapshot();
    bool changed() const;
    // True when the user chose to keep editing.
    bool keepEditing();

    QDialog *m_dialog = nullptr;
    bool m_snapshotTaken = false;
    QHash<QObject *, QString> m_snapshot;
};

} // namespace orvanta
