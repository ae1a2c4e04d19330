// "&Rechte ändern" and "&Liste aller Benutzer" on real book files.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "books/Books.h"
#include "support/TestSupport.h"
#include "users/Users.h"
#include "users/UsersFixture.h"

using namespace users_test;

namespace {

// Checks the two commands that deal with other users' levels: ChangeRights, which asks for a name
// and then offers levels as radio buttons, and ListUsers, which opens a window that stays up
// beside the program. For the modal command the steps are queued first and run while it is
// working; the list is looked up among the application's windows after the call has returned.
// Books are filled with users of chosen levels, some of them outside the normal range, and read
// back afterwards to see what was stored.
QRadioButton* Option(QWidget* dialog, int n) {
    return dialog->findChild<QRadioButton*>(QString("optRechte%1").arg(n));
}

// Visible options as a string such as "-23", the checked one in brackets.
QString Offered(QWidget* dialog) {
    QString shown;
    for (int n = 1; n <= 3; ++n) {
        QRadioButton* option = Option(dialog, n);
        // isVisible is true only while the dialog itself is on screen, so this has to be called
        // from within a modal step. With 1 hidden, 2 offered and 3 checked the result is "-2[3]".
        const QString digit = option->isVisible() ? QString::number(n) : QString("-");
        shown += option->isChecked() ? "[" + digit + "]" : digit;
    }
    return shown;
}

// Gives null when there is no such window. Qt also counts hidden windows as top-level widgets, so
// a list that is closed but not yet deleted can still be found.
QWidget* UserListWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "frmUserList") return widget;
    }
    return nullptr;
}

// The window must not be null: callers check it first or rely on a list just opened.
QStringList ListLines(QWidget* window) {
    QStringList lines;
    auto* list = window->findChild<QListWidget*>("lstUsers");
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

}  // namespace

class RightsListTest : public QObject {
    Q_OBJECT
private slots:
    void rightsWindow_data();
    void rightsWindow();
    void cancelInRightsWindowChangesNothing();
    void unknownNameComesBackEmpty();
    void levelOutsideTheModel();
    void damagedAdminLevelStillProtectsAdmin();
    void userList();
    void userListGoesWithItsBook_data();
    void userListGoesWithItsBook();
};

// The offered column uses the notation of Offered(), choose is the option picked and stored the
// level expected in the book. The last two differ only in the final row.
void RightsListTest::rightsWindow_data() {
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<int>("choose");
    QTest::addColumn<int>("stored");
    QTest::newRow("admin raises a guest to Superbenutzer") << "admin"
                                                           << "gast"
                                                           << "Benutzer: gast (Gast)"
                                                           << "12[3]" << 1 << 1;
    // The name is typed in another case than the stored super2: the lookup ignores case, while the
    // caption repeats the name as typed.
    QTest::newRow("admin lowers a Superbenutzer") << "admin"
                                                  << "SUPER2"
                                                  << "Benutzer: SUPER2 (Super Benutzer)"
                                                  << "[1]23" << 2 << 2;
    // The leading "-" stands for the hidden option 1: a Superbenutzer is not offered his own
    // level.
    QTest::newRow("Superbenutzer makes a Normalbenutzer a guest")
        << "super"
        << "NORM"
        << "Benutzer: NORM (Normaler Benutzer)"
        << "-[2]3" << 3 << 3;
    QTest::newRow("Superbenutzer raises a guest to Normalbenutzer") << "super"
                                                                    << "Gast"
                                                                    << "Benutzer: Gast (Gast)"
                                                                    << "-2[3]" << 2 << 2;
    // A hidden option picked anyway still grants no more than the next lower level.
    QTest::newRow("Superbenutzer cannot grant his own level") << "super"
                                                              << "gast"
                                                              << "Benutzer: gast (Gast)"
                                                              << "-2[3]" << 1 << 2;
}

