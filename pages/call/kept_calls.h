#pragma once
// The calls the program keeps itself for a modem that keeps no list of a
// kind (it refuses AT+CPBS="MC", "RC" or "LD"): a text file in the program
// directory, so that they last across a restart as a list on the modem
// does. One line per call, newest first within its list:
//   <storage> TAB <number> TAB <year> <month> <day> <hour> <minute> <second>
// with the record's time fields as stored (year 0: no time). A line that
// does not read so is left out.

#include <QString>

#include <array>
#include <vector>

class PhoneBookItem;

// The calls of each list (missed, received, dialled), newest first; empty
// lists when the file is missing or unreadable.
std::array<std::vector<PhoneBookItem>, 3> LoadKeptCalls(const QString& path);

// Replaces the file with these lists; false when it could not be written
// (the old file then stays whole).
bool SaveKeptCalls(const QString& path, const std::array<std::vector<PhoneBookItem>, 3>& lists);
