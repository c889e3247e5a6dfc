/*
 * Works out what a month calendar needs: the length of a month, the column it starts in, names in
 * six languages and dates as text. Months count from 1 and weekday columns from 0 for Monday,
 * which ties firstWeekdayOffset to the weekday names. Dates are compared as text, so covers relies
 * on the format dateText writes. The functions keep no state; stepMonth changes the caller's year
 * and month.
 */
#include "arena/hud/settings/calendar_dates.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace calendar {

namespace {

struct LanguageNames {
    std::string_view code;
    std::array<const char*, 12> months;
    std::array<const char*, 7> weekdays;
};

const LanguageNames kNames[] = {
    {"en", {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"}},
    {"es", {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"},
     {"Lu", "Ma", "Mi", "Ju", "Vi", "Sa", "Do"}},
    {"tr", {"Ocak", "Şubat", "Mart", "Nisan", "Mayıs", "Haziran", "Temmuz", "Ağustos", "Eylül", "Ekim", "Kasım", "Aralık"},
     {"Pt", "Sa", "Ça", "Pe", "Cu", "Ct", "Pz"}},
    {"fr", {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"},
     {"Lu", "Ma", "Me", "Je", "Ve", "Sa", "Di"}},
    {"ru", {"январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь", "октябрь", "ноябрь", "декабрь"},
     {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"}},
    {"de", {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November", "Dezember"},
     {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"}},
};

const LanguageNames& namesFor(const std::string& language) {
    for (const LanguageNames& n : kNames)
        if (n.code == language) return n;
    // An unknown language gets the German names, found by position, so the order of kNames
    // matters.
    return kNames[5];
}

} // namespace

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 30;
    // 2000 and 2024 have 29 days in February, 1900 has 28.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return kDays[month - 1];
}

int firstWeekdayOffset(int year, int month) {
    static constexpr int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 1 || month > 12) return 0;
    // January and February count with the year before, so a leap day takes effect only from March.
    int y = month < 3 ? year - 1 : year;
    const int sunday0 = ((y + y / 4 - y / 100 + y / 400 + kOffsets[month - 1] + 1) % 7 + 7) % 7;
    // Turns Sunday as 0 into Monday as 0. February 2024 gives 2517 % 7 = 4, a Thursday, so column
    // 3.
    return (sunday0 + 6) % 7;
}

std::string dateText(int year, int month, int day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

bool covers(const std::string& startDate, const std::string& endDate, const std::string& date) {
    // Both ends are included. Text order equals date order only because the year comes first and
    // the parts are padded with zeros.
    return !startDate.empty() && !endDate.empty() && startDate <= date && date <= endDate;
}

std::string monthName(const std::string& language, int month) {
    if (month < 1 || month > 12) return {};
    return namesFor(language).months[static_cast<size_t>(month - 1)];
}

std::string weekdayName(const std::string& language, int column) {
    if (column < 0 || column > 6) return {};
    return namesFor(language).weekdays[static_cast<size_t>(column)];
}

void stepMonth(int& year, int& month, int direction) {
    // A direction of 0 also steps forward.
    month += direction < 0 ? -1 : 1;
    if (month < 1) {
        month = 12;
        --year;
    } else if (month > 12) {
        month = 1;
        ++year;
    }
}

} // namespace calendar
