#include "report/ui/Printing.h"

#include <cstring>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFile>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <optional>

#include "report/PageFiles.h"
#include "report/ui/PrintServerProbe.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/FileUtil.h"
#include "runtime/MessageService.h"

namespace qav::report {

namespace {

// The print system's answer to the last job handed to it on this thread, where the print
// support hands jobs to CUPS: Qt's print engine submits the job when the painter ends but
// keeps to itself whether the server took it, while the CUPS library it used keeps the
// status of its last request per thread. Nothing when CUPS is not in use.
struct SpoolerRefusal {
    bool notHandedOver; // the library could not give the job to a server
    QString text;     // the print system's own words
};

std::optional<SpoolerRefusal> spoolerRefusal()
{
    void* cups = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!cups)
        return std::nullopt;
    auto lastError = reinterpret_cast<int (*)()>(dlsym(cups, "cupsLastError"));
    auto lastErrorString = reinterpret_cast<const char* (*)()>(dlsym(cups, "cupsLastErrorString"));
    std::optional<SpoolerRefusal> refusal;
    // Status codes from 0x0400 on are errors (client, server and the library's own); the
    // library says 0x0500 (internal) or 0x0503 (service unavailable) when it reached no
    // server or could not send the job.
    const int status = lastError ? lastError() : 0;
    if (status >= 0x0400)
        refusal = SpoolerRefusal{status == 0x0500 || status == 0x0503,
                                 printSystemCause(status, lastErrorString ? lastErrorString() : nullptr)};
    dlclose(cups);
    return refusal;
}

// Whether the print server, asked on this thread, says it has no queue of that name: one
// deleted after the user chose it. Asked after the library could not hand a job over, which
// then gives only the words of the failed request.
bool queueGone(const QString& printerName)
{
    void* cups = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!cups)
        return false;
    auto namedDest = reinterpret_cast<void* (*)(void*, const char*, const char*)>(dlsym(cups, "cupsGetNamedDest"));
    auto freeDests = reinterpret_cast<void (*)(int, void*)>(dlsym(cups, "cupsFreeDests"));
    auto lastError = reinterpret_cast<int (*)()>(dlsym(cups, "cupsLastError"));
    bool gone = false;
    if (namedDest && freeDests && lastError) {
        // A name of the print support may carry an instance after a slash; the queue is before it.
        const QByteArray queue = printerName.section(QLatin1Char('/'), 0, 0).toLocal8Bit();
        if (void* dest = namedDest(nullptr, queue.constData(), nullptr))
            freeDests(1, dest);
        else // not found, said by a server that is there (the library says so too without one)
            gone = lastError() == 0x0406 && askPrintServer().kind == PrintServerState::Answers;
    }
    dlclose(cups);
    return gone;
}

// Whether the job goes to the print system (not into a file).
bool spooled(const QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty();
}

QString noPrinterChosen() { return QStringLiteral("Es ist kein Drucker gewählt."); }

QString printerLabel(const QPrinter& printer)
{
    return spooled(printer) ? QStringLiteral("Der Drucker \"%1\"").arg(printer.printerName())
                            : QStringLiteral("Die Datei \"%1\"").arg(printer.outputFileName());
}

bool printServerAnswers(const char* then);
constexpr const char* pdfStillPossible = "|Gedruckt werden kann in eine PDF-Datei.";

// The print and page set-up dialogs ask the print server when the user accepts them (for the
// printer chosen and its page set-up), on the GUI thread. A server that stopped answering
// while the dialog was open would hold the GUI thread there: it is asked first, and when it
// does not answer the dialog ends as cancelled, after saying so.
template <class Dialog>
class AskingServerFirst : public Dialog {
public:
    using Dialog::Dialog;
    const char* then = ""; // the message's second line
    void accept() override
    {
        if (printServerAnswers(then))
            Dialog::accept();
        else
            Dialog::reject();
    }
};

