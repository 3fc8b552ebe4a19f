// WIB.COM where it cannot run, as DOSBox and FreeDOS play it: in less
// memory than it needs (LOW.COM gives it a block of the size asked), and on
// a processor older than the 386 (CPU.COM runs the start-up's check on
// flags as such a processor leaves them).
#pragma once

#include "dos/shared_play.h"

// The block, in paragraphs with the PSP, that the program under test needs:
// for WIB.COM what its start-up asks (the end of its BSS from the link's
// map, and the reserve for the heap and the stack that the file holds), for
// WIB.EXE what DOS asks by its MZ header.
unsigned block_needed();

// Refused below the block it needs (the sizes of the report that found DOS
// halted, and one paragraph short), with its report on standard error,
// errorlevel 8, the file untouched and nothing else made; at the block it
// needs, a copy as in any memory, with -a too; and the batch goes on.
void play_low_memory(const DosRunner &runner);

// The check on an 8086's, a 286's and a 386's flags: a refusal with its
// report and errorlevel 2 for the first two, nothing for the 386.
void play_processor_check(const DosRunner &runner);
