// Every OK/Cancel dialog of the program on the keyboard: Enter along its fields reaches
// "O K", Enter and Space press a focused button, Escape acts as "Abbrechen".
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>

#include "books/frmAnmelden.h"
#include "books/frmNewUser.h"
#include "shell/AppState.h"
#include "support/TestSupport.h"
#include "system/frmKonfig.h"
#include "system/frmPWD.h"
#include "users/frmDelUser.h"
#include "users/frmPasswortAendern.h"
#include "users/frmRechte.h"

namespace {

// Runs the same keyboard checks over a table of dialogs. Cases() maps each dialog's name to a
// factory and to the fields that Enter walks; AddRows turns every entry into a test row, so a new
// entry is covered by all three tests. A test makes its TestEnv, has Shown build and show the
// dialog with the result at 0, sends keys through KeyOnFocus and then expects 1 for "O K" or 2 for
// "Abbrechen" and a hidden window.
struct DialogCase {
    // A factory and not a finished dialog: the dialog is built inside the test, after its TestEnv,
    // and a test can have several fresh ones.
    std::function<std::unique_ptr<QDialog>()> make;
    QStringList chain;  // the fields Enter walks, in order
    // True where Enter in the last field only moves to "O K", so that a second Enter is needed to
    // press it.
    bool enterStopsOnOk = false;
};

// Built on the first call and kept until the program ends, so the tests may hold references into
// it. The map sorts by name, which also sets the order of the rows.
std::map<QString, DialogCase>& Cases() {
    static std::map<QString, DialogCase> cases{
        {"frmPWD", {[] { return std::make_unique<frmPWD>(); }, {"txtUPassword"}}},
        {"frmKonfig",
         {[] { return std::make_unique<frmKonfig>(); },
          {"txtStartPasswort", "txtStartBestaetigung", "txtKonfigPasswort",
           "txtKonfigBestaetigung"},
          true}},
        {"frmAnmelden",
         {[] { return std::make_unique<frmAnmelden>(); }, {"txtUName", "txtUPassword"}}},
        {"frmNewUser",
         {[] { return std::make_unique<frmNewUser>(); },
          {"txtUName", "txtUPassword", "txtUVerify"}}},
        {"frmDelUser", {[] { return std::make_unique<frmDelUser>(); }, {"txtUName"}}},
        {"frmPasswortAendern",
         {[] { return std::make_unique<frmPasswortAendern>(); },
          {"txtUOPassword", "txtUNPassword", "txtUVerify"}}},
        {"frmRechte",
         {[] {
              auto dialog = std::make_unique<frmRechte>();
              dialog->Offer(0, 3);  // a level is selected, so "O K" is enabled
              return dialog;
          },
          {}}},
    };
    return cases;
}

// The result is cleared after showing, so a value set while the dialog was built or shown cannot
// pass for the effect of a key. A name without an entry makes at() throw.
std::unique_ptr<QDialog> Shown(const QString& name) {
    std::unique_ptr<QDialog> dialog = Cases().at(name).make();
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    App().DialogResult = 0;
    return dialog;
}

void KeyOnFocus(QDialog* dialog, Qt::Key key) {
    QWidget* focus = dialog->focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key);
}

void AddRows() {
    QTest::addColumn<QString>("dialog");
    for (const auto& [name, unused] : Cases()) QTest::newRow(name.toUtf8()) << name;
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void enterWalksTheFieldsToOk_data() { AddRows(); }
    void enterWalksTheFieldsToOk();
    void enterAndSpaceOnAFocusedButton_data() { AddRows(); }
    void enterAndSpaceOnAFocusedButton();
    void escapeIsCancel_data() { AddRows(); }
    void escapeIsCancel();
};

void DialogsTest::enterWalksTheFieldsToOk() {
    QFETCH(QString, dialog);
    TestEnv env;
    const DialogCase& c = Cases().at(dialog);
    // Must stand before chain.first(), which needs a non-empty list; frmRechte has no fields.
    if (c.chain.isEmpty()) QSKIP("no fields");
    auto window = Shown(dialog);
    window->findChild<QLineEdit*>(c.chain.first())->setFocus();
    // The focus is already on field 0, so the walk starts at 1. For frmNewUser two Enters reach
    // "txtUVerify" and the one after the loop presses "O K"; with the single field of frmPWD the
    // loop does not run at all.
    for (qsizetype i = 1; i < c.chain.size(); ++i) {
        KeyOnFocus(window.get(), Qt::Key_Return);
        QCOMPARE(window->focusWidget()->objectName(), c.chain[i]);
        QCOMPARE(App().DialogResult, std::int16_t(0));
    }
    KeyOnFocus(window.get(), Qt::Key_Return);
    if (c.enterStopsOnOk) {
        QCOMPARE(window->focusWidget()->objectName(), QStringLiteral("cmdOK"));
        KeyOnFocus(window.get(), Qt::Key_Return);
    }
    QCOMPARE(App().DialogResult, std::int16_t(1));
    QVERIFY(window->isHidden());
}

void DialogsTest::enterAndSpaceOnAFocusedButton() {
    QFETCH(QString, dialog);
    TestEnv env;
    const struct {
        const char* button;
        Qt::Key key;
        int result;
    } presses[] = {{"cmdOK", Qt::Key_Return, 1},
                   {"cmdOK", Qt::Key_Space, 1},
                   {"cmdAbbrechen", Qt::Key_Return, 2},
                   {"cmdAbbrechen", Qt::Key_Space, 2}};
    for (const auto& press : presses) {
        // A new dialog for each press, since the one before is hidden by its button; Shown also
        // puts the result back to 0.
        auto window = Shown(dialog);
        auto* button = window->findChild<QPushButton*>(press.button);
        QVERIFY(button);
        button->setFocus();
        KeyOnFocus(window.get(), press.key);
        QCOMPARE(App().DialogResult, std::int16_t(press.result));
        QVERIFY(window->isHidden());
    }
}

void DialogsTest::escapeIsCancel() {
    QFETCH(QString, dialog);
    TestEnv env;
    auto window = Shown(dialog);
    const QStringList& chain = Cases().at(dialog).chain;
    // Escape is tried from the last field; a dialog without fields keeps the focus it took on
    // showing.
    if (!chain.isEmpty()) window->findChild<QLineEdit*>(chain.last())->setFocus();
    KeyOnFocus(window.get(), Qt::Key_Escape);
    QCOMPARE(App().DialogResult, std::int16_t(2));
    QVERIFY(window->isHidden());
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
