#pragma once

#include "ConversionSettings.h"

#include <QString>

// The status bar's texts.

// A duration as the list shows it, whole seconds as hours (not wrapped at 100), minutes
// and seconds; "00:00:00" for less than a second and for what is no duration.
QString ClockText(double seconds);

// "%d file(s)   %.2f MB   %02d:%02d:%02d", or "No file" for none.
QString TotalsText(int fileCount, double megabytes, double seconds);
// "%d file(s) selected, %.2f MB   %02d:%02d:%02d", or "No file selected" for none.
QString SelectionText(int selected, double megabytes, double seconds);
// The output format in one line, as pane 2 shows it after its two blanks. Values no
// dialog writes are described by what the converter does with them. The settings that
// change the sound (full band, full precision, normalisation) follow the format's.
QString FormatSummary(const ConversionSettings& settings);
