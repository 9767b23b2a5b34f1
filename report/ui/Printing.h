#pragma once
// Printing of page files and the printer of the program's run. "Print Setup" and the print
// dialog of the preview set up one printer, kept until the program ends, on which every
// later print goes. A print is done only when the print system took the whole job: a job
// the printer or its queue refused says why and counts as not printed.
#include <QPageSize>
#include <QString>
#include <functional>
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
};

// The paper size of a page file (A4 when it cannot be read).
QPageSize pageSizeOfFile(const std::string& file);

// How the job a painter on the printer has just ended went: not printed when no printer was
// chosen, the painter's end failed (`ended`), the printer is in error or, for a printer of
// the print system, its server refused the job or could not be reached. Asked on the thread
// that ended the painter, right after: the print system keeps its answer per thread. Every
// print of the program is judged here.
PrintOutcome jobOutcome(const QPrinter& printer, bool ended);

// Prints one job on the printer: `paint` draws its pages (calling newPage between them) and
// returns what it could not print (empty when all of it); then judged by jobOutcome.
PrintOutcome printJob(QPrinter& printer, const std::function<QString(QPainter&)>& paint);

// Runs the print on the printer off the GUI thread; when it failed, says "Drucken
// fehlgeschlagen: " with the cause and returns false (the caller's window stays for another
// try). A print into a file is written beside it and replaces the file only once it is
// whole: a failure names the file and the cause ("<file>: Kein Platz mehr auf dem
// Datenträger") and leaves the old file as it was.
bool runPrint(QPrinter& printer, const std::function<PrintOutcome()>& print);

// Prints the page files on the printer as one job, one sheet per file, each scaled to the
// sheet: printed only when the printer started, every page was read and the job was handed
// over whole (for a printer of the print system: taken into its queue).
PrintOutcome printPageFiles(const std::vector<std::string>& files, QPrinter& printer);

// The printer of the program's run (made on first use, on the GUI thread).
QPrinter& programPrinter();
// The program's printer for a print of text: the page set-up of "Print Setup" or, without
// one, the printer's own first paper (not that of the last report), with margins.
QPrinter& textPrinter();
// True once "Print Setup" chose the page set-up (paper, orientation) that prints use in
// place of the paper size of the report's pages.
bool pageSetUpChosen();
// "Print Setup": the page set-up dialog over the program's printer; kept when accepted.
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
    // Prints the page files on the chosen printer; runs off the GUI thread.
    virtual PrintOutcome print(const std::vector<std::string>& files, QPrinter& printer) = 0;
};

// Installs the target of every preview (not owned); nullptr restores the print dialog.
void setPrintTarget(PrintTarget* target);
PrintTarget& printTarget();

} // namespace qav::report
