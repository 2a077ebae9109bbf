#include "core/ui/Prompt.h"

#include "core/ui/AppTheme.h"
#include "core/ui/PlainMessage.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace orvanta {

PromptAnswer PromptAnswer::pressed(QMessageBox::StandardButton button)
{
    PromptAnswer answer;
    answer.button = button;
    answer.accepted = button != QMessageBox::NoButton && button != QMessageBox::Cancel
        && button != QMessageBox::No && button != QMessageBox::Abort;
    return answer;
}

PromptAnswer PromptAnswer::chosen(const QString &text)
{
    PromptAnswer answer;
    answer.button = QMessageBox::Ok;
    answer.accepted = true;
    answer.text = text;
    return answer;
}

PromptAnswer PromptAnswer::entered(double number)
{
    PromptAnswer answer;
    answer.button = QMessageBox::Ok;
    answer.accepted = true;
    answer.number = number;
    return answer;
}

PromptAnswer PromptAnswer::cancelled()
{
    PromptAnswer answer;
    answer.button = QMessageBox::Cancel;
    return answer;
}

PromptAnswer PromptAnswer::acting(std::function<void(const PromptRequest &)> act)
{
    PromptAnswer answer = chosen(QString());
    answer.act = std::move(act);
    return answer;
}

namespace Prompt {

namespace {

PromptResponder &responder()
{
    static PromptResponder instance;
    return instance;
}

// The owners of the prompts open now, innermost last. Work queued while a
// box waits for its answer (a sign-in after a restore) runs inside the box's
// loop; it asks here whether a box is still open before it deletes a page
// or opens one of its own over it.
QList<QPointer<QWidget>> &openOwners()
{
    static QList<QPointer<QWidget>> owners;
    return owners;
}

QList<std::function<bool()>> &watchers()
{
    static QList<std::function<bool()>> list;
    return list;
}

void runWatchers();

// Looks at the watchers every quarter second while there are any: a modal
// dialog run outside the seam says nothing when it closes.
QTimer &watchTimer()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(QCoreApplication::instance());
        t->setInterval(250);
        QObject::connect(t, &QTimer::timeout, [] { runWatchers(); });
        return t;
    }();
    return *timer;
}

// Runs the watchers; those that wait no more are dropped. A watcher added
// by one of them runs in the next round.
void runWatchers()
{
    QList<std::function<bool()>> round = std::exchange(watchers(), {});
    for (std::function<bool()> &watcher : round) {
        if (watcher())
            watchers().append(std::move(watcher));
    }
    // A round run inside another (a watcher's work opened a box) finds the
    // list empty; the outer round starts the timer again as it ends.
    if (watchers().isEmpty())
        watchTimer().stop();
    else if (!watchTimer().isActive())
        watchTimer().start();
}

void answered()
{
    if (watchers().isEmpty() || !QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { runWatchers(); }, Qt::QueuedConnection);
}

struct OpenPrompt
{
    explicit OpenPrompt(QWidget *owner) { openOwners().append(QPointer<QWidget>(owner)); }
    ~OpenPrompt()
    {
        openOwners().removeLast();
        answered();
    }
    OpenPrompt(const OpenPrompt &) = delete;
    OpenPrompt &operator=(const OpenPrompt &) = delete;
};

PromptRequest request(PromptKind kind, QWidget *parent, const QString &title, const QString &text)
{
    PromptRequest r;
    r.kind = kind;
    r.parent = parent;
    r.title = title;
    r.text = text;
    return r;
}

// Runs a box modally and deletes it, unless its owner took it down while it
// was open: the box is then gone with its owner and counts as cancelled.
int execOwned(QDialog *dialog)
{
    QPointer<QDialog> guard(dialog);
    Prompt::placeOnItsWindow(dialog);
    const int result = dialog->exec();
    if (!guard)
        return -1;
    return result;
}

