// The main of every test program: the tree's paths are known to each test as
// TWL_SOURCE_DIR and TWL_BINARY_DIR (the environment may override them).
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("TWL_SOURCE_DIR", TWL_TEST_SOURCE_DIR, 0);
    setenv("TWL_BINARY_DIR", TWL_TEST_BINARY_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
