#include <gtest/gtest.h>

#include "run_wib.h"
