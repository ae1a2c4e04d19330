#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/App.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program is left through "&Beenden" only, also while the main window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    // Lets the desktop match the windows with the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvane.Quorvane"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German standard buttons and file dialogs.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    Main();
    return app.exec();
}
