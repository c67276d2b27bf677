// The auto-responder's and forwarding's settings pages, offscreen: each
// shows the stored values, is changed through its controls and stores them.
#include "common/language_table.h"
#include "common/settings_key.h"
#include "mail/mail_account.h"
#include "mail/mail_settings.h"
#include "mail/mobile_devices.h"
#include "mail/ui/mobile_pages.h"
#include "mail/ui/responder_pages.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

std::string Stored(const char* key, const std::string& name) {
    CSettingsKey k;
    std::string text;
    if (!k.Open(Hive::CurrentUser, key) || !k.ReadString(name, text, 4096)) {
        return "<none>";
    }
    return text;
}

// Writes past the pages, directly to the settings. A failed assertion leaves only this helper; the
// calling test goes on, but is marked as failed.
void Put(const char* key, const std::string& name, const std::string& value) {
    CSettingsKey k;
    ASSERT_TRUE(k.OpenOrCreate(Hive::CurrentUser, key));
    k.WriteString(name, value);
}

// Finds a control by its object name, so those names are part of what the tests rely on: renaming
// a control in a page breaks them, and the missing name is printed.
template <class T> T* Child(QWidget& page, const char* name) {
    T* w = page.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Builds the stored name of an account's value: the prefix, the number, an underscore and the
// suffix, so account 3 has names that begin with the prefix and "3_".
std::string Account(int n, const char* suffix) {
    return std::string(kAccountValuePrefix) + std::to_string(n) + "_" + suffix;
}

class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessMailAccounts().Load();
        // The hook is shared by the process and the lambda holds this fixture, so it has to be set
        // anew for each test. Messages land in boxes and no window waits for a click.
        AutomaticMailPageBox() = [this](QWidget*, int icon, const QString&, const QString& text) {
            boxes.push_back({icon, text.toStdString()});
        };
    }
    // Writes the settings only. The process-wide account list does not know the account until
    // Load() is called, so tests add their accounts first and load once. An empty smtp makes an
    // account that cannot send.
    void AddAccount(int n, const std::string& email, bool enabled, const std::string& smtp) {
        Put(kEmailAccountsKey, Account(n, kAccountEnable), enabled ? "1" : "0");
        Put(kEmailAccountsKey, Account(n, kAccountInterval), "120");
        Put(kEmailAccountsKey, Account(n, kAccountPop3Server), "pop.x.org");
        Put(kEmailAccountsKey, Account(n, kAccountLogin), "user" + std::to_string(n));
        Put(kEmailAccountsKey, Account(n, kAccountEmail), email);
        Put(kEmailAccountsKey, Account(n, kAccountSmtpServer), smtp);
    }
    struct Box {
        int icon;
        std::string text;
    };
    test::TempSettingsStore store;
    test::TempFolder data;
    std::vector<Box> boxes;
};

