// wib.exe against the Win32 contract floor (contract_floor.cpp), under Wine
// or on Windows.
//
//   floor_bench check WIB.EXE FLOOR.EXE SMALL_DIR|- [INPUT...]
//   floor_bench time WIB.EXE FLOOR.EXE PAIRS CORPUS...
//   floor_bench empty WIB.EXE FLOOR.EXE PAIRS
//
// check: runs both on a table of edge inputs of its own and on each INPUT
// file, from a file and through a Windows pipe, and fails (status 1) unless
// they write the same bytes to standard output and to the file and end with
// the same status; SMALL_DIR, a folder on a small medium, takes the file of
// the full-medium case (- skips that case).
// time: for each corpus, from the file and through an anonymous pipe that a
// thread of ours feeds, PAIRS pairs of runs in turn (which goes first
// alternates), standard output NUL. Prints the medians of wall time and the
// median of the pairs' ratios, wib over floor, with their spread. (Wine's
// GetProcessTimes of another process is no measure: only wall time is
// taken, which on a pinned processor holds the Wine server's part too.)
// empty: the same pairs with an empty file as standard input: the start-up.
//
// The files go to a fresh folder of the current directory.
#include "win_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD PIPE_SIZE = 65536;

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "floor_bench: %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(2);
}

void write_file(const std::wstring &path, const std::string &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD wrote = 0;
    if (file == INVALID_HANDLE_VALUE ||
        (!bytes.empty() && !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr)))
        die("cannot write a scratch file");
    CloseHandle(file);
}

