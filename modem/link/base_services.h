#pragma once
// The small services every part of the program uses: the ini files beside the
// program (config.ini unless a file is named), the Windows version class, the
// program directory and the text conversions of the AT link.
//
// The ini functions follow the Windows private-profile rules (platform/ini.h)
// and return what those calls return. A file argument names a file in the
// program directory; a null or empty one means "config.ini".

#include <QString>

#include <string>

// The full path of a file beside the program; empty when the program
// directory is unknown.
QString GetConfigPath(const QString& file = QString());

// The config.ini the program ships (set by the application at start-up;
// empty: none). What it holds is the program's, not the user's: its keys are
// read from it and the user's copy only adds what the user sets.
void SetShippedConfigPath(const QString& path);
QString ShippedConfigPath();

int GetConfigInt(const QString& section, const QString& key, int def,
                 const QString& file = QString());

// Copies the value (or the default, empty when null) into out, at most
// bufferChars - 1 characters; returns the number of characters copied.
int GetConfigString(const QString& section, const QString& key, const QString& def, QString& out,
                    int bufferChars, const QString& file = QString());

// The value read as text (at most 31 characters) and scanned as a signed
// decimal number; the default when the key is missing, empty, or does not
// start with a number (after blanks and a sign).
qint64 GetConfigInt64(const QString& section, const QString& key, qint64 def,
                      const QString& file = QString());

bool WriteConfigInt(const QString& section, const QString& key, int value,
                    const QString& file = QString());

// A null key removes the whole section; a null value removes the key.
bool WriteConfigString(const QString& section, const QString& key, const QString& value,
                       const QString& file = QString());

bool WriteConfigInt64(const QString& section, const QString& key, qint64 value,
                      const QString& file = QString());

// 1 Windows 2000, 2 XP/2003, 3 Vista, 4 Windows 7, 5 Windows 8, 0 other;
// taken from config.ini [software] OSVersion (default "6.1").
int GetWindowsVersionClass();

// The program directory with its trailing '/'; empty when it cannot be found.
QString ModuleDir();

// The low byte of every UTF-16 unit, in order (no code page): how numbers,
// PINs and other ASCII arguments become AT command text.
std::string NarrowCString(const QString& s);

// Four lowercase hexadecimal digits per UTF-16 unit ("UCS2" text).
std::string EncodeUCS2txt(const QString& s);

// "UCS2" text back to UTF-16, four digits per unit; a trailing group of fewer
// than four characters is ignored. When any digit is not hexadecimal the input
// is returned as Latin-1 text, so a reply that was not UCS2 still reads.
QString DecodeUCS2txt(const std::string& hex);

// 0..15 for '0'-'9', 'a'-'f', 'A'-'F'; -1 for any other character.
int HexDigitValue(char c);
