#include <QApplication>

#include "shell/Routines.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Main();
    return app.exec();
}
