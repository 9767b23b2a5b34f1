#pragma once
// The print preview "Report Preview" over the page files of a report (SVG files): page
// by page or several at once, zoom, first/previous/next/last page and a jump to a page
// number, printing on a printer chosen in the print dialog (which also prints into a PDF
// file; see Printing.h) and saving as a PDF file. Screen, printer and PDF file draw the
// pages read back from their files with the engine's painter (paintPage). It opens within
// the screen, fits the page width to the window ("Seitenbreite") whenever its size
// changes, and refuses to print or save a report without pages. A print that fails says
// why and leaves the preview open for another try; it closes after a print that the
// printer took. It tells its caller whether the user printed.
#include <QDialog>
#include <QPageSize>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/Page.h"
#include "report/ui/Printing.h"

class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace qav {
class FramePlacement;
}

namespace qav::report {

// Prints the page files into a PDF file (see writePagesPdf).
bool printPageFilesToPdf(const std::vector<std::string>& files, const std::string& pdfPath,
                         const QString& title = QString());

class PageView;

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    ReportPreview(std::vector<std::string> files, const QString& jobName, QWidget* parent = nullptr);
    ~ReportPreview() override;

    int pageCount() const { return int(files_.size()); }
    int currentPage() const { return current_; } // 1-based; 0 without pages
    void showPage(int page);
    // Zoom in percent of the page's real size; 0 fits the page width into the window.
    void setZoom(int percent);
    int zoom() const { return zoom_; }
    void setPagesAtOnce(int n);
    int pagesAtOnce() const { return pagesAtOnce_; }
    bool printed() const { return printed_; }
    // Prints on this printer through the print target; false after the message
    // "Drucken fehlgeschlagen: ...", or without one when the user stopped it in the progress
    // window "Drucken" (the print button first lets the target choose the printer, the
    // program's printer set up for this report's pages).
    bool printOn(QPrinter& printer);
    // Saves the pages as a PDF file titled with the job name (the PDF button asks for the
    // name first and says when the file is saved); false after its message, or without one
    // when the user stopped it. The pages are drawn beside the GUI thread under the busy
    // cursor with a progress window whose "Abbrechen" stops the work; a stopped or failed
    // save leaves no file.
    bool saveAsPdf(const std::string& path);
    // The page area, for screenshots.
    QWidget* pageArea() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Page readPage(int number) const;
    void refresh();
    void print();
    void savePdf();
    // True (after saying so) when there is nothing to print.
    bool refuseEmpty(const char* caption);

    std::vector<std::string> files_;
    std::map<int, Page> pages_; // the pages on show, read back from their files
    QString jobName_;
    FramePlacement* placement_;
    int current_ = 1;
    int zoom_ = 0;
    int pagesAtOnce_ = 1;
    bool printed_ = false;
    QScrollArea* scroll_;
    PageView* view_;
    QSpinBox* pageBox_;
    QLabel* ofLabel_;
    QComboBox* zoomBox_;
    QComboBox* pagesBox_;
};

// Shows the preview modally; true when the user printed.
bool showReportPreview(const std::vector<std::string>& files, const QString& jobName, QWidget* parent = nullptr);

} // namespace qav::report
