// The message boxes show their texts as they are: names from outside (a
// catalogue entry, a server's reply) are never taken for markup.
#include "platform/fake/fake_sound.h"
#include "platform/ui/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mornbell;

namespace {

TEST(MessageBox, MarkupIsShownAsText) {
    // The fake sound takes the place of the process-wide one while the boxes are up, and is
    // removed again at the end.
    platform::SetProcessSound(std::make_unique<platform::FakeSound>());
    const std::string text = "The plug-in <b>Bold</b><img src=\"/etc/x.png\"> was installed.";
    std::vector<Qt::TextFormat> formats;
    std::vector<QString> texts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            formats.push_back(box->textFormat());
            texts.push_back(box->text());
            // A box with several buttons is the question, and No gives the false expected from
            // AskYesNo. A box with one button gets Ok.
            box->button(box->buttons().size() > 1 ? QMessageBox::No : QMessageBox::Ok)->click();
        }
    });
    // Started before the first box, because the calls below return only once this timer has closed
    // their box.
    poll.start(20);
    platform::ShowMessageBox(text, "Mornbell", 64, nullptr);
    EXPECT_FALSE(platform::AskYesNo(text, "Mornbell", nullptr));
    // One entry for each box; a wrong count stops here, before the loop indexes both lists.
    ASSERT_EQ(formats.size(), 2u);
    for (size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(formats[i], Qt::PlainText);
        EXPECT_EQ(texts[i].toStdString(), text);
    }
    platform::SetProcessSound(nullptr);
}

} // namespace
