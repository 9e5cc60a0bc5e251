// The records that cross to orlenza-convert's file workers come back as they went, every
// field of them, and a message that lacks a field, has one too many or holds a value of
// the wrong kind is refused.

#include "WorkerSchema.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

namespace {

// Pairs a field's name with a change to that one field, so each field can be tested alone and the
// names can be matched against a message.
template <typename Record>
struct FieldCase {
    const char* Name;
    std::function<void(Record&)> Change; // to a value other than the default
};

// Lets gtest print a case by its name instead of the bytes of its std::function.
template <typename Record>
void PrintTo(const FieldCase<Record>& c, std::ostream* os)
{
    *os << c.Name;
}

// The names a message carries, every other field from `first` on.
std::set<std::string> NamesIn(const WorkerMessage& message, std::size_t first)
{
    std::set<std::string> names;
    // Fields alternate name and value. A file message starts at 1 because Fields[0] holds the
    // index, so {"3", "SourcePath", "…"} yields SourcePath first.
    for (std::size_t i = first; i < message.Fields.size(); i += 2)
        names.insert(message.Fields[i]);
    return names;
}

// Compared with NamesIn, this fails when the schema gains a field without a case here, or the
// reverse.
template <typename Record>
std::set<std::string> NamesOf(const std::vector<FieldCase<Record>>& cases)
{
    std::set<std::string> names;
    for (const auto& c : cases)
        names.insert(c.Name);
    return names;
}

const std::vector<FieldCase<ConversionSettings>>& SettingsCases()
{
    // Built once and shared by the parameterised suite and the table check. Values sit at the
    // type's limits, or hold newline, 0xff and NUL bytes. The explicit lengths keep the NUL bytes,
    // which a const char* constructor would stop at: 11 for DesDir includes the literal's own
    // trailing NUL, and 20 for NamePattern ends on its written \0.
    static const std::vector<FieldCase<ConversionSettings>> cases = {
        {"OutputFormat", [](ConversionSettings& s) { s.OutputFormat = std::numeric_limits<std::int16_t>::min(); }},
        {"DesDir", [](ConversionSettings& s) { s.DesDir = std::string("/x\n\xff y/\0z/", 11); }},
        {"WavSubFormat", [](ConversionSettings& s) { s.WavSubFormat = 0; }},
        {"WavFreq", [](ConversionSettings& s) { s.WavFreq = 8; }},
        {"WavChannel", [](ConversionSettings& s) { s.WavChannel = std::numeric_limits<std::int32_t>::max(); }},
        {"LameBits", [](ConversionSettings& s) { s.LameBits = 16; }},
        {"LameChannel", [](ConversionSettings& s) { s.LameChannel = -1; }},
        {"Mp3Freq", [](ConversionSettings& s) { s.Mp3Freq = 3; }},
        {"OwnFormat", [](ConversionSettings& s) { s.OwnFormat = 5; }},
        {"WavFreq48000", [](ConversionSettings& s) { s.WavFreq48000 = true; }},
        {"Mp3Freq48000", [](ConversionSettings& s) { s.Mp3Freq48000 = true; }},
        {"Mp3VbrQuality", [](ConversionSettings& s) { s.Mp3VbrQuality = 0; }},
        {"FlacBits", [](ConversionSettings& s) { s.FlacBits = 24; }},
        {"FlacLevel", [](ConversionSettings& s) { s.FlacLevel = 8; }},
        {"FlacRate", [](ConversionSettings& s) { s.FlacRate = 48000; }},
        {"FlacChannel", [](ConversionSettings& s) { s.FlacChannel = -7; }},
        {"OpusBitrate", [](ConversionSettings& s) { s.OpusBitrate = 6; }},
        {"OpusRate", [](ConversionSettings& s) { s.OpusRate = std::numeric_limits<std::int32_t>::min(); }},
        {"OpusChannel", [](ConversionSettings& s) { s.OpusChannel = 1; }},
        {"VorbisBitrate", [](ConversionSettings& s) { s.VorbisBitrate = 320; }},
        {"VorbisRate", [](ConversionSettings& s) { s.VorbisRate = 22050; }},
        {"VorbisChannel", [](ConversionSettings& s) { s.VorbisChannel = 2; }},
        {"EncoderThreads", [](ConversionSettings& s) { s.EncoderThreads = 7; }},
        {"FullBand", [](ConversionSettings& s) { s.FullBand = true; }},
        {"FullPrecision", [](ConversionSettings& s) { s.FullPrecision = true; }},
        {"KeepGoing", [](ConversionSettings& s) { s.KeepGoing = true; }},
        {"Tags", [](ConversionSettings& s) { s.Tags = false; }},
        {"Id3v24", [](ConversionSettings& s) { s.Id3v24 = true; }},
        {"Loudness", [](ConversionSettings& s) { s.Loudness = -16.3; }},
        {"TruePeak", [](ConversionSettings& s) { s.TruePeak = -0.1; }},
        {"ReplayGain", [](ConversionSettings& s) { s.ReplayGain = true; }},
        {"Placement", [](ConversionSettings& s) { s.Placement = PlaceKeepingTree; }},
        {"NamePattern", [](ConversionSettings& s) { s.NamePattern = std::string("{artist}/\n\xff {title}\0", 20); }},
        {"SafeNames", [](ConversionSettings& s) { s.SafeNames = true; }},
        {"Existing", [](ConversionSettings& s) { s.Existing = UpdateWhenOlder; }},
        {"KeepTime", [](ConversionSettings& s) { s.KeepTime = true; }},
    };
    return cases;
}

class SettingsField : public ::testing::TestWithParam<FieldCase<ConversionSettings>> {};

TEST_P(SettingsField, ComesBackAsItWent)
{
    ConversionSettings settings;
    GetParam().Change(settings);
    // Without this guard, a case that set a field to its default would round-trip trivially. Tags
    // is set to false, so this check only passes when its default is true.
    ASSERT_NE(settings, ConversionSettings{}) << "the case changes nothing";
    // SettingsMessage encodes the record, and SettingsOf reads it back as a ReadResult holding
    // either Value or Problem, the text explaining a refusal.
    const ReadResult<ConversionSettings> read = SettingsOf(SettingsMessage(settings));
    ASSERT_TRUE(read.Value) << read.Problem;
    EXPECT_EQ(*read.Value, settings);
}

// The field's name becomes the test's suffix, so a failure names the field.
INSTANTIATE_TEST_SUITE_P(EveryField, SettingsField, ::testing::ValuesIn(SettingsCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WorkerSchema, TheSettingsTableNamesEveryFieldThatTravels)
{
    // A default settings message carries exactly the names of the cases, starting at field 0
    // because settings have no index.
    EXPECT_EQ(NamesIn(SettingsMessage({}), 0), NamesOf(SettingsCases()));
    ConversionSettings all;
    // Setting every field at once checks that values do not disturb one another when encoded
    // together.
    for (const auto& c : SettingsCases())
        c.Change(all);
    EXPECT_EQ(*SettingsOf(SettingsMessage(all)).Value, all);
}

// The fields of a task that travel; its run state stays with each process.
void ExpectSameTask(const CConversionTask& a, const CConversionTask& b)
{
    EXPECT_EQ(a.SourcePath, b.SourcePath);
    EXPECT_EQ(a.InputFormat, b.InputFormat);
    EXPECT_EQ(a.InputDecoder, b.InputDecoder);
    EXPECT_EQ(a.InputRate, b.InputRate);
    EXPECT_EQ(a.InputChannels, b.InputChannels);
    EXPECT_EQ(a.DestPath, b.DestPath);
    EXPECT_EQ(a.Existing, b.Existing);
    EXPECT_EQ(a.OutputFormat, b.OutputFormat);
    EXPECT_EQ(a.OutputRate, b.OutputRate);
    EXPECT_EQ(a.OutputChannels, b.OutputChannels);
    EXPECT_EQ(a.TotalSamples, b.TotalSamples);
    EXPECT_EQ(a.RateRatio, b.RateRatio);
    // Only whether UseEffects is set is compared.
    EXPECT_EQ(a.UseEffects.IsSet(), b.UseEffects.IsSet());
}

const std::vector<FieldCase<CConversionTask>>& TaskCases()
{
    // There is no guard here against a case leaving a field at its default. TotalSamples at the
    // uint64 maximum checks the full width, and 0.1 / 3 has no short decimal form, so its text
    // must keep every bit of the double.
    static const std::vector<FieldCase<CConversionTask>> cases = {
        {"SourcePath", [](CConversionTask& t) { t.SourcePath = "/in/\xc3\xa4 \x01\n.wav"; }},
        {"InputFormat", [](CConversionTask& t) { t.InputFormat = 2; }},
        {"InputDecoder", [](CConversionTask& t) { t.InputDecoder = 3; }},
        {"InputRate", [](CConversionTask& t) { t.InputRate = 48000; }},
        {"InputChannels", [](CConversionTask& t) { t.InputChannels = 255; }},
        {"DestPath", [](CConversionTask& t) { t.DestPath = "/out/a (2).mp3"; }},
        {"Existing", [](CConversionTask& t) { t.Existing = ReplaceOlder; }},
        {"OutputFormat", [](CConversionTask& t) { t.OutputFormat = 1; }},
        {"OutputRate", [](CConversionTask& t) { t.OutputRate = 44100; }},
        {"OutputChannels", [](CConversionTask& t) { t.OutputChannels = std::numeric_limits<std::int32_t>::min(); }},
        {"TotalSamples", [](CConversionTask& t) { t.TotalSamples = std::numeric_limits<std::uint64_t>::max(); }},
        {"RateRatio", [](CConversionTask& t) { t.RateRatio = 0.1 / 3; }},
        {"UseEffects", [](CConversionTask& t) { t.UseEffects.Set(); }},
    };
    return cases;
}

class TaskField : public ::testing::TestWithParam<FieldCase<CConversionTask>> {};

TEST_P(TaskField, ComesBackAsItWent)
{
    CConversionTask task;
    GetParam().Change(task);
    // The index 41 travels in front of the task, and FileOf returns it with the task as a
    // FileOrder.
    const ReadResult<FileOrder> read = FileOf(FileMessage(41, task));
    ASSERT_TRUE(read.Value) << read.Problem;
    EXPECT_EQ(read.Value->Index, 41u);
    ExpectSameTask(read.Value->Task, task);
}

INSTANTIATE_TEST_SUITE_P(EveryField, TaskField, ::testing::ValuesIn(TaskCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WorkerSchema, TheTaskTableNamesEveryFieldThatTravels)
{
    // Starts at 1 to step over the index in Fields[0].
    EXPECT_EQ(NamesIn(FileMessage(0, {}), 1), NamesOf(TaskCases()));
}

// A message is read whole or not at all: what is wrong with it is said.
struct BrokenCase {
    const char* Name;
    std::function<void(std::vector<std::string>& fields)> Break;
    // The exact text SettingsOf must give for this breakage.
    std::string Problem;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.Name; }

// The value of the named field; names stand at every other field from `first` on.
void Replace(std::vector<std::string>& fields, const std::string& name, const std::string& value, std::size_t first = 0)
{
    // The condition i + 1 < size skips a trailing name that has no value. Every matching name from
    // `first` on has its value replaced.
    for (std::size_t i = first; i + 1 < fields.size(); i += 2)
        if (fields[i] == name)
            fields[i + 1] = value;
}

class BrokenSettings : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenSettings, AreRefused)
{
    // Each case starts from a valid default message, so the refusal comes from the one break
    // alone.
    WorkerMessage message = SettingsMessage({});
    GetParam().Break(message.Fields);
    const ReadResult<ConversionSettings> read = SettingsOf(message);
    EXPECT_FALSE(read.Value);
    EXPECT_EQ(read.Problem, GetParam().Problem);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenSettings,
    ::testing::Values(
        BrokenCase{"MissingField", [](auto& f) { f.erase(f.end() - 2, f.end()); }, "no field KeepTime"},
        BrokenCase{"ExtraField", [](auto& f) { f.insert(f.end(), {"Limiter", "1"}); }, "an unknown field Limiter"},
        BrokenCase{"FieldTwice", [](auto& f) { f.insert(f.end(), {"LameBits", "3"}); }, "the field LameBits twice"},
        BrokenCase{"NameWithoutValue", [](auto& f) { f.pop_back(); }, "a field without its value"},
        BrokenCase{"NotANumber", [](auto& f) { Replace(f, "WavFreq", "8 "); },
                   "the field WavFreq holds no value of its kind"},
        BrokenCase{"BeyondItsWidth", [](auto& f) { Replace(f, "LameBits", "32768"); },
                   "the field LameBits holds no value of its kind"},
        BrokenCase{"NotASwitch", [](auto& f) { Replace(f, "FullBand", "2"); },
                   "the field FullBand holds no value of its kind"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(WorkerSchema, BrokenTasksAreRefused)
{
    WorkerMessage missing = FileMessage(3, {});
    // Erases Fields[1] and Fields[2], the first name/value pair after the index, which is
    // SourcePath.
    missing.Fields.erase(missing.Fields.begin() + 1, missing.Fields.begin() + 3);
    EXPECT_EQ(FileOf(missing).Problem, "no field SourcePath");
    WorkerMessage extra = FileMessage(3, {});
    // Tags belongs to the settings, so it is unknown in a task message; the two kinds share no
    // names.
    extra.Fields.insert(extra.Fields.end(), {"Tags", "1"});
    EXPECT_EQ(FileOf(extra).Problem, "an unknown field Tags");
    WorkerMessage total = FileMessage(3, {});
    // "-1" is refused for the unsigned TotalSamples rather than wrapping to its maximum. The
    // search starts at 1 so that the index is not taken for a name.
    Replace(total.Fields, "TotalSamples", "-1", 1);
    EXPECT_EQ(FileOf(total).Problem, "the field TotalSamples holds no value of its kind");
    WorkerMessage index = FileMessage(3, {});
    index.Fields[0] = "x";
    EXPECT_EQ(FileOf(index).Problem, "no index");
    // A settings message is not read as a file order.
    EXPECT_FALSE(FileOf(SettingsMessage({})).Value);
}

// The small messages from a worker: each kind with its fields, nothing else.
TEST(WorkerSchema, ReportsComeBackAsTheyWentAndBrokenOnesAreRefused)
{
    const auto log = ReportOf(LogMessage(2, LogWarning, "a line"));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->Kind, WorkerMessageKind::Log);
    EXPECT_EQ(log->Index, 2u);
    EXPECT_EQ(log->Level, LogWarning);
    EXPECT_EQ(log->Text, "a line");

    const auto reason = ReportOf(ReasonMessage(0, "why"));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->Text, "why");

    const auto progress = ReportOf(ProgressMessage(5, 12.5f, 3.75f));
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->Percent, 12.5f);
    EXPECT_EQ(progress->Seconds, 3.75f);

    // Device and an Inode at the uint64 maximum check that the full width of each survives.
    const ReservedFile output{"/out/a (2).mp3", "/out/.a (2).mp3.x1Y2z3.orlenza-part", 2049,
                              std::numeric_limits<std::uint64_t>::max()};
    const auto reserved = ReportOf(ReservedMessage(1, output));
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->Output.Path, output.Path);
    EXPECT_EQ(reserved->Output.Created, output.Created);
    EXPECT_EQ(reserved->Output.Device, output.Device);
    EXPECT_EQ(reserved->Output.Inode, output.Inode);

    const auto done = ReportOf(DoneMessage(7, BatchEnd::Cancelled, 1.25f));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->End, BatchEnd::Cancelled);
    EXPECT_EQ(done->Seconds, 1.25f);

