#pragma once
// The data file tests' document: its saved roots and their file image, and
// the files they load.

#include "app/core/data_file.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace data_file_doc {

struct Doc {
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    NameIndex index;
    bool downloadComplete = true;
    DataFileRoots roots{&sms, &cb, &pbk, &table, &index, &downloadComplete};
};

// What WriteStore writes of the roots.
inline std::string Image(Doc& d) {
    std::ostringstream out;
    WriteStore(out, d.roots);
    EXPECT_TRUE(out);
    return out.str();
}

// Writes bytes to a new file at path: a file cut to nothing and written
// again is flushed to the disk when closed (ext4 guards a replacement by
// truncation so), which would cost the sweeps that write thousands of
// damaged files most of their time.
inline void WriteFile(const QString& path, const std::string& bytes) {
    std::remove(path.toStdString().c_str());
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

}  // namespace data_file_doc
