// Marking the month grid with the law's national holidays against marking
// it with syuku.dat alone (the designed cost, measured in the same run):
// every month from 1955 to 2027, both ways interleaved, best of several
// rounds. Target: the law's marking <= 1.2 x the holiday file's alone.
// Exits 1 when the target is missed.
#include "common/calendarrules.h"

#include <QDate>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace kv;

namespace {

using Clock = std::chrono::steady_clock;

HolidayTable shippedTable()
{
    const char *lines[][3]
        = {{"1", "1", "元日"},       {"2", "11", "建国記念の日"}, {"2", "23", "天皇誕生日"}, {"4", "29", "昭和の日"},
           {"5", "3", "憲法記念日"}, {"5", "4", "みどりの日"},    {"5", "5", "こどもの日"},  {"8", "11", "山の日"},
           {"11", "3", "文化の日"},  {"11", "23", "勤労感謝の日"}};
    HolidayTable t;
    for (const auto &l : lines)
        t.append(Holiday{qint16(atoi(l[0])), qint16(atoi(l[1])), QString::fromUtf8(l[2])});
    return t;
}

double markAllMonths(const HolidayTable &table, HolidayRules rules, int &sink)
{
    const auto from = Clock::now();
    for (int y = 1955; y <= 2027; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const MonthGrid g = MonthGridMarks(ScheduleView::MonthlyPanel, y, m, table, QStringLiteral("0111110"),
                                               QDate(2026, 9, 1), rules);
            sink += g.cells[20].kinds;
        }
    }
    return std::chrono::duration<double>(Clock::now() - from).count();
}

} // namespace

int main()
{
    const HolidayTable table = shippedTable();
    int sink = 0;
    double file = 1e9;
    double law = 1e9;
    for (int round = 0; round < 40; ++round) {
        file = std::min(file, markAllMonths(table, HolidayRules::FileOnly, sink));
        law = std::min(law, markAllMonths(table, HolidayRules::NationalLaw, sink));
    }
    const double grids = 73 * 12;
    const double ratio = law / file;
    std::printf("month grid, syuku.dat alone (floor): %.2f us\n", file / grids * 1e6);
    std::printf("month grid, law's holidays:          %.2f us  (%.2f x floor; target <= 1.2)\n", law / grids * 1e6,
                ratio);
    std::printf("(%d)\n", sink & 1);
    return ratio <= 1.2 ? 0 : 1;
}
