// syuku.dat as any bytes: at most 30 days, each with a name of at most 20
// characters, and the questions the views ask answer without fault.

#include "fuzzcheck.h"

#include "common/calendarrules.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file = fuzz::input(data, size);
    const HolidayTable table = ParseHolidayTable(file);
    KV_CHECK(table.size() <= kMaxHolidays);
    KV_CHECK(table.size() <= splitLines(file).size());
    for (const Holiday &h : table) {
        KV_CHECK(h.day != 0);
        KV_CHECK(h.name.size() <= kHolidayNameLength);
    }
    const QString dir = fuzz::folder();
    fuzz::put(dir + QStringLiteral("/syuku.dat"), file);
    const HolidayTable loaded = LoadHolidayTable(dir);
    KV_CHECK(loaded.size() == table.size());
    for (qsizetype i = 0; i < table.size(); ++i)
        KV_CHECK(loaded[i].month == table[i].month && loaded[i].day == table[i].day && loaded[i].name == table[i].name);

    for (const Holiday &h : table) {
        const QDate d(2026, h.month, h.day);
        if (!d.isValid())
            continue;
        KV_CHECK(IsHoliday(table, 2026, d));
        if (IsVernalEquinox(d))
            KV_CHECK(HolidayName(table, d) == VernalEquinoxName());
        HolidayName(table, d, HolidayRules::NationalLaw);
    }
    return 0;
}