void RightsListTest::rightsWindow() {
    QFETCH(QString, actor);
    QFETCH(QString, typed);
    QFETCH(QString, caption);
    QFETCH(QString, offered);
    QFETCH(int, choose);
    QFETCH(int, stored);

    TestEnv env;
    const QString book = env.Path(BookFile("r"));
    MakeBook(
        book, {},
        {{"admin", "", 0}, {"super", "", 1}, {"super2", "", 1}, {"norm", "", 2}, {"gast", "", 3}});
    SignIn(book, actor);

    // ChangeRights shows two dialogs in turn, first the name and then the options, so the two
    // steps are queued in that order.
    OnNextModal([typed](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QString("frmDelUser"));
        QCOMPARE(dialog->windowTitle(), QString("Benutzerrechte ändern"));
        SetText(dialog, "txtUName", typed);
        Click(dialog, "cmdOK");
    });
    OnNextModal([caption, offered, choose](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QString("frmRechte"));
        QCOMPARE(dialog->windowTitle(), caption);
        // This has to come before the choice below, which moves the brackets.
        QCOMPARE(Offered(dialog), offered);
        // setChecked also works on a hidden option, which a mouse could not reach; the final data
        // row depends on this.
        Option(dialog, choose)->setChecked(true);
        Click(dialog, "cmdOK");
    });
    ChangeRights();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());

    // The fixture names are all lower case, so the typed SUPER2 is looked up as super2.
    const auto user = FindUser(book, typed.toLower());
    QVERIFY(user);
    QCOMPARE(user->level.ToInt(), stored);
    // Only the level changes.
    QCOMPARE(user->password, QString());
    QVERIFY(HasTableExactly(book, user->name + "Suche"));
    QCOMPARE(StoredUsers(book).size(), size_t(5));
}

void RightsListTest::cancelInRightsWindowChangesNothing() {
    TestEnv env;
    const QString book = env.Path(BookFile("r"));
    MakeBook(book, {}, {{"admin", "", 0}, {"gast", "", 3}});
    SignIn(book, "admin");
    TypeName("gast");
    OnNextModal([](QWidget* dialog) {
        // An option other than the present one is picked first, so that a cancel that stored the
        // choice would show up as level 1 instead of 3.
        Option(dialog, 1)->setChecked(true);
        Click(dialog, "cmdAbbrechen");
    });
    ChangeRights();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());
    QCOMPARE(FindUser(book, "gast")->level.ToInt(), 3);
}

void RightsListTest::unknownNameComesBackEmpty() {
    TestEnv env;
    const QString book = env.Path(BookFile("r"));
    MakeBook(book, {}, {{"admin", "", 0}, {"gast", "", 3}});
    SignIn(book, "admin");
    TypeName("Niemand");
    // After the message the name dialog returns with its field cleared, unlike the password
    // dialog, which keeps what was typed.
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(FieldText(dialog, "txtUName"), QString());
        Click(dialog, "cmdAbbrechen");
    });
    ChangeRights();
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Scripted().messages.size(), size_t(1));
    QCOMPARE(Scripted().messages[0].text, QString("Benutzer: Niemand existiert nicht!"));
    QCOMPARE(Scripted().messages[0].title, QString("Eingabefehler"));
    QCOMPARE(Scripted().messages[0].icon, MsgIcon::Critical);
}

void RightsListTest::levelOutsideTheModel() {
    // A foreign or damaged file may store a level no command writes.
    TestEnv env;
    const QString book = env.Path(BookFile("r"));
    MakeBook(book, {}, {{"admin", "", 0}, {"norm", "", 2}, {"sieben", "", 7}});
    SignIn(book, "admin");

    ListUsers();
    QWidget* list = UserListWindow();
    QVERIFY(list);
    QCOMPARE(ListLines(list), QStringList({" 1- admin (Administrator)", " 2- norm (Normalbenutzer)",
                                           " 3- sieben (Stufe 7)"}));
    list->close();

    TypeName("sieben");
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(dialog->windowTitle(), QString("Benutzer: sieben (Stufe 7)"));
        QCOMPARE(Offered(dialog), QString("123"));  // nothing preselected
        auto* ok = dialog->findChild<QPushButton*>("cmdOK");
        // No option matches level 7, so nothing is checked and O K stays disabled until a choice
        // is made. Picking 2 then brings the user back into the normal range.
        QVERIFY(!ok->isEnabled());
        Option(dialog, 2)->setChecked(true);
        QVERIFY(ok->isEnabled());
        Click(dialog, "cmdOK");
    });
    ChangeRights();
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(FindUser(book, "sieben")->level.ToInt(), 2);
}

