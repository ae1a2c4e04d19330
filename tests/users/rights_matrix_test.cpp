// Who may act on whom: every signed-in level against every target level, for deleting a user
// and for changing his rights, in one table.
#include <QRadioButton>
#include <QTest>

#include "shell/Routines.h"
#include "support/TestSupport.h"
#include "users/UsersFixture.h"

using namespace users_test;

namespace {

// Per cell: the outcome of "Benutzer löschen", then of "Rechte ändern".
//   Y  done            n  refused for this user, the name dialog comes back
//   G  refused at once: guest        R  refused at once: no right to change rights
struct Row {
    const char* actor;
    const char* cells[5];  // targets: admin (0), s2 (1), n2 (2), g2 (3), the actor himself
};
const Row kMatrix[] = {
    {"admin", {"nn", "YY", "YY", "YY", "nn"}},
    {"s1", {"nn", "nn", "YY", "YY", "nn"}},
    {"n1", {"nR", "nR", "nR", "YR", "nR"}},
    {"g1", {"GG", "GG", "GG", "GG", "GG"}},
};
const char* const kTargets[4] = {"admin", "s2", "n2", "g2"};
const int kTargetLevels[4] = {0, 1, 2, 3};

const std::vector<FixtureUser> kUsers = {
    {"admin", "", 0}, {"s1", "", 1}, {"s2", "", 1}, {"n1", "", 2},
    {"n2", "", 2},    {"g1", "", 3}, {"g2", "", 3},
};

}  // namespace

class RightsMatrixTest : public QObject {
    Q_OBJECT
  private slots:
    void matrix_data();
    void matrix();
};

void RightsMatrixTest::matrix_data() {
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("targetLevel");
    QTest::addColumn<bool>("rights");  // false: delete
    QTest::addColumn<QChar>("expect");
    for (const Row& row : kMatrix) {
        for (int t = 0; t < 5; ++t) {
            const QString target = t < 4 ? kTargets[t] : row.actor;
            int level = t < 4 ? kTargetLevels[t] : -1;
            if (t == 4) {
                for (const FixtureUser& user : kUsers) {
                    if (user.name == row.actor) level = user.level;
                }
            }
            for (int op = 0; op < 2; ++op) {
                const QString label =
                    QString("%1 %2 %3")
                        .arg(row.actor, op ? "rights" : "delete", t < 4 ? target : QString("self"));
                QTest::newRow(qPrintable(label)) << QString(row.actor) << target << level
                                                 << (op == 1) << QChar(row.cells[t][op]);
            }
        }
    }
}

void RightsMatrixTest::matrix() {
    QFETCH(QString, actor);
    QFETCH(QString, target);
    QFETCH(int, targetLevel);
    QFETCH(bool, rights);
    QFETCH(QChar, expect);

    TestEnv env;
    const QString book = env.Path("matrix.MDB");
    MakeBook(book, {{{"Zuname", "Muster"}}}, kUsers);
    SignIn(book, actor);
    const qint64 tablesBefore = TableCount(book);

    // A new level that differs from the present one and every granting level may offer.
    const int newLevel = targetLevel == 3 ? 2 : 3;
    if (expect == 'Y') {
        TypeName(target);
        if (rights) {
            OnNextModal([newLevel](QWidget* dialog) {
                Click(dialog, qPrintable(QString("optRechte%1").arg(newLevel)));
                Click(dialog, "cmdOK");
            });
        } else {
            Scripted().QueueAnswer(MsgAnswer::Yes);
        }
    } else if (expect == 'n') {
        TypeName(target);
        CancelNextModal();
    }
    rights ? ChangeRights() : DeleteUser();
    QCOMPARE(PendingModalSteps(), 0);

    const auto& messages = Scripted().messages;
    const auto stored = FindUser(book, target);
    if (expect == 'Y') {
        if (rights) {
            QVERIFY(messages.empty());
            QVERIFY(stored);
            QCOMPARE(stored->level.ToInt(), newLevel);
        } else {
            QCOMPARE(messages.size(), size_t(1));
            QCOMPARE(messages[0].title, "Löschen: " + target);
            QVERIFY(!stored);
            QVERIFY(!HasTableExactly(book, target + "Suche"));
            QCOMPARE(TableCount(book), tablesBefore - 1);
        }
        return;
    }

    // Every refusal leaves the book as it was.
    QVERIFY(stored);
    QCOMPARE(stored->level.ToInt(), targetLevel);
    QVERIFY(HasTableExactly(book, target + "Suche"));
    QCOMPARE(TableCount(book), tablesBefore);
    QCOMPARE(messages.size(), size_t(1));
    const MessageRequest& message = messages[0];
    QCOMPARE(message.icon, MsgIcon::Critical);
    if (expect == 'G') {
        QCOMPARE(message.title, QString("Sie haben nur Gastrechte"));
        QCOMPARE(message.text, rights ? QString("Sie sind (als Gast) nicht berechtigt, Rechte zu "
                                                "ändern!")
                                      : QString("Sie sind (als Gast) nicht berechtigt, Benutzer zu "
                                                "löschen!"));
    } else if (expect == 'R') {
        QCOMPARE(message.title, QString("Rechte-Änderung ist nicht erlaubt"));
        QCOMPARE(message.text, QString("Sie sind nicht berechtigt, Rechte zu ändern!"));
    } else if (rights) {
        QCOMPARE(message.title, QString("Rechte-Änderung ist nicht erlaubt"));
        QCOMPARE(message.text, "Sie haben die gleichen oder weniger Rechte als Benutzer: " +
                                   target + ", deshalb können Sie seine Rechte nicht ändern!");
    } else {
        QCOMPARE(message.title, QString("Löschfehler"));
        QCOMPARE(message.text,
                 "Sie sind nicht berechtigt, den Benutzer: " + target + " zu löschen!");
    }
}

QTEST_MAIN(RightsMatrixTest)
#include "rights_matrix_test.moc"
