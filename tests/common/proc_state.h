// What Linux tells of a process or a thread in /proc.
#pragma once

#include <fstream>
#include <string>

// Whether the process or thread whose stat file this is waits in the kernel
// (state S), for example blocked in a read.
inline bool waits_in_kernel(const std::string &stat_path)
{
    std::ifstream stat(stat_path);
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');  // the state follows the name in parentheses
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}
