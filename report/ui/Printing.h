#pragma once
// Printing of page files and the printer of the program's run. "Print Setup" and the print
// dialog of the preview set up one printer, kept until the program ends, on which every
// later print goes. A print is done only when the print system took the whole job: a job
// the printer or its queue refused says why and counts as not printed.
#include <QPageSize>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;

namespace qav::report {

// How a print went: printed, or the cause why not (for "Drucken fehlgeschlagen: ...").
struct PrintOutcome {
    bool printed = false;
    QString cause;
    bool stopped = false; // the user stopped it: not printed, and nothing to say about it
};

// Told by a print of pages after every page how many are drawn; its false stops the job,
// which is then not handed over (a print into a file leaves the old file as it was).
using PagesGoing = std::function<bool(size_t pagesDrawn)>;

// The paper size of a page file (A4 when it cannot be read).
QPageSize pageSizeOfFile(const std::string& file);

// How the job a painter on the printer has just ended went: not printed when no printer was
// chosen, the painter's end failed (`ended`), the printer is in error or, for a printer of
// the print system, its server refused the job or could not be reached. Asked on the thread
// that ended the painter, right after: the print system keeps its answer per thread. Every
// print of the program is judged here.
PrintOutcome jobOutcome(const QPrinter& printer, bool ended);
// The cause of a job the print library could not hand over or the server refused, from the
// library's status and its words: a wait of the library's own that ended (it then names no
// error: "Success") is said as such.
QString printSystemCause(int status, const char* text);

// Prints one job on the printer: `paint` draws its pages (calling newPage between them) and
// returns what it could not print (empty when all of it); then judged by jobOutcome.
PrintOutcome printJob(QPrinter& printer, const std::function<QString(QPainter&)>& paint);

// Runs the print on the printer off the GUI thread; when it failed, says "Drucken
// fehlgeschlagen: " with the cause and returns false (the caller's window stays for another
// try). A print into a file is written beside it and replaces the file only once it is
// whole: a failure names the file and the cause ("<file>: Kein Platz mehr auf dem
// Datenträger") and leaves the old file as it was. Once the program is ending on a signal it
// prints nothing and returns false.
// A job for the print system that the server has not taken within the job's time limit is
// not waited for longer: "Der Druckserver antwortet nicht: <server>", not printed, and the
// job, left to end by itself, owns what `print` captured (by value, but for the program's
// printer, which it keeps until the program ends); until it ended, every print asks for a
// PDF file and "Print Setup" changes nothing.
bool runPrint(QPrinter& printer, const std::function<PrintOutcome()>& print);

// A print of many pages shows how far it got: a window-modal progress window "Drucken" over
// `parent` counting `pages`, under the busy cursor, whose "Abbrechen" stops the job (not
// printed, no message). The GUI thread answers meanwhile. The job's time limit counts from
// its last page drawn, so that a long job is not taken for a print server that does not
// answer; a job stopped or refused at its hand-over is never taken as printed.
struct PrintProgress {
    QWidget* parent = nullptr;
    size_t pages = 0;
};
bool runPrint(QPrinter& printer, const std::function<PrintOutcome(const PagesGoing&)>& print,
              const PrintProgress& progress);

// The time a job for the print system is waited for (0: the default again, 2 minutes).
void setPrintJobTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds printJobTimeLimit();
// How many jobs left to the print server after their time limit are still running.
int printJobsLeftToServer();

// Prints the page files on the printer as one job, one sheet per file, each scaled to the
// sheet: printed only when the printer started, every page was read and the job was handed
// over whole (for a printer of the print system: taken into its queue).
// `going` is told of every page drawn and may stop the job (see PagesGoing).
PrintOutcome printPageFiles(const std::vector<std::string>& files, QPrinter& printer, const PagesGoing& going = {});

// The printer of the program's run (made on first use, on the GUI thread).
QPrinter& programPrinter();
// The program's printer for a print of text: the page set-up of "Print Setup" or, without
// one, the printer's own first paper (not that of the last report), with margins.
QPrinter& textPrinter();
// The printer a print from the GUI thread goes on (see choosePrinter): the program's printer,
// or a printer of the print's own into a PDF file; empty when the user cancelled.
class ChosenPrinter {
public:
    ChosenPrinter();
    explicit ChosenPrinter(QPrinter& printer);
    explicit ChosenPrinter(std::unique_ptr<QPrinter> file);
    ChosenPrinter(ChosenPrinter&&) noexcept;
    ChosenPrinter& operator=(ChosenPrinter&&) noexcept;
    ~ChosenPrinter();
    explicit operator bool() const { return printer_ != nullptr; }
    QPrinter& operator*() const { return *printer_; }

private:
    std::unique_ptr<QPrinter> file_;
    QPrinter* printer_ = nullptr;
};

// Lets the user choose the printer of a print, from the GUI thread. The print server is asked
// first, off the GUI thread (askPrintServer). When it answers, the program's printer is set up
// for the print and the print target lets the user choose: for pages (`pagesPaper` given) the
// page set-up of "Print Setup", else the pages' paper, full page; for text the page set-up of
// "Print Setup", else the printer's own first paper, with margins. When it does not answer,
// nothing asks it on the GUI thread: "Der Druckserver antwortet nicht: <server>" is said once
// and the user may name a PDF file instead (the print target's chooseFile), printed on a
// printer of its own set up the same way.
ChosenPrinter choosePrinter(QWidget* parent, const std::optional<QPageSize>& pagesPaper, const QString& documentName);

// True once "Print Setup" chose the page set-up (paper, orientation) that prints use in
// place of the paper size of the report's pages.
bool pageSetUpChosen();
// "Print Setup": the page set-up dialog over the program's printer; kept when accepted, its
// paper and orientation both. Asks the print server first; when it does not answer, says so
// and changes nothing.
bool printSetup(QWidget* parent);
// Forgets the set-up of the run (the printer starts anew).
void resetProgramPrinter();

// Where the preview's "Drucken..." sends the pages, and where every print of the program
// lets the user choose the printer. The default asks in the print dialog, starting from the
// program's printer, and prints the pages with printPageFiles; tests put their own in its
// place.
class PrintTarget {
public:
    virtual ~PrintTarget() = default;
    // Lets the user choose and set up the printer; false when the user cancelled.
    virtual bool choose(QPrinter& printer, QWidget* parent) = 0;
    // Prints the page files on the chosen printer, telling `going` of every page; runs off
    // the GUI thread.
    virtual PrintOutcome print(const std::vector<std::string>& files, QPrinter& printer, const PagesGoing& going) = 0;
    // Lets the user name the PDF file a print goes into while the print server does not
    // answer; empty when the user cancelled. The default asks in a file dialog.
    virtual QString chooseFile(QWidget* parent, const QString& suggested);
};

// Installs the target of every preview (not owned); nullptr restores the print dialog.
void setPrintTarget(PrintTarget* target);
PrintTarget& printTarget();

} // namespace qav::report
