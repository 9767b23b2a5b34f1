#include "calc/ui/PeriodText.h"

#include <QDate>
#include <QLabel>
#include <mutex>

#include "data/Globals.h"
#include "runtime/DateTime.h"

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
        std::lock_guard lock(globalsMutex());
        fromDay = GLO().AbDatum__Date;
        toDay = GLO().BisDatum__Date;
    }
    fromLabel->setText(periodDateText(fromDay));
    toLabel->setText(periodDateText(toDay));
}

} // namespace qav::calc::ui
