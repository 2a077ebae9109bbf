#pragma once

#include <QColor>
#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstddef>
#include <functional>

class QPrinter;
class QWidget;

namespace orvanta {

// Every message box, file picker, input dialog, print preview, page dialog
// and "open with the desktop" of the program goes through Prompt. Normally it
// shows the Qt dialog (or asks the desktop); a test installs a responder that
// answers instead, so no test ever waits on a modal box or starts a viewer.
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
    PrintPreview,
    OpenUrl,
    Dialog,
    Color,
};

// Rich text that the program itself writes, fixed when it is built (the About
// box). Only a string literal makes one: nothing read from the records or typed
// by a user can reach a box as markup, where a stored "<img src=...>" would be
// fetched and a "<b>" would change what a message says.
class FixedRichText
{
public:
    FixedRichText() = default;
    template <std::size_t N>
    FixedRichText(const char (&literal)[N])
        : m_text(literal)
        , m_size(qsizetype(N) - 1)
    { }
    FixedRichText(const QString &) = delete;

    bool isEmpty() const { return m_size <= 0; }
    QString toString() const { return QString::fromUtf8(m_text, m_size); }

private:
    const char *m_text = nullptr;
    qsizetype m_size = 0;
};

// What the program asks. Members that a kind does not use stay at their defaults.
struct PromptRequest
{
    PromptKind kind = PromptKind::Information;
    QWidget *parent = nullptr;
    QString title;
    QString text; // the message, or the label of an input dialog
    // A fixed program text shown as rich text; when set, `text` holds the
    // same markup for responders to read. Every other box is plain text.
    FixedRichText richText;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // A question's button that destroys something; it is drawn as a danger
    // button and the others as plain secondary buttons.
    QMessageBox::StandardButton destructiveButton = QMessageBox::NoButton;
    // Texts of their own for some buttons of a question, instead of Yes or No.
    QList<QPair<QMessageBox::StandardButton, QString>> buttonTexts;
    QString directory; // file pickers: the folder or file proposed
    QString filter;    // file pickers: the name filter
    QString value;     // text input: the initial text; colour: the starting colour's name
    QStringList items; // item input: the choices
    int currentItem = 0;
    bool editable = false;
    QLineEdit::EchoMode echoMode = QLineEdit::Normal;
    double number = 0; // number input: the initial value and its range
    double minimum = 0;
    double maximum = 0;
    int decimals = 0;
    double step = 1;
    QUrl url; // open with the desktop: the file or address
    // A page's own dialog, while it runs; null once it is gone.
    QPointer<QDialog> dialog;
    // Print preview: the printer the caller set up and what draws the pages
    // on a printer. Both are valid only while the request is being answered.
    QPrinter *printer = nullptr;
    std::function<void(QPrinter *)> paint;
    // Print preview: the size it opens at, fitted to the screen it opens on.
    QSize size;
};

// The user's answer: the button of a message box, or whether an input or
// picker was accepted and what it gave.
struct PromptAnswer
{
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    bool accepted = false;
    QString text; // the chosen path, typed text or chosen item
    double number = 0;
    // Acts on the request while it is answered, as a user would: fills and
    // closes a dialog, or looks at a print preview's pages.
    std::function<void(const PromptRequest &)> act;

    static PromptAnswer pressed(QMessageBox::StandardButton button);
    static PromptAnswer chosen(const QString &text);
    static PromptAnswer entered(double number);
    static PromptAnswer cancelled();
    // For a dialog the action decides the result: the dialog's own accept()
    // or reject() (or none: rejected). Otherwise the answer is accepted.
    static PromptAnswer acting(std::function<void(const PromptRequest &)> act);
};

using PromptResponder = std::function<PromptAnswer(const PromptRequest &)>;

namespace Prompt {

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text);
// An information box of the program's own fixed rich text (headings, lists).
// It has a name of its own, not an overload of information, so a QString can
// never pick it.
QMessageBox::StandardButton programInformation(
    QWidget *parent, const QString &title, const FixedRichText &text);
QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// A question of which one answer destroys something (request.kind is ignored:
// it is a question). The box is built by questionBox.
QMessageBox::StandardButton ask(const PromptRequest &request);
// The message box that ask shows, not yet run; the caller owns it.
QMessageBox *questionBox(const PromptRequest &request);
// The answer Enter gives. A question's default never destroys: one that
// names none, or names its destructive answer, defaults to the answer that
// leaves everything as it is (No, else Cancel, Abort or Close). Left to
// itself, QMessageBox makes its first accepting answer the default, which
// was "Yes" to deleting a record or restoring a backup over the school.
// Responders see the request with this default.
QMessageBox::StandardButton defaultAnswer(const PromptRequest &request);
// The box that information, warning, critical and question show (by the
// request's kind), not yet run; the caller owns it. Every box shows its text
// as plain text, except a request's fixed rich text.
QMessageBox *messageBoxFor(const PromptRequest &request);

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

// The standard colour dialog, starting at `initial`; an invalid colour when
// cancelled. An answer gives the chosen colour as its name ("#rrggbb").
QColor getColor(QWidget *parent, const QString &title, const QColor &initial);

// A modal print preview of what paint draws on the printer; true when the
// user printed. The dialog gets the title and size.
bool printPreview(QWidget *parent, const QString &title, QPrinter *printer, const QSize &size,
    const std::function<void(QPrinter *)> &paint);

// Opens a local file or web address with the desktop's default handler;
// false when the desktop could not.
bool openUrl(const QUrl &url);

// Runs a page's own dialog modally; its result (QDialog::Accepted or Rejected).
int exec(QDialog *dialog);

// Places a box or dialog about to open centred on the window it belongs to
// (its parent's window when shown, else the active window), whole within
// that window's screen: a box placed by a hidden owner or resized after Qt
// placed it opened at the screen's top-left with its title bar off-screen.
// A dialog its own code moved stays where it was put. Every box and dialog
// the seam opens passes through here.
void placeOnItsWindow(QDialog *dialog);

// Whether a prompt waits for its answer now (a box, a file picker, a page's
// dialog), anywhere or owned by `widget` or one of its children (a modal
// dialog of its own run outside the seam counts too). Work that would take
// the owner down or open a box over it waits until the prompt is answered.
bool isOpen();
bool isOpenWithin(const QWidget *widget);

// Calls `watcher` from the event loop after each prompt is answered (once
// the code that asked has returned to the loop, so it acted on the answer
// first), and every quarter second meanwhile for a modal dialog run outside
// the seam, until it answers false: for work that waits while a prompt is
// open (PageReload).
void watchAnswers(std::function<bool()> watcher);

// Test hook: while a responder is set, it answers every prompt.
void setResponder(PromptResponder responder);
void clearResponder();
bool hasResponder();

} // namespace Prompt

} // namespace orvanta