class DialogTarget : public PrintTarget {
public:
    bool choose(QPrinter& printer, QWidget* parent) override
    {
        AskingServerFirst<QPrintDialog> dialog(&printer, parent);
        dialog.then = pdfStillPossible;
        return dialog.exec() == QDialog::Accepted;
    }
    PrintOutcome print(const std::vector<std::string>& files, QPrinter& printer, const PagesGoing& going) override
    {
        return printPageFiles(files, printer, going);
    }
};

DialogTarget dialogTarget;
std::atomic<PrintTarget*> installedTarget{nullptr};

QPrinter* runPrinter = nullptr;
QPageLayout firstLayout; // the run printer's own paper, before any report set its own
bool pageChosen = false;
QPageLayout chosenLayout; // the page set-up "Print Setup" chose, once pageChosen

// Jobs on the program's printer whose print server held them past their time-out, still
// running on their threads: the printer stays theirs until the program ends, and nothing
// else uses it meanwhile.
std::atomic<int> jobsLeft{0};
QString serverOfLeftJob; // GUI thread

// Whether the print server answers the questions the print support asks it on the GUI thread
// when a printer is made or a print or page set-up dialog opens: the printer list, the
// default printer and the printer description (its papers and options) of the printer the
// dialog starts from. Asked beforehand on a thread of its own for at most `limit`: a server
// that answered whether it is there and holds up on the next request is seen here rather
// than on the GUI thread. A question still open then is left to end by itself.
bool printSystemAnswers(const QString& printer, std::chrono::milliseconds limit)
{
    struct Question {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
    };
    auto question = std::make_shared<Question>();
    const QByteArray chosen = printer.section(QLatin1Char('/'), 0, 0).toLocal8Bit();
    std::thread([question, chosen] {
        // Kept loaded: the library keeps data per thread that it frees when the thread ends.
        static void* cups = dlopen("libcups.so.2", RTLD_LAZY);
        if (cups) {
            auto getDests = reinterpret_cast<int (*)(void*, void**)>(dlsym(cups, "cupsGetDests2"));
            auto namedDest = reinterpret_cast<void* (*)(void*, const char*, const char*)>(dlsym(cups, "cupsGetNamedDest"));
            auto freeDests = reinterpret_cast<void (*)(int, void*)>(dlsym(cups, "cupsFreeDests"));
            auto getPpd = reinterpret_cast<const char* (*)(const char*)>(dlsym(cups, "cupsGetPPD"));
            if (getDests && namedDest && freeDests && getPpd) {
                void* dests = nullptr;
                freeDests(getDests(nullptr, &dests), dests);
                QByteArray name = chosen;
                if (name.isEmpty())
                    if (void* dest = namedDest(nullptr, nullptr, nullptr)) {
                        name = *static_cast<const char* const*>(dest); // cups_dest_t begins with its name
                        freeDests(1, dest);
                    }
                if (!name.isEmpty())
                    if (const char* description = getPpd(name.constData()))
                        ::unlink(description);
            }
        }
        std::lock_guard<std::mutex> lock(question->mutex);
        question->done = true;
        question->answered.notify_all();
    }).detach();
    bool done = false;
    waitOffGuiThread(
        [&] {
            std::unique_lock<std::mutex> lock(question->mutex);
            done = question->answered.wait_for(lock, limit, [&] { return question->done; });
        },
        std::chrono::milliseconds(100));
    return done;
}

// Asked before any use of the print system from the GUI thread: false, after saying so once,
// when the print server does not answer, or does not answer the print support's questions
// (`then` is the message's second line).
bool printServerAnswers(const char* then)
{
    if (jobsLeft > 0) {
        Message("Der Druckserver antwortet nicht: " + serverOfLeftJob.toStdString() + then, "Drucken", Icon::Exclamation);
        return false;
    }
    const PrintServerState state = askPrintServer();
    if (state.kind == PrintServerState::Absent
        || (state.kind == PrintServerState::Answers
            && printSystemAnswers(runPrinter ? runPrinter->printerName() : QString(), printServerTimeLimit)))
        return true;
    Message("Der Druckserver antwortet nicht: " + state.server.toStdString() + then, "Drucken", Icon::Exclamation);
    return false;
}

