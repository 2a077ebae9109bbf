/*
 * Hands its name and title to the placeholder base; a refresh is recorded, nothing reloaded.
 */
#include "app/pages/LibraryPage.h"

namespace orvanta {

LibraryPage::LibraryPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("LibraryPage"), QStringLiteral("Library & Books"), parent)
{ }

void LibraryPage::refresh()
{
    recordOperation(QStringLiteral("refresh"));
}

} // namespace orvanta
