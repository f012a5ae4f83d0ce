/*
 * Wraps QtKeychain jobs so that each call connects its answer, starts the job and returns. The job
 * owns itself from then on and is deleted after it has finished. An empty done is allowed;
 * whatever done captures must still exist when the job ends, since the connection has no receiver
 * object that would cut it off.
 */
#include "SecretStore.h"

#include <qt6keychain/keychain.h>

namespace {
// Starts a keyring job that frees itself once it has told its end.
template <class Job> Job* NewJob(const QString& key) {
    auto* job = new Job(secrets::kService);
    // Without a usable keyring the job fails instead of storing the secret unencrypted.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(key);
    return job;
}
} // namespace

namespace secrets {

void Write(const QString& key, const QString& value, Done done) {
    auto* job = NewJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
        if (done) done(j->error() == QKeychain::NoError, j->errorString());
    });
    job->start();
}

void Read(const QString& key,
          std::function<void(std::optional<QString> value, const QString& error)> done) {
    auto* job = NewJob<QKeychain::ReadPasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
        if (!done) return;
        // A missing entry also arrives as an error, so done gets nullopt with a message.
        if (j->error() != QKeychain::NoError) return done(std::nullopt, j->errorString());
        done(static_cast<QKeychain::ReadPasswordJob*>(j)->textData(), QString());
    });
    job->start();
}

void Remove(const QString& key, Done done) {
    auto* job = NewJob<QKeychain::DeletePasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
        const bool ok = j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
        if (done) done(ok, ok ? QString() : j->errorString());
    });
    job->start();
}

} // namespace secrets