    // Log fields are index, level and text. Done fields are index, end and seconds. Progress
    // fields are index, percent and seconds. Below, each is broken by one field too few or too
    // many, or by a value out of its kind: level 3, end -1, seconds "1s".
    WorkerMessage shortLog = LogMessage(2, LogInfo, "x");
    shortLog.Fields.pop_back();
    EXPECT_FALSE(ReportOf(shortLog));
    WorkerMessage longDone = DoneMessage(2, BatchEnd::Finished, 0);
    longDone.Fields.push_back("0");
    EXPECT_FALSE(ReportOf(longDone));
    WorkerMessage level = LogMessage(2, LogInfo, "x");
    level.Fields[1] = "3";
    EXPECT_FALSE(ReportOf(level));
    WorkerMessage end = DoneMessage(2, BatchEnd::Finished, 0);
    end.Fields[1] = "-1";
    EXPECT_FALSE(ReportOf(end));
    WorkerMessage seconds = ProgressMessage(2, 50, 1);
    seconds.Fields[2] = "1s";
    EXPECT_FALSE(ReportOf(seconds));
    // The parent's orders are no reports.
    EXPECT_FALSE(ReportOf(CancelMessage()));
    EXPECT_FALSE(ReportOf(PauseMessage(true)));
    // The bool chooses the kind: true gives Pause and false gives Resume.
    EXPECT_EQ(PauseMessage(true).Kind, WorkerMessageKind::Pause);
    EXPECT_EQ(PauseMessage(false).Kind, WorkerMessageKind::Resume);
}

} // namespace
