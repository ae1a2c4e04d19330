// Which commands are enabled, and the two routines on the main window's data fields.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <algorithm>
#include <iterator>

#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "shell/frmMain.h"
#include "storage/BookSchema.h"

namespace {

// Toolbar buttons that follow the enabled state of the items they run.
constexpr const char* kFollowingButtons[] = {
    "mnuBearbeitenNeu",        "mnuBearbeitenAendern",  "mnuBearbeitenLoeschen",
    "mnuBearbeitenAusdrucken", "mnuSuchenStarten",      "mnuNavigierenErste",
    "mnuNavigierenVorherige",  "mnuNavigierenNaechste", "mnuNavigierenLetzte",
};

// The cast is unchecked, so the main window must exist before any routine here runs.
frmMain& Main() { return *static_cast<frmMain*>(MainForm()); }

}  // namespace

// Derives every state from AppState at the moment of the call, so it has to run again after
// BookOpen, UserLevel or ResultCount changes.
void UpdateCommandState() {
    const frmMain& window = Main();
    const auto Enable = [&window](const char* name, bool on) {
        // A name without an action is skipped silently.
        if (QAction* action = window.Item(name)) action->setEnabled(on);
    };
    const AppState& a = App();
    const bool open = a.BookOpen;
    // Two comparisons decide the level columns: a guest or any greater number reads only, and
    // rights may be changed only up to Superbenutzer.
    const bool writer = open && a.UserLevel < qv::kLevelGast;
    const bool rightsChanger = open && a.UserLevel <= qv::kLevelSuperbenutzer;

    Enable("mnuAdressbuchKonfig", !open);
    Enable("mnuAdressbuchSchlieeeen", open);
    Enable("mnuAdressbuchExportieren", writer);
    Enable("mnuAdressbuchImportieren", writer);
    Enable("mnuAdressbuchVCardExport", writer);
    Enable("mnuAdressbuchVCardImport", writer);
    Enable("mnuAdressbuchCsvExport", writer);
    Enable("mnuAdressbuchCsvImport", writer);
    Enable("mnuAdressbuchCardDav", writer);

    Enable("mnuBearbeiten", open);
    Enable("mnuBearbeitenAusdrucken", open);
    Enable("mnuBearbeitenNeu", writer);
    Enable("mnuBearbeitenAendern", writer);
    Enable("mnuBearbeitenLoeschen", writer);

    Enable("mnuSuchen", open);
    Enable("mnuSuchenStarten", open);
    // The count is not enough by itself: CloseBookHandles leaves ResultCount as it was, so the
    // open flag has to be tested too.
    Enable("mnuSuchenVerwalten", open && a.ResultCount > 0);

    Enable("mnuBenutzer", open);
    Enable("mnuBenutzerPasswort", open);
    Enable("mnuBenutzerListe", open);
    Enable("mnuBenutzerNeu", writer);
    Enable("mnuBenutzerLoeschen", writer);
    Enable("mnuBenutzerRechte", rightsChanger);

    Enable("mnuNavigieren", open);
    for (const char* item : {"mnuNavigierenErste", "mnuNavigierenVorherige",
                             "mnuNavigierenNaechste", "mnuNavigierenLetzte"})
        Enable(item, open);

    // Must come after the Enable calls, because a button copies the state its item has now. With
    // an open book and UserLevel equal to kLevelGast, writer is false: the button for
    // mnuBearbeitenNeu goes off, while the one for mnuBearbeitenAusdrucken stays on. Buttons that
    // run anything outside the list keep their state.
    for (const auto& [button, runs] : window.ToolButtons()) {
        if (std::find(std::begin(kFollowingButtons), std::end(kFollowingButtons), runs) ==
            std::end(kFollowingButtons))
            continue;
        if (QAction* item = window.Item(runs)) button->setEnabled(item->isEnabled());
    }
}

// The gender goes back to the first option instead of to none. The photo label is only hidden and
// keeps its picture until another is set, so whoever sets one must also show the label.
void ClearMainFields() {
    const AddressBlock& block = Main().Block();
    block.fields.Clear();
    block.optGeschlecht_[0]->setChecked(true);
    block.imgFoto_->hide();
}

// Radio buttons have no read-only mode as text fields do, so the whole frame is disabled, which
// disables the widgets inside it.
void LockMainFields(bool readOnly) {
    const AddressBlock& block = Main().Block();
    block.fields.SetReadOnly(readOnly);
    block.fraGeschlecht_->setEnabled(!readOnly);
}
