/*
 * Turns settings, tasks and the workers' small reports into WorkerMessages and back. Records go
 * through Write and Read, which walk the member lists of SettingsFields and TaskFields and lay
 * down each member as a name field followed by its text. Reading checks the pairs against that
 * same list, so both sides agree on every name. Small messages carry fixed positional fields, the
 * file's index first, and ReportOf checks their number with FieldCount before converting each one.
 * Numbers, bools and SharedFlags become text through the Text overloads and come back through the
 * matching Read overloads.
 */
#include "WorkerSchema.h"

#include <charconv>
#include <map>
#include <string_view>
#include <type_traits>

namespace {

// Numbers through std::to_chars and std::from_chars: exact and locale-free, and the two
// processes do not share one locale.
template <typename Number>
std::string Text(Number value)
{
    // Room for the longest 64-bit integer and a float's shortest form.
    char text[32];
    // With no format given, to_chars writes the shortest text that reads back to the same value,
    // so a float such as 0.1f arrives as the same float.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string Text(bool value) { return value ? "1" : "0"; }
// A SharedFlag travels as its current value, the same "1" or "0" a bool does.
std::string Text(const SharedFlag& flag) { return Text(flag.IsSet()); }
std::string Text(const std::string& text) { return text; }

// The whole text as a value of the number's type, nothing before or after it.
template <typename Number>
bool Read(std::string_view text, Number& value)
{
    // Reads into a scratch value, so value stays untouched when the text is refused; "12x" fails
    // because from_chars stops before the end, and "" fails because nothing is read.
    Number read{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    value = read;
    return true;
}

bool Read(std::string_view text, bool& value)
{
    // Only the exact texts Text(bool) writes are accepted; "true" or "" is refused.
    if (text != "0" && text != "1")
        return false;
    value = text == "1";
    return true;
}

bool Read(std::string_view text, SharedFlag& flag)
{
    bool value = false;
    if (!Read(text, value))
        return false;
    flag.Store(value);
    return true;
}

bool Read(std::string_view text, std::string& value)
{
    value = text;
    return true;
}

template <typename Record, typename Fields>
void Write(WorkerMessage& message, const Record& record, Fields fields)
{
    // Every visited member adds two fields, its name and then its text, so a record of N members
    // adds 2N fields.
    fields(record, [&](const char* name, const auto& member) {
        message.Fields.emplace_back(name);
        message.Fields.push_back(Text(member));
    });
}

// Reads the name/value pairs from field `first` on into the record: every field of the
// record once, nothing else. Returns what is wrong, or an empty text.
template <typename Record, typename Fields>
std::string Read(const WorkerMessage& message, std::size_t first, Record& record, Fields fields)
{
    // With first = 1 and the fields index, "A", "1", "B", three remain, an odd count, so a name
    // has lost its value.
    if (message.Fields.size() < first || (message.Fields.size() - first) % 2 != 0)
        return "a field without its value";
    // The views point into message.Fields, which outlives the map.
    std::map<std::string_view, std::string_view> given;
    // A name given twice is refused, rather than letting one of its values win.
    for (std::size_t i = first; i < message.Fields.size(); i += 2)
        if (!given.emplace(message.Fields[i], message.Fields[i + 1]).second)
            return "the field " + message.Fields[i] + " twice";
    std::string problem;
    fields(record, [&](const char* name, auto& member) {
        // Stops at the first problem: the visitor cannot break out of the walk, so it skips the
        // members that follow.
        if (!problem.empty())
            return;
        const auto field = given.find(name);
        if (field == given.end())
            problem = std::string("no field ") + name;
        else if (!Read(field->second, member))
            problem = std::string("the field ") + name + " holds no value of its kind";
        else
            given.erase(field);
    });
    // Each matched field was erased, so whatever is left names no member; the alphabetically first
    // such name is the one reported.
    if (problem.empty() && !given.empty())
        problem = "an unknown field " + std::string(given.begin()->first);
    return problem;
}

// Generic lambdas let Write and Read take these templates as ordinary callable values,
// instantiated for const and non-const records alike.
const auto AllSettings = [](auto& settings, auto&& visit) { SettingsFields(settings, visit); };
const auto AllTaskFields = [](auto& task, auto&& visit) { TaskFields(task, visit); };

// The fields of each small message after the index, as the kind has them.
constexpr std::size_t FieldCount(WorkerMessageKind kind)
{
    // The counts include the index at position 0: Log has the index, the level and the line.
    switch (kind) {
    case WorkerMessageKind::Log:
        return 3; // level, line
    case WorkerMessageKind::Reason:
        return 2; // text
    case WorkerMessageKind::Progress:
        return 3; // percent, seconds
    case WorkerMessageKind::Reserved:
        return 5; // path, created, device, inode
    case WorkerMessageKind::Done:
        return 3; // end, seconds
    // Settings, File, Cancel, Pause, Resume, Ready and any unknown byte give 0, which ReportOf
    // then refuses.
    default:
        return 0;
    }
}

} // namespace

WorkerMessage SettingsMessage(const ConversionSettings& settings)
{
    WorkerMessage message{WorkerMessageKind::Settings, {}};
    Write(message, settings, AllSettings);
    return message;
}

ReadResult<ConversionSettings> SettingsOf(const WorkerMessage& message)
{
    ReadResult<ConversionSettings> result;
    ConversionSettings settings;
    // A message of another kind is refused before its fields are looked at.
    result.Problem = message.Kind != WorkerMessageKind::Settings ? "not the settings"
                                                                 : Read(message, 0, settings, AllSettings);
    if (result.Problem.empty())
        result.Value = std::move(settings);
    return result;
}

WorkerMessage FileMessage(std::size_t index, const CConversionTask& task)
{
    // The index sits alone in field 0, so the task's pairs start at field 1, where FileOf begins
    // reading them.
    WorkerMessage message{WorkerMessageKind::File, {Text(index)}};
    Write(message, task, AllTaskFields);
    return message;
}

ReadResult<FileOrder> FileOf(const WorkerMessage& message)
{
    ReadResult<FileOrder> result;
    FileOrder order;
    if (message.Kind != WorkerMessageKind::File)
        result.Problem = "not a file";
    else if (message.Fields.empty() || !Read(message.Fields[0], order.Index))
        result.Problem = "no index";
    else
        result.Problem = Read(message, 1, order.Task, AllTaskFields);
    if (result.Problem.empty())
        result.Value = std::move(order);
    return result;
}

bool ReadIndex(const std::string& text, std::size_t& index)
{
    return Read(text, index);
}

WorkerMessage LogMessage(std::size_t index, LogLevel level, const std::string& line)
{
    // The level travels as its integer value; ReportOf takes only values from LogInfo to LogError.
    return {WorkerMessageKind::Log, {Text(index), Text(static_cast<int>(level)), line}};
}

WorkerMessage ReasonMessage(std::size_t index, const std::string& text)
{
    return {WorkerMessageKind::Reason, {Text(index), text}};
}

WorkerMessage ProgressMessage(std::size_t index, float percent, float seconds)
{
    return {WorkerMessageKind::Progress, {Text(index), Text(percent), Text(seconds)}};
}

WorkerMessage ReservedMessage(std::size_t index, const ReservedFile& output)
{
    return {WorkerMessageKind::Reserved,
            {Text(index), output.Path, output.Created, Text(output.Device), Text(output.Inode)}};
}

WorkerMessage DoneMessage(std::size_t index, BatchEnd end, float seconds)
{
    return {WorkerMessageKind::Done, {Text(index), Text(static_cast<int>(end)), Text(seconds)}};
}

WorkerMessage CancelMessage()
{
    return {WorkerMessageKind::Cancel, {}};
}

WorkerMessage ReadyMessage()
{
    return {WorkerMessageKind::Ready, {}};
}

WorkerMessage PauseMessage(bool paused)
{
    return {paused ? WorkerMessageKind::Pause : WorkerMessageKind::Resume, {}};
}

std::optional<WorkerReport> ReportOf(const WorkerMessage& message)
{
    const std::vector<std::string>& fields = message.Fields;
    const std::size_t count = FieldCount(message.Kind);
    WorkerReport report;
    report.Kind = message.Kind;
    // The exact count is checked first, so every fields[n] read below is in range.
    if (count == 0 || fields.size() != count || !Read(fields[0], report.Index))
        return std::nullopt;
    int code = 0;
    switch (message.Kind) {
    case WorkerMessageKind::Log:
        if (!Read(fields[1], code) || code < LogInfo || code > LogError)
            return std::nullopt;
        report.Level = static_cast<LogLevel>(code);
        report.Text = fields[2];
        return report;
    case WorkerMessageKind::Reason:
        report.Text = fields[1];
        return report;
    case WorkerMessageKind::Progress:
        if (!Read(fields[1], report.Percent) || !Read(fields[2], report.Seconds))
            return std::nullopt;
        return report;
    case WorkerMessageKind::Reserved:
        report.Output.Path = fields[1];
        report.Output.Created = fields[2];
        if (!Read(fields[3], report.Output.Device) || !Read(fields[4], report.Output.Inode))
            return std::nullopt;
        return report;
    case WorkerMessageKind::Done:
        // An end code outside Finished to Cancelled is refused before it is cast to BatchEnd.
        if (!Read(fields[1], code) || code < static_cast<int>(BatchEnd::Finished)
            || code > static_cast<int>(BatchEnd::Cancelled) || !Read(fields[2], report.Seconds))
            return std::nullopt;
        report.End = static_cast<BatchEnd>(code);
        return report;
    default:
        return std::nullopt;
    }
}
