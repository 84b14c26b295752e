// Time values, day numbers, dispatch shifts and their text forms.
//
// A time value is a signed 32-bit count of seconds since 1970 (UTC), broken
// down and printed in local time. A negative time cannot be broken down, and
// a result outside 0..INT32_MAX is -1. The current time comes from the
// process clock (clock.h).
//
// Day number: (year - 1990) * 380 + (month - 1) * 31 + (day - 1), every
// month taking 31 numbers, so 1990-01-01 is 0 and 2026-12-14 is 14034.
//
// Shift id: YYYYMMDD * 100 + n. n = 1 is the shift from 18:00 to 06:00,
// dated by the day on which it ends; n = 2 the shift from 06:00 to 18:00.
//
// The text functions hand out four 20-byte buffers of their own in turn
// (each thread has its own four): a text stays valid until the same
// function has been called four more times on that thread.
#pragma once

#include <cstdint>

int32_t GetCurTime();

// Seconds of the day of the time, and its day number into dayNum (which may
// be null); 0 and a day number of 0 for a time that cannot be broken down.
int32_t TimeToDayNum(int32_t time, int32_t* dayNum);
// The time of that local day and second of the day; -1 when both are 0.
int32_t DayNumToTime(int32_t dayNum, int32_t secondOfDay);

// For a negative time (-1 among them) the current time is taken.
int32_t GetShiftStartTime(int32_t time);
int32_t GetShiftId(int32_t time);
// A bound of a time window as a shift id: -1, no bound, stays -1 (where
// GetShiftId would take the current shift).
int32_t GetWindowShiftId(int32_t time);
// The start time of the shift; -1 for a month outside 1..12 or a day
// outside 1..31.
int32_t ShiftIdToTime(int32_t shiftId);

// Fields of the local time, -1 when the time cannot be broken down.
int32_t GetYear(int32_t time);  // the year minus 2000
int32_t GetMonth(int32_t time);
int16_t GetDay(int32_t time);
int16_t GetHour(int32_t time);
int16_t GetMinute(int32_t time);
int16_t GetSecond(int32_t time);

// The same local day at hour % 24:00:00; the same local hour at
// minute % 60, second 0. -1 when the time cannot be broken down.
int32_t SetHour(int32_t time, int16_t hour);
int32_t SetMinute(int32_t time, int16_t minute);

// "HH:MM:SS"; "XX:XX:XX" for a time of 0 or below.
const char* GetTimeText(int32_t time);
// "YYYY-MM-DD" when longForm is not 0, else "YY-MM-DD"; "XX/XX/XX" for a
// time of 0 or below.
const char* GetDateText(int32_t time, int16_t longForm);
// The long date, the separator and the time: 19 characters.
const char* GetDateTimeText(int32_t time, char separator);

// Year, month, day, hour, minute and second, in that order, separated by
// any of " \t\\/=,T-:"; a year below 100 is 20YY. Out-of-range fields are
// normalised, not rejected. -1 when fewer than six numbers are given.
int32_t ParseDateTime(const char* text);
