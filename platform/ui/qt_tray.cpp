/*
 * Keeps the two tray icons and draws them from stored state. Each icon is made at its first
 * showing and afterwards only hidden, so it keeps its click connection. For the principal icon the
 * state and the attention are stored apart, and Paint decides which of them is seen. The mail icon
 * has no such store: its setters draw straight on the icon.
 */
#include "platform/ui/qt_tray.h"

#include "common/icon_table.h"
#include "common/ui/app_icons.h"
#include "common/ui/number_icon.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

namespace mornbell::platform {
namespace {

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
QColor FromBgr(uint32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The day and the paused mark count only for the two date pictures, which are drawn anew for each
// call; the others are fixed icons.
QIcon PrincipalPicture(const TrayPrincipalState& state) {
    switch (state.picture) {
    case TrayPicture::Date:
    case TrayPicture::DateNoConnection: {
        QPixmap base = ProductPixmap(
            state.picture == TrayPicture::Date ? kIconTrayDateBase : kIconTrayDateBaseNoConnection);
        return QIcon(MakeDateIcon(base, Qt::black, state.day, state.paused));
    }
    case TrayPicture::Paused:
        return ProductIcon(kIconTrayPaused);
    case TrayPicture::NoConnection:
        return ProductIcon(kIconTrayNoConnection);
    case TrayPicture::ShuttingDown:
        return ProductIcon(kIconTrayShuttingDown);
    case TrayPicture::Locked:
        return ProductIcon(kIconTrayLocked);
    case TrayPicture::LockOpen:
        return ProductIcon(kIconTrayLockOpen);
    case TrayPicture::Normal:
        break;
    }
    return ProductIcon(kIconTrayNormal);
}

QIcon AttentionPicture(TrayAttention attention) {
    switch (attention) {
    case TrayAttention::Exclamation:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case TrayAttention::Reminder:
        return ProductIcon(kIconTabReminders);
    // Paint handles None before it calls this, so the normal picture here serves the Normal
    // attention, such as the calm phase of flashing.
    default:
        return ProductIcon(kIconTrayNormal);
    }
}

} // namespace

QtTray::QtTray(QObject* parent) : QObject(parent) {}

QtTray::~QtTray() {
    HidePrincipal();
    HideMail();
}

bool QtTray::Available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Takes the address of the member that holds the receiver, not the receiver itself. That member
// must live as long as the icon, which holds here because the icon is a child of this object.
QSystemTrayIcon* QtTray::MakeIcon(const char* name, TrayIconEvents** events) {
    auto* icon = new QSystemTrayIcon(this);
    icon->setObjectName(name);
    // The events are looked up at the time of the click: the owner may set
    // them after the icon exists.
    connect(icon, &QSystemTrayIcon::activated, this,
            [events](QSystemTrayIcon::ActivationReason reason) {
                TrayIconEvents* to = *events;
                if (to == nullptr) {
                    return;
                }
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    to->Clicked();
                    break;
                case QSystemTrayIcon::DoubleClick:
                    to->DoubleClicked();
                    break;
                case QSystemTrayIcon::Context:
                    to->MenuRequested();
                    break;
                // Other reasons, such as a middle click, are ignored.
                default:
                    break;
                }
            });
    return icon;
}

void QtTray::Paint() {
    if (principal_ == nullptr) {
        return;
    }
    // Attention covers the state without changing it, so once it is back to None the latest state
    // shows again, even if it was set in the meantime.
    if (attention_ != TrayAttention::None) {
        principal_->setIcon(AttentionPicture(attention_));
        principal_->setToolTip(QString::fromStdString(attentionTip_));
    } else {
        principal_->setIcon(PrincipalPicture(state_));
        principal_->setToolTip(QString::fromStdString(state_.tooltip));
    }
}

void QtTray::ShowPrincipal(const TrayPrincipalState& state) {
    state_ = state;
    if (principal_ == nullptr) {
        principal_ = MakeIcon("PrincipalTrayIcon", &principalEvents_);
    }
    // Painted before it is shown, so that a new icon has its picture when it appears.
    Paint();
    principal_->show();
}

void QtTray::RecreatePrincipal() {
    if (principal_ != nullptr) {
        // Hiding takes the icon out of the notification area and showing registers it anew. Only
        // the icon's existence is checked, so one that was hidden before becomes visible too.
        principal_->hide();
        principal_->show();
    }
}

void QtTray::HidePrincipal() {
    if (principal_ != nullptr) {
        principal_->hide();
    }
}

void QtTray::SetAttention(TrayAttention attention, const std::string& tooltip) {
    // Stored even when there is no icon yet; the first ShowPrincipal then paints it.
    attention_ = attention;
    attentionTip_ = tooltip;
    Paint();
}

bool QtTray::PrincipalGeometry(TrayRect& rect) const {
    if (principal_ == nullptr || !principal_->isVisible()) {
        return false;
    }
    QRect g = principal_->geometry();
    // Some desktops give no usable place for the icon. As in the case above, the rectangle is left
    // untouched.
    if (!g.isValid() || g.isEmpty()) {
        return false;
    }
    rect = {g.x(), g.y(), g.width(), g.height()};
    return true;
}

void QtTray::ShowMail(const std::string& tooltip) {
    if (mail_ == nullptr) {
        mail_ = MakeIcon("MailTrayIcon", &mailEvents_);
    }
    // Also replaces a count that is showing, so the count has to be set again after this call.
    mail_->setIcon(ProductIcon(kIconTabMail));
    mail_->setToolTip(QString::fromStdString(tooltip));
    mail_->show();
}

void QtTray::SetMailPlain() {
    if (mail_ != nullptr) {
        mail_->setIcon(ProductIcon(kIconTabMail));
    }
}

void QtTray::SetMailCount(int count, uint32_t background, uint32_t text) {
    // A count set before the first ShowMail is lost, as it is not stored anywhere.
    if (mail_ != nullptr) {
        mail_->setIcon(QIcon(MakeNumberIcon(FromBgr(background), FromBgr(text), count)));
    }
}

void QtTray::HideMail() {
    if (mail_ != nullptr) {
        mail_->hide();
    }
}

bool QtTray::MailShown() const {
    return mail_ != nullptr && mail_->isVisible();
}

} // namespace mornbell::platform
