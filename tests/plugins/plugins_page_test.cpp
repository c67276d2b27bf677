// The plug-in pages as widgets; the catalogue comes from the HTTPS peer that
// run_with_https_peer.py starts.
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/qt_ui_bridge.h"
#include "platform/fake/fake_sound.h"
#include "plugins/catalogue_client.h"
#include "plugins/plugin_folder.h"
#include "plugins/plugin_updates.h"
#include "plugins/ui/plugin_collection.h"
#include "plugins/ui/plugins_page.h"
#include "tests/plugins/plugin_fixtures.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::plugins;

namespace {

// Answers every message box that comes up with `button`, and keeps its text.
class BoxAnswerer {
public:
    // The timer fires every 20 ms, also inside the event loop of an open modal box, so a call such
    // as DeleteSelected can open a box, have it answered and return. Keep the object in scope for
    // as long as a box may come up; destroying it stops the timer.
    explicit BoxAnswerer(QMessageBox::StandardButton button) {
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // A box already closed can still be among the top-level widgets; skipping hidden
                // ones keeps it from being recorded twice.
                if (box != nullptr && box->isVisible()) {
                    texts.push_back(box->text().toStdString());
                    // When the box lacks the wanted button its first one is clicked, so that the
                    // box does not stay open and block the test.
                    QAbstractButton* b = box->button(button);
                    (b != nullptr ? b : box->buttons().first())->click();
                }
            }
        });
        timer_.start(20);
    }
    std::vector<std::string> texts;

private:
    QTimer timer_;
};

// Accepts every confirmation dialog that comes up, and keeps its texts.
class DialogAnswerer {
public:
    DialogAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<CConfirmDialog*>(w);
                if (box != nullptr && box->isVisible()) {
                    std::string text;
                    // The dialog's text is gathered from its labels, nested ones included, and
                    // joined without a separator; a test that compares it whole relies on the
                    // message being the only label text.
                    for (QLabel* l : box->findChildren<QLabel*>()) {
                        text += l->text().toStdString();
                    }
                    texts.push_back(text);
                    box->accept();
                }
            }
        });
        timer_.start(20);
    }
    std::vector<std::string> texts;

private:
    QTimer timer_;
};

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns 0 when the file cannot be examined. stat follows symbolic links, so a link gives the
// inode of its target.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool SetRoot(const char* name, const std::string& value) {
    CSettingsKey root;
    return root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot) && root.WriteString(name, value);
}

