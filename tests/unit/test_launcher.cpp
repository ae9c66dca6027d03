// The launcher's pure parts: command line, header reader, failure text.
#include <gtest/gtest.h>
#include <string.h>