TEST_F(Pages, AutoResponderListsSendingAccountsAndKeepsTheText) {
    AddAccount(0, "a@x.org", true, "smtp.x.org");
    AddAccount(1, "b@x.org", false, "smtp.x.org"); // not checked in the background
    AddAccount(2, "c@x.org", true, "");            // cannot send
    AddAccount(3, "d@x.org", true, "smtp.x.org");
    // Stored before the load and before the page is built, so that the page has a ticked row to
    // show.
    Put(kEmailAccountsKey, Account(3, kAccountAutoResponder), "1");
    ProcessMailAccounts().Load();
    std::filesystem::create_directories(data / "HTML_files");
    // The unnamed stream is closed at the end of this statement, so the text is on disk when the
    // page's constructor reads it.
    std::ofstream(data / "HTML_files/auto_responder.txt") << "Old text";

    CAutoResponderPage page(nullptr, data.Path() + "/");
    auto* list = Child<QListWidget>(page, "accounts");
    // Accounts 1 and 2 are left out, so rows and account numbers differ from here on: row 0 is
    // account 0 and row 1 is account 3.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text().toStdString(), "a@x.org");
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(Child<QPlainTextEdit>(page, "text")->toPlainText(), "Old text");

    Child<QCheckBox>(page, "enabled")->setChecked(true);
    list->item(0)->setCheckState(Qt::Checked);
    // Clears account 3, not account 1. A page that stored by row number would write to account 1,
    // which is expected to stay without a value below.
    list->item(1)->setCheckState(Qt::Unchecked);
    Child<QPlainTextEdit>(page, "text")->setPlainText("Back on Monday.\nAnna");
    ASSERT_TRUE(page.Store());
    EXPECT_EQ(Stored(kEmailAccountsKey, kResponderEnabledValue), "1");
    EXPECT_EQ(Stored(kEmailAccountsKey, Account(0, kAccountAutoResponder)), "1");
    EXPECT_EQ(Stored(kEmailAccountsKey, Account(3, kAccountAutoResponder)), "0");
    EXPECT_EQ(Stored(kEmailAccountsKey, Account(1, kAccountAutoResponder)), "<none>");
    std::ifstream in(data / "HTML_files/auto_responder.txt", std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Back on Monday.\nAnna");
    // The test does not call Load() after Store(), so the page itself has to bring the running
    // account list up to date.
    EXPECT_TRUE(ProcessMailAccounts().Snapshot()[0].m_bAutoResponder);
}

// Several settings are stored as the opposite of what their box says: the stored "hide errors" of
// 1 shows as an unticked "show errors", and ticking it stores 0.
TEST_F(Pages, AutoResponderOptionsStoreInvertedBoxesAndTheList) {
    Put(kConfirmationsKey, kHideSendErrorsValue, "1");
    Put(kEmailAccountsKey, kResponderIgnoreListValue, "a@x.org; @spam.org");
    CAutoResponderOptionsPage page(nullptr);
    EXPECT_FALSE(Child<QCheckBox>(page, "showErrors")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(page, "ignore")->text(), "a@x.org; @spam.org");
    // Nothing is stored yet. The setting behind this box says "don't", so a missing value means
    // ticked, and unticking it below stores 1.
    EXPECT_TRUE(Child<QCheckBox>(page, "decrease")->isChecked());
    EXPECT_EQ(Child<QSpinBox>(page, "days")->value(), 0);

    Child<QCheckBox>(page, "noAsk")->setChecked(true);
    Child<QCheckBox>(page, "showErrors")->setChecked(true);
    Child<QCheckBox>(page, "decrease")->setChecked(false);
    Child<QCheckBox>(page, "noBodies")->setChecked(false);
    Child<QSpinBox>(page, "days")->setValue(7);
    ASSERT_TRUE(page.Store());
    EXPECT_EQ(Stored(kConfirmationsKey, kCancelAutoResponseConfirm), "1");
    EXPECT_EQ(Stored(kConfirmationsKey, kAutoResponseSentConfirm), "0");
    EXPECT_EQ(Stored(kConfirmationsKey, kHideSendErrorsValue), "0");
    EXPECT_EQ(Stored(kEmailAccountsKey, kResponderDontDecreaseValue), "1");
    // The box says "no bodies" and the value says "download", so unticking the box stores 1.
    EXPECT_EQ(Stored(kEmailAccountsKey, kResponderDownloadBodiesValue), "1");
    EXPECT_EQ(Stored(kEmailAccountsKey, kResponderDaysPerSenderValue), "7");
}

TEST_F(Pages, MobileDeviceRefusesAnAddressWithoutAtAndFillsTheFallback) {
    // Has no server for sending, so the defaults button has to pass over it and take account 1.
    AddAccount(0, "a@x.org", true, "");
    AddAccount(1, "b@x.org", true, "smtp.b.org");
    ProcessMailAccounts().Load();
    CMobileDevicePage page(nullptr);
    EXPECT_EQ(Child<QLineEdit>(page, "fallbackServer")->text(), "");
    bool marked = false;
    // Values filled in by the button must announce a change just as typing does, or the page would
    // not count as edited.
    QObject::connect(&page, &setup_pages::SetupPage::changed, [&] { marked = true; });
    Child<QPushButton>(page, "defaults")->click();
    EXPECT_TRUE(marked);
    EXPECT_EQ(Child<QLineEdit>(page, "fallbackServer")->text(), "smtp.b.org");
    EXPECT_EQ(Child<QLineEdit>(page, "fallbackFrom")->text(), "b@x.org");
    EXPECT_EQ(Child<QLineEdit>(page, "server")->text(), "") << "the user's own choice stays";

    Child<QLineEdit>(page, "to")->setText("123-sms.example.org");
    EXPECT_FALSE(page.Store());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Lang(490));
    // The refusal has to come before the first write; half a set of stored values would otherwise
    // be left behind.
    EXPECT_EQ(Stored(kSettingsRoot, kForwardToValue), "<none>");

    Child<QLineEdit>(page, "to")->setText("123@sms.example.org");
    Child<QSpinBox>(page, "max")->setValue(160);
    ASSERT_TRUE(page.Store());
    EXPECT_EQ(Stored(kSettingsRoot, kForwardToValue), "123@sms.example.org");
    EXPECT_EQ(Stored(kSettingsRoot, kForwardMaxLengthValue), "160");
    EXPECT_EQ(Stored(kSettingsRoot, kForwardFallbackServerValue), "smtp.b.org");
    // The page's own server field is still empty, so the settings as read for forwarding give the
    // fallback server in its place.
    EXPECT_EQ(ReadForwardSettings().server, "smtp.b.org");
}

