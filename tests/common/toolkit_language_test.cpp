/*
 * Checks that the toolkit takes its language from the loaded language file, and that controls get
 * accessible names from their own texts and form labels. A language change takes two steps in a
 * fixed order: LoadTag fills the process-wide table, then ApplyToolkitLanguage reads the tag from
 * it and changes application-wide state. That state carries over from one step to the next, so the
 * tests also check that an earlier language is gone. The main function creates the QApplication
 * that the widgets need.
 */
#include "common/language_table.h"
#include "common/ui/toolkit_language.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdio>

using namespace mornbell;

namespace {

// A language file that ends with its tag line.
void LoadTag(const std::string& tag) {
    std::string bytes;
    // Lines run from 0001: to 1671: and the last alone carries text, so for "pl" the bytes end in
    // "1671:pl" and a line break.
    for (int n = 1; n <= 1671; ++n) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%04d:", n);
        bytes += prefix + (n == 1671 ? tag : std::string()) + "\r\n";
    }
    ProcessLanguageTable().LoadBytes(bytes);
}

QString CancelCaption() {
    // A new box is built on each call, so its button takes its text from the catalogue installed
    // at that moment.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

// The toolkit follows the tag: its catalogue (Debian ships none for
// Romanian), the locale's month names and the writing direction.
TEST(ToolkitLanguage, FollowsTheTagOfTheLoadedFile) {
    struct Case {
        const char* tag;
        bool catalogue;
        Qt::LayoutDirection direction;
        const char* january;
    };
    for (const Case& c : {Case{"pl", true, Qt::LeftToRight, "stycze\u0144"},
                          Case{"he", true, Qt::RightToLeft, "\u05d9\u05e0\u05d5\u05d0\u05e8"},
                          Case{"de", true, Qt::LeftToRight, "Januar"},
                          Case{"ro", false, Qt::LeftToRight, "ianuarie"},
                          Case{"en", true, Qt::LeftToRight, "January"}}) {
        LoadTag(c.tag);
        ToolkitLanguage applied = ApplyToolkitLanguage();
        EXPECT_EQ(applied.tag, c.tag);
        EXPECT_EQ(applied.catalogueLoaded, c.catalogue) << c.tag;
        EXPECT_EQ(applied.direction, c.direction) << c.tag;
        EXPECT_EQ(QApplication::layoutDirection(), c.direction) << c.tag;
        EXPECT_EQ(QLocale().standaloneMonthName(1), QString::fromUtf8(c.january)) << c.tag;
    }
    LoadTag("pl");
    ApplyToolkitLanguage();
    // 0x26 is the ampersand that marks a shortcut letter; it is removed so that its place in the
    // word does not matter.
    EXPECT_EQ(CancelCaption().remove(QChar(0x26)), "Anuluj");
    LoadTag("en");
    ApplyToolkitLanguage();
    EXPECT_EQ(CancelCaption().remove(QChar(0x26)), "Cancel")
        << "the previous catalogue is taken out";
    LanguageLine(0, 2, nullptr);
    EXPECT_EQ(ApplyToolkitLanguage().tag, "en") << "a file without a tag is English";
}

TEST(ToolkitLanguage, ControlsGetNamesFromTheirTextsAndLabels) {
    InstallAccessibleNames();
    QWidget window;
    auto* form = new QFormLayout(&window);
    auto* server = new QLineEdit;
    // addRow makes the label itself and ties it to the field as its buddy, which links "&Server:"
    // to a field that has no text of its own.
    form->addRow("&Server:", server);
    // A single ampersand marks the shortcut and a double one stands for a real ampersand, hence
    // "Save & close" below.
    auto* button = new QPushButton("&Save && close");
    form->addRow(button);
    auto* named = new QLineEdit;
    named->setAccessibleName("given");
    form->addRow("Other:", named);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(server->accessibleName(), "Server:");
    EXPECT_EQ(button->accessibleName(), "Save & close");
    EXPECT_EQ(named->accessibleName(), "given");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
