/*
 * Holds the text of desktop entries to its rules in both directions: argument lists become Exec
 * values and are parsed back to the same lists, malformed values are refused, and paths are
 * screened before they are written. A formatted entry is then read key by key, and the autostart
 * switch is taken through on, off and off again on a real file in a temporary folder.
 */
#include "platform/desktop_entry.h"
#include "platform/xdg_autostart.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace mornbell::platform;

TEST(DesktopEntry, ExecQuotingFollowsTheRulesAndReadsBack) {
    struct Case {
        std::vector<std::string> args;
        std::string exec;
    };
    // Two layers of escaping add up. In /cost$5/x the quoting puts a backslash before the dollar,
    // and the escaping of the value doubles it, so the file holds two. A backslash in the path
    // becomes two and then four. A percent sign is doubled without needing quotes, and an empty
    // argument survives only as a quoted pair.
    const Case cases[] = {
        {{"/opt/Mornbell/Launch"}, "/opt/Mornbell/Launch"},
        {{"/a b/Launch"}, "\"/a b/Launch\""},
        {{"/a\"b/x"}, "\"/a\\\\\"b/x\""},
        {{"/cost$5/x"}, "\"/cost\\\\$5/x\""},
        {{"/100%/x"}, "/100%%/x"},
        {{"/it's/x"}, "\"/it's/x\""},
        {{"/back\\slash/x"}, "\"/back\\\\\\\\slash/x\""},
        {{"/tick`/x"}, "\"/tick\\\\`/x\""},
        {{"xdg-open", "/a b/Readme.txt"}, "xdg-open \"/a b/Readme.txt\""},
        {{"/p/x", ""}, "/p/x \"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExecValue(c.args), c.exec) << c.args[0];
        std::vector<std::string> back;
        ASSERT_TRUE(ParseExecValue(c.exec, back)) << c.exec;
        EXPECT_EQ(back, c.args) << c.exec;
    }
}

TEST(DesktopEntry, BrokenExecValuesAreRefused) {
    // In order: a quote left open, a quote in the middle of a bare word, a bare dollar, an escape
    // before a letter that takes none, and a lone backslash at the end.
    for (const std::string bad : {"\"/open", "/a b\"c", "/a$b", "\"/x\\\\q\"", "/x\\"}) {
        std::vector<std::string> args;
        EXPECT_FALSE(ParseExecValue(bad, args)) << bad;
    }
}

TEST(DesktopEntry, PathsThatCannotBeWrittenAreNamed) {
    EXPECT_EQ(DesktopPathProblem("/home/ann/My Mornbell $5 %x"), "");
    EXPECT_NE(DesktopPathProblem("/home/ann/a\nb"), "");
    EXPECT_NE(DesktopPathProblem("/home/ann/a\tb"), "");
    // These two bytes occur nowhere in valid UTF-8, while the accented letter in the next check is
    // a proper two-byte sequence and passes.
    EXPECT_NE(DesktopPathProblem("/home/ann/\xff\xfe"), "");
    EXPECT_EQ(DesktopPathProblem("/home/ann/J\xc4\x99zyk"), "");
}

TEST(DesktopEntry, ValuesAreReadFromTheMainGroupOnly) {
    DesktopEntry e;
    e.name = "Mornbell";
    e.exec = {"/a b/Launch"};
    e.path = "/a b";
    e.actions.push_back({"Help", "Help", {"xdg-open", "/a b/help.html"}});
    std::string text = FormatDesktopEntry(e);
    EXPECT_EQ(DesktopEntryValue(text, "Exec"), "\"/a b/Launch\"");
    EXPECT_EQ(DesktopEntryValue(text, "Path"), "/a b");
    EXPECT_EQ(DesktopEntryValue(text, "Actions"), "Help;");
    // A Hidden key inside an action group must not count as the entry's own.
    EXPECT_EQ(DesktopEntryValue("[Desktop Action x]\nHidden=true\n", "Hidden"), "");
}

TEST(XdgAutostart, WritesReadsAndRemovesItsEntry) {
    mornbell::test::TempFolder tmp;
    XdgAutostart a(tmp / "My $Mornbell", tmp / "autostart");
    std::string error;
    EXPECT_FALSE(a.Enabled());
    ASSERT_TRUE(a.Set(true, error)) << error;
    EXPECT_TRUE(a.Enabled());
    EXPECT_EQ(a.Exec(), tmp / "My $Mornbell/Launch");
    EXPECT_TRUE(a.PointsInto(tmp / "My $Mornbell"));
    // The shorter path is a prefix of the folder's name as text, but not a parent folder, so whole
    // path components have to be compared.
    EXPECT_FALSE(a.PointsInto(tmp / "My"));
    // A desktop's own switch in the file turns it off.
    std::ofstream(a.File(), std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(a.Enabled());
    ASSERT_TRUE(a.Set(false, error)) << error;
    EXPECT_FALSE(a.Enabled());
    EXPECT_TRUE(a.Set(false, error)) << "removing twice is no error";
}
