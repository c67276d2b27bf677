/*
 * Drives the mail account dialog through its own controls and checks three things: what it shows,
 * what it refuses and what it leaves in the settings. A form built with -1 starts a new account,
 * and one built with an account's index changes that account. Save() either writes the values and
 * returns true, or reports through showMessage and returns false. The tests read stored values
 * straight from the settings key and count accounts through ProcessMailAccounts(), which outlives
 * a single test. The sound test swaps in a recorder, and the icon test reads the drawn pixels.
 */
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "mail/ui/account_form.h"
#include "platform/sound.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

class AccountFormTest : public ::testing::Test {
protected:
    // gtest constructs the fixture's members before SetUp runs, so the temporary store is in place
    // by the time the accounts are loaded. The language table has to be loaded before a form is
    // built, because the tests compare its texts with Lang().
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        // A constant key lets a password protected by one form be read back by the next one in the
        // same test.
        SetSecretKeyProvider([](SecretKey& k) {
            k.fill(3);
            return true;
        });
        // The account list is shared by the whole process, so it is loaded again here; otherwise
        // accounts from the previous test would still be counted.
        ProcessMailAccounts().Load();
    }
    void TearDown() override { SetSecretKeyProvider(nullptr); }

    // Sets just the fields a new account needs from the user. Protocol, security and port keep
    // what the form proposes, so a test that wants other values sets them after this call.
    void Fill(CAccountForm& d, const char* email) {
        d.EmailField()->setText(email);
        d.ShortNameField()->setText("home");
        d.PasswordField()->setText("pw");
        d.ServerField()->setText("pop.example.org");
    }
    // Looks at account 0 only. The text starts empty and the results of the calls are not
    // examined, so the tests expect "" for a value that has not been written.
    std::string Value(const char* suffix) {
        CSettingsKey key;
        std::string text;
        key.Open(Hive::CurrentUser, kEmailAccountsKey);
        key.ReadString(AccountValueName(0, suffix), text, 8192);
        return text;
    }
    test::TempSettingsStore store;
    // Texts caught by showMessage. Tests that look at them clear the list before each attempt, so
    // a count of 1 belongs to that attempt alone.
    std::vector<std::string> messages;
};

TEST_F(AccountFormTest, NewAccountProposesTlsOnItsPort) {
    CAccountForm d(-1);
    EXPECT_EQ(d.windowTitle().toStdString(), Lang(98));
    EXPECT_EQ(d.PortField()->text(), "995");
    // The combo box keeps the mode as item data, so the check does not depend on the order or
    // wording of its rows.
    EXPECT_EQ(static_cast<TlsMode>(d.SecurityChoice()->currentData().toInt()), TlsMode::Implicit);
    EXPECT_FALSE(d.NoVerifyBox()->isChecked());
    EXPECT_EQ(d.Tabs()->count(), 3);
    EXPECT_EQ(d.Tabs()->tabText(0).toStdString(), Lang(546));
}

TEST_F(AccountFormTest, ValidationMessagesWriteNothing) {
    struct Case {
        const char* email;
        bool fillOthers;
        int line;
    } cases[] = {{"", true, 325}, {"me@example.org", false, 325}, {"no-at-sign", true, 1280}};
    for (const Case& c : cases) {
        CAccountForm d(-1);
        // Takes the place of the message box, so Save() can refuse without a modal window waiting
        // for a click. It has to be set before Save() is called.
        d.showMessage = [&](const std::string& text, const std::string&, int) {
            messages.push_back(text);
        };
        if (c.fillOthers) {
            Fill(d, c.email);
        } else {
            d.EmailField()->setText(c.email);
        }
        messages.clear();
        EXPECT_FALSE(d.Save());
        // An assertion that stops the test, since the next line indexes the first message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], Lang(c.line));
        // An account that was saved would have this value; an empty one shows that the refusal
        // came before writing.
        EXPECT_EQ(Value("bEnable"), "");
        if (c.line == 1280) {
            // The refused address is left selected, so the user's next typing replaces it.
            EXPECT_EQ(d.EmailField()->selectedText(), "no-at-sign");
        }
    }
}

