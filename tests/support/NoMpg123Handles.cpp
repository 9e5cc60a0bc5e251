// Preloaded into orlenza-convert by the tests: libmpg123 hands out no handle, as when
// memory has run out, so the conversion engine cannot start.

#include <mpg123.h>

extern "C" mpg123_handle* mpg123_new(const char*, int* error)
{
    if (error)
        *error = MPG123_OUT_OF_MEM;
    return nullptr;
}