// The page set-up of a print (see choosePrinter) on the program's printer or on a printer of
// the print's own.
void setUpForPrint(QPrinter& printer, bool programs, const std::optional<QPageSize>& pagesPaper)
{
    if (pageChosen) {
        if (!programs)
            printer.setPageLayout(chosenLayout);
    } else if (pagesPaper) {
        printer.setPageSize(*pagesPaper);
    } else if (programs) {
        printer.setPageLayout(firstLayout);
    }
    printer.setFullPage(pagesPaper.has_value());
}

// A printer into a PDF file, made without asking the print server: a new printer asks the
// print support for the default printer, which waits on the server. It is made on a thread
// of its own on which the print library is given a server that cannot be there (it keeps its
// server per thread), so that question fails at once and the printer starts as a PDF printer.
std::unique_ptr<QPrinter> pdfFilePrinter(const QString& file)
{
    std::unique_ptr<QPrinter> printer;
    waitOffGuiThread(
        [&] {
            // Kept loaded: the library keeps data per thread that it frees when the thread ends.
            static void* cups = dlopen("libcups.so.2", RTLD_LAZY);
            auto setServer = cups ? reinterpret_cast<void (*)(const char*)>(dlsym(cups, "cupsSetServer")) : nullptr;
            if (setServer)
                setServer("/dev/null/no-print-server");
            printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(file);
            if (setServer)
                setServer(nullptr);
        },
        std::chrono::milliseconds(100));
    return printer;
}

// The paper chosen in the page set-up dialog: the dialog hands its page set-up to the printer
// whole, and the print support refuses it whole when its margins are narrower than the
// printer's least for that paper (the dialog leaves them at zero after a change of paper);
// the orientation, handed over apart, still arrives. Nothing when the dialog shows none.
std::optional<QPageSize> paperChosenIn(const QDialog& dialog)
{
    for (const QComboBox* box : dialog.findChildren<QComboBox*>()) {
        const QVariant data = box->currentData();
        if (data.metaType() == QMetaType::fromType<QPageSize>() && data.value<QPageSize>().isValid())
            return data.value<QPageSize>();
    }
    return std::nullopt;
}

void dropRunPrinter()
{
    if (jobsLeft > 0)
        runPrinter = nullptr; // still used by a job left to the print server
    delete runPrinter;
    runPrinter = nullptr;
    pageChosen = false;
}

} // namespace

QPageSize pageSizeOfFile(const std::string& file)
{
    Page page;
    if (!readPageFile(file, page) || page.width <= 0 || page.height <= 0)
        return QPageSize(QPageSize::A4);
    return QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter);
}

QString printSystemCause(int status, const char* text)
{
    // The library gives the words of the system error of its last request; a request whose
    // wait for the server ran out met none, and its words are those of "no error".
    const bool noError = text && (std::strcmp(text, "Success") == 0 || std::strcmp(text, std::strerror(0)) == 0);
    if ((status == 0x0500 || status == 0x0503) && noError)
        return QStringLiteral("der Druckserver hat nicht geantwortet, bis die Wartezeit des Drucksystems abgelaufen war");
    if (text && *text && !noError)
        return QString::fromLocal8Bit(text);
    return QStringLiteral("Status %1").arg(status, 0, 16);
}

