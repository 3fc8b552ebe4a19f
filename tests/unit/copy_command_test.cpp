// The command over the fake host: argument rules, messages, exit statuses
// and how each failure ends the copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dos_text.h"
#include "fake_host.h"

namespace {

constexpr int OUT = 1;

// Standard input a pipe with the content, standard output a device.
void given_input(const std::string &input)
{
    fake_reset();
    fake_handle(0, HandleKind::PIPE, input);
    fake_handle(OUT, HandleKind::DEVICE);
}

TEST(Arguments, Rules)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string file;      // the file that must hold the copy
        std::string old_text;  // what the file held before
        std::string after;     // what it holds after
    };
    const Case cases[] = {
        {"name", {"wib", "log"}, "log", "old", "a\r\n"},
        {"append", {"wib", "-a", "log"}, "log", "old", "olda\r\n"},
        {"only_minus_a_is_a_name", {"wib", "-a"}, "-a", "old", "a\r\n"},
        {"other_option_is_a_name", {"wib", "-x", "log"}, "-x", "old", "a\r\n"},
        {"upper_case_a_is_a_name", {"wib", "-A", "log"}, "-A", "old", "a\r\n"},
        {"further_arguments_ignored", {"wib", "-a", "log", "more", "-a"}, "log", "old", "olda\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        given_input("a\n");
        fake.files[c.file] = c.old_text;
        EXPECT_EQ(fake_run_program(c.args), 0);
        EXPECT_EQ(fake.files[c.file], c.after);
        EXPECT_EQ(fake_content(OUT), "a\r\n");
        EXPECT_EQ(fake_calls("open").size(), 1u);
    }
}

TEST(Arguments, NoneGivesUsageAndOpensNothing)
{
    given_input("a\n");
    EXPECT_EQ(fake_run_program({"wib"}), 1);
    EXPECT_EQ(fake_content(OUT), "Usage: wib [-a] filename\r\n");
    EXPECT_TRUE(fake_calls("open").empty());
    EXPECT_TRUE(fake_calls("read").empty());
}

TEST(Messages, OpenFailureNamesTheFileAsGiven)
{
    for (const std::string &name : std::vector<std::string>{"/no/such/dir/x", "%s%n%d", std::string(300, 'n')}) {
        SCOPED_TRACE(name.substr(0, 20));
        given_input("a\n");
        fake.refused_opens = {name};
        EXPECT_EQ(fake_run_program({"wib", name}), 1);
        EXPECT_EQ(fake_content(OUT), "Could not open output file: " + name + "\r\n");
        EXPECT_TRUE(fake_calls("read").empty()) << "standard input is not read";
    }
}

// A message goes to standard output in hand-overs of 128 bytes and the
// rest, each converted as write_text converts any text: the LF at the end
// of the last one goes out as CR LF.
TEST(Messages, GatheredIn128ByteHandOvers)
{
    const std::string name(300, 'n');
    given_input("");
    fake.refused_opens = {name};
    fake_run_program({"wib", name});
    const std::string text = "Could not open output file: " + name + "\n";
    EXPECT_EQ(fake_writes(OUT),
              (std::vector<std::string>{text.substr(0, 128), text.substr(128, 128), dos(text.substr(256))}));
}

TEST(Messages, BufferedOutputGetsThemAtTheEnd)
{
    given_input("a\n");
    fake.handles[OUT].kind = HandleKind::LOCAL_FILE;
    fake.files["log"] = "";
    fake.next_handles = {3};
    fake.handles[3].writes = {0};
    EXPECT_EQ(fake_run_program({"wib", "log"}), 0);
    EXPECT_EQ(fake_writes(OUT), std::vector<std::string>{"a\r\nOutpuf file is full\r\n"});
}

TEST(Copy, FileIsFlushedAfterEveryPiece)
{
    given_input("one\n" + std::string(600, 'x') + "\nlast");
    EXPECT_EQ(fake_run_program({"wib", "log"}), 0);
    const auto file = fake_writes(3);
    EXPECT_EQ(file,
              (std::vector<std::string>{"one\r\n", std::string(511, 'x'), std::string(89, 'x') + "\r\n", "last"}));
    EXPECT_EQ(fake_content(OUT), fake.files["log"]);
    // Each piece reaches standard output before the file, and the file
    // before the next read.
    std::vector<std::string> order;
    for (const FakeCall &call : fake.calls)
        if (call.service == "write")
            order.push_back(std::to_string(call.handle));
    EXPECT_EQ(order, (std::vector<std::string>{"1", "3", "1", "3", "1", "3", "1", "3"}));
}

TEST(Copy, EmptyInputLeavesEmptyFile)
{
    given_input("");
    fake.files["log"] = "old";
    EXPECT_EQ(fake_run_program({"wib", "log"}), 0);
    EXPECT_EQ(fake.files["log"], "");
    EXPECT_EQ(fake_content(OUT), "");
}

