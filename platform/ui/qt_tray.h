/*
 * Holds two tray icons, a principal one and one for mail, behind the general tray interface. Each
 * has its own event handler, while the principal state, the attention level and its tooltip are
 * kept as members beside them. The handlers are borrowed pointers that are only stored here.
 */
#pragma once

#include "platform/tray.h"

#include <QObject>

class QSystemTrayIcon;

namespace mornbell::platform {

// The tray on the desktop's notification area (StatusNotifierItem or the
// XEmbed tray, whichever Qt finds).
class QtTray : public QObject, public Tray {
    Q_OBJECT
public:
    explicit QtTray(QObject* parent = nullptr);
    ~QtTray() override;

    bool Available() const override;
    void ShowPrincipal(const TrayPrincipalState& state) override;
    void RecreatePrincipal() override;
    void HidePrincipal() override;
    void SetAttention(TrayAttention attention, const std::string& tooltip) override;
    bool PrincipalGeometry(TrayRect& rect) const override;
    void ShowMail(const std::string& tooltip) override;
    void SetMailPlain() override;
    void SetMailCount(int count, uint32_t background, uint32_t text) override;
    void HideMail() override;
    bool MailShown() const override;
    void SetPrincipalEvents(TrayIconEvents* events) override { principalEvents_ = events; }
    void SetMailEvents(TrayIconEvents* events) override { mailEvents_ = events; }

    // For tests that look at the icons themselves.
    QSystemTrayIcon* PrincipalIcon() const { return principal_; }
    QSystemTrayIcon* MailIcon() const { return mail_; }

private:
    // Taking the address of a handler pointer, not its value, lets an icon see a handler that is
    // set after the icon was made.
    QSystemTrayIcon* MakeIcon(const char* name, TrayIconEvents** events);
    void Paint();

    // Both icons start out null, so the two accessors above can return null.
    QSystemTrayIcon* principal_ = nullptr;
    QSystemTrayIcon* mail_ = nullptr;
    TrayPrincipalState state_;
    TrayAttention attention_ = TrayAttention::None;
    std::string attentionTip_;
    TrayIconEvents* principalEvents_ = nullptr;
    TrayIconEvents* mailEvents_ = nullptr;
};

} // namespace mornbell::platform
