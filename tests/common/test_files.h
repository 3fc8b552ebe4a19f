// Files for the tests that run the real binary: one contract, which each
// platform's runner implements in its system's terms (e2e/run_wib.cpp,
// e2e/windows/run_wib_windows.cpp). Paths are UTF-8.
#pragma once

#include <string>
#include <vector>

// A fresh directory for one test under the system's temporary directory,
// removed with everything in it afterwards (read-only files included).
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path(const std::string &name) const;
    std::string root;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
bool file_exists(const std::string &path);

// The names in a directory, without "." and "..".
std::vector<std::string> entries(const std::string &directory);
