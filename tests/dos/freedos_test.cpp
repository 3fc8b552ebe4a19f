// WIB.COM on a real DOS kernel: FreeDOS with its shell FreeCOM, booted under
// QEMU (label freedos). Each test is one boot. Where FreeDOS and DOSBox
// differ, the test says which one it shows.
#include <gtest/gtest.h>

#include "dos/dosbox_runner.h"
#include "dos/freedos_runner.h"
#include "dos/shared_play.h"
#include "e2e/shared_cases.h"

namespace fs = std::filesystem;

namespace {

// The program that the suite runs, a program of drive C:.
constexpr char PROGRAM[] = "WIB.COM";

// Every test boots FreeDOS: without its image or QEMU each says why it skips.
class FreeDos : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = freedos_missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
};

std::vector<DosResult> boot(DosSession &session, const std::vector<DosRun> &runs)
{
    FreedosMachine machine;
    return run_in_freedos(session, machine, runs);
}

}  // namespace

// The cases that every system shares, all in one boot.
TEST_F(FreeDos, SharedCasesGiveTheSameText)
{
    play_cases(dos_cases(all_shared_groups()), boot, PROGRAM);
}
