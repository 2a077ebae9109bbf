// An attack on "every tip shows its text as written": the tips the program
// shows itself, past the application's filter (a cut label's whole text,
// the word where the person looks), with a name that is markup.
#include "core/ui/AppTheme.h"
#include "core/ui/ElidedLabel.h"
#include "core/ui/PlainToolTips.h"
#include "core/ui/Prompt.h"

#include <QApplication>
#include <QDirIterator>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvanta;

namespace {

// A name another program wrote, or the user typed as their own: drawn as
// markup, the tip reads the image's file (a harmless one here).
const QString kMarkupName
    = QStringLiteral("<img src='orvanta-probe.png'>Wanjiru Achieng Odhiambo of Grade 8");

QString attackSourceRoot()
{
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../.."));
}

} // namespace

class TestAttackPlainText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::applyLightTheme(*qApp); }
    void cutLabelShowsItsWholeTextAsWritten_data();
    void cutLabelShowsItsWholeTextAsWritten();
    void noTipIsShownPastTheSeam();
    void aQuestionForAValueShowsItsLabelAsWritten_data();
    void aQuestionForAValueShowsItsLabelAsWritten();
};

void TestAttackPlainText::cutLabelShowsItsWholeTextAsWritten_data()
{
    QTest::addColumn<bool>("inButton"); // a sidebar entry's label lets the pointer through to its button
    QTest::newRow("cut label") << false;
    QTest::newRow("cut label in a button") << true;
}

// The status bar's message, the user card and the school's name are cut
// labels: their whole text, a stored name in it, was shown by Qt's tip as
// markup, the application's filter never asked (the label has no tip).
void TestAttackPlainText::cutLabelShowsItsWholeTextAsWritten()
{
    QFETCH(bool, inButton);
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    QWidget *pointed = nullptr;
    ElidedLabel *label = nullptr;
    if (inButton) {
        auto *button = new QPushButton;
        button->setFixedSize(90, 30);
        label = new ElidedLabel(kMarkupName, button);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setGeometry(0, 0, 90, 30);
        layout->addWidget(button);
        pointed = button;
    } else {
        label = new ElidedLabel(kMarkupName);
        label->setFixedWidth(90);
        layout->addWidget(label);
        pointed = label;
    }
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(label->isElided());
    QToolTip::hideText();
    const QPoint at(5, 5);
    QHelpEvent help(QEvent::ToolTip, at, pointed->mapToGlobal(at));
    QApplication::sendEvent(pointed, &help);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), toolTipAsWritten(kMarkupName));
    QVERIFY(QToolTip::text().contains(QLatin1String("&lt;img")));
    QToolTip::hideText();
}

// Qt's tip is shown only through the seam: a call of its own anywhere else
// hands its text to Qt, which draws any text that looks like markup as such.
void TestAttackPlainText::noTipIsShownPastTheSeam()
{
    const QDir root(attackSourceRoot());
    QStringList past;
    int files = 0;
    static const QRegularExpression direct(QStringLiteral(R"(QToolTip\s*::\s*showText\s*\()"));
    for (const char *tree : {"app", "core"}) {
        QDirIterator it(root.absoluteFilePath(QLatin1String(tree)),
            {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            if (path.endsWith(QLatin1String("core/ui/PlainToolTips.cpp")))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            if (text.contains(direct))
                past << root.relativeFilePath(path);
        }
    }
    QVERIFY2(files > 100, "the program's sources were not found");
    QVERIFY2(past.isEmpty(), qPrintable(past.join(QStringLiteral(", "))));
}

void TestAttackPlainText::aQuestionForAValueShowsItsLabelAsWritten_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"text", "item", "whole number", "number"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// A closing package's password question named the school the package's
// file says, and Qt drew a name that looks like markup as markup: the
// question's label loaded the image's file.
void TestAttackPlainText::aQuestionForAValueShowsItsLabelAsWritten()
{
    QFETCH(QString, kind);
    const QString label
        = QStringLiteral("Enter the password for this Period-Closing Package (%1):").arg(kMarkupName);
    Prompt::clearResponder();
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    bool met = false;
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QInputDialog *>(QApplication::activeModalWidget()));
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        for (QLabel *text : dialog->findChildren<QLabel *>()) {
            if (text->text().contains(QLatin1String("orvanta-probe"))) {
                shown = text->text();
                format = text->textFormat();
            }
        }
        met = true;
        dialog->reject();
    });
    bool ok = true;
    if (kind == QLatin1String("text"))
        (void)Prompt::getText(
            nullptr, QStringLiteral("Package Password"), label, QLineEdit::Password, QString(), &ok);
    else if (kind == QLatin1String("item"))
        (void)Prompt::getItem(
            nullptr, QStringLiteral("Series"), label, {QStringLiteral("KJSEA")}, 0, false, &ok);
    else if (kind == QLatin1String("whole number"))
        (void)Prompt::getInt(nullptr, QStringLiteral("Copies"), label, 1, 1, 10, 1, &ok);
    else
        (void)Prompt::getDouble(nullptr, QStringLiteral("Amount"), label, 1, 0, 10, 2, &ok);
    QVERIFY(met);
    QVERIFY(!ok);
    QVERIFY(!shown.isEmpty());
    // Drawn as markup only when the markup is escaped: the name's letters.
    const bool asMarkup = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(shown));
    QVERIFY2(!asMarkup || !shown.contains(QLatin1String("<img")), qPrintable(shown));
}

QTEST_MAIN(TestAttackPlainText)
#include "tst_attackplaintext.moc"
