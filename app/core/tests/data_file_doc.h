#pragma once
// The data file tests' document: its saved roots and their file image.

#include "app/core/data_file.h"

#include <gtest/gtest.h>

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

}  // namespace data_file_doc
