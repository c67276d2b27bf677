// Balloons as desktop notifications, against a fake notification service:
// where they go, what they say, what replaces what and what the actions do.
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "notify/desktop_notices.h"
#include "platform/fake/fake_desktop_notifier.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::notify;
using platform::FakeDesktopNotifier;
using platform::NoticeAction;

namespace {

using Kind = BalloonOrigin::Kind;

// The mailbox is part of the key, so requests for "a" replace one another and leave those for "b"
// alone. The low byte of the background, 0xFF, comes back as the first byte of the fake picture.
BalloonRequest Mail(const std::string& mailbox, const std::string& text) {
    BalloonRequest r;
    r.title = "E-mail checker";
    r.text = text;
    r.durationMs = 15000;
    r.icon = kBalloonIconInformation;
    r.origin.kind = Kind::Mail;
    r.origin.key = "mail:" + mailbox;
    r.origin.accountColours = true;
    r.origin.background = 0x0000FF;
    r.origin.foreground = 0xFFFFFF;
    r.origin.unread = 3;
    return r;
}

// All reminders share one key, and no account colours are set, so a reminder carries no picture.
BalloonRequest Reminder(const std::string& text) {
    BalloonRequest r;
    r.title = "Event reminder";
    r.text = text;
    r.durationMs = 15000;
    r.icon = kBalloonIconWarning;
    r.origin.kind = Kind::Reminder;
    r.origin.key = "reminders:due";
    return r;
}

// Holds the fake service together with two records of what came out of it: how often mail was
// opened and which texts were handed back to be shown as balloons.
class DesktopNoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
    }
    // The object is built directly in the caller's variable, so whatever it hands to the service
    // on construction keeps pointing at the right place. The hooks refer to the fixture, which
    // outlives it.
    DesktopNotices Make() {
        DesktopNotices::Hooks hooks;
        hooks.readMail = [this] { ++reads; };
        hooks.accountIcon = [](const BalloonOrigin& o) {
            platform::NoticeImage image;
            image.width = 1;
            image.height = 1;
            // One pixel made from the account's background is enough to show that the picture was
            // built from this request's origin.
            image.rgba = {static_cast<uint8_t>(o.background & 0xFF), 0, 0, 255};
            return image;
        };
        return DesktopNotices(service, std::move(hooks));
    }
    void Deliver(DesktopNotices& notices, const BalloonRequest& r) {
        // The fallback just notes the text, so a test can tell a notification from a balloon
        // without any window.
        notices.Deliver(r, [this](const BalloonRequest& back) { balloons.push_back(back.text); });
    }

    test::TempSettingsStore store;
    FakeDesktopNotifier service;
    int reads = 0;
    std::vector<std::string> balloons;
};

TEST_F(DesktopNoticesTest, TheChoiceTheTrayAndTheServiceDecideWhereABalloonGoes) {
    struct Case {
        const char* stored; // nullptr: never stored
        bool tray;
        bool service;
        bool desktop;
    };
    // Read by stored value: 1 means a balloon in each case, 2 means the desktop if there is a
    // service. Absent, 0 and the unknown 7 behave alike and choose the desktop when there is a
    // service but no tray.
    const Case cases[] = {
        {nullptr, true, true, false}, {nullptr, false, true, true}, {nullptr, false, false, false},
        {"0", true, true, false},     {"0", false, true, true},     {"1", false, true, false},
        {"1", true, true, false},     {"2", true, true, true},      {"2", true, false, false},
        {"7", false, true, true},     {"7", true, true, false},
    };
    // One object goes through all the cases, so the choice has to be read from the settings at
    // each question and not once at the start.
    DesktopNotices notices = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "absent") + (c.tray ? " tray" : "") +
                     (c.service ? " service" : ""));
        CSettingsKey root;
        ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
        if (c.stored != nullptr) {
            root.WriteString(kBalloonDeliveryValue, c.stored);
        } else {
            root.DeleteValue(kBalloonDeliveryValue);
        }
        service.available = c.service;
        EXPECT_EQ(notices.Wants(Mail("a", "x"), c.tray), c.desktop);
    }
    // A request that names its delivery (the page's test) overrides the
    // stored one.
    WriteBalloonDelivery(BalloonDelivery::Balloon);
    EXPECT_EQ(ReadBalloonDelivery(), BalloonDelivery::Balloon);
    service.available = true;
    BalloonRequest test = Reminder("x");
    // Both the stored choice and the tray speak for a balloon here, so a true result can come from
    // the request's own delivery alone.
    test.origin.deliveryGiven = true;
    test.origin.delivery = BalloonDelivery::Desktop;
    EXPECT_TRUE(notices.Wants(test, true));
}

