#pragma once

// The MP3 encoder library's interface: the BladeEnc-style entry points and the BE_CONFIG
// record with its LAME (LHV1) layout, as the program and lame_enc.so both see them.
// Fixed-width types stand in for the DWORD/BOOL/WORD of the published layout, so the
// record is 331 bytes on every platform.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t BE_ERR;
typedef uintptr_t HBE_STREAM;

// Result codes.
#define BE_ERR_SUCCESSFUL 0u
#define BE_ERR_INVALID_FORMAT 1u
#define BE_ERR_INVALID_FORMAT_PARAMETERS 2u
#define BE_ERR_NO_MORE_HANDLES 3u
#define BE_ERR_INVALID_HANDLE 4u
#define BE_ERR_BUFFER_TOO_SMALL 5u

#define BE_CONFIG_MP3 0u
#define BE_CONFIG_LAME 256u

#define BE_MP3_MODE_STEREO 0
#define BE_MP3_MODE_JSTEREO 1
#define BE_MP3_MODE_DUALCHANNEL 2
#define BE_MP3_MODE_MONO 3

#define MPEG1 1u
#define MPEG2 0u

#define LQP_NOPRESET (-1)

#define CURRENT_STRUCT_VERSION 1u
#define CURRENT_STRUCT_SIZE 331u

typedef enum {
    VBR_METHOD_NONE = -1,
    VBR_METHOD_DEFAULT = 0,
    VBR_METHOD_OLD = 1,
    VBR_METHOD_NEW = 2,
    VBR_METHOD_MTRH = 3,
    VBR_METHOD_ABR = 4
} VBRMETHOD;

#pragma pack(push, 1)
typedef struct {
    uint32_t dwConfig; // BE_CONFIG_LAME
    union {
        struct {
            uint32_t dwSampleRate;
            uint8_t byMode;
            uint16_t wBitrate;
            int32_t bPrivate;
            int32_t bCRC;
            int32_t bCopyright;
            int32_t bOriginal;
        } mp3;
        struct {
            uint32_t dwStructVersion;
            uint32_t dwStructSize;
            uint32_t dwSampleRate;   // input and output rate, Hz
            uint32_t dwReSampleRate; // 0: no resampling
            int32_t nMode;           // BE_MP3_MODE_*
            uint32_t dwBitrate;      // kbit/s
            uint32_t dwMaxBitrate;
            int32_t nPreset;
            uint32_t dwMpegVersion;
            uint32_t dwPsyModel;
            uint32_t dwEmphasis;
            int32_t bPrivate;
            int32_t bCRC;
            int32_t bCopyright;
            int32_t bOriginal;
            int32_t bWriteVBRHeader;
            int32_t bEnableVBR;
            int32_t nVBRQuality;
            uint32_t dwVbrAbr_bps;
            int32_t nVbrMethod;      // VBRMETHOD
            int32_t bNoRes;          // bit reservoir off
            int32_t bStrictIso;
            uint16_t nQuality;       // low byte: quality; high byte: its complement
            uint8_t btReserved[255 - 4 * sizeof(uint32_t) - sizeof(uint16_t)];
        } LHV1;
    } format;
} BE_CONFIG, *PBE_CONFIG;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(BE_CONFIG) == 331, "BE_CONFIG must keep its published size");
#endif

// Behaviour of lame_enc.so:
// - Encoded at dwSampleRate exactly (never resampled). Constant bit rate at dwBitrate
//   exactly, or with bEnableVBR LAME's variable bit rate (the new method; nVbrMethod
//   VBR_METHOD_DEFAULT, _NEW or _MTRH) at quality nVBRQuality 0 (best) ... 9, its frames
//   between dwBitrate and dwMaxBitrate (0: the rate's highest); the Info tag is then a
//   Xing tag. A bit rate MP3 lacks at that rate (Mp3Bitrates.h), another VBR method or
//   quality, presets, resampling, dual channel or a wrong struct version/size give
//   BE_ERR_INVALID_FORMAT_PARAMETERS; a dwConfig other than BE_CONFIG_LAME gives
//   BE_ERR_INVALID_FORMAT. dwMpegVersion follows from the rate and is not read.
// - samplesPerChunk is one MPEG frame per channel, over all channels; more samples in one
//   call give BE_ERR_BUFFER_TOO_SMALL. outputBufferSize holds any chunk and the flush.
// - Unknown or closed streams give BE_ERR_INVALID_HANDLE. Calls for one stream must not
//   overlap; different streams may run on different threads.
// - beCloseStream keeps a flushed stream for its tag until the tag is written, the next
//   stream is closed or started, or the library is unloaded.

// The extended stream initialisation: the four published parameters followed by fifteen
// further arguments that this library accepts and ignores.
typedef BE_ERR (*BEINITSTREAM)(PBE_CONFIG config, uint32_t* samplesPerChunk,
                               uint32_t* outputBufferSize, HBE_STREAM* stream,
                               uint32_t, uint32_t,
                               const char*, const char*, const char*, const char*,
                               const char*, const char*, const char*,
                               uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Encodes samplesPerChannel samples of each channel, floats at 16-bit full scale
// (±32768); right is null for mono (a right buffer there is refused: there is no mix-down).
typedef BE_ERR (*BEENCODECHUNKFLOATS16NI)(HBE_STREAM stream, uint32_t samplesPerChannel,
                                          float* left, float* right, uint8_t* output,
                                          uint32_t* outputBytes);
typedef BE_ERR (*BEDEINITSTREAM)(HBE_STREAM stream, uint8_t* output, uint32_t* outputBytes);
typedef BE_ERR (*BECLOSESTREAM)(HBE_STREAM stream);
// Writes the Info/Xing tag of the most recently closed stream into the finished file. A
// path "/dev/fd/N" names a descriptor open for reading and writing: the tag is written
// through a copy of it, and the file is not looked up by name again.
typedef BE_ERR (*BEWRITEVBRHEADER)(const char* mp3Path);
// Writes the Info/Xing tag of the given stream into the finished file ("/dev/fd/N" as above).
typedef BE_ERR (*BEWRITEINFOTAG)(HBE_STREAM stream, const char* mp3Path);

#ifdef __cplusplus
}
#endif
