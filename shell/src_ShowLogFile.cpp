/*
 * Loads a text file into a list of lines and shows it in a window that can search and print them.
 * src_ShowLogFile creates the window and starts it; init() reads the file through readLogLines and
 * fills the model, which searching, counting and printing then use without reading the file again.
 * The view's current row is the search position, and lastSearch_ carries the term from one search
 * to the next.
 */
#include "shell/src_ShowLogFile.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringListModel>
#include <QTextDocument>
#include <QVBoxLayout>

#include "report/ui/Printing.h"
#include "runtime/ErrorManager.h"
#include "runtime/FileUtil.h"
#include "runtime/MessageService.h"
#include "shell/InputBox.h"

namespace qav::shell {

// Replaces the content of lines only once the file has been read; on a failed read the list stays
// as it was.
bool readLogLines(const std::string& fileName, QStringList& lines, int maxCharacters, std::string* error)
{
    std::string bytes;
    if (!readWholeFile(nativePath(fileName), bytes, error))
        return false;
    QByteArray raw = QByteArray::fromStdString(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(raw);
    // The error state is known only after decoding, so the check must follow it. Latin-1 has a
    // character for every byte, so the second attempt cannot fail.
    if (utf8.hasError())
        text = QStringDecoder(QStringDecoder::Latin1).decode(raw); // older logs in a Western code page
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // "a\r\nb\r\n" splits into "a", "b" and an empty piece after the last line end; that piece is
    // dropped below. Only one is removed, so real blank lines at the end stay, and an empty file
    // gives no lines at all.
    lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        if (line.size() > maxCharacters)
            line.truncate(maxCharacters);
    return true;
}

ShowLogFileWindow::ShowLogFileWindow(ui::ContextRef context, std::string fileName, QWidget* parent)
    : ui::Window("src_ShowLogFile", context, parent), fileName_(std::move(fileName))
{
    setWindowTitle(QStringLiteral("Protokolldaten anzeigen"));
    auto* layout = new QVBoxLayout(this);
    model_ = new QStringListModel(this);
    view_ = new QListView(this);
    view_->setModel(model_);
    // Lets the view measure one row and use its size for the rest, which keeps long logs quick to
    // lay out.
    view_->setUniformItemSizes(true);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setMinimumSize(560, 320);
    view_->installEventFilter(this);
    layout->addWidget(view_, 1);
    auto* row = new QHBoxLayout;
    close_ = new QPushButton(QStringLiteral("&Schließen"), this);
    row->addStretch(1);
    row->addWidget(close_);
    layout->addLayout(row);
    connect(close_, &QPushButton::clicked, this, [this] { finish(ui::Response::Completed); });
    connect(view_, &QWidget::customContextMenuRequested, this, &ShowLogFileWindow::popup);
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, &ShowLogFileWindow::searchDialog);
    auto* again = new QAction(this);
    again->setShortcut(QKeySequence(Qt::Key_F3));
    // Before the first search the term is empty: findNext returns false and the second test keeps
    // F3 silent instead of reporting a term that was never entered.
    connect(again, &QAction::triggered, this, [this] {
        if (!findNext(lastSearch_) && !lastSearch_.isEmpty())
            Message("Suchbegriff nicht gefunden.", "Suchen", Icon::Information);
    });
    // A shortcut works only once its action belongs to a widget; these two appear in no menu, so
    // adding them to the window is what makes the keys respond.
    addAction(find);
    addAction(again);
}

// Returns false after reporting the file name and the cause. An empty file is no failure: the
// window then has no rows and no current row.
bool ShowLogFileWindow::init()
{
    QStringList lines;
    std::string error;
    if (!readLogLines(fileName_, lines, kMaxShownCharacters, &error)) {
        AppErrors().setFile(fileName_);
        AppErrors().setErrorText(error);
        AppErrors().throwError(Err::FileLoadFailed);
        return false;
    }
    model_->setStringList(lines);
    if (!lines.isEmpty())
        view_->setCurrentIndex(model_->index(0));
    return true;
}

int ShowLogFileWindow::lineCount() const { return model_->rowCount(); }

bool ShowLogFileWindow::findNext(const QString& text)
{
    if (text.isEmpty())
        return false;
    lastSearch_ = text;
    // Starts below the current row, so repeated calls step from hit to hit, or at the top when no
    // row is current. The search does not wrap round; without a hit the current row stays where it
    // is.
    int from = view_->currentIndex().isValid() ? view_->currentIndex().row() + 1 : 0;
    const QStringList& lines = model_->stringList();
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].contains(text, Qt::CaseInsensitive)) {
            view_->setCurrentIndex(model_->index(i));
            view_->scrollTo(model_->index(i));
            return true;
        }
    return false;
}

void ShowLogFileWindow::searchDialog()
{
    std::string text = InputBox("Suchbegriff:", "Suchen", "", lastSearch_.toStdString(), false, false, true, false, this);
    if (text.empty())
        return;
    // Clearing the current row makes a new search include the first line, which init() has made
    // current and findNext would otherwise skip. An empty input has already returned, leaving
    // position and term alone.
    view_->setCurrentIndex({});
    if (!findNext(QString::fromStdString(text)))
        Message("Suchbegriff nicht gefunden.", "Suchen", Icon::Information);
}

bool ShowLogFileWindow::print()
{
    report::ChosenPrinter chosen = report::choosePrinter(this, std::nullopt, windowTitle());
    if (!chosen)
        return false;
    QPrinter& printer = *chosen;
    printer.setDocName(windowTitle());
    // Text and font are fetched before the job is handed over, so the job itself reads no widget.
    // The lines come from the model and are therefore printed as cut to kMaxShownCharacters.
    const QString text = model_->stringList().join(QLatin1Char('\n'));
    const QFont font = view_->font();
    // A failed print says why; the window stays for another try.
    // The job owns what it prints: one the print server holds past its time-out is left to
    // end by itself.
    return report::runPrint(printer, [text, font, &printer] {
        QTextDocument doc;
        doc.setDefaultFont(font);
        doc.setPlainText(text);
        doc.print(&printer);
        return report::jobOutcome(printer, printer.printerState() != QPrinter::Error);
    });
}

void ShowLogFileWindow::popup(const QPoint& pos)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Suchen..."), this, &ShowLogFileWindow::searchDialog);
    menu.addAction(QStringLiteral("&Weitersuchen"), this, [this] {
        if (!findNext(lastSearch_) && !lastSearch_.isEmpty())
            Message("Suchbegriff nicht gefunden.", "Suchen", Icon::Information);
    });
    menu.addSeparator();
    menu.addAction(QStringLiteral("&Drucken..."), this, [this] { print(); });
    // The position arrives in the coordinates of the viewport, not of the view's frame, so it is
    // the viewport that must map it. exec returns only when the menu has closed, so the local menu
    // lives long enough.
    menu.exec(view_->viewport()->mapToGlobal(pos));
}

bool src_ShowLogFile(const std::string& fileName, ui::MdiHost* host)
{
    auto* w = new ShowLogFileWindow(ui::ContextRef::fresh(), std::string(std::string_view(fileName).substr(0, 255)));
    return w->start(host);
}

} // namespace qav::shell