// qWait runs the event loop between checks, which lets queued results from the worker thread and
// the answerers' timers arrive; a plain sleep would hold them up. The condition is tested before
// the clock, so one that is already true succeeds at once. After `ms` the wait gives up with
// false.
template <typename F> bool WaitUntil(F done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

class PluginsPageTest : public ::testing::Test {
protected:
    // Runs after the members are built, so settings go to the temporary store. The language file
    // is loaded here because the tests compare against Lang texts.
    void SetUp() override {
        std::string english = std::string(std::getenv("MORNBELL_SOURCE_DIR")) + "/data/English.lan";
        LanguageLine(0, 1, english.c_str());
        plugins = dir / "Plugins";
        std::filesystem::create_directories(plugins);
        CSettingsKey confirm;
        confirm.OpenOrCreate(Hive::CurrentUser, kConfirmationsKey);
        // Set before a page exists, because the tests call ToggleSelected and DownloadSelected
        // with nothing at hand to answer these confirmations.
        confirm.WriteString("DONT_SHOW_setup_plugins_enable_reboot", "1");
        confirm.WriteString("DONT_SHOW_setup_plugins_reeboot_needed_on_shortnames", "1");
    }
    void TearDown() override { LanguageLine(0, 2, nullptr); }

    CPluginsPage::Options Options(std::string loaded = {}) {
        // The folder ends in a slash and the lambda compares whole paths, so `loaded` must be
        // spelled folder, slash, file, which is how InstallPluginFixture returns it. It is
        // captured by value because the lambda outlives this call.
        return {plugins + "/", RunningQtVersion(),
                [loaded](const std::string& path) { return path == loaded; }};
    }

    test::TempSettingsStore store;
    test::TempFolder dir;
    std::string plugins;
    QtUiBridge bridge;
};

TEST_F(PluginsPageTest, LocalListEnableAndDelete) {
    std::string every = test::InstallPluginFixture("every", plugins, "Every.so");
    std::string marker = dir / "marker";
    // The fixtures get this path through the environment; its absence after the page has listed
    // both files is the sign that listing ran none of their code.
    setenv("MORNBELL_FIXTURE_MARKER", marker.c_str(), 1);
    std::string noNote = test::InstallPluginFixture("no_note", plugins, "NoNote.so");
    // Set before the page is built, so the row starts checked although the file has no note.
    SetPluginEnabled("NoNote.so", true);
    CPluginsPage page(nullptr, bridge, Options(every));
    QListWidget* list = page.LocalList();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text().toStdString(), "Every   (Every.so)");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    // Without a note there is no name, so the file name fills both places.
    EXPECT_EQ(list->item(1)->text().toStdString(), "NoNote.so   (NoNote.so)");
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_FALSE(list->item(1)->toolTip().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(marker));
    unsetenv("MORNBELL_FIXTURE_MARKER");

    list->setCurrentRow(0);
    page.ToggleSelected();
    EXPECT_TRUE(IsPluginEnabled("Every.so"));
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);

    // The library loaded in this run stays, whatever its write bits.
    {
        BoxAnswerer answer(QMessageBox::Ok);
        // Every.so was passed to Options as the loaded library, so the page answers with one
        // refusal and asks nothing.
        page.DeleteSelected();
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(answer.texts[0], QString::fromStdString(Lang(420)).toStdString());
    }
    EXPECT_TRUE(std::filesystem::exists(every));
    list->setCurrentRow(1);
    {
        BoxAnswerer answer(QMessageBox::Yes);
        page.DeleteSelected();
        EXPECT_EQ(answer.texts, std::vector<std::string>{Lang(407)});
    }
    EXPECT_FALSE(std::filesystem::exists(noNote));
    // Deleting also clears the flag; left behind, it would enable a later library of the same name
    // at once.
    EXPECT_FALSE(IsPluginEnabled("NoNote.so"));
    EXPECT_EQ(list->count(), 1);
}

TEST_F(PluginsPageTest, CatalogueAndVerifiedDownloadOnAWorkerThread) {
    ASSERT_TRUE(SetRoot(kCatalogueUrlValue, std::getenv("PEER_URL")));
    CPluginsPage page(nullptr, bridge, Options());
    // The call returns while the transfer is still running, so the disabled button can be seen
    // before WaitUntil lets the event loop go on.
    page.FetchList();
    EXPECT_FALSE(page.DownloadListButton()->isEnabled()) << "one transfer at a time";
    ASSERT_TRUE(WaitUntil([&] { return !page.Busy(); }));
    ASSERT_EQ(page.ServerList()->count(), 3);
    EXPECT_EQ(page.ServerList()->item(0)->text().toStdString(), "Every plug-in   (Every.so)");

    page.ServerList()->setCurrentRow(1);
    {
        BoxAnswerer answer(QMessageBox::Ok);
        page.DownloadSelected();
        // Waits for both the end of the transfer and the box, without relying on which comes
        // first.
        ASSERT_TRUE(WaitUntil([&] { return !page.Busy() && !answer.texts.empty(); }));
        EXPECT_NE(answer.texts[0].find("does not match"), std::string::npos) << answer.texts[0];
    }
    page.ServerList()->setCurrentRow(2);
    {
        BoxAnswerer answer(QMessageBox::Ok);
        page.DownloadSelected();
        // No wait is needed: an entry without a digest is refused inside the call itself.
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(answer.texts[0], OwnText(kLinePluginNoDigest));
    }
    // Has to come before the good download, which puts Every.so into the folder.
    EXPECT_TRUE(std::filesystem::is_empty(plugins)) << "nothing refused leaves a file";

    page.ServerList()->setCurrentRow(0);
    {
        BoxAnswerer answer(QMessageBox::Ok);
        page.DownloadSelected();
        ASSERT_TRUE(WaitUntil([&] { return !page.Busy() && !answer.texts.empty(); }));
        EXPECT_EQ(answer.texts[0], OwnText(kLinePluginInstalled, {"Every plug-in"}));
    }
    EXPECT_TRUE(std::filesystem::exists(plugins + "/Every.so"));
    ASSERT_EQ(page.LocalList()->count(), 1);
    EXPECT_EQ(page.LocalList()->item(0)->checkState(), Qt::Unchecked) << "not enabled";
    EXPECT_TRUE(page.Status()->text().isEmpty());
    page.resize(520, 560);
    page.grab().save(QString::fromStdString(std::string(std::getenv("MORNBELL_BINARY_DIR")) +
                                            "/tests/plugins_page.png"));
}

