// The Debian package as a user gets it, and the desktop's two files about the program.
#include "Process.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

using namespace testaudio;
namespace fs = std::filesystem;

namespace {

// Both values come from compile definitions. The package file name, the Package field, both
// programs' --version output and the metainfo release must all carry this one version.
const std::string Version = ORLENZA_VERSION;
const std::string AppId = ORLENZA_APP_ID;

// Uses the shell's command -v. A zero exit means the tool is on PATH; any other result, including
// a shell failure, counts as absent.
bool Installed(const std::string& tool) { return Run("command -v " + tool + " >/dev/null 2>&1") == 0; }

// Stderr is merged into the returned text. A nonzero exit fails the test without stopping it, and
// the output is still returned so the checks after it run.
std::string Output(const std::string& command)
{
    std::string output;
    EXPECT_EQ(Run(command + " 2>&1", &output), 0) << command << "\n" << output;
    return output;
}

// Collects capture group 1 of every match into a set, so duplicates collapse and match order is
// lost. The pattern must have at least one group.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern)
{
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1]);
    return found;
}

// Empty pieces are dropped, so "a;b;" and "a;;b" both give {"a","b"}.
std::set<std::string> Split(const std::string& text, char separator)
{
    std::set<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty())
            parts.insert(part);
    return parts;
}

TEST(Package, BuildsAndItsExtractedProgramsConvert)
{
    if (!Installed("dpkg-deb") || !Installed("dpkg-shlibdeps"))
        GTEST_SKIP() << "dpkg-deb and dpkg-shlibdeps are not installed (Debian packages dpkg, dpkg-dev)";
    TempDir dir;
    Output("cpack --config " + Quote(ORLENZA_BUILD_DIR "/CPackConfig.cmake") + " -B " + Quote(dir / "package"));
    // tr strips the trailing newline so the architecture can be spliced into the .deb name.
    const std::string architecture = Output("dpkg --print-architecture | tr -d '\\n'");
    const std::string deb = dir / ("package/orlenza_" + Version + "_" + architecture + ".deb");
    ASSERT_TRUE(fs::exists(deb)) << deb;

    // dpkg-deb prints each requested field as "Name: value" on its own line, in the order asked.
    EXPECT_EQ(Output("dpkg-deb --field " + Quote(deb) + " Package Version"),
              "Package: orlenza\nVersion: " + Version + "\n");
    const std::string contents = Output("dpkg-deb --contents " + Quote(deb));
    const std::vector<std::string> files = {
        "./usr/bin/orlenza", "./usr/bin/orlenza-convert", "./usr/lib/orlenza/lame_enc.so",
        "./usr/lib/orlenza/orlenza_ffmpeg.so",
        "./usr/share/applications/" + AppId + ".desktop", "./usr/share/metainfo/" + AppId + ".metainfo.xml",
        "./usr/share/icons/hicolor/scalable/apps/orlenza.svg", "./usr/share/icons/hicolor/16x16/apps/orlenza.svg",
        "./usr/share/man/man1/orlenza-convert.1"};
    // The leading space and trailing newline tie each path to the end of a whole line of the
    // listing. A path that only ends with one of these does not count.
    for (const std::string& file : files)
        EXPECT_NE(contents.find(" " + file + "\n"), std::string::npos) << file << "\n" << contents;

    // Depends names what the programs, the encoder library and the FFmpeg module link, as this system's
    // packages with their versions.
    const std::string depends = Output("dpkg-deb --field " + Quote(deb) + " Depends");
    // Most entries include " (>=" so that a versioned dependency is required. libavcodec and
    // libavformat are matched by prefix alone, with no version checked.
    for (const char* package : {"libc6 (>=", "libstdc++6 (>=", "libmp3lame0 (>=", "libmpg123-0 (>=", "libsndfile1 (>=",
                                "libsox3 (>=", "libavcodec", "libavformat", "libqt6core6 (>=", "libqt6widgets6 (>=", "libqt6dbus6 (>=",
                                "libqt6svg6 (>="})
        EXPECT_NE(depends.find(package), std::string::npos) << package << "\n" << depends;
    for (const std::string& entry : Split(depends, ',')) {
        // Keeps the first non-space token of an entry, so " libc6 (>= 2.34)" becomes "libc6". For
        // alternatives joined by "|", only the first name is kept.
        const std::string name = std::regex_replace(entry, std::regex(R"(^\s*(\S+).*\s*$)"), "$1");
        // dpkg-query -W fails for a name unknown to this system's package database. That catches a
        // dependency naming a package that does not exist here.
        EXPECT_EQ(testaudio::Run("dpkg-query -W " + Quote(name) + " >/dev/null 2>&1"), 0)
            << "no such package: " << name;
    }

    const std::string root = dir / "root";
    // Unpacks without installing, so the programs run from root in the packaged directory layout.
    Output("dpkg-deb -x " + Quote(deb) + " " + Quote(root));
    EXPECT_EQ(Output(Quote(root + "/usr/bin/orlenza-convert") + " --version"), "orlenza-convert " + Version + "\n");
    EXPECT_EQ(Output(Quote(root + "/usr/bin/orlenza") + " --version"), "orlenza " + Version + "\n");
    const std::string metainfo = ReadBytes(root + "/usr/share/metainfo/" + AppId + ".metainfo.xml");
    EXPECT_NE(metainfo.find("<release version=\"" + Version + "\""), std::string::npos) << metainfo;

    // The extracted orlenza-convert finds its encoder library in the installed layout.
    const std::string source = dir / "song.wav";
    WriteWav(source, 44100, 2, 44100, Signal::Sweep);
    const ProcessResult converted =
        RunProcess(root + "/usr/bin/orlenza-convert", {"-o", dir / "out", "-f", "mp3", source}, {}, 60000);
    ASSERT_EQ(converted.ExitCode, 0) << converted.Out << converted.Err;
    const SoundFile mp3 = DecodeMp3WithTool(dir / "out/song.mp3");
    EXPECT_EQ(mp3.Channels, 2);
    // The frame count may differ from 44100 by up to 1152, the samples in one MPEG Layer III
    // frame, which allows for encoder delay and padding.
    EXPECT_NEAR(static_cast<double>(mp3.Frames), 44100.0, 1152.0);
}

