/*
 * Checks the prompt functions in two ways: through a scripted responder that answers requests
 * without a window, and on the real boxes built from a request. In a scripted test the answers are
 * queued first, each Prompt call takes the next one, and the recorded requests show what was
 * asked. In a box test a PromptRequest is filled, a box is built from it, shown, and then
 * examined. The responder and the theme belong to the whole process, so a script lives no longer
 * than its test, and the test that needs a real preview window clears the responder first.
 */
#include "core/ui/Prompt.h"

#include "core/ui/AppTheme.h"

#include "support/PromptScript.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <type_traits>

using namespace orvanta;

namespace {

// A page's dialog that, like most forms, refuses to close on OK while a
// required field is empty.
class NameDialog : public QDialog
{
public:
    explicit NameDialog(QWidget *parent)
        : QDialog(parent)
        , nameEdit(new QLineEdit(this))
    {
        setWindowTitle(QStringLiteral("Add Book"));
    }
    // With an empty name this returns without closing, so the dialog is still open after accept();
    // callers cannot take the call as proof that it ended.
    void accept() override
    {
        if (!nameEdit->text().isEmpty())
            QDialog::accept();
    }
    // A child of the dialog, which deletes it; the responder's act types into it and the test
    // reads it after the dialog has ended.
    QLineEdit *nameEdit;
};

} // namespace

// Qt Test runs the slots in the order declared here, not that of the definitions below, so the
// placement test comes first, before a later one applies a theme to the application.
class TestPrompt : public QObject
{
    Q_OBJECT

private slots:
    void boxesOpenCentredOnTheirWindowAndWhole_data();
    void boxesOpenCentredOnTheirWindowAndWhole();
    void messageBoxesReachTheResponder();
    void pickersAndInputsGiveTheAnswer();
    void cancelledInputsGiveNothingOrTheCurrentValue();
    void unansweredPromptIsCountedNotShown();
    void pageDialogsRunThroughTheResponder_data();
    void pageDialogsRunThroughTheResponder();
    void desktopOpensAreAsked();
    void destructiveAnswerLooksDestructive();
    void questionDefaultNeverDestroys_data();
    void questionDefaultNeverDestroys();
    void storedValuesShowAsPlainText_data();
    void storedValuesShowAsPlainText();
    void onlyFixedProgramTextRendersAsRichText();
    void printPreviewFitsTheScreen();
    void printPreviewClosesWithEscape_data();
    void printPreviewClosesWithEscape();
    void longMessagesFitTheScreen_data();
    void longMessagesFitTheScreen();
};

