/*
 * SetUp puts the global browser config on a temporary folder and writes an encoded script at its
 * PathJs, before a test calls Make or Connected. Env gives the engine the recording doubles, and
 * its factory keeps hold of the form it hands over. Tests push notifications in, pump the event
 * loop for queued work, and read the outcome from events, formLog and ended.
 */
#pragma once
// The engine component's test fixture: an engine with a recording browser form, its events
// counted, and the event-loop pumps the tests wait with.
#include "EngineFixtures.h"
#include "QuietHost.h"
#include "RecordingForm.h"
#include "TestSupport.h"
#include "platform/TextCodec.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "component/uZErezav.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace fixtures;

namespace enginetest {
inline void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

// The condition is tested before the first pump, so one already true costs no wait, and again at
// the end, so one met in the last round still counts.
template <class Pred> bool PumpUntil(Pred pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return pred();
}

struct EngineTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
    std::shared_ptr<FixedRandom> random = std::make_shared<FixedRandom>();
    // Starts as the same object as random; Env copies the pointer, so a replacement must be set
    // before Make.
    std::shared_ptr<IRandom> draws = random; // what the engine draws from
    QStringList formLog;
    QStringList events;
    // Turns null when the form is deleted elsewhere, so TearDown never deletes it twice.
    QPointer<RecordingForm> form;
    bool failConnect = false;
    int ended = 0; // Ended() signals heard
    // 300 MiB, as 300 × 1,048,576 bytes. Read at each call, so a test can change it while the
    // engine runs.
    quint64 resident = 300ull << 20; // what the engine is told the program holds
    std::unique_ptr<ZErezav> engine;

    void SetUp() override {
        SetGlobalCEFApp(std::make_unique<TCEFConfig>(dir.path()));
        GlobalCEFApp->OpenSettings();
        testsupport::WriteFileBytes(GlobalCEFApp->PathJs(), ZErezavJS::EncodeLines(MakeScript()));
    }
    void TearDown() override {
        // The engine goes first, while its form and the global config still exist.
        engine.reset();
        delete form.data();
        FreeGlobalCEFApp();
    }
    ZErezav::Environment Env() {
        ZErezav::Environment env;
        env.Boxes = boxes;
        env.Random = draws;
        env.FormFactory = [this](ZErezav&) -> IBrowserForm* {
            // A later form replaces this pointer but goes on writing to the same formLog.
            form = new RecordingForm(formLog);
            form->connectFails = failConnect;
            return form.data();
        };
        env.Terminating = [] { return false; };
        env.ResidentMemory = [this] { return resident; };
        return env;
    }
    void Make() {
        engine = std::make_unique<ZErezav>(nullptr, Env());
        QObject::connect(engine.get(), &ZErezav::Ended, [this] { ++ended; });
        Record();
    }
    void Record() {
        // The handler keeps only the pointer to name, so pass string literals.
        auto add = [this](const char* name) {
            return [this, name](QObject* s) {
                EXPECT_EQ(s, engine.get());
                events << QString::fromLatin1(name);
            };
        };
        engine->OnGetStatus = add("status");
        engine->OnConnected = add("connected");
        engine->OnDisconnected = add("disconnected");
        engine->OnDisconnectedBrute = add("brute");
        engine->OnAfterInitialize = add("initialized");
        engine->OnGetMyNumber = add("mynumber");
        engine->OnGetBatteryLevel = add("battery");
        engine->OnGetQrCode = [this](QObject*, TResultQRCodeClass* qr) {
            // Only a code object with empty text gives "qr-empty"; a null one is logged as "qr".
            events << (qr && qr->AQrCode().isEmpty() ? QStringLiteral("qr-empty")
                                                     : QStringLiteral("qr"));
        };
        engine->OnErroAndWarning = [this](QObject* s, const QString& e, const QString& i) {
            EXPECT_EQ(s, engine.get());
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            events << QStringLiteral("warn|") + e + u'|' + i;
        };
    }
    // A connected form, as after pairing; events recorded so far are dropped.
    void Connected(bool ready = true) {
        Make();
        engine->FormQrCodeStart(false);
        // A failure here leaves only this helper; the calling test still goes on.
        ASSERT_TRUE(form);
        engine->Int_OnNotificationCenter(TTypeHeader::Th_Connected, {}, nullptr);
        // With ready false the engine stays connected but not yet initialized.
        if (ready) engine->Int_OnNotificationCenter(TTypeHeader::Th_Initialized, {}, nullptr);
        // The counts in ended and the boxes' shown list are not reset.
        events.clear();
        formLog.clear();
        form->scripts.clear();
    }
    void Notify(TTypeHeader h, const QString& v = {}) {
        engine->Int_OnNotificationCenter(h, v, nullptr);
    }
};

} // namespace enginetest

using namespace enginetest;
