/*
 * Writes a JSON Lines report: one "input" line per input in queue order, then one "summary" line.
 * Inputs arrive already ended (Add) or as NotStarted placeholders (Queue) that TaskEnded fills;
 * WriteEndedLocked writes only the ended entries at the front, so the order holds when tasks end
 * out of order. Finish marks every entry still unwritten and unended as not started, writes them
 * and the summary with a count per status. A mutex guards every member; the first write error
 * stops all writing and is kept for Problem.
 */
#include "RunReport.h"

#include "LogLines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>

namespace {

// Indexed by an InputStatus value, so the order follows that enum's.
const char* const StatusNames[] = {"converted", "partial", "skipped", "failed", "cancelled", "not-started"};

// A path is a string of bytes and JSON's strings are Unicode: a path that is no UTF-8
// is written as the nearest text (U+FFFD for what is not) and, beside it, its bytes in
// base64, from which it is recovered exactly.
void PutPath(QJsonObject& object, const QString& key, const std::string& path)
{
    const QByteArray bytes = QByteArray::fromStdString(path);
    const QString text = QString::fromUtf8(bytes);
    object[key] = text;
    // Bytes that do not survive UTF-8 decoding and re-encoding also get "source_base64" or
    // "output_base64".
    if (text.toUtf8() != bytes)
        object[key + "_base64"] = QString::fromLatin1(bytes.toBase64());
}

// Milliseconds are enough, and keep 0.1 from being written as 0.10000000149011612.
double Rounded(double seconds)
{
    // 1.23456 seconds becomes 1235 / 1000, written as 1.235.
    return std::round(seconds * 1000.0) / 1000.0;
}

QJsonValue TextOrNull(const std::string& text)
{
    return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromUtf8(text));
}

std::string Line(const QJsonObject& object)
{
    // The compact form has no line break of its own.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

std::string InputLine(const InputResult& result)
{
    QJsonObject object;
    object["type"] = "input";
    PutPath(object, "source", result.Source);
    if (result.Output)
        PutPath(object, "output", *result.Output);
    else
        object["output"] = QJsonValue::Null;
    object["status"] = StatusNames[static_cast<int>(result.Status)];
    object["reason"] = TextOrNull(result.Reason);
    object["audio_seconds"] = Rounded(result.AudioSeconds);
    object["wall_seconds"] = Rounded(result.WallSeconds);
    QJsonArray warnings;
    for (const std::string& warning : result.Warnings)
        warnings.append(QString::fromUtf8(warning));
    object["warnings"] = warnings;
    return Line(object);
}

} // namespace

InputResult EndedInput(std::string source, InputStatus status, std::string reason)
{
    InputResult result;
    result.Source = std::move(source);
    result.Status = status;
    result.Reason = std::move(reason);
    return result;
}

std::unique_ptr<RunReport> RunReport::Open(const std::string& path, std::string& error)
{
    // Standard output is not owned, so it is never closed.
    if (path == "-")
        return std::unique_ptr<RunReport>(new RunReport(stdout, "standard output", false));
    // The "e" opens the file close-on-exec, so child processes do not inherit it; "w" empties an
    // existing report.
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (!file) {
        error = SystemErrorText(errno);
        return nullptr;
    }
    return std::unique_ptr<RunReport>(new RunReport(file, path, true));
}

std::unique_ptr<RunReport> RunReport::None()
{
    // With no file, every write does nothing.
    return std::unique_ptr<RunReport>(new RunReport(nullptr, {}, false));
}

RunReport::RunReport(std::FILE* file, std::string path, bool own) : file_(file), path_(std::move(path)), own_(own) {}

RunReport::~RunReport()
{
    if (own_)
        std::fclose(file_);
}

void RunReport::Add(InputResult result)
{
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(result), true});
    WriteEndedLocked();
}

void RunReport::Queue(const std::string& source)
{
    std::lock_guard lock(mutex_);
    // Task numbers count queued inputs only; this maps each to its entry.
    taskEntries_.push_back(entries_.size());
    entries_.push_back({EndedInput(source, InputStatus::NotStarted), false});
}

void RunReport::TaskEnded(std::size_t task, InputResult result)
{
    std::lock_guard lock(mutex_);
    if (task >= taskEntries_.size())
        return;
    Entry& entry = entries_[taskEntries_[task]];
    // The source given at Queue is kept over whatever the result carries.
    result.Source = std::move(entry.Result.Source);
    entry = {std::move(result), true};
    WriteEndedLocked();
}

void RunReport::Finish(const std::string& notStartedReason, double wallSeconds, int exitStatus)
{
    std::lock_guard lock(mutex_);
    // Entries before written_ are already out, so only later unended ones get the reason.
    for (std::size_t i = written_; i < entries_.size(); ++i)
        if (!entries_[i].Ended)
            entries_[i] = {EndedInput(std::move(entries_[i].Result.Source), InputStatus::NotStarted, notStartedReason),
                           true};
    WriteEndedLocked();

    QJsonObject counts;
    // Counts and audio seconds cover written entries only, which by now are all of them.
    for (std::size_t status = 0; status < std::size(StatusNames); ++status)
        counts[StatusNames[status]] = static_cast<qint64>(counts_[status]);
    QJsonObject summary;
    summary["type"] = "summary";
    summary["inputs"] = static_cast<qint64>(entries_.size());
    summary["counts"] = counts;
    summary["audio_seconds"] = Rounded(audioSeconds_);
    summary["wall_seconds"] = Rounded(wallSeconds);
    summary["exit_status"] = exitStatus;
    WriteLocked(Line(summary));
}

std::string RunReport::Problem() const
{
    std::lock_guard lock(mutex_);
    return problem_;
}

// The ended inputs at the front, in order; their memory goes once written.
void RunReport::WriteEndedLocked()
{
    // Stops at the first entry not ended: with entries ended, pending, ended, only the first is
    // written.
    for (; written_ < entries_.size() && entries_[written_].Ended; ++written_) {
        InputResult& result = entries_[written_].Result;
        ++counts_[static_cast<int>(result.Status)];
        audioSeconds_ += result.AudioSeconds;
        WriteLocked(InputLine(result));
        result = {};
    }
}

// Each line reaches the file whole and at once, so a reader following it (or a run
// killed after it) sees whole lines.
void RunReport::WriteLocked(const std::string& line)
{
    // After a failed write nothing more is attempted, so the report never holds a line past a gap.
    if (!file_ || !problem_.empty())
        return;
    // Reset so a failure that leaves errno unset is reported as EIO.
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0)
        problem_ = "cannot write the report " + path_ + ": " + SystemErrorText(errno != 0 ? errno : EIO);
}