void TestPrompt::messageBoxesReachTheResponder()
{
    test::PromptScript script;
    // Answers are handed out in the order queued: Ok goes to the warning, Yes to the question.
    script.press(QMessageBox::Ok).press(QMessageBox::Yes);
    QWidget parent;
    QCOMPARE(Prompt::warning(&parent, QStringLiteral("Save Failed"), QStringLiteral("Disk full.")),
        QMessageBox::Ok);
    QCOMPARE(Prompt::question(&parent, QStringLiteral("Delete?"), QStringLiteral("Delete the learner?")),
        QMessageBox::Yes);
    QCOMPARE(script.count(), 2);
    QCOMPARE(script.requests().at(0).kind, PromptKind::Warning);
    QCOMPARE(script.requests().at(0).parent, &parent);
    QCOMPARE(script.requests().at(0).title, QStringLiteral("Save Failed"));
    QCOMPARE(script.requests().at(0).text, QStringLiteral("Disk full."));
    QCOMPARE(script.requests().at(1).kind, PromptKind::Question);
    // The call named no buttons, so Yes and No are what question() offers by itself.
    QCOMPARE(script.requests().at(1).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(script.unexpected(), 0);
}

void TestPrompt::pickersAndInputsGiveTheAnswer()
{
    test::PromptScript script;
    // One answer for each of the seven calls that follow, in their order; a call added in between
    // would take the next one's answer and shift all the rest.
    script.choose(QStringLiteral("/tmp/in.csv"))
        .choose(QStringLiteral("/tmp/out.pdf"))
        .choose(QStringLiteral("/tmp"))
        .choose(QStringLiteral("typed"))
        .choose(QStringLiteral("Term 2"))
        .answer(PromptAnswer::entered(42))
        .answer(PromptAnswer::entered(2.5));
    QCOMPARE(Prompt::openFileName(
                 nullptr, QStringLiteral("Import"), QStringLiteral("/home"), QStringLiteral("*.csv")),
        QStringLiteral("/tmp/in.csv"));
    QCOMPARE(script.last().filter, QStringLiteral("*.csv"));
    QCOMPARE(script.last().directory, QStringLiteral("/home"));
    QCOMPARE(Prompt::saveFileName(nullptr, QStringLiteral("Export")), QStringLiteral("/tmp/out.pdf"));
    QCOMPARE(Prompt::existingDirectory(nullptr, QStringLiteral("Folder")), QStringLiteral("/tmp"));
    // Starts false, so the true checked after getText() must have been written by that call.
    bool ok = false;
    QCOMPARE(Prompt::getText(nullptr, QStringLiteral("Name"), QStringLiteral("Label"), QLineEdit::Password,
                 QString(), &ok),
        QStringLiteral("typed"));
    QVERIFY(ok);
    // The echo mode has to travel with the request; without it the request would not say that the
    // typed text must stay hidden.
    QCOMPARE(script.last().echoMode, QLineEdit::Password);
    QCOMPARE(Prompt::getItem(nullptr, QStringLiteral("Term"), QStringLiteral("Pick"),
                 {QStringLiteral("Term 1"), QStringLiteral("Term 2")}, 0, false, &ok),
        QStringLiteral("Term 2"));
    QCOMPARE(Prompt::getInt(nullptr, QStringLiteral("N"), QStringLiteral("N"), 1, 0, 100, 1, &ok), 42);
    QCOMPARE(Prompt::getDouble(nullptr, QStringLiteral("X"), QStringLiteral("X"), 1.0, 0, 10, 2, &ok), 2.5);
    // Queued only now, after the first seven are used up. The colour is answered as text and comes
    // back as a QColor, whose name() is in lower case.
    script.choose(QStringLiteral("#ABCDEF"));
    QCOMPARE(Prompt::getColor(nullptr, QStringLiteral("Brand"), QColor(QStringLiteral("#1e3a8a"))).name(),
        QStringLiteral("#abcdef"));
    QCOMPARE(script.last().kind, PromptKind::Color);
    // The current colour travels in the request as text, in the same form as an answer.
    QCOMPARE(script.last().value, QStringLiteral("#1e3a8a"));
    // Nothing is left over, so each queued answer was taken by a call.
    QCOMPARE(script.pending(), 0);
}

void TestPrompt::cancelledInputsGiveNothingOrTheCurrentValue()
{
    test::PromptScript script;
    // Five cancels for the five calls below; one too few and the last call would count as
    // unanswered rather than cancelled.
    script.cancel().cancel().cancel().cancel().cancel();
    QVERIFY(!Prompt::getColor(nullptr, QStringLiteral("Brand"), QColor(Qt::red)).isValid());
    QCOMPARE(Prompt::openFileName(nullptr, QStringLiteral("Import")), QString());
    bool ok = true;
    // A cancelled text gives an empty string, not the "start" it was opened with, so ok is what
    // tells a cancel from an empty entry.
    QCOMPARE(Prompt::getText(nullptr, QStringLiteral("Name"), QStringLiteral("Label"), QLineEdit::Normal,
                 QStringLiteral("start"), &ok),
        QString());
    QVERIFY(!ok);
    // A cancelled pick gives the current entry instead: index 1, "Term 2". A caller that ignores
    // ok goes on as if the user had chosen it.
    QCOMPARE(Prompt::getItem(nullptr, QStringLiteral("Term"), QStringLiteral("Pick"),
                 {QStringLiteral("Term 1"), QStringLiteral("Term 2")}, 1, false, &ok),
        QStringLiteral("Term 2"));
    // The same rule for numbers: the current 7 comes back, and only ok says that nobody confirmed
    // it.
    QCOMPARE(Prompt::getInt(nullptr, QStringLiteral("N"), QStringLiteral("N"), 7, 0, 100, 1, &ok), 7);
    QVERIFY(!ok);
}

void TestPrompt::unansweredPromptIsCountedNotShown()
{
    {
        test::PromptScript script;
        // No answer is queued, so the question falls back on its named default, No, and the script
        // counts one unexpected prompt instead of opening a box that would block the run.
        QCOMPARE(Prompt::question(nullptr, QStringLiteral("Q"), QStringLiteral("?"),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
            QMessageBox::No);
        QCOMPARE(script.unexpected(), 1);
    }
    // The script ended with the block above and its responder must go with it, or the next prompt
    // would call into an object that no longer exists.
    QVERIFY(!Prompt::hasResponder());
}

void TestPrompt::pageDialogsRunThroughTheResponder_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("name");
    QTest::newRow("filled and accepted") << "fill" << int(QDialog::Accepted) << "Kifo Kisimani";
    // NameDialog refuses accept() on an empty name, so the dialog is still open when the responder
    // returns; that ends as Rejected.
    QTest::newRow("accepted empty is refused") << "accept" << int(QDialog::Rejected) << "";
    QTest::newRow("cancelled") << "cancel" << int(QDialog::Rejected) << "";
    // The name is typed but nothing closes the dialog: the text stays in the field and the result
    // is still Rejected.
    QTest::newRow("filled but left open") << "fill only" << int(QDialog::Rejected) << "Kifo Kisimani";
    QTest::newRow("unanswered") << "none" << int(QDialog::Rejected) << "";
}

void TestPrompt::pageDialogsRunThroughTheResponder()
{
    QFETCH(QString, answer);
    QFETCH(int, result);
    QFETCH(QString, name);
    test::PromptScript script;
    // Builds an act for the script. The inner lambda copies close, since it runs later, inside
    // Prompt::exec(), when the outer call has long returned.
    const auto fill = [](bool close) {
        return [close](const PromptRequest &request) {
            // The cast is unchecked and holds because the one dialog run in this test is the
            // NameDialog below.
            auto *dialog = static_cast<NameDialog *>(request.dialog.data());
            dialog->nameEdit->setText(QStringLiteral("Kifo Kisimani"));
            if (close)
                dialog->accept();
        };
    };
    // A "none" row matches no branch and queues nothing, which is how the unanswered case comes
    // about.
    if (answer == QLatin1String("fill"))
        script.act(fill(true));
    else if (answer == QLatin1String("fill only"))
        script.act(fill(false));
    else if (answer == QLatin1String("accept"))
        script.accept();
    else if (answer == QLatin1String("cancel"))
        script.cancel();
    QWidget parent;
    NameDialog dialog(&parent);
    QCOMPARE(Prompt::exec(&dialog), result);
    // The returned value and the dialog's own result must agree, since a page may read either one.
    QCOMPARE(dialog.result(), result);
    QCOMPARE(dialog.nameEdit->text(), name);
    // Holds for the rows that left the dialog open too: exec() may not return with it still on the
    // screen.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(script.count(), 1);
    QCOMPARE(script.last().kind, PromptKind::Dialog);
    QCOMPARE(script.last().title, QStringLiteral("Add Book"));
    QCOMPARE(script.last().parent, &parent);
    QCOMPARE(script.last().dialog.data(), &dialog);
    // An answer that fails to close the dialog is still an answer; only the row with nothing
    // queued counts as unexpected.
    QCOMPARE(script.unexpected(), answer == QLatin1String("none") ? 1 : 0);
}

void TestPrompt::desktopOpensAreAsked()
{
    test::PromptScript script;
    // Two answers for three calls: the receipt is allowed, the web address refused, and the third
    // call finds the queue empty.
    script.accept().cancel();
    const QUrl receipt = QUrl::fromLocalFile(QStringLiteral("/tmp/orvanta-1000/RCP_0001.pdf"));
    QVERIFY(Prompt::openUrl(receipt));
    QVERIFY(!Prompt::openUrl(QUrl(QStringLiteral("https://example.org/manual.pdf"))));
    // Unanswered, nothing is opened.
    QVERIFY(!Prompt::openUrl(receipt));
    // The unanswered call is recorded as a request like the others, so the count is 3 while
    // unexpected() is 1.
    QCOMPARE(script.count(), 3);
    QCOMPARE(script.requests().at(0).kind, PromptKind::OpenUrl);
    QCOMPARE(script.requests().at(0).url, receipt);
    QCOMPARE(script.requests().at(1).url.host(), QStringLiteral("example.org"));
    QCOMPARE(script.unexpected(), 1);
}

// Side by side, the answer that erases is drawn as a danger button, the
// others as plain ones, and it is not the default.
void TestPrompt::destructiveAnswerLooksDestructive()
{
    AppTheme::applyLightTheme(*qApp);
    PromptRequest r;
    r.title = QStringLiteral("Register Again?");
    r.text = QStringLiteral("Erase the school?");
    r.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    r.defaultButton = QMessageBox::No;
    r.destructiveButton = QMessageBox::Yes;
    r.buttonTexts = {{QMessageBox::Yes, QStringLiteral("Erase Everything")}};
    // The caller owns the box it is given, so the smart pointer deletes it at the end of the test.
    std::unique_ptr<QMessageBox> box(Prompt::questionBox(r));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QAbstractButton *yes = box->button(QMessageBox::Yes);
    QAbstractButton *no = box->button(QMessageBox::No);
    // The button keeps its role as Yes; only its label is replaced through buttonTexts.
    QCOMPARE(yes->text(), QStringLiteral("Erase Everything"));
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
    const QColor erase = yes->palette().color(QPalette::Button);
    const QColor keep = no->palette().color(QPalette::Button);
    // No and Cancel must share one colour, so that keep stands for the plain look in the
    // comparison below.
    QCOMPARE(keep, box->button(QMessageBox::Cancel)->palette().color(QPalette::Button));
    QVERIFY(erase != keep);
    // Being different is not enough, it has to be clearly red: red 200 with blue 60 passes, as 200
    // is above 160, while red 200 with blue 120 fails against 220.
    QVERIFY(erase.red() > erase.blue() + 100);

    // Through the responder, the request says which answer destroys.
    test::PromptScript script;
    // The script starts only here, since the box above was built directly and asked nobody.
    script.press(QMessageBox::No);
    QCOMPARE(Prompt::ask(r), QMessageBox::No);
    // The test never sets a kind on r, yet the request that ask() hands on is a question.
    QCOMPARE(script.last().kind, PromptKind::Question);
    QCOMPARE(script.last().destructiveButton, QMessageBox::Yes);
}

// Enter on a question must not delete or restore: left to itself,
// QMessageBox made "Yes" the default of every question that named none
// (delete a learner, a book, a gate pass; restore a backup over the school),
// and a box could name its destructive answer as its default.
void TestPrompt::questionDefaultNeverDestroys_data()
{
    // The buttons pass through the table as plain ints, and the test turns them back into
    // QMessageBox values.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("named");       // the default the caller names
    QTest::addColumn<int>("destructive"); // the answer that destroys
    QTest::addColumn<int>("expected");
    using B = QMessageBox;
    // Nothing is marked as destructive here, and the default still goes to No, so a caller who
    // forgets the mark is covered.
    QTest::newRow("delete, no default named")
        << int(B::Yes | B::No) << int(B::NoButton) << int(B::NoButton) << int(B::No);
    QTest::newRow("delete marked destructive, no default named")
        << int(B::Yes | B::No) << int(B::NoButton) << int(B::Yes) << int(B::No);
    // The caller's own choice gives way when it is the answer that destroys: Yes is named and Yes
    // destroys, so No takes its place.
    QTest::newRow("restore named as the default it destroys")
        << int(B::Yes | B::No) << int(B::Yes) << int(B::Yes) << int(B::No);
    // With Discard ruled out, Save and Cancel remain, and the default goes to Cancel, the answer
    // that does nothing.
    QTest::newRow("leave and drop changes named as the default")
        << int(B::Save | B::Discard | B::Cancel) << int(B::Discard) << int(B::Discard) << int(B::Cancel);
    // A named default that is on the box and does not destroy is kept, even though another button
    // is marked.
    QTest::newRow("save named before discarding")
        << int(B::Save | B::Discard | B::Cancel) << int(B::Save) << int(B::Discard) << int(B::Save);
    // Yes is not avoided for its own sake: named by the caller and not marked, it stays the
    // default.
    QTest::newRow("harmless yes named")
        << int(B::Yes | B::No) << int(B::Yes) << int(B::NoButton) << int(B::Yes);
    QTest::newRow("ok or cancel") << int(B::Ok | B::Cancel) << int(B::NoButton) << int(B::NoButton)
                                  << int(B::Cancel);
    // Save is not on a box of Yes and No, so it counts as no default at all and No is taken, as in
    // the first row.
    QTest::newRow("default not among the buttons")
        << int(B::Yes | B::No) << int(B::Save) << int(B::NoButton) << int(B::No);
}

void TestPrompt::questionDefaultNeverDestroys()
{
    QFETCH(int, buttons);
    QFETCH(int, named);
    QFETCH(int, destructive);
    QFETCH(int, expected);
    PromptRequest r;
    r.kind = PromptKind::Question;
    r.title = QStringLiteral("Confirm");
    r.text = QStringLiteral("Go on?");
    r.buttons = QMessageBox::StandardButtons(buttons);
    r.defaultButton = QMessageBox::StandardButton(named);
    r.destructiveButton = QMessageBox::StandardButton(destructive);
    // The box a user sees, both forms of it.
    for (const bool asQuestionBox : {true, false}) {
        // The two functions build the box separately, so each has to settle the default by the
        // same rule.
        std::unique_ptr<QMessageBox> box(asQuestionBox ? Prompt::questionBox(r) : Prompt::messageBoxFor(r));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        // defaultButton() gives a widget; standardButton() turns it back into the value the row
        // names.
        QCOMPARE(box->standardButton(box->defaultButton()), QMessageBox::StandardButton(expected));
    }
    // The request a responder answers.
    test::PromptScript script;
    // One answer for ask() and one for the question() call after it.
    script.press(QMessageBox::StandardButton(expected)).press(QMessageBox::StandardButton(expected));
    Prompt::ask(r);
    QCOMPARE(script.last().defaultButton, QMessageBox::StandardButton(expected));
    // This call does not pass on the destructive answer, so its request cannot avoid it; the
    // default is therefore compared only in the rows that mark none.
    Prompt::question(nullptr, r.title, r.text, r.buttons, r.defaultButton);
    if (destructive == QMessageBox::NoButton)
        QCOMPARE(script.last().defaultButton, QMessageBox::StandardButton(expected));
}

void TestPrompt::storedValuesShowAsPlainText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("asQuestionBox");
    QTest::newRow("information") << int(PromptKind::Information) << false;
    QTest::newRow("warning") << int(PromptKind::Warning) << false;
    QTest::newRow("critical") << int(PromptKind::Critical) << false;
    QTest::newRow("question") << int(PromptKind::Question) << false;
    // The one row that goes through questionBox(), with Yes marked; the others use
    // messageBoxFor().
    QTest::newRow("question with a destructive answer") << int(PromptKind::Question) << true;
}

