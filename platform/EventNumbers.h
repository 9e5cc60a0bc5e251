#pragma once

// The numbers of the events our windows receive from their workers and controls, in one
// place so that no two share a number. Qt's custom events start at 1000 (QEvent::User).
// Those that stand in for the described window messages keep their numbers. Plain
// numbers, so that every layer may include this without Qt; cast to QEvent::Type where
// an event is made.

// The engine's reports to the progress window, carried by its run receiver.
inline constexpr int WM_CONV_PROGRESS = 1124;
inline constexpr int WM_CONV_LOG = 1125;
inline constexpr int WM_CONV_FINISHED = 1129;
inline constexpr int WM_CONV_TITLE = 1130;
inline constexpr int WM_CONV_PATHS = 1131;
inline constexpr int WM_CONV_LOG_TIMER = 1132;
inline constexpr int WM_CONV_ERROR_BOX = 1133;
inline constexpr int WM_CONV_BATCH_ENDED = 1134;

// The file loader's to the main window, in this order for each file: the path it is
// about to read, then the file. The end comes last, once.
inline constexpr int WM_LOADER_READING = 1140;
inline constexpr int WM_ADD_FILE_ENTRY = 1141;
inline constexpr int WM_LOADER_DONE = 1142;

// The file list's to its owner.
inline constexpr int WM_REPORT_RESORTED = 42769;
inline constexpr int WM_REPORT_CELL_CHANGED = 42770;

namespace event_numbers {
inline constexpr int All[] = {WM_CONV_PROGRESS, WM_CONV_LOG, WM_CONV_FINISHED, WM_CONV_TITLE, WM_CONV_PATHS,
                              WM_CONV_LOG_TIMER, WM_CONV_ERROR_BOX, WM_CONV_BATCH_ENDED, WM_LOADER_READING,
                              WM_ADD_FILE_ENTRY, WM_LOADER_DONE, WM_REPORT_RESORTED, WM_REPORT_CELL_CHANGED};
// Distinct, and within Qt's range for custom events (QEvent::User to QEvent::MaxUser).
constexpr bool Valid()
{
    constexpr int count = sizeof All / sizeof All[0];
    for (int i = 0; i < count; ++i) {
        if (All[i] < 1000 || All[i] > 65535)
            return false;
        for (int j = i + 1; j < count; ++j)
            if (All[i] == All[j])
                return false;
    }
    return true;
}
} // namespace event_numbers
static_assert(event_numbers::Valid(), "an event number is taken twice or lies outside Qt's custom range");
