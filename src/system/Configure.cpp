// The configuration command: fills an empty Items table, asks the configuration password,
// shows frmKonfig and writes the settings back.
#include <QDate>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>

#include "books/Books.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"
#include "system/System.h"
#include "system/SystemDb.h"
#include "system/frmKonfig.h"

using namespace sysdb;

namespace {

// What a password field writes: the stored value when the field was left as it was (hashed if
// it was not yet), nothing for an empty text, otherwise the hash of the new text.
std::string PasswordToStore(const std::optional<QString>& text, const std::string& stored) {
    // No text means the field was not touched. A value that is already hashed must be returned as
    // it is, since hashing it again would make the real password fail.
    if (!text) {
        if (stored.empty() || qv::IsHashedPassword(stored)) return stored;
        return qv::HashPassword(stored);
    }
    const std::string typed = S(*text);
    // An empty text removes the password; an empty stored value is later taken as "do not ask".
    return typed.empty() ? std::string() : qv::HashPassword(typed);
}

// Writes one item's value when the item exists.
void WriteItem(qv::TableCursor& items, const char* name, const std::string& value) {
    // Seek looks in the current index, so the caller must have set kIndexItems on the cursor.
    items.Seek("=", std::string(name));
    if (items.NoMatch()) return;
    items.Edit();
    try {
        items.SetField("ItemValue", value);
        items.Update();
    } catch (...) {
        // Ends the open edit so the cursor can be used again, then passes the error on to RunStep
        // in the caller.
        items.CancelUpdate();
        throw;
    }
}

// Adds without looking for an existing item of that name; it is called just for a table that was
// empty.
void AddItem(qv::TableCursor& items, const char* name, const std::string& value) {
    items.AddNew();
    try {
        items.SetField("ItemName", std::string(name));
        items.SetField("ItemValue", value);
        items.Update();
    } catch (...) {
        items.CancelUpdate();
        throw;
    }
}

}  // namespace

// Every step that can fail goes through RunStep, and a false result ends in leave(), which closes
// whatever is open by then. CreateSystemDb also calls this right after making the file, when Items
// has no rows yet.
void ConfigureProgram(const QString& path) {
    const QString& prefix = kConfigErrorTitle;
    std::unique_ptr<qv::Database> db;
    std::unique_ptr<qv::TableCursor> items;
    auto leave = [&] { CloseQuietly(items, db); };

    // Checked like at start-up: the file may have been replaced since.
    if (!RunStep(prefix, [&] {
            db =
                qv::CheckedBook::Check(S(path), CheckedOpenSettings()).Open(qv::OpenAs::SystemFile);
        }))
        return leave();
    if (!RunStep(prefix, [&] { items = db->OpenTable("Items"); })) return leave();
    if (!RunStep(prefix, [&] { items->SetIndex(qv::kIndexItems); })) return leave();

    std::int64_t count = 0;
    if (!RunStep(prefix, [&] { count = items->RecordCount(); })) return leave();
    // Defaults are written for a completely empty table alone. Zero rows become four and pass the
    // check below; a table with two rows is not filled up and ends in the message.
    if (count == 0) {
        const std::string today =
            S(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
        const std::pair<const char*, std::string> defaults[] = {{kInternetCon, "No"},
                                                                {kStartPassword, ""},
                                                                {kConfigPassword, ""},
                                                                {kInstalledAt, today}};
        for (const auto& [name, value] : defaults)
            if (!RunStep(prefix, [&] { AddItem(*items, name, value); })) return leave();
        if (!RunStep(prefix, [&] { count = items->RecordCount(); })) return leave();
    }
    if (count < 4) {
        ShowMessage(QStringLiteral("Quorvane konnte seine System-Datenbank: ") + path +
                        QStringLiteral(" nicht erstellen. Mögliche Ursachen: Ihre Festplatte ist "
                                       "voll oder Sie haben keine Berechtigung (in "
                                       "Netzwerk-Umgebung) zu speichern!"),
                    QStringLiteral("System-Fehler"), MsgButtons::Ok, MsgIcon::Critical);
        return leave();
    }

    std::string internet, startPassword, configPassword;
    // All three values are read before any dialog opens, as both the password question and the
    // later writes need the stored forms.
    if (!RunStep(prefix, [&] {
            internet = ReadItem(*items, kInternetCon, "No");
            startPassword = ReadItem(*items, kStartPassword, "");
            configPassword = ReadItem(*items, kConfigPassword, "");
        }))
        return leave();
    // Only the exact text "Yes" switches the Internet on; any other value counts as off.
    const bool internetOn = internet == "Yes";
    App().InternetOn = internetOn;

    // Without a configuration password the dialog opens at once.
    if (!configPassword.empty() &&
        !AskPassword(QStringLiteral("Konfiguration"), configPassword,
                     QStringLiteral("Ihr Konfigurations-Paßwort ist falsch!")))
        return leave();

    frmKonfig dialog;
    dialog.InternetJa()->setChecked(internetOn);
    dialog.InternetNein()->setChecked(!internetOn);
    // The dialog learns whether a password exists, not its stored form.
    dialog.ShowStoredPassword(dialog.StartPassword(), dialog.StartConfirmation(),
                              !startPassword.empty());
    dialog.ShowStoredPassword(dialog.ConfigPassword(), dialog.ConfigConfirmation(),
                              !configPassword.empty());
    // Preset so that closing the dialog without OK writes nothing.
    App().DialogResult = 0;
    dialog.exec();
    if (App().DialogResult == 1) {
        const bool ja = dialog.InternetJa()->isChecked();
        // The settings are written one by one, and a failure stops the rest: if the start password
        // cannot be written, the Internet setting stays stored and the configuration password
        // stays as it was.
        if (!RunStep(prefix, [&] { WriteItem(*items, kInternetCon, ja ? "Yes" : "No"); }))
            return leave();
        // Changed after the write step has succeeded, so a failed write leaves the running program
        // on the old setting.
        App().InternetOn = ja;
        // An untouched field gives no text, and PasswordToStore then falls back on the value read
        // above.
        const std::string newStart =
            PasswordToStore(frmKonfig::TypedPassword(dialog.StartPassword()), startPassword);
        if (!RunStep(prefix, [&] { WriteItem(*items, kStartPassword, newStart); })) return leave();
        const std::string newConfig =
            PasswordToStore(frmKonfig::TypedPassword(dialog.ConfigPassword()), configPassword);
        if (!RunStep(prefix, [&] { WriteItem(*items, kConfigPassword, newConfig); }))
            return leave();
    }
    leave();
}
