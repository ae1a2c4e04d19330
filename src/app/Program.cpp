// The program's start up to the shown main window, and its end.
#include "app/App.h"
#include "records/Records.h"
#include "shell/AppState.h"
#include "shell/Fonts.h"
#include "shell/ProcessExit.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "shell/frmMain.h"
#include "system/System.h"

void Main() {
    InstallMainMenus();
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