// A learner or school named with markup is shown as typed: the box does not
// turn "<b>" into bold or "<img>" into a picture fetched from a path.
void TestPrompt::storedValuesShowAsPlainText()
{
    QFETCH(int, kind);
    QFETCH(bool, asQuestionBox);
    PromptRequest r;
    r.kind = PromptKind(kind);
    r.title = QStringLiteral("Learner Saved");
    r.text = QStringLiteral("Saved <b>Amani</b> <img src=\"/etc/hosts\"> of Jua & Mvua School.");
    r.buttons = QMessageBox::Yes | QMessageBox::No;
    r.destructiveButton = asQuestionBox ? QMessageBox::Yes : QMessageBox::NoButton;
    std::unique_ptr<QMessageBox> box(asQuestionBox ? Prompt::questionBox(r) : Prompt::messageBoxFor(r));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // The object name QMessageBox itself gives the label that holds its main text.
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    // Left alone, a QMessageBox guesses the format from the text, and tags like these would make
    // it rich text; the format has to be set to plain.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // text() returns what was set, however it is drawn, so the format check above is what rules
    // out rendering; this one shows that the text was not escaped or cut on the way.
    QCOMPARE(label->text(), r.text);
}

// Rich text reaches a box only as a literal of the program: a QString (what
// the records and the user give) cannot become one.
static_assert(!std::is_constructible_v<FixedRichText, QString>);
// A pointer can lead to text read at run time, so it is refused too; a literal written in the
// call, as in programInformation() below, is accepted.
static_assert(!std::is_constructible_v<FixedRichText, const char *>);
// Checks the implicit way in, the one a call would use if it passed a QString where fixed text is
// expected.
static_assert(!std::is_convertible_v<QString, FixedRichText>);