// The first form is destroyed at the end of its block, so what the second one shows can only come
// from the saved account, not from shared widgets.
TEST_F(AccountFormTest, SaveWritesTheAccountAndChangeReadsItBack) {
    {
        CAccountForm d(-1);
        Fill(d, "me@example.org");
        // Rows are found by their data. The 1 here is the same number that is expected in
        // iSecurity below.
        d.SecurityChoice()->setCurrentIndex(d.SecurityChoice()->findData(1));
        // Set after the security choice, so 110 is what stands in the field at Save() whatever the
        // choice did to it.
        d.PortField()->setText("110");
        d.NoVerifyBox()->setChecked(true);
        ASSERT_TRUE(d.Save());
    }
    EXPECT_EQ(Value("sLogin"), "me");
    EXPECT_EQ(Value("iSecurity"), "1");
    EXPECT_EQ(Value("bDontVerifyCertificate"), "1");
    // The stored password is in protected form, yet the change dialog below shows "pw" again, so
    // both directions are covered.
    EXPECT_TRUE(IsProtectedSecret(Value("sPassword")));
    EXPECT_EQ(ProcessMailAccounts().Count(), 1);
    CAccountForm change(0);
    EXPECT_EQ(change.windowTitle().toStdString(), Lang(99));
    EXPECT_EQ(change.EmailField()->text(), "me@example.org");
    EXPECT_EQ(change.PasswordField()->text(), "pw");
    EXPECT_EQ(change.PortField()->text(), "110");
    EXPECT_TRUE(change.NoVerifyBox()->isChecked());
    change.ShortNameField()->setText("renamed");
    ASSERT_TRUE(change.Save());
    EXPECT_EQ(Value("sShortName"), "renamed");
    // Saving through index 0 rewrites that account; a count of 2 would mean that the change had
    // been added as a new one.
    EXPECT_EQ(ProcessMailAccounts().Count(), 1);
}

// Choosing IMAP proposes its port, opens the folder field and names IMAP's
// server and port; the change dialog shows all again.
TEST_F(AccountFormTest, ImapAccountKeepsItsProtocolAndFolder) {
    {
        CAccountForm d(-1);
        Fill(d, "me@example.org");
        EXPECT_FALSE(d.FolderField()->isEnabled());
        EXPECT_EQ(d.ServerLabel()->text().toStdString(), Lang(123));
        QComboBox* protocol = d.ProtocolChoice();
        protocol->setCurrentIndex(protocol->findData(static_cast<int>(MailProtocol::Imap)));
        // Qt emits activated only when a user picks a row, not for setCurrentIndex, so the test
        // emits it by hand before it expects the proposed port 993.
        emit protocol->activated(protocol->currentIndex());
        EXPECT_EQ(d.PortField()->text(), "993");
        EXPECT_TRUE(d.FolderField()->isEnabled());
        EXPECT_EQ(d.ServerLabel()->text().toStdString(), OwnText(kLineImapServer));
        EXPECT_EQ(d.PortLabel()->text().toStdString(), OwnText(kLineImapPort));
        // No activated signal this time: the labels have to follow the current row alone, however
        // it was changed.
        protocol->setCurrentIndex(protocol->findData(static_cast<int>(MailProtocol::Pop3)));
        EXPECT_EQ(d.PortLabel()->text().toStdString(), Lang(124)) << "back to POP3's own";
        protocol->setCurrentIndex(protocol->findData(static_cast<int>(MailProtocol::Imap)));
        d.FolderField()->setText("Lists");
        ASSERT_TRUE(d.Save());
    }
    EXPECT_EQ(Value("iProtocol"), "1");
    EXPECT_EQ(Value("sImapFolder"), "Lists");
    CAccountForm change(0);
    EXPECT_EQ(static_cast<MailProtocol>(change.ProtocolChoice()->currentData().toInt()),
              MailProtocol::Imap);
    EXPECT_EQ(change.FolderField()->text(), "Lists");
    EXPECT_TRUE(change.FolderField()->isEnabled());
    EXPECT_EQ(change.ServerLabel()->text().toStdString(), OwnText(kLineImapServer));
}

