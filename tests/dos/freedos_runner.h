// Runs WIB.COM under FreeDOS, a real DOS kernel with its own shell, booted
// headless under QEMU from a copy of the boot floppy that the environment
// variable WIB_FREEDOS_IMAGE names (the image is never changed). The runs
// are the batch and the records of the DOSBox runner: drive C: is a FAT16
// disk made from the session's folder before the boot and read back into it
// after. QEMU ends when the batch runs a .COM of the runner's own that
// writes to QEMU's exit port.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dos/dosbox_runner.h"

// Why FreeDOS cannot be booted here (no image named, no QEMU, no mtools),
// or empty where it can.
std::string freedos_missing();

// Keys typed on the keyboard once the bytes that went out of COM1 so far
// hold wait_for (at once where it is empty).
struct KeyStep {
    std::string wait_for;
    std::vector<std::string> keys;  // QEMU's names: "g", "ret", "ctrl-c", "ctrl-pause" (Ctrl+Break)
};

// The machine around the batch, and what its ports saw.
struct FreedosMachine {
    std::filesystem::path floppy;       // drive B:, an image of the test's own; none where empty
    bool floppy_read_only = false;      // write-protected
    std::vector<unsigned> bad_sectors;  // B:'s sectors whose writes fail, as on a worn floppy
    std::string com1_in;                // the bytes that come in on COM1
    std::vector<KeyStep> keys;
    std::string com1_out;     // after the boot: every byte that went out of COM1
    std::string lpt1_out;     // and of LPT1
    int timeout_seconds = 0;  // QEMU is killed after this long; 0: a time for the number of runs
};

// Plays the runs in one boot of FreeDOS, in order, as run_in_dosbox does.
std::vector<DosResult> run_in_freedos(DosSession &session, FreedosMachine &machine, const std::vector<DosRun> &runs);

// The mtools command line prefix that reaches a FAT image: the image's
// path with its offset (0 for a floppy).
std::string mtools_image(const std::filesystem::path &image, std::size_t offset = 0);
