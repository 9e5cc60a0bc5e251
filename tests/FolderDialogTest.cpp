/*
 * Runs CFolderDialog against scripted picker answers and checks what DoModal returns and the path
 * it keeps. Each case makes exactly one picker request, with the dialog's title and starting
 * folder.
 */
#include "Dialog.h"
#include "FolderDialog.h"
#include "QtPrinters.h"
#include "ScriptedTools.h"

#include <gtest/gtest.h>

TEST(FolderDialog, ResultAndPathForEachAnswerOfThePicker)
{
    struct Case {
        const char* Name;
        std::optional<QUrl> Answer;
        int Result;
        const char* Path;
    };
    const Case cases[] = {
        {"a local folder", QUrl::fromLocalFile("/data/Music"), IDOK, "/data/Music"},
        {"the root", QUrl::fromLocalFile("/"), IDOK, "/"},
        {"a network place without a local path", QUrl("smb://server/share/music"), -1, ""},
        {"cancelled", std::nullopt, IDCANCEL, ""},
    };
    for (const Case& c : cases) {
        ScriptedTools tools;
        tools.FolderChoices = {c.Answer};
        CFolderDialog picker(QStringLiteral("Specify the Output Folder"), QStringLiteral("/home/user/Music/"));
        EXPECT_EQ(picker.DoModal(), c.Result) << c.Name;
        EXPECT_EQ(picker.GetFolderPath(), c.Path) << c.Name;
        ASSERT_EQ(tools.FolderPickers.size(), 1u);
        EXPECT_EQ(tools.FolderPickers[0].Title, "Specify the Output Folder");
        EXPECT_EQ(tools.FolderPickers[0].InitialFolder, "/home/user/Music/");
    }
}
