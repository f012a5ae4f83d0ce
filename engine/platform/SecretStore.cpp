#include "SecretStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {
// Runs a keychain job to its end; true when it succeeded.
bool RunJob(QKeychain::Job& job, QString* error) {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (job.error() == QKeychain::NoError) return true;
    if (error) *error = job.errorString();
    return false;
}
} // namespace

namespace secrets {

bool Write(const QString& key, const QString& value, QString* error) {
    QKeychain::WritePasswordJob job(kService);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.setTextData(value);
    return RunJob(job, error);
}

std::optional<QString> Read(const QString& key, QString* error) {
    QKeychain::ReadPasswordJob job(kService);
    job.setInsecureFallback(false);
    job.setKey(key);
    if (!RunJob(job, error)) return std::nullopt;
    return job.textData();
}

bool Remove(const QString& key, QString* error) {
    QKeychain::DeletePasswordJob job(kService);
    job.setInsecureFallback(false);
    job.setKey(key);
    if (RunJob(job, error)) return true;
    return job.error() == QKeychain::EntryNotFound;
}

} // namespace secrets
