#include "FileConverter.h"

#include "AudioFormat.h"
#include "EffectsChain.h"
#include "FFmpegReader.h"
#include "LoudnessMeter.h"
#include "Mp3Reader.h"
#include "Mp3Writer.h"
#include "PathChecks.h"
#include "SndFileReader.h"
#include "WavWriter.h"
#include "XiphWriters.h"

#include <cerrno>
#include <cstring>

namespace {

std::string DescribeOpenFailure(int error, const std::string& path)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return path + " was not found.";
    case EACCES:
    case EPERM:
        return "Access to " + path + " was denied.";
    default:
        return path + ": " + std::strerror(error) + ".";
    }
}

} // namespace

bool CheckSourceReadable(ConversionRun& run, const std::string& path)
{
    // Checked without blocking, so a FIFO in place of the file cannot stall the batch thread.
    const int problem = RegularFileProblem(path);
    if (problem == 0)
        return true;
    const std::string description = problem == NotARegularFile ? path + " is not a regular file."
                                                               : DescribeOpenFailure(problem, path);
    run.PostLogf(LogError, LogText::FileError, description.c_str());
    return false;
}

int ReadSource(FileJob& job)
{
    switch (DecoderOf(job.Task())) {
    case SourceDecoder::SndFile:
        return ReadSndFile(job);
    case SourceDecoder::Mpg123:
        return ReadMp3(job);
    case SourceDecoder::FFmpeg:
        return ReadFFmpeg(job);
    case SourceDecoder::None:
        break;
    }
    return 0;
}

int ConvertFile(const std::shared_ptr<FileJob>& job)
{
    ConversionRun& run = *job->Run;
    CConversionTask& task = job->Task();
    task.Decoding.Set();
    run.EffectsThread.Reset();
    run.EncoderThread.Reset();

    if (!CheckSourceReadable(run, task.SourcePath)) {
        run.Fail();
        task.Decoding.Clear();
        return 0;
    }

    int result = 0;
    try {
        if (task.UseEffects.IsSet()) {
            task.EncoderRing = &job->Rings->ProcessedRing;
            run.EffectsThread.Start([job] { RunEffects(job); });
        } else {
            task.EncoderRing = &job->Rings->DecodedRing;
            run.EncoderThread.Start([job] { EncodeFile(*job); });
        }
        result = ReadSource(*job);
    } catch (...) {
        run.Fail();
        run.PostLogf(LogError, LogText::DecodingError, task.SourcePath.c_str());
        result = 0;
    }
    task.Decoding.Clear();
    return result;
}

void EncodeFile(FileJob& job)
{
    ConversionRun& run = *job.Run;
    CConversionTask& task = job.Task();
    task.Encoding.Set();
    if (job.Analysing) {
        bool measured = false;
        try {
            measured = MeasureLoudness(job);
        } catch (...) {
        }
        if (!measured) {
            run.Fail();
            run.PostLog(LogError, LogText::ProcessingError);
        }
        task.Encoding.Clear();
        return;
    }
    try {
        if (task.OutputFormat == Wav) {
            WriteWav(job);
        } else if (task.OutputFormat == Mp3) {
            EncodeMp3(job);
        } else if (task.OutputFormat == Flac) {
            WriteFlac(job);
        } else if (task.OutputFormat == Opus) {
            WriteOpus(job);
        } else if (task.OutputFormat == Vorbis) {
            WriteVorbis(job);
        } else {
            // Nothing would read the ring: stop the file instead of stalling the batch.
            run.Fail();
            run.PostLogf(LogError, LogText::EncodingError, task.DestPath.c_str());
        }
    } catch (...) {
        run.Fail();
        run.PostLogf(LogError, LogText::EncodingError, task.DestPath.c_str());
    }
    task.Encoding.Clear();
}
