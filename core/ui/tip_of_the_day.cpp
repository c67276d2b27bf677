/*
 * Shows one tip at a time from a TipDeck and tells the companion when the window first appears and
 * when it is destroyed. ShowNext is where the tip changes: the constructor calls it for the first
 * one and the button for later ones, and it updates text, link and counter together.
 * ShowTipOfTheDay keeps a single window, which deletes itself on closing. The companion is held by
 * reference and has to outlive the window.
 */
#include "core/ui/tip_of_the_day.h"
#include "common/ui/lang_text.h"

#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/title_fonts.h"
#include "platform/open_web_address.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace mornbell {

int g_tipWindowClosed = 1;

namespace {

QPointer<CTipOfTheDay> g_tipWindow;

uint32_t ClockSeed() {
    return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() &
                                 0xffffffffu);
}

} // namespace

// Seed 0 stands for the clock, so it cannot be used as a fixed seed.
CTipOfTheDay::CTipOfTheDay(AssistantCompanion& companion, QWidget* parent, uint32_t seed)
    : QDialog(parent), companion_(companion), deck_(LoadedTipLines(), seed ? seed : ClockSeed()) {
    g_tipWindowClosed = 0;
    setObjectName("CTipOfTheDay");
    setWindowTitle(L(844));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(L(841));
    QFont font = g_titleFontMedium.family().isEmpty() ? heading->font() : g_titleFontMedium;
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    text_ = new QLabel;
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setMinimumSize(360, 80);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(text_, 1);
    link_ = new QLabel;
    link_->setTextFormat(Qt::RichText);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link_->setVisible(false);
    // address_ is read at the click, so this one connection serves each tip in turn; the href is
    // only a placeholder.
    connect(link_, &QLabel::linkActivated, this, [this] { platform::OpenWebAddress(address_); });
    layout->addWidget(link_);

    auto* row = new QHBoxLayout;
    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    startup_ = new QCheckBox(L(843));
    startup_->setChecked(root.Number("Dont_show_tips_on_startup") == 0);
    // The box means the opposite of the stored value: ticked writes "0", cleared writes "1". It is
    // connected after setChecked, so opening the window writes nothing.
    connect(startup_, &QCheckBox::toggled, this, [](bool show) {
        CSettingsKey key;
        if (key.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
            key.WriteString("Dont_show_tips_on_startup", show ? "0" : "1");
        }
    });
    row->addWidget(startup_);
    row->addStretch();
    counter_ = new QLabel;
    row->addWidget(counter_);
    auto* next = new QPushButton(L(842));
    auto* close = new QPushButton(L(52));
    close->setDefault(true);
    row->addWidget(next);
    row->addWidget(close);
    layout->addLayout(row);
    connect(next, &QPushButton::clicked, this, &CTipOfTheDay::ShowNext);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    ShowNext();
}

CTipOfTheDay::~CTipOfTheDay() {
    g_tipWindowClosed = 1;
    companion_.AccompanyTip(true);
}

void CTipOfTheDay::ShowNext() {
    current_ = deck_.Next();
    TipText tip = SplitTip(current_ ? Lang(current_) : std::string());
    text_->setText(QString::fromStdString(tip.text));
    address_ = TipLinkAddress(tip.link);
    if (tip.link.empty()) {
        link_->setVisible(false);
    } else {
        // The label reads rich text, so characters such as & in the link are escaped to be shown
        // as written.
        QString shown = QString::fromStdString(tip.link).toHtmlEscaped();
        link_->setText("<a href=\"#\">" + shown + "</a>");
        link_->setVisible(true);
    }
    counter_->setText(QString("%1/%2").arg(deck_.Remaining()).arg(deck_.Size()));
}

void CTipOfTheDay::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can be hidden and shown again; the companion is told only the first time.
    if (!announced_) {
        announced_ = true;
        companion_.AccompanyTip(false);
    }
}

void ShowTipOfTheDay(QWidget* parent, AssistantCompanion& companion) {
    // A window that is already open is only brought forward, and both arguments go unused.
    if (!g_tipWindow) {
        g_tipWindow = new CTipOfTheDay(companion, parent);
        g_tipWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_tipWindow->show();
    g_tipWindow->raise();
    g_tipWindow->activateWindow();
}

} // namespace mornbell
