#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A picture carried with a file's tags. Type is the ID3v2 picture type (3: front cover).
struct TagPicture {
    std::string MimeType; // "image/png", "image/jpeg"; may be empty
    std::string Description;
    int Type = 3;
    std::vector<unsigned char> Data;

    bool operator==(const TagPicture&) const = default;
};

// A file's tags in no format's own terms: the fields the list, the windows and output
// names use by name, and everything else the tags held by its upper-case key (as TagLib
// names properties: "LYRICIST", "ISRC", "MUSICBRAINZ_TRACKID", a free text's own name).
// Texts are UTF-8; a field of several values holds them joined by "; "; a number of 0
// is one the tags do not give.
struct AudioTags {
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string AlbumArtist;
    std::string Genre;
    std::string Comment;
    std::string Composer;
    std::string Date; // as tagged: "2021" or "2021-05-04"
    std::uint32_t Track = 0;
    std::uint32_t TrackTotal = 0;
    std::uint32_t Disc = 0;
    std::uint32_t DiscTotal = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> Other; // by key, in key order
    std::optional<TagPicture> Picture; // the front cover, else the first picture

    bool operator==(const AudioTags&) const = default;

    bool Empty() const { return *this == AudioTags{}; }
    // The year Date begins with, 0 when it begins with no four digits.
    std::uint32_t Year() const;
};

// "n" or "n/total" as tags write a track or disc number; empty for 0.
std::string NumberAndTotal(std::uint32_t number, std::uint32_t total);