PrintOutcome jobOutcome(const QPrinter& printer, bool ended)
{
    // Without a printer the engine drops the job when it ends, saying nothing.
    if (spooled(printer) && printer.printerName().isEmpty())
        return {false, noPrinterChosen()};
    if (spooled(printer))
        if (std::optional<SpoolerRefusal> refusal = spoolerRefusal()) {
            if (refusal->notHandedOver && queueGone(printer.printerName()))
                return {false, QStringLiteral("Den Drucker \"%1\" gibt es beim Druckserver nicht mehr.").arg(printer.printerName())};
            return {false, (refusal->notHandedOver
                                ? QStringLiteral("Der Auftrag für den Drucker \"%1\" konnte dem Druckserver nicht "
                                                 "übergeben werden (%2)")
                                : QStringLiteral("Der Drucker \"%1\" hat den Auftrag nicht angenommen (%2)"))
                               .arg(printer.printerName(), refusal->text)};
        }
    if (!ended)
        return {false, printerLabel(printer) + QStringLiteral(" hat den Auftrag nicht abgeschlossen.")};
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        return {false, printerLabel(printer) + QStringLiteral(" meldet einen Fehler.")};
    return {true, {}};
}

PrintOutcome printJob(QPrinter& printer, const std::function<QString(QPainter&)>& paint)
{
    if (spooled(printer) && printer.printerName().isEmpty())
        return {false, noPrinterChosen()};
    QPainter painter;
    if (!painter.begin(&printer))
        return {false, printerLabel(printer) + QStringLiteral(" lässt sich nicht öffnen.")};
    const QString missing = paint(painter);
    // The job is handed over here; its outcome is asked on this thread, right after.
    PrintOutcome outcome = jobOutcome(printer, painter.end());
    if (outcome.printed && !missing.isEmpty())
        return {false, missing};
    return outcome;
}

namespace {

// Whether the PDF file ends as a whole one: its last lines point at its cross-reference
// table where it stands.
bool wholePdf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
    if (size < 32)
        return false;
    const std::streamoff tailSize = std::min<std::streamoff>(size, 1024);
    std::string tail(size_t(tailSize), '\0');
    in.seekg(size - tailSize);
    in.read(tail.data(), tailSize);
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back())))
        tail.pop_back();
    const size_t mark = tail.rfind("startxref");
    if (!in || !tail.ends_with("%%EOF") || mark == std::string::npos)
        return false;
    const long long offset = std::atoll(tail.c_str() + mark + 9);
    if (offset <= 0 || offset + 4 > size)
        return false;
    std::string table(4, '\0');
    in.seekg(offset);
    in.read(table.data(), 4);
    return in && table == "xref";
}

// The print into a file goes into a file beside it, put in place only when the job ended
// well and the file is whole: a failed or cut-off print, or the end of the program during
// it, leaves the old file as it was. A print to the print system goes as it is.
//
// Qt's print engine drops the errors of its writes, and once one of its writes failed it
// writes nothing more on that printer, in any later job, while saying every job went: so
// the engine writes into a pipe, which takes everything, and the bytes go from there into
// the file here, where a failed write is seen with its cause.
PrintOutcome printAside(QPrinter& printer, const std::function<PrintOutcome()>& print)
{
    const QString target = printer.outputFileName();
    if (spooled(printer) || target.isEmpty())
        return print();
    AsideFile file(QFile::encodeName(target).toStdString());
    if (!file.open())
        return {false, QString::fromStdString(file.error())};
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        file.fail(errno);
        return {false, QString::fromStdString(file.error())};
    }
    bool failed = false;
    std::thread copy([&] {
        std::vector<char> block(1 << 16);
        for (;;) {
            const ssize_t n = ::read(ends[0], block.data(), block.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // After a failed write the rest is read and dropped, so that the job runs out.
            if (!failed && !file.write(std::string_view(block.data(), size_t(n))))
                failed = true;
        }
    });
    const QString pipe = QStringLiteral("/proc/self/fd/%1").arg(ends[1]);
    printer.setOutputFileName(pipe);
    PrintOutcome outcome = print();
    printer.setOutputFileName(target);
    ::close(ends[1]);
    copy.join();
    ::close(ends[0]);
    if (!outcome.printed) {
        outcome.cause.replace(pipe, target);
        return outcome;
    }
    if (failed)
        return {false, QString::fromStdString(file.error())};
    if (!wholePdf(file.path())) {
        file.fail(EIO);
        return {false, QString::fromStdString(file.error())};
    }
    if (!file.putInPlace())
        return {false, QString::fromStdString(file.error())};
    return outcome;
}

} // namespace

