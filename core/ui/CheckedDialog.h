#pragma once

#include <QDialog>

#include <functional>

namespace orvanta {

// A form that checks itself before it closes: a refused form stays open with
// what was typed, whether its Save button or any other accept closes it.
// `check` says why it refuses (through the prompt seam) and returns false.
class CheckedDialog : public QDialog
{
public:
    using QDialog::QDialog;
    std::function<bool()> check;

    void accept() override
    {
        if (!check || check())
            QDialog::accept();
    }
};

} // namespace orvanta