// The About box showed its "<h3>" and "&amp;" as text; a request that carries
// a user's markup in its text beside the fixed text still shows only the
// fixed text as rich text.
void TestPrompt::onlyFixedProgramTextRendersAsRichText()
{
    test::PromptScript script;
    script.press(QMessageBox::Ok);
    Prompt::programInformation(
        nullptr, QStringLiteral("About"), "<h3>Orvanta</h3><p>Fees &amp; Receipts</p>");
    // A copy of the recorded request: it keeps the fixed text it was made with while its plain
    // text is replaced below.
    PromptRequest r = script.last();
    QCOMPARE(r.kind, PromptKind::Information);
    QCOMPARE(r.text, QStringLiteral("<h3>Orvanta</h3><p>Fees &amp; Receipts</p>"));
    r.text = QStringLiteral("<img src=\"/etc/hosts\">");
    const test::ShownBox shown = test::shownBox(r);
    QCOMPARE(shown.format, Qt::RichText);
    // This is the text as rendered: the heading and the paragraph become two lines, and the entity
    // becomes a single ampersand. Nothing of the image tag put into r.text appears.
    QCOMPARE(shown.text, QStringLiteral("Orvanta\nFees & Receipts"));
}

// A preview of 980 x 780 opened taller than a laptop's screen, its buttons
// out of reach.
void TestPrompt::printPreviewFitsTheScreen()
{
    test::PromptScript prompts;
    prompts.accept();
    QWidget parent;
    QPrinter printer;
    // The script answers, so no window opens and an empty paint function will do; the size the
    // preview would have had is read from the request.
    Prompt::printPreview(&parent, QStringLiteral("Preview"), &printer, QSize(980, 780), [](QPrinter *) {});
    const QRect available = parent.screen()->availableGeometry();
    const QSize size = prompts.last().size;
    QVERIFY2(size.width() <= available.width() && size.height() <= available.height(),
        qPrintable(QStringLiteral("%1x%2 on %3x%4")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(available.width())
                       .arg(available.height())));
    // Fitting is not enough, as a tiny preview would fit as well: the size must be exactly what
    // fittedSize() gives for this screen.
    QCOMPARE(size, AppTheme::fittedSize(available, 980, 780, 480, 360).size);
}

