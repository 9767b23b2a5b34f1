#pragma once
// The queue viewer "Debug Queue": the entries of a list in a table whose columns are its
// fields, a picture per column by right-click, and "&Gravar" to write it to a file.
#include <QDialog>

#include "sqltools/QueueExport.h"

class QTableWidget;

namespace qav::sqltools::ui {

class DebugQueueWindow : public QDialog {
    Q_OBJECT
public:
    DebugQueueWindow(const QueueView& queue, int format, bool numbered, std::string fileName, std::string separator,
                     std::string quote, QWidget* parent = nullptr);
    QTableWidget* table() const { return table_; }
    // Shows a column's values with a display picture ("@D6", "@T4", "@N12.`2", "@S50").
    void setColumnPicture(int column, const std::string& picture);
    QueueFileChooser askFile;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fill();
    const QueueView& queue_;
    std::vector<std::string> pictures_;
    int format_;
    bool numbered_;
    std::string fileName_, separator_, quote_;
    QTableWidget* table_;
};

// Shows the viewer modally; returns at once, showing nothing, after "&Ignorar".
void debugQueue(const QueueView& queue, int format, bool numbered, const std::string& fileName,
                const std::string& separator, const std::string& quote, QWidget* parent = nullptr);
// Whether "&Ignorar" was chosen in this process.
bool debugQueueIgnored();

} // namespace qav::sqltools::ui
