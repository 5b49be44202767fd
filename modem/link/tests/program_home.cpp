/*
 * Gives a test a temporary program directory through the TWL_HOME variable. Enter and Leave both
 * change the variable first and then reset the cached lookup, so that the next lookup sees the
 * change. The destructor calls Leave while the directory still exists, since members are destroyed
 * after its body.
 */
#include "program_home.h"

#include "platform/paths.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

ProgramHome::~ProgramHome() {
    if (entered_)
        Leave();
}

void ProgramHome::Enter() {
    ASSERT_TRUE(home_.isValid());
    setenv("TWL_HOME", QFile::encodeName(home_.path()).constData(), 1);
    // The program directory is looked up once; forget the cached one.
    twl::ResetProgramDirForTests();
    entered_ = true;
}

void ProgramHome::Leave() {
    unsetenv("TWL_HOME");
    twl::ResetProgramDirForTests();
    entered_ = false;
}

void ProgramHome::Write(const char* name, const QByteArray& bytes) const {
    QFile f(dir() + QString::fromUtf8(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ProgramHome::Read(const char* name) const {
    QFile f(dir() + QString::fromUtf8(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
