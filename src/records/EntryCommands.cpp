#include "records/EntryCommands.h"

#include <QMainWindow>
#include <QPushButton>
#include <exception>
#include <optional>
#include <vector>

#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/frmAdd.h"
#include "records/frmEdit.h"
#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"

namespace {

// The address cursor of the open book; nullptr when no book is open.
qv::TableCursor* Addresses() {
    AppState& app = App();
    return app.BookOpen && app.BookDb && app.AddressSet ? app.AddressSet.get() : nullptr;
}

std::int32_t CountAddresses() { return static_cast<std::int32_t>(App().AddressSet->RecordCount()); }

// Writes one field of the pending address. A text too long for its column leaves that column
// as it was; the others are written.
void PutField(qv::TableCursor* set, const char* column, const qv::Value& value) {
    try {
        set->SetField(column, value);
    } catch (const qv::EngineError& e) {
        if (e.Number() != qv::kErrTextTooLong) throw;
    }
}

// Runs one step of a button. An engine failure (a busy book above all) is reported with Retry
// and Cancel; Cancel ends the command and the window keeps what was typed. A step without an
// address to work on (an empty book) ends the command without a word.
template <typename Step>
bool ButtonStep(Step&& step) {
    bool noAddress = false;
    const bool done = RunStep(kIoErrorTitle, [&] {
        try {
            step();
        } catch (const qv::EngineError& e) {
            if (e.Number() != qv::kErrNoCurrentRecord) throw;
            noAddress = true;
        }
    });
    return done && !noAddress;
}

// What the change window showed: the stored record as read, and the window's values then
// (to tell which fields the user changed).
struct ShownAddress {
    std::vector<qv::Value> row;
    std::vector<QString> texts;  // kAddressFields order
    int gender = 0;
    QString photo;
};
std::optional<ShownAddress> g_shown;

void RememberShown(qv::TableCursor* set) {
    g_shown.reset();
    try {
        ShownAddress shown;
        shown.row = set->RowAsRead();
        for (std::size_t i = 0; i < kAddressFieldCount; ++i)
            shown.texts.push_back(EditForm()->Fields().Text(i));
        shown.gender = EditForm()->Gender();
        shown.photo = App().PhotoFile;
        g_shown = std::move(shown);
    } catch (const qv::EngineError&) {
        // No address shown (an empty book): there is nothing to store.
    }
}

void DropPending(qv::TableCursor* set) {
    try {
        if (set->EditPending()) set->CancelUpdate();
    } catch (const std::exception&) {
    }
}

void ShowInFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void ReturnToMain(QWidget* from) {
    from->hide();
    ShowInFront(MainForm());
    ShowRecord();
}

qv::Value ReadField(qv::TableCursor* set, const char* column) {
    try {
        return set->GetField(column);
    } catch (const std::exception&) {
        return {};
    }
}

// After a change the stored address may have moved in the surname order while the cursor
// stayed on it: take the count and the place afresh so the counter names the address shown.
void BringPositionInStep() {
    AppState& app = App();
    app.AddressCount = CountAddresses();
    app.AddressPos = CurrentAddressPlace();
}

}  // namespace

std::int32_t CurrentAddressPlace() {
    qv::TableCursor* set = Addresses();
    if (!set || !set->HasCurrent()) return 0;
    return static_cast<std::int32_t>(set->CurrentPlace());
}

void PrepareNewEntry() {
    AddForm()->ClearFields();
    App().PhotoFile.clear();
}

void LoadEditForm() {
    frmEdit* window = EditForm();
    qv::TableCursor* set = Addresses();
    if (!set) return;
    for (std::size_t i = 0; i < kAddressFieldCount; ++i) {
        const qv::Value v = ReadField(set, kAddressFields[i].column);
        window->Fields().SetText(i, v.IsNull() ? QString() : Q(v.ToText()));
    }
    const qv::Value g = ReadField(set, "Geschlecht");
    window->SetGender(g.IsNull() ? 0 : static_cast<int>(g.ToInt()));
    const qv::Value foto = ReadField(set, "FotoFile");
    App().PhotoFile = foto.IsNull() ? QString() : ResolvePhotoPath(Q(foto.ToText()));
    RememberShown(set);
}

void StoreEntryFields(EntryForm* window) {
    qv::TableCursor* set = App().AddressSet.get();
    auto put = [set](const char* column, const qv::Value& value) { PutField(set, column, value); };
    for (std::size_t i = 0; i < kAddressFieldCount; ++i)
        put(kAddressFields[i].column, S(window->Fields().Text(i)));
    put("Geschlecht", window->Gender());
    put("FotoFile", S(App().PhotoFile));
}