namespace {

constexpr std::chrono::milliseconds defaultJobTimeLimit{120000};
std::chrono::milliseconds jobTimeLimit{0};

// A print job, run on a thread of its own that owns it: a job for the print system that the
// server holds past its time limit is left to end by itself; one into a file is always waited
// for (nothing waits on a server there).
struct PrintJob {
    using Clock = std::chrono::steady_clock;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool left = false;
    PrintOutcome outcome;
    QString server;
    std::function<PrintOutcome(const PagesGoing&)> print;
    std::atomic<size_t> drawn{0};
    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> lastMove{Clock::now().time_since_epoch().count()};

    bool going(size_t pages)
    {
        drawn = pages;
        lastMove = Clock::now().time_since_epoch().count();
        return !stop;
    }
    // No page drawn for longer than the limit: waiting on the print server.
    bool stalled(const std::optional<std::chrono::milliseconds>& limit) const
    {
        return limit && Clock::now() - Clock::time_point(Clock::duration(lastMove.load())) > *limit;
    }
    bool isDone()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
};

// Waits on the calling thread until the job ended or, with a limit, drew no page for that
// long. With a progress to show, on the GUI thread: the window counts the pages drawn and its
// "Abbrechen" stops the job; without one the GUI thread serves its events, input held back.
void waitForJob(PrintJob& job, const std::optional<std::chrono::milliseconds>& limit, const PrintProgress& progress,
                bool toServer)
{
    const bool onGuiThread = qobject_cast<QApplication*>(QCoreApplication::instance())
                             && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!onGuiThread || !progress.parent || progress.pages == 0) {
        waitOffGuiThread(
            [&] {
                std::unique_lock<std::mutex> lock(job.mutex);
                while (!job.done && !job.stalled(limit))
                    job.ended.wait_for(lock, std::chrono::milliseconds(50));
            },
            std::chrono::milliseconds(0));
        return;
    }
    const int pages = int(std::min<size_t>(progress.pages, size_t(std::numeric_limits<int>::max())));
    QProgressDialog window(QStringLiteral("Die Seiten werden gedruckt ..."), QStringLiteral("Abbrechen"), 0, pages,
                           progress.parent);
    window.setWindowTitle(QStringLiteral("Drucken"));
    window.setWindowModality(Qt::WindowModal);
    window.setAutoClose(false);
    window.setAutoReset(false);
    window.setMinimumDuration(300);
    window.setValue(0);
    QEventLoop loop;
    bool over = false;
    bool handingOver = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (window.wasCanceled() && !job.stop) {
            job.stop = true;
            window.setLabelText(QStringLiteral("Abbrechen ..."));
        }
        const size_t drawn = job.drawn;
        window.setValue(int(std::min<size_t>(drawn, size_t(pages))));
        if (toServer && drawn >= progress.pages && !handingOver && !job.stop) {
            handingOver = true;
            window.setLabelText(QStringLiteral("Der Auftrag wird dem Druckserver übergeben ..."));
        }
        if (job.isDone() || job.stalled(limit)) {
            over = true;
            loop.quit();
        }
    });
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    tick.start(50);
    loop.exec();
    tick.stop();
    // The application's end stopped the loop: the job stops after its page and is waited for.
    if (!over) {
        job.stop = true;
        keepServingEventsWhile([&] { return !job.isDone() && !job.stalled(limit); });
    }
    QGuiApplication::restoreOverrideCursor();
    window.hide();
}

} // namespace