// Another build of Every.so is installed: the list offers the server's as an
// update, and taking it renames the verified library over the old one,
// whose file is never written to.
TEST_F(PluginsPageTest, AnotherBuildIsOfferedAndReplacedByRename) {
    ASSERT_TRUE(SetRoot(kCatalogueUrlValue, std::getenv("PEER_URL")));
    // The bytes of another fixture under the catalogue's file name give a digest that differs from
    // the server's record.
    std::string installed = test::InstallPluginFixture("untitled", plugins, "Every.so");
    std::string tampered = test::InstallPluginFixture("none", plugins, "Tampered.so");
    const std::string oldBytes = FileBytes(installed);
    const std::string tamperedBytes = FileBytes(tampered);
    // A second name of the old file: had anything written into it, this
    // would show it.
    std::string keep = dir / "old-build.so";
    // The hard link also keeps the old inode in use, so its number cannot be given to the new file
    // and the comparison below stays meaningful.
    ASSERT_EQ(link(installed.c_str(), keep.c_str()), 0);
    SetPluginEnabled("Every.so", true);

    CPluginsPage page(nullptr, bridge, Options());
    page.FetchList();
    ASSERT_TRUE(WaitUntil([&] { return !page.Busy(); }));
    ASSERT_EQ(page.ServerList()->count(), 3);
    EXPECT_EQ(page.ServerList()->item(0)->text().toStdString(),
              OwnText(kLinePluginUpdateEntry, {"Every plug-in", "Every.so"}));
    EXPECT_EQ(page.ServerList()->item(1)->text().toStdString(),
              OwnText(kLinePluginUpdateEntry, {"Tampered", "Tampered.so"}));
    EXPECT_EQ(page.ServerList()->item(2)->text().toStdString(), "Without a checksum   (Bare.so)");

    // The server's Tampered.so does not match its own digest: the installed
    // library stays as it was.
    page.ServerList()->setCurrentRow(1);
    {
        BoxAnswerer answer(QMessageBox::Ok);
        page.DownloadSelected();
        ASSERT_TRUE(WaitUntil([&] { return !page.Busy() && !answer.texts.empty(); }));
        EXPECT_NE(answer.texts[0].find("does not match"), std::string::npos) << answer.texts[0];
    }
    // The digest is checked before the rename, so the mismatch did not reach the installed file.
    EXPECT_EQ(FileBytes(tampered), tamperedBytes);

    // Selecting a plain entry first and the update second shows that the note follows the
    // selection.
    page.ServerList()->setCurrentRow(2);
    EXPECT_TRUE(page.UpdateNote()->isHidden()) << "not an update";
    page.ServerList()->setCurrentRow(0);
    EXPECT_FALSE(page.UpdateNote()->isHidden());
    EXPECT_EQ(page.UpdateNote()->text().toStdString(), OwnText(kLinePluginUpdateOffered));
    // The size shown is that of the `every` fixture, which is the file the server delivers, not
    // that of the installed one.
    EXPECT_EQ(page.SizeLabel()->text().toStdString(),
              Lang(411) + " " + std::to_string(FileBytes(test::PluginFixture("every")).size()) +
                  " " + Lang(412));
    page.resize(560, 600);
    page.grab().save(QString::fromStdString(std::string(std::getenv("MORNBELL_BINARY_DIR")) +
                                            "/tests/plugins_page_update.png"));
    {
        BoxAnswerer answer(QMessageBox::Ok);
        page.DownloadSelected();
        ASSERT_TRUE(WaitUntil([&] { return !page.Busy() && !answer.texts.empty(); }));
        EXPECT_EQ(answer.texts[0], OwnText(kLinePluginUpdated, {"Every plug-in"}));
    }
    EXPECT_EQ(FileBytes(installed), FileBytes(test::PluginFixture("every")));
    EXPECT_NE(InodeOf(installed), InodeOf(keep)) << "renamed in, not written over";
    EXPECT_EQ(FileBytes(keep), oldBytes);
    EXPECT_TRUE(IsPluginEnabled("Every.so")) << "the library keeps its setting";
    // The row loses its update wording once the download is done, without a new FetchList.
    EXPECT_EQ(page.ServerList()->item(0)->text().toStdString(), "Every plug-in   (Every.so)");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(plugins)) {
        names.push_back(e.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Every.so", "Tampered.so"})) << "nothing left";

    // Now it is the server's build: the box that it is installed, nothing
    // fetched.
    {
        // This notice is a CConfirmDialog, hence the other answerer.
        DialogAnswerer answer;
        page.DownloadSelected();
        ASSERT_TRUE(WaitUntil([&] { return !answer.texts.empty(); }));
        EXPECT_EQ(answer.texts[0], Lang(408));
        EXPECT_FALSE(page.Busy());
    }
    page.FetchList();
    ASSERT_TRUE(WaitUntil([&] { return !page.Busy(); }));
    EXPECT_EQ(page.ServerList()->item(0)->text().toStdString(), "Every plug-in   (Every.so)");
}

TEST_F(PluginsPageTest, MoreSettingsAndProxyPagesStoreTheirValues) {
    CPluginsMorePage more(nullptr);
    EXPECT_FALSE(more.shortNames->isChecked());
    EXPECT_EQ(more.catalogueUrl->text().toStdString(), kDefaultCatalogueUrl);
    more.shortNames->setChecked(true);
    // An address that is not HTTPS keeps the page from storing: one box comes up, and Store
    // returns false.
    more.catalogueUrl->setText("http://plain.example/");
    {
        BoxAnswerer answer(QMessageBox::Ok);
        EXPECT_FALSE(more.Store());
        EXPECT_EQ(answer.texts, std::vector<std::string>{OwnText(kLinePluginCatalogueNotHttps)});
    }
    // Given without a final slash; ReadHttpSettings returns it with one.
    more.catalogueUrl->setText("https://mirror.example/p");
    EXPECT_TRUE(more.Store());
    EXPECT_EQ(RootNumber("Setup_plugins_show_small_names"), 1);
    EXPECT_EQ(RootNumber("Setup_plugins_dont_show_ver"), 0);
    EXPECT_EQ(ReadHttpSettings().baseUrl, "https://mirror.example/p/");

    CProxyPage proxy(nullptr);
    EXPECT_FALSE(proxy.use->isChecked());
    EXPECT_FALSE(proxy.server->isEnabled());
    proxy.use->setChecked(true);
    proxy.server->setText("proxy.example");
    proxy.port->setText("3128");
    EXPECT_TRUE(proxy.Store());
    HttpSettings s = ReadHttpSettings();
    EXPECT_TRUE(s.proxyUse);
    EXPECT_EQ(s.proxyServer, "proxy.example");
    EXPECT_EQ(s.proxyPort, 3128);
    // A second page is filled from the store, not from the first page's widgets; the port went
    // from text to the number 3128 and back.
    CProxyPage again(nullptr);
    EXPECT_EQ(again.port->text(), "3128");
}

} // namespace

int main(int argc, char** argv) {
    // Has to exist before the tests create widgets. It and InitGoogleTest both take their own
    // options out of argv.
    QApplication app(argc, argv);
    // Installed before the tests run, so that a sound played by a page reaches the fake.
    platform::SetProcessSound(std::make_unique<platform::FakeSound>());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
