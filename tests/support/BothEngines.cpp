/*
 * RunOnBothEngines sets onServer before it makes a round's test object, so BookFile and
 * OnServerBook already answer for that round in the object's constructor; the failures of the
 * rounds are added up as the result.
 */
#include <QApplication>
#include <QTest>
#include <cstdio>

#include "TestSupport.h"

namespace {

bool onServer = false;

}  // namespace

bool OnServerBook() { return onServer; }

QString BookFile(const QString& base) { return base + (onServer ? ".QVS" : ".MDB"); }

int RunOnBothEngines(int argc, char** argv, const std::function<std::unique_ptr<QObject>()>& make) {
    QApplication app(argc, argv);
    int failed = 0;
    for (bool server : {false, true}) {
        onServer = server;
        // Without a server the second round is skipped and adds no failure.
        if (server && !TestServerRuns()) {
            std::printf("SKIP   : server books: no test server (QV_PG_STATE); ctest starts it\n");
            continue;
        }
        const std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed;
}
