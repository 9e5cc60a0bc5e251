#pragma once

#include <sndfile.h>

#include <memory>

// An open libsndfile file, closed with sf_close when the owner lets go of it.
struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFileHandle = std::unique_ptr<SNDFILE, SndFileCloser>;
