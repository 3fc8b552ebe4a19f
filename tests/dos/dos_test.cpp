// What only DOS shows: a full floppy, devices as the file's name, DOS's
// names, device input and Ctrl+C.
#include <gtest/gtest.h>

#include "dos/dosbox_runner.h"
#include "e2e/shared_cases.h"
