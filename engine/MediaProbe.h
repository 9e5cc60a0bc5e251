#pragma once

#include "AudioFileInfo.h"
#include "AudioTags.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct mpg123_handle_struct;
typedef struct mpg123_handle_struct mpg123_handle;

class EngineContext;

// Upper-case file extension -> SourceFormat, filled from the one table of source formats
// (SourceFormats.def); the described two are "WAV" and "MP3". Lookups ignore the case of
// the file name.
class ExtensionTable {
public:
    ExtensionTable();

    static const ExtensionTable& Instance();

    // The text after the last "." of the file name (the whole name when it has none),
    // upper-cased in ASCII so the locale cannot change what matches. Folders in front of
    // the name are ignored.
    static std::string UpperExtension(std::string_view fileName);

    // The format of an upper-case extension, 0 when it is not in the table.
    std::uint8_t Lookup(std::string_view upperExtension) const;
    // The format of a file name or path by its extension, 0 for an extension of no
    // format Orlenza reads and for a name without a dot (whose extension text is the
    // whole name).
    std::uint8_t FormatOf(std::string_view fileName) const;

private:
    std::map<std::string, std::uint8_t, std::less<>> formats_;
};

// True when the path cannot be opened for reading as a regular file: missing, no access,
// or a folder, pipe or device (which would make a library block or fail oddly). Opens
// without blocking and closes again; never reports anything.
bool CannotOpenFile(const std::string& path);

// Why the last sf_open that returned nothing failed, for the user: "not a WAV file" (or
// "not a FLAC file" and so on for the format the file was taken for) for what libsndfile
// does not recognise, else its own words without decoration. libsndfile keeps that error
// process-wide: ask at once.
std::string WavOpenFailure();
std::string SndFileOpenFailure(std::uint8_t format);
// libsndfile's text of an error without its decoration ("Error : ", the final dot).
std::string SndFileWords(std::string text);

// The probes fill SampleRate, Channels, SampleCount (frames x channels, exact) and
// Duration (seconds), and Decoder. When the library cannot open the file they set
// Invalid and return the message the entry shows, and the reason where given; otherwise
// they return an empty text.
//
// libsndfile, for WAV and the other formats it reads (the links of a chained Ogg file
// that keep the first one's rate and channels count too). What it cannot open or cannot
// tell the length of, FFmpeg's libraries read if they can, except for WAV. The message is
// LogText::CouldNotOpenFile with the path for WAV, CouldNotOpenFileBecause with the path
// and the reason for the others.
std::string ProbeWav(const std::string& path, AudioFileInfo& info, std::string* reason = nullptr);
// libmpg123 on the probe handle, which only one thread may use at a time. The length is
// exact: files without an Info/Xing tag are scanned to the end. The message is
// LogText::Mpg123Trouble with libmpg123's error text.
std::string ProbeMp3(mpg123_handle* probeHandle, const std::string& path, AudioFileInfo& info);
// FFmpeg's libraries, for info.Format (the first audio stream; the length the container
// records exactly, else counted from the packets or by decoding). The message is
// CouldNotOpenFileBecause with the path and the reason (no audio stream, encrypted ...).
std::string ProbeFFmpeg(const std::string& path, AudioFileInfo& info, std::string* reason = nullptr);

// Probes one entry: Format from the extension, or from the content where that shows a
// format (SniffSource), then the probe of the format's library. A file that cannot be
// opened, an extension of no format Orlenza reads, and a probe giving zero channels,
// rate or samples mark the entry invalid without a message; so does an empty file of the
// described formats, while an empty file of the others gets a message of its own.
// Returns the message to show (a libsndfile message plainly, an MP3 message with an
// error icon) or an empty text, and the reason apart where given. SizeMB is left alone;
// Duration stays filled even when the entry ends up invalid, so it is counted in and out
// of the totals alike.
std::string ProbeFile(const std::string& path, AudioFileInfo& info, mpg123_handle* probeHandle,
                      std::string* reason = nullptr);
std::string ProbeFile(const std::string& path, AudioFileInfo& info, EngineContext& context);

// One file-list entry built from a path, for front ends without a list of their own.
struct FileEntry {
    std::string Folder;    // up to and including the last "/", empty for a bare name
    std::string Name;      // file name with extension
    std::string Extension; // upper case; the Type column shows TypeText of it
    AudioFileInfo Info;
    std::string Message;   // what ProbeFile reported, empty when nothing
    std::string Reason;    // for a message other than libmpg123's: why the library refused the file
    AudioTags Tags;        // without the picture; read only when asked for
};
// With tags, a valid entry's tags are read too (Info's Track and Year from them).
enum class EntryTags { Without, With };
FileEntry ProbeEntry(const std::string& path, EngineContext& context, EntryTags tags = EntryTags::Without);
FileEntry ProbeEntry(const std::string& path, mpg123_handle* probeHandle, EntryTags tags = EntryTags::Without);

// A libmpg123 handle of its own for a thread that probes beside others (a file loader
// that may outlive its wait must never share the context's handle with the next one).
// libmpg123 must be initialised: keep an EngineContext alive for as long as this lives.
class OwnProbeHandle {
public:
    OwnProbeHandle();
    ~OwnProbeHandle();
    OwnProbeHandle(const OwnProbeHandle&) = delete;
    OwnProbeHandle& operator=(const OwnProbeHandle&) = delete;
    // Null when libmpg123 could not make one; MP3 probes then report why.
    mpg123_handle* Handle() const { return handle_; }

private:
    mpg123_handle* handle_;
};

// bytes x 2^-20.
double SizeInMB(std::uint64_t bytes);

// Column texts of an entry. Each is empty where the list shows nothing: a duration
// under one whole second, zero channels, a zero rate. Invalid entries show none of them.
std::string DurationText(double seconds); // "%02d:%02d:%02d"
std::string ChannelText(std::uint32_t channels); // "1 (Mono)", "2 (Stereo)", "%d"
std::string FrequencyText(std::uint32_t rate); // "%d Hz"
// The name of what a valid entry holds ("FLAC", "M4A"; the extension where the format
// has none), "Unknown" for an invalid one.
std::string TypeText(const std::string& upperExtension, const AudioFileInfo& info);
