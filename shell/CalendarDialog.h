#pragma once
// The calendar date picker: one month of day cells under the week header "Mo" … "So",
// with spin boxes for month and year and a button that jumps to today.
//
// Keys: Escape (or the right mouse button) puts the starting date back and closes;
// Enter closes with the current date; Page up/down: year -/+ 1; Up/Down: month -/+ 1
// (the current date becomes the 1st of the shown month); Left/Right: the current date
// -/+ 1 day, into the neighbouring month when needed. A click on a day closes with it.
// Years up to 1800 are refused: the date becomes 1 January 1801 with a message.
#include <QString>
#include <array>
#include <cstdint>

#include "ui/Window.h"

class QLabel;
class QSpinBox;
class QToolButton;

namespace qav::shell {

class CalendarWindow : public ui::Window {
    Q_OBJECT
public:
    static constexpr int kCells = 37;

    // date: the date to show (0: today); y: vertical place (> 0 below y, < 0 above -y).
    CalendarWindow(ui::ContextRef context, int32_t date, int32_t y, QWidget* parent = nullptr);

    // The chosen date (the starting date when the window was left without a choice).
    int32_t date() const { return date_; }
    int32_t startDate() const { return start_; }
    int32_t currentDate() const { return current_; }
    int shownMonth() const { return month_; }
    int shownYear() const { return year_; }
    // The cell of each day of the shown month: its number, or empty.
    QToolButton* cell(int index) const { return cells_[size_t(index)]; }
    QSpinBox* monthSpin() const { return monthSpin_; }
    QSpinBox* yearSpin() const { return yearSpin_; }
    QToolButton* todayButton() const { return today_; }
    // Days the shown month has (filled cells).
    int daysShown() const;

    // Moves the current date (as the keys do).
    void moveDays(int days);
    void moveMonths(int months);
    void moveYears(int years);
    void showMonth(int month, int year);

protected:
    bool init() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void reject() override;

private:
    void fill();
    void setCurrent(int32_t date);
    void choose(int day);
    bool refuseEarlyYear();
    bool handleKey(QKeyEvent* key);

    int32_t start_ = 0;
    int32_t current_ = 0;
    int32_t date_ = 0;
    int month_ = 1;
    int year_ = 1801;
    int32_t y_ = 0;
    bool filling_ = false;
    std::array<QToolButton*, kCells> cells_{};
    QSpinBox* monthSpin_;
    QSpinBox* yearSpin_;
    QToolButton* today_;
};

// The procedure: shows the calendar modally; date (in and out) as a day number.
void CalendarDialog(int32_t& date, int32_t y, QWidget* parent = nullptr);

// German month name ("Januar" … "Dezember").
QString germanMonthName(int month);

} // namespace qav::shell