void SaveNewEntry() {
    qv::TableCursor* set = App().AddressSet.get();
    // After a failed attempt nothing is pending: the typed text waits in the window alone.
    if (!set->EditPending()) set->AddNew();
    try {
        StoreEntryFields(AddForm());
        set->Update();
    } catch (...) {
        DropPending(set);
        throw;
    }
}

namespace {

// Writes only the fields whose text differs from what the window showed.
void StoreChangedFields(EntryForm* window, const ShownAddress& shown) {
    qv::TableCursor* set = App().AddressSet.get();
    auto put = [set](const char* column, const qv::Value& value) { PutField(set, column, value); };
    for (std::size_t i = 0; i < kAddressFieldCount; ++i) {
        const QString text = window->Fields().Text(i);
        if (i < shown.texts.size() && text != shown.texts[i])
            put(kAddressFields[i].column, S(text));
    }
    if (window->Gender() != shown.gender) put("Geschlecht", window->Gender());
    if (App().PhotoFile != shown.photo) put("FotoFile", S(App().PhotoFile));
}

void TellChangedAddressGone() {
    ShowMessage(QStringLiteral("Die Adresse wurde inzwischen von einem anderen Benutzer gelöscht. "
                               "Ihre Änderungen wurden nicht gespeichert; der eingegebene Text "
                               "bleibt im Fenster stehen."),
                QStringLiteral("Adresse ändern"), MsgButtons::Ok, MsgIcon::Exclamation);
}

}  // namespace

bool SaveChangedEntry() {
    qv::TableCursor* set = App().AddressSet.get();
    if (!g_shown) RememberShown(set);
    if (!g_shown) throw qv::EngineError(qv::kErrNoCurrentRecord, qv::NoCurrentRecord());
    std::vector<qv::Value> asRead = g_shown->row;
    bool onlyChanged = false;
    for (;;) {
        try {
            set->Edit();
        } catch (const qv::EngineError& e) {
            if (e.Number() != qv::kErrNoCurrentRecord) throw;
            TellChangedAddressGone();
            return false;
        }
        qv::CheckedWrite outcome = qv::CheckedWrite::Done;
        try {
            if (onlyChanged) {
                StoreChangedFields(EditForm(), *g_shown);
            } else {
                StoreEntryFields(EditForm());
            }
            outcome = set->UpdateIfUnchanged(asRead);
        } catch (...) {
            // The typed text stays in the window; nothing stays pending in the cursor.
            DropPending(set);
            throw;
        }
        if (outcome == qv::CheckedWrite::Done) {
            RememberShown(set);
            return true;
        }
        if (outcome == qv::CheckedWrite::Gone) {
            TellChangedAddressGone();
            return false;
        }
        const MsgAnswer answer = ShowMessage(
            QStringLiteral("Die Adresse wurde inzwischen von einem anderen Benutzer "
                           "geändert. Wollen Sie Ihre Änderungen trotzdem speichern?"),
            QStringLiteral("Adresse ändern"), MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No);
        if (answer != MsgAnswer::Yes) {
            LoadEditForm();  // the stored version; nothing of the typed text is stored
            return false;
        }
        // Only what this user changed goes over the newer version.
        asRead = set->RowAsRead();
        onlyChanged = true;
    }
}

void NewEntryCommand() {
    qv::TableCursor* set = Addresses();
    if (!set) return;
    MainForm()->hide();
    try {
        DropPending(set);
        set->AddNew();
    } catch (const qv::EngineError& e) {
        DropPending(set);
        ShowInFront(MainForm());
        ShowMessage(Q(e.Description()), ErrorTitle(kIoErrorTitle, e.Number()), MsgButtons::Ok,
                    MsgIcon::Critical);
        return;
    }
    PrepareNewEntry();
    frmAdd* window = AddForm();
    ShowInFront(window);
    window->FocusSurname();
}

// The buttons' steps: a failing step ends the button's work where it happened, without a
// message; what was done before it stays done and the window stays open.
void AddWeiter() {
    if (!Addresses()) return;
    if (!ButtonStep([] { SaveNewEntry(); })) return;
    PrepareNewEntry();
    if (!ButtonStep([] { App().AddressCount = CountAddresses(); })) return;
    if (!ButtonStep([] { App().AddressSet->AddNew(); })) return;
    AddForm()->FocusSurname();
}

