#pragma once
// A program directory of the test's own: while entered, TWL_HOME names a
// fresh temporary directory, so the settings files the code reads and writes
// (config.ini and the like) are the test's and never the user's.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class ProgramHome {
public:
    ProgramHome() = default;
    ~ProgramHome();  // leaves when still entered
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

    // Points TWL_HOME here; a fatal test failure when the directory could
    // not be made.
    void Enter();
    // Unsets TWL_HOME again.
    void Leave();

    QString dir() const { return home_.path() + u'/'; }
    // Writes (or replaces) a file in the directory; a fatal test failure
    // when it cannot.
    void Write(const char* name, const QByteArray& bytes) const;
    // A file's bytes, "<missing>" when it cannot be read.
    QByteArray Read(const char* name) const;

private:
    QTemporaryDir home_;
    bool entered_ = false;
};
