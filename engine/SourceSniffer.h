#pragma once

#include "SourceFormat.h"

// The format the first bytes of the file open as fd show, whatever its name says: the
// magic numbers of the containers and streams Orlenza reads (after an ID3v2 tag, which
// MP3, FLAC and AAC files may begin with). UnknownSource when they show none.
SourceFormat SniffSource(int fd);
