#pragma once
// The evaluation period as the calculation and bonus windows show it.
#include <QString>
#include <cstdint>

class QLabel;

namespace qav::calc::ui {

// A day number as "dd.MM.yyyy"; empty for 0.
QString periodDateText(int32_t day);

// Takes the current evaluation period (GLO:AbDatum__Date, GLO:BisDatum__Date) into
// fromDay and toDay and shows both dates in the labels.
void showEvaluationPeriod(QLabel* fromLabel, QLabel* toLabel, int32_t& fromDay, int32_t& toDay);

// False, after saying so under the caption, when the two days bound no period a run can
// evaluate (a start or an end missing, the start after the end).
bool periodRunnable(int32_t fromDay, int32_t toDay, const char* caption);

} // namespace qav::calc::ui
