#pragma once
// A print server of the test's own: cupsd with its configuration, spool and socket in a
// temporary folder, and two raw queues, "QavRefuses" (not accepting jobs) and "QavHolds"
// (accepting, but stopped: it keeps what it takes in its spool), and "QavPaper", stopped like
// "QavHolds", with a printer description of two papers (A4, its default, and US Letter, each
// with margins the printer cannot print on) that takes the PDF as it comes. The program's print support
// is pointed at it through CUPS_SERVER. When no cupsd is installed or it does not come up,
// `skipReason()` says why and the test skips.
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qav::test {

class PrintServer {
public:
    PrintServer()
    {
        const char* cupsd = "/usr/sbin/cupsd";
        if (::access(cupsd, X_OK) != 0) {
            skip_ = "no cupsd installed (Debian package cups-daemon)";
            return;
        }
        // A short path: a socket's name has room for about 100 characters.
        folder_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/qavcups-XXXXXX"));
        if (!folder_->isValid()) {
            skip_ = "no temporary folder for the print server";
            return;
        }
        const std::string dir = folder_->path().toStdString();
        for (const char* sub : {"spool", "cache", "state", "tmp"})
            std::filesystem::create_directories(dir + "/" + sub);
        socket_ = dir + "/cups.sock";
        write(dir + "/cupsd.conf", "Listen " + socket_ + "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                   "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        write(dir + "/cups-files.conf", "ServerRoot " + dir + "\nRequestRoot " + dir + "/spool\nCacheDir " + dir
                                            + "/cache\nStateDir " + dir + "/state\nTempDir " + dir
                                            + "/tmp\nErrorLog " + dir + "/error_log\nAccessLog " + dir
                                            + "/access_log\nPageLog " + dir + "/page_log\nSandboxing Relaxed\n");
        write(dir + "/printers.conf", "<Printer QavRefuses>\nDeviceURI file:///dev/null\nState Idle\nAccepting No\n"
                                      "Shared No\n</Printer>\n<Printer QavHolds>\nDeviceURI file:///dev/null\n"
                                      "State Stopped\nAccepting Yes\nShared No\n</Printer>\n<Printer QavPaper>\n"
                                      "DeviceURI file:///dev/null\nState Stopped\nAccepting Yes\nShared No\n</Printer>\n");
        std::filesystem::create_directories(dir + "/ppd");
        write(dir + "/ppd/QavPaper.ppd", paperDescription);
        cupsd_.setWorkingDirectory(folder_->path());
        cupsd_.setProcessChannelMode(QProcess::MergedChannels);
        cupsd_.start(QString::fromLatin1(cupsd),
                     {QStringLiteral("-f"), QStringLiteral("-c"), QString::fromStdString(dir + "/cupsd.conf"),
                      QStringLiteral("-s"), QString::fromStdString(dir + "/cups-files.conf")});
        if (!cupsd_.waitForStarted(10000)) {
            skip_ = "cupsd does not start: " + cupsd_.errorString().toStdString();
            return;
        }
        // Up once its socket answers; a generous limit for a slow machine.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!answers()) {
            if (cupsd_.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > until) {
                skip_ = "cupsd did not come up: " + cupsd_.readAll().toStdString() + read(dir + "/error_log");
                stop();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const char* before = std::getenv("CUPS_SERVER");
        if (before)
            previousServer_ = before;
        ::setenv("CUPS_SERVER", socket_.c_str(), 1);
        forgetCachedServer();
    }

    ~PrintServer()
    {
        stop();
        if (previousServer_)
            ::setenv("CUPS_SERVER", previousServer_->c_str(), 1);
        else
            ::unsetenv("CUPS_SERVER");
        forgetCachedServer();
    }

    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;

    // Empty when the server runs.
    const std::string& skipReason() const { return skip_; }

    // Ends the server (as when cupsd stops while a print dialog is open).
    void stop()
    {
        if (cupsd_.state() == QProcess::NotRunning)
            return;
        resume();
        cupsd_.terminate();
        if (!cupsd_.waitForFinished(15000)) {
            cupsd_.kill();
            cupsd_.waitForFinished(5000);
        }
    }

    // Deletes a queue, as an administrator does while a program has it chosen; false when
    // the server refused.
    bool removeQueue(const std::string& queue) const
    {
        void* cups = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (!cups)
            return false;
        auto newRequest = reinterpret_cast<void* (*)(int)>(dlsym(cups, "ippNewRequest"));
        auto addString = reinterpret_cast<void* (*)(void*, int, int, const char*, const char*, const char*)>(
            dlsym(cups, "ippAddString"));
        auto doRequest = reinterpret_cast<void* (*)(void*, void*, const char*)>(dlsym(cups, "cupsDoRequest"));
        auto deleteIpp = reinterpret_cast<void (*)(void*)>(dlsym(cups, "ippDelete"));
        auto lastError = reinterpret_cast<int (*)()>(dlsym(cups, "cupsLastError"));
        bool removed = false;
        if (newRequest && addString && doRequest && deleteIpp && lastError) {
            void* request = newRequest(0x4004); // CUPS-Delete-Printer
            addString(request, 1 /* operation */, 0x45 /* uri */, "printer-uri", nullptr,
                      ("ipp://localhost/printers/" + queue).c_str());
            if (void* response = doRequest(nullptr, request, "/admin/"))
                deleteIpp(response);
            removed = lastError() < 0x0400;
        }
        dlclose(cups);
        return removed;
    }

    // The paper of each job the server took, in points as its PDF gives it (width, height of
    // the first page), in the order of the jobs.
    std::vector<std::pair<double, double>> jobPapers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_->path().toStdString() + "/spool"))
            if (entry.path().filename().string().rfind("d", 0) == 0)
                names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        std::vector<std::pair<double, double>> papers;
        for (const std::string& name : names) {
            const std::string pdf = read(name);
            const size_t box = pdf.find("/MediaBox [");
            double x = 0, y = 0, w = 0, h = 0;
            if (box != std::string::npos)
                std::sscanf(pdf.c_str() + box, "/MediaBox [%lf %lf %lf %lf", &x, &y, &w, &h);
            papers.emplace_back(w - x, h - y);
        }
        return papers;
    }

    // Holds the server still (SIGSTOP): it takes connections and answers nothing, as a hung
    // print host does, until resume().
    void pause()
    {
        if (cupsd_.state() != QProcess::NotRunning && ::kill(pid_t(cupsd_.processId()), SIGSTOP) == 0)
            paused_ = true;
    }
    void resume()
    {
        if (paused_)
            ::kill(pid_t(cupsd_.processId()), SIGCONT);
        paused_ = false;
    }

    // The server's socket, as the print support names it.
    const std::string& socket() const { return socket_; }

    // The jobs the server took: one data file per job in its spool.
    int jobsTaken() const
    {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder_->path().toStdString() + "/spool"))
            n += entry.path().filename().string().rfind("d", 0) == 0;
        return n;
    }

private:
    static constexpr const char* paperDescription = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "QAVPAPER.PPD"
*Manufacturer: "Qav"
*Product: "(Qav Paper)"
*ModelName: "Qav Paper"
*ShortNickName: "Qav Paper"
*NickName: "Qav Paper"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*ImageableArea Letter/US Letter: "18 36 594 756"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
)PPD";

    static void write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
    static std::string read(const std::string& file)
    {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool answers() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket_.copy(address.sun_path, sizeof(address.sun_path) - 1);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return ok;
    }

    // The print library keeps the server it first talked to per thread: the GUI thread may
    // have asked another one in an earlier test of this process.
    static void forgetCachedServer()
    {
        if (void* cups = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
            if (auto setServer = reinterpret_cast<void (*)(const char*)>(dlsym(cups, "cupsSetServer")))
                setServer(nullptr);
            dlclose(cups);
        }
    }

    std::unique_ptr<QTemporaryDir> folder_;
    std::string socket_;
    std::string skip_;
    std::optional<std::string> previousServer_;
    QProcess cupsd_;
    bool paused_ = false;
};

} // namespace qav::test