void TestPrompt::printPreviewClosesWithEscape_data()
{
    // Where the keyboard focus stands when Escape is pressed.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("dark");
    QTest::newRow("as opened, light") << QString() << false;
    QTest::newRow("as opened, dark") << QString() << true;
    QTest::newRow("in the zoom field") << QStringLiteral("zoom") << false;
    QTest::newRow("in the page number") << QStringLiteral("page") << false;
}

// The receipt preview stayed open under Escape.
void TestPrompt::printPreviewClosesWithEscape()
{
    QFETCH(QString, focus);
    QFETCH(bool, dark);
    if (dark)
        AppTheme::applyDarkTheme(*qApp);
    else
        AppTheme::applyLightTheme(*qApp);
    // Without a responder printPreview() opens its real window, which this test needs in order to
    // press a key in it.
    Prompt::setResponder(nullptr);
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    QPrinter printer;
    bool closedByEscape = false;
    // printPreview() does not return until the preview is closed, so the key press is set up
    // beforehand and runs inside the preview's event loop. The captured locals outlive that call,
    // which makes the references valid.
    QTimer::singleShot(300, [&] {
        QDialog *preview = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // A failing QVERIFY returns from this lambda only, not from the test around it.
        QVERIFY(preview);
        const QList<QLineEdit *> fields = preview->findChildren<QLineEdit *>();
        for (QLineEdit *field : fields) {
            // The line edit inside a combo box is the zoom field; any other one in the preview is
            // taken for the page number.
            const bool zoomField = qobject_cast<QComboBox *>(field->parentWidget());
            if ((focus == QLatin1String("zoom") && zoomField)
                || (focus == QLatin1String("page") && !zoomField))
                field->setFocus(Qt::MouseFocusReason);
        }
        // A key press goes to the widget with the focus, so in the zoom and page rows the field
        // gets Escape first and must let it reach the dialog. With no focus at all, the dialog is
        // sent the key directly.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : preview;
        QTest::keyClick(target, Qt::Key_Escape);
        // Read before the reject() below, which hides the preview as well and would make every run
        // look like a success.
        closedByEscape = !preview->isVisible();
        // A preview Escape left open is closed, so the test ends.
        if (!closedByEscape)
            preview->reject();
    });
    Prompt::printPreview(&parent, QStringLiteral("Print Preview \u2014 Official Fee Receipt"), &printer,
        QSize(600, 500), [](QPrinter *) {});
    QVERIFY(closedByEscape);
    // The theme is the application's, so a dark row has to put the light one back for whatever
    // runs next.
    AppTheme::applyLightTheme(*qApp);
}

