// Times wib.exe against its one-byte build through a Windows pipe.
//
//   pipe_bench WIB.EXE ONE_BYTE.EXE [ROUNDS]
//
// Makes a 1 MiB log-like input, then in each round runs each program once
// with standard input an anonymous pipe that a thread of ours feeds,
// standard output NUL and the file out.log in a fresh temporary directory.
// Wall time runs from the start of the program to its end
// (QueryPerformanceCounter). Prints each run, the median per program, and the
// ratio one-byte / wib taken in each round, as its median and spread.
#include "win_bench.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t INPUT_SIZE = 1 << 20;  // 1 MiB
constexpr int DEFAULT_ROUNDS = 3;
constexpr DWORD PIPE_SIZE = 65536;
constexpr std::uint64_t SEED = 0x9E3779B97F4A7C15ULL;
constexpr std::size_t SHORTEST_LINE = 20;
constexpr std::uint64_t LINE_SPREAD = 141;  // 0-140 characters more
constexpr double MB = 1e6;

const char *const LEVELS[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "ERROR"};
const char *const WORDS[] = {"request", "served", "in",      "ms",     "cache",  "miss",  "for",
                             "key",     "user",   "session", "opened", "closed", "retry", "connection",
                             "to",      "queue",  "timeout", "after",  "bytes",  "job",   "finished"};

// Log-like lines of 20 to 160 characters, weighed towards short ones; the
// same bytes on every run (a fixed xorshift).
std::string log_input(std::size_t size)
{
    std::uint64_t state = SEED;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string text;
    for (std::uint64_t number = 0; text.size() < size; ++number) {
        const std::uint64_t a = next() % LINE_SPREAD, b = next() % LINE_SPREAD, c = next() % LINE_SPREAD;
        const std::size_t length = SHORTEST_LINE + (a + std::min(b, c)) / 2;
        char head[64];
        std::snprintf(head, sizeof head, "%02llu:%02llu:%02llu.%03llu %s [worker-%llu] ",
                      static_cast<unsigned long long>(number / 3600000 % 24),
                      static_cast<unsigned long long>(number / 60000 % 60),
                      static_cast<unsigned long long>(number / 1000 % 60),
                      static_cast<unsigned long long>(number % 1000), LEVELS[next() % std::size(LEVELS)],
                      static_cast<unsigned long long>(next() % 8));
        std::string line = head;
        while (line.size() < length)
            line += std::string(WORDS[next() % std::size(WORDS)]) + " ";
        line.resize(length);
        text += line + "\n";
    }
    text.resize(size);
    return text;
}

// Runs the program on the input through a pipe; gives its wall seconds, or
// a negative number when it could not be started or did not end with 0.
double timed_run(const std::wstring &program, const std::wstring &log, const std::string &input)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, PIPE_SIZE))
        return -1;
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    const Run result = run_program(program, log, read_end, nul, write_end, input);
    return result.wall >= 0 && result.status == 0 ? result.wall : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        std::fputs("usage: pipe_bench WIB.EXE ONE_BYTE.EXE [ROUNDS]\n", stderr);
        return 2;
    }
    const std::wstring programs[2] = {widen(argv[1]), widen(argv[2])};
    const char *const names[2] = {"wib", "one_byte"};
    const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : DEFAULT_ROUNDS;
    wchar_t temp[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, temp) == 0)
        return 1;
    const std::wstring dir = std::wstring(temp) + L"wib-bench-" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(dir.c_str(), nullptr))
        return 1;
    const std::wstring log = dir + L"\\out.log";
    const std::string input = log_input(INPUT_SIZE);

    std::vector<double> seconds[2];
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double took[2];
        for (int p = 0; p < 2; ++p) {
            took[p] = timed_run(programs[p], log, input);
            if (took[p] < 0) {
                std::fprintf(stderr, "pipe_bench: %s did not run or failed\n", argv[1 + p]);
                return 1;
            }
            seconds[p].push_back(took[p]);
            std::printf("round %d: %-8s %8.3f s  %7.3f MB/s\n", round + 1, names[p], took[p],
                        static_cast<double>(input.size()) / MB / took[p]);
            std::fflush(stdout);
        }
        ratios.push_back(took[1] / took[0]);
    }
    DeleteFileW(log.c_str());
    RemoveDirectoryW(dir.c_str());

    for (int p = 0; p < 2; ++p)
        std::printf("%-8s median %8.3f s  %7.3f MB/s over %d rounds\n", names[p], median(seconds[p]),
                    static_cast<double>(input.size()) / MB / median(seconds[p]), rounds);
    std::printf("wib is %.2f times as fast as one_byte through a pipe, 1 MiB log-like (rounds: %.2f-%.2f)\n",
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
