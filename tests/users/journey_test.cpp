// The accounts of a book from the first administrator to a guest and back, through the main
// window's menu items and the real opening and sign-in of the book.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QRadioButton>
#include <QTest>

#include "books/Books.h"
#include "shell/Shell.h"
#include "storage/Passwords.h"
#include "support/TestSupport.h"
#include "users/Users.h"
#include "users/UsersFixture.h"

using namespace users_test;

namespace {

QAction* Menu(const char* name) {
    auto* action = MainForm()->findChild<QAction*>(QLatin1String(name));
    if (!action) QTest::qFail(qPrintable(QString("no menu item ") + name), __FILE__, __LINE__);
    return action;
}

void SignInStep(const QString& name, const QString& password) {
    OnNextModal([name, password](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QString("frmAnmelden"));
        SetText(dialog, "txtUName", name);
        SetText(dialog, "txtUPassword", password);
        Click(dialog, "cmdOK");
    });
}

void NewUserStep(const QString& name, const QString& password) {
    OnNextModal([name, password](QWidget* dialog) {
        SetText(dialog, "txtUName", name);
        SetText(dialog, "txtUPassword", password);
        SetText(dialog, "txtUVerify", password);
        Click(dialog, "cmdOK");
    });
}

}  // namespace

class JourneyTest : public QObject {
    Q_OBJECT
private slots:
    void fromAdministratorToGuestAndBack();
};

void JourneyTest::fromAdministratorToGuestAndBack() {
    TestEnv env;
    const QString book = env.Path(BookFile("Firma"));
    MakeBook(book, {{{"Zuname", "Muster"}, {"Vorname", "Max"}}});

    // The administrator of a new book has no password: no sign-in dialog.
    OpenBook(book, false);
    QVERIFY(App().BookOpen);
    QCOMPARE(App().UserName, QString("admin"));

    NewUserStep("anton", "Anton1");
    Menu("mnuBenutzerNeu")->trigger();
    NewUserStep("Berta", "");
    Scripted().QueueAnswer(MsgAnswer::Yes);
    Menu("mnuBenutzerNeu")->trigger();

    TypeName("BERTA");
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(dialog->windowTitle(), QString("Benutzer: BERTA (Gast)"));
        Click(dialog, "optRechte2");
        Click(dialog, "cmdOK");
    });
    Menu("mnuBenutzerRechte")->trigger();

    OnNextModal([](QWidget* dialog) {
        SetText(dialog, "txtUNPassword", "Chef");
        SetText(dialog, "txtUVerify", "Chef");
        Click(dialog, "cmdOK");
    });
    Menu("mnuBenutzerPasswort")->trigger();

    Menu("mnuBenutzerListe")->trigger();
    auto* list = MainForm()->findChild<QListWidget*>("lstUsers");
    QVERIFY(list);
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    QCOMPARE(lines, QStringList({" 1- admin (Administrator)", " 2- anton (Gast)",
                                 " 3- Berta (Normalbenutzer)"}));
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Scripted().messages.size(), size_t(1));  // the empty-password question

    // The new guest signs in at the next opening, with his own empty result table.
    CloseBook();
    SignInStep("Anton", "Anton1");
    OpenBook(book, false);
    QVERIFY(App().BookOpen);
    QCOMPARE(App().UserName, QString("anton"));
    QCOMPARE(App().UserLevel, 3);
    QCOMPARE(App().ResultSet->TableName(), std::string("antonSuche"));
    QCOMPARE(App().ResultCount, 0);
    QVERIFY(!Menu("mnuBenutzerNeu")->isEnabled());
    QVERIFY(!Menu("mnuBenutzerLoeschen")->isEnabled());
    QVERIFY(!Menu("mnuBenutzerRechte")->isEnabled());
    QVERIFY(Menu("mnuBenutzerPasswort")->isEnabled());
    // Reached some other way than the disabled menu, the command still refuses a guest.
    DeleteUser();
    QCOMPARE(Scripted().messages.back().title, QString("Sie haben nur Gastrechte"));

    // The administrator, now with a password, removes him again.
    CloseBook();
    SignInStep("admin", "Chef");
    OpenBook(book, false);
    QCOMPARE(App().UserLevel, 0);
    TypeName("anton");
    Scripted().QueueAnswer(MsgAnswer::Yes);
    Menu("mnuBenutzerLoeschen")->trigger();
    QCOMPARE(PendingModalSteps(), 0);

    const BookState state = ReadBook(book);
    QCOMPARE(state.tables, QStringList({"BertaSuche", "Daten", "Users", "adminSuche"}));
    QCOMPARE(state.users.size(), size_t(2));
    for (const StoredUser& user : state.users) {
        QVERIFY2(user.password.isEmpty() || qv::IsHashedPassword(S(user.password)),
                 qPrintable(user.name));
    }
    QVERIFY(qv::PasswordMatches("Chef", S(state.Find("admin")->password)));
    QCOMPARE(state.Find("Berta")->level.ToInt(), 2);
    QCOMPARE(RowCount(book, "Daten"), 1);
}

QV_MAIN_BOTH_ENGINES(JourneyTest)
#include "journey_test.moc"
