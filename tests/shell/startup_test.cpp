// Start and wait windows, the about box, leaving the program.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "shell/AppState.h"
#include "shell/ProcessExit.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "shell/frmMain.h"
#include "shell/frmWarten.h"
#include "support/TestSupport.h"

namespace {

// Measures from the middle of the primary screen in twips. The screen size is converted to twips,
// halved and reduced by the offset, and only then turned back with Tw. If a pixel is 15 twips, a
// screen 1920 wide gives 28800 / 2 - 3738 = 10662 twips for the left edge.
QPoint HalfScreenMinus(int left, int top) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QPoint(Tw(ToTwips(screen.width()) / 2 - left), Tw(ToTwips(screen.height()) / 2 - top));
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void splashClosesByButton() {
        TestEnv env;
        // The checks run inside the callback while ShowSplash is still busy, so the callback has
        // to be set first. A failed QCOMPARE leaves only the lambda; the flag then stays false and
        // the test sees it afterwards.
        bool checked = false;
        OnNextModal([&](QWidget* w) {
            QCOMPARE(w->objectName(), QString("frmStart"));
            QCOMPARE(w->windowTitle(), QString("Herzlich willkommen im Quorvane"));
            QCOMPARE(w->size(), QSize(Tw(7380), Tw(4800)));
            // The offsets are half the window plus 48 and 192 twips: 7380 / 2 + 48 = 3738 and 4800
            // / 2 + 192 = 2592. The window thus sits slightly left of and above the centre.
            QCOMPARE(w->pos(), HalfScreenMinus(3738, 2592));
            QCOMPARE(w->palette().color(QPalette::Window), QColor(Qt::white));
            auto* start = Ctl<QPushButton>(w, "cmdOK");
            QCOMPARE(start->text(), QString("S t a r t"));
            QCOMPARE(start->geometry(), TwRect(4200, 3600, 1452, 372));
            QCOMPARE(start->font().pointSizeF(), 10.8);
            // QFontInfo tells which font is really drawn, while QFont holds only the one asked
            // for.
            QVERIFY(!QFontInfo(start->font()).fixedPitch());
            auto* timer = w->findChild<QTimer*>("tmrStart");
            QVERIFY(timer && timer->isActive());
            QCOMPARE(timer->interval(), 10000);
            QVERIFY(!Ctl<QLabel>(w, "imgStart")->pixmap().isNull());
            checked = true;
            Click(w, "cmdOK");
        });
        ShowSplash();
        QVERIFY(checked);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void splashClosesByItsTimer() {
        TestEnv env;
        OnNextModal([](QWidget* w) {
            // Fire the start window's own timer now instead of waiting ten seconds.
            w->findChild<QTimer*>("tmrStart")->start(0);
        });
        ShowSplash();
        // Zero means the step was used up, so the window did open and its timer closed it without
        // a click.
        QCOMPARE(PendingModalSteps(), 0);
    }

    void aboutShowsTheStartWindowAtItsDesignedPlace() {
        TestEnv env;
        // Place and caption are copied out because they are compared after the click has closed
        // the window.
        QPoint pos;
        QString button;
        OnNextModal([&](QWidget* w) {
            pos = w->pos();
            button = Ctl<QPushButton>(w, "cmdOK")->text();
            Click(w, "cmdOK");
        });
        Ctl<QAction>(MainForm(), "mnuHilfeInfo")->trigger();
        QCOMPARE(pos, QPoint(Tw(912), Tw(1416)));
        QCOMPARE(button, QString("S t a r t"));
    }

    void waitWindow() {
        TestEnv env;
        HideWait();  // nothing to hide: nothing happens
        QVERIFY(!WaitWindow());
        ShowWait("Export-Datei wird erstellt ....");
        frmWarten* wait = WaitWindow();
        QVERIFY(wait);
        QVERIFY(wait->isVisible());
        QCOMPARE(wait->windowTitle(), QString("Export-Datei wird erstellt ...."));
        QCOMPARE(wait->size(), QSize(Tw(3756), Tw(852)));
        QCOMPARE(wait->pos(), HalfScreenMinus(1926, 618));
        QCOMPARE(wait->cursor().shape(), Qt::WaitCursor);
        QVERIFY(!Ctl<QLabel>(wait, "imgWarten")->pixmap().isNull());
        // A second message reuses the window.
        ShowWait("Import-Datei wird gelesen ....");
        QCOMPARE(WaitWindow(), wait);
        QCOMPARE(wait->windowTitle(), QString("Import-Datei wird gelesen ...."));
        QPointer<frmWarten> guard(wait);
        HideWait();
        // QPointer turns null when its object is destroyed, so the window is gone by now and not
        // just hidden.
        QVERIFY(!guard);
        QVERIFY(!WaitWindow());
    }

    void exitProgramClosesAndEnds() {
        TestEnv env;
        QPointer<QMainWindow> window(MainForm());
        Ctl<QLineEdit>(window, "txtZuname")->setText("Meier");
        App().BookTitle = "A.MDB";
        App().BookOpen = true;
        Ctl<QAction>(window, "mnuAdressbuchBeenden")->trigger();
        // Exactly one exit with code 0 is recorded, and the test itself runs on to check what was
        // cleared.
        QCOMPARE(ExitCodes(), std::vector<int>{0});
        QVERIFY(ProcessEnded());
        QVERIFY(!window);
        QVERIFY(!App().BookOpen);
        QVERIFY(App().BookTitle.isEmpty());
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
