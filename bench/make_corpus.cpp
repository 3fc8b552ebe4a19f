// Writes a deterministic test corpus to standard output, or the table of
// edge inputs on which the bench checks a floor against wib.
//
//   make_corpus log BYTES [FORM]   log-like lines of 20 to 160 characters, about 80 on average
//   make_corpus long BYTES [FORM]  lines of 2000 characters
//   make_corpus edges FOLDER       the edge inputs, as FOLDER/E01.TXT, E02.TXT, ...
//
// FORM is how the lines end: lf (the default), crlf8 (every eighth line in
// CR LF, the others in LF) or crlf (every line in CR LF). The same arguments
// give the same bytes on every machine: the generator is a fixed xorshift,
// and a shorter corpus is a prefix of a longer one.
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

enum class Form { LF, ONE_IN_8_CRLF, CRLF };

// The corpus of kind log or long, wanted bytes long, in form.
std::string corpus(bool log, unsigned long long wanted, Form form)
{
    state = SEED;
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
        if (form == Form::CRLF || (form == Form::ONE_IN_8_CRLF && number % 8 == 7))
            line += '\r';
        line += '\n';
        const std::size_t take = wanted - written < line.size() ? wanted - written : line.size();
        out.append(line, 0, take);
        written += take;
    }
    return out;
}

// Bytes drawn from the alphabet: a fixed mix of text, line ends and marks.
std::string mixture(std::size_t length, const char *alphabet)
{
    std::string out;
    const std::size_t kinds = std::strlen(alphabet);
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[next_random() % kinds];
    return out;
}

// The inputs on which a floor must write what wib writes, to both outputs:
// 0x1A inside and at the end (a disk file delivers the one, a pipe ends at
// either), the 512-byte request rules, CR at a request's end, CR LF
// throughout, long lines, and mixtures of all of these.
void write_edges(const std::string &folder)
{
    const std::string request_of_text = corpus(true, 511, Form::CRLF);  // a request less its last byte
    const std::string edges[] = {
        std::string("one\r\ntwo\x1Athree\r\nfour\r\n"),
        std::string("one\r\ntwo\r\n\x1A\x1A"),
        std::string("one\r\ntwo\x1A\r"),
        std::string("one\r\n\x1A\r\n"),
        std::string("x\x1A\r\r\r\ry\n\x1A\x1Az\x1A\r"),
        request_of_text + "\x1A" + "after\r\n",                           // a mark ends a request
        request_of_text + "\n" + std::string(512, '\x1A') + "after\r\n",  // a request of marks
        request_of_text + "\n" + mixture(512, "\r\x1A") + "\x1A" + "after\r\n",
        request_of_text + "\r\nafter\r\n",  // CR ends a request, LF after it
        request_of_text + "\r\x1A"
                          "after\r\n",  // CR ends a request, a mark after it
        request_of_text + "\r\x1A",
        request_of_text + "\r\r\nafter\r\n",
        request_of_text.substr(0, 510) + "\x1A\r\x1A"
                                         "after\r\n",
        std::string(1024, '\r') + "text\r\n" + std::string(600, '\r'),
        std::string(),
        std::string("a last line without its end"),
        mixture(3000, "abcdefghijklmnopqrstuvwxyz \r") + "\r\n" + mixture(1200, "abc\r"),
        mixture(65536, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n\n\r\x1A"),
        mixture(65536, "aaaa\n\r\r\r"),
        mixture(65536, "a\n\r\x1A"),
        corpus(true, 300000, Form::CRLF),
        corpus(true, 300000, Form::ONE_IN_8_CRLF),
        corpus(false, 300000, Form::CRLF),
        corpus(false, 300000, Form::LF) + "\x1A\x1A\r\n\x1A",
    };
    int number = 0;
    for (const std::string &edge : edges) {
        char name[16];
        std::snprintf(name, sizeof name, "/E%02d.TXT", ++number);
        std::FILE *file = std::fopen((folder + name).c_str(), "wb");
        if (file == nullptr || std::fwrite(edge.data(), 1, edge.size(), file) != edge.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "make_corpus: cannot write %s%s\n", folder.c_str(), name);
            std::exit(1);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "edges") == 0) {
        write_edges(argv[2]);
        return 0;
    }
    Form form = Form::LF;
    if (argc == 4 && std::strcmp(argv[3], "crlf8") == 0)
        form = Form::ONE_IN_8_CRLF;
    else if (argc == 4 && std::strcmp(argv[3], "crlf") == 0)
        form = Form::CRLF;
    else if (argc == 4 && std::strcmp(argv[3], "lf") != 0)
        argc = 0;
    if ((argc != 3 && argc != 4) || (std::strcmp(argv[1], "log") != 0 && std::strcmp(argv[1], "long") != 0)) {
        std::fputs("usage: make_corpus log|long BYTES [lf|crlf8|crlf] | make_corpus edges FOLDER\n", stderr);
        return 2;
    }
    const std::string out = corpus(std::strcmp(argv[1], "log") == 0, std::strtoull(argv[2], nullptr, 10), form);
    for (std::size_t at = 0; at < out.size(); at += OUTPUT_BLOCK) {
        const std::size_t count = out.size() - at < OUTPUT_BLOCK ? out.size() - at : OUTPUT_BLOCK;
        if (std::fwrite(out.data() + at, 1, count, stdout) != count)
            return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
