/*
 * Shows one month as a grid of day cells and lets the user pick a date by click, key or spin box.
 * Dates are day numbers: start_ is the date the window opened with, current_ the marked day, date_
 * the result. Keys and spin boxes change month_, year_ and current_ through setCurrent or
 * showMonth, and both end in fill, which redraws everything from these fields. Whatever closes the
 * window sets date_ before calling finish, since CalendarDialog reads it once run has returned.
 */
#include "shell/CalendarDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "ui/FixedColours.h"

namespace qav::shell {

namespace {
QIcon todayIcon()
{
    // The picture "DATE.ICO" when it is there, else a small calendar sheet.
    QIcon file(QStringLiteral("DATE.ICO"));
    // An icon made from a file name does not report a missing file; an empty list of sizes shows
    // that no picture could be read.
    if (!file.availableSizes().isEmpty())
        return file;
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(ui::colours::iconLine);
    p.setBrush(ui::colours::white);
    p.drawRect(1, 2, 13, 12);
    p.fillRect(2, 3, 12, 3, ui::colours::iconSheetTop);
    p.fillRect(6, 8, 4, 4, ui::colours::iconSheetMark);
    return QIcon(pm);
}
} // namespace

QString germanMonthName(int month)
{
    static const char* names[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                  "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

CalendarWindow::CalendarWindow(ui::ContextRef context, int32_t date, int32_t y, QWidget* parent)
    : ui::Window("CalendarDialog", context, parent), y_(y)
{
    setKeepsGeometry(false);
    // A date of 0 or less opens on today, and start_ keeps that replacement: cancelling then hands
    // back today, not the 0 passed in.
    start_ = date > 0 ? date : today();
    date_ = start_;
    current_ = start_;
    month_ = month(start_);
    year_ = year(start_);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    const char* week[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    for (int c = 0; c < 7; ++c) {
        auto* head = new QLabel(QString::fromLatin1(week[c]), this);
        head->setAlignment(Qt::AlignCenter);
        grid->addWidget(head, 0, c);
    }
    int cellWidth = fontMetrics().horizontalAdvance(QStringLiteral("000")) + 14;
    // 37 cells hold the longest case, a month of 31 days whose first falls on a Sunday: six empty
    // cells and then 31 days.
    for (int i = 0; i < kCells; ++i) {
        auto* cell = new QToolButton(this);
        cell->setAutoRaise(true);
        cell->setCheckable(true);
        cell->setFocusPolicy(Qt::NoFocus);
        cell->setMinimumWidth(cellWidth);
        cell->installEventFilter(this);
        connect(cell, &QToolButton::clicked, this, [this, cell] {
            bool ok = false;
            int day = cell->text().toInt(&ok);
            if (ok)
                choose(day);
            else
                cell->setChecked(false);
        });
        grid->addWidget(cell, 1 + i / 7, i % 7);
        cells_[size_t(i)] = cell;
    }
    layout->addLayout(grid);

    auto* row = new QHBoxLayout;
    today_ = new QToolButton(this);
    today_->setIcon(todayIcon());
    today_->setToolTip(QStringLiteral("zum Tag springen"));
    auto* monthLabel = new QLabel(QStringLiteral("Monat"), this);
    monthSpin_ = new QSpinBox(this);
    monthSpin_->setRange(0, 13); // 0 and 13 roll over into the neighbouring year
    monthSpin_->setToolTip(QStringLiteral("Monat ändern"));
    auto* yearLabel = new QLabel(QStringLiteral("Jahr"), this);
    yearSpin_ = new QSpinBox(this);
    yearSpin_->setRange(1, 9999);
    yearSpin_->setToolTip(QStringLiteral("Jahr ändern"));
    monthLabel->setBuddy(monthSpin_);
    yearLabel->setBuddy(yearSpin_);
    row->addWidget(today_);
    row->addStretch(1);
    row->addWidget(monthLabel);
    row->addWidget(monthSpin_);
    row->addWidget(yearLabel);
    row->addWidget(yearSpin_);
    layout->addLayout(row);

    connect(today_, &QToolButton::clicked, this, [this] {
        int32_t t = today();
        month_ = month(t);
        year_ = year(t);
        setCurrent(t);
    });
    connect(monthSpin_, &QSpinBox::valueChanged, this, [this](int m) {
        if (!filling_)
            showMonth(m, year_);
    });
    connect(yearSpin_, &QSpinBox::valueChanged, this, [this](int y) {
        if (!filling_)
            showMonth(month_, y);
    });
    // A typed month or year counts when editing ends (Enter, leaving the box), not at
    // every keystroke: "2025" would otherwise be refused at its "2".
    monthSpin_->setKeyboardTracking(false);
    yearSpin_->setKeyboardTracking(false);
    for (QWidget* w : {static_cast<QWidget*>(monthSpin_), static_cast<QWidget*>(yearSpin_),
                       static_cast<QWidget*>(today_)})
        w->installEventFilter(this);
    fill();
}

bool CalendarWindow::init()
{
    // adjustSize comes first because the upward case needs the final height. For y_ = 100 the top
    // is 130; for y_ = -400 and a height of 200 it is 400 - 200 - 5 = 195. With 0 the window stays
    // where it is.
    adjustSize();
    if (y_ != 0) {
        int top = y_ > 0 ? y_ + 30 : -y_ - height() - 5;
        move(x(), top);
    }
    return true;
}

int CalendarWindow::daysShown() const { return daysInMonth(year_, month_); }

void CalendarWindow::fill()
{
    // The setValue calls below emit valueChanged. Without this flag the slots would call showMonth
    // from inside fill, which puts current_ on the 1st: a step from 1 March back to 28 February
    // would end on 1 February.
    filling_ = true;
    setWindowTitle(germanMonthName(month_) + QLatin1Char(' ') + QString::number(year_));
    monthSpin_->setValue(month_);
    yearSpin_->setValue(year_);
    int32_t first = makeDate(year_, month_, 1);
    // dayOfWeek counts Sunday as 0, so adding 6 modulo 7 turns Monday into 0 and Sunday into 6. A
    // month starting on a Wednesday (3) has offset 2: cells 0 and 1 stay empty and cell 2 gets 2 -
    // 2 + 1 = day 1.
    int offset = (dayOfWeek(first) + 6) % 7; // Monday first
    int days = daysShown();
    for (int i = 0; i < kCells; ++i) {
        QToolButton* cell = cells_[size_t(i)];
        int day = i - offset + 1;
        bool filled = day >= 1 && day <= days;
        cell->setText(filled ? QString::number(day) : QString());
        int32_t cellDate = filled ? makeDate(year_, month_, day) : 0;
        // The starting date in blue and bold, every other day in black.
        bool isStart = filled && cellDate == start_;
        QFont f = cell->font();
        // Both weights are set because the buttons are reused: the bold of the starting date would
        // otherwise stay on its cell when another month is shown.
        f.setWeight(isStart ? QFont::Weight(700) : QFont::Weight(400));
        cell->setFont(f);
        ui::setPair(cell, isStart ? ui::colours::calendarStartDay() : ui::colours::calendarDay());
        cell->setChecked(filled && cellDate == current_);
        cell->setEnabled(filled);
    }
    filling_ = false;
}

// Returns false and changes nothing for a year after 1800. Otherwise month, marked day and result
// become 1 January 1801, and true tells showMonth to skip its own update. fill runs before the
// message, so the cells already hold the new month while it is open.
bool CalendarWindow::refuseEarlyYear()
{
    if (year_ > 1800)
        return false;
    year_ = 1801;
    month_ = 1;
    current_ = makeDate(1801, 1, 1);
    date_ = current_;
    fill();
    Beep();
    Message("You can not use the calendar for|dates before the year 1801", "Ilegal date", Icon::Exclamation, BtnOk);
    return true;
}

void CalendarWindow::setCurrent(int32_t date)
{
    if (date <= 0) {
        // Before the first day there is: the calendar's lower limit.
        year_ = 1800;
        refuseEarlyYear();
        return;
    }
    // Month and year follow from the date, so a step by days crosses month ends by itself: 31
    // January + 1 shows February with the 1st marked.
    current_ = date;
    month_ = month(date);
    year_ = year(date);
    fill();
}

void CalendarWindow::showMonth(int m, int y)
{
    // A month below 1 is December of the year before, above 12 January of the year after.
    while (m < 1) {
        // One month back from January 2025 arrives as m = 0 and becomes December 2024; 13 becomes
        // January of the next year. The loops also carry steps of more than twelve months.
        m += 12;
        --y;
    }
    while (m > 12) {
        m -= 12;
        ++y;
    }
    month_ = m;
    year_ = y;
    if (refuseEarlyYear())
        return;
    current_ = makeDate(year_, month_, 1);
    fill();
}

void CalendarWindow::moveDays(int days) { setCurrent(current_ + days); }
void CalendarWindow::moveMonths(int months) { showMonth(month_ + months, year_); }
void CalendarWindow::moveYears(int years) { showMonth(month_, year_ + years); }

void CalendarWindow::choose(int day)
{
    date_ = makeDate(year_, month_, day);
    finish(ui::Response::Completed);
}

void CalendarWindow::reject()
{
    // date_ can differ from start_ by now, because refuseEarlyYear writes it too.
    date_ = start_;
    finish(ui::Response::Cancelled);
}

bool CalendarWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        reject();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter in a spin box first ends its editing; only an unchanged box closes.
        auto* spin = qobject_cast<QSpinBox*>(watched);
        if (spin && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // A month or year that cannot be read (an emptied box) closes nothing: the box
            // keeps the focus for the user to correct.
            if (!spin->hasAcceptableInput()) {
                Beep();
                return true;
            }
            // interpretText takes over the typed text and emits valueChanged if the value changes,
            // so showMonth has already run when the values are compared. That Enter is then used
            // up; with the box unchanged it goes on to handleKey, which closes the window.
            int before = spin->value();
            spin->interpretText();
            if (spin->value() != before)
                return true;
        }
        // The filter sees a key before the watched widget does, so arrow and Page keys in a spin
        // box move the calendar instead of stepping the box.
        if (handleKey(key))
            return true;
    }
    return ui::Window::eventFilter(watched, event);
}

void CalendarWindow::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event))
        ui::Window::keyPressEvent(event);
}

void CalendarWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        reject();
    else
        ui::Window::mousePressEvent(event);
}

// Shared by eventFilter and keyPressEvent; true means the key was used and must not be passed on.
bool CalendarWindow::handleKey(QKeyEvent* key)
{
    {
        switch (key->key()) {
        case Qt::Key_Escape: reject(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            date_ = current_;
            finish(ui::Response::Completed);
            return true;
        case Qt::Key_PageUp: moveYears(-1); return true;
        case Qt::Key_PageDown: moveYears(1); return true;
        case Qt::Key_Up: moveMonths(-1); return true;
        case Qt::Key_Down: moveMonths(1); return true;
        case Qt::Key_Left: moveDays(-1); return true;
        case Qt::Key_Right: moveDays(1); return true;
        default: break;
        }
    }
    return false;
}

void CalendarDialog(int32_t& date, int32_t y, QWidget* parent)
{
    CalendarWindow w(data::threadContext(), date, y, parent);
    w.run();
    date = w.date();
}

} // namespace qav::shell