TEST(Copy, FileIsCommittedAndClosed)
{
    given_input("a\n");
    EXPECT_EQ(fake_run_program({"wib", "log"}), 0);
    ASSERT_EQ(fake_calls("commit").size(), 1u);
    ASSERT_EQ(fake_calls("close").size(), 1u);
    EXPECT_EQ(fake_calls("close")[0].handle, 3);
}

// How each failure ends the run: the message, the status, and what the file holds.
TEST(Failures, EndOfRun)
{
    struct Case {
        const char *name;
        std::deque<long> input_reads;  // answers to the reads of standard input
        std::deque<long> out_writes;   // answers to the writes of standard output
        std::deque<long> file_writes;  // answers to the writes of the file
        int commit;
        int close;
        std::string out;
        std::string file;
        int status;
    };
    const std::string FULL = "Outpuf file is full\r\n";
    const std::string WRITE = "Could not write output file: log\r\n";
    const std::string READ = "Could not read standard input\r\n";
    const Case cases[] = {
        {"medium_fills", {}, {}, {100, 1}, 0, 0, "a\r\nb\r\n" + FULL, "a\r\nb", 0},
        {"medium_full_from_start", {}, {}, {0}, 0, 0, "a\r\n" + FULL, "", 0},
        {"write_refused_goes_on", {}, {}, {100, -1}, 0, 0, "a\r\nb\r\nc\r\n" + WRITE, "a\r\n", 1},
        {"commit_fails", {}, {}, {}, -1, 0, "a\r\nb\r\nc\r\n" + WRITE, "a\r\nb\r\nc\r\n", 1},
        {"close_fails", {}, {}, {}, 0, -1, "a\r\nb\r\nc\r\n" + WRITE, "a\r\nb\r\nc\r\n", 1},
        {"read_refused", {1, 1, -1}, {}, {}, 0, 0, "a\r\n" + READ, "a\r\n", 1},
        {"full_wins_over_read_refusal", {1, 1, 1, -1}, {}, {100, 0}, 0, 0, "a\r\nb" + FULL, "a\r\n", 0},
        {"write_wins_over_read_refusal", {1, 1, 1, 1, -1}, {}, {100, -1}, 0, 0, "a\r\nb\r\n" + WRITE, "a\r\n", 1},
        {"standard_output_refused_changes_nothing", {}, {-1}, {}, 0, 0, "", "a\r\nb\r\nc\r\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        given_input("a\nb\nc\n");
        fake.handles[0].reads = c.input_reads;
        fake.handles[OUT].writes = c.out_writes;
        fake.next_handles = {3};
        fake.handles[3].writes = c.file_writes;
        fake.commit_result = c.commit;
        fake.close_result = c.close;
        EXPECT_EQ(fake_run_program({"wib", "log"}), c.status);
        EXPECT_EQ(fake_content(OUT), c.out);
        EXPECT_EQ(fake.files["log"], c.file);
    }
}

TEST(Failures, FullMediumLeavesTheRestUnread)
{
    given_input("a\nb\nc\n");
    fake.next_handles = {3};
    fake.handles[3].writes = {1};
    EXPECT_EQ(fake_run_program({"wib", "log"}), 0);
    EXPECT_EQ(fake.handles[0].position, 2) << "only the first piece was read";
}

}  // namespace

// A signal asks for the end after the input's sixth byte: the input ends
// there, the piece in hand (a line without its LF) reaches both outputs,
// standard output's buffer on a disk file included, and nothing is said.
TEST(EndRequested, ThePieceInHandReachesBothOutputsWithoutAWord)
{
    const HandleKind outputs[] = {HandleKind::DEVICE, HandleKind::LOCAL_FILE};
    for (HandleKind output : outputs) {
        SCOPED_TRACE(output == HandleKind::DEVICE ? "standard output a device" : "standard output a disk file");
        const auto set_up = [&] {
            given_input("one\ntwo\nthree\n");
            fake_handle(OUT, output);
        };
        // A first run tells which call reads the sixth byte.
        set_up();
        ASSERT_EQ(fake_run_program({"wib", "log"}), 0);
        std::size_t read_bytes = 0;
        long sixth = -1;
        for (std::size_t i = 0; i < fake.calls.size() && sixth < 0; ++i)
            if (fake.calls[i].service == "read" && fake.calls[i].handle == 0 &&
                (read_bytes += fake.calls[i].bytes.size()) >= 6)
                sixth = static_cast<long>(i);
        ASSERT_GE(sixth, 0);

        set_up();
        fake.end_request_at = sixth + 1;
        EXPECT_EQ(fake_run_program({"wib", "log"}), 0);
        EXPECT_EQ(fake_content(OUT), "one\r\ntw");
        EXPECT_EQ(fake.files["log"], "one\r\ntw");
    }
}

// An open that an end cut short (a FIFO that waits for its reader) is no
// refusal to tell of.
TEST(EndRequested, AnOpenCutShortSaysNothing)
{
    given_input("a\n");
    fake.refused_opens.insert("log");
    fake.end_request_at = 0;
    EXPECT_EQ(fake_run_program({"wib", "log"}), 1);
    EXPECT_EQ(fake_content(OUT), "");
}