TEST_F(DesktopNoticesTest, TheNotificationCarriesTheBalloonsTextsIconAndActions) {
    DesktopNotices notices = Make();
    const std::string text = "You have a new mail!\n\nLunch <today> & more  -  a@b.org";
    struct Case {
        std::vector<std::string> capabilities;
        const char* body;
        bool actions;
    };
    const Case cases[] = {
        {{"body"}, "You have a new mail!\n\nLunch <today> & more  -  a@b.org", false},
        {{"body", "body-markup"},
         "You have a new mail!\n\nLunch &lt;today&gt; &amp; more  -  a@b.org",
         false},
        {{"body", "actions"}, "You have a new mail!\n\nLunch <today> & more  -  a@b.org", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capabilities.back());
        // Build sends nothing. It takes the capabilities as an argument, so each combination can
        // be checked without setting up the service.
        platform::DesktopNotice n = notices.Build(Mail("a", text), c.capabilities);
        EXPECT_EQ(n.title, "E-mail checker") << "the title is never markup";
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.iconName, "dialog-information");
        EXPECT_EQ(n.category, "email.arrived");
        ASSERT_EQ(n.image.width, 1) << "the account's picture";
        // The background 0x0000FF has 0xFF as its low byte, which the icon hook puts first.
        EXPECT_EQ(n.image.rgba[0], 0xFF);
        EXPECT_EQ(n.timeoutMs, 15000);
        std::vector<NoticeAction> expected;
        // Actions need the service's "actions" capability as well as a mail request; without it
        // the expected list stays empty.
        if (c.actions) {
            expected = {
                {"default", Lang(kLineNoticeRead)}, {"read", "Read"}, {"dismiss", "Dismiss"}};
        }
        EXPECT_EQ(n.actions, expected);
    }
    // A reminder has the same texts, its own icon and no mail actions.
    platform::DesktopNotice r = notices.Build(Reminder("Due:\n\nDentist"), {"body", "actions"});
    EXPECT_EQ(r.title, "Event reminder");
    EXPECT_EQ(r.body, "Due:\n\nDentist");
    EXPECT_EQ(r.iconName, "dialog-warning");
    EXPECT_TRUE(r.image.Empty());
    EXPECT_TRUE(r.actions.empty());
    BalloonRequest forever = Reminder("x");
    forever.durationMs = 0;
    EXPECT_EQ(notices.Build(forever, {}).timeoutMs, 0) << "no timer: until closed";
}

TEST_F(DesktopNoticesTest, EachCheckOfOneAccountReplacesItsLastNotification) {
    DesktopNotices notices = Make();
    Deliver(notices, Mail("a", "first"));
    Deliver(notices, Mail("b", "other account"));
    Deliver(notices, Mail("a", "second"));
    ASSERT_EQ(service.notices.size(), 3u);
    EXPECT_EQ(service.notices[0].replacesId, 0u);
    EXPECT_EQ(service.notices[1].replacesId, 0u) << "another account adds its own";
    // The fake numbers its notifications from 1, so the first one for "a" has id 1. The one for
    // "b" in between does not disturb the match.
    EXPECT_EQ(service.notices[2].replacesId, 1u);
    // Three deliveries but two notifications, because the third took the place of the first.
    EXPECT_EQ(notices.Shown(), 2u);

    // Once the user closed it, the next check shows a new one.
    service.ServerCloses(1);
    Deliver(notices, Mail("a", "third"));
    EXPECT_EQ(service.notices.back().replacesId, 0u);
    // Requests without a key never replace one another.
    BalloonRequest plain;
    plain.text = "notice";
    Deliver(notices, plain);
    // Sent twice on purpose: if an empty key were matched like any other, this second one would
    // replace the first.
    Deliver(notices, plain);
    EXPECT_EQ(service.notices.back().replacesId, 0u);
    EXPECT_TRUE(balloons.empty());
}

