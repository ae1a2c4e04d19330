// openbook: the program's own opening of a book, from the format check to the first address
// shown in the main window, with admin signed in without a dialog.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QString>
#include <filesystem>
#include <stdexcept>

#include "BenchCases.h"
#include "books/Books.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "support/Controls.h"

namespace qv::bench {

double OpenBookOurs(const Book& book) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quorvane_bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the measuring process ends right after the case.
    if (!QApplication::instance()) new QApplication(argc, argv);
    // The generated book carries the default book password; the program directory must not
    // hold settings that say otherwise.
    SetProgramDir(QString::fromStdString(book.scratchDir));
    if (Settings().BookDbPassword != book.password) throw std::runtime_error("password differs");
    // The main window is on the screen before any book is opened, as after the program's start.
    QWidget* main = MainForm();
    main->show();
    QApplication::processEvents();

    const QString path = QString::fromStdString(book.path);
    // OpenBook begins with CheckFileFormat, as every opening does.
    const double start = Now();
    OpenBook(path, false);
    const double seconds = Now() - start;

    if (!App().BookOpen) throw std::runtime_error("book not opened");
    if (App().AddressCount != book.n) throw std::runtime_error("wrong address count");
    const QString info = QStringLiteral("Adresse:  1 aus ") + Num(book.n);
    if (Ctl<QLabel>(main, "lblInfo")->text() != info) throw std::runtime_error("no address shown");
    return seconds;
}

// The tool opening the book (one key derivation), reading the first address in surname order
// and counting the addresses: what OpenBook does apart from the file check, which it adds.
double OpenBookAnchor(const Book& book) {
    return TimeCli(book,
                   "SELECT * FROM Daten ORDER BY Zuname, rowid LIMIT 1;\n"
                   "SELECT count(*) FROM Daten;\n");
}

}  // namespace qv::bench
