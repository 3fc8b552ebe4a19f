#include <gtest/gtest.h>

#include "fake_host.h"
#include "streams/text_stream.h"

TEST(Program, CopiesPipeToBoth)
{
    fake_reset();
    fake_handle(0, HandleKind::PIPE, "abc\r\nxyz");
    fake_handle(1, HandleKind::DEVICE);
    EXPECT_EQ(fake_run_program({"wib", "log.txt"}), 0);
    EXPECT_EQ(fake_content(1), "abc\r\nxyz");
    EXPECT_EQ(fake.files["log.txt"], "abc\r\nxyz");
}
