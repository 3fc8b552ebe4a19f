#include <gtest/gtest.h>

#include "fake_host.h"
#include "streams/text_stream.h"
