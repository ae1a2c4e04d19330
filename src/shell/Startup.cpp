// Start-up, the start and wait windows, the caption, closing a book and leaving the program.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>

#include "shell/AppState.h"
#include "shell/Fonts.h"
#include "shell/HelpViewer.h"
#include "shell/ProcessExit.h"
#include "shell/Routines.h"
#include "shell/Twips.h"
#include "shell/frmMain.h"
#include "shell/frmStart.h"
#include "shell/frmWarten.h"

namespace {

QPointer<frmWarten>& Wait() {
    static QPointer<frmWarten> window;
    return window;
}

// Half the screen minus the given twips, as a window position in pixels.
QPoint HalfScreenMinus(int leftTwips, int topTwips) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const double widthTwips = ToTwips(area.width());
    const double heightTwips = ToTwips(area.height());
    return area.topLeft() + QPoint(Tw(widthTwips / 2 - leftTwips), Tw(heightTwips / 2 - topTwips));
}

template <typename F>
void IgnoringFailure(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

// Closes the book's cursors and database; the handles are empty afterwards.
void CloseBookHandles() {
    AppState& a = App();
    IgnoringFailure([&] {
        if (a.AddressSet) a.AddressSet->CloseTable();
    });
    a.AddressSet.reset();
    IgnoringFailure([&] {
        if (a.UsersSet) a.UsersSet->CloseTable();
    });
    a.UsersSet.reset();
    IgnoringFailure([&] {
        if (a.BookDb) a.BookDb->CloseDatabase();  // closes ResultSet as well
    });
    a.ResultSet.reset();
    a.BookDb.reset();
}

}  // namespace

frmWarten* WaitWindow() { return Wait().data(); }

void Main() {
    InstallFontSubstitutions();
    InitSystemDb();
    if (ProcessEnded()) return;
    ShowSplash();
    ShowWait(QStringLiteral("Daten werden aktualisiert ...."));
    App().BookOpen = false;
    UpdateCommandState();  // creates the main window: its load step sets the help file
    App().BookTitle.clear();
    MainForm();
    CreateRecordWindows();
    UpdateCaption();
    MainForm()->show();
    HideWait();
}

void ShowSplash() {
    frmStart splash;
    splash.move(HalfScreenMinus(3738, 2592));
    splash.exec();
}

void ShowWait(const QString& message) {
    QPointer<frmWarten>& window = Wait();
    IgnoringFailure([&] {
        if (!window) window = new frmWarten;
    });
    if (!window) return;
    window->setCursor(Qt::WaitCursor);
    window->setWindowTitle(message);
    window->move(HalfScreenMinus(1926, 618));
    window->show();
    window->raise();
    // Let the window system map and paint it before the long operation blocks the thread.
    for (int i = 0; i < 3; ++i) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void HideWait() {
    QPointer<frmWarten>& window = Wait();
    if (!window) return;
    window->unsetCursor();
    window->hide();
    delete window.data();
    window = nullptr;
}

void UpdateCaption() {
    const AppState& a = App();
    const QString caption = a.BookTitle.isEmpty()
                                ? QStringLiteral("Quorvane: (keine Adreßbuch-Datei offen)")
                                : QStringLiteral("Quorvane: (") + a.BookTitle +
                                      QStringLiteral("), Benutzer: (") + a.UserName +
                                      QStringLiteral(")");
    MainForm()->setWindowTitle(caption);
}

void CloseBook() {
    ClearMainFields();
    AppState& a = App();
    if (!a.BookOpen) return;
    a.BookOpen = false;
    IgnoringFailure([] { UpdateCommandState(); });
    a.BookTitle.clear();
    CloseBookHandles();
    IgnoringFailure([] {
        if (auto* info = Ctl<QLabel>(MainForm(), "lblInfo")) info->clear();
    });
    IgnoringFailure([] { UpdateCaption(); });
}

void ExitProgram() {
    if (ExistingMainForm()) ClearMainFields();
    IgnoringFailure([] { DestroyRecordWindows(); });
    DestroyMainForm();
    AppState& a = App();
    if (a.BookOpen) {
        a.BookOpen = false;
        a.BookTitle.clear();
        CloseBookHandles();
    }
    EndProcess(0);
}
