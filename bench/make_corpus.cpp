// Writes a deterministic test corpus to standard output.
//
//   make_corpus log BYTES    log-like lines of 20 to 160 characters, about 80 on average
//   make_corpus long BYTES   lines of 2000 characters
//
// The same arguments give the same bytes on every machine: the generator is
// a fixed xorshift, and a shorter corpus is a prefix of a longer one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::uint64_t SEED = 0x9E3779B97F4A7C15ULL;
constexpr std::size_t SHORTEST_LOG_LINE = 20;
constexpr std::uint64_t LOG_LINE_SPREAD = 141;  // 0-140 characters more
constexpr std::size_t LONG_LINE = 2000;
constexpr std::size_t OUTPUT_BLOCK = 1 << 16;

const char *const LEVELS[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "ERROR"};
const char *const WORDS[] = {"request", "served",   "in",      "ms",        "cache",    "miss",     "for",
                             "key",     "user",     "session", "opened",    "closed",   "retrying", "connection",
                             "to",      "upstream", "timeout", "after",     "bytes",    "written",  "queue",
                             "depth",   "is",       "now",     "job",       "finished", "with",     "status",
                             "ok",      "checksum", "matches", "compiling", "linking",  "target"};

std::uint64_t state = SEED;

std::uint64_t next_random()
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// A line of exactly length characters (LF not counted).
void log_line(std::string &line, std::size_t length, std::uint64_t number)
{
    char head[64];
    std::snprintf(head, sizeof head, "%02llu:%02llu:%02llu.%03llu %s [worker-%llu] ",
                  static_cast<unsigned long long>(number / 3600000 % 24),
                  static_cast<unsigned long long>(number / 60000 % 60),
                  static_cast<unsigned long long>(number / 1000 % 60), static_cast<unsigned long long>(number % 1000),
                  LEVELS[next_random() % std::size(LEVELS)], static_cast<unsigned long long>(next_random() % 8));
    line = head;
    while (line.size() < length) {
        line += WORDS[next_random() % std::size(WORDS)];
        line += next_random() % 5 == 0 ? "=" + std::to_string(next_random() % 100000) + " " : " ";
    }
    line.resize(length);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "log") != 0 && std::strcmp(argv[1], "long") != 0)) {
        std::fputs("usage: make_corpus log|long BYTES\n", stderr);
        return 2;
    }
    const bool log = std::strcmp(argv[1], "log") == 0;
    const unsigned long long wanted = std::strtoull(argv[2], nullptr, 10);
    std::string out;
    std::string line;
    unsigned long long written = 0;
    for (std::uint64_t number = 0; written < wanted; ++number) {
        if (log) {
            // The shorter of two draws weighs the lengths towards short lines.
            const std::uint64_t a = next_random() % LOG_LINE_SPREAD;
            const std::uint64_t b = next_random() % LOG_LINE_SPREAD;
            const std::uint64_t c = next_random() % LOG_LINE_SPREAD;
            log_line(line, SHORTEST_LOG_LINE + (a + (b < c ? b : c)) / 2, number);
        } else {
            line.assign(LONG_LINE, ' ');
            for (char &ch : line)
                ch = static_cast<char>('a' + next_random() % 26);
        }
        line += '\n';
        const std::size_t take = wanted - written < line.size() ? wanted - written : line.size();
        out.append(line, 0, take);
        written += take;
        if (out.size() >= OUTPUT_BLOCK || written == wanted) {
            if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
                return 1;
            out.clear();
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