void TestPrompt::longMessagesFitTheScreen_data()
{
    // One line for each of 240 grades: even at 10 px a line that makes 2,400 px, against the 600 a
    // box may take here.
    QStringList grades;
    for (int i = 1; i <= 240; ++i)
        grades
            << QStringLiteral("  Grade %1 (Stream %2): 40 lessons, 3 short of Mathematics").arg(i).arg(i % 7);
    // The first line is followed by a blank one, so the part expected above the scrolling view is
    // that first line without its line breaks.
    const QString summary
        = QStringLiteral("Generated 9,600 lessons for 240 grades.\n\n") + grades.join(QLatin1Char('\n'));
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("asQuestionBox");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shownAbove"); // the message left above the scrolling part
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("generator summary") << int(PromptKind::Information) << false << summary
                                       << QStringLiteral("Generated 9,600 lessons for 240 grades.") << true;
    // Here a single line break follows the first line, and the split must fall in the same place
    // as with a blank line between.
    QTest::newRow("import notes as a warning")
        << int(PromptKind::Warning) << false
        << QStringLiteral("Imported 12 learner(s), skipped 800.\n")
            + QStringLiteral("Row 9: unknown grade.\n").repeated(800)
        << QStringLiteral("Imported 12 learner(s), skipped 800.") << true;
    // With no line break there is no first line to set apart, so nothing is expected above and all
    // of it scrolls: 3,000 times 11 characters after the opening words.
    QTest::newRow("one endless line")
        << int(PromptKind::Critical) << false
        << QStringLiteral("Sync failed: ") + QStringLiteral("no answer; ").repeated(3000) << QString()
        << true;
    QTest::newRow("question with a destructive answer")
        << int(PromptKind::Question) << true
        << QStringLiteral("Delete these streams?\n") + grades.join(QLatin1Char('\n'))
        << QStringLiteral("Delete these streams?") << true;
    // A message of a few lines stays as it was.
    QTest::newRow("short") << int(PromptKind::Information) << false
                           << QStringLiteral(
                                  "Saved.\nHomeroom Class: Grade 4 (East)\nAssigned Subjects: None")
                           << QStringLiteral(
                                  "Saved.\nHomeroom Class: Grade 4 (East)\nAssigned Subjects: None")
                           << false;
}

