// The dialog base on its own, through a small dialog with two fields: the Enter chain, Enter
// and Space on a focused button, Escape, masking and the button order.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "shell/AppState.h"
#include "shell/OkCancelDialog.h"
#include "support/TestSupport.h"

namespace {

// Sends key events to a small OkCancelDialog and checks where the focus goes, whether the dialog
// stays open and what App().DialogResult holds. The buttons finish with 1 for "O K" and 2 for
// "Abbrechen", and Start sets the result to 0, so a 0 after a key means that no button ended the
// dialog. The keyboard tests make a TestEnv, then the dialog, call Start with the widget to focus
// and send keys through PressOnFocus.
class TwoFields : public OkCancelDialog {
public:
    explicit TwoFields(ChainEnd end) : OkCancelDialog(nullptr) {
        first_ = AddField("txtFirst", QRect(10, 10, 100, 20));
        // The last argument asks for a masked field; maskingAndButtonOrder expects Password echo
        // here and Normal on the first field.
        second_ = AddField("txtSecond", QRect(10, 40, 100, 20), true);
        cancel_ = AddButton("cmdAbbrechen", "Abbrechen", QRect(10, 70, 60, 20));
        ok_ = AddButton("cmdOK", "O K", QRect(80, 70, 60, 20));
        connect(ok_, &QPushButton::clicked, this, [this] { Finish(1, first_); });
        connect(cancel_, &QPushButton::clicked, this, [this] { Finish(2, first_); });
        // Comes last because the chain is given the pointers made above.
        SetChain({first_, second_}, cancel_, ok_, end);
    }
    QLineEdit* first_;
    QLineEdit* second_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

// Shows the dialog with the focus on the given widget and clears the result.
void Start(TwoFields& dialog, QWidget* focus) {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    focus->setFocus();
    App().DialogResult = 0;
}

// Takes the dialog's own focus widget, which Qt remembers even while the window is not the active
// one. A failed QVERIFY leaves only this helper; the calling test runs on, already marked as
// failed.
void PressOnFocus(QWidget* dialog, Qt::Key key) {
    QWidget* focus = dialog->focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key);
}

}  // namespace

class DialogBaseTest : public QObject {
    Q_OBJECT
private slots:
    void enterWalksTheChainAndPressesOk();
    void enterAtTheEndCanStopOnOk();
    void enterAtTheEndLeavesDisabledOkAlone();
    void focusedButtonsTakeEnterAndSpace_data();
    void focusedButtonsTakeEnterAndSpace();
    void escapeActsAsCancelWhileEnabled();
    void maskingAndButtonOrder();
};

void DialogBaseTest::enterWalksTheChainAndPressesOk() {
    TestEnv env;
    TwoFields dialog(OkCancelDialog::ChainEnd::PressOk);
    Start(dialog, dialog.first_);
    PressOnFocus(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.focusWidget(), dialog.second_);
    QCOMPARE(App().DialogResult, std::int16_t(0));
    PressOnFocus(&dialog, Qt::Key_Enter);  // the keypad's Enter alike
    QCOMPARE(App().DialogResult, std::int16_t(1));
    QVERIFY(dialog.isHidden());
    // Finish was given first_, so the hidden dialog has its focus back on the first field, ready
    // for the next showing.
    QCOMPARE(dialog.focusWidget(), dialog.first_);
}

void DialogBaseTest::enterAtTheEndCanStopOnOk() {
    TestEnv env;
    TwoFields dialog(OkCancelDialog::ChainEnd::FocusOk);
    Start(dialog, dialog.second_);
    PressOnFocus(&dialog, Qt::Key_Return);
    // With FocusOk the first Enter only moves to "O K" and the result stays 0; the second presses
    // the focused button.
    QCOMPARE(dialog.focusWidget(), dialog.ok_);
    QCOMPARE(App().DialogResult, std::int16_t(0));
    PressOnFocus(&dialog, Qt::Key_Return);
    QCOMPARE(App().DialogResult, std::int16_t(1));
}

void DialogBaseTest::enterAtTheEndLeavesDisabledOkAlone() {
    TestEnv env;
    TwoFields dialog(OkCancelDialog::ChainEnd::PressOk);
    dialog.ok_->setEnabled(false);
    Start(dialog, dialog.second_);
    PressOnFocus(&dialog, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QCOMPARE(App().DialogResult, std::int16_t(0));
    // Enter that reaches the dialog itself presses no default button either.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QCOMPARE(App().DialogResult, std::int16_t(0));
}

void DialogBaseTest::focusedButtonsTakeEnterAndSpace_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    // The result column holds the code the button passes to Finish: 1 or 2.
    QTest::newRow("Enter on O K") << "cmdOK" << int(Qt::Key_Return) << 1;
    QTest::newRow("keypad Enter on O K") << "cmdOK" << int(Qt::Key_Enter) << 1;
    QTest::newRow("Space on O K") << "cmdOK" << int(Qt::Key_Space) << 1;
    QTest::newRow("Enter on Abbrechen") << "cmdAbbrechen" << int(Qt::Key_Return) << 2;
    QTest::newRow("Space on Abbrechen") << "cmdAbbrechen" << int(Qt::Key_Space) << 2;
}

void DialogBaseTest::focusedButtonsTakeEnterAndSpace() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, result);
    TestEnv env;
    TwoFields dialog(OkCancelDialog::ChainEnd::PressOk);
    // The row's name must be one given to AddButton, since Start uses the pointer unchecked.
    Start(dialog, dialog.findChild<QPushButton*>(button));
    PressOnFocus(&dialog, Qt::Key(key));
    QCOMPARE(App().DialogResult, std::int16_t(result));
    QVERIFY(dialog.isHidden());
}

void DialogBaseTest::escapeActsAsCancelWhileEnabled() {
    TestEnv env;
    TwoFields dialog(OkCancelDialog::ChainEnd::PressOk);
    Start(dialog, dialog.second_);
    PressOnFocus(&dialog, Qt::Key_Escape);
    QCOMPARE(App().DialogResult, std::int16_t(2));
    QVERIFY(dialog.isHidden());

    // The same dialog is shown again. Start puts the 2 left by the first Escape back to 0, so the
    // 0 below belongs to this second Escape.
    dialog.cancel_->setEnabled(false);
    Start(dialog, dialog.first_);
    PressOnFocus(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QCOMPARE(App().DialogResult, std::int16_t(0));
}

void DialogBaseTest::maskingAndButtonOrder() {
    TestEnv env;
    TwoFields dialog(OkCancelDialog::ChainEnd::PressOk);
    QCOMPARE(dialog.first_->echoMode(), QLineEdit::Normal);
    QCOMPARE(dialog.second_->echoMode(), QLineEdit::Password);
    // 42 is the character code of '*', the mask to be drawn.
    QVERIFY(dialog.second_->styleSheet().contains("lineedit-password-character: 42"));
    // QDialog makes its push buttons autoDefault unless told otherwise, and Enter in a field would
    // then press one of them past the chain.
    for (QPushButton* button : {dialog.cancel_, dialog.ok_}) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    // Tab: the fields, then "Abbrechen", then "O K".
    QCOMPARE(dialog.second_->nextInFocusChain(), static_cast<QWidget*>(dialog.cancel_));
    QCOMPARE(dialog.cancel_->nextInFocusChain(), static_cast<QWidget*>(dialog.ok_));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowSystemMenuHint));
}

QTEST_MAIN(DialogBaseTest)
#include "dialogbase_test.moc"
