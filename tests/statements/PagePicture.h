#pragma once
// The first page of a report run as a PNG in $QAV_SCREENSHOT_DIR (or a temporary folder),
// for looking at it.
#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "report/PageFiles.h"
#include "statements/AgentStatements.h"

namespace qav::test {

// The folder for pictures to look at: $QAV_SCREENSHOT_DIR, else a temporary folder.
inline std::string screenshotDir()
{
    const char* dir = std::getenv("QAV_SCREENSHOT_DIR");
    std::string path = dir ? dir : QDir::tempPath().toStdString() + "/qav-screenshots";
    std::filesystem::create_directories(path);
    return path;
}

// Draws one page file as an A4 picture at 150 dpi into screenshotDir()/name.png, as the
// preview and the printer draw it.
inline bool savePagePicture(const std::string& pageFile, const std::string& name)
{
    report::Page page;
    if (!report::readPageFile(pageFile, page))
        return false;
    QImage image(1240, 1754, QImage::Format_RGB32);
    image.setDotsPerMeterX(5906);
    image.setDotsPerMeterY(5906);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(150.0 / 254.0, 150.0 / 254.0);
        report::paintPage(painter, page);
    }
    return image.save(QString::fromStdString(screenshotDir() + "/" + name + ".png"));
}

// Runs produce into page files and saves its first page; false when the run or the
// picture failed.
inline bool saveFirstPage(const std::function<statements::StatementOutcome(report::PageSink&)>& produce,
                          const std::string& name)
{
    report::PageFiles files;
    report::SvgPageWriter writer(files);
    if (!produce(writer).completed || files.files().empty())
        return false;
    return savePagePicture(files.files()[0], name);
}

// The pages of the first letter of a run: up to the next letter's first page.
inline std::vector<const report::Page*> firstLetter(const std::vector<report::Page>& pages)
{
    std::vector<const report::Page*> letter;
    for (const report::Page& p : pages) {
        if (p.index > 1 && p.number == 1)
            break;
        letter.push_back(&p);
    }
    return letter;
}

// Row values as long and as large as the result rows' columns take, for checking that no
// text runs over its column.
inline const char* const LongestRowValues =
    "cAuftragsNr = 'RE10003-WWWWWWWWWWW', cKundenNr = '1000123456789', "
    "cKunde = 'Autohaus Schmitz GmbH, Herr Meier, 40213 Düsseldorf am Rhein und Umgebung', "
    "cArtNr = 'WWWWWWWWWWWWWWWWWWWW', cBez = 'Bremsscheibe belüftet vorne links mit Verschleißanzeige und Zubehör', "
    "cHersteller = 'Hersteller mit einem ganz besonders langen Namen Wwwwwwwwwwwwwwwwwwwwww', "
    "fNetto = 987654321.99, fBrutto = 987654321.99, fDB = -987654321.99, fProvision = 98765432.12, "
    "nAnzahl = 99999999.99";

} // namespace qav::test
