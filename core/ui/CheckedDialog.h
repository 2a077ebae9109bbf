#pragma once

#include "core/ui/CensusDialog.h"
#include "core/ui/EntriesGuard.h"

#include <functional>

namespace orvanta {

// A form that checks itself before it closes: a refused form stays open with
// what was typed, whether its Save button or any other accept closes it.
// `check` says why it refuses (through the prompt seam) and returns false.
// Typed entries are not dropped by Escape or the close button without a
// question (see EntriesGuard). The form's census Entry is taken where it is
// built, with no default: a saving form the census does not know cannot be
// written.
class CheckedDialog : public CensusDialog
{
public:
    explicit CheckedDialog(const FormCensus::Entry &member, QWidget *parent = nullptr,
        Qt::WindowFlags flags = Qt::WindowFlags())
        : CensusDialog(member, parent, flags)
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