void AddBeenden() {
    if (!Addresses()) return;
    if (!ButtonStep([] { SaveNewEntry(); })) return;
    GotoRecord(NavFirst);
    if (!ButtonStep([] { App().AddressCount = CountAddresses(); })) return;
    App().AddressPos = App().AddressCount > 0 ? 1 : 0;
    ReturnToMain(AddForm());
}

void AddAbbrechen() {
    qv::TableCursor* set = Addresses();
    if (!set) {
        ReturnToMain(AddForm());
        return;
    }
    // Only the pending address goes; those stored with "Weiter" stay.
    DropPending(set);
    GotoRecord(NavFirst);
    if (!ButtonStep([] { App().AddressCount = CountAddresses(); })) return;
    App().AddressPos = App().AddressCount > 0 ? 1 : 0;
    ReturnToMain(AddForm());
}

void ChangeEntryCommand() {
    if (!Addresses()) return;
    MainForm()->hide();
    frmEdit* window = EditForm();
    window->WeiterButton()->setEnabled(App().AddressPos != App().AddressCount);
    LoadEditForm();
    ShowInFront(window);
    window->FocusSurname();
}

void EditWeiter() {
    if (!Addresses()) return;
    bool stored = false;
    if (!ButtonStep([&] { stored = SaveChangedEntry(); }) || !stored) return;
    if (!ButtonStep([] { BringPositionInStep(); })) return;
    AppState& app = App();
    QPushButton* weiter = EditForm()->WeiterButton();
    if (app.AddressPos >= app.AddressCount) {
        // The stored address went to the end of the order: there is no next one.
        weiter->setEnabled(false);
        return;
    }
    app.AddressPos += 1;
    weiter->setEnabled(app.AddressPos != app.AddressCount);
    GotoRecord(NavNext);
    LoadEditForm();
    EditForm()->FocusSurname();
}

void EditBeenden() {
    if (!Addresses()) return;
    bool stored = false;
    if (!ButtonStep([&] { stored = SaveChangedEntry(); }) || !stored) return;
    if (!ButtonStep([] { BringPositionInStep(); })) return;
    ReturnToMain(EditForm());
}

void EditAbbrechen() {
    qv::TableCursor* set = Addresses();
    if (set) {
        DropPending(set);
        // The shown address was deleted meanwhile: the main window starts from the first.
        if (!set->HasCurrent()) {
            try {
                App().AddressCount = CountAddresses();
                App().AddressPos = App().AddressCount > 0 ? 1 : 0;
                if (App().AddressPos > 0) GotoRecord(NavFirst);
            } catch (const std::exception&) {
            }
        }
    }
    g_shown.reset();
    ReturnToMain(EditForm());
}

void DeleteEntryCommand() {
    qv::TableCursor* set = Addresses();
    if (!set) return;
    const MsgAnswer answer = ShowMessage(
        QStringLiteral("Wollen Sie wirklich diese Adresse löschen?"),
        QStringLiteral("Adresse löschen"), MsgButtons::YesNo, MsgIcon::Critical, MsgAnswer::No);
    if (answer != MsgAnswer::Yes) return;
    // The address as shown: it is deleted only if nobody changed it meanwhile.
    std::vector<qv::Value> asRead;
    if (!ButtonStep([&] { asRead = set->RowAsRead(); })) return;
    for (;;) {
        qv::CheckedWrite outcome = qv::CheckedWrite::Done;
        if (!ButtonStep([&] { outcome = set->DeleteIfUnchanged(asRead); })) return;
        if (outcome == qv::CheckedWrite::Gone) {
            ShowMessage(
                QStringLiteral("Die Adresse wurde inzwischen von einem anderen Benutzer gelöscht."),
                QStringLiteral("Adresse löschen"), MsgButtons::Ok, MsgIcon::Information);
        }
        if (outcome != qv::CheckedWrite::Changed) break;
        const MsgAnswer again = ShowMessage(
            QStringLiteral("Die Adresse wurde inzwischen von einem anderen Benutzer "
                           "geändert. Wollen Sie sie trotzdem löschen?"),
            QStringLiteral("Adresse löschen"), MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::No);
        if (again != MsgAnswer::Yes) {
            ShowRecord();  // the stored version
            return;
        }
        if (!ButtonStep([&] { asRead = set->RowAsRead(); })) return;
    }
    ButtonStep([] {
        AppState& app = App();
        app.AddressCount = CountAddresses();
        if (app.AddressCount == 0) {
            app.AddressPos = 0;
        } else {
            app.AddressPos = 1;
            GotoRecord(NavFirst);
        }
        ShowRecord();
    });
}
