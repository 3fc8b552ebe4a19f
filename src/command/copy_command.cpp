// The wib command: argument rules, the copy loop, the messages and the exit
// statuses.
#include "command/copy_command.h"

#include <cstring>

#include "streams/text_stream.h"

namespace {

constexpr std::size_t MESSAGE_AREA_SIZE = 128;  // message bytes gathered per hand-over

constexpr char USAGE[] = "Usage: wib [-a] filename\n";
constexpr char OPEN_FAILED[] = "Could not open output file: %s\n";
constexpr char FILE_FULL[] = "Outpuf file is full\n";  // spelt as it always was: scripts match it
constexpr char WRITE_FAILED[] = "Could not write output file: %s\n";
constexpr char READ_FAILED[] = "Could not read standard input\n";

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;

struct MessageArea {
    char bytes[MESSAGE_AREA_SIZE];
    std::size_t used;
    long produced;
};

void put_bytes(MessageArea &area, const char *bytes, std::size_t length)
{
    area.produced += static_cast<long>(length);
    while (length > 0) {
        std::size_t take = MESSAGE_AREA_SIZE - area.used;
        if (take > length)
            take = length;
        std::memcpy(area.bytes + area.used, bytes, take);
        area.used += take;
        bytes += take;
        length -= take;
        if (area.used == MESSAGE_AREA_SIZE) {
            write_text(area.bytes, area.used, standard_output());
            area.used = 0;
        }
    }
}

// Prints a message on standard output, with "%s" replaced by the name as it
// stands: the name is data, never a format. Gives the bytes produced, or -1
// when standard output has a condition set afterwards.
long print_message(const char *text, const char *name)
{
    MessageArea area{};
    for (const char *at = text; *at != '\0';) {
        const char *directive = name != nullptr ? std::strstr(at, "%s") : nullptr;
        if (directive == nullptr) {
            put_bytes(area, at, std::strlen(at));
            break;
        }
        put_bytes(area, at, static_cast<std::size_t>(directive - at));
        put_bytes(area, name, std::strlen(name));
        at = directive + 2;
    }
    write_text(area.bytes, area.used, standard_output());
    const TextStream *out = standard_output();
    return out->at_end || out->in_error ? -1 : area.produced;
}

// Copies piece by piece until the input ends or the file's medium is full.
// The file is flushed after every piece, so it always holds all that has
// been copied.
void copy_loop(TextStream *file)
{
    LinePiece piece;
    while (!file->at_end && read_line(&piece, standard_input())) {
        write_piece(&piece, standard_output());
        write_piece_and_flush(&piece, file);
    }
}

}  // namespace

void copy_command(int argc, char **argv, char ** /* envp */)
{
    if (argc < 2) {
        print_message(USAGE, nullptr);
        finish_streams(STATUS_FAILED);
    }
    const char *name = argv[1];
    const char *mode = "w";
    if (argc >= 3 && std::strcmp(argv[1], "-a") == 0) {
        name = argv[2];
        mode = "a";
    }

    TextStream *file = open_output_file(name, mode);
    if (file == nullptr) {
        // An open that a signal cut short (a FIFO waits for its reader) was not refused.
        if (!end_requested())
            print_message(OPEN_FAILED, name);
        finish_streams(STATUS_FAILED);
    }

    copy_loop(file);

    // Asked to end: every piece read has reached both outputs; the end is
    // the signal's, with no word of ours.
    if (end_requested()) {
        close_stream(file);
        finish_streams(STATUS_OK);
    }

    // A full medium is the expected way to stop early and is reported as
    // such; any other failure of the file or of the input is an error.
    // Failures of standard output change nothing: the file is the record.
    const bool full = file->at_end;
    const bool write_refused = file->in_error;
    if (full)
        print_message(FILE_FULL, nullptr);
    const bool closed = close_stream(file);
    if (!full && (write_refused || !closed)) {
        print_message(WRITE_FAILED, name);
        finish_streams(STATUS_FAILED);
    }
    if (!full && standard_input()->in_error) {
        print_message(READ_FAILED, nullptr);
        finish_streams(STATUS_FAILED);
    }
    finish_streams(STATUS_OK);
}
