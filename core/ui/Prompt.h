#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace orvanta {

// Every message box, file picker and input dialog of the program goes through
// Prompt. Normally it shows the Qt dialog; a test installs a responder that
// answers instead, so no test ever waits on a modal box.
enum class PromptKind {
    Information,
    Warning,
    Critical,
    Question,
    OpenFile,
    SaveFile,
    ExistingDirectory,
    Text,
    Item,
    Integer,
    Double,
};

// What the program asks. Members that a kind does not use stay at their defaults.
struct PromptRequest
{
    PromptKind kind = PromptKind::Information;
    QWidget *parent = nullptr;
    QString title;
    QString text; // the message, or the label of an input dialog
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString directory; // file pickers: the folder or file proposed
    QString filter;    // file pickers: the name filter
    QString value;     // text input: the initial text
    QStringList items; // item input: the choices
    int currentItem = 0;
    bool editable = false;
    QLineEdit::EchoMode echoMode = QLineEdit::Normal;
    double number = 0; // number input: the initial value and its range
    double minimum = 0;
    double maximum = 0;
    int decimals = 0;
    double step = 1;
};

// The user's answer: the button of a message box, or whether an input or
// picker was accepted and what it gave.
struct PromptAnswer
{
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    bool accepted = false;
    QString text; // the chosen path, typed text or chosen item
    double number = 0;

    static PromptAnswer pressed(QMessageBox::StandardButton button);
    static PromptAnswer chosen(const QString &text);
    static PromptAnswer entered(double number);
    static PromptAnswer cancelled();
};

using PromptResponder = std::function<PromptAnswer(const PromptRequest &)>;

namespace Prompt {

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The chosen path; empty when cancelled.
QString openFileName(QWidget *parent, const QString &caption, const QString &directory = QString(),
    const QString &filter = QString());
QString saveFileName(QWidget *parent, const QString &caption, const QString &directory = QString(),
    const QString &filter = QString());
QString existingDirectory(QWidget *parent, const QString &caption, const QString &directory = QString());

// Input dialogs; *ok (when given) tells whether the user accepted.
QString getText(QWidget *parent, const QString &title, const QString &label,
    QLineEdit::EchoMode echoMode = QLineEdit::Normal, const QString &text = QString(), bool *ok = nullptr);
QString getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
    int current = 0, bool editable = false, bool *ok = nullptr);
int getInt(QWidget *parent, const QString &title, const QString &label, int value, int minimum, int maximum,
    int step = 1, bool *ok = nullptr);
double getDouble(QWidget *parent, const QString &title, const QString &label, double value, double minimum,
    double maximum, int decimals = 2, bool *ok = nullptr);

// Test hook: while a responder is set, it answers every prompt.
void setResponder(PromptResponder responder);
void clearResponder();
bool hasResponder();

} // namespace Prompt

} // namespace orvanta
