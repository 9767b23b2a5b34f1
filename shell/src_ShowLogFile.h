#pragma once
// "Protokolldaten anzeigen": a text file (an import log) shown line by line, with
// searching (Ctrl+F, F3) and printing from the list's popup menu. A file that cannot be
// opened is reported and no window opens.
#include <QStringList>
#include <string>

#include "ui/Window.h"

class QListView;
class QPushButton;
class QStringListModel;

namespace qav::shell {

class ShowLogFileWindow : public ui::Window {
    Q_OBJECT
public:
    static constexpr int kMaxShownCharacters = 255;

    ShowLogFileWindow(ui::ContextRef context, std::string fileName, QWidget* parent = nullptr);

    const std::string& fileName() const { return fileName_; }
    QListView* lines() const { return view_; }
    QPushButton* closeButton() const { return close_; }
    int lineCount() const;
    // Moves to the next line (after the highlighted one) that holds the text, ignoring
    // case; false when there is none.
    bool findNext(const QString& text);
    // Prints the lines on a printer the user chooses, starting from the program's printer;
    // false when cancelled or after the message of a failed print.
    bool print();

protected:
    bool init() override;

private:
    void popup(const QPoint& pos);
    void searchDialog();

    std::string fileName_;
    QListView* view_;
    QStringListModel* model_;
    QPushButton* close_;
    QString lastSearch_;
};

// Reads the file's lines (UTF-8, or Latin-1 when it is not UTF-8; CR LF or LF
// line ends; each line cut to `maxCharacters`). False when it cannot be read, with the
// reason in error when given.
bool readLogLines(const std::string& fileName, QStringList& lines, int maxCharacters,
                  std::string* error = nullptr);

// Started on a new thread by the menu with "KundeBerater.LOG", "ArtNrmProv.LOG", ...
bool src_ShowLogFile(const std::string& fileName, ui::MdiHost* host = nullptr);

} // namespace qav::shell
