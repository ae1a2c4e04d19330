/*
 * Builds and clears the program state around one test. The constructor sets the program directory,
 * resets the state and installs the scripted desktop and the exit hook; the destructor removes the
 * windows before it resets the state, and drops the server schemas last. As current and exitCodes
 * are shared, only one TestEnv may exist at a time.
 */
#include <QApplication>
#include <QPointer>
#include <QTest>

#include "TestSupport.h"
#include "app/App.h"
#include "shell/AppState.h"
#include "shell/HelpViewer.h"
#include "shell/ProcessExit.h"
#include "shell/Shell.h"
#include "shell/frmMain.h"

namespace {

ScriptedDesktop* current = nullptr;
std::vector<int> exitCodes;

}  // namespace

void ClearModalSteps();  // ModalDriver.cpp
void StartModalDriver();

ScriptedDesktop& Scripted() {
    Q_ASSERT(current);
    return *current;
}

std::vector<int>& ExitCodes() { return exitCodes; }

TestEnv::TestEnv() {
    Q_ASSERT(dir_.isValid());
    SetProgramDir(dir_.path());
    ResetAppState();
    InstallMainMenus();
    ClearProcessEnded();
    exitCodes.clear();
    SetExitHook([](int code) { exitCodes.push_back(code); });
    auto desktop = std::make_unique<ScriptedDesktop>();
    // Taken before the move, since SetDesktop receives the ownership and current only refers to
    // the object.
    current = desktop.get();
    SetDesktop(std::move(desktop));
    ClearModalSteps();
    StartModalDriver();
}

TestEnv::~TestEnv() {
    // Checked before ClearModalSteps empties the queue.
    if (PendingModalSteps() > 0) QTest::qFail("modal dialog steps left over", __FILE__, __LINE__);
    ClearModalSteps();
    HideWait();
    DestroyMainForm();
    // Whatever else a test left open (record windows, dialogs, the help viewer).
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) windows << w;
    // Deleting one window can destroy others in the list; their QPointers turn null and are
    // skipped. Windows with a parent are left to it.
    for (const QPointer<QWidget>& w : windows)
        if (w && !w->parentWidget()) delete w.data();
    ResetAppState();
    ClearProcessEnded();
    DropServerBooks();
}
