// Start-up on a demo tenant whose tables all exist: the time from the program's start to
// the frame being shown, next to the time the connection alone takes (connecting and
// the first statement), measured in the same run. Goal: the frame is up within 1 s
// after the connection.
//
//   startup_bench [--positions N]   (default 10000)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include <QApplication>

#include "bench/BenchArgs.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "runtime/MessageService.h"
#include "shell/MainFrame.h"
#include "shell/Startup.h"

using namespace qav;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "startup_bench",
                          "Misst den Start bis zum Rahmenfenster neben der Verbindung allein.");
    const int positions = int(args.integer("--positions", 10000, 1, 100000000, "Positionen des Demo-Mandanten"));
    args.finish();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto dir = std::filesystem::temp_directory_path() / ("qavstart-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    demo::DemoOptions options;
    options.outDir = (dir / "demo").string();
    options.workDir = dir.string();
    options.positions = positions;
    demo::DemoResult tenant = demo::createDemoTenant(options);
    std::filesystem::current_path(dir);
    ScopedMessageRecorder quiet; // no message boxes in a benchmark

    // A first start brings the tenant's own tables up to date; the second is measured.
    double connectSeconds = 0, frameSeconds = 0;
    for (int pass = 0; pass < 2; ++pass) {
        Clock::time_point start;
        shell::setFrameOpenedHook([&](shell::MainFrame& frame) {
            frameSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            frame.close();
        });
        shell::startupHooks().mainFrame = [&] {
            // The connection alone: connect and read one row, on a context of its own.
            auto t0 = Clock::now();
            {
                std::lock_guard lock(globalsMutex());
                GLO().ConnectString = tenant.connectString;
            }
            data::DataContext probe;
            probe.TVE.access().open();
            probe.TVE.setPhysical();
            probe.TVE.next();
            probe.TVE.access().close();
            connectSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
            start = Clock::now();
            return shell::Main();
        };
        char name[] = "qavaddon50";
        char* args[] = {name, nullptr};
        shell::runProgram(1, args);
    }
    std::printf("connection (connect and first row): %.3f s\n", connectSeconds);
    std::printf("start-up to frame shown:            %.3f s\n", frameSeconds);
    std::printf("goal: frame shown within 1.000 s after the connection: %s\n",
                frameSeconds - connectSeconds <= 1.0 ? "met" : "missed");
    std::filesystem::current_path(dir.parent_path());
    std::filesystem::remove_all(dir);
    return 0;
}