// By level alone, super with 1 would outrank an admin stored with 5. Both commands must still
// refuse, so the protection has to come from the name, in whatever case it is typed. Each refusal
// brings the name dialog back, hence one cancel per command.
void RightsListTest::damagedAdminLevelStillProtectsAdmin() {
    TestEnv env;
    const QString book = env.Path(BookFile("r"));
    MakeBook(book, {}, {{"admin", "", 5}, {"super", "", 1}});
    SignIn(book, "super");
    TypeName("admin");
    CancelNextModal();
    DeleteUser();
    TypeName("Admin");
    CancelNextModal();
    ChangeRights();
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Titles(), QStringList({"Löschfehler", "Rechte-Änderung ist nicht erlaubt"}));
    QCOMPARE(FindUser(book, "admin")->level.ToInt(), 5);
}

// A guest is signed in here, so the list is open to the lowest level too.
void RightsListTest::userList() {
    TestEnv env;
    const QString book = env.Path(BookFile("l"));
    MakeBook(book, {}, {{"admin", "", 0}, {"Berta", "", 2}, {"anton", "", 3}});
    SignIn(book, "anton");
    // The order ignores case: a plain byte comparison would put Berta before admin. The numbers
    // follow the sorted order, not the order of the fixture.
    const QStringList expected = {" 1- admin (Administrator)", " 2- anton (Gast)",
                                  " 3- Berta (Normalbenutzer)"};

    ListUsers();  // not modal: returns with the window open
    QCOMPARE(PendingModalSteps(), 0);
    // A QPointer turns null when the widget is destroyed, which is how the deletion is noticed
    // further down.
    QPointer<QWidget> window = UserListWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    QCOMPARE(window->windowTitle(), QString("Liste aller Benutzer"));
    QCOMPARE(ListLines(window), expected);

    // Opened again while open: the same window, rebuilt, each user once.
    OpenFixture(book)->ExecuteSql("UPDATE Users SET Level = 1 WHERE Name = ?1",
                                  {std::string("Berta")});
    ListUsers();
    // The same pointer shows that no second window was made, and the changed level of Berta shows
    // that the users were read from the book again.
    QCOMPARE(UserListWindow(), window.data());
    QCOMPARE(ListLines(window),
             QStringList({expected[0], expected[1], " 3- Berta (Superbenutzer)"}));

    // "O K" closes the list for good.
    Click(window, "cmdOK");
    // No event loop runs in the test at this point, so the deferred deletion has to be carried out
    // by hand; otherwise the pointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
    QVERIFY(Scripted().messages.empty());

    // A new command makes a new list.
    ListUsers();
    QVERIFY(UserListWindow());
    QCOMPARE(ListLines(UserListWindow()).size(), 3);
}

void RightsListTest::userListGoesWithItsBook_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("book closed") << "close";
    QTest::newRow("another book opened") << "open";
}

// The list shows one book's users: closing that book, or opening another, takes it away
// instead of leaving the old book's users on screen.
void RightsListTest::userListGoesWithItsBook() {
    QFETCH(QString, then);
    TestEnv env;
    const QString book = env.Path(BookFile("l"));
    MakeBook(book, {}, {{"admin", "", 0}, {"Berta", "", 2}});
    SignIn(book, "admin");
    ListUsers();
    QPointer<QWidget> window = UserListWindow();
    QVERIFY(window && window->isVisible());

    if (then == "close") {
        CloseBook();
    } else {
        const QString other = env.Path(BookFile("m"));
        MakeBook(other, {}, {{"admin", "", 0}, {"Zora", "", 3}});
        // The first book is not closed by the test beforehand, so opening the second one has to
        // take the old list away by itself.
        SignIn(other, "admin");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deleted or merely hidden both count as gone; the test does not depend on which one it is.
    QVERIFY(!window || !window->isVisible());
    // The next list is the book of now.
    if (then == "open") {
        // Only this case has a book open to list. Zora in place of Berta proves that the lines
        // come from the second book.
        ListUsers();
        QCOMPARE(ListLines(UserListWindow()),
                 QStringList({" 1- admin (Administrator)", " 2- Zora (Gast)"}));
    }
}

QV_MAIN_BOTH_ENGINES(RightsListTest)
#include "rights_list_test.moc"