TEST_F(DesktopNoticesTest, ReadOpensTheMailAndDismissCloses) {
    DesktopNotices notices = Make();
    Deliver(notices, Mail("a", "mail"));
    Deliver(notices, Reminder("due"));
    struct Case {
        uint32_t id;
        const char* key;
        int reads;
        bool closed;
    };
    // Id 1 is the mail and id 2 the reminder, as they were delivered. A reminder has no mail to
    // open, so "read" and "default" do nothing for it. Dismissing the mail comes last because it
    // closes id 1.
    const Case cases[] = {
        {99, "read", 0, false}, // another program's notification
        {2, "default", 0, false},
        {2, "read", 0, false},
        {1, "dismiss", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.key);
        service.closed.clear();
        service.Invoke(c.id, c.key);
        // The counter runs on over the cases, so the expected number is a total and not the change
        // made by one case.
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(service.closed, c.closed ? std::vector<uint32_t>{c.id} : std::vector<uint32_t>{});
    }
    for (const char* key : {"read", "default"}) {
        // Reading or dismissing closes the notification, so each round needs a new one, and its id
        // is taken from the fake's list of open ones.
        Deliver(notices, Mail("a", "more"));
        uint32_t id = service.open.back();
        int before = reads;
        service.closed.clear();
        service.Invoke(id, key);
        EXPECT_EQ(reads, before + 1) << key;
        EXPECT_EQ(service.closed, std::vector<uint32_t>{id}) << key;
    }
}

TEST_F(DesktopNoticesTest, WhatTheServiceDoesNotShowBecomesABalloon) {
    DesktopNotices notices = Make();
    Deliver(notices, Mail("a", "shown"));
    service.refuse = true;
    // The same account as before, so this request would have replaced the first notification. When
    // the service refuses, the text goes to the fallback and the old id is forgotten.
    Deliver(notices, Mail("a", "refused"));
    EXPECT_EQ(balloons, std::vector<std::string>{"refused"});
    EXPECT_EQ(notices.Shown(), 0u) << "the replaced one is gone with the service";
    service.refuse = false;
    Deliver(notices, Mail("a", "back"));
    // With the old id forgotten, the next delivery starts anew instead of naming a notification
    // that no longer exists.
    EXPECT_EQ(service.notices.back().replacesId, 0u);
}

TEST_F(DesktopNoticesTest, WithdrawnBalloonsCloseTheirNotifications) {
    DesktopNotices notices = Make();
    Deliver(notices, Mail("a", "mail"));
    Deliver(notices, Reminder("due"));
    // The predicate sees the request each notification was made from, so the notices have to keep
    // it for as long as the notification is shown. The mail, id 1, does not match and stays.
    notices.Withdraw([](const BalloonRequest& r) { return r.origin.kind == Kind::Reminder; });
    EXPECT_EQ(service.closed, std::vector<uint32_t>{2});
    EXPECT_EQ(notices.Shown(), 1u);
}

TEST(NoticeBody, EscapesOnlyForMarkup) {
    EXPECT_EQ(NoticeBody("<b>a&b</b>", false), "<b>a&b</b>");
    // The text is taken literally, so an entity typed in a mail is escaped as well and the user
    // sees it exactly as written. Each character is escaped once.
    EXPECT_EQ(NoticeBody("<b>a&amp;b</b>", true), "&lt;b&gt;a&amp;amp;b&lt;/b&gt;");
    EXPECT_EQ(NoticeBody("", true), "");
}

} // namespace
