/*
 * Checks how an import text box shows a file that is too big to lay out, and what it then hands to
 * the import. One test feeds texts to the static preview and compares the note and the number of
 * lines shown. The other drives a real text edit through pasted text, a cut file and a small file,
 * in that order, since each step must undo the state the step before left.
 */
#include "core/ui/ImportTextBox.h"

#include <QTextEdit>
#include <QtTest>

using namespace orvanta;

class TestImportTextBox : public QObject
{
    Q_OBJECT

private slots:
    void previewIsCutWhereLayingOutWouldHold_data();
    void previewIsCutWhereLayingOutWouldHold();
    void chosenFileIsImportedWholeWhileItsViewIsCut();
};

void TestImportTextBox::previewIsCutWhereLayingOutWouldHold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("shownLines");
    QTest::addColumn<QString>("noteHolds"); // empty: shown whole, no note
    // 1,048,576 characters on one line, sixteen times the 65,536 a line may have before it is
    // shortened.
    const QString longLine = QString(1024 * 1024, QLatin1Char('x'));
    QTest::newRow("an ordinary file is shown whole")
        << QStringLiteral("Adm,Name\nA-1,One\n") << 3 << QString();
    QTest::newRow("a line of exactly 64 KB is shown whole")
        << QString(ImportTextBox::kLongestShownLine, QLatin1Char('y')) << 1 << QString();
    QTest::newRow("one line of a megabyte is shortened")
        << longLine << 1 << QStringLiteral("1 line(s) longer than 65536 characters are shown shortened");
    // Two line feeds make three lines: shortening the middle one must not drop the lines around
    // it.
    QTest::newRow("a long line among short ones") << QStringLiteral("Adm,Name\n") + longLine
            + QStringLiteral("\nA-1,One") << 3 << QStringLiteral("shortened");
    QString many;
    for (int i = 0; i < ImportTextBox::kShownLines + 500; ++i)
        many += QStringLiteral("A-%1,Learner\n").arg(i);
    // The 2000 lines kept each end in a line feed, and the count below is line feeds plus one,
    // hence 2001.
    QTest::newRow("many lines: the first thousands shown")
        << many << ImportTextBox::kShownLines + 1 << QStringLiteral("only the first 2000 of its 2500 lines");
    QTest::newRow("no line feed at all, nothing") << QString() << 1 << QString();
}

void TestImportTextBox::previewIsCutWhereLayingOutWouldHold()
{
    QFETCH(QString, text);
    QFETCH(int, shownLines);
    QFETCH(QString, noteHolds);
    const ImportTextBox::Preview preview = ImportTextBox::previewOf(text);
    QCOMPARE(preview.note.isEmpty(), noteHolds.isEmpty());
    // Every string contains the empty one, so for texts shown whole it is the comparison above
    // that proves there is no note.
    QVERIFY2(preview.note.contains(noteHolds), qPrintable(preview.note));
    if (noteHolds.isEmpty())
        QCOMPARE(preview.shown, text);
    QCOMPARE(int(preview.shown.count(QLatin1Char('\n'))) + 1, shownLines);
    QVERIFY(preview.shown.size() <= ImportTextBox::kShownCharacters + ImportTextBox::kLongestShownLine + 200);
}

// The box shows a cut view read-only; the import gets the file as read.
// A file shown whole stays editable, and then the box's text is imported.
void TestImportTextBox::chosenFileIsImportedWholeWhileItsViewIsCut()
{
    QTextEdit box;
    ImportTextBox *importText = new ImportTextBox(&box);
    QCOMPARE(ImportTextBox::of(&box), importText);
    box.setPlainText(QStringLiteral("pasted"));
    QCOMPARE(importText->text(), QStringLiteral("pasted"));

    const QString file
        = QStringLiteral("Adm,Name\n") + QString(200 * 1024, QLatin1Char('z')) + QLatin1Char('\n');
    QVERIFY(!importText->showFile(file).isEmpty());
    QVERIFY(box.isReadOnly());
    // The line of 204,800 characters is cut to far less than the 65,536 a line may have and still
    // be shown whole.
    QVERIFY(box.toPlainText().size() < 1000);
    QCOMPARE(importText->text(), file);

    const QString small = QStringLiteral("Adm,Name\nA-1,One\n");
    // The small file must also lift the read-only state the cut file left on the same box.
    QVERIFY(importText->showFile(small).isEmpty());
    QVERIFY(!box.isReadOnly());
    box.setPlainText(QStringLiteral("edited"));
    QCOMPARE(importText->text(), QStringLiteral("edited"));
}

QTEST_MAIN(TestImportTextBox)
#include "tst_importtextbox.moc"