QMessageBox::StandardButton messageBox(PromptRequest r)
{
    r.defaultButton = Prompt::defaultAnswer(r);
    const OpenPrompt open(r.parent);
    if (responder())
        return responder()(r).button;
    QPointer<QMessageBox> box(Prompt::messageBoxFor(r));
    const int pressed = execOwned(box);
    if (!box)
        return QMessageBox::NoButton;
    const std::unique_ptr<QMessageBox> owned(box.data());
    // Closed without a button (Escape on a box without Cancel): no button.
    return box->clickedButton()
        ? box->standardButton(box->clickedButton())
        : QMessageBox::StandardButton(pressed == -1 ? QMessageBox::NoButton : pressed);
}

// Room a message box needs beside its text: title bar, margins, the row of
// buttons and the line above the scrolling part.
constexpr int kBoxFrameHeight = 190;

// The height the text takes wrapped at the box's usual width.
int wrappedHeight(const QFontMetrics &metrics, int width, const QString &text)
{
    return metrics.boundingRect(QRect(0, 0, width, 1 << 24), Qt::TextWordWrap | Qt::TextExpandTabs, text)
        .height();
}

// A message that grows with the school (a generator's summary of every
// grade, an import's notes, a sync's lines) made a box taller than the screen,
// its buttons out of reach. Past half the screen's height the message keeps
// its first line and the rest goes into a scrolling area that fits the
// screen; every line stays readable and can be copied.
void fitLongText(QMessageBox *box, const PromptRequest &r)
{
    QScreen *screen = r.parent ? r.parent->screen() : QGuiApplication::primaryScreen();
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!screen || !grid || !label)
        return;
    const QRect available = screen->availableGeometry();
    const QFontMetrics metrics(label->font());
    // The width a message box wraps its text at.
    const int wrapWidth = std::max(200, std::min(500, available.width() / 2));
    if (wrappedHeight(metrics, wrapWidth, r.text) <= available.height() / 2)
        return;
    const qsizetype lineEnd = r.text.indexOf(QLatin1Char('\n'));
    QString head = lineEnd < 0 ? r.text : r.text.left(lineEnd);
    QString rest = lineEnd < 0 ? QString() : r.text.mid(lineEnd + 1);
    // A first line that is long itself goes into the scrolling part whole.
    if (wrappedHeight(metrics, wrapWidth, head) > 4 * metrics.lineSpacing()) {
        head.clear();
        rest = r.text;
    }
    while (rest.startsWith(QLatin1Char('\n')))
        rest.remove(0, 1);
    box->setText(head);
    label->setVisible(!head.isEmpty());

    auto *view = new QPlainTextEdit(box);
    view->setObjectName(QStringLiteral("promptLongTextView"));
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setPlainText(rest);
    const int width = std::min(std::max(wrapWidth, 560), available.width() - 80);
    const int headHeight = head.isEmpty() ? 0 : wrappedHeight(metrics, wrapWidth, head);
    const int room = std::max(120, available.height() - kBoxFrameHeight - headHeight);
    const int wanted = wrappedHeight(view->fontMetrics(), width - 30, rest) + 16;
    view->setMinimumWidth(width);
    view->setFixedHeight(std::min(wanted, room));
    int index = grid->indexOf(label);
    int row = 0, column = 1, rowSpan = 1, columnSpan = 1;
    if (index >= 0)
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // The row under the message is free: the box keeps its buttons below.
    grid->addWidget(view, row + 1, column, 1, columnSpan);
}

QString answeredPath(const PromptRequest &r)
{
    const PromptAnswer answer = responder()(r);
    return answer.accepted ? answer.text : QString();
}

} // namespace

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text)
{
    return messageBox(request(PromptKind::Information, parent, title, text));
}

QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text)
{
    return messageBox(request(PromptKind::Warning, parent, title, text));
}

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text)
{
    return messageBox(request(PromptKind::Critical, parent, title, text));
}

QMessageBox::StandardButton programInformation(
    QWidget *parent, const QString &title, const FixedRichText &text)
{
    PromptRequest r = request(PromptKind::Information, parent, title, text.toString());
    r.richText = text;
    return messageBox(r);
}

QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    PromptRequest r = request(PromptKind::Question, parent, title, text);
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return messageBox(r);
}