// An account stored before the security choice existed uses STLS on port
// 110; the dialog shows that choice and lets the user allow a plain
// connection, saying what that means.
TEST_F(AccountFormTest, AccountWithoutSecurityValueShowsTheChoice) {
    CSettingsKey key;
    ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kEmailAccountsKey));
    // Written directly to the settings, with no iSecurity among them and the password as plain
    // text.
    const std::pair<const char*, const char*> values[] = {
        {"bEnable", "1"},
        {"iCoIleSekund", "120"},
        {"iPort", "110"},
        {"sLogin", "me"},
        {"sEmail", "me@example.org"},
        {"sShortName", "old"},
        {"sPassword", "plain"},
        {"sPOP3server", "pop.example.org"},
    };
    for (const auto& [suffix, text] : values) {
        key.WriteString(AccountValueName(0, suffix), text);
    }
    // SetUp loaded the accounts before these values existed, so the form would not find account 0
    // without a second load.
    ProcessMailAccounts().Load();
    CAccountForm d(0);
    EXPECT_EQ(static_cast<TlsMode>(d.SecurityChoice()->currentData().toInt()), TlsMode::Upgrade);
    // The form is not shown in this test, so isVisible() would be false for every widget in it;
    // isHidden() tells whether the note itself was hidden.
    EXPECT_TRUE(d.NotEncryptedNote()->isHidden());
    d.SecurityChoice()->setCurrentIndex(
        d.SecurityChoice()->findData(static_cast<int>(TlsMode::None)));
    EXPECT_EQ(d.SecurityChoice()->currentText().toStdString(), Lang(kLineNotEncrypted));
    EXPECT_FALSE(d.NotEncryptedNote()->isHidden());
    EXPECT_EQ(d.NotEncryptedNote()->text().toStdString(), Lang(kLineNotEncryptedNote));
    ASSERT_TRUE(d.Save());
    EXPECT_EQ(Value("iSecurity"), "0");
    EXPECT_EQ(Value("iPort"), "110");
}

// A second account for a mailbox that one account already checks would
// show that mailbox's messages under both names.
TEST_F(AccountFormTest, ASecondAccountForOneMailboxIsRefused) {
    {
        CAccountForm d(-1);
        Fill(d, "me@example.org");
        ASSERT_TRUE(d.Save());
    }
    // Expects exactly one message, and that it names the account already there by short name and
    // address, so the user knows which one is in the way.
    auto refused = [&](CAccountForm& d) {
        messages.clear();
        d.showMessage = [&](const std::string& text, const std::string&, int) {
            messages.push_back(text);
        };
        EXPECT_FALSE(d.Save());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("home (me@example.org)"), std::string::npos) << messages[0];
    };
    {
        // Another address with the same login part, the server spelt otherwise.
        CAccountForm d(-1);
        // Login "me", the server apart from its case, and the proposed port all equal those of the
        // first account, so it counts as the same mailbox.
        Fill(d, "me@other.example.org");
        d.ShortNameField()->setText("second");
        d.ServerField()->setText("POP.Example.org");
        refused(d);
    }
    EXPECT_EQ(ProcessMailAccounts().Count(), 1);
    {
        // Another port is another mailbox; changing the account itself is fine.
        CAccountForm d(-1);
        Fill(d, "me@example.org");
        d.PortField()->setText("110");
        EXPECT_TRUE(d.Save());
        // The check for a duplicate must leave out the account being changed. If account 0 were
        // compared with itself, no saved account could be renamed.
        CAccountForm change(0);
        change.ShortNameField()->setText("renamed");
        EXPECT_TRUE(change.Save());
    }
    EXPECT_EQ(ProcessMailAccounts().Count(), 2);
}