// The timetable generator's summary made a box 1,164 to 1,884 px tall on a
// 600 px screen, its OK button out of reach: every box fits the screen,
// the long part scrolling, nothing of the message lost.
void TestPrompt::longMessagesFitTheScreen()
{
    QFETCH(int, kind);
    QFETCH(bool, asQuestionBox);
    QFETCH(QString, text);
    QFETCH(QString, shownAbove);
    QFETCH(bool, scrolls);
    AppTheme::applyLightTheme(*qApp);
    PromptRequest r;
    r.kind = PromptKind(kind);
    r.title = QStringLiteral("Timetable Generated");
    r.text = text;
    r.buttons = asQuestionBox ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
    r.destructiveButton = asQuestionBox ? QMessageBox::Yes : QMessageBox::NoButton;
    std::unique_ptr<QMessageBox> box(asQuestionBox ? Prompt::questionBox(r) : Prompt::messageBoxFor(r));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QRect available = box->screen()->availableGeometry();
    // Cuts the screen down to at most 1024 x 600 from its top left corner, so a large monitor
    // holds the box to the small screen's limit too.
    available = available.intersected(QRect(available.topLeft(), QSize(1024, 600)));
    // frameGeometry() takes in the title bar and borders the window system adds, which size()
    // would leave out.
    const QSize size = box->frameGeometry().size();
    QVERIFY2(size.width() <= available.width() && size.height() <= available.height(),
        qPrintable(QStringLiteral("%1x%2 on %3x%4")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(available.width())
                       .arg(available.height())));
    // Its buttons lie inside it.
    for (QAbstractButton *button : box->buttons())
        QVERIFY(box->rect().contains(QRect(button->mapTo(box.get(), QPoint()), button->size())));

    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *view = box->findChild<QPlainTextEdit *>(QStringLiteral("promptLongTextView"));
    QCOMPARE(label->text(), shownAbove);
    // The scrolling view exists only for a long message; in a short box it must be missing
    // altogether, not merely hidden.
    QCOMPARE(view != nullptr, scrolls);
    if (!view)
        return;
    // In the endless line row the label is empty, and it has to be hidden rather than stand as a
    // blank strip above the view.
    QCOMPARE(label->isVisible(), !shownAbove.isEmpty());
    QVERIFY(view->isVisible());
    QVERIFY(view->isReadOnly());
    // A maximum above zero means the view holds more than it can show at once, so the text really
    // scrolls.
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    // Nothing is lost between the two.
    QCOMPARE(QString(shownAbove + view->toPlainText()).remove(QLatin1Char('\n')),
        QString(text).remove(QLatin1Char('\n')));
}

