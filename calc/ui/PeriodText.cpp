/*
 * Copies the evaluation period out of the shared globals, shows it as dates in two labels, and
 * tells the user when its two days bound no period to run on.
 */
#include "calc/ui/PeriodText.h"

#include <QDate>
#include <QLabel>
#include <mutex>

#include "data/Globals.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"

namespace qav::calc::ui {

QString periodDateText(int32_t day)
{
    if (day == 0)
        return {};
    int y = 0, m = 0, d = 0;
    splitDate(day, y, m, d);
    return QDate(y, m, d).toString(QStringLiteral("dd.MM.yyyy"));
}

void showEvaluationPeriod(QLabel* fromLabel, QLabel* toLabel, int32_t& fromDay, int32_t& toDay)
{
    {
        // One lock covers both reads, so the two days belong to the same period; it is released
        // before the labels are touched.
        std::lock_guard lock(globalsMutex());
        fromDay = GLO().AbDatum__Date;
        toDay = GLO().BisDatum__Date;
    }
    fromLabel->setText(periodDateText(fromDay));
    toLabel->setText(periodDateText(toDay));
}

bool periodRunnable(int32_t fromDay, int32_t toDay, const char* caption)
{
    if (boundsPeriod(fromDay, toDay))
        return true;
    Message("Der Auswerte-Zeitraum hat keinen Anfang oder kein Ende, oder er endet vor seinem Beginn: "
            "bitte wählen Sie ihn neu.",
            caption, Icon::Exclamation);
    return false;
}

} // namespace qav::calc::ui
