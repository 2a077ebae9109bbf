/*
 * Simulated keystrokes on real widgets check that letters typed in quick succession end in one
 * delayed search, that Enter searches at once, and that the Find shortcut moves focus to the
 * search field.
 */
#include "core/ui/SearchField.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvanta;

class TestSearchField : public QObject
{
    Q_OBJECT

private slots:
    void aSurnameTypedLetterByLetterSearchesOnce()
    {
        QLineEdit field;
        int searches = 0;
        debounceSearch(&field, [&searches] { ++searches; });
        QTest::keyClicks(&field, QStringLiteral("Otieno"));
        QCOMPARE(searches, 0);
        QTRY_COMPARE_WITH_TIMEOUT(searches, 1, 2000);
        // This wait must outlast the debounce delay, or a second, late search would go unseen.
        QTest::qWait(400);
        QCOMPARE(searches, 1);

        // Enter does not wait, and the pending search is not run again.
        QTest::keyClicks(&field, QStringLiteral(" A"));
        QTest::keyClick(&field, Qt::Key_Return);
        // One for the surname plus one for Enter, counted with no wait in between.
        QCOMPARE(searches, 2);
        QTest::qWait(400);
        QCOMPARE(searches, 2);
    }

    void ctrlFGoesToTheSearch()
    {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *button = new QPushButton(QStringLiteral("Save"), &page);
        auto *field = new QLineEdit(QStringLiteral("Wanjiru"), &page);
        layout->addWidget(button);
        layout->addWidget(field);
        bindFindShortcut(&page, field);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Focus starts on the button, so finding it in the field later shows the shortcut moved
        // it.
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        QTest::keySequence(button, QKeySequence::Find);
        QTRY_VERIFY(field->hasFocus());
        // The old text is selected whole, so typing replaces it.
        QCOMPARE(field->selectedText(), QStringLiteral("Wanjiru"));
    }
};

QTEST_MAIN(TestSearchField)
#include "tst_searchfield.moc"