QMessageBox::StandardButton defaultAnswer(const PromptRequest &r)
{
    if (r.kind != PromptKind::Question)
        return r.defaultButton;
    if (r.defaultButton != QMessageBox::NoButton && r.defaultButton != r.destructiveButton
        && r.buttons.testFlag(r.defaultButton))
        return r.defaultButton;
    for (const QMessageBox::StandardButton keep :
        {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Abort, QMessageBox::Close}) {
        if (r.buttons.testFlag(keep) && keep != r.destructiveButton)
            return keep;
    }
    return QMessageBox::NoButton;
}

QMessageBox *messageBoxFor(const PromptRequest &r)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (r.kind) {
    case PromptKind::Warning:
        icon = QMessageBox::Warning;
        break;
    case PromptKind::Critical:
        icon = QMessageBox::Critical;
        break;
    case PromptKind::Question:
        icon = QMessageBox::Question;
        break;
    default:
        break;
    }
    auto *box = new QMessageBox(icon, r.title, QString(), r.buttons, r.parent);
    if (r.richText.isEmpty()) {
        // The texts carry names and values from the records: a learner named
        // "<b>Amani</b>" is shown as typed, never as markup.
        box->setTextFormat(Qt::PlainText);
        box->setText(r.text);
    } else {
        // Only the program's own literal markup takes this path; r.text is
        // ignored so a request cannot smuggle stored text in beside it.
        box->setTextFormat(Qt::RichText);
        box->setText(r.richText.toString());
    }
    if (const QMessageBox::StandardButton answer = defaultAnswer(r); answer != QMessageBox::NoButton)
        box->setDefaultButton(answer);
    if (r.richText.isEmpty())
        fitLongText(box, r);
    return box;
}

QMessageBox *questionBox(const PromptRequest &r)
{
    auto *box = new QMessageBox(QMessageBox::Question, r.title, r.text, r.buttons, r.parent);
    box->setTextFormat(Qt::PlainText);
    for (const auto &[button, text] : r.buttonTexts) {
        if (QAbstractButton *b = box->button(button))
            b->setText(text);
    }
    if (r.destructiveButton != QMessageBox::NoButton) {
        // Side by side, a button that erases must not look like the others.
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *b : buttons) {
            const bool destructive = box->standardButton(b) == r.destructiveButton;
            b->setProperty(
                "class", destructive ? QStringLiteral("DangerButton") : QStringLiteral("SecondaryButton"));
            // The box has polished its buttons already; the new class needs
            // the style sheet applied again.
            b->style()->unpolish(b);
            b->style()->polish(b);
        }
    }
    if (const QMessageBox::StandardButton answer = defaultAnswer(r); answer != QMessageBox::NoButton)
        box->setDefaultButton(answer);
    fitLongText(box, r);
    return box;
}

QMessageBox::StandardButton ask(const PromptRequest &request)
{
    PromptRequest r = request;
    r.kind = PromptKind::Question;
    r.defaultButton = defaultAnswer(r);
    const OpenPrompt open(r.parent);
    if (responder()) {
        const PromptAnswer answer = responder()(r);
        // What happens elsewhere while the question is open.
        if (answer.act)
            answer.act(r);
        return answer.button;
    }
    QPointer<QMessageBox> box(questionBox(r));
    const int pressed = execOwned(box);
    if (!box)
        return QMessageBox::NoButton;
    delete box.data();
    return QMessageBox::StandardButton(pressed);
}

QString openFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    PromptRequest r = request(PromptKind::OpenFile, parent, caption, QString());
    const OpenPrompt open(parent);
    r.directory = directory;
    r.filter = filter;
    if (responder())
        return answeredPath(r);
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    PromptRequest r = request(PromptKind::SaveFile, parent, caption, QString());
    const OpenPrompt open(parent);
    r.directory = directory;
    r.filter = filter;
    if (responder())
        return answeredPath(r);
    return QFileDialog::getSaveFileName(parent, caption, directory, filter);
}

QString existingDirectory(QWidget *parent, const QString &caption, const QString &directory)
{
    PromptRequest r = request(PromptKind::ExistingDirectory, parent, caption, QString());
    const OpenPrompt open(parent);
    r.directory = directory;
    if (responder())
        return answeredPath(r);
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}

