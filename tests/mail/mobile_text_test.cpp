/*
 * Checks how mail and reminders become short texts for a mobile device: the body is shaped, a
 * header is put before it, and the result is cut into numbered parts. The shaping and cutting
 * tests pass strings straight to the functions, while the device, plan and settings tests first
 * create a temporary settings store. PlanForwarding ties the steps together, turning a job, the
 * settings and a device table into an address, a log name and parts. Tests that depend on the
 * language table derive from a fixture that names the language file before each test.
 */
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/utf8_text.h"
#include "mail/automatic_mail.h"
#include "mail/mobile_devices.h"
#include "mail/mobile_text.h"
#include "mail/reminder_forwarding.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// Hands English.lan to the language table before each test, because the reminder test builds its
// expected text from Lang().
class English : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
    }
};

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Header and body count as one text. In the first case 40 + 1000 = 1040 characters meet a maximum
// of 160 and three messages, so 480 are sent and the rest is dropped. The number after the slash
// is the count of parts really made: 240 characters with five allowed give 160 + 80 and "(1/2)",
// not "(1/5)". A single part gets no number, and a maximum of 0 means no limit.
TEST(LengthRule, Table) {
    const std::string h40 = "\r\n" + std::string(36, 'h') + "\r\n"; // 40 characters
    const std::string b1000(1000, 'b');
    struct Case {
        const char* name;
        std::string header;
        std::string body;
        int max;
        // When false, only the first piece is kept, whatever the message count allows.
        bool split;
        int messages;
        std::vector<size_t> lengths; // in characters
        std::vector<std::string> subjects;
    } cases[] = {
        {"split into three",
         h40,
         b1000,
         160,
         true,
         3,
         {160, 160, 160},
         {"S (1/3)", "S (2/3)", "S (3/3)"}},
        {"split off", h40, b1000, 160, false, 3, {160}, {"S"}},
        {"no limit", h40, b1000, 0, true, 3, {1040}, {"S"}},
        {"fits", h40, "short", 160, true, 3, {45}, {"S"}},
        {"exactly the maximum", h40, std::string(120, 'b'), 160, true, 3, {160}, {"S"}},
        {"fewer pieces than allowed",
         h40,
         std::string(200, 'b'),
         160,
         true,
         5,
         {160, 80},
         {"S (1/2)", "S (2/2)"}},
        {"no message allowed", h40, b1000, 160, true, 0, {}, {}},
        // A header longer than the maximum is cut like the body.
        {"long header", std::string(200, 'h'), "body", 160, false, 3, {160}, {"S"}},
        {"long header split",
         std::string(200, 'h'),
         "body",
         160,
         true,
         3,
         {160, 44},
         {"S (1/2)", "S (2/2)"}},
        {"at most fifty pieces",
         "",
         std::string(100 * 10, 'b'),
         10,
         true,
         99,
         std::vector<size_t>(50, 10),
         {}},
    };
    for (const Case& c : cases) {
        std::vector<ForwardPart> parts =
            CutForwardText(c.header, c.body, c.max, c.split, c.messages, "S");
        ASSERT_EQ(parts.size(), c.lengths.size()) << c.name;
        std::string joined;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(Utf8Length(parts[i].text), c.lengths[i]) << c.name << " part " << i;
            // An empty list means the subjects are not compared, which the fifty-piece case uses.
            if (!c.subjects.empty()) {
                EXPECT_EQ(parts[i].subject, c.subjects[i]) << c.name;
            }
            joined += parts[i].text;
        }
        // Whatever is dropped must come off the end: the parts joined in order have to be an exact
        // prefix of header plus body, with no gap or overlap.
        EXPECT_EQ(joined, (c.header + c.body).substr(0, joined.size())) << c.name;
    }
}

// The two header characters and 400 body characters make 402, hence 160 + 160 + 82. Counting bytes
// instead would see 802 and fill all three parts, losing the end of the text.
TEST(LengthRule, CountsCharactersAndNeverSplitsOne) {
    const std::string body = Repeat("żółć", 100); // 400 characters, 800 bytes
    std::vector<ForwardPart> parts = CutForwardText("\r\n", body, 160, true, 3, "S");
    ASSERT_EQ(parts.size(), 3u);
    for (const ForwardPart& p : parts) {
        // A cut at the full byte size must change nothing, which shows that no part ends inside a
        // multi-byte character.
        EXPECT_EQ(CutUtf8Bytes(p.text, p.text.size()), p.text);
    }
    EXPECT_EQ(Utf8Length(parts[0].text), 160u);
    EXPECT_EQ(Utf8Length(parts[2].text), 82u);
    EXPECT_EQ(parts[0].text + parts[1].text + parts[2].text, "\r\n" + body);
}

