/*
 * Drives the setup pages as widgets, without a user. The licence and finish pages are only built
 * and asked for their state, while the copy page is run as a dialog: its worker installs into a
 * temporary home, and the page closes itself when that is done. A timer watches for unexpected
 * boxes meanwhile.
 */
#include "common/path_case.h"
#include "installer/ui/setup_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using namespace mornbell;
using namespace mornbell::installer;

namespace {

// Finds a button by its exact caption and gives nullptr when the page has none.
QPushButton* Button(QWidget* page, const QString& text) {
    for (QPushButton* b : page->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

} // namespace

TEST(SetupPages, LicenceGoesOnOnlyOnceAccepted) {
    LicencePage page("The terms.", nullptr);
    // The button is taken by position, in the order in which the page's children were created, so
    // reordering them in the page breaks this test.
    QPushButton* ok = page.findChildren<QPushButton*>()[1];
    ASSERT_NE(Button(&page, "<<"), nullptr);
    EXPECT_FALSE(ok->isEnabled());
    page.findChild<QCheckBox*>()->setChecked(true);
    EXPECT_TRUE(ok->isEnabled());
    page.findChild<QCheckBox*>()->setChecked(false);
    EXPECT_FALSE(ok->isEnabled());
}

TEST(SetupPages, FinishWithoutDesktopFolderOffersNoDesktopEntry) {
    FinishPage page(false, nullptr);
    FinishChoices c = page.Choices();
    EXPECT_FALSE(c.desktop);
    EXPECT_TRUE(c.menu);
    EXPECT_TRUE(c.autostart);
    EXPECT_TRUE(page.Launch());
    EXPECT_FALSE(page.OpenReadme());
    QList<QCheckBox*> boxes = page.findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 5);
    // The box for the desktop entry is taken by its position too; it is disabled and not just
    // unticked, so the user cannot ask for it.
    EXPECT_FALSE(boxes[3]->isEnabled());
}

TEST(SetupPages, CopyPageInstallsOnItsThreadAndEnds) {
    test::TempSettingsStore store;
    test::TempFolder tmp;
    // A private runtime folder: no tray program of the user holds its lock.
    mkdir((tmp / "run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
    SetupPlaces places;
    places.home = tmp / "home";
    places.shared = tmp / "home/shared";
    places.applications = tmp / "home/applications";
    places.icons = tmp / "home/icons";
    places.autostart = tmp / "home/autostart";
    CopyRequest r;
    r.folder = tmp / "home/Mornbell";
    r.version = "1.3";
    r.files = {{"Languages/English.lan", "0001:x\r\n", false, 4}, {"mornbell", "prog", true, 50}};
    CopyPage page(r, places, nullptr);
    // A box the page shows (a failure, the running program) is closed at
    // once, so that it fails the test instead of waiting for a user.
    QTimer boxes;
    // The page is itself the active modal widget while exec runs, so it has to be left out.
    // Passing it as the context ends the connection when it is destroyed.
    QObject::connect(&boxes, &QTimer::timeout, &page, [&page] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != &page) {
            ADD_FAILURE() << "a box was shown: " << modal->windowTitle().toStdString();
            modal->close();
        }
    });
    // Has to start before exec, which does not return until the page closes; the timer then fires
    // from the event loop inside it, and also from that of a box.
    boxes.start(100);
    EXPECT_EQ(page.exec(), kPageOk);
    EXPECT_TRUE(page.Result().ok) << page.Result().error;
    // The bar must have reached its end, although the request's last file carries only 50.
    EXPECT_EQ(page.findChild<QProgressBar*>()->value(), 100);
    EXPECT_TRUE(FileExists(tmp / "home/Mornbell/mornbell"));
}

int main(int argc, char** argv) {
    // Created before the tests run, because no widget can be built without it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
