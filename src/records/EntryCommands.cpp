#include "records/EntryCommands.h"

#include <QMainWindow>
#include <QPushButton>
#include <exception>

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
    const qv::Value key = set->GetField("Zuname");
    const std::int64_t rowid = set->GetBookmark();
    const std::string table = qv::QuoteIdentifier(set->TableName());
    // The cursor's order: null surnames first (by record number), then the surname under the
    // book's collation, equal surnames by record number. Each part is a range on IZuname.
    std::int64_t before = 0;
    if (key.IsNull()) {
        const std::string sql =
            "SELECT count(*) FROM " + table + " WHERE Zuname IS NULL AND rowid < ?1";
        before = App().BookDb->QueryInt(sql, {rowid});
    } else {
        const std::string zuname = "Zuname COLLATE " + std::string(qv::kCollation);
        const std::string count = "SELECT count(*) FROM " + table + " WHERE ";
        const std::string sql = "SELECT (" + count + "Zuname IS NULL) + (" + count + zuname +
                                " < ?1) + (" + count + zuname + " = ?1 AND rowid < ?2)";
        before = App().BookDb->QueryInt(sql, {key, rowid});
    }
    return static_cast<std::int32_t>(before + 1);
}

void PrepareNewEntry() {
    AddForm()->ClearFields();
    App().PhotoFile.clear();
}

void LoadEditForm() {
    frmEdit* window = EditForm();
    qv::TableCursor* set = Addresses();
    if (!set) return;
    for (const AddressField& f : kAddressFields) {
        const qv::Value v = ReadField(set, f.column);
        window->SetFieldText(f.control, v.IsNull() ? QString() : Q(v.ToText()));
    }
    const qv::Value g = ReadField(set, "Geschlecht");
    window->SetGender(g.IsNull() ? 0 : static_cast<int>(g.ToInt()));
    const qv::Value foto = ReadField(set, "FotoFile");
    App().PhotoFile = foto.IsNull() ? QString() : ResolvePhotoPath(Q(foto.ToText()));
}

void StoreEntryFields(EntryForm* window) {
    qv::TableCursor* set = App().AddressSet.get();
    auto put = [set](const char* column, const qv::Value& value) {
        try {
            set->SetField(column, value);
        } catch (const qv::EngineError& e) {
            // Too long for its column: this column keeps what it had, the others are written.
            if (e.Number() != qv::kErrTextTooLong) throw;
        }
    };
    for (const AddressField& f : kAddressFields) put(f.column, S(window->FieldText(f.control)));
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

void SaveChangedEntry() {
    qv::TableCursor* set = App().AddressSet.get();
    set->Edit();
    try {
        StoreEntryFields(EditForm());
        set->Update();
    } catch (...) {
        // The typed text stays in the window; nothing stays pending in the cursor.
        DropPending(set);
        throw;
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
        ShowMessage(Q(e.Description()), ErrorTitle(QStringLiteral("I/O Fehler:"), e.Number()),
                    MsgButtons::Ok, MsgIcon::Critical);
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
    IgnoringFailure([] {
        SaveNewEntry();
        PrepareNewEntry();
        App().AddressCount = CountAddresses();
        App().AddressSet->AddNew();
        AddForm()->FocusSurname();
    });
}

void AddBeenden() {
    if (!Addresses()) return;
    IgnoringFailure([] {
        SaveNewEntry();
        GotoRecord(NavFirst);
        App().AddressCount = CountAddresses();
        App().AddressPos = App().AddressCount > 0 ? 1 : 0;
        ReturnToMain(AddForm());
    });
}

void AddAbbrechen() {
    qv::TableCursor* set = Addresses();
    if (!set) {
        ReturnToMain(AddForm());
        return;
    }
    IgnoringFailure([set] {
        // Only the pending address goes; those stored with "Weiter" stay.
        if (set->EditPending()) set->CancelUpdate();
        GotoRecord(NavFirst);
        App().AddressCount = CountAddresses();
        App().AddressPos = App().AddressCount > 0 ? 1 : 0;
        ReturnToMain(AddForm());
    });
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
    IgnoringFailure([] {
        SaveChangedEntry();
        BringPositionInStep();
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
    });
}

void EditBeenden() {
    if (!Addresses()) return;
    IgnoringFailure([] {
        SaveChangedEntry();
        BringPositionInStep();
        ReturnToMain(EditForm());
    });
}

void EditAbbrechen() {
    qv::TableCursor* set = Addresses();
    if (set) DropPending(set);
    ReturnToMain(EditForm());
}

void DeleteEntryCommand() {
    qv::TableCursor* set = Addresses();
    if (!set) return;
    const MsgAnswer answer = ShowMessage(
        QStringLiteral("Wollen Sie wirklich diese Adresse löschen?"),
        QStringLiteral("Adresse löschen"), MsgButtons::YesNo, MsgIcon::Critical, MsgAnswer::No);
    if (answer != MsgAnswer::Yes) return;
    IgnoringFailure([set] {
        set->Delete();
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