// Runs of spaces shrink to one as well as runs of line breaks, and a line holding just a space
// counts as blank. The line ending style of the input, CRLF or bare LF, is kept.
TEST(Shaping, CollapseBlankLines) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\r\n\r\n\r\nb  c", "a\r\nb c"},
        {"a\n\n\nb", "a\nb"},
        {"a\r\n \r\nb", "a\r\nb"},
        {"a\n \n \nb", "a\nb"},
        {"a      b", "a b"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        std::string body = c.in;
        CollapseBlankLines(body);
        EXPECT_EQ(body, c.out) << c.in;
    }
}

// The tags go together with the text between them, and each opening tag pairs with the nearest
// closing tag after it, so the "y" between two comments survives. Without a complete pair, or with
// an empty tag, the body stays as it is. Tags are matched with regard to case.
TEST(Shaping, RemoveTaggedSpans) {
    struct Case {
        const char* in;
        const char* tag1;
        const char* tag2;
        const char* out;
    } cases[] = {
        {"x<!--1-->y<!--2-->z", "<!--", "-->", "xyz"},
        {"a<!--k-->b<!--k-->c", "<!--", "-->", "abc"},
        {"x<!--open y", "<!--", "-->", "x<!--open y"},
        {"x-->y<!--z", "<!--", "-->", "x-->y<!--z"},
        {"x[[a]]y", "", "]]", "x[[a]]y"},
        {"X<b>y</b>Z", "<b>", "</b>", "XZ"},
        {"keep <B>case</B>", "<b>", "</b>", "keep <B>case</B>"},
    };
    for (const Case& c : cases) {
        std::string body = c.in;
        RemoveTaggedSpans(body, c.tag1, c.tag2);
        EXPECT_EQ(body, c.out) << c.in;
    }
}

// Keeps the keyword plus a number of characters on either side: 3 before and 2 after turn
// "0123456789KEY0123456789" into "789KEY01". The found text keeps the body's own case even when
// the match ignores case. Several hits are joined by a "[...]" line. If the keyword is empty or
// not found, the whole body is kept rather than emptied.
TEST(Shaping, KeywordContext) {
    struct Case {
        const char* body;
        const char* keyword;
        bool caseSensitive;
        bool every;
        int before;
        int after;
        const char* out;
    } cases[] = {
        {"0123456789KEY0123456789", "KEY", true, true, 3, 2, "789KEY01"},
        {"0123456789KEY0123456789", "key", false, true, 3, 2, "789KEY01"},
        {"0123456789KEY0123456789", "key", true, true, 3, 2, "0123456789KEY0123456789"},
        {"KEY at the start", "key", false, false, 50, 3, "KEY at"},
        {"aKEYb ... cKEYd", "key", false, true, 1, 1, "aKEYb\r\n[...]\r\ncKEYd"},
        {"aKEYb ... cKEYd", "key", false, false, 1, 1, "aKEYb"},
        {"żółć KEY ąę", "key", false, true, 2, 2, "ć KEY ą"},
        // Widths from a file are clamped: no huge or negative cut.
        {"abcKEYdef", "key", false, true, -5, 1000000, "KEYdef"},
        {"abcKEYdef", "", false, true, 1, 1, "abcKEYdef"},
    };
    for (const Case& c : cases) {
        std::string body = c.body;
        KeywordContext k;
        k.keyword = c.keyword;
        k.caseSensitive = c.caseSensitive;
        k.everyOccurrence = c.every;
        k.before = c.before;
        k.after = c.after;
        KeepKeywordContext(body, k);
        EXPECT_EQ(body, c.out) << c.body << " / " << c.keyword;
    }
}