// The label of every question that asks for a value is shown as written: it
// names records and files another program wrote (a closing package's school
// name), and Qt draws a label that looks like markup as markup.
QString getText(QWidget *parent, const QString &title, const QString &label, QLineEdit::EchoMode echoMode,
    const QString &text, bool *ok)
{
    PromptRequest r = request(PromptKind::Text, parent, title, label);
    const OpenPrompt open(parent);
    r.echoMode = echoMode;
    r.value = text;
    if (!responder())
        return QInputDialog::getText(parent, title, plainMessage(label), echoMode, text, ok);
    const PromptAnswer answer = responder()(r);
    // What happens elsewhere while the text is typed (another desk's write).
    if (answer.act)
        answer.act(r);
    if (ok)
        *ok = answer.accepted;
    return answer.accepted ? answer.text : QString();
}

QString getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
    int current, bool editable, bool *ok)
{
    PromptRequest r = request(PromptKind::Item, parent, title, label);
    const OpenPrompt open(parent);
    r.items = items;
    r.currentItem = current;
    r.editable = editable;
    if (!responder())
        return QInputDialog::getItem(parent, title, plainMessage(label), items, current, editable, ok);
    const PromptAnswer answer = responder()(r);
    if (ok)
        *ok = answer.accepted;
    // Like the dialog, a cancelled choice gives the current item back.
    return answer.accepted ? answer.text : items.value(current);
}

int getInt(QWidget *parent, const QString &title, const QString &label, int value, int minimum, int maximum,
    int step, bool *ok)
{
    PromptRequest r = request(PromptKind::Integer, parent, title, label);
    const OpenPrompt open(parent);
    r.number = value;
    r.minimum = minimum;
    r.maximum = maximum;
    r.step = step;
    if (!responder())
        return QInputDialog::getInt(parent, title, plainMessage(label), value, minimum, maximum, step, ok);
    const PromptAnswer answer = responder()(r);
    if (ok)
        *ok = answer.accepted;
    return answer.accepted ? int(answer.number) : value;
}

double getDouble(QWidget *parent, const QString &title, const QString &label, double value, double minimum,
    double maximum, int decimals, bool *ok)
{
    PromptRequest r = request(PromptKind::Double, parent, title, label);
    const OpenPrompt open(parent);
    r.number = value;
    r.minimum = minimum;
    r.maximum = maximum;
    r.decimals = decimals;
    if (!responder())
        return QInputDialog::getDouble(
            parent, title, plainMessage(label), value, minimum, maximum, decimals, ok);
    const PromptAnswer answer = responder()(r);
    if (ok)
        *ok = answer.accepted;
    return answer.accepted ? answer.number : value;
}

QColor getColor(QWidget *parent, const QString &title, const QColor &initial)
{
    PromptRequest r = request(PromptKind::Color, parent, title, QString());
    const OpenPrompt open(parent);
    r.value = initial.isValid() ? initial.name() : QString();
    if (!responder())
        return QColorDialog::getColor(initial, parent, title);
    const PromptAnswer answer = responder()(r);
    return answer.accepted ? QColor(answer.text) : QColor();
}

bool printPreview(QWidget *parent, const QString &title, QPrinter *printer, const QSize &size,
    const std::function<void(QPrinter *)> &paint)
{
    // A preview taller than a small screen would hide its own buttons: it
    // opens within the screen it opens on.
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize fitted = screen
        ? AppTheme::fittedSize(screen->availableGeometry(), size.width(), size.height(), 480, 360).size
        : size;
    if (responder()) {
        PromptRequest r = request(PromptKind::PrintPreview, parent, title, QString());
        r.printer = printer;
        r.paint = paint;
        r.size = fitted;
        const PromptAnswer answer = responder()(r);
        if (answer.act)
            answer.act(r);
        return answer.accepted;
    }
    const OpenPrompt open(parent);
    QPointer<QPrintPreviewDialog> dialog(new QPrintPreviewDialog(printer, parent));
    dialog->setWindowTitle(title);
    dialog->resize(fitted);
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, paint);
    const bool printed = execOwned(dialog) == QDialog::Accepted;
    delete dialog.data();
    return printed;
}

