#pragma once
// The whole program (start-up, Main, frame) run on a demo tenant in a folder of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QTimer>

#include <sqlite3.h>

#include "demo/DemoTenant.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "shell/MainFrame.h"
#include "shell/RestartProgram.h"
#include "shell/Startup.h"
#include "tests/support/TestApplication.h"
#include "tests/support/TestTenant.h"

namespace qav::shell {

class ProgramOnDemoTenant : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string previousDir;
    demo::DemoResult tenant;
    ScopedMessageRecorder messages;
    StartupHooks savedHooks = startupHooks();
    // Runs once the program's QApplication exists, before Main (to answer its windows).
    std::function<void()> beforeMain;

    void SetUp() override
    {
        char cwd[4096];
        previousDir = getcwd(cwd, sizeof cwd) ? cwd : "";
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override
    {
        startupHooks() = savedHooks;
        setFrameOpenedHook({});
        setRestartHook({});
        if (chdir(previousDir.c_str()) != 0) {
        }
        if (HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }

    void makeTenant(const char* generation, const char* version = nullptr)
    {
        demo::DemoOptions options;
        options.outDir = dir.file("demo");
        options.workDir = dir.path();
        options.positions = 60;
        options.generation = generation;
        tenant = demo::createDemoTenant(options);
        if (version)
            execOnTenant(std::string("UPDATE tversion SET cVersion = '") + version + "'");
    }

    // One statement straight on the demo tenant's database.
    void execOnTenant(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // Sets one entry of the program's INI file before it starts.
    void setIni(const char* section, const char* key, const char* value)
    {
        AppIni().init(dir.file("QAVAddOn.INI"));
        AppIni().update(section, key, value);
        AppIni().kill();
    }

    // Runs the program; `whileOpen` runs once the frame's event loop is going, then the
    // frame closes.
    int runProgram(std::function<void(MainFrame&)> whileOpen, std::vector<std::string> arguments = {})
    {
        setFrameOpenedHook([whileOpen](MainFrame& frame) {
            whileOpen(frame);
            frame.close();
        });
        startupHooks().mainFrame = [this] {
            if (beforeMain)
                beforeMain();
            return Main();
        };
        arguments.insert(arguments.begin(), "qavaddon50");
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_TRUE(test::endTestApplication());
        return shell::runProgram(int(arguments.size()), argv.data());
    }

    // Calls `act` with the modal window of type W as soon as one is open (the program's
    // application must exist: call it from beforeMain or while the frame is open).
    template <class W>
    static void whenModal(std::function<void(W&)> act)
    {
        auto* timer = new QTimer(qApp);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
            if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                act(*w);
            }
        });
        timer->start();
    }
};

} // namespace qav::shell
