/*
 * Keeps one password per user and address book in the desktop's store through QtKeychain jobs,
 * each run to its end in a local event loop, so callers get a plain return value.
 */
#include "carddav/PasswordStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace qv::carddav {

namespace {

const QString kService = QStringLiteral("Quorvane CardDAV");

QString KeyOf(const QUrl& book, const QString& user) {
    return user + u'@' + book.toString(QUrl::RemoveUserInfo);
}

// The slot is connected before start so a quick finish is not missed; user input waits until the
// job ends.
void Wait(QKeychain::Job& job) {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

std::optional<QString> StoredPassword(const QUrl& book, const QString& user) {
    QKeychain::ReadPasswordJob job(kService);
    // The job lives on the stack, so it must not delete itself.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(KeyOf(book, user));
    Wait(job);
    if (job.error() != QKeychain::NoError) return std::nullopt;
    return job.textData();
}

bool StorePassword(const QUrl& book, const QString& user, const QString& password) {
    QKeychain::WritePasswordJob job(kService);
    job.setAutoDelete(false);
    // Never a file in clear when no store runs.
    job.setInsecureFallback(false);
    job.setKey(KeyOf(book, user));
    job.setTextData(password);
    Wait(job);
    return job.error() == QKeychain::NoError;
}

}  // namespace qv::carddav
