// The start and wait windows and the caption.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>

#include "shell/AppState.h"
#include "shell/Fonts.h"
#include "shell/HelpViewer.h"
#include "shell/ProcessExit.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "shell/Twips.h"
#include "shell/frmMain.h"
#include "shell/frmStart.h"
#include "shell/frmWarten.h"

namespace {

// The one slot for the wait window, shared by all functions here. The QPointer turns null when the
// window is destroyed by other means, so callers test it and never hold a stale address.
QPointer<frmWarten>& Wait() {
    static QPointer<frmWarten> window;
    return window;
}

// Half the screen minus the given twips, as a window position in pixels.
QPoint HalfScreenMinus(int leftTwips, int topTwips) {
    // Without a screen, an area of 1024 x 768 stands in. At 15 twips a pixel the start window's
    // offsets then give x = (15360 / 2 - 3738) / 15 = 263 and y = (11520 / 2 - 2592) / 15 = 211,
    // both rounded.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const double widthTwips = ToTwips(area.width());
    const double heightTwips = ToTwips(area.height());
    return area.topLeft() + QPoint(Tw(widthTwips / 2 - leftTwips), Tw(heightTwips / 2 - topTwips));
}

}  // namespace

frmWarten* WaitWindow() { return Wait().data(); }

void ShowSplash() {
    frmStart splash;
    splash.move(HalfScreenMinus(3738, 2592));
    splash.exec();
}

void ShowWait(const QString& message) {
    QPointer<frmWarten>& window = Wait();
    // A failure to build the window is dropped, and the command then runs without one. A window
    // that already exists is reused and takes the new caption.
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
    // Deleted, not just hidden: WaitWindow() returns null from here on, and the next ShowWait()
    // builds a new window.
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