void setPrintJobTimeLimit(std::chrono::milliseconds limit) { jobTimeLimit = limit; }

std::chrono::milliseconds printJobTimeLimit() { return jobTimeLimit.count() > 0 ? jobTimeLimit : defaultJobTimeLimit; }

int printJobsLeftToServer() { return jobsLeft; }

bool runPrint(QPrinter& printer, const std::function<PrintOutcome()>& print)
{
    return runPrint(
        printer, [print](const PagesGoing&) { return print(); }, PrintProgress{});
}

bool runPrint(QPrinter& printer, const std::function<PrintOutcome(const PagesGoing&)>& print,
              const PrintProgress& progress)
{
    // Once the program is ending on a signal no job starts; nothing was printed.
    if (programEnding())
        return false;
    auto job = std::make_shared<PrintJob>();
    const bool toServer = spooled(printer);
    if (toServer)
        job->print = print; // owned by the job: it may be left to the server
    else // into a file, waited for: the print may use what the caller holds
        job->print = [&printer, &print](const PagesGoing& going) {
            return printAside(printer, [&] { return print(going); });
        };
    std::thread([job, toServer] {
        if (toServer) {
            std::lock_guard<std::mutex> lock(job->mutex);
            job->server = printServerName();
        }
        PrintOutcome result = job->print([&job](size_t pages) { return job->going(pages); });
        std::lock_guard<std::mutex> lock(job->mutex);
        job->outcome = std::move(result);
        job->done = true;
        if (job->left)
            --jobsLeft;
        job->ended.notify_all();
    }).detach();
    const std::optional<std::chrono::milliseconds> limit =
        toServer ? std::optional(printJobTimeLimit()) : std::nullopt;
    waitForJob(*job, limit, progress, toServer);
    PrintOutcome outcome;
    QString server;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        done = job->done;
        if (done) {
            outcome = job->outcome;
        } else {
            job->left = true;
            ++jobsLeft;
            server = job->server;
        }
    }
    if (!done) {
        serverOfLeftJob = server;
        Message("Der Druckserver antwortet nicht: " + server.toStdString() + "|Der Auftrag für den Drucker \""
                    + printer.printerName().toStdString() + "\" gilt als nicht gedruckt.",
                "Drucken", Icon::Exclamation);
        return false;
    }
    if (outcome.printed)
        return true;
    if (!outcome.stopped)
        Message("Drucken fehlgeschlagen: " + outcome.cause.toStdString(), "Drucken", Icon::Exclamation);
    return false;
}

namespace {

// Keeps the print support from handing the job being drawn on this thread to the print
// server when its painter ends: it hands the job over only then, and a job it has begun
// cannot be dropped otherwise. The print library keeps its server per thread; one that
// cannot be there makes the hand-over fail at once, and the print support then removes the
// job's spool file.
class JobDroppedAtEnd {
public:
    void drop()
    {
        // Kept loaded: the library keeps data per thread that it frees when the thread ends.
        static void* cups = dlopen("libcups.so.2", RTLD_LAZY);
        setServer_ = cups ? reinterpret_cast<void (*)(const char*)>(dlsym(cups, "cupsSetServer")) : nullptr;
        if (setServer_)
            setServer_("/dev/null/no-print-server");
    }
    ~JobDroppedAtEnd()
    {
        if (setServer_)
            setServer_(nullptr);
    }

private:
    void (*setServer_)(const char*) = nullptr;
};

} // namespace