void TestPrompt::boxesOpenCentredOnTheirWindowAndWhole_data()
{
    // Where the owner's window stands on the screen; "hidden": the owner is
    // a page not shown (the box then centres on the screen).
    QTest::addColumn<QRect>("window");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("window in the middle") << QRect(100, 80, 600, 420) << false;
    QTest::newRow("window at the screen's corner") << QRect(0, 0, 500, 360) << false;
    // The centre of this window lies near -50, -20, off the screen, so a box simply centred on it
    // would be partly lost; it has to be brought back inside.
    QTest::newRow("window partly off the screen") << QRect(-300, -200, 500, 360) << false;
    // The same rectangle as the corner row, but never shown, so its place must not count.
    QTest::newRow("owner hidden") << QRect(0, 0, 500, 360) << true;
}

// "Discard Entries?", "Batch Billing" and "Confirm School Restore" opened at
// the screen's top-left at 1024 x 600, their title bars off the screen.
void TestPrompt::boxesOpenCentredOnTheirWindowAndWhole()
{
    QFETCH(QRect, window);
    QFETCH(bool, hidden);
    QWidget owner;
    owner.setGeometry(window);
    if (!hidden) {
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Discard Entries?"),
        QStringLiteral("Discard what was typed into this form?"), QMessageBox::Yes | QMessageBox::No, &owner);
    Prompt::placeOnItsWindow(&box);
    const QRect room = owner.screen()->availableGeometry();
    // The box is never shown, so its real size is not settled yet; the rectangle takes the size it
    // would ask for, raised to its minimum where that is larger.
    const QRect placed(box.pos(), box.sizeHint().expandedTo(box.minimumSizeHint()));
    QVERIFY2(room.contains(placed),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(placed.x())
                       .arg(placed.y())
                       .arg(placed.width())
                       .arg(placed.height())));
    // Room for its title bar above it.
    QVERIFY(placed.top() > room.top());
    // The frame is used rather than the inner area, so the owner's title bar counts when its
    // middle is found.
    const QPoint centre = hidden ? room.center() : owner.frameGeometry().center();
    // Where the box would stand if centred exactly. Being centred is required only when that place
    // fits the screen with 40 px kept free at the top; otherwise the box had to be shifted, and
    // just the checks above apply.
    QRect ideal(QPoint(0, 0), placed.size());
    ideal.moveCenter(centre);
    if (room.adjusted(0, 40, 0, 0).contains(ideal)) {
        // Two pixels of slack, since halving odd widths and heights rounds.
        QVERIFY(std::abs(placed.center().x() - centre.x()) <= 2);
        QVERIFY(std::abs(placed.center().y() - centre.y()) <= 2);
    }
    // A box its own code placed stays where it was put.
    QMessageBox placedByItsCode(
        QMessageBox::Information, QStringLiteral("Placed"), QStringLiteral("Here"), QMessageBox::Ok, &owner);
    placedByItsCode.move(40, 50);
    Prompt::placeOnItsWindow(&placedByItsCode);
    QCOMPARE(placedByItsCode.pos(), QPoint(40, 50));
}

// The test needs a QApplication, which this macro creates in a program built with Qt Widgets,
// before any slot runs.
QTEST_MAIN(TestPrompt)
#include "tst_prompt.moc"
