#pragma once
// Month arithmetic and texts of the arena's events calendar (weeks start on Monday).
#include <string>

namespace calendar {

int daysInMonth(int year, int month);
// Weekday of the month's first day, Monday = 0.
int firstWeekdayOffset(int year, int month);
// "YYYY-MM-DD".
std::string dateText(int year, int month, int day);
// Both ends non-empty and start <= date <= end as texts (so a time of day after a date counts).
bool covers(const std::string& startDate, const std::string& endDate, const std::string& date);
// Empty for a month outside 1..12; unknown languages use German.
std::string monthName(const std::string& language, int month);
std::string weekdayName(const std::string& language, int column);
// One month forwards (+1) or backwards (-1), wrapping the year.
void stepMonth(int& year, int& month, int direction);

} // namespace calendar