TEST(DesktopFiles, PassTheirValidatorsWithoutAWord)
{
    if (!Installed("desktop-file-validate") || !Installed("appstreamcli"))
        GTEST_SKIP() << "desktop-file-validate and appstreamcli are not installed (Debian packages "
                        "desktop-file-utils, appstream)";
    // Output has already checked the exit status, so an empty string means the validator printed
    // no error or hint at all.
    EXPECT_EQ(Output("desktop-file-validate " + Quote(ORLENZA_DESKTOP_FILE)), "");
    const std::string report = Output("appstreamcli validate --no-net --strict " + Quote(ORLENZA_METAINFO_FILE));
    EXPECT_NE(report.find("Validation was successful"), std::string::npos) << report;
    // A successful validation is not enough: any line marked "W:" fails the test too.
    EXPECT_EQ(report.find("W:"), std::string::npos) << report;
}

TEST(DesktopFiles, AgreeOnTheProgramAndWhatItOpens)
{
    const std::string desktop = ReadBytes(ORLENZA_DESKTOP_FILE);
    const std::string metainfo = ReadBytes(ORLENZA_METAINFO_FILE);
    // The desktop file's name must be the app id plus .desktop, because the metainfo launchable
    // names it that way.
    EXPECT_EQ(fs::path(ORLENZA_DESKTOP_FILE).filename(), AppId + ".desktop");
    EXPECT_NE(metainfo.find("<id>" + AppId + "</id>"), std::string::npos);
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + AppId + ".desktop</launchable>"), std::string::npos);

    std::smatch line;
    // The newlines on both sides require a whole line that starts with MimeType=. This excludes
    // keys merely ending in it, and the file's first line can never match.
    ASSERT_TRUE(std::regex_search(desktop, line, std::regex("\nMimeType=([^\n]*)\n")));
    const std::set<std::string> opened = Split(line[1], ';');
    // The comparison is between sets, so order and repeats don't matter. A type listed in only one
    // of the two files fails.
    EXPECT_EQ(Matches(metainfo, std::regex("<mediatype>([^<]+)</mediatype>")), opened);
    // From the one table of source formats.
    for (const char* type : {"audio/x-wav", "audio/mpeg", "audio/flac", "audio/x-vorbis+ogg", "audio/x-opus+ogg",
                             "audio/x-aiff", "audio/mp4", "audio/aac", "audio/x-ms-wma", "audio/ac3"})
        EXPECT_TRUE(opened.count(type)) << type;

    // The screenshots are the README's pictures.
    const std::string readme = ReadBytes(ORLENZA_SOURCE_DIR "/README.md");
    // Takes the name after the last slash of each image URL. Two images sharing a name count once.
    const std::set<std::string> pictures = Matches(metainfo, std::regex("<image>[^<]*/([^/<]+)</image>"));
    ASSERT_EQ(pictures.size(), 2u);
    for (const std::string& picture : pictures) {
        EXPECT_TRUE(fs::exists(ORLENZA_SOURCE_DIR "/docs/" + picture)) << picture;
        // The README must use each picture as a Markdown link target, written "(docs/name)".
        EXPECT_NE(readme.find("(docs/" + picture + ")"), std::string::npos) << picture;
    }
}

} // namespace
