#pragma once
// The page files of one report run: every page written as an SVG file (PAGE0001.SVG,
// PAGE0002.SVG, ...) into a private temporary folder that the object owns and removes
// ("qav-pages-<pid>-XXXXXX": a folder left by a killed program is removed at the next start).
// The archive library zips them; the preview, the printer and the PDF file read them back
// into pages and draw them with paintPage.
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "report/ReportEngine.h"
#include "report/TempFolder.h"

class QPainter;

namespace qav::report {

class PageFiles {
public:
    PageFiles();
    ~PageFiles();
    PageFiles(const PageFiles&) = delete;
    PageFiles& operator=(const PageFiles&) = delete;

    bool ok() const { return folder_ && folder_->ok(); }
    const std::string& folder() const;
    // Full names in page order.
    const std::vector<std::string>& files() const { return files_; }
    void add(std::string file) { files_.push_back(std::move(file)); }
    // Removes the files and the folder.
    void clear();
    // The same, the folder removed beside the calling thread (removeFolderBeside).
    void clearBeside();

private:
    std::unique_ptr<TempFolder> folder_;
    std::vector<std::string> files_;
};

// Removes the page folders of programs that no longer run (removeStaleFolders); the
// program calls it at its start.
int removeStalePageFolders(const std::string& tempDir = {});

// Writes each finished page as an SVG file into the run's PageFiles.
class SvgPageWriter : public PageSink {
public:
    explicit SvgPageWriter(PageFiles& files) : files_(files) {}
    bool addPage(Page&& page) override;
    // Time spent turning pages into files, in seconds.
    double secondsWriting() const { return nanos_ / 1e9; }
    const std::string& error() const { return error_; }

private:
    PageFiles& files_;
    long long nanos_ = 0;
    std::string error_;
};

// Draws a page with a painter whose unit is a tenth of a millimetre (a device of 254 dpi,
// or any painter scaled to it). An image is drawn only from the PNG data it carries; a
// reference to a file or anything else shows nothing.
void paintPage(QPainter& painter, const Page& page);

// The SVG document of one page.
QByteArray pageSvg(const Page& page);

// A page file read back into a page (what pageSvg wrote: texts, lines, boxes and images
// with their data; an image that refers to anything else is left out); false when it is
// no page file. Texts come back as drawn: a
// right-aligned or centred text gets a box around the point it was aligned at.
bool parsePageSvg(const QByteArray& svg, Page& page);
bool readPageFile(const std::string& file, Page& page);

// Draws the page files into a PDF file titled `title`: texts as text in the pages' fonts
// (embedded), each page on a sheet of its size. The file is written whole or not at all;
// false with the reason in `error`. `going`, when given, is told after every page how many
// are drawn; its false stops the work, which then leaves no file ("Abgebrochen.").
bool writePagesPdf(const std::vector<std::string>& files, const std::string& pdfPath, const QString& title,
                   std::string* error = nullptr, const std::function<bool(size_t pagesDrawn)>& going = {});

} // namespace qav::report
