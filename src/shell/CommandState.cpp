// Which commands are enabled, and the two routines on the main window's data fields.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Shell.h"

namespace {

// Toolbar buttons and the menu items they run; the buttons follow their items.
constexpr std::pair<const char*, const char*> kButtonItems[] = {
    {"T3", "mnuBearbeitenNeu"},       {"T4", "mnuBearbeitenAendern"},
    {"T5", "mnuBearbeitenLoeschen"},  {"T6", "mnuBearbeitenAusdrucken"},
    {"T7", "mnuSuchenStarten"},       {"T8", "mnuNavigierenErste"},
    {"T9", "mnuNavigierenVorherige"}, {"T10", "mnuNavigierenNaechste"},
    {"T11", "mnuNavigierenLetzte"},
};

void Enable(QWidget* window, const char* name, bool on) {
    if (auto* action = Ctl<QAction>(window, name)) action->setEnabled(on);
}

}  // namespace

void UpdateCommandState() {
    QWidget* window = MainForm();
    const AppState& a = App();
    const bool open = a.BookOpen;
    // Two comparisons decide the level columns: above 2 acts as a guest, and rights may be
    // changed only up to level 1.
    const bool writer = open && !(a.UserLevel > 2);
    const bool rightsChanger = open && a.UserLevel <= 1;

    Enable(window, "mnuAdressbuchKonfig", !open);
    Enable(window, "mnuAdressbuchSchlieeeen", open);
    Enable(window, "mnuAdressbuchExportieren", writer);
    Enable(window, "mnuAdressbuchImportieren", writer);
    Enable(window, "mnuAdressbuchVCardExport", writer);
    Enable(window, "mnuAdressbuchVCardImport", writer);
    Enable(window, "mnuAdressbuchCsvImport", writer);

    Enable(window, "mnuBearbeiten", open);
    Enable(window, "mnuBearbeitenAusdrucken", open);
    Enable(window, "mnuBearbeitenNeu", writer);
    Enable(window, "mnuBearbeitenAendern", writer);
    Enable(window, "mnuBearbeitenLoeschen", writer);

    Enable(window, "mnuSuchen", open);
    Enable(window, "mnuSuchenStarten", open);
    Enable(window, "mnuSuchenVerwalten", open && a.ResultCount > 0);

    Enable(window, "mnuBenutzer", open);
    Enable(window, "mnuBenutzerPasswort", open);
    Enable(window, "mnuBenutzerListe", open);
    Enable(window, "mnuBenutzerNeu", writer);
    Enable(window, "mnuBenutzerLoeschen", writer);
    Enable(window, "mnuBenutzerRechte", rightsChanger);

    Enable(window, "mnuNavigieren", open);
    for (const char* item : {"mnuNavigierenErste", "mnuNavigierenVorherige",
                             "mnuNavigierenNaechste", "mnuNavigierenLetzte"})
        Enable(window, item, open);

    for (const auto& [button, item] : kButtonItems) {
        auto* itemAction = Ctl<QAction>(window, item);
        if (itemAction) Enable(window, button, itemAction->isEnabled());
    }
}

void ClearMainFields() {
    QWidget* window = MainForm();
    for (const AddressField& field : kAddressFields) {
        if (auto* edit = Ctl<QLineEdit>(window, field.control)) edit->clear();
        if (auto* text = Ctl<QPlainTextEdit>(window, field.control)) text->clear();
    }
    if (auto* male = Ctl<QRadioButton>(window, "optGeschlecht0")) male->setChecked(true);
    if (auto* image = Ctl<QLabel>(window, "imgFoto")) image->hide();
}

void LockMainFields(bool readOnly) {
    QWidget* window = MainForm();
    for (const AddressField& field : kAddressFields) {
        if (auto* edit = Ctl<QLineEdit>(window, field.control)) edit->setReadOnly(readOnly);
        if (auto* text = Ctl<QPlainTextEdit>(window, field.control)) text->setReadOnly(readOnly);
    }
    if (auto* frame = Ctl<QGroupBox>(window, "fraGeschlecht")) frame->setEnabled(!readOnly);
}
