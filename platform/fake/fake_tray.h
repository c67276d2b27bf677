/*
 * Holds the state of two tray icons, principal and mail, in public fields that a test reads or
 * sets directly. Calls from the program overwrite the state, and some of them also add a line to
 * log, which shows their order. Clicks go the other way: the test calls the handlers kept in
 * principalEvents and mailEvents, which are null until set and are not owned.
 */
#pragma once

#include "platform/tray.h"

#include <string>
#include <vector>

namespace mornbell::platform {

// Keeps what the icons would show, and lets a test click them.
class FakeTray : public Tray {
public:
    bool Available() const override { return available; }
    void ShowPrincipal(const TrayPrincipalState& state) override {
        principalShown = true;
        principal = state;
        log.push_back("principal " + state.tooltip);
    }
    // Only logged: the shown flag and the state stay as they were.
    void RecreatePrincipal() override { log.push_back("recreate"); }
    void HidePrincipal() override { principalShown = false; }
    void SetAttention(TrayAttention a, const std::string& tooltip) override {
        attention = a;
        attentionTip = tooltip;
    }
    bool PrincipalGeometry(TrayRect& rect) const override {
        // The rectangle is filled in even while the icon is hidden; the return value tells whether
        // it counts.
        rect = {1000, 740, 22, 22};
        return principalShown;
    }
    void ShowMail(const std::string& tooltip) override {
        mailShown = true;
        mailTip = tooltip;
        // Showing the icon drops an earlier count, so a number must be set after ShowMail(), not
        // before.
        mailCount = -1;
        log.push_back("mail show");
    }
    void SetMailPlain() override { mailCount = -1; }
    void SetMailCount(int count, uint32_t background, uint32_t text) override {
        mailCount = count;
        mailBackground = background;
        mailText = text;
    }
    void HideMail() override {
        mailShown = false;
        log.push_back("mail hide");
    }
    bool MailShown() const override { return mailShown; }
    void SetPrincipalEvents(TrayIconEvents* events) override { principalEvents = events; }
    void SetMailEvents(TrayIconEvents* events) override { mailEvents = events; }

    bool available = true;
    bool principalShown = false;
    TrayPrincipalState principal;
    TrayAttention attention = TrayAttention::None;
    std::string attentionTip;
    bool mailShown = false;
    std::string mailTip;
    int mailCount = -1; // -1: the plain picture
    uint32_t mailBackground = 0;
    uint32_t mailText = 0;
    std::vector<std::string> log;
    TrayIconEvents* principalEvents = nullptr;
    TrayIconEvents* mailEvents = nullptr;
};

} // namespace mornbell::platform
