// Who may act on whom: every signed-in level against every target level, for deleting a user
// and for changing his rights, in one table, on book files and on server books.
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "storage/BookSchema.h"
#include "support/TestSupport.h"
#include "users/Users.h"
#include "users/UsersFixture.h"

using namespace users_test;

namespace {

// Per cell: the outcome of "Benutzer löschen", then of "Rechte ändern".
//   Y  done            n  refused for this user, the name dialog comes back
//   G  refused at once: guest
struct Row {
    const char* actor;
    const char* cells[5];  // targets: admin (0), s2 (1), n2 (2), g2 (3), the actor himself
};
const Row kMatrix[] = {
    {"admin", {"nn", "YY", "YY", "YY", "nn"}},
    {"s1", {"nn", "nn", "YY", "YY", "nn"}},
    {"n1", {"nn", "nn", "nn", "YY", "nn"}},
    {"g1", {"GG", "GG", "GG", "GG", "GG"}},
};
// "name:level" per user, in name order.
QStringList Describe(const std::vector<StoredUser>& users) {
    QStringList lines;
    for (const StoredUser& user : users) lines << user.name + ":" + Q(user.level.ToText());
    return lines;
}

const char* const kTargets[4] = {"admin", "s2", "n2", "g2"};
const int kTargetLevels[4] = {0, 1, 2, 3};

const std::vector<FixtureUser> kUsers = {
    {"admin", "", 0}, {"s1", "", 1}, {"s2", "", 1}, {"n1", "", 2},
    {"n2", "", 2},    {"g1", "", 3}, {"g2", "", 3},
};

// Puts a server book's users back as the template book holds them: the rows of Users and the
// result tables (empty in the template) of users a row deleted. Much cheaper than a new schema
// per row, and the rows never touch anything else.
void RestoreUsers(qv::Database& book, qv::Database& from) {
    book.BeginTransaction();
    book.ExecuteSql("DELETE FROM Users");
    auto src = from.OpenTable("Users");
    const std::vector<std::string> columns = src->Columns();
    std::string names, marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + qv::QuoteIdentifier(columns[i]);
        marks += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    std::vector<qv::Value> row(columns.size());
    for (; src->HasCurrent(); src->MoveNext()) {
        for (size_t i = 0; i < columns.size(); ++i) row[i] = src->GetField(static_cast<int>(i));
        book.ExecuteSql("INSERT INTO Users (" + names + ") VALUES (" + marks + ")", row);
        const std::string name = src->GetField("Name").ToText();
        if (!book.HasTable(qv::ResultTableName(name))) book.AppendTable(qv::ResultTableSpec(name));
    }
    book.CommitTransaction();
}

}  // namespace

class RightsMatrixTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void matrix_data();
    void matrix();

private:
    // Every row starts from a copy of one book: writing a fresh file per row costs seconds.
    // On the server all rows share one book, its users restored from the template file before
    // each row through a connection kept open, as is the file (opening it derives its key,
    // which takes a while).
    QTemporaryDir templateDir_;
    QString template_;
    BookState before_;
    std::unique_ptr<qv::Database> templateDb_;
    QString serverBook_;
    std::optional<qv::ServerLink> serverLink_;
    std::unique_ptr<qv::Database> restoreDb_;
};

void RightsMatrixTest::initTestCase() {
    TestEnv env;  // the program settings every book of these tests is made with
    QVERIFY(templateDir_.isValid());
    template_ = templateDir_.filePath("matrix.MDB");
    MakeBook(template_, {{{"Zuname", "Muster"}}}, kUsers);
    before_ = ReadBook(template_);
    QCOMPARE(before_.tables.size(), 2 + int(kUsers.size()));
    if (OnServerBook()) {
        templateDb_ = OpenFixture(template_);
        serverBook_ = templateDir_.filePath("matrix.QVS");
        serverLink_ = CopyToServerBook(serverBook_, *templateDb_, true);
        restoreDb_ = OpenFixture(serverBook_);
    }
}

void RightsMatrixTest::cleanupTestCase() {
    restoreDb_.reset();
    if (serverLink_) DropServerBook(*serverLink_);
    templateDb_.reset();
}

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
    QString book;
    if (OnServerBook()) {
        book = serverBook_;
        RestoreUsers(*restoreDb_, *templateDb_);
    } else {
        book = env.Path("matrix.MDB");
        QVERIFY(QFile::copy(template_, book));
    }
    SignIn(book, actor);

    int actorLevel = -1;
    for (const FixtureUser& user : kUsers)
        if (QString::fromStdString(user.name) == actor) actorLevel = user.level;
    // A new level that differs from the present one where the caller may offer one; a
    // Normalbenutzer is offered "Gast" alone.
    const int newLevel = actorLevel == 2 ? 3 : targetLevel == 3 ? 2 : 3;
    if (expect == 'Y') {
        TypeName(target);
        if (rights) {
            OnNextModal([newLevel, actorLevel](QWidget* dialog) {
                for (int level = 1; level <= 3; ++level) {
                    auto* option =
                        dialog->findChild<QRadioButton*>(QString("optRechte%1").arg(level));
                    QVERIFY(option);
                    QCOMPARE(option->isVisibleTo(dialog), level > actorLevel);
                }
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

    // What the book should hold now: the template, with the one change if it was allowed.
    QStringList users = Describe(before_.users);
    QStringList tables = before_.tables;
    int row = -1;
    for (int i = 0; i < users.size(); ++i) {
        if (users[i].startsWith(target + ":")) row = i;
    }
    QVERIFY(row >= 0);
    if (expect == 'Y' && rights) users[row] = target + ":" + QString::number(newLevel);
    if (expect == 'Y' && !rights) {
        users.removeAt(row);
        QVERIFY(tables.removeOne(target + "Suche"));
    }
    // Read through a connection of its own: what another user of the book sees.
    const BookState after = ReadBook(book);
    QCOMPARE(Describe(after.users), users);
    QCOMPARE(after.tables, tables);

    const auto& messages = Scripted().messages;
    if (expect == 'Y') {
        if (rights) {
            QVERIFY(messages.empty());
        } else {
            QCOMPARE(messages.size(), size_t(1));
            QCOMPARE(messages[0].title, "Löschen: " + target);
        }
        return;
    }

    QCOMPARE(messages.size(), size_t(1));
    const MessageRequest& message = messages[0];
    QCOMPARE(message.icon, MsgIcon::Critical);
    if (expect == 'G') {
        QCOMPARE(message.title, QString("Sie haben nur Gastrechte"));
        QCOMPARE(message.text, rights ? QString("Sie sind (als Gast) nicht berechtigt, Rechte zu "
                                                "ändern!")
                                      : QString("Sie sind (als Gast) nicht berechtigt, Benutzer zu "
                                                "löschen!"));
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

QV_MAIN_BOTH_ENGINES(RightsMatrixTest)
#include "rights_matrix_test.moc"
