#pragma once

#include "core/ui/FormCensus.h"

#include <QDialog>

namespace orvanta {

// A dialog enrolled in the form census from the moment it is built: its
// constructor takes the member's Entry and has no default, so a dialog of
// the program cannot be written without naming the member it is. A dialog
// that saves is a CheckedDialog (built on this) instead.
class CensusDialog : public QDialog
{
public:
    explicit CensusDialog(const FormCensus::Entry &member, QWidget *parent = nullptr,
        Qt::WindowFlags flags = Qt::WindowFlags())
        : QDialog(parent, flags)
    {
        member.mark(this);
    }
};

} // namespace orvanta
