#include "shell/ActionsPerformed.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/ScreenPlacement.h"
#include "runtime/widgets/FramePlacement.h"
#include "shell/WaitCursor.h"

namespace qav::shell {

namespace {
constexpr size_t kStatementWidth = 150; // characters of a statement the sheet shows
constexpr int kStepsPerTick = 6;        // growth steps done at each timer tick
} // namespace

ActionsPerformedWindow::ActionsPerformedWindow(data::StructureUpdateReport report, QWidget* parent)
    : ui::Window("ActionsPerformed", ui::ContextRef(data::threadContext()), parent), report_(std::move(report))
{
    setWindowTitle(QStringLiteral("Actions performed"));
    setKeepsGeometry(false);
    auto* layout = new QVBoxLayout(this);
    sheet_ = new QTabWidget(this);

    structures_ = new QTableWidget(int(report_.structures.size()), 8, this);
    structures_->setHorizontalHeaderLabels({QStringLiteral("Table"), QStringLiteral("Label"),
                                            QStringLiteral("Field name"), QStringLiteral("Type"),
                                            QStringLiteral("Size"), QStringLiteral("Places"),
                                            QStringLiteral("Created as"), QStringLiteral("Identity")});
    structures_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    structures_->setSelectionBehavior(QAbstractItemView::SelectRows);
    structures_->verticalHeader()->setVisible(false);
    structures_->setAlternatingRowColors(true);
    for (int r = 0; r < int(report_.structures.size()); ++r) {
        const data::StructureRow& row = report_.structures[size_t(r)];
        const QString cells[] = {QString::fromStdString(row.table),      QString::fromStdString(row.label),
                                 QString::fromStdString(row.fieldName),  QString::fromStdString(row.fieldType),
                                 QString::number(row.size),              QString::number(row.places),
                                 QString::fromStdString(row.createdType), row.identity ? QStringLiteral("1")
                                                                                       : QStringLiteral("0")};
        for (int c = 0; c < 8; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == 4 || c == 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else if (c == 7)
                item->setTextAlignment(Qt::AlignCenter);
            structures_->setItem(r, c, item);
        }
    }
    structures_->resizeColumnsToContents();
    // The type created is the widest text to come; it takes the room that is left.
    structures_->horizontalHeader()->setSectionResizeMode(6, QHeaderView::Stretch);
    sheet_->addTab(structures_, QStringLiteral("Structures"));

    sqlSent_ = new QListWidget(this);
    sqlSent_->setProperty("qavNoTranslate", true);
    for (const std::string& sql : report_.sqlSent)
        sqlSent_->addItem(QString::fromStdString(std::string(cutToChars(sql, kStatementWidth))));
    sheet_->addTab(sqlSent_, QStringLiteral("SQL sent"));
    layout->addWidget(sheet_, 1);

    auto* buttons = new QHBoxLayout;
    script_ = new QPushButton(QStringLiteral("Script to Clipboard"), this);
    script_->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(script_);
    layout->addLayout(buttons);
    connect(script_, &QPushButton::clicked, this, &ActionsPerformedWindow::copyScript);

    grow_ = new QTimer(this);
    grow_->setInterval(0);
    connect(grow_, &QTimer::timeout, this, &ActionsPerformedWindow::growStep);
}

bool ActionsPerformedWindow::growing() const { return grow_->isActive(); }

void ActionsPerformedWindow::opened()
{
    // From a small window in the middle, position -1 and size +2 per step: first across,
    // then down, until the window's frame stands at 1 inside the available area. The steps
    // follow the frame's rectangle kept here, never the geometry the window reports: that
    // comes back from the window manager late and would send the growth back and forth.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    target_ = area.adjusted(1, 1, -1, -1);
    frame_ = qav::placeFrame(target_, qav::frameMarginsOf(this), minimumSizeHint(), std::nullopt);
    // Each step, and once more when the window manager's frame comes, places the window
    // so that its frame covers that rectangle.
    if (!placement_)
        placement_ = new qav::FramePlacement(this, [this](const qav::ScreenAreas&, const QMargins&) { return frame_; });
    placement_->place();
    grow_->start();
}

void ActionsPerformedWindow::growStep()
{
    for (int i = 0; i < kStepsPerTick; ++i) {
        if (frame_.left() > target_.left())
            frame_.adjust(-1, 0, 1, 0);
        else if (frame_.top() > target_.top())
            frame_.adjust(0, -1, 0, 1);
        else
            break;
    }
    frame_ = qav::placeFrame(target_, QMargins(), frame_.size(), frame_.topLeft());
    placement_->place();
    if (frame_.left() <= target_.left() && frame_.top() <= target_.top())
        grow_->stop();
}

void ActionsPerformedWindow::copyScript()
{
    QApplication::clipboard()->setText(QString::fromStdString(data::structureScript(report_)));
    Message("Script is in your Windows clipboard now.", "Actions performed", Icon::Information);
}

void showActionsPerformed(const data::StructureUpdateReport& report)
{
    NormalCursorWhileAsking normalCursor;
    ActionsPerformedWindow w(report);
    w.run();
}

} // namespace qav::shell
