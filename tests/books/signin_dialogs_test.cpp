// The two dialogs of this area on their own: controls, the Enter chain and how they close.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "books/frmAnmelden.h"
#include "books/frmNewUser.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "support/TestSupport.h"

namespace {

// The texts are sorted because the order of findChildren follows the way the dialog was built. The
// expected lists below therefore have to be written in sorted order too.
QStringList LabelTexts(QWidget* dialog) {
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    texts.sort();
    return texts;
}

// Checks both the echo mode and the style sheet, since the echo mode alone leaves the choice of
// the masking character to the style. A failed check returns only from this helper; it is recorded
// and the calling test goes on.
void ExpectMasked(QLineEdit* field) {
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(field->styleSheet().contains("lineedit-password-character: 42"));
}

}  // namespace

class SignInDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void newUserControls();
    void newUserEnterChain();
    void newUserCancelAndEscape();
    void signInControls();
    void signInEnterChainAndCancel();
};

void SignInDialogsTest::newUserControls() {
    TestEnv env;
    frmNewUser dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("frmNewUser"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Neuer Benutzer"));
    QCOMPARE(LabelTexts(&dialog), (QStringList{"Benutzername", "Bestätigung", "Paßwort"}));
    // The lookup by object name and the public member must lead to the same widget, because other
    // tests reach the fields by name only.
    QCOMPARE(Ctl<QLineEdit>(&dialog, "txtUName"), dialog.txtUName);
    QCOMPARE(dialog.txtUName->echoMode(), QLineEdit::Normal);
    ExpectMasked(Ctl<QLineEdit>(&dialog, "txtUPassword"));
    ExpectMasked(Ctl<QLineEdit>(&dialog, "txtUVerify"));
    QCOMPARE(Ctl<QPushButton>(&dialog, "cmdAbbrechen")->text(), QStringLiteral("&Abbrechen"));
    QCOMPARE(Ctl<QPushButton>(&dialog, "cmdOK")->text(), QStringLiteral("&O K"));
    // Cancel on the left, OK on the right.
    QVERIFY(dialog.cmdAbbrechen->x() < dialog.cmdOK->x());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowSystemMenuHint));
}

void SignInDialogsTest::newUserEnterChain() {
    TestEnv env;
    frmNewUser dialog;
    dialog.show();
    // Neither button reports 0, so a 0 found later proves that no button has been pressed.
    App().DialogResult = 0;
    dialog.txtUName->setFocus();
    // Return and the keypad's Enter are different key codes in Qt; the chain is walked with both.
    QTest::keyClick(dialog.txtUName, Qt::Key_Return);
    QCOMPARE(dialog.focusWidget(), dialog.txtUPassword);
    QTest::keyClick(dialog.txtUPassword, Qt::Key_Enter);
    QCOMPARE(dialog.focusWidget(), dialog.txtUVerify);
    // Up to here no button was pressed.
    QVERIFY(dialog.isVisible());
    QCOMPARE(App().DialogResult, std::int16_t(0));
    // In the last field Return no longer moves on but acts as OK: result 1 and the dialog is
    // hidden.
    QTest::keyClick(dialog.txtUVerify, Qt::Key_Return);
    QCOMPARE(App().DialogResult, std::int16_t(1));
    QVERIFY(dialog.isHidden());
    // A hidden window still remembers its focus widget. This dialog goes back to the password,
    // whereas the sign-in dialog goes back to the user name.
    QCOMPARE(dialog.focusWidget(), dialog.txtUPassword);
}

void SignInDialogsTest::newUserCancelAndEscape() {
    TestEnv env;
    frmNewUser dialog;
    dialog.show();
    App().DialogResult = 0;
    // The key goes to the dialog and not to a field, and must give the result of Cancel, 2.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(App().DialogResult, std::int16_t(2));
    QVERIFY(dialog.isHidden());

    // With "Abbrechen" disabled the dialog cannot be left but through OK.
    dialog.cmdAbbrechen->setEnabled(false);
    // The same object is shown a second time, so the result has to be reset as well; otherwise the
    // 2 of the first round would still stand there.
    dialog.show();
    App().DialogResult = 0;
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QCOMPARE(App().DialogResult, std::int16_t(0));
    dialog.cmdOK->click();
    QCOMPARE(App().DialogResult, std::int16_t(1));
    QVERIFY(dialog.isHidden());
}

void SignInDialogsTest::signInControls() {
    TestEnv env;
    frmAnmelden dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("frmAnmelden"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Anmeldung"));
    // Only one password field here, as nothing has to be confirmed; the captions of the buttons
    // carry no mnemonic either.
    QCOMPARE(LabelTexts(&dialog), (QStringList{"Benutzername", "Paßwort"}));
    QCOMPARE(Ctl<QLineEdit>(&dialog, "txtUName")->echoMode(), QLineEdit::Normal);
    ExpectMasked(Ctl<QLineEdit>(&dialog, "txtUPassword"));
    QCOMPARE(Ctl<QPushButton>(&dialog, "cmdAbbrechen")->text(), QStringLiteral("Abbrechen"));
    QCOMPARE(Ctl<QPushButton>(&dialog, "cmdOK")->text(), QStringLiteral("O K"));
    QVERIFY(dialog.cmdAbbrechen->x() < dialog.cmdOK->x());
}

void SignInDialogsTest::signInEnterChainAndCancel() {
    TestEnv env;
    frmAnmelden dialog;
    dialog.show();
    App().DialogResult = 0;
    QTest::keyClick(dialog.txtUName, Qt::Key_Return);
    QCOMPARE(dialog.focusWidget(), dialog.txtUPassword);
    QVERIFY(dialog.isVisible());
    QTest::keyClick(dialog.txtUPassword, Qt::Key_Return);
    QCOMPARE(App().DialogResult, std::int16_t(1));
    QVERIFY(dialog.isHidden());
    // After OK the focus is back on the user name, ready for the next time the dialog is shown.
    QCOMPARE(dialog.focusWidget(), dialog.txtUName);

    dialog.show();
    // The focus is moved away first. Without this step it would already be on the user name, and
    // the last check would prove nothing about Cancel.
    dialog.txtUPassword->setFocus();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(App().DialogResult, std::int16_t(2));
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.focusWidget(), dialog.txtUName);
}

QTEST_MAIN(SignInDialogsTest)
#include "signin_dialogs_test.moc"