// With no account to take values from, the button gives one message and leaves the field empty.
TEST_F(Pages, DefaultsWithoutASendingAccountSaySo) {
    CMobileDevicePage page(nullptr);
    Child<QPushButton>(page, "defaults")->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Child<QLineEdit>(page, "fallbackServer")->text(), "");
}

TEST_F(Pages, MoreAndForwardingOptionsStoreTheirValues) {
    CMobileMorePage more(nullptr);
    EXPECT_TRUE(Child<QCheckBox>(more, "showErrors")->isChecked());
    EXPECT_EQ(Child<QSpinBox>(more, "perHour")->value(), kDefaultForwardsPerHour);
    Child<QCheckBox>(more, "showErrors")->setChecked(false);
    Child<QCheckBox>(more, "noAsk")->setChecked(true);
    Child<QSpinBox>(more, "perHour")->setValue(5);
    ASSERT_TRUE(more.Store());
    // The same value that the auto-responder's options page stores, so a change on either page
    // shows on both.
    EXPECT_EQ(Stored(kConfirmationsKey, kHideSendErrorsValue), "1");
    EXPECT_EQ(Stored(kConfirmationsKey, kCancelForwardingConfirm), "1");
    // The box for this question was not touched and nothing is written for it, unlike on the
    // auto-responder's page, which stores "0" in the like case.
    EXPECT_EQ(Stored(kConfirmationsKey, kForwardingSentConfirm), "<none>");
    EXPECT_EQ(ReadForwardSettings().perHour, 5);

    CMailForwardingPage options(nullptr);
    EXPECT_TRUE(Child<QCheckBox>(options, "date")->isChecked());
    // The tags matter only when the body is parsed, so their field opens with the "parseBody" box,
    // as checked again after ticking it.
    EXPECT_FALSE(Child<QLineEdit>(options, "tag1")->isEnabled());
    Child<QCheckBox>(options, "sender")->setChecked(false);
    Child<QCheckBox>(options, "parseBody")->setChecked(true);
    EXPECT_TRUE(Child<QLineEdit>(options, "tag1")->isEnabled());
    Child<QLineEdit>(options, "tag1")->setText("<!--");
    Child<QLineEdit>(options, "tag2")->setText("-->");
    Child<QLineEdit>(options, "forwardSubject")->setText("Mail");
    ASSERT_TRUE(options.Store());
    ForwardShape s = ReadForwardSettings().shape;
    EXPECT_TRUE(s.includeDate);
    EXPECT_FALSE(s.includeFrom);
    EXPECT_TRUE(s.parseBody);
    EXPECT_EQ(s.tag1, "<!--");
    EXPECT_EQ(s.subject, "Mail");
    // Stored inverted: the unticked sender gives "no from" 1, and the date, left ticked, gives "no
    // date" 0. The shape read back above has them the right way round.
    EXPECT_EQ(Stored(kSettingsRoot, kForwardNoFromValue), "1");
    EXPECT_EQ(Stored(kSettingsRoot, kForwardNoDateValue), "0");
}