TEST(Shaping, HeaderTextNormalAndShort) {
    ForwardShape s;
    EXPECT_EQ(ForwardHeaderText(s, "D", "Ann <ann@x.org>", "Subj", "Date:", "From:", "Subject:"),
              "\r\nDate: D\r\nFrom: Ann <ann@x.org>\r\nSubject: Subj\r\n\r\n");
    // The short form drops the labels and reduces the sender to the bare address.
    s.keepShort = true;
    s.includeDate = false;
    EXPECT_EQ(ForwardHeaderText(s, "D", "Ann <ann@x.org>", "Subj", "Date:", "From:", "Subject:"),
              "\r\nann@x.org\r\nSubj\r\n\r\n");
    // With every field off, the opening line break and the closing blank line still remain.
    s.includeFrom = s.includeSubject = false;
    EXPECT_EQ(ForwardHeaderText(s, "D", "f", "s", "", "", ""), "\r\n\r\n");
}

// The device name goes into a file name, so path separators must not survive: "a/b\c" becomes
// "a_b_c", and the leading dots of "../x" vanish too. An empty name gives the same log as
// "default".
TEST(ForwardLog, DeviceNameIsOneFileNameComponent) {
    EXPECT_EQ(ForwardingLogName("default"), "mobile_device_(default)_forwarding.log");
    EXPECT_EQ(ForwardingLogName("Phone"), "mobile_device_(Phone)_forwarding.log");
    EXPECT_EQ(ForwardingLogName("../x"), "mobile_device_(_x)_forwarding.log");
    EXPECT_EQ(ForwardingLogName("a/b\\c"), "mobile_device_(a_b_c)_forwarding.log");
    EXPECT_EQ(ForwardingLogName(""), "mobile_device_(default)_forwarding.log");
}

