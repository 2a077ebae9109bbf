#pragma once

#include "core/ui/EntriesGuard.h"

#include <QDialog>

#include <functional>

namespace orvanta {

// A form that checks itself before it closes: a refused form stays open with
// what was typed, whether its Save button or any other accept closes it.
// `check` says why it refuses (through the prompt seam) and returns false.
// Typed entries are not dropped by Escape or the close button without a
// question (see EntriesGuard).
class CheckedDialog : public QDialog
{
public:
    explicit CheckedDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags())
        : QDialog(parent, flags)
    {
        EntriesGuard::install(this);
    }
    std::function<bool()> check;

    void accept() override
    {
        if (!check || check())
            QDialog::accept();
    }
};

} // namespace orvanta
