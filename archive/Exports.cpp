// The archive library's exports for storing, fetching and previewing reports.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "archive/ArchiveFunctions.h"
#include "archive/ArchivePages.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveTables.h"
#include "archive/ArchiveZip.h"
#include "archive/Kivofunc.h"
#include "archive/LibraryEntry.h"
#include "archive/WorkFolders.h"
#include "report/TempFolder.h"
#include "report/ui/ReportPreview.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "ui/MessageBox.h"

namespace qav::archive {

namespace {

constexpr int32_t PreviewShown = KIVO_PREVIEW_SHOWN;
constexpr int32_t PreviewArchiveRefused = KIVO_PREVIEW_ARCHIVE_REFUSED;
constexpr int32_t PreviewNoWindowSystem = KIVO_PREVIEW_NO_WINDOW_SYSTEM;

// The library's variables, shared by all threads.
struct LibraryVariables {
    std::mutex mutex;
    std::string archiveFileName;
    std::string reportIniFileName;
    int lastError = 0;
    PagePreviewer previewer;
};
LibraryVariables& vars()
{
    static LibraryVariables v;
    return v;
}
void setArchiveFileName(const std::string& name)
{
    std::lock_guard lock(vars().mutex);
    vars().archiveFileName = name;
}
void setReportIniFileName(const std::string& name)
{
    std::lock_guard lock(vars().mutex);
    vars().reportIniFileName = name;
}
void setLastError(int code)
{
    std::lock_guard lock(vars().mutex);
    vars().lastError = code;
}

std::string text(const char* s) { return clip(s ? s : ""); }

// Prefix of the library's private folders: a fetched archive lives in one until previewed.
constexpr const char* folderPrefix = "qav-kiv-";

// Removes the folder of a fetched archive once it is empty (only folders of the library).
void removeOwnFolderIfEmpty(const std::string& file)
{
    QFileInfo info(QString::fromStdString(file));
    QDir dir = info.absoluteDir();
    if (dir.dirName().startsWith(QLatin1String(folderPrefix)) && dir.isEmpty())
        dir.rmdir(dir.absolutePath());
}

// Whether a window system can be reached by a program that has no application yet.
bool windowSystemReachable()
{
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The windows of a call that shows something. A caller without any application (a plain
// C program) gets a widget application for the call, once something is to be shown and a
// window system can be reached; while it has no message service of its own (the console one
// writes to the error output), the call's messages then show as message boxes. A caller
// with an application keeps its own.
class CallWindows {
public:
    CallWindows() = default;
    ~CallWindows()
    {
        if (previous_)
            setMessageService(previous_);
    }
    CallWindows(const CallWindows&) = delete;
    CallWindows& operator=(const CallWindows&) = delete;

    // Before a message: boxes instead of the error output, where that is possible.
    void forMessages()
    {
        if (!dynamic_cast<ConsoleMessageService*>(&messageService()) || !makeApplication())
            return;
        previous_ = &messageService();
        setMessageService(&boxes_);
    }
    // Before the preview: whether there is a widget application to show it in.
    bool forPreview()
    {
        makeApplication();
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    }

private:
    // True when this call made the application (now or before).
    bool makeApplication()
    {
        if (!app_ && !QCoreApplication::instance() && windowSystemReachable())
            app_ = std::make_unique<QApplication>(argc_, argv_);
        return app_ != nullptr;
    }

    struct Boxes : MessageService {
        unsigned show(const MessageRequest& request) override { return ui::showMessageBox(request); }
    };
    inline static int argc_ = 1;
    inline static char name_[] = "kivofunc";
    inline static char* argv_[] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    Boxes boxes_;
    MessageService* previous_ = nullptr;
};

// Shows the pages in the installed previewer or the preview (in the caller's application
// or the one of the call); without a widget application nothing is shown and the caller
// gets a code.
int32_t showPages(const std::vector<std::string>& files, CallWindows& windows)
{
    PagePreviewer previewer;
    {
        std::lock_guard lock(vars().mutex);
        previewer = vars().previewer;
    }
    if (previewer) {
        previewer(files);
        return PreviewShown;
    }
    if (windows.forPreview()) {
        // A print that fails in the preview says so in a box, as in the caller's own windows.
        windows.forMessages();
        report::showReportPreview(files, QStringLiteral("Report Preview"));
        return PreviewShown;
    }
    Message("Die Vorschau kann ohne Fenstersystem nicht angezeigt werden.", "Report Preview", Icon::Exclamation);
    return PreviewNoWindowSystem;
}

} // namespace

std::string archiveFileName()
{
    std::lock_guard lock(vars().mutex);
    return vars().archiveFileName;
}

std::string reportIniFileName()
{
    std::lock_guard lock(vars().mutex);
    return vars().reportIniFileName;
}

int lastError()
{
    std::lock_guard lock(vars().mutex);
    return vars().lastError;
}

void setPagePreviewer(PagePreviewer previewer)
{
    std::lock_guard lock(vars().mutex);
    vars().previewer = std::move(previewer);
}

} // namespace qav::archive

using namespace qav;
using namespace qav::archive;

extern "C" {

KIVO_EXPORT int32_t REPORTARCHIVER(const char* reportCode, const char* title, int32_t runDate, int32_t runTime,
                                   const char* const* pages, int32_t pageCount, const char* progName,
                                   const char* user, const char* reportId, const char* reportText)
{
    enterLibrary();
    if (!pages || pageCount <= 0)
        return 0;
    // The working files of this call live in a folder of its own, readable only by the
    // user, and go with it; the process's current folder is never changed.
    // A step of its own that fails is shown and returned: the caller cannot lose a report
    // without being told.
    auto fail = [](const std::string& why) {
        CallWindows windows;
        windows.forMessages();
        Message("Der Bericht konnte nicht archiviert werden.|" + why, "ReportArchiver", Icon::Exclamation);
        return int32_t(-1);
    };
    // What the preview would refuse to unpack is not stored: refused here, before anything
    // is written, so that every archive stored opens again.
    const ZipLimits limits;
    if (pageCount > limits.entries - 1)
        return fail("Der Bericht hat " + countText(pageCount) + " Seiten; ein Archiv nimmt höchstens "
                    + countText(limits.entries - 1) + " Seiten auf.");
    long long pageBytes = 0;
    for (int32_t i = 0; i < pageCount; ++i) {
        struct stat st {};
        // A page that cannot be read is named by the zip step.
        if (::stat(text(pages[i]).c_str(), &st) != 0)
            continue;
        const std::string name = report::baseName(text(pages[i]));
        if (st.st_size > limits.entryBytes)
            return fail("Die Seite " + name + " hat " + countText(st.st_size) + " Bytes; ein Archiv nimmt Seiten bis "
                        + countText(limits.entryBytes) + " Bytes auf.");
        pageBytes += st.st_size;
        if (pageBytes > limits.totalBytes)
            return fail("Die Seiten haben zusammen mehr als " + countText(limits.totalBytes)
                        + " Bytes; mehr nimmt ein Archiv nicht auf.");
    }
    report::TempFolder work(workFolderPrefix());
    if (!work.ok()) {
        setLastError(errno);
        return fail("Kein temporärer Ordner: " + std::string(std::strerror(errno)));
    }
    ReportDescription d{text(reportCode), text(title), text(progName), text(user), text(reportId), text(reportText),
                        runDate, runTime, {}};
    std::vector<std::pair<std::string, std::string>> entries;
    for (int32_t i = 0; i < pageCount; ++i) {
        const std::string page = text(pages[i]);
        const std::string name = report::baseName(page);
        d.pageNames.push_back(name);
        entries.emplace_back(page, name);
    }
    const std::string ini = work.file("REPORT.INI");
    std::string error;
    if (!writeFileAtomically(ini, reportIniText(d), &error))
        return fail("REPORT.INI nicht geschrieben: " + error);
    entries.emplace_back(ini, "REPORT.INI");
    const std::string zip = work.file("KIVARCHIV.ZIP");
    if (!writeZip(zip, entries, error))
        return fail(error);
    if (ZipDirectory directory; !directory.read(zip, limits, error))
        return fail(error);
    return PUTARCHIVEFILE(zip.c_str(), ini.c_str());
}

KIVO_EXPORT int32_t PUTARCHIVEFILE(const char* archiveFileName, const char* reportIniFileName)
{
    enterLibrary();
    const std::string zip = text(archiveFileName);
    std::string ini = reportIniFileName ? text(reportIniFileName) : std::string();
    if (ini.empty())
        ini = QFileInfo(QString::fromStdString(zip)).absolutePath().toStdString() + "/REPORT.INI";
    setArchiveFileName(zip);
    setReportIniFileName(ini);
    StoreOutcome outcome = storeArchive(zip, ini);
    // The lock the connection said a moment ago is not said again for this call.
    if (outcome.locked && archiveLockSaid())
        return outcome.code;
    archiveLockOver();
    if (outcome.code != StoreOk) {
        std::string message = "Errors Detected|ReturnCode = " + std::to_string(outcome.code) +
                              "|GLO:LastError = " + std::to_string(lastError()) + "|TempPathName = " +
                              "|ReportIniName=" + text(reportIniFileName) + "|GLO:ReportIniFileName=" + ini +
                              "|rtn=0";
        if (!outcome.detail.empty())
            message += "|" + outcome.detail;
        CallWindows windows;
        windows.forMessages();
        Message(message, "PutArchiveFile", Icon::Exclamation);
    }
    return outcome.code;
}

KIVO_EXPORT int32_t GETARCHIVEFILE(uint32_t sysId, const char* targetName)
{
    enterLibrary();
    setLastError(0);
    std::string target = text(targetName);
    if (target.empty()) {
        // The caller owns the fetched file; FILEPREVIEWER removes it with its folder.
        std::string pattern = QDir::tempPath().toStdString() + "/" + workFolderPrefix() + "XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        if (!made) {
            setLastError(errno);
            return -1;
        }
        target = std::string(made) + "/KIV" + std::to_string(sysId) + ".ZIP";
    }
    // Written block by block; a fetch that fails leaves neither the file nor its folder.
    const int32_t fetched = fetchArchive(sysId, target);
    if (fetched != 0) {
        removeOwnFolderIfEmpty(target);
        return fetched;
    }
    setArchiveFileName(target);
    return 0;
}

KIVO_EXPORT int16_t GETARCHIVEDETAILS(uint32_t sysId, int32_t* runDate, int32_t* runTime, int32_t* pages,
                                      uint32_t* titleSysId, uint32_t* size)
{
    enterLibrary();
    ArchiveDetails d;
    bool found = archiveDetails(sysId, d);
    if (runDate)
        *runDate = d.runDate;
    if (runTime)
        *runTime = d.runTime;
    if (pages)
        *pages = d.pages;
    if (titleSysId)
        *titleSysId = d.titleSysId;
    if (size)
        *size = d.size;
    return found ? 0 : -1;
}

KIVO_EXPORT int32_t ARCHIVEPREVIEWER(uint32_t sysId)
{
    enterLibrary();
    setArchiveFileName({});
    // Read from the database beside the windows: a large or locked row keeps them painted.
    int32_t fetched = 0;
    waitOffGuiThread([&] { fetched = GETARCHIVEFILE(sysId, nullptr); }, std::chrono::milliseconds(0));
    if (fetched != 0)
        return fetched;
    const std::string zip = archiveFileName();
    return FILEPREVIEWER(zip.c_str());
}

KIVO_EXPORT int32_t FILEPREVIEWER(const char* archiveFileName)
{
    enterLibrary();
    const std::string zip = text(archiveFileName);
    int32_t result = PreviewShown;
    {
        CallWindows windows;
        report::TempFolder work(workFolderPrefix());
        if (!work.ok()) {
            setLastError(errno);
            result = -1;
        } else {
            // Checked and unpacked beside the windows; the answer is shown here.
            UnpackedPages pages;
            waitOffGuiThread([&] { pages = unpackArchivePages(zip, work.path()); }, std::chrono::milliseconds(0));
            if (!pages.description.empty())
                setReportIniFileName(pages.description);
            if (!pages.refusal.empty()) {
                windows.forMessages();
                Message(pages.refusal, pages.caption, Icon::Hand, BtnAbort);
                result = PreviewArchiveRefused;
            } else {
                result = showPages(pages.files, windows);
            }
            // The folder with the description and every page leaves its place before the call
            // returns and is removed beside: a year's pages take seconds to remove, which the
            // caller's windows do not wait for.
            work.removeBeside();
        }
    }
    if (!zip.empty()) {
        std::remove(zip.c_str());
        removeOwnFolderIfEmpty(zip);
    }
    return result;
}

KIVO_EXPORT int32_t REPORTPREVIEWER(const char* const* pages, int32_t pageCount, const int32_t* printSetting)
{
    enterLibrary();
    (void)printSetting; // no caller gives one
    std::vector<std::string> files;
    for (int32_t i = 0; pages && i < pageCount; ++i)
        files.push_back(text(pages[i]));
    int32_t result;
    {
        CallWindows windows;
        result = showPages(files, windows);
    }
    for (auto& f : files)
        std::remove(f.c_str());
    return result;
}

KIVO_EXPORT void LONG2HEX(uint32_t value, char* out)
{
    static const char digits[] = "0123456789ABCDEF";
    if (!out)
        return;
    for (int i = 0; i < 4; ++i)
        out[i] = digits[(value >> (12 - 4 * i)) & 0xF];
    out[4] = '\0';
}
}
