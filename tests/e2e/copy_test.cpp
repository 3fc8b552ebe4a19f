// The real binary, end to end: real pipes, files and faults.
#include <gtest/gtest.h>

#include "run_wib.h"

TEST(Copy, CrLfInBothOutputs)
{
    TempDir dir;
    const WibRun run = run_wib({.args = {dir.path("log.txt")}, .input = "abc\r\nxyz"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "abc\r\nxyz");
    EXPECT_EQ(read_file(dir.path("log.txt")), "abc\r\nxyz");
}
