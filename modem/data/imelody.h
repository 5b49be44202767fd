#pragma once
// iMelody tunes played through the external synthesizer "tunesmith", which
// sits in the program directory and renders an iMelody file to a WAV file
// that the program's sound player then plays.
//
// All of it runs on the calling thread; rendering blocks it for at most the
// synthesizer's time limit.

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// How long the synthesizer may run before it is stopped and the rendering
// counts as failed.
constexpr std::chrono::milliseconds kSynthesizerTimeLimit{20000};

// Plays an iMelody file: the path must be at least 5 characters long and end
// in "imy" (case-sensitive). True when the tune is playing.
bool PlayImelodyFile(const QString& path, uint8_t header, bool loop);

// Plays tune bytes: patches the header when header > 0, renders them with the
// synthesizer and starts the sound player, looping when asked. True when the
// sound player has started the tune. The temporary tune and WAV files are
// removed before the call returns.
bool PlayImelodyText(const char* tune, size_t count, uint8_t header, bool loop);

// Removes the tune's COMPOSER line (the first line that starts with the field
// name, when it ends in a line feed) and inserts "COMPOSER:t(<header>)\r\n"
// after its FORMAT line (likewise the first line starting with the name).
// The text counts up to its first zero byte. False when there is no FORMAT
// line ended by a line feed (the COMPOSER line is removed all the same).
bool PatchImelodyHeader(std::string& tune, uint8_t header);

// Runs the synthesizer on the tune file and answers the WAV file it wrote in
// wavPath: a new file in the per-user temporary directory, which the caller
// removes when done. False, with no file left, when the synthesizer is
// missing, fails, does not end within the time limit or writes no valid WAV.
bool ImelodyToWav(const QString& tunePath, QString& wavPath,
                  std::chrono::milliseconds timeLimit = kSynthesizerTimeLimit);

// Stops whatever the program's sound player plays.
void StopSound();