bool openUrl(const QUrl &url)
{
    if (!responder())
        return QDesktopServices::openUrl(url);
    PromptRequest r = request(PromptKind::OpenUrl, nullptr, QString(), url.toString());
    r.url = url;
    return responder()(r).accepted;
}

void placeOnItsWindow(QDialog *dialog)
{
    if (!dialog || dialog->isVisible() || dialog->testAttribute(Qt::WA_Moved))
        return;
    QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible() || owner == dialog)
        owner = QApplication::activeWindow();
    if (owner == dialog || (owner && !owner->isVisible()))
        owner = nullptr;
    QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // The size the box takes when shown: its layout laid out now.
    dialog->ensurePolished();
    if (QLayout *layout = dialog->layout())
        layout->activate();
    QSize size = dialog->size();
    if (!dialog->testAttribute(Qt::WA_Resized))
        size = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
    // The frame the window manager adds above and around it: its title bar
    // as the style measures one, and the sides as its window has them.
    QMargins frame;
    if (owner) {
        const QRect outer = owner->frameGeometry();
        const QRect inner = owner->geometry();
        frame = QMargins(std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
            std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom()));
    }
    const int titleBar
        = std::max(dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog), frame.top());
    // A box sized for more than its screen holds, frame and all, is made to
    // fit as far as its contents let it: placed by a bounded size but left
    // at its own, it ran off the screen's foot, its buttons out of reach.
    const QSize wanted = size;
    size = size.boundedTo(QSize(std::max(1, room.width() - frame.left() - frame.right()),
                              std::max(1, room.height() - titleBar - frame.top() - frame.bottom())))
               .expandedTo(dialog->minimumSize());
    if (size != wanted)
        dialog->resize(size);
    // What it takes on the screen, its frame with it.
    const QSize taken = size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QPoint centre = owner ? owner->frameGeometry().center() : room.center();
    QRect placed(QPoint(0, 0), taken);
    placed.moveCenter(centre);
    // Whole on its screen, the title bar too.
    placed.moveLeft(
        std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() - taken.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), room.top() + titleBar,
        std::max(room.top() + titleBar, room.bottom() - taken.height() + 1)));
    dialog->move(placed.topLeft());
}

int exec(QDialog *dialog)
{
    const OpenPrompt open(dialog->parentWidget());
    if (!responder()) {
        // A dialog whose owner took it down while open is rejected.
        const int result = execOwned(dialog);
        return result == -1 ? int(QDialog::Rejected) : result;
    }
    PromptRequest r = request(PromptKind::Dialog, dialog->parentWidget(), dialog->windowTitle(), QString());
    r.dialog = dialog;
    dialog->setResult(QDialog::Rejected);
    const PromptAnswer answer = responder()(r);
    // Closing goes through the dialog's own accept() and reject(), so its
    // checks run as they would for a user's click.
    if (answer.act)
        answer.act(r);
    else if (answer.accepted)
        dialog->accept();
    else
        dialog->reject();
    return r.dialog ? r.dialog->result() : int(QDialog::Rejected);
}

bool isOpen()
{
    return !openOwners().isEmpty();
}

bool isOpenWithin(const QWidget *widget)
{
    if (!widget)
        return false;
    for (const QPointer<QWidget> &owner : std::as_const(openOwners())) {
        if (owner && (owner == widget || widget->isAncestorOf(owner)))
            return true;
    }
    // A dialog of the widget's own run with exec() outside the seam.
    const QList<QDialog *> dialogs = widget->findChildren<QDialog *>();
    for (const QDialog *dialog : dialogs) {
        if (dialog->isVisible() && dialog->isModal())
            return true;
    }
    return false;
}

void watchAnswers(std::function<bool()> watcher)
{
    if (!watcher || !QCoreApplication::instance())
        return;
    watchers().append(std::move(watcher));
    watchTimer().start();
}

void setResponder(PromptResponder r)
{
    responder() = std::move(r);
}

void clearResponder()
{
    responder() = PromptResponder();
}

bool hasResponder()
{
    return bool(responder());
}

} // namespace Prompt

} // namespace orvanta
