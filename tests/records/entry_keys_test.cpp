// The entry and change windows by keyboard alone: Tab and the arrow keys on the gender
// options, the name box in the Tab order, and capitals that keep "ß".
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "app/App.h"
#include "books/Books.h"
#include "records/EntryAssist.h"
#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/RecordsTestSupport.h"
#include "records/frmAdd.h"
#include "records/frmEdit.h"
#include "search/Search.h"
#include "shell/Shell.h"
#include "system/System.h"
#include "users/Users.h"

namespace {

QWidget* Focused() { return QApplication::focusWidget(); }

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Focused(), key, modifiers);
}

// Presses Tab until the focus is on a control of the given kind or name; false after 40 presses.
bool TabTo(const std::function<bool(QWidget*)>& wanted) {
    for (int i = 0; i < 40; ++i) {
        Press(Qt::Key_Tab);
        if (Focused() && wanted(Focused())) return true;
    }
    return false;
}

bool IsOption(QWidget* w) { return qobject_cast<QRadioButton*>(w) != nullptr; }

std::function<bool(QWidget*)> IsNamed(const char* name) {
    return [name](QWidget* w) { return w->objectName() == QLatin1String(name); };
}

}  // namespace

class EntryKeysTest : public QObject {
    Q_OBJECT

private slots:
    void init() { env_ = std::make_unique<TestEnv>(); }
    void cleanup() {
        DestroyRecordWindows();
        env_.reset();
    }

    // Two addresses typed without the mouse, the second a firm picked with the arrow keys.
    void twoAddressesByKeyboardAlone() {
        const QString path = env_->Path("keys.MDB");
        MakeBook(path, {});
        OpenTestBook(path);
        MainForm()->show();
        NewEntryCommand();
        frmAdd* add = AddForm();
        add->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(add));
        QCOMPARE(Focused(), Ctl<QWidget>(add, "txtZuname"));

        QTest::keyClicks(Focused(), "Weber");
        QVERIFY(TabTo(IsOption));
        // Tab lands on the selected option, and an arrow key selects as it moves.
        QCOMPARE(Focused()->objectName(), QString("optGeschlecht0"));
        Press(Qt::Key_Down);
        QCOMPARE(Focused()->objectName(), QString("optGeschlecht1"));
        QVERIFY(Ctl<QRadioButton>(add, "optGeschlecht1")->isChecked());
        QVERIFY(TabTo(IsNamed("cmdNaechster")));
        Press(Qt::Key_Space);

        QCOMPARE(Focused(), Ctl<QWidget>(add, "txtZuname"));
        QTest::keyClicks(Focused(), "Acme");
        QVERIFY(TabTo(IsOption));
        QCOMPARE(Focused()->objectName(), QString("optGeschlecht0"));
        Press(Qt::Key_Down);
        Press(Qt::Key_Right);
        QCOMPARE(Focused()->objectName(), QString("optGeschlecht2"));
        // Shift+Tab from the next control comes back to the selected option, not the first.
        Press(Qt::Key_Tab);
        Press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(Focused()->objectName(), QString("optGeschlecht2"));
        QVERIFY(TabTo(IsNamed("cmdFertig")));
        Press(Qt::Key_Return);

        QVERIFY(!add->isVisible());
        const auto rows = AllRows();
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(Q(rows[0].at("Zuname").ToText()), QString("WEBER"));
        QCOMPARE(rows[0].at("Geschlecht").ToInt(-1), std::int64_t(1));
        QCOMPARE(Q(rows[1].at("Zuname").ToText()), QString("ACME"));
        QCOMPARE(rows[1].at("Geschlecht").ToInt(-1), std::int64_t(2));
    }

    // Up and Left go back and wrap, in the change window too.
    void arrowsSelectBackwardsAndWrap() {
        frmEdit* edit = EditForm();
        edit->show();
        edit->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(edit));
        edit->SetGender(1);
        Ctl<QWidget>(edit, "txtVorname")->setFocus();
        Press(Qt::Key_Tab);
        QCOMPARE(Focused()->objectName(), QString("optGeschlecht1"));
        Press(Qt::Key_Up);
        QVERIFY(Ctl<QRadioButton>(edit, "optGeschlecht0")->isChecked());
        Press(Qt::Key_Left);
        QVERIFY(Ctl<QRadioButton>(edit, "optGeschlecht2")->isChecked());
        QCOMPARE(Focused()->objectName(), QString("optGeschlecht2"));
        QCOMPARE(edit->Gender(), 2);
    }

    // The name box between surname and first name takes part in the Tab order.
    void nameBoxReachedWithTab() {
        frmAdd* add = AddForm();
        add->ClearFields();
        add->NameCheck()->setChecked(true);
        add->show();
        add->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(add));
        add->FocusSurname();
        QTest::keyClicks(Focused(), "weiß");
        Press(Qt::Key_Tab);
        QCOMPARE(Focused(), static_cast<QWidget*>(add->NameCheck()));
        // Leaving the surname with the box still ticked wrote it in capitals, "ß" kept.
        QCOMPARE(Ctl<QLineEdit>(add, "txtZuname")->text(), QString("WEIß"));
        Press(Qt::Key_Space);
        QVERIFY(!add->NameCheck()->isChecked());
        Press(Qt::Key_Tab);
        QCOMPARE(Focused()->objectName(), QString("txtVorname"));
        QTest::keyClicks(Focused(), "hans");
        Press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(Focused(), static_cast<QWidget*>(add->NameCheck()));
        QCOMPARE(Ctl<QLineEdit>(add, "txtVorname")->text(), QString("hans"));
    }

    void upperCaseKeepsSharpS_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("upper");
        QTest::newRow("weiß") << "weiß"
                              << "WEIß";
        QTest::newRow("umlauts") << "müller-öztürk"
                                 << "MÜLLER-ÖZTÜRK";
        QTest::newRow("two ß") << "straßmaß"
                               << "STRAßMAß";
        QTest::newRow("ß alone") << "ß"
                                 << "ß";
        QTest::newRow("empty") << ""
                               << "";
    }

    void upperCaseKeepsSharpS() {
        QFETCH(QString, typed);
        QFETCH(QString, upper);
        QCOMPARE(GermanUpper(typed), upper);
        QCOMPARE(CapitalInitial(typed), typed.isEmpty() ? typed : upper.left(1) + typed.mid(1));
    }

private:
    std::unique_ptr<TestEnv> env_;
};

QTEST_MAIN(EntryKeysTest)
#include "entry_keys_test.moc"