std::string read_file(const std::wstring &path)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<no file>";
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// Runs program on input (from the file input_path, or through a pipe that a
// thread feeds with input), standard output to out_path (NUL where empty),
// the file log_path.
Run run(const std::wstring &program, bool piped, const std::wstring &input_path, const std::string &input,
        const std::wstring &out_path, const std::wstring &log_path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in = nullptr, feeder = nullptr;
    if (piped) {
        if (!CreatePipe(&in, &feeder, &inherit, PIPE_SIZE))
            die("no pipe");
        SetHandleInformation(feeder, HANDLE_FLAG_INHERIT, 0);
    } else {
        in = CreateFileW(input_path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
        if (in == INVALID_HANDLE_VALUE)
            die("cannot open the input");
    }
    HANDLE out = CreateFileW(out_path.empty() ? L"NUL" : out_path.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                             out_path.empty() ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        die("cannot make standard output's file");
    const Run result = run_program(program, log_path, in, out, feeder, input);
    if (result.wall < 0)
        die("cannot start the program");
    return result;
}

// A fresh folder in the current directory, gone at the end.
struct Folder {
    std::wstring path;
    Folder()
    {
        wchar_t here[MAX_PATH + 1];
        if (GetCurrentDirectoryW(MAX_PATH + 1, here) == 0)
            die("no current directory");
        path = std::wstring(here) + L"\\wib-floor-" + std::to_wstring(GetCurrentProcessId());
        if (!CreateDirectoryW(path.c_str(), nullptr))
            die("cannot make a scratch folder");
    }
    ~Folder()
    {
        for (const wchar_t *name : {L"in", L"out.wib", L"out.floor", L"log.wib", L"log.floor"})
            DeleteFileW((path + L"\\" + name).c_str());
        RemoveDirectoryW(path.c_str());
    }
    std::wstring operator/(const wchar_t *name) const
    {
        return path + L"\\" + name;
    }
};

// --- The edge inputs ----------------------------------------------------------

struct Edge {
    std::string name;
    std::string input;
    bool small_medium;  // the file goes to the small medium
};

std::vector<Edge> edges()
{
    const std::string block_of_text = std::string(510, 'x') + "\r\n";  // 512 bytes that end no block in a mark
    std::string crlf_lines, long_lines;
    for (int i = 0; i < 300; ++i)
        crlf_lines += std::string(static_cast<std::size_t>(i * 7 % 600), static_cast<char>('a' + i % 26)) + "\r\n";
    for (int i = 0; i < 20; ++i)
        long_lines += std::string(static_cast<std::size_t>(1000 + i * 333), 'L') + (i % 2 != 0 ? "\r\n" : "\n");
    std::string big_crlf;
    while (big_crlf.size() < 3 * PIPE_SIZE)
        big_crlf += "a log line of some length, ended as DOS ends it\r\n";
    return {
        {"empty", "", false},
        {"lf_lines", "one\ntwo\n", false},
        {"crlf_lines", "one\r\ntwo\r\n", false},
        {"last_line_without_lf", "one\r\ntwo", false},
        {"lone_crs_and_only_crs", "a\rb\r\n\r\r\r", false},
        {"nul_and_high_bytes", std::string("a\0b\xff\x80\r\n", 7), false},
        {"inner_mark", "one\r\ntwo\x1athree\r\nfour\r\n", false},
        {"trailing_marks", "one\r\n\x1a\x1a", false},
        {"trailing_marks_among_crs", "one\r\n\x1a\r\x1a\r\r", false},
        {"mark_then_text_then_mark", "a\x1a\x62\x1a", false},
        {"cr_at_a_blocks_end", std::string(511, 'x') + "\r\ntail\r\n", false},
        {"cr_then_mark_at_a_blocks_end", std::string(511, 'x') + "\r\x1amore\r\n", false},
        {"block_of_marks_ends_the_input", block_of_text + std::string(512, '\x1a') + "after\r\n", false},
        {"block_of_marks_ending_in_cr", block_of_text + std::string(511, '\x1a') + "\rz\r\n", false},
        {"marks_at_the_end_of_a_read", std::string(65535, 'y') + "\x1a\x1a\r\nnext\r\n\x1a", false},
        {"crlf_throughout", crlf_lines, false},
        {"long_lines", long_lines, false},
        {"full_medium", big_crlf + big_crlf + big_crlf, true},
    };
}

int check(const std::wstring &wib, const std::wstring &floor, const std::wstring &small,
          const std::vector<std::string> &inputs)
{
    Folder folder;
    int differing = 0;
    std::vector<Edge> table = edges();
    for (const std::string &input : inputs)
        table.push_back({input.substr(input.find_last_of("\\/") + 1), read_file(widen(input)), false});
    for (const Edge &edge : table) {
        if (edge.small_medium && small.empty()) {
            std::printf("%-32s skipped: no small medium\n", edge.name.c_str());
            continue;
        }
        write_file(folder / L"in", edge.input);
        const std::wstring logs = edge.small_medium ? small : folder.path;
        for (bool piped : {false, true}) {
            const Run by_wib = run(wib, piped, folder / L"in", edge.input, folder / L"out.wib", logs + L"\\log.wib");
            const std::string wib_out = read_file(folder / L"out.wib");
            const std::string wib_log = read_file(logs + L"\\log.wib");
            DeleteFileW((logs + L"\\log.wib").c_str());
            const Run by_floor =
                run(floor, piped, folder / L"in", edge.input, folder / L"out.floor", logs + L"\\log.floor");
            const std::string floor_out = read_file(folder / L"out.floor");
            const std::string floor_log = read_file(logs + L"\\log.floor");
            DeleteFileW((logs + L"\\log.floor").c_str());
            const bool same = by_wib.status == by_floor.status && wib_out == floor_out && wib_log == floor_log;
            std::printf("%-32s %-5s %s (output %zu bytes, file %zu)\n", edge.name.c_str(), piped ? "pipe" : "file",
                        same ? "same" : "DIFFERENT", wib_out.size(), wib_log.size());
            if (!same) {
                ++differing;
                std::printf("    status %lu / %lu, output %zu / %zu bytes, file %zu / %zu bytes (wib / floor)\n",
                            by_wib.status, by_floor.status, wib_out.size(), floor_out.size(), wib_log.size(),
                            floor_log.size());
            }
        }
    }
    if (differing > 0)
        std::printf("the floor and wib.exe differ on %d runs: no figure means anything\n", differing);
    return differing > 0 ? 1 : 0;
}

// --- Timing -------------------------------------------------------------------

// Times PAIRS pairs on one input, standard output NUL (a device: both write
// each piece at once); prints one line.
void time_pairs(const std::wstring &wib, const std::wstring &floor, int pairs, const char *name, bool piped,
                const std::wstring &input_path, const std::string &input, const Folder &folder)
{
    std::vector<double> wall[2], ratio;
    for (int pair = 0; pair < pairs; ++pair) {
        Run runs[2];
        for (int turn = 0; turn < 2; ++turn) {
            const int p = (pair + turn) % 2;  // 0 wib, 1 floor; who goes first alternates
            runs[p] = run(p == 0 ? wib : floor, piped, input_path, input, L"", folder / L"log.wib");
            if (runs[p].status != 0)
                die(std::string(p == 0 ? "wib" : "the floor") + " ended with status " + std::to_string(runs[p].status));
        }
        for (int p = 0; p < 2; ++p)
            wall[p].push_back(runs[p].wall);
        ratio.push_back(runs[0].wall / runs[1].wall);
    }
    std::printf("%-14s %-5s %8.1f / %8.1f ms   ratio %.3f (%.3f-%.3f)\n", name, piped ? "pipe" : "file",
                1e3 * median(wall[0]), 1e3 * median(wall[1]), median(ratio),
                *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 5 || (mode != "check" && mode != "time" && mode != "empty") || (mode == "time" && argc < 6) ||
        (mode == "empty" && argc != 5)) {
        std::fputs("usage: floor_bench check WIB.EXE FLOOR.EXE SMALL_DIR|- [INPUT...]\n"
                   "       floor_bench time WIB.EXE FLOOR.EXE PAIRS CORPUS...\n"
                   "       floor_bench empty WIB.EXE FLOOR.EXE PAIRS\n",
                   stderr);
        return 2;
    }
    const std::wstring wib = widen(argv[2]), floor = widen(argv[3]);
    if (mode == "check") {
        const std::string small = argv[4];
        return check(wib, floor, small == "-" ? std::wstring() : widen(small),
                     std::vector<std::string>(argv + 5, argv + argc));
    }
    const int pairs = std::max(1, std::atoi(argv[4]));
    Folder folder;
    std::printf("%-14s %-5s %8s / %8s      (wall, medians of %d pairs; ratio wib / floor: median, spread)\n", "input",
                "from", "wib", "floor", pairs);
    if (mode == "empty") {
        write_file(folder / L"in", "");
        time_pairs(wib, floor, pairs, "empty", false, folder / L"in", "", folder);
        return 0;
    }
    for (int i = 5; i < argc; ++i) {
        const std::wstring path = widen(argv[i]);
        const std::string input = read_file(path);
        std::string name = argv[i];
        name = name.substr(name.find_last_of("\\/") + 1);
        for (bool piped : {false, true})
            time_pairs(wib, floor, pairs, name.c_str(), piped, path, input, folder);
    }
    return 0;
}