TEST(Devices, SaveWritesTheTableAndRefusesBadEntries) {
    test::TempSettingsStore store;
    std::string error;
    std::vector<MobileDevice> three = {
        {"Phone", "123@sms.x.org", 160}, {"Default", "d@x.org", 0}, {"Old", "o@x.org", 70}};
    ASSERT_TRUE(SaveMobileDevices(three, error)) << error;
    EXPECT_EQ(LoadMobileDevices(), three);

    // In order: an empty name, a repeated name, an address without an at sign and a negative
    // maximum. Each refusal must leave the stored table of three untouched.
    std::vector<std::vector<MobileDevice>> refused = {
        {{"", "a@x.org", 0}},
        {{"A", "a@x.org", 0}, {"A", "b@x.org", 0}},
        {{"A", "no-at", 0}},
        {{"A", "a@x.org", -1}},
    };
    for (const auto& table : refused) {
        EXPECT_FALSE(SaveMobileDevices(table, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(LoadMobileDevices(), three);
    }
    // A shorter table leaves no old entry behind it.
    ASSERT_TRUE(SaveMobileDevices({three[1]}, error));
    EXPECT_EQ(LoadMobileDevices(), std::vector<MobileDevice>{three[1]});
    CSettingsKey key;
    ASSERT_TRUE(key.Open(Hive::CurrentUser, kMobileDevicesKey));
    std::vector<std::string> names;
    // Loading alone could hide leftovers, so the value names are counted in the key itself; one
    // device accounts for three.
    key.ListValueNames(names);
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(DeviceListText(three[0]), "Phone [123@sms.x.org]");
}

// A job that names no device goes to the address in the settings, even though the table has an
// entry called "Default". Naming that entry switches both address and maximum: 0 leaves the
// 500-character body in one part, while 100 cuts it and the message limit stops at three.
TEST_F(English, PlanUsesTheNamedDeviceOrTheDefault) {
    test::TempSettingsStore store;
    ForwardSettings s;
    s.to = "default@x.org";
    s.maxChars = 0;
    s.shape.subject = "ZQ mail.";
    MessageRecord job;
    job.m_strBody = std::string(500, 'b');
    job.m_strSubject = "s";
    job.m_options.m_bOriginalForm = true;
    job.m_options.m_bSplit = true;
    job.m_options.m_nMessageLimit = 3;
    std::vector<MobileDevice> devices = {{"Default", "dev@x.org", 100}};
    ForwardPlan plan = PlanForwarding(job, s, devices);
    EXPECT_EQ(plan.to, "default@x.org");
    EXPECT_EQ(plan.log, "mobile_device_(default)_forwarding.log");
    EXPECT_EQ(plan.parts.size(), 1u);

    job.m_options.m_strMobileDevice = "Default";
    plan = PlanForwarding(job, s, devices);
    EXPECT_EQ(plan.to, "dev@x.org");
    EXPECT_FALSE(plan.unknownDevice);
    EXPECT_EQ(plan.log, "mobile_device_(Default)_forwarding.log");
    ASSERT_EQ(plan.parts.size(), 3u);
    EXPECT_EQ(plan.parts[0].subject, "ZQ mail. (1/3)");

    // An unknown name is flagged but does not stop the plan, which falls back to the settings
    // address and the default log.
    job.m_options.m_strMobileDevice = "Nobody";
    plan = PlanForwarding(job, s, devices);
    EXPECT_TRUE(plan.unknownDevice);
    EXPECT_EQ(plan.to, "default@x.org");
    EXPECT_EQ(plan.log, "mobile_device_(default)_forwarding.log");
}

// With nothing stored, server and sender stay empty instead of taking some built-in value. The
// fallback values fill in only while the forwarding server has no value of its own.
TEST_F(English, SettingsFallBackOnlyToWhatTheUserSet) {
    test::TempSettingsStore store;
    ForwardSettings s = ReadForwardSettings();
    EXPECT_EQ(s.server, "");
    EXPECT_EQ(s.from, "");
    EXPECT_EQ(s.perHour, kDefaultForwardsPerHour);
    EXPECT_EQ(s.shape.subject, "ZQ mail.");
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString(kForwardFallbackServerValue, "smtp.mine.org");
    root.WriteString(kForwardFallbackFromValue, "me@mine.org");
    // A stored "0" or empty string is a choice and must not be replaced by the default, unlike a
    // value that is absent.
    root.WriteString(kForwardPerHourValue, "0");
    root.WriteString(kForwardSubjectValue, "");
    s = ReadForwardSettings();
    EXPECT_EQ(s.server, "smtp.mine.org");
    EXPECT_EQ(s.from, "me@mine.org");
    EXPECT_EQ(s.perHour, 0);
    EXPECT_EQ(s.shape.subject, "");
    root.WriteString(kForwardServerValue, "own.mine.org");
    EXPECT_EQ(ReadForwardSettings().server, "own.mine.org");
}

// The count carries over between these calls, so their order matters. The call with 0 passes
// without being counted, two calls reach the cap of 2, and the third is refused. The refusal is
// not counted either, so a cap of 3 still has room for one more. An allowance taken earlier in the
// same process would upset this.
TEST(HourlyCap, CountsTheTextsOfTheLastHour) {
    EXPECT_TRUE(TakeForwardingAllowance(0));
    EXPECT_TRUE(TakeForwardingAllowance(2));
    EXPECT_TRUE(TakeForwardingAllowance(2));
    EXPECT_FALSE(TakeForwardingAllowance(2));
    EXPECT_TRUE(TakeForwardingAllowance(3));
    EXPECT_FALSE(TakeForwardingAllowance(3));
}

// The hour is written without a leading zero and the minute with one, as in "9:05".
TEST_F(English, ReminderTextWithTimeOrAllDay) {
    reminders::CReminder r;
    r.m_stEvent.year = 2026;
    r.m_stEvent.month = 12;
    r.m_stEvent.day = 24;
    r.m_stEvent.hour = 9;
    r.m_stEvent.minute = 5;
    r.m_strTitle = "Wigilia";
    r.m_strDescription = "Karp i pierogi z grzybami";
    const std::string head = "\r\n" + Lang(110) + " 24 " + Lang(261) + " 2026, 9:05\r\nWigilia\r\n";
    EXPECT_EQ(ReminderForwardText(r, 0), head + r.m_strDescription);
    // The maximum covers head and description together, so four characters beyond the head leave
    // "Karp".
    EXPECT_EQ(ReminderForwardText(r, static_cast<int>(Utf8Length(head)) + 4), head + "Karp");
    // Unlike a mail header, the reminder's head is never cut: a maximum of 5 drops the description
    // but keeps the head whole.
    EXPECT_EQ(ReminderForwardText(r, 5), head);
    r.m_bAllDay = 1;
    // The minute is changed to show that an all-day reminder ignores the time and prints a
    // language line in its place.
    r.m_stEvent.minute = 30;
    EXPECT_EQ(ReminderForwardText(r, 0), "\r\n" + Lang(110) + " 24 " + Lang(261) + " 2026, " +
                                             Lang(245) + "\r\nWigilia\r\n" + r.m_strDescription);
    r.m_bAllDay = 0;
    r.m_stEvent.hour = 14;
    EXPECT_NE(ReminderForwardText(r, 0).find(", 14:30\r\n"), std::string::npos);
}

} // namespace