PrintOutcome printPageFiles(const std::vector<std::string>& files, QPrinter& printer, const PagesGoing& going)
{
    if (files.empty())
        return {true, {}};
    bool stopped = false;
    JobDroppedAtEnd dropped;
    PrintOutcome outcome = printJob(printer, [&](QPainter& painter) {
        QString unread;
        const QRectF sheet = printer.pageLayout().paintRectPixels(printer.resolution());
        for (size_t i = 0; i < files.size(); ++i) {
            if (i > 0)
                printer.newPage();
            Page page;
            if (!readPageFile(files[i], page)) {
                if (unread.isEmpty())
                    unread = QStringLiteral("Die Seitendatei %1 kann nicht gelesen werden.")
                                 .arg(QString::fromStdString(files[i]));
            } else {
                // The page's tenths of a millimetre onto the sheet's printable area.
                const double scale =
                    std::min(sheet.width() / (page.width * 10.0), sheet.height() / (page.height * 10.0));
                painter.save();
                painter.scale(scale, scale);
                paintPage(painter, page);
                painter.restore();
            }
            if (going && !going(i + 1)) {
                stopped = true;
                if (spooled(printer))
                    dropped.drop();
                break;
            }
        }
        return unread;
    });
    if (stopped)
        return {false, {}, true};
    return outcome;
}

QPrinter& programPrinter()
{
    if (!runPrinter) {
        runPrinter = new QPrinter(QPrinter::HighResolution);
        firstLayout = runPrinter->pageLayout();
        // The printer goes with the application that it was made in.
        qAddPostRoutine(dropRunPrinter);
    }
    return *runPrinter;
}

QPrinter& textPrinter()
{
    QPrinter& printer = programPrinter();
    setUpForPrint(printer, true, std::nullopt);
    return printer;
}

bool pageSetUpChosen() { return runPrinter && pageChosen; }

ChosenPrinter::ChosenPrinter() = default;
ChosenPrinter::ChosenPrinter(QPrinter& printer) : printer_(&printer) {}
ChosenPrinter::ChosenPrinter(std::unique_ptr<QPrinter> file) : file_(std::move(file)), printer_(file_.get()) {}
ChosenPrinter::ChosenPrinter(ChosenPrinter&&) noexcept = default;
ChosenPrinter& ChosenPrinter::operator=(ChosenPrinter&&) noexcept = default;
ChosenPrinter::~ChosenPrinter() = default;

ChosenPrinter choosePrinter(QWidget* parent, const std::optional<QPageSize>& pagesPaper, const QString& documentName)
{
    if (!printServerAnswers(pdfStillPossible)) {
        const QString file = printTarget().chooseFile(parent, documentName.section(QLatin1Char('/'), -1) + QStringLiteral(".pdf"));
        if (file.isEmpty())
            return {};
        std::unique_ptr<QPrinter> printer = pdfFilePrinter(file);
        setUpForPrint(*printer, false, pagesPaper);
        return ChosenPrinter(std::move(printer));
    }
    QPrinter& printer = programPrinter();
    setUpForPrint(printer, true, pagesPaper);
    if (!printTarget().choose(printer, parent))
        return {};
    return ChosenPrinter(printer);
}

bool printSetup(QWidget* parent)
{
    if (!printServerAnswers(""))
        return false;
    QPrinter& printer = programPrinter();
    AskingServerFirst<QPageSetupDialog> dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The paper goes over as the orientation does, on the printer's own margins for it.
    const std::optional<QPageSize> paper = paperChosenIn(dialog);
    if (paper && !printer.pageLayout().pageSize().isEquivalentTo(*paper))
        printer.setPageSize(*paper);
    chosenLayout = printer.pageLayout();
    pageChosen = true;
    return true;
}

void resetProgramPrinter()
{
    if (runPrinter)
        qRemovePostRoutine(dropRunPrinter);
    dropRunPrinter();
}

QString PrintTarget::chooseFile(QWidget* parent, const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("In PDF-Datei drucken"), suggested,
                                        QStringLiteral("PDF-Dateien (*.pdf)"));
}

void setPrintTarget(PrintTarget* target) { installedTarget = target; }

PrintTarget& printTarget()
{
    PrintTarget* target = installedTarget;
    return target ? *target : dialogTarget;
}

} // namespace qav::report
