// The production desktop itself: open dialogs that take a typed name of a missing file, the
// printer set-up form, and links handed to the desktop's open program.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/App.h"
#include "books/Books.h"
#include "records/Records.h"
#include "records/RecordsTestSupport.h"
#include "search/Search.h"
#include "shell/QtDesktop.h"
#include "shell/Shell.h"
#include "support/TestSupport.h"
#include "system/System.h"
#include "users/Users.h"

namespace {

// Types a name into the file dialog and presses Enter. A dialog that refuses the name is
// closed after a while, so a failing test does not hang.
void TypeIntoFileDialog(const QString& name, QString* title) {
    OnNextModal([name, title](QWidget* dialog) {
        *title = dialog->windowTitle();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
        // Bound to the dialog: gone with it, so it cannot touch a later test's dialogs.
        QTimer::singleShot(3000, dialog, [dialog] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != dialog)
                modal->close();
            if (auto* d = qobject_cast<QDialog*>(dialog); d->isVisible()) d->reject();
        });
    });
}

QtDesktop* InstallQtDesktop() {
    auto desktop = std::make_unique<QtDesktop>();
    QtDesktop* raw = desktop.get();
    SetDesktop(std::move(desktop));
    return raw;
}

QString ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    // "Foto-File auswählen": a name typed for a file that does not exist is taken, with the
    // default extension added.
    void photoDialogTakesAMissingFile() {
        TestEnv env;
        InstallQtDesktop();
        App().BookOpen = true;
        App().LastDir = env.Dir();
        QString title;
        TypeIntoFileDialog("fehlt", &title);
        ChoosePhoto();
        QCOMPARE(PendingModalSteps(), 0);
        QCOMPARE(title, QString("Foto-File auswählen"));
        QCOMPARE(App().PhotoFile, QDir::toNativeSeparators(env.Path("fehlt.BMP")));
    }

    // A save dialog whose path must exist refuses a name in a folder that does not exist,
    // says why, and takes the next name typed.
    void saveDialogRefusesAMissingFolder() {
        TestEnv env;
        InstallQtDesktop();
        const QString missing = env.Path("fehlt/NEU.MDB");
        const QString good = env.Path("NEU.MDB");
        QPointer<QWidget> fileDialog;
        QString warning;
        OnNextModal([&](QWidget* dialog) {
            fileDialog = dialog;
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText(missing);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        OnNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            warning = box->text();
            box->button(QMessageBox::Ok)->click();
            QTimer::singleShot(0, fileDialog, [&] {
                auto* edit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                edit->setText(good);
                QTest::keyClick(edit, Qt::Key_Return);
            });
        });
        FileDialogRequest request;
        request.save = true;
        request.filter = "MS-Access Dateien (*.MDB)|*.MDB";
        request.title = "Neue Adreßbuch-Datei erstellen";
        request.startDir = env.Dir();
        request.pathMustExist = true;
        const std::optional<QString> chosen = TheDesktop().FileDialog(request);
        QCOMPARE(PendingModalSteps(), 0);
        QCOMPARE(warning, "Der Ordner " + QDir::toNativeSeparators(env.Path("fehlt")) +
                              " existiert nicht. Bitte wählen Sie einen vorhandenen Ordner.");
        QCOMPARE(chosen, std::optional<QString>(QDir::toNativeSeparators(good)));
    }

    // "Eingabedatei auswählen" takes the name too; the import then reports the missing file.
    void importOfAMissingFileReportsIt() {
        TestEnv env;
        const QString book = env.Path("import.MDB");
        MakeBook(book, {Named("Alt")});
        OpenTestBook(book);
        InstallQtDesktop();
        QString title;
        TypeIntoFileDialog(env.Path("fehlt.TXT"), &title);
        QString boxTitle, boxText;
        OnNextModal([&boxTitle, &boxText](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            boxTitle = box->windowTitle();
            boxText = box->text();
            box->button(QMessageBox::Cancel)->click();
        });
        ImportBook();
        QCOMPARE(PendingModalSteps(), 0);
        QCOMPARE(title, QString("Eingabedatei auswählen"));
        QVERIFY2(boxTitle.startsWith("I/O Fehler: "), qPrintable(boxTitle));
        QVERIFY(!boxText.isEmpty());
        QCOMPARE(AllRows().size(), std::size_t(1));
    }

    // "Standar&ddrucker auswählen" is a set-up form: it offers the printers, prints nothing,
    // and the printer chosen is the one the next printout goes to.
    void printerSetupChoosesThePrinter() {
        TestEnv env;
        QtDesktop* desktop = InstallQtDesktop();
        desktop->SetPrinterNames({"Büro", "Keller"});
        OnNextModal([](QWidget* form) {
            for (QAbstractButton* button : form->findChildren<QAbstractButton*>())
                QVERIFY2(!button->text().remove('&').contains("Drucken"),
                         qPrintable(button->text()));
            auto* printers = form->findChild<QComboBox*>();
            QVERIFY(printers);
            QCOMPARE(printers->count(), 2);
            printers->setCurrentText("Keller");
            Click(form, "cmdOK");
        });
        ChoosePrinter();
        QCOMPARE(desktop->PrinterName(), QString("Keller"));

        // Cancelled, the choice stays.
        OnNextModal([](QWidget* form) {
            form->findChild<QComboBox*>()->setCurrentText("Büro");
            Click(form, "cmdAbbrechen");
        });
        ChoosePrinter();
        QCOMPARE(PendingModalSteps(), 0);
        QCOMPARE(desktop->PrinterName(), QString("Keller"));

        // The next start of the program prints there too, while that printer is installed.
        QtDesktop* restarted = InstallQtDesktop();
        restarted->SetPrinterNames({"Büro", "Keller"});
        QCOMPARE(restarted->PrinterName(), QString("Keller"));
        QtDesktop* withoutIt = InstallQtDesktop();
        withoutIt->SetPrinterNames({"Büro"});
        QVERIFY(withoutIt->PrinterName() != QString("Keller"));
    }

    // What the desktop's open program gets: the stored text itself, or "http://" and the
    // encoded text where there is no scheme.
    void linksReachTheLauncher_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("handed");
        QTest::newRow("https with blank, umlaut, query") << "https://www.example.de/a b?x=ä&y=1#z"
                                                         << "https://www.example.de/a b?x=ä&y=1#z";
        QTest::newRow("percent signs stay") << "http://x.de/%41%2F"
                                            << "http://x.de/%41%2F";
        QTest::newRow("mailto") << "mailto:a%2Cb@c.de"
                                << "mailto:a%2Cb@c.de";
        QTest::newRow("file") << "file:///tmp/a b"
                              << "file:///tmp/a b";
        QTest::newRow("no scheme") << "www.example.de/a b"
                                   << "http://www.example.de/a%20b";
        QTest::newRow("host and port") << "www.example.de:8080/x"
                                       << "http://www.example.de:8080/x";
    }

    void linksReachTheLauncher() {
        QFETCH(QString, stored);
        QFETCH(QString, handed);
        TestEnv env;
        const QString out = env.Path("link.txt");
        const QString launcher = env.Path("launcher.sh");
        QFile script(launcher);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out + ".tmp'\nmv '" + out +
                      ".tmp' '" + out + "'\n")
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QtDesktop* desktop = InstallQtDesktop();
        desktop->SetLinkLauncher(launcher);
        OpenLink(stored);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QCOMPARE(ReadAll(out), "1|" + handed);
    }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