TEST_F(Pages, DevicesDialogRefusesBadEntriesAndEveryChangeSaves) {
    std::string error;
    // Saved before the page is built, because the page fills its list while it is being
    // constructed.
    ASSERT_TRUE(SaveMobileDevices({{"Phone", "1@sms.x.org", 160}}, error));
    CMobileDevicesPage page(nullptr);
    auto* list = Child<QListWidget>(page, "devices");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "Phone [1@sms.x.org]");

    // The dialog is filled as a user would, and OK is pressed.
    MobileDevice typed;
    int refusedBefore = 0;
    // Stands in for running the dialog modally. It reads typed by reference, so each step sets
    // typed and then presses the button. The return value tells the page whether the entry was
    // accepted.
    CMobileDevicesPage::Editor() = [&](CMobileDeviceDialog& dialog) {
        Child<QLineEdit>(dialog, "name")->setText(QString::fromStdString(typed.name));
        Child<QLineEdit>(dialog, "email")->setText(QString::fromStdString(typed.email));
        Child<QSpinBox>(dialog, "max")->setValue(typed.maxChars);
        // Taken just before OK is pressed, so the one further message expected below comes from
        // the dialog's own check.
        refusedBefore = static_cast<int>(boxes.size());
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    };
    // An empty name, a name already in the list and an address without @. Each gives one message,
    // and the list keeps its single entry.
    for (MobileDevice bad : {MobileDevice{"", "a@x.org", 0}, MobileDevice{"Phone", "a@x.org", 0},
                             MobileDevice{"Tablet", "no-at-sign", 0}}) {
        typed = bad;
        Child<QPushButton>(page, "add")->click();
        EXPECT_EQ(static_cast<int>(boxes.size()), refusedBefore + 1) << bad.name;
        EXPECT_EQ(list->count(), 1);
    }
    typed = {"Tablet", "t@sms.x.org", 70};
    Child<QPushButton>(page, "add")->click();
    ASSERT_EQ(list->count(), 2);
    // Read from the settings without any Store(): adding, editing and deleting save at once.
    EXPECT_EQ(LoadMobileDevices().back(), typed);

    // Editing keeps the entry's own name allowed.
    list->setCurrentRow(0);
    // Keeps the name "Phone" and changes the address. The check for a name already in use must not
    // count the entry being edited.
    typed = {"Phone", "2@sms.x.org", 160};
    Child<QPushButton>(page, "edit")->click();
    EXPECT_EQ(LoadMobileDevices().front(), typed);

    list->setCurrentRow(0);
    Child<QPushButton>(page, "delete")->click();
    ASSERT_EQ(LoadMobileDevices().size(), 1u);
    EXPECT_EQ(LoadMobileDevices()[0].name, "Tablet");
    // Deleting the first device moves Tablet from number 1 to 0. The old values under number 1
    // must go as well, or Tablet would be stored twice.
    EXPECT_EQ(Stored(kMobileDevicesKey, "1_Mobile_device_friendly_name"), "<none>");
    EXPECT_TRUE(page.NotChanges().contains(Child<QPushButton>(page, "add")));
}

} // namespace

int main(int argc, char** argv) {
    // Has to exist before any page is created, since Qt widgets need the application object.
    QApplication app(argc, argv);
    std::string lan = test::SourceDir() + "/data/English.lan";
    // Loaded once for all tests here, not in the fixture, because the table is shared by the
    // process and the pages take their texts from it.
    LanguageLine(0, 1, lan.c_str());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
