// The command "S&chließen".
#include <QLabel>
#include <QMainWindow>

#include "books/Books.h"
#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "shell/Steps.h"

void CloseBook() {
    ClearMainFields();
    AppState& a = App();
    // The fields are cleared even when no book is open; everything below is for an open one, so a
    // second call does nothing more.
    if (!a.BookOpen) return;
    a.BookOpen = false;
    IgnoringFailure([] { UpdateCommandState(); });
    a.BookTitle.clear();
    CloseBookHandles();
    IgnoringFailure([] { MainAddressBlock().lblInfo_->clear(); });
    IgnoringFailure([] { UpdateCaption(); });
}
