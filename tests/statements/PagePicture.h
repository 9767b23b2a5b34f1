#pragma once
// The first page of a report run as a PNG in $QAV_SCREENSHOT_DIR (or a temporary folder),
// for looking at it.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "report/PageFiles.h"
#include "statements/AgentStatements.h"

namespace qav::statements::test {

// Runs produce into page files and saves its first page; false when the run or the
// picture failed.
inline bool saveFirstPage(const std::function<StatementOutcome(report::PageSink&)>& produce, const std::string& name)
{
    const char* dir = std::getenv("QAV_SCREENSHOT_DIR");
    const std::string folder = dir ? dir : QDir::tempPath().toStdString() + "/qav-screenshots";
    std::filesystem::create_directories(folder);
    report::PageFiles files;
    report::SvgPageWriter writer(files);
    if (!produce(writer).completed || files.files().empty())
        return false;
    QSvgRenderer svg(QString::fromStdString(files.files()[0]));
    QImage image(1240, 1754, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        svg.render(&painter);
    }
    return image.save(QString::fromStdString(folder + "/" + name + ".png"));
}

} // namespace qav::statements::test
