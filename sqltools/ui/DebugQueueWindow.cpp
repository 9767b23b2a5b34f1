/*
 * Shows a queue's rows in a modal table, formats each column by its own picture and passes the
 * queue on to QueueExport when the user saves. The constructor builds the table and buttons and
 * calls fill, which turns the stored strings into cells; choosing another picture runs fill again.
 * The ignore flag and the last window position are shared by all viewers and last as long as the
 * process.
 */
#include "sqltools/ui/DebugQueueWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <atomic>

#include "runtime/NumberText.h"
#include "runtime/Picture.h"
#include "runtime/Value.h"

namespace qav::sqltools::ui {

namespace {
std::atomic<bool> ignored{false};
QPoint lastPosition;
// Tells a remembered position from the default QPoint, which would put the first viewer at (0, 0).
bool positionKnown = false;
} // namespace

bool debugQueueIgnored() { return ignored; }

// The queue is held by reference, not copied, so it must outlive the window.
DebugQueueWindow::DebugQueueWindow(const QueueView& queue, int format, bool numbered, std::string fileName,
                                   std::string separator, std::string quote, QWidget* parent)
    : QDialog(parent), queue_(queue), pictures_(queue.columns.size(), "@s50"), format_(format), numbered_(numbered),
      fileName_(std::move(fileName)), separator_(std::move(separator)), quote_(std::move(quote))
{
    setWindowTitle(QStringLiteral("Debug Queue - %1 registros").arg(queue.rows.size()));
    setFont(QFont(QStringLiteral("Tahoma")));
    auto* layout = new QVBoxLayout(this);
    table_ = new QTableWidget(int(queue.rows.size()), int(queue.columns.size()), this);
    QStringList headers;
    for (const auto& c : queue.columns)
        headers << QString::fromStdString(c.label.substr(0, 50));
    table_->setHorizontalHeaderLabels(headers);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        int column = table_->columnAt(at.x());
        // columnAt gives -1 for a click beside the last column.
        if (column < 0)
            return;
        QMenu menu(this);
        for (const char* p : {"@D6", "@T4", "@N12.`2", "@S50"})
            menu.addAction(QString::fromUtf8(p));
        if (QAction* chosen = menu.exec(table_->viewport()->mapToGlobal(at)))
            setColumnPicture(column, chosen->text().toStdString());
    });
    layout->addWidget(table_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ignore = new QPushButton(QStringLiteral("&Ignorar"), this);
    auto* save = new QPushButton(QStringLiteral("&Gravar"), this);
    auto* close = new QPushButton(QStringLiteral("&Fechar"), this);
    row->addWidget(ignore);
    row->addWidget(save);
    row->addWidget(close);
    layout->addLayout(row);
    connect(ignore, &QPushButton::clicked, this, [this] {
        ignored = true;
        // `this->` is needed, as plain `close` would name the button declared above.
        this->close();
    });
    connect(save, &QPushButton::clicked, this,
            [this] { QueueExport(queue_, format_, numbered_, fileName_, separator_, quote_, askFile); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // The save button reads this member when clicked, so a chooser assigned after construction
    // takes effect.
    askFile = [this](int& chosenFormat) {
        QString filter;
        QString name = QFileDialog::getSaveFileName(
            this, QStringLiteral("Informe o arquivo a criar"), {},
            QStringLiteral("Separado por Ponto e Vírgula (*.CSV);;Arquivo Texto Posicional (*.TXT)"), &filter);
        // Tells the formats apart by the first word of the filter text above, so the two must
        // change together. Whatever does not start with "Arquivo" counts as 1.
        chosenFormat = filter.startsWith(QStringLiteral("Arquivo")) ? 2 : 1;
        return name.toStdString();
    };
    fill();
    resize(720, 420);
    if (positionKnown)
        move(lastPosition);
}

// Writes every cell anew from the queue, never from the text on display, so changing pictures back
// and forth loses nothing. setItem takes ownership of the new item and deletes the one it
// replaces.
void DebugQueueWindow::fill()
{
    for (size_t r = 0; r < queue_.rows.size(); ++r)
        for (size_t c = 0; c < queue_.columns.size(); ++c) {
            // A row may have fewer cells than there are columns; the rest show as empty.
            std::string v = c < queue_.rows[r].size() ? queue_.rows[r][c] : std::string();
            const std::string& picture = pictures_[c];
            // The text pictures, the initial "@s50" and the menu's "@S50", cut the value to 50
            // bytes. Any other picture has the value read as a number first.
            std::string shown = picture == "@s50" || picture == "@S50" ? v.substr(0, 50)
                                                                        : formatPicture(Value(parseNumber(v)), picture);
            auto* item = new QTableWidgetItem(QString::fromStdString(shown));
            item->setTextAlignment(queue_.columns[c].text ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(int(r), int(c), item);
        }
}

void DebugQueueWindow::setColumnPicture(int column, const std::string& picture)
{
    if (column < 0 || size_t(column) >= pictures_.size())
        return;
    pictures_[size_t(column)] = picture;
    fill();
}

void DebugQueueWindow::closeEvent(QCloseEvent* event)
{
    // The buttons that end the viewer go through close() and so arrive here, which lets the next
    // viewer open in the same place.
    lastPosition = pos();
    positionKnown = true;
    QDialog::closeEvent(event);
}

void debugQueue(const QueueView& queue, int format, bool numbered, const std::string& fileName,
                const std::string& separator, const std::string& quote, QWidget* parent)
{
    // Checked on each call: where two queues are shown in a row, "&Ignorar" in the first keeps the
    // second from opening.
    if (ignored)
        return;
    DebugQueueWindow w(queue, format, numbered, fileName, separator, quote, parent);
    w.exec();
}

} // namespace qav::sqltools::ui