// Notes each call in a list that belongs to the test, held by reference, so the list must outlive
// any use of the sound.
class RecordingSound : public platform::Sound {
public:
    explicit RecordingSound(std::vector<std::string>& played, bool playable)
        : played_(played), playable_(playable) {}
    void Beep() override { played_.push_back("beep"); }
    void Tone(int, int) override { played_.push_back("tone"); }
    void PlayEvent(platform::SoundEvent) override { played_.push_back("event"); }
    // Returns the result chosen by the test, which lets a file that cannot be played be imitated
    // without any real file.
    bool PlayFile(const std::string& path) override {
        played_.push_back("file " + path);
        return playable_;
    }

private:
    std::vector<std::string>& played_;
    bool playable_;
};

TEST_F(AccountFormTest, SoundTestPlaysTheChosenSound) {
    struct Case {
        bool own;
        int kind; // 0 wave, 1 beep, 2 none
        const char* path;
        bool playable;
        std::vector<std::string> played;
        // Whether the user gets a message. An unplayable file is tried first and then reported; an
        // empty path is reported with nothing tried.
        bool told;
    };
    const Case cases[] = {
        {true, 0, "/sounds/new.oga", true, {"file /sounds/new.oga"}, false},
        {true, 0, "/sounds/broken.oga", false, {"file /sounds/broken.oga"}, true},
        {true, 0, "", true, {}, true},
        {true, 1, "/sounds/new.oga", true, {"beep"}, false},
        {true, 2, "/sounds/new.oga", true, {}, false},
        {false, 0, "/sounds/new.oga", true, {}, false}, // the default sound is the sound page's
    };
    for (const Case& c : cases) {
        std::vector<std::string> played;
        // Installed anew in each round, because the recorder refers to this round's list and
        // carries this round's result.
        platform::SetProcessSound(std::make_unique<RecordingSound>(played, c.playable));
        CAccountForm d(-1);
        messages.clear();
        d.showMessage = [&](const std::string& text, const std::string&, int) {
            messages.push_back(text);
        };
        auto* more = d.Tabs()->widget(1);
        // The buttons are picked by position, so Case::kind relies on the page creating them in
        // the order wave, beep, none. The check box and path field are simply the first of their
        // type on the page.
        QList<QRadioButton*> radios = more->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 3);
        more->findChild<QCheckBox*>()->setChecked(c.own);
        radios[c.kind]->setChecked(true);
        more->findChild<QLineEdit*>()->setText(c.path);
        d.TestSound();
        EXPECT_EQ(played, c.played) << c.path << " " << c.kind;
        EXPECT_EQ(messages.size(), c.told ? 1u : 0u) << c.path;
        if (c.told) {
            EXPECT_NE(messages[0].find("cannot be played"), std::string::npos);
        }
    }
    // Removes the last recorder, whose list went out of scope with the loop.
    platform::SetProcessSound(nullptr);
}

TEST_F(AccountFormTest, IconTestShowsTheNumberInTheAccountsColours) {
    CAccountForm d(-1);
    EXPECT_TRUE(d.IconPreview()->pixmap().isNull());
    d.TestIcon();
    QImage shown = d.IconPreview()->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    AccountForm f = NewAccountForm(0);
    // Colours are packed with red in the lowest byte, then green, then blue: 0x0000FF is pure red
    // and 0xFF0000 pure blue.
    QColor background(f.backgroundColour & 0xFF, (f.backgroundColour >> 8) & 0xFF,
                      (f.backgroundColour >> 16) & 0xFF);
    QColor text(f.textColour & 0xFF, (f.textColour >> 8) & 0xFF, (f.textColour >> 16) & 0xFF);
    EXPECT_EQ(shown.pixelColor(0, 0), background);
    // Counts exact matches only. Smoothed edges of the digits may have mixed colours, so the test
    // asks for at least one pixel and not for a certain number.
    int textPixels = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            textPixels += shown.pixelColor(x, y) == text ? 1 : 0;
        }
    }
    EXPECT_GT(textPixels, 0); // the number is drawn
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget is created, and it takes its own
    // arguments out of argv before gtest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
